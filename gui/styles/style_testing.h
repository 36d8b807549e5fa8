// Test support of the styles: small TGA pictures and alpha masks in memory, and
// style files made from a definition text and such resources.
//
//   ZStyleResources res = {{ZString("frame"), TgaBytes(12, 12, 0xFF808080)}};
//   std::unique_ptr<ZResourceLibrary> lib = StyleLibrary(kDefinition, res);
//   style.SetResources(lib.release());
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/data_item.h"
#include "data/resource_library.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "io/memory_stream.h"

// An uncompressed 32-bit TGA, top row first; the pixel function answers 0xAARRGGBB.
inline std::string TgaBytes(int32_t w, int32_t h, const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = char(w & 0xFF), s[13] = char(w >> 8);
  s[14] = char(h & 0xFF), s[15] = char(h >> 8);
  s[16] = 32;
  s[17] = char(0x28);  // 8 alpha bits, top-down
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c = pixel(x, y);
      s += char(c & 0xFF), s += char((c >> 8) & 0xFF), s += char((c >> 16) & 0xFF), s += char(c >> 24);
    }
  return s;
}
inline std::string TgaBytes(int32_t w, int32_t h, uint32_t colour) {
  return TgaBytes(w, h, [colour](int32_t, int32_t) { return colour; });
}

// The alpha mask stream form: "MASK", width, height, two zero words, the bytes.
inline std::string MaskBytes(int32_t w, int32_t h, uint8_t value) {
  std::string s = "MASK";
  auto word = [&s](uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  word(uint32_t(w)), word(uint32_t(h)), word(0), word(0);
  s.append(size_t(w) * size_t(h), char(value));
  return s;
}

inline std::string StyleFileBytes(const std::string& xml, const ZStyleResources& resources) {
  ZMemoryStream in;
  in.Attach(xml.data(), int64_t(xml.size()));
  ZDataItem definition;
  definition.ReadXml(in, false);
  ZMemoryStream out;
  WriteStyleFile(definition, resources, out);
  return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.GetSize()));
}

inline std::unique_ptr<ZResourceLibrary> StyleLibrary(const std::string& xml, const ZStyleResources& resources) {
  const std::string bytes = StyleFileBytes(xml, resources);
  ZMemoryStream in;
  in.Attach(bytes.data(), int64_t(bytes.size()));
  auto library = std::make_unique<ZResourceLibrary>();
  library->Load(in);
  return library;
}

// Seven fonts on one installed face and the control check box's three icons: the
// least a definition needs to build.
inline const char* kMinimalStyleBody = R"(
  <fonts>
    <normal height="12"><face name="DejaVu Sans"/></normal>
    <bold height="12" bold="1"><face name="DejaVu Sans" bold="1"/></bold>
    <italic height="12"><face name="DejaVu Sans" italic="1"/></italic>
    <small height="10"><face name="DejaVu Sans"/></small>
    <large1 height="14"><face name="DejaVu Sans"/></large1>
    <large2 height="16"><face name="DejaVu Sans"/></large2>
    <large3 height="18"><face name="DejaVu Sans"/></large3>
  </fonts>
  <controlcheckbox iconon="checkon" iconoff="checkoff" icongrayed="checkgrayed"/>
)";

inline std::string MinimalStyle(const std::string& rootAttributes = "", const std::string& more = "") {
  return "<style " + rootAttributes + ">" + kMinimalStyleBody + more + "</style>";
}

// The program's built-in style, packed from its source folder as "Onyx.zstyle" into
// a style folder.
inline void WriteOnyx(const std::string& folder) {
  ZMemoryStream out;
  PackStyleFolder(std::string(KV_SOURCE_DIR) + "/program/zstyle", out);
  std::ofstream(folder + "/Onyx.zstyle", std::ios::binary)
      .write(reinterpret_cast<const char*>(out.Data()), std::streamsize(out.GetSize()));
}

// That style from folder, built at the extra scale with default settings.
inline std::unique_ptr<ZTexturedStyle> BuildOnyx(const std::string& folder, double scale) {
  auto s = std::make_unique<ZTexturedStyle>();
  s->SetStyleFolder(ZString::FromUtf8(folder));
  s->SetExtraScale(scale);
  ZDataItem settings("StyleConfiguration");
  s->ApplySettings(&settings);
  s->Build(nullptr);
  return s;
}

// The pictures tests/golden/styles/fixture.xml names: gradients, flat fills, a strip
// and the control check box's masks.
inline ZStyleResources FixtureStyleResources() {
  auto gradient = [](int32_t w, int32_t h) {
    return TgaBytes(w, h, [w, h](int32_t x, int32_t y) {
      return 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40u;
    });
  };
  return {{ZString("frame"), gradient(12, 12)},
          {ZString("frame2x"), gradient(24, 24)},
          {ZString("btn"), gradient(16, 16)},
          {ZString("strip"), TgaBytes(8, 4, 0xFF4080C0)},
          {ZString("mark"), TgaBytes(13, 13, 0xC0FFFFFF)},
          {ZString("track"), gradient(32, 8)},
          {ZString("knobstrip"), TgaBytes(16, 48, 0x01010101)},
          {ZString("bitmapyes"), gradient(32, 32)},
          {ZString("bitmapno"), TgaBytes(24, 24, 0xFF102030)},
          {ZString("checkon"), MaskBytes(13, 13, 255)},
          {ZString("checkoff"), MaskBytes(13, 13, 40)}};
}

// The fixture style's definition text, with each (from, to) pair replaced once.
inline std::string FixtureStyleXml(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/golden/styles/fixture.xml", std::ios::binary);
  std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : edits) {
    const size_t at = xml.find(from);
    if (at != std::string::npos) xml.replace(at, from.size(), to);
  }
  return xml;
}
