// kvtool compress zlib|zstd IN OUT and kvtool decompress zlib|zstd|bzip2 IN OUT: the
// file through the compressed streams, as the program writes and reads them.
#include <memory>
#include <vector>

#include "core/exception.h"
#include "io/compressed_stream.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

// Files made by hand may be large, but not unbounded.
constexpr int64_t kMaxOutput = int64_t{16} << 30;

// Pumps a file through a codec stream in blocks, in either direction. Compress and Decompress fix
// the direction and the usage text; Run checks the arguments, gets a codec wrapped around one of
// the two files from Open, and copies until a read yields nothing more. When compressing, Finish
// has to follow the last write while the output file is still open.
std::unique_ptr<ZCompressedStreamBase> Open(const std::string& kind, ZStream& target, bool compress) {
  if (kind == "zlib") {
    auto s = std::make_unique<ZDeflateStream>();
    s->Attach(&target, compress, 100);
    return s;
  }
  if (kind == "zstd") return std::make_unique<ZZstdStream>(&target, compress, 20);
  if (kind == "bzip2" && !compress) {
    auto s = std::make_unique<ZBzip2Stream>();
    s->Attach(&target, false, 0);
    return s;
  }
  // Run refuses such names before it calls Open, which is why it uses the result without a null
  // test. Compressing with bzip2 would end here too.
  return nullptr;
}

// A bzip2 stream matches neither cast and is left alone, as Open creates it just for reading.
void Finish(ZCompressedStreamBase& s) {
  if (auto* z = dynamic_cast<ZDeflateStream*>(&s))
    z->Finish();
  else if (auto* z = dynamic_cast<ZZstdStream*>(&s))
    z->Finish();
}

int Run(const std::vector<std::string>& args, bool compress, const char* usage) {
  if (args.size() != 3) return kvtool::Usage(usage);
  if (args[0] != "zlib" && args[0] != "zstd" && (compress || args[0] != "bzip2")) return kvtool::Usage(usage);
  ZFileStream in(ZString::FromUtf8(args[1]), ZFileStream::ModeRead);
  // Damaged input or a full disk leaves OUT as it was.
  try {
    ZFile::WriteFileSafely(ZString::FromUtf8(args[2]), [&](ZFileStream& out) {
      // The codec wraps the compressed side: the output when compressing, the input when
      // decompressing. The loops below handle the plain side themselves.
      auto codec = Open(args[0], compress ? static_cast<ZStream&>(out) : in, compress);
      codec->SetOutputLimit(kMaxOutput);
      std::vector<char> buffer(1 << 16);
      if (compress) {
        // The last block may be short: a file of 100000 bytes is passed on as 65536, then 34464,
        // and the next read ends the loop.
        for (int64_t n; (n = in.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
          codec->Write(buffer.data(), n);
        Finish(*codec);
      } else {
        for (int64_t n; (n = codec->Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
          out.Write(buffer.data(), n);
      }
    });
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

int Compress(const std::vector<std::string>& args) {
  return Run(args, true, "compress zlib|zstd IN OUT");
}
int Decompress(const std::vector<std::string>& args) {
  return Run(args, false, "decompress zlib|zstd|bzip2 IN OUT");
}

}  // namespace

KV_TOOL_COMMAND(compress, "compress zlib|zstd IN OUT", "compress a file through a compressed stream",
                Compress);
KV_TOOL_COMMAND(decompress, "decompress zlib|zstd|bzip2 IN OUT",
                "decompress a file through a compressed stream", Decompress);
