// Build step: packs a style folder (definition.xml and its pictures) into a style
// file, so that the program can carry its own style.
//   kiverno_pack_style OUT.zstyle DIR
#include <cstdio>

#include "core/exception.h"
#include "gui/styles/style_file.h"
#include "io/file_stream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kiverno_pack_style OUT.zstyle DIR\n");
    return 2;
  }
  try {
    ZFileStream out(ZString::FromUtf8(argv[1]), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    PackStyleFolder(argv[2], out);
    return 0;
  } catch (const ZException& e) {
    std::fprintf(stderr, "%s\n", e.message.ToUtf8().c_str());
    return 1;
  }
}
