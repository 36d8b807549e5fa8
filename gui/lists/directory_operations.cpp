/*
 * Checks, joins, orders and words folder names. MakeCreatePath trims the typed name, splits it,
 * checks each piece and joins the pieces below the parent. CompareDirectoryNames folds both names,
 * compares the folded forms and asks CompareNatural only on a tie. IsProtectedDirectoryPath
 * matches a path against the root, the drives and the standard folders.
 */
#include "gui/lists/directory_operations.h"

#include <string>

#include "core/accent_fold.h"
#include "core/array.h"
#include "core/compare.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "data/xml_entities.h"
#include "gui/lists/directory_order_p.h"
#include "io/file.h"
#include "text/formatter.h"

namespace {

// Stops at one character, so "/" survives while "/data//" becomes "/data".
ZString WithoutTrailingSlash(ZString path) {
  while (path.Length() > 1 && path[path.Length() - 1] == u'/') path = path.Mid(0, path.Length() - 1);
  return path;
}

}  // namespace

namespace kv::gui_internal {

// Accents go first, so an accented capital that folds to A-Z is lowered too, as "A" (65) becomes
// "a" (97). The result is appended, so out must start empty to hold one name alone.
void AppendFoldedName(const ZString& name, std::u16string& out) {
  for (int32_t i = 0, n = name.Length(); i < n; ++i) {
    char16_t c = FoldAccent(name[i]);
    out.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  }
}

// Digit runs are compared as text and never converted to a number, so a run of any length cannot
// overflow. For "b9" and "b10" the runs have lengths 1 and 2, which gives -1.
int32_t CompareFoldedNames(const char16_t* a, int32_t n, const char16_t* b, int32_t m) {
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  int32_t i = 0, j = 0;
  while (i < n && j < m) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      while (i < n && a[i] == u'0') ++i;
      while (j < m && b[j] == u'0') ++j;
      // The leading zeros are already skipped, so "007" and "7" tie here and a run of zeros has
      // length 0.
      int32_t si = i, sj = j;
      while (i < n && isDigit(a[i])) ++i;
      while (j < m && isDigit(b[j])) ++j;
      // Without leading zeros the longer run is the larger number; runs of equal length are
      // decided by their first differing digit.
      if (i - si != j - sj) return i - si < j - sj ? -1 : 1;
      for (int32_t k = 0; k < i - si; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i, ++j;
  }
  // When one name is the start of the other, the shorter sorts first: "a" before "ab".
  if (i < n || j < m) return i < n ? 1 : -1;
  return 0;
}

}  // namespace kv::gui_internal

int32_t CompareDirectoryNames(const ZString& a, const ZString& b) {
  std::u16string fa, fb;
  kv::gui_internal::AppendFoldedName(a, fa);
  kv::gui_internal::AppendFoldedName(b, fb);
  int32_t r = kv::gui_internal::CompareFoldedNames(fa.data(), static_cast<int32_t>(fa.size()), fb.data(),
                                                   static_cast<int32_t>(fb.size()));
  // Reached for names that differ only in what was ignored so far, such as "A1" and "a01".
  return r != 0 ? r : CompareNatural(a, b);
}

ZString TrimDirectoryName(const ZString& typed) {
  ZString name = typed;
  name.TrimLeft();
  name.TrimRight();
  return name;
}

bool IsValidDirectoryName(const ZString& name) {
  int32_t n = name.Length();
  // The length test must come first, since n - 1 would be -1 for an empty name.
  if (n == 0 || name[n - 1] == u'.') return false;  // also "." and ".."
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = name[i];
    if (c < 32) return false;
    switch (c) {
      case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

ZString InvalidDirectoryNameMessage(const ZString& name) {
  return ZFormatter("\"{0}\" is not a valid directory name.").ArgString(MarkLabelData(name)).Result();
}

bool MakeCreatePath(const ZString& parent, const ZString& typed, ZString& path) {
  ZString name = TrimDirectoryName(typed);
  ZStringArray pieces;
  name.Split(u'/', pieces);
  if (pieces.IsEmpty()) return false;
  ZString result = parent;
  for (const ZString& piece : pieces) {
    // Checking piece by piece refuses "a/../b" at "..", while "a/b" gives two levels below the
    // parent.
    if (!IsValidDirectoryName(piece)) return false;
    result = JoinPath(result, piece);
  }
  // Written only after every piece has passed, so the caller's path is unchanged when this returns
  // false.
  path = result;
  return true;
}

bool IsProtectedDirectoryPath(const ZString& path) {
  ZString p = WithoutTrailingSlash(path);
  // An empty path counts as protected.
  if (p.IsEmpty() || p == ZString("/")) return true;
  ZStringArray drives;
  ZFile::GetDriveList(drives);
  for (const ZString& d : drives)
    if (WithoutTrailingSlash(d) == p) return true;
  // Only the folder itself matches, with or without a trailing slash; being inside one of these
  // does not protect a path.
  for (int32_t kind : {kFolderProfile, kFolderDesktop, kFolderDocuments, kFolderDownloads}) {
    ZString folder = GetStandardFolder(kind);
    if (!folder.IsEmpty() && WithoutTrailingSlash(folder) == p) return true;
  }
  return false;
}

// The name is escaped before it goes between the tags, so a "<" or "&" in it is shown and not read
// as markup.
ZString DeleteDirectoryQuestion(const ZString& name) {
  return ZFormatter(
             "Are you sure you want to delete directory<p><p singleline=1><cred>{0}</cred><p><p>and all "
             "subdirectories?")
      .ArgString(MarkLabelData(EscapeMarkup(name)))
      .Result();
}
