// kvtool md5 FILE: the file's MD5 as the hash stream's callers show it (32 upper-case
// hexadecimal digits).
#include <cstdio>
#include <memory>
#include <vector>

#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "tools/kvtool.h"

namespace {

int Md5(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("md5 FILE");
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(args[0].c_str(), "rb"), std::fclose);
  if (!file) return kvtool::Fail("cannot open " + args[0]);
  ZMd5Stream md5;
  std::vector<char> buffer(1 << 20);
  size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
    md5.Write(buffer.data(), static_cast<int64_t>(got));
  if (std::ferror(file.get())) return kvtool::Fail("cannot read " + args[0]);
  md5.Finish();
  ZMemoryStream digest;
  md5.WriteDigest(digest);
  ZString text;
  std::printf("%s\n", digest.ReadAllAsHex(text, true).ToUtf8().c_str());
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(md5, "md5 FILE", "print the file's MD5", Md5);
