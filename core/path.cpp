#include "core/path.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

int32_t LastSeparator(const ZString& path) {
  int32_t backslash = path.FindLastNoCase(ZString("\\"));
  int32_t slash = -1;
  for (int32_t i = path.Length() - 1; i >= 0; --i)
    if (path[i] == '/') {
      slash = i;
      break;
    }
  return backslash > slash ? backslash : slash;
}

int32_t LastDot(const ZString& s) {
  for (int32_t i = s.Length() - 1; i >= 0; --i)
    if (s[i] == '.') return i;
  return -1;
}

bool IsSingleSeparator(const ZString& s) {
  return s.Length() == 1 && (s[0] == '/' || s[0] == '\\');
}

// Pieces between "/"; an empty piece after a final "/" is dropped.
std::vector<ZString> SplitAtSlash(const ZString& s) {
  std::vector<ZString> pieces;
  int32_t start = 0;
  for (int32_t i = 0; i <= s.Length(); ++i) {
    if (i < s.Length() && s[i] != '/') continue;
    if (i < s.Length() || i > start) pieces.push_back(s.Mid(start, i - start));
    start = i + 1;
  }
  return pieces;
}

void ReplaceBackslashes(ZString& s) {
  for (int32_t i = 0; i < s.Length(); ++i)
    if (s[i] == '\\') {
      std::u16string chars = s.ToU16();
      for (char16_t& c : chars)
        if (c == u'\\') c = u'/';
      s = ZString::FromUtf16(chars);
      return;
    }
}

ZString ProcessCurrentFolder() {
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return ZString();
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.data()));
  return ZString::FromUtf8(buffer);
}

}  // namespace

ZSlot<ZCurrentFolderSource> g_currentFolderSlot;

ZString ReadCurrentFolder() {
  if (ZCurrentFolderSource* source = g_currentFolderSlot.Get()) return source->ReadCurrentFolder();
  return ProcessCurrentFolder();
}

ZString ExtractFileName(const ZString& path) {
  int32_t s = LastSeparator(path);
  if (s < 0) return path;
  return path.Mid(s + 1, path.Length() - s - 1);
}

ZString ExtractFilePath(const ZString& path) {
  int32_t s = LastSeparator(path);
  if (s < 0) return ZString();
  return path.Mid(0, s);
}

ZString ExtractFileExtension(const ZString& path) {
  ZString name = ExtractFileName(path);
  int32_t k = LastDot(name);
  if (k < 0) return ZString();
  return name.Mid(k + 1, name.Length() - k - 1);
}

ZString ExtractFileBaseName(const ZString& path) {
  ZString name = ExtractFileName(path);
  int32_t k = LastDot(name);
  if (k < 0) return name;
  return name.Mid(0, k);
}

ZString RemoveFileExtension(const ZString& path) {
  ZString e = ExtractFileExtension(path);
  if (e.IsEmpty()) return path;
  return path.Mid(0, path.Length() - e.Length() - 1);
}

ZString ChangeFileExtension(ZString path, const ZString& extension) {
  int32_t s = LastSeparator(path);
  int32_t k = LastDot(path);
  if (k >= 0 && k >= (s > 0 ? s : 0))
    path.Remove(k + 1, path.Length() - k - 1);
  else
    path.Append(".");
  path.Append(extension);
  return path;
}

ZString JoinPath(ZString a, ZString b) {
  // The root keeps its "/": joined to it, a part stands below it.
  if (a.Length() == 1 && a[0] == '/') {
    if (b.IsEmpty() || IsSingleSeparator(b)) return a;
    if (b[0] == '/') b.Remove(0, 1);
    a.Append(b);
    return a;
  }
  if (a.IsEmpty() || IsSingleSeparator(a)) return b;
  if (b.IsEmpty() || IsSingleSeparator(b)) return a;
  if (a[a.Length() - 1] != '/') a.Append("/");
  if (b[0] == '/') b.Remove(0, 1);
  auto startsWithUp = [&b] {
    return (b.Length() >= 3 && b[0] == '.' && b[1] == '.' && b[2] == '/') ||
           (b.Length() == 2 && b[0] == '.' && b[1] == '.');
  };
  while (a.Length() >= 2 && startsWithUp()) {
    const int32_t len = a.Length();
    // A first part that itself ends in ".." keeps the remaining steps.
    if (len != 2 && a[len - 3] == '.' && a[len - 2] == '.' && (len == 3 || a[len - 4] == '/')) break;
    b.Remove(0, b.Length() == 2 ? 2 : 3);
    int32_t m = a.FindLastNoCase(ZString("/"), len - 2);
    if (m >= 0)
      a.Remove(m + 1, a.Length() - m - 1);
    else
      a.Clear();
  }
  a.Append(b);
  return a;
}

ZString MakeAbsolutePath(ZString path) {
  if (path.IsEmpty()) return path;
  const bool absolute = path[0] == '/';
  ReplaceBackslashes(path);
  if (!absolute) {
    // The current folder is the system's own text: its characters are kept as
    // they are. A reader that answers with a relative folder counts as failed.
    ZString folder = ReadCurrentFolder();
    if (folder.IsEmpty() || folder[0] != '/') folder.Clear();
    if (!folder.IsEmpty() && folder[folder.Length() - 1] == '/') folder.Remove(folder.Length() - 1, 1);
    folder.Append("/");
    folder.Append(path);
    path = folder;
  }
  if (path.Length() > 1 && path[path.Length() - 1] == '/') path.Remove(path.Length() - 1, 1);
  return path;
}

ZString MakeRelativePath(const ZString& path, const ZString& base) {
  if (path == base) return ZString();
  if (base.IsEmpty()) return path;
  std::vector<ZString> p = SplitAtSlash(path);
  std::vector<ZString> b = SplitAtSlash(base);
  size_t i = 0;
  while (i < p.size() && i < b.size() && p[i] == b[i]) ++i;
  if (i == 0) return path;
  ZString result;
  for (size_t k = i; k < b.size(); ++k) result = JoinPath(result, ZString(".."));
  for (size_t k = i; k < p.size(); ++k) result = JoinPath(result, p[k]);
  return result;
}

bool IsSafeRelativePath(const ZString& path) {
  const int32_t n = path.Length();
  if (n == 0) return true;
  if (path[0] == '/' || path[0] == '\\') return false;
  int32_t dots = 0;
  bool onlyDotsAndBlanks = true;
  for (int32_t i = 0; i <= n; ++i) {
    const char16_t c = i < n ? path[i] : u'/';
    // A zero would cut the name short where it reaches the file system.
    if (c == ':' || c == 0) return false;
    if (c == '/' || c == '\\') {
      if (onlyDotsAndBlanks && dots >= 2) return false;
      dots = 0;
      onlyDotsAndBlanks = true;
    } else if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      onlyDotsAndBlanks = false;
    }
  }
  return true;
}
