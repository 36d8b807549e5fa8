// Building the program's own style at scales 1 and 1.5 (kv) against decoding the same
// picture resources with the image readers alone (peer): the ratio shows what the
// definition reader adds over the pictures it has to read anyway.
#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_ratio.h"
#include "data/resource_library.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"
#include "graphics/core/image_files.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "io/memory_stream.h"

namespace {

struct Onyx {
  ZMemoryStream file;
  Onyx() {
    ZFont::InitLibrary();
    PackStyleFolder(std::string(KV_SOURCE_DIR) + "/program/zstyle", file);
  }
  std::unique_ptr<ZResourceLibrary> Library() {
    file.Seek(0, ZStream::kFromStart);
    auto lib = std::make_unique<ZResourceLibrary>();
    lib->Load(file);
    return lib;
  }
};

Onyx& TheOnyx() {
  static Onyx onyx;
  return onyx;
}

void Build(benchmark::State& state, double scale) {
  ZTexturedStyle style;
  style.SetExtraScale(scale);
  style.SetResources(TheOnyx().Library().release());
  for (auto _ : state) style.Build(nullptr);
}

// Every picture and mask the definition names, read once per build as the reader
// does (pictures the definition names several times are read several times).
void Decode(benchmark::State& state, double scale) {
  std::unique_ptr<ZResourceLibrary> lib = TheOnyx().Library();
  std::vector<ZString> reads;
  std::vector<ZString> masks;
  std::function<void(ZDataItem&)> walk = [&](ZDataItem& node) {
    for (ZDataItem* s = node.FirstSubItem(); s; s = s->Next()) {
      if (s->Name().EqualsNoCase(ZString("image")) && s->FindAttribute(ZHashedKey("id")))
        reads.push_back(s->GetAttributeText(ZHashedKey("id"), ZString()));
      walk(*s);
    }
  };
  walk(lib->Definition());
  for (const char* b : {"bitmapyes", "bitmapno", "bitmapnotice", "bitmapquestion", "bitmapexclamation"})
    reads.emplace_back(b);
  for (const char* m : {"checkon", "checkoff", "checkgrayed"}) masks.emplace_back(m);
  for (auto _ : state) {
    for (const ZString& id : reads) {
      ZBitmap b;
      ReadTgaImage(b, lib->GetResource(id).GetStream(), true);
      if (scale != 1.0) b.ResizeTo(int32_t(b.Width() * scale + 0.5), int32_t(b.Height() * scale + 0.5), 2);
      benchmark::DoNotOptimize(b.Pixels());
    }
    for (const ZString& id : masks) {
      ZAlphaMask m;
      m.ReadFromStream(lib->GetResource(id).GetStream());
      benchmark::DoNotOptimize(m.Data());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_StyleBuildScale1/kv", [](benchmark::State& s) { Build(s, 1.0); });
  benchmark::RegisterBenchmark("BM_StyleBuildScale1/peer", [](benchmark::State& s) { Decode(s, 1.0); });
  benchmark::RegisterBenchmark("BM_StyleBuildScale1.5/kv", [](benchmark::State& s) { Build(s, 1.5); });
  benchmark::RegisterBenchmark("BM_StyleBuildScale1.5/peer", [](benchmark::State& s) { Decode(s, 1.5); });
  return kvbench::RunWithRatios(argc, argv);
}
