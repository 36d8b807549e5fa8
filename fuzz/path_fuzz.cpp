// Names from outside input: whatever the safe-relative-path check accepts,
// joined to a folder, must resolve to that folder or below it; the other path
// functions must take any text apart without failing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZString name = ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  ExtractFileBaseName(name);
  RemoveFileExtension(name);
  ChangeFileExtension(name, ZString("x"));
  MakeRelativePath(name, ZString("/base/dir"));
  MakeAbsolutePath(name);
  if (!IsSafeRelativePath(name)) return 0;

  const std::string base = "/base/dir";
  std::string joined = JoinPath(ZString(base.c_str()), name).ToUtf8();
  for (char& c : joined)
    if (c == '\\') c = '/';
  std::string normal = std::filesystem::path(joined).lexically_normal().string();
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal != base && normal.rfind(base + "/", 0) != 0) abort();
  return 0;
}
