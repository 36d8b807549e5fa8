// kvtool decode CODEC IN: the text of IN read line by line through the named codec,
// printed as UTF-8 ("utf16" expects a byte-order mark, as the program reads it).
#include <cstdio>

#include "io/file_stream.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"
#include "tools/kvtool.h"

namespace {

int Decode(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("decode CODEC IN");
  const ZTextCodec& codec = FindTextCodec(ZString::FromUtf8(args[0]));
  ZFileStream in(ZString::FromUtf8(args[1]), ZFileStream::ModeRead);
  codec.ReadHeader(in);
  ZBufferedReader reader(in, 1024);
  ZString line;
  while (codec.ReadLine(reader, line)) std::printf("%s\n", line.ToUtf8().c_str());
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(decode, "decode CODEC IN", "print a text file decoded by a codec, as UTF-8", Decode);
