// kvtool spectrogram IN OUT.png [--size WxH] [--floor DB] [--ceiling DB] [--vertical]
// [--normalize]: paints the spectrogram of an audio file's first channel as a PNG.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "audio/spectrogram.h"
#include "core/exception.h"
#include "graphics/core/color.h"
#include "tools/kvtool.h"

namespace {

// Turns an audio file into a PNG. Spectrogram reads the options into a ZWaveViewColors and a size,
// RenderSpectrogram paints the loaded samples into an image, and WritePng encodes that image to an
// open FILE. The output gets its final name as the last step, so a run that fails earlier leaves
// an existing picture as it was.
constexpr const char* kUsage =
    "spectrogram IN OUT.png [--size WxH] [--floor DB] [--ceiling DB] [--vertical] [--normalize]";

// The number must use up the whole text: "-90" passes, while "-90dB" stops at the d and is
// refused.
bool ParseDouble(const std::string& text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits at the first x and each half must be used up, so "640x480x2" fails at its second x. The
// area is limited to 2^28 pixels, which 16384x16384 just reaches. The product is taken in 64 bits,
// since 65536x65536 would not fit in 32.
bool ParseSize(const std::string& text, int32_t& w, int32_t& h) {
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  auto a = std::from_chars(text.data(), text.data() + x, w);
  auto b = std::from_chars(text.data() + x + 1, text.data() + text.size(), h);
  return a.ec == std::errc() && a.ptr == text.data() + x && b.ec == std::errc() &&
         b.ptr == text.data() + text.size() && w > 0 && h > 0 && int64_t(w) * h <= (int64_t(1) << 28);
}

// 8-bit RGBA rows from the ARGB pixels; false when the file cannot be written whole.
bool WritePng(const ZSpectrogramImage& image, FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const int32_t w = image.width, h = image.height;
  std::vector<png_byte> row(size_t(w) * 4);
  // libpng reports an error by jumping back here. The row buffer is made before this point so that
  // the return still frees it; anything else with a destructor that is alive during a libpng call
  // belongs above too.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The FILE stays the caller's: it is neither flushed nor closed here.
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      ZColor c(image.At(x, y));
      // Four bytes a pixel, so x = 3 starts at byte 12.
      png_byte* p = &row[size_t(x) * 4];
      p[0] = c.R();
      p[1] = c.G();
      p[2] = c.B();
      p[3] = c.A();
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

int Spectrogram(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  int32_t width = 1024, height = 600;
  ZWaveViewColors view;
  bool normalise = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that lacks its value matches none of the value branches and ends at the "--" test,
    // which prints the usage.
    bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      if (!ParseSize(args[++i], width, height)) return kvtool::Fail("bad size " + args[i]);
    } else if (a == "--floor" && hasValue) {
      if (!ParseDouble(args[++i], view.floor)) return kvtool::Fail("bad floor " + args[i]);
    } else if (a == "--ceiling" && hasValue) {
      if (!ParseDouble(args[++i], view.ceiling)) return kvtool::Fail("bad ceiling " + args[i]);
    } else if (a == "--vertical") {
      view.vertical = true;
    } else if (a == "--normalize") {
      normalise = true;
    } else if (a.rfind("--", 0) == 0) {
      return kvtool::Usage(kUsage);
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) return kvtool::Usage(kUsage);

  ZSampleBuffer buffer;
  ZSpectrogramImage image(width, height);
  try {
    LoadAudioFile(buffer, ZString::FromUtf8(files[0]));
    RenderSpectrogram(view, buffer, image, normalise);
  } catch (const ZException& e) {
    return kvtool::Fail(files[0] + ": " + e.message.ToUtf8());
  }

  // Into a temporary file beside the output, renamed only once complete.
  const std::string& out = files[1];
  std::string temp = out + ".partXXXXXX";
  // mkstemp replaces the X's in place, so temp then holds the real name that rename and unlink
  // need.
  int fd = mkstemp(temp.data());
  if (fd < 0) return kvtool::Fail("cannot write " + out);
  // mkstemp makes the file for its owner alone; this lets others read the picture.
  fchmod(fd, 0644);
  FILE* file = fdopen(fd, "wb");
  // Until fdopen succeeds the descriptor has to be closed by hand; afterwards fclose closes it.
  if (!file) {
    close(fd);
    unlink(temp.c_str());
    return kvtool::Fail("cannot write " + out);
  }
  bool ok = WritePng(image, file);
  // The call stands before "&& ok" so that it runs even after a failure; the other way round, a
  // failed WritePng would skip fclose. Buffered data may meet a full disk only here.
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), out.c_str()) != 0) {
    unlink(temp.c_str());
    return kvtool::Fail("could not finish writing " + out);
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(spectrogram, kUsage, "paint an audio file's spectrogram as a PNG", Spectrogram);
