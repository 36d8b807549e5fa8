// kvtool md5 FILE: the file's MD5 as the hash stream's callers show it (32 upper-case
// hexadecimal digits).
#include <cstdio>
#include <vector>

#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "tools/kvtool.h"

namespace {

int Md5(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("md5 FILE");
  ZFileStream file(ZString::FromUtf8(args[0]), ZFileStream::ModeRead);
  ZMd5Stream md5;
  std::vector<char> buffer(1 << 20);
  for (int64_t got; (got = file.Read(buffer.data(), static_cast<int64_t>(buffer.size()))) > 0;)
    md5.Write(buffer.data(), got);
  md5.Finish();
  std::printf("%s\n", md5.GetDigestHex().ToUtf8().c_str());
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(md5, "md5 FILE", "print the file's MD5", Md5);
