// The system font list, its scan of the font folders and the two cache files in the
// user's cache folder: "SystemFonts11all.cache" (every scanned file's names) and
// "SystemFonts11.cache" (the file chosen for each request key).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/array.h"
#include "core/compare.h"
#include "core/exception.h"
#include "core/file_filter.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "graphics/core/font.h"
#include "graphics/core/system_fonts.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "platform/font_folders.h"
#include "text/formatter.h"

namespace {

struct SystemFontState {
  ZPtrArray<ZFontDescriptor> list;
  bool scanned = false;
  ZLock cacheLock;
  std::unique_ptr<ZDataItem> cache;
  ZString cachePath;
  int32_t scanCount = 0;
  int32_t foldersListed = 0;
};
SystemFontState& State() {
  static SystemFontState* s = new SystemFontState;
  return *s;
}

const ZHashedKey kPath("Path"), kFace("Face"), kItalic("I"), kBold("B");

int32_t CompareDescriptors(const ZFontDescriptor& a, const ZFontDescriptor& b) {
  const int32_t c = a.faceName.CompareRangeNoCase(0, b.faceName, 0);
  if (c != 0) return c;
  if (a.italic != b.italic) return a.italic ? 1 : -1;
  if (a.bold != b.bold) return a.bold ? 1 : -1;
  return 0;
}

class LettersAndDigits final : public ZCharPredicate {
 public:
  bool Accept(char16_t c) const override {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
};

// The caches are the scan's to make again: the user's cache folder, not the data. A
// user without one starts from the one in the data folder: this user's own from before
// the caches moved, else the machine's. Empty when there is no cache folder (then no
// cache is kept).
ZString CacheFile(const char* name) {
  const ZString folder = GetStandardFolder(kFolderUserCache);
  if (folder.IsEmpty()) return ZString();
  ZGuardedCall("Create font cache folder", [&] { ZFile::CreatePathRecursive(folder); });
  const ZString file(name);
  const ZString path = JoinPath(folder, file);
  if (ZFile::PathExists(path)) return path;
  const ZString own = JoinPath(ZModuleDataPaths::GetDataPath_User(ZString(), false), file);
  const ZString seed = ZFile::Exists(own) ? own : ZModuleDataPaths::GetGlobalDataFilePath(file);
  if (ZFile::Exists(seed)) {
    try {
      // Whole or not at all: another process may read the cache meanwhile.
      ZMemoryStream bytes;
      {
        ZFileStream in(seed, ZFileStream::ModeRead);
        CopyStream(in, bytes, 0x7FFFFFFFFFFFFFFF);
      }
      bytes.Seek(0, ZStream::kFromStart);
      ZFile::SaveStreamSafely(path, bytes);
    } catch (const ZException&) {
      // No copy: the scan makes the cache again.
    }
  }
  return path;
}

ZString CachePath() { return CacheFile("SystemFonts11.cache"); }

// Paths compare exactly: the file systems here tell case and accents apart.
bool SamePath(const ZString& a, const ZString& b) {
  return a == b;
}

void Fill(ZFontDescriptor& out, const ZString& name, bool bold, bool italic, const ZString& path) {
  out.faceName = name;
  out.bold = bold;
  out.italic = italic;
  out.path = path;
}

// The face names of one new font file; false when FreeType refuses it.
bool ReadNames(const ZString& path, ZFontDescriptor& out) {
  ZMemoryStream bytes;
  {
    ZFileStream file(path, ZFileStream::ModeRead);
    CopyStream(file, bytes, 0x7FFFFFFFFFFFFFFF);
  }
  FT_Face face = nullptr;
  auto* library = static_cast<FT_Library>(kv::graphics_internal::FontLibraryHandle());
  if (!library || FT_New_Memory_Face(library, bytes.Data(), FT_Long(bytes.GetSize()), 0, &face) != 0)
    return false;
  struct Done {
    FT_Face f;
    ~Done() { FT_Done_Face(f); }
  } done{face};
  out.path = path;
  out.SetFromFace(face);
  return true;
}

// The entry of the name and style in the sorted list; null when the name is absent.
const ZFontDescriptor* FindInList(const ZString& name, bool bold, bool italic, bool anyStyle,
                                  bool& styleMissing) {
  ZPtrArray<ZFontDescriptor>& list = State().list;
  int32_t lo = 0, hi = list.Count() - 1, found = -1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = list[mid]->faceName.CompareRangeNoCase(0, name, 0);
    if (c == 0) {
      found = mid;
      break;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  styleMissing = false;
  if (found < 0) return nullptr;
  while (found > 0 && list[found - 1]->faceName.EqualsNoCase(name)) --found;
  for (int32_t i = found; i < list.Count() && list[i]->faceName.EqualsNoCase(name); ++i)
    if (list[i]->bold == bold && list[i]->italic == italic) return list[i];
  if (anyStyle) return list[found];
  styleMissing = true;
  return nullptr;
}

}  // namespace

namespace kv::graphics_internal {

void DropSystemFontState() {
  SystemFontState& s = State();
  s.list.Clear(false, true);
  s.scanned = false;
  ZLockGuard hold(s.cacheLock);
  s.cache.reset();
  s.cachePath = ZString();
}

int32_t SystemFontScanCount() {
  return State().scanCount;
}

int32_t SystemFontFoldersListed() {
  return State().foldersListed;
}

}  // namespace kv::graphics_internal

ZPtrArray<ZFontDescriptor>& SystemFontList() {
  return State().list;
}

ZString SystemFontRequestKey(const ZString& name, bool bold, bool italic) {
  ZString key = name;
  key.RemoveBlanks();
  key.KeepIf(LettersAndDigits());
  key.Append(bold ? "B" : "0").Append(italic ? "I" : "0");
  return key;
}

void ZFontDescriptor::Serialize(uint8_t flags, ZDataItem& item) {
  if (flags & 1) {
    item.SetAttribute(kPath, ZVariant(path));
    item.SetAttribute(kFace, ZVariant(faceName));
    ZVariant yes;
    yes.SetInt8(1);
    if (italic) item.SetAttribute(kItalic, yes);
    if (bold) item.SetAttribute(kBold, yes);
    return;
  }
  if (const ZVariant* v = item.FindAttribute(kPath)) path = v->AsString();
  if (const ZVariant* v = item.FindAttribute(kFace)) faceName = v->AsString();
  const ZVariant* i = item.FindAttribute(kItalic);
  const ZVariant* b = item.FindAttribute(kBold);
  italic = i && i->AsBool();
  bold = b && b->AsBool();
}

void ZSystemFontList::Sort() {
  ZPtrArray<ZFontDescriptor>& list = State().list;
  const int32_t n = list.Count();
  if (n < 2) return;
  // Stable bottom-up merge; the scratch is on the heap whatever the count.
  std::vector<ZFontDescriptor*> scratch(static_cast<size_t>(n));
  std::vector<ZFontDescriptor*> items(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) items[size_t(i)] = list[i];
  for (int32_t run = 1; run < n; run *= 2) {
    for (int32_t lo = 0; lo < n; lo += 2 * run) {
      const int32_t mid = std::min(lo + run, n), hi = std::min(lo + 2 * run, n);
      int32_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi)
        scratch[size_t(o++)] = CompareDescriptors(*items[size_t(b)], *items[size_t(a)]) < 0
                                   ? items[size_t(b++)]
                                   : items[size_t(a++)];
      while (a < mid) scratch[size_t(o++)] = items[size_t(a++)];
      while (b < hi) scratch[size_t(o++)] = items[size_t(b++)];
    }
    items.swap(scratch);
  }
  for (int32_t i = 0; i < n; ++i) list[i] = items[size_t(i)];
}

void ZSystemFontCache::Remember(const ZString& cachePath, const ZString& key, const ZString& path) {
  SystemFontState& s = State();
  ZLockGuard hold(s.cacheLock);
  if (!s.cache || !SamePath(s.cachePath, cachePath)) {
    s.cache = std::make_unique<ZDataItem>("ZSystemFontCache");
    s.cachePath = cachePath;
  }
  s.cache->SetAttribute(ZHashedKey(key), ZVariant(path));
}

void ZSystemFontCache::Forget(const ZString& cachePath, const ZString& key) {
  SystemFontState& s = State();
  ZLockGuard hold(s.cacheLock);
  if (s.cache && SamePath(s.cachePath, cachePath)) s.cache->RemoveAttribute(ZHashedKey(key));
  ZGuardedCall("GetSystemFontDescriptor save cache", [&] {
    ZDataItem doc("ZSystemFontCache");
    if (ZFile::PathExists(cachePath)) LoadDataTreeFromFile(doc, cachePath);
    if (!doc.HasAttribute(ZHashedKey(key))) return;
    doc.RemoveAttribute(ZHashedKey(key));
    doc.SaveToFile(cachePath, true);
  });
}

namespace {

// A folder as its entries last changed: an entry added, removed or renamed in it moves
// its times. "-" for a folder that is not there. A folder changed in the seconds before
// `recentAfter` may change again within the same tick of the file system's clock, its
// times unmoved: its stamp is left empty, so that the next start reads it again.
ZString FolderStamp(const ZString& folder, int64_t recentAfter) {
  struct stat st {};
  if (::stat(folder.ToUtf8().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ZString("-");
  const int64_t changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Any change of its entries moves the modification time to the clock's present: a
  // time set back, then a change, still moves it.
  if (recentAfter != 0 && modified >= recentAfter) return ZString();
  return ZString::FromUtf8(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                           std::to_string(modified) + ":" + std::to_string(changed));
}

// The cache's folders: one line a folder, its stamp, a tab and its path.
const ZHashedKey kFolders("Folders");

// Whether the cache holds the folders it was made from, each as it is now.
bool FoldersUnchanged(const ZDataItem& doc, const std::vector<ZString>& roots) {
  const std::string lines = doc.GetAttributeText(kFolders, ZString()).ToUtf8();
  if (lines.empty()) return false;
  std::vector<ZString> seen;
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) return false;
    const ZString path = ZString::FromUtf8(line.substr(tab + 1));
    if (FolderStamp(path, 0).ToUtf8() != line.substr(0, tab)) return false;
    seen.push_back(path);
  }
  for (const ZString& root : roots)
    if (std::find(seen.begin(), seen.end(), root) == seen.end()) return false;
  return true;
}

}  // namespace

// A start reads the fonts from the first of: this user's own cache, while every folder it
// was made from is as it was (nothing read then but the folders' times); fontconfig's
// caches of the system's folders, where they are current (the system's from its
// packages, or the user's); the folders themselves, the names of each file not in this
// user's cache read by FreeType. Without a cache folder the folders are read each time.
void ZFont::ReScanSystemFonts() {
  SystemFontState& s = State();
  ++s.scanCount;
  ZGuardedCall("ZFont::ReScanSystemFonts", [&] {
    ZFileFilterList filter;
    filter.Add(ZString(), ZString("ttf;otf"));
    const ZPathFilter accept = [&](const ZString& p) { return filter.Matches(p); };
    std::vector<ZString> roots{ZModuleDataPaths::GetDataPath_Global(ZString("Fonts"))};
    for (const std::string& f : kvplatform::SystemFontFolders()) roots.push_back(ZString::FromUtf8(f));

    const ZString allPath = CacheFile("SystemFonts11all.cache");
    ZDataItem doc("ZSystemFontCacheAll");
    bool loaded = false;  // whole: a cache that failed to read is only a source of names
    ZGuardedCall("Load font cache", [&] {
      if (allPath.IsEmpty() || !ZFile::PathExists(allPath)) return;
      LoadDataTreeFromFile(doc, allPath);
      loaded = true;
    });
    std::vector<std::unique_ptr<ZFontDescriptor>> faces;
    if (loaded && FoldersUnchanged(doc, roots)) {
      for (ZDataItem* item = doc.FirstSubItem(); item; item = item->Next()) {
        if (!item->Name().EqualsNoCase(ZString("Font"))) continue;
        faces.push_back(std::make_unique<ZFontDescriptor>());
        faces.back()->Serialize(0, *item);
      }
    } else {
      timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      const int64_t recentAfter = (int64_t(now.tv_sec) - 2) * 1000000000 + now.tv_nsec;
      // Fontconfig's caches describe the system's folders, not the ones set for a test.
      const bool fontconfig = !allPath.IsEmpty() && !kvplatform::SystemFontFoldersRedirected();
      std::vector<ZString> folders;  // each folder read or looked up, in the order met
      std::unordered_map<std::string, bool> met;
      const auto meet = [&](const ZString& folder) {
        if (!met.emplace(folder.ToUtf8(), true).second) return false;
        folders.push_back(folder);
        return true;
      };
      ZStringArray found;  // files whose names are to be had from this user's cache or the file
      for (const ZString& root : roots) {
        if (!ZFile::DirectoryExists(root)) {
          meet(root);
          continue;
        }
        std::vector<ZString> pending{root};
        while (!pending.empty()) {
          const ZString folder = pending.back();
          pending.pop_back();
          if (met.count(folder.ToUtf8())) continue;
          std::vector<kvplatform::CachedFontFace> cached;
          std::vector<std::string> below;
          if (fontconfig && kvplatform::ReadFontconfigFolderCache(folder.ToUtf8(), cached, below)) {
            meet(folder);
            for (const kvplatform::CachedFontFace& c : cached) {
              const ZString file = ZString::FromUtf8(c.file);
              if (!accept(file)) continue;
              if (c.family.empty()) {
                found.Add(file);
                continue;
              }
              faces.push_back(std::make_unique<ZFontDescriptor>());
              faces.back()->path = file;
              faces.back()->SetFromNames(ZString::FromUtf8(c.family), ZString::FromUtf8(c.style), c.bold, c.italic);
            }
            for (auto b = below.rbegin(); b != below.rend(); ++b) pending.push_back(ZString::FromUtf8(*b));
            continue;
          }
          ZStringArray names;
          ListPath(false, true, ZString(), folder, true, names, accept, [&](const ZString& f) {
            if (meet(f)) ++s.foldersListed;
            return true;
          });
          meet(folder);
          for (int32_t i = 0; i < names.Count(); ++i) found.Add(JoinPath(folder, names[i]));
        }
      }
      // Names this user's cache already holds are not read again.
      std::unordered_map<std::string, ZDataItem*> known;
      for (ZDataItem* item = doc.FirstSubItem(); item; item = item->Next())
        if (item->Name().EqualsNoCase(ZString("Font")))
          known.emplace(item->GetAttributeText(kPath, ZString()).ToUtf8(), item);
      for (int32_t i = 0; i < found.Count(); ++i) {
        auto d = std::make_unique<ZFontDescriptor>();
        auto at = known.find(found[i].ToUtf8());
        if (at != known.end()) {
          d->Serialize(0, *at->second);
          faces.push_back(std::move(d));
          continue;
        }
        ZGuardedCall("ZFont::ReScanSystemFonts", [&] {
          if (ReadNames(found[i], *d)) faces.push_back(std::move(d));
        });
      }
      std::stable_sort(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
        return CompareNatural(a->path, b->path) < 0;
      });
      if (!allPath.IsEmpty()) {
        ZDataItem fresh("ZSystemFontCacheAll");
        for (const auto& d : faces) d->Serialize(1, *fresh.AddSubItem(ZString("Font")));
        std::string lines;
        bool whole = true;
        for (const ZString& folder : folders) {
          const std::string path = folder.ToUtf8();
          // A recent folder (no stamp) or a name that would break its line: read next time.
          const std::string stamp = FolderStamp(folder, recentAfter).ToUtf8();
          if (stamp.empty() || path.find_first_of("\t\n") != std::string::npos) whole = false;
          lines += stamp + "\t" + path + "\n";
        }
        if (whole) fresh.SetAttribute(kFolders, ZVariant(ZString::FromUtf8(lines)));
        ZGuardedCall("Save font cache", [&] { fresh.SaveToFile(allPath, true); });
      }
    }
    for (auto& d : faces) s.list.Add(d.release());
    ZSystemFontList::Sort();
  });
}

void ZFont::ReScanSystemFontsWrap() {
  SystemFontState& s = State();
  if (s.scanned) return;
  s.scanned = true;
  ReScanSystemFonts();
}

void GetSystemFontDescriptor(const ZString& name, bool bold, bool italic, bool anyStyle,
                             ZFontDescriptor& out) {
  SystemFontState& s = State();
  const ZString cachePath = CachePath();
  const ZString key = SystemFontRequestKey(name, bold, italic);
  const ZHashedKey hashed(key);
  {
    ZLockGuard hold(s.cacheLock);
    if (s.cache && SamePath(s.cachePath, cachePath) && s.cache->HasAttribute(hashed)) {
      Fill(out, name, bold, italic, s.cache->GetAttributeText(hashed, ZString()));
      return;
    }
  }
  ZDataItem doc("ZSystemFontCache");
  try {
    if (!cachePath.IsEmpty()) LoadDataTreeFromFile(doc, cachePath);
    if (doc.HasAttribute(hashed)) {
      Fill(out, name, bold, italic, doc.GetAttributeText(hashed, ZString()));
      ZSystemFontCache::Remember(cachePath, key, out.path);
      return;
    }
  } catch (const ZException&) {
    doc.Clear();
    doc.SetName(ZString("ZSystemFontCache"));
  }
  ZFont::ReScanSystemFontsWrap();
  bool styleMissing = false;
  const ZFontDescriptor* chosen = FindInList(name, bold, italic, anyStyle, styleMissing);
  if (!chosen && !styleMissing) {
    // A family the folders lack: fontconfig's best match, when it is a file we scanned.
    const std::string file = kvplatform::BestFontMatch(name.ToUtf8(), bold, italic);
    for (int32_t i = 0; i < s.list.Count() && !file.empty(); ++i) {
      if (s.list[i]->path.ToUtf8() != file) continue;
      chosen = FindInList(s.list[i]->faceName, bold, italic, true, styleMissing);
      break;
    }
  }
  if (!chosen) {
    ZFormatter f(styleMissing ? ZString("Font {0} was not found in the system with correct styles.")
                              : ZString("Font {0} was not found in the system."));
    f.ArgString(name);
    ZException::Throw(f.Result(), 0);
  }
  out.path = chosen->path;
  out.faceName = chosen->faceName;
  out.italic = chosen->italic;
  out.bold = chosen->bold;
  ZGuardedCall("GetSystemFontDescriptor save cache", [&] {
    doc.SetAttribute(hashed, ZVariant(out.path));
    if (!cachePath.IsEmpty()) doc.SaveToFile(cachePath, true);
    ZSystemFontCache::Remember(cachePath, key, out.path);
  });
}

void DropMissingFontAnswer(const ZString& name, bool bold, bool italic) {
  ZSystemFontCache::Forget(CachePath(), SystemFontRequestKey(name, bold, italic));
  State().list.Clear(false, true);
  State().scanned = false;
}
