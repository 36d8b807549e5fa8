#include "manager/engine/install_transaction.h"

#include <dirent.h>
#include <linux/openat2.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_identity.h"
#include "io/unique_fd.h"
#include "manager/helpers/run_context.h"

namespace {

// realpath() of a folder, once per folder: a run resolves the same few folders for each
// of its files, and realpath reads every link on the way each time. A folder that leads
// to another directory since (dev, inode), or whose resolved name no longer leads to it
// (moved), is resolved again.
bool ResolvedPath(const std::string& folder, std::string* out) {
  struct Known {
    std::string resolved;
    dev_t dev;
    ino_t ino;
  };
  static std::mutex lock;
  static std::unordered_map<std::string, Known> known;
  out->clear();
  struct stat st;
  if (folder.empty() || folder[0] != '/' || ::stat(folder.c_str(), &st) != 0) {
    char resolved[PATH_MAX];
    if (folder.empty() || ::realpath(folder.c_str(), resolved) == nullptr) return false;
    *out = resolved;
    return true;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    const auto at = known.find(folder);
    if (at != known.end() && at->second.dev == st.st_dev && at->second.ino == st.st_ino) *out = at->second.resolved;
  }
  struct stat named;
  if (!out->empty() && ::stat(out->c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
    return true;
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return false;
  *out = resolved;
  std::lock_guard<std::mutex> hold(lock);
  if (known.size() >= 4096) known.clear();
  known[folder] = Known{*out, st.st_dev, st.st_ino};
  return true;
}

constexpr char kKept[] = ".kvnkeep";
constexpr char kTemporary[] = ".kvnnew";
constexpr char kJournalExtension[] = ".kvntxn";
constexpr char kMagic[] = "KVNTXN";
constexpr char kVersion[] = "1";
// A journal names every file of one package a few times; far more is no journal of ours.
constexpr off_t kJournalLimit = off_t(64) << 20;

void Log(ZRunLog* log, const ZString& text) {
  if (log != nullptr) log->Write(text);
}

ZString Utf8(const std::string& s) {
  return ZString::FromUtf8(s);
}

ZString SystemText(int err) {
  return Utf8(std::strerror(err));
}

ZString FailureText(const char* what, const ZString& path, int err) {
  return ZString(what).Append(" \"").Append(path).Append("\". ").Append(SystemText(err));
}

// The system's error goes with the text, so that a caller can tell a busy file from a
// failing disk.
[[noreturn]] void Fail(const char* what, const ZString& path, int err) {
  ZException::Throw(FailureText(what, path, err), err);
}

[[noreturn]] void FailJournal(const std::string& journal, int err) {
  throw ZJournalFailure(ZString(), FailureText("Cannot write the installation journal", Utf8(journal), err), 0);
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

// ---- the journal's lines --------------------------------------------------------------
// One record a line: fields separated by tabs, each with '%', control bytes and DEL
// written as %XX, and last the line's checksum (FNV-1a, 16 hex digits) over the bytes
// before it.

std::string Escape(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int a = HexDigit(s[i + 1]), b = HexDigit(s[i + 2]);
    if (a < 0 || b < 0) return false;
    *out += char(a * 16 + b);
    i += 2;
  }
  return true;
}

std::string Checksum(const char* bytes, size_t count) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) {
    h ^= uint8_t(bytes[i]);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

std::string Number(uint64_t n) {
  return std::to_string(n);
}

// The mark of the n-th name tried for one thing: none for the first.
std::string Counter(int32_t n) {
  std::string mark;
  if (n > 1) {
    mark = "-";
    mark += std::to_string(n);
  }
  return mark;
}

using kv::io::FileIdentity;
using kv::io::ParseDecimalField;

// The journal's record kinds, each a line's first field.
constexpr char kFolderRecord = 'R';     // a folder the other records name by number
constexpr char kCommitRecord = 'Z';     // the records name the id now
constexpr char kMadeRecord = 'N';       // a temporary the run made: opened, then whole
constexpr char kPlacedRecord = 'P';     // that file once renamed over its entry
constexpr char kKeptRecord = 'K';       // an entry about to be replaced, kept by a link or copy
constexpr char kKeptDocumentRecord = 'D';  // the same for one of the program's own documents
constexpr char kMovedRecord = 'M';      // an entry that goes, kept aside
constexpr char kCreatedRecord = 'C';    // a file about to be made where none was
constexpr char kFolderMadeRecord = 'F';  // a folder about to be made where none was
// How a moved entry was kept: a second name (the entry itself goes with the commit), or
// renamed aside at once.
constexpr char kMovedByLink = 'L';
constexpr char kMovedByRename = 'R';
// The transaction's id: NewId's form, and no other.
constexpr size_t kIdLength = 16;

bool IsOwnId(const std::string& id) {
  if (id.size() != kIdLength) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether kept is a kept name of leaf that KeptName gives for id: "<leaf>.<id>.kvnkeep",
// or with "-<n>" after the id for a later one.
bool IsKeptNameOf(const std::string& kept, const std::string& leaf, const std::string& id) {
  const std::string own = leaf + "." + id;
  const size_t tail = std::strlen(kKept);
  if (kept.size() < own.size() + tail || kept.compare(0, own.size(), own) != 0 ||
      kept.compare(kept.size() - tail, tail, kKept) != 0)
    return false;
  const std::string counter = kept.substr(own.size(), kept.size() - tail - own.size());
  if (counter.empty()) return true;
  if (counter.size() < 2 || counter.size() > 10 || counter[0] != '-' || counter[1] == '0') return false;
  for (size_t i = 1; i < counter.size(); ++i)
    if (counter[i] < '0' || counter[i] > '9') return false;
  return counter != "-1";
}

// The identity of the entry leaf of dirFd with its type, not following a link.
bool StatAt(int dirFd, const std::string& leaf, struct stat* st, FileIdentity* id) {
  if (::fstatat(dirFd, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const std::optional<uint64_t> fsid = kv::io::FileSystemIdOf(dirFd);
  if (!fsid) return false;
  *id = kv::io::IdentityFrom(*st, *fsid);
  return true;
}

// A leaf as a journal may name it: one plain component.
bool PlainLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
         leaf.find('\0') == std::string::npos && leaf.size() < NAME_MAX;
}

struct Entry {
  char kind = 0;  // kKeptRecord, kKeptDocumentRecord, kMovedRecord, kCreatedRecord, kFolderMadeRecord
  int32_t root = 0;
  std::string leaf, kept;
  FileIdentity original;  // as it was before the kept name was linked to it
  char mode = kMovedByLink;  // of a moved entry; 0: the entry stays at the commit
};

// What the run noted of a file it made at a place: the temporary as opened (file system
// and inode only: that finds the unnamed temporary, never a named entry), as written
// whole, and as renamed over the entry.
struct MadeFile {
  std::optional<FileIdentity> opened, whole, placed;
  std::optional<uint32_t> generation;  // of the inode, where the file system keeps one
};

bool ParseGeneration(const std::vector<std::string>& f, size_t at, std::optional<uint32_t>* generation) {
  if (f.size() <= at) return true;
  uint64_t n = 0;
  if (f.size() != at + 1 || !ParseDecimalField(f[at], &n) || n > UINT32_MAX) return false;
  *generation = uint32_t(n);
  return true;
}

struct Journal {
  std::string id;
  ZString package, version;
  std::vector<std::string> roots;
  std::vector<Entry> entries;
  std::map<std::pair<int32_t, std::string>, MadeFile> made;
  bool committed = false;
};

// Splits a checked line into its unescaped fields; false when it is not ours.
bool JournalFields(const std::string& raw, std::vector<std::string>* f, std::string* why) {
  const size_t tab = raw.rfind('\t');
  if (tab == std::string::npos || raw.substr(tab + 1) != Checksum(raw.data(), tab)) {
    *why = "fails its checksum";
    return false;
  }
  size_t from = 0;
  const std::string body = raw.substr(0, tab);
  for (size_t t; (t = body.find('\t', from)) != std::string::npos; from = t + 1) f->push_back(body.substr(from, t - from));
  f->push_back(body.substr(from));
  for (std::string& field : *f) {
    std::string plain;
    if (!Unescape(field, &plain)) {
      *why = "is not escaped";
      return false;
    }
    field = plain;
  }
  return true;
}

// One record after the head; false with why when it cannot be trusted.
bool ParseRecord(const std::vector<std::string>& f, Journal* j, std::string* why) {
  const std::string& k = f[0];
  const char kind = k.size() == 1 ? k[0] : 0;
  uint64_t n = 0;
  if (kind == kFolderRecord) {
    if (f.size() != 3 || !ParseDecimalField(f[1], &n) || n != j->roots.size() || f[2].empty() || f[2][0] != '/' ||
        f[2].find('\0') != std::string::npos) {
      *why = "names no folder";
      return false;
    }
    j->roots.push_back(f[2]);
    return true;
  }
  if (kind == kCommitRecord) {
    if (f.size() != 2 || f[1] != j->id) {
      *why = "commits another transaction";
      return false;
    }
    j->committed = true;
    return true;
  }
  if (f.size() < 3 || !ParseDecimalField(f[1], &n) || n >= j->roots.size() || !PlainLeaf(f[2])) {
    *why = "names a place outside its folders";
    return false;
  }
  *why = "is damaged";
  const int32_t root = int32_t(n);
  if (kind == kMadeRecord || kind == kPlacedRecord) {
    MadeFile& made = j->made[{root, f[2]}];
    if (kind == kMadeRecord && (f.size() == 5 || f.size() == 6)) {
      // A file written again: its earlier notes are of the earlier temporary.
      made = MadeFile{};
      made.opened.emplace();
      return ParseDecimalField(f[3], &made.opened->fsid) && ParseDecimalField(f[4], &made.opened->ino) &&
             ParseGeneration(f, 5, &made.generation);
    }
    const std::optional<FileIdentity> id = kv::io::ParseIdentityText(f, 3);
    if (!id || f.size() < 8) return false;
    if (kind == kPlacedRecord) {
      made.placed = *id;
      return f.size() == 8;
    }
    made.whole = *id;
    return ParseGeneration(f, 8, &made.generation);
  }
  Entry e;
  e.kind = kind;
  e.root = root;
  e.leaf = f[2];
  if (kind == kCreatedRecord || kind == kFolderMadeRecord) {
    if (f.size() != 3) return false;
  } else if (kind == kKeptRecord || kind == kKeptDocumentRecord || kind == kMovedRecord) {
    const std::optional<FileIdentity> original = kv::io::ParseIdentityText(f, 4);
    if (f.size() != (kind == kMovedRecord ? 10u : 9u) || !PlainLeaf(f[3]) || !original) return false;
    e.original = *original;
    e.kept = f[3];
    // The kept name is the run's own: the leaf, the transaction's id, the mark.
    if (!IsKeptNameOf(e.kept, e.leaf, j->id)) {
      *why = "keeps a file under a name not its own";
      return false;
    }
    if (kind == kMovedRecord) {
      if (f[9].size() != 1 || (f[9][0] != kMovedByLink && f[9][0] != kMovedByRename)) return false;
      e.mode = f[9][0];
    }
  } else {
    *why = "is of no known kind";
    return false;
  }
  j->entries.push_back(e);
  return true;
}

// Reads the journal's text; false with why when it cannot be trusted. A last line the
// kill cut off (no line end) named nothing that happened.
bool ParseJournal(const std::string& text, Journal* j, std::string* why) {
  size_t start = 0;
  int32_t line = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++line) {
    std::vector<std::string> f;
    std::string what;
    bool ok = JournalFields(text.substr(start, end - start), &f, &what);
    if (ok && line == 0) {
      ok = f.size() == 5 && f[0] == kMagic && f[1] == kVersion;
      if (!ok) what = "is no journal head";
      if (ok && !IsOwnId(f[2])) {
        ok = false;
        what = "names an id that is not the program's";
      }
      if (ok) {
        j->id = f[2];
        j->package = Utf8(f[3]);
        j->version = Utf8(f[4]);
      }
    } else if (ok) {
      ok = ParseRecord(f, j, &what);
    }
    if (!ok) {
      *why = "line " + std::to_string(line + 1) + " " + what;
      return false;
    }
  }
  if (line == 0) {
    *why = "it has no head";
    return false;
  }
  return true;
}
// Removes the folder name of dirFd and everything in it, links as links, never leaving
// its file system.
bool RemoveTreeAt(int dirFd, const std::string& name, int* err) {
  ZUniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat parent, st;
  if (fd.get() < 0 || ::fstat(dirFd, &parent) != 0 || ::fstat(fd.get(), &st) != 0) {
    *err = errno;
    return *err == ENOENT;
  }
  if (st.st_dev != parent.st_dev) {
    *err = EXDEV;
    return false;
  }
  std::vector<std::string> listed;
  if (!ZFile::EntryNamesAt(fd.get(), &listed)) {
    *err = errno;
    return false;
  }
  std::vector<std::pair<std::string, bool>> names;
  for (const std::string& n : listed) {
    struct stat es;
    names.emplace_back(n, ::fstatat(fd.get(), n.c_str(), &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode));
  }
  for (const auto& [n, dir] : names) {
    if (dir) {
      if (!RemoveTreeAt(fd.get(), n, err)) return false;
    } else if (::unlinkat(fd.get(), n.c_str(), 0) != 0 && errno != ENOENT) {
      *err = errno;
      return false;
    }
  }
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    *err = errno;
    return false;
  }
  return true;
}

// How a journal's folders could be opened.
enum class Roots { kOpened, kUntrusted, kFailed };

// Opens the folder root, which lies at or below base, without following a link or
// crossing a mount; -1 (with errno) when it is not there or cannot be opened.
int OpenBelow(const std::string& base, const std::string& root) {
  ZUniqueFd dir(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || root == base) return dir.release();
  const size_t skip = base == "/" ? 1 : base.size() + 1;
  struct open_how how = {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir.get(), root.c_str() + skip, &how, sizeof how);
    if (fd >= 0) return int(fd);
    if (errno != EAGAIN) break;  // a rename elsewhere raced the walk
  }
  if (errno != ENOSYS && errno != EPERM) return -1;
  // A kernel without openat2: the file layer's own walk, which tells only its failures' words.
  try {
    struct stat st;
    const int fd = ZFile::OpenInsideFolder(Utf8(base), Utf8(root.substr(skip)), O_PATH | O_DIRECTORY, &st);
    if (fd < 0) errno = ENOENT;
    return fd;
  } catch (const ZException&) {
    errno = ELOOP;
    return -1;
  }
}

// The folders of a journal, opened confined below the known folders they lie in; -1 for
// one that is not there (nothing of the run is left in it). kUntrusted when one lies
// elsewhere, kFailed when one could not be opened (the system's error in why).
Roots OpenRoots(const Journal& j, const ZStringArray& known, const ZStringArray& barred,
                std::vector<ZUniqueFd>* fds, std::string* why) {
  const auto resolve = [](const ZStringArray& folders) {
    std::vector<std::string> out;
    for (const ZString& k : folders) {
      std::string path = k.ToUtf8();
      std::string resolved;
      if (!path.empty() && ResolvedPath(path, &resolved)) path = resolved;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!path.empty() && path[0] == '/') out.push_back(path);
    }
    return out;
  };
  const std::vector<std::string> bases = resolve(known), bars = resolve(barred);
  // The deepest of the folders that root is or lies below.
  const auto within = [](const std::vector<std::string>& folders, const std::string& root) {
    const std::string* found = nullptr;
    for (const std::string& b : folders)
      if ((root == b || (root.size() > b.size() && root.compare(0, b.size(), b) == 0 &&
                         (b == "/" || root[b.size()] == '/'))) &&
          (found == nullptr || b.size() > found->size()))
        found = &b;
    return found;
  };
  for (const std::string& root : j.roots) {
    const std::string* base = within(bases, root);
    const std::string* bar = within(bars, root);
    if (bar != nullptr && (base == nullptr || bar->size() > base->size())) {
      *why = "it names the folder " + root + ", which is none of the package's";
      return Roots::kUntrusted;
    }
    int fd = -1;
    if (base == nullptr) {
      // Above them only the package's folders themselves (and those on their way) were
      // made, and only empty ones are ever removed.
      const int32_t index = int32_t(fds->size());
      bool onTheWay = true;
      for (const Entry& e : j.entries) {
        if (e.root != index) continue;
        const std::string made = (root == "/" ? "" : root) + "/" + e.leaf;
        bool leads = false;
        for (const std::string& b : bases)
          leads = leads || b == made || (b.size() > made.size() && b.compare(0, made.size(), made) == 0 &&
                                         b[made.size()] == '/');
        onTheWay = onTheWay && e.kind == kFolderMadeRecord && leads;
      }
      if (!onTheWay) {
        *why = "it names the folder " + root + ", which is none of the package's";
        return Roots::kUntrusted;
      }
      fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
      fd = OpenBelow(*base, root);
    }
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
      if (errno == ELOOP || errno == EXDEV) {
        *why = "its folder " + root + " is not where it says";
        return Roots::kUntrusted;
      }
      *why = "Cannot open the folder \"" + root + "\". " + std::strerror(errno);
      return Roots::kFailed;
    }
    fds->emplace_back(fd);
  }
  return Roots::kOpened;
}

class Applier {
 public:
  Applier(const Journal& j, std::vector<ZUniqueFd>& roots, ZTransactionOutcome& out)
      : j_(j), roots_(roots), out_(out) {}

  // What was kept goes; temporaries go; what was made stays.
  void Finish() {
    for (const Entry& e : j_.entries) {
      const int dir = roots_[size_t(e.root)].get();
      if (dir < 0) continue;
      if (e.kind == kKeptRecord || e.kind == kKeptDocumentRecord || e.kind == kMovedRecord) {
        RemoveOwnTemporary(dir, e.root, e.kept, nullptr);
        struct stat kept, now;
        const bool isKept = ::fstatat(dir, e.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0;
        // A moved entry kept by a link goes first, and only while it is the kept file
        // itself: without its kept name nothing tells it from a file put there since.
        if (isKept && e.kind == kMovedRecord && e.mode == kMovedByLink && !S_ISDIR(kept.st_mode) &&
            ::fstatat(dir, e.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == kept.st_dev &&
            now.st_ino == kept.st_ino) {
          int err = 0;
          if (Unlink(dir, e.leaf, &err)) {
            Failed("remove", Path(e, e.leaf), err);
            continue;  // the kept name stays with it for the next try
          }
        }
        if (isKept) {
          int err = 0;
          if (S_ISDIR(kept.st_mode) ? !RemoveTreeAt(dir, e.kept, &err) : Unlink(dir, e.kept, &err))
            Failed("remove", Path(e, e.kept), err);
        }
      }
      if (e.kind == kKeptRecord || e.kind == kCreatedRecord || e.kind == kKeptDocumentRecord)
        RemoveOwnTemporary(dir, e.root, e.leaf, Made(e));
    }
    RemoveMadeTemporaries();
  }

  // Everything as before, the latest change first.
  void Undo() {
    for (size_t i = j_.entries.size(); i-- > 0;) {
      const Entry& e = j_.entries[i];
      const int dir = roots_[size_t(e.root)].get();
      if (dir < 0) continue;
      const MadeFile* made = Made(e);
      if (e.kind == kKeptRecord || e.kind == kCreatedRecord || e.kind == kKeptDocumentRecord)
        RemoveOwnTemporary(dir, e.root, e.leaf, made);
      struct stat now;
      FileIdentity nowId;
      const bool present = StatAt(dir, e.leaf, &now, &nowId);
      if (!present && errno != ENOENT) {
        Failed("look at", Path(e, e.leaf), errno);
        continue;
      }
      const bool placed = present && S_ISREG(now.st_mode) && made != nullptr && Placed(dir, e.leaf, nowId, *made);
      if (e.kind == kCreatedRecord) {
        if (!present) continue;
        if (placed) {
          int err = 0;
          if (Unlink(dir, e.leaf, &err))
            Failed("remove", Path(e, e.leaf), err);
          else
            ++out_.removed;
        } else {
          out_.left.Add(Utf8(Path(e, e.leaf)));
        }
      } else if (e.kind == kFolderMadeRecord) {
        // A folder the user filled meanwhile stays.
        ::unlinkat(dir, e.leaf.c_str(), AT_REMOVEDIR);
      } else {
        RemoveOwnTemporary(dir, e.root, e.kept, nullptr);
        struct stat kept;
        if (::fstatat(dir, e.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) Failed("look at", Path(e, e.kept), errno);
          continue;  // never kept
        }
        if (present && ((now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) || nowId == e.original)) {
          // Not replaced: the kept name is a second link to it, or a copy of it.
          int err = 0;
          if (S_ISDIR(kept.st_mode) ? !RemoveTreeAt(dir, e.kept, &err) : Unlink(dir, e.kept, &err))
            Failed("remove", Path(e, e.kept), err);
          continue;
        }
        // Replaced by what the run made (a document of the program's own always is): the
        // kept one takes its place again. Gone: it comes back.
        const bool ours = placed || (present && e.kind == kKeptDocumentRecord && S_ISREG(now.st_mode));
        if (present && !ours) {
          out_.left.Add(Utf8(Path(e, e.leaf)));
          out_.left.Add(Utf8(Path(e, e.kept)));
          continue;
        }
        const int r = present ? ::renameat(dir, e.kept.c_str(), dir, e.leaf.c_str())
                              : ::renameat2(dir, e.kept.c_str(), dir, e.leaf.c_str(), RENAME_NOREPLACE);
        if (r != 0)
          Failed("put back", Path(e, e.leaf), errno);
        else
          ++out_.restored;
      }
    }
    RemoveMadeTemporaries();
  }

 private:
  // Every temporary the run noted, also those of files it saved without an entry (its
  // records), wherever a kill left it unrenamed.
  void RemoveMadeTemporaries() {
    for (const auto& [place, made] : j_.made) {
      const int dir = roots_[size_t(place.first)].get();
      if (dir >= 0) RemoveOwnTemporary(dir, place.first, place.second, &made);
    }
  }
  // Whether the entry is the file the run renamed there. As noted once it was there:
  // no other file, a user's on the same inode number or one restored with the same size
  // and time, has its change time. Killed before that note, the rename changed only the
  // change time of the file as it was written whole, and the inode's generation tells it
  // from a file that got the number since; without one the entry is left.
  static bool Placed(int dir, const std::string& leaf, const FileIdentity& now, const MadeFile& made) {
    if (made.placed) return now == *made.placed;
    if (!made.whole || !made.generation || !now.SameInode(*made.whole) ||
        std::make_pair(now.ctimeSec, now.ctimeNsec) < std::make_pair(made.whole->ctimeSec, made.whole->ctimeNsec))
      return false;
    ZUniqueFd fd(::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    const std::optional<FileIdentity> opened = kv::io::IdentityOf(fd.get());
    const std::optional<uint32_t> generation = kv::io::GenerationOf(fd.get());
    return opened && *opened == now && generation == made.generation;
  }
  const MadeFile* Made(const Entry& e) const {
    auto it = j_.made.find({e.root, e.leaf});
    return it == j_.made.end() ? nullptr : &it->second;
  }
  std::string Path(int32_t root, const std::string& leaf) const {
    return j_.roots[size_t(root)] + "/" + leaf;
  }
  std::string Path(const Entry& e, const std::string& leaf) const { return Path(e.root, leaf); }
  static bool Unlink(int dir, const std::string& leaf, int* err) {
    if (::unlinkat(dir, leaf.c_str(), 0) == 0 || errno == ENOENT) return false;
    *err = errno;
    return true;
  }
  // The temporary beside leaf: a kept copy's carries the id in its name; a new file's,
  // under whichever of the replace's names was free, must be the one the run made: as
  // written whole when it was, else by the file system and inode it was opened with
  // (the kill may have cut it short). Each is looked at once.
  void RemoveOwnTemporary(int dir, int32_t root, const std::string& leaf, const MadeFile* made) {
    auto remove = [&](const std::string& temp) {
      if (!tried_.insert({root, temp}).second) return;
      int err = 0;
      if (Unlink(dir, temp, &err)) Failed("remove", Path(root, temp), err);
    };
    struct stat st;
    if (made == nullptr) {
      const std::string temp = leaf + kTemporary;
      if (leaf.find(kKept) != std::string::npos && ::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(st.st_mode))
        remove(temp);
      return;
    }
    // Renamed over its entry: its temporary is that entry now.
    if (made->placed || (!made->opened && !made->whole)) return;
    const std::unordered_set<std::string>* listed = TemporariesIn(dir, root);
    for (int32_t n = 1; n <= ZFile::kTemporaryNames; ++n) {
      const std::string temp = ZFile::TemporaryName(leaf, n);
      if (listed != nullptr && listed->count(temp) == 0) continue;
      FileIdentity id;
      if (!StatAt(dir, temp, &st, &id) || !S_ISREG(st.st_mode)) continue;
      bool ours = made->whole ? id == *made->whole
                              : id.fsid == made->opened->fsid && id.ino == made->opened->ino;
      if (ours && made->generation) {
        ZUniqueFd fd(::openat(dir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        ours = fd.get() >= 0 && kv::io::GenerationOf(fd.get()) == made->generation;
      }
      if (ours) {
        remove(temp);
        return;
      }
    }
  }
  // The temporaries' names in dir, listed once: a file's temporary may have any of
  // kTemporaryNames names and is nearly always gone, and where the run left many files
  // unrenamed there one listing of the folder costs less than a look-up of every name
  // for each; where it left few (a folder shared by every package, say) the look-ups
  // cost less. Null when the names are looked up (or the folder cannot be listed). No
  // temporary is made while the journal is applied, so a name missing here is not there.
  const std::unordered_set<std::string>* TemporariesIn(int dir, int32_t root) {
    if (unplaced_.empty()) {
      unplaced_.assign(j_.roots.size(), 0);
      for (const auto& [place, made] : j_.made)
        if (!made.placed && (made.opened || made.whole)) ++unplaced_[size_t(place.first)];
    }
    constexpr int32_t kListedFrom = 4;  // unrenamed files in one folder
    if (unplaced_[size_t(root)] < kListedFrom) return nullptr;
    auto it = temporaries_.find(dir);
    if (it != temporaries_.end()) return it->second ? &*it->second : nullptr;
    std::optional<std::unordered_set<std::string>>& names = temporaries_[dir];
    std::vector<std::string> all;
    if (!ZFile::EntryNamesAt(dir, &all)) return nullptr;
    names.emplace();
    for (const std::string& n : all)
      if (n.find(kTemporary) != std::string::npos) names->insert(n);
    return names ? &*names : nullptr;
  }
  void Failed(const char* what, const std::string& path, int err) {
    out_.failed.Add(ZString("Cannot ").Append(what).Append(" \"").Append(Utf8(path)).Append("\". ").Append(
        SystemText(err)));
  }

  const Journal& j_;
  std::vector<ZUniqueFd>& roots_;
  ZTransactionOutcome& out_;
  std::map<int, std::optional<std::unordered_set<std::string>>> temporaries_;
  std::vector<int32_t> unplaced_;  // the files each root holds a temporary of, unrenamed
  std::set<std::pair<int32_t, std::string>> tried_;  // temporaries looked at, by root
};

std::string PlainName(const ZString& package) {
  // Package names come from the server: the journal's name keeps to plain characters.
  std::string name = package.ToUtf8();
  for (char& ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-'))
      ch = '_';
  return name;
}

// The folder that holds path, as the system names it.
std::string ResolvedFolder(const ZString& path) {
  std::string folder = ExtractFilePath(path).ToUtf8();
  std::string rest;
  while (!folder.empty()) {
    std::string out;
    if (ResolvedPath(folder, &out)) {
      if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
      return out;
    }
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    rest = folder.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    if (slash == 0 && rest.empty()) break;
  }
  return ExtractFilePath(path).ToUtf8();
}

std::string NewId() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    uint64_t v = uint64_t(t.tv_sec) * 1000000007ull ^ uint64_t(t.tv_nsec) ^ (uint64_t(::getpid()) << 40);
    std::memcpy(bytes, &v, sizeof bytes);
  }
  char text[17];
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

// A copy of the leaf under its kept name for a file system without hard links: written
// under a temporary name, on the disk, then given the kept name.
bool CopyAside(int dirFd, const std::string& leaf, const std::string& kept) {
  ZUniqueFd in(::openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::string temp = kept + kTemporary;
  ZUniqueFd out(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return false;
  std::vector<char> buffer(65536);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), buffer.data(), size_t(n))) {
      ok = false;
      break;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
  const int err = errno;
  out.reset(-1);
  ok = ok && ::renameat2(dirFd, temp.c_str(), dirFd, kept.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    errno = err;
  }
  return ok;
}

}  // namespace

// ---- the transaction ---------------------------------------------------------------------

ZInstallTransaction::~ZInstallTransaction() {
  // Neither committed nor rolled back: the journal stays for the next run.
  if (journalFd_ >= 0) ::close(journalFd_);
}

void ZInstallTransaction::Begin(const ZString& recordsFolder, const ZString& package, const ZString& version) {
  End(true);
  id_ = NewId();
  // The package's name, or with the id where a file of that name is there already (one
  // the user made, or a journal that could not be finished): that one is left as it is.
  ZString journal;
  for (const std::string& name : {PlainName(package) + kJournalExtension,
                                  PlainName(package) + "." + id_ + kJournalExtension}) {
    journal = JoinPath(recordsFolder, Utf8(name));
    journal_ = journal.ToUtf8();
    journalFd_ = ::open(journal_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (journalFd_ >= 0 || errno != EEXIST) break;
  }
  if (journalFd_ < 0) {
    const int err = errno;
    throw ZJournalFailure(ZString(), FailureText("Cannot create the installation journal", journal, err), 0);
  }
  named_ = false;
  try {
    Line({kMagic, kVersion, id_, package.ToUtf8(), version.ToUtf8()});
  } catch (const ZException&) {
    End(true);
    throw;
  }
}

void ZInstallTransaction::Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += Escape(fields[i]);
  }
  line += '\t' + Checksum(line.data(), line.size()) + '\n';
  if (!WriteAll(journalFd_, line.data(), line.size())) FailJournal(journal_, errno);
  text_ += line;
  unsynced_ = true;
}

void ZInstallTransaction::SyncJournal() {
  if (!unsynced_) return;
  // The first time its name goes to the disk too: one sync of its file system puts the
  // folder's new entry there with the lines, where a sync of the folder would cost one
  // more request.
  if ((named_ ? ::fdatasync(journalFd_) : ::syncfs(journalFd_)) != 0 && errno != EINVAL && errno != EROFS)
    FailJournal(journal_, errno);
  unsynced_ = false;
  named_ = true;
}

dev_t ZInstallTransaction::SyncWithFileSystem(std::optional<dev_t> synced) {
  struct stat st;
  if (::fstat(journalFd_, &st) != 0) FailJournal(journal_, errno);
  if (st.st_dev != synced && ::syncfs(journalFd_) != 0 && errno != EINVAL && errno != EROFS)
    FailJournal(journal_, errno);
  unsynced_ = false;
  named_ = true;
  return st.st_dev;
}

int32_t ZInstallTransaction::Root(const ZString& folder) {
  std::string f = folder.ToUtf8();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  auto it = roots_.find(f);
  if (it != roots_.end()) return it->second;
  const int32_t n = int32_t(roots_.size());
  Line({std::string(1, kFolderRecord), Number(uint64_t(n)), f});
  roots_[f] = n;
  return n;
}

namespace {

std::string KeptName(int dirFd, const std::string& leaf, const std::string& id) {
  // A name of the user's that looks like ours is never reused: another one is taken.
  for (int32_t n = 1;; ++n) {
    std::string kept = leaf + "." + id + Counter(n) + kKept;
    struct stat st;
    if (::fstatat(dirFd, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        ::fstatat(dirFd, (kept + kTemporary).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return kept;
  }
}

}  // namespace

void ZInstallTransaction::KeepAside(int dirFd, const std::string& leaf, const ZString& path) {
  Keep('K', dirFd, leaf, path);
}

void ZInstallTransaction::KeepAside(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  ZUniqueFd dir(::open(ExtractFilePath(path).ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    Creating(path);
    return;
  }
  Keep('D', dir.get(), ExtractFileName(path).ToUtf8(), path);
}

void ZInstallTransaction::Keep(char kind, int dirFd, const std::string& leaf, const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  struct stat st;
  FileIdentity original;
  if (!StatAt(dirFd, leaf, &st, &original)) {
    if (errno != ENOENT) Fail("Cannot keep the old file aside", path, errno);
    Creating(path);
    return;
  }
  // A folder where a file goes (one of the user's) is neither linked nor copied: said as
  // what it is, not as the link's refusal.
  if (S_ISDIR(st.st_mode)) Fail("Cannot keep the old file aside", path, EISDIR);
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) Fail("Cannot keep the old file aside", path, EBADF);
  const int32_t root = Root(Utf8(folder));
  const std::string kept = KeptName(dirFd, leaf, id_);
  std::vector<std::string> line{std::string(1, kind), Number(uint64_t(root)), leaf, kept};
  for (std::string& f : kv::io::IdentityText(original)) line.push_back(f);
  Line(line);
  noted_.insert(path.ToUtf8());
  if (::linkat(dirFd, leaf.c_str(), dirFd, kept.c_str(), 0) == 0) return;
  const int err = errno;
  if (err == ENOENT) return;  // nothing there to keep after all
  if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) && CopyAside(dirFd, leaf, kept)) return;
  // Not kept: nothing may take the entry for one of the run's own later.
  noted_.erase(path.ToUtf8());
  Fail("Cannot keep the old file aside", path, err);
}

void ZInstallTransaction::MoveAside(int dirFd, const std::string& leaf, const ZString& path) {
  if (noted_.count(path.ToUtf8()) > 0) {
    for (const Renamed& r : renames_)
      if (r.path == path) return;  // goes aside with the commit already
    // Kept before or made by this run: the name alone goes, once the journal that says
    // so is on the disk.
    SyncJournal();
    if (::unlinkat(dirFd, leaf.c_str(), 0) == 0 || errno == ENOENT) return;
    int err = errno;
    if (err == EISDIR && RemoveTreeAt(dirFd, leaf, &err)) return;
    Fail("Could not delete file", path, err);
  }
  struct stat st;
  FileIdentity original;
  if (!StatAt(dirFd, leaf, &st, &original)) {
    if (errno != ENOENT) Fail("Could not delete file", path, errno);
    return;
  }
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) Fail("Could not delete file", path, EBADF);
  const int32_t root = Root(Utf8(folder));
  const std::string kept = KeptName(dirFd, leaf, id_);
  std::vector<std::string> line{std::string(1, kMovedRecord), Number(uint64_t(root)), leaf, kept};
  for (std::string& f : kv::io::IdentityText(original)) line.push_back(f);
  noted_.insert(path.ToUtf8());
  // A second name costs nothing destructive: the entry itself goes with the commit.
  if (!S_ISDIR(st.st_mode)) {
    line.push_back(std::string(1, kMovedByLink));
    Line(line);
    if (::linkat(dirFd, leaf.c_str(), dirFd, kept.c_str(), 0) == 0) {
      moved_.push_back(Moved{root, leaf, st.st_dev, st.st_ino});
      KeepRootFd(root, dirFd);
      return;
    }
    line.pop_back();
  }
  line.push_back(std::string(1, kMovedByRename));
  Line(line);
  if (renameAtCommit_) {
    renames_.push_back(Renamed{Moved{root, leaf, st.st_dev, st.st_ino}, kept, path});
    KeepRootFd(root, dirFd);
    return;
  }
  SyncJournal();
  if (::renameat2(dirFd, leaf.c_str(), dirFd, kept.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT) {
    const int err = errno;
    // Not moved: nothing may take the entry for one the run kept aside later.
    noted_.erase(path.ToUtf8());
    Fail("Could not delete file", path, err);
  }
}

void ZInstallTransaction::KeepRootFd(int32_t root, int dirFd) {
  if (rootFds_.size() <= size_t(root)) rootFds_.resize(size_t(root) + 1);
  if (rootFds_[size_t(root)].get() < 0) rootFds_[size_t(root)].reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
}

std::vector<std::pair<ZString, int>> ZInstallTransaction::RemoveMoved() {
  std::vector<std::pair<ZString, int>> failed;
  if (!Active() || (moved_.empty() && renames_.empty())) return failed;
  // Without the journal on the disk nothing may go: the entries stay, and the step ends.
  SyncJournal();
  std::vector<std::string> rootNames(roots_.size());
  for (const auto& [name, n] : roots_) rootNames[size_t(n)] = name;
  std::vector<Renamed> renames;
  renames.swap(renames_);
  for (const Renamed& r : renames) {
    const Moved& m = r.entry;
    const int dir = size_t(m.root) < rootFds_.size() ? rootFds_[size_t(m.root)].get() : -1;
    struct stat st;
    // Only the entry the journal names goes aside; one put there since stays.
    if (dir < 0 || ::fstatat(dir, m.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m.dev ||
        st.st_ino != m.ino) {
      spared_.insert({m.root, m.leaf});
      continue;
    }
    if (::renameat2(dir, m.leaf.c_str(), dir, r.kept.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT) {
      failed.emplace_back(r.path, errno);
      spared_.insert({m.root, m.leaf});
    }
  }
  for (const Moved& m : moved_) {
    const int dir = size_t(m.root) < rootFds_.size() ? rootFds_[size_t(m.root)].get() : -1;
    struct stat st;
    if (dir < 0 || ::fstatat(dir, m.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m.dev ||
        st.st_ino != m.ino)
      continue;
    if (::unlinkat(dir, m.leaf.c_str(), 0) != 0 && errno != ENOENT) {
      failed.emplace_back(Utf8(rootNames[size_t(m.root)] + "/" + m.leaf), errno);
      spared_.insert({m.root, m.leaf});
    }
  }
  moved_.clear();
  return failed;
}

void ZInstallTransaction::Creating(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const int32_t root = Root(Utf8(ResolvedFolder(path)));
  Line({std::string(1, kCreatedRecord), Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::CreatingFolder(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const int32_t root = Root(Utf8(ResolvedFolder(path)));
  Line({std::string(1, kFolderMadeRecord), Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::Made(int dirFd, const std::string& leaf, const struct stat& st,
                               ZReplaceRun::Stage stage, int fd) {
  if (!Active()) return;
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  const std::optional<uint64_t> fsid = kv::io::FileSystemIdOf(dirFd);
  if (folder.empty() || !fsid) return;
  const int32_t root = Root(Utf8(folder));
  const FileIdentity id = kv::io::IdentityFrom(st, *fsid);
  std::vector<std::string> line{std::string(1, stage == ZReplaceRun::kPlaced ? kPlacedRecord : kMadeRecord),
                                Number(uint64_t(root)), leaf};
  if (stage == ZReplaceRun::kOpened) {
    line.push_back(Number(id.fsid));
    line.push_back(Number(id.ino));
  } else {
    for (std::string& f : kv::io::IdentityText(id)) line.push_back(f);
  }
  if (stage != ZReplaceRun::kPlaced && fd >= 0)
    if (const std::optional<uint32_t> generation = kv::io::GenerationOf(fd)) line.push_back(Number(*generation));
  Line(line);
}

namespace {

// Applies the transaction's own journal, as recovery would read it; the moved entries
// in spared could not go and stay.
bool ApplyOwn(const std::string& text, bool finish, const std::set<std::pair<int32_t, std::string>>& spared,
              ZTransactionOutcome* out) {
  Journal j;
  std::string why;
  if (!ParseJournal(text, &j, &why)) {
    out->failed.Add(Utf8("The installation journal cannot be read back: " + why));
    return false;
  }
  for (Entry& e : j.entries)
    if (e.kind == kMovedRecord && spared.count({e.root, e.leaf}) > 0) e.mode = 0;
  std::vector<ZUniqueFd> roots;
  for (const std::string& r : j.roots) roots.emplace_back(::open(r.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  Applier apply(j, roots, *out);
  if (finish)
    apply.Finish();
  else
    apply.Undo();
  return out->Ok();
}

}  // namespace

bool ZInstallTransaction::Commit(ZTransactionOutcome* outcome) {
  if (!Active()) return true;
  ZTransactionOutcome own;
  ZTransactionOutcome& out = outcome != nullptr ? *outcome : own;
  try {
    Line({std::string(1, kCommitRecord), id_});
  } catch (const ZException&) {
    // The records name the id: the commit stands without its line.
  }
  const bool ok = ApplyOwn(text_, true, spared_, &out);
  End(ok);
  return ok;
}

std::string ZInstallTransaction::JournalStem(const ZString& package) {
  return PlainName(package);
}

ZTransactionOutcome ZInstallTransaction::Rollback() {
  ZTransactionOutcome out;
  if (!Active()) return out;
  moved_.clear();
  renames_.clear();
  const bool ok = ApplyOwn(text_, false, {}, &out);
  End(ok);
  return out;
}

void ZInstallTransaction::End(bool removeJournal) {
  if (journalFd_ >= 0) {
    ::close(journalFd_);
    if (removeJournal) ::unlink(journal_.c_str());
  }
  journalFd_ = -1;
  unsynced_ = false;
  text_.clear();
  roots_.clear();
  rootFds_.clear();
  noted_.clear();
  moved_.clear();
  renames_.clear();
  renameAtCommit_ = false;
  spared_.clear();
}

// ---- recovery ----------------------------------------------------------------------------

namespace {

ZString Count(int32_t n) {
  return Utf8(std::to_string(n));
}

// Sets a journal that cannot be trusted aside under a name of its own; its new name.
std::string SetAsideName(int dirFd, const std::string& name) {
  for (int32_t n = 1; n < 1000; ++n) {
    const std::string aside = name + ".damaged" + Counter(n);
    if (::renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) break;
  }
  return std::string();
}

// The journals in the records' folder (those whose names start with prefix), sorted.
std::vector<std::string> JournalNames(int dirFd, const std::string& prefix) {
  std::vector<std::string> found;
  const size_t n = std::strlen(kJournalExtension);
  std::vector<std::string> names;
  ZFile::EntryNamesAt(dirFd, &names);
  for (const std::string& name : names)
    if (name.size() > n && name.compare(name.size() - n, n, kJournalExtension) == 0 &&
        name.compare(0, prefix.size(), prefix) == 0)
      found.push_back(name);
  std::sort(found.begin(), found.end());
  return found;
}

// One journal found at a start: read, set aside when it cannot be trusted, applied, and
// each outcome said once.
struct JournalRecovery {
  int dir;
  const std::string& name;
  ZString path;
  ZRunLog* log;
  ZStringArray& failures;

  void Failed(const ZString& text) {
    Log(log, text);
    failures.Add(text);
  }

  void SetAside(const std::string& why) {
    const std::string aside = SetAsideName(dir, name);
    Failed(ZString("The installation journal ")
               .Append(path)
               .Append(" cannot be trusted (")
               .Append(Utf8(why))
               .Append("): ")
               .Append(aside.empty() ? ZString("it stays as it is") : ZString("it is kept as ").Append(Utf8(aside)))
               .Append(" and nothing it names was changed."));
  }

  void Remove() {
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT)
      Failed(ZString("Cannot remove the installation journal ").Append(path).Append(". ").Append(SystemText(errno)));
  }

  // The journal's text; false when there is none to apply (said, or not the program's).
  bool Read(std::string* text) {
    ZUniqueFd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      const int err = errno;
      // A link, a socket, a device or a folder under the name is no journal of ours.
      struct stat ls;
      if (::fstatat(dir, name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(ls.st_mode)) {
        Log(log, ZString("  ").Append(path).Append(" is no plain file, no installation journal, left as it is."));
        return false;
      }
      if (err == ENOENT) return false;
      Failed(ZString("The installation journal ").Append(path).Append(" cannot be read. ").Append(SystemText(err)));
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      Log(log, ZString("  ").Append(path).Append(" is no plain file, no installation journal, left as it is."));
      return false;
    }
    // Ours only when it begins as the program begins its journals.
    char start[sizeof kMagic] = {};
    const ssize_t got = ::pread(fd.get(), start, sizeof kMagic, 0);
    if (got < 0) {
      Failed(ZString("The installation journal ").Append(path).Append(" cannot be read. ").Append(SystemText(errno)));
      return false;
    }
    if (got != ssize_t(sizeof kMagic) || std::memcmp(start, kMagic, sizeof kMagic - 1) != 0 ||
        start[sizeof kMagic - 1] != '\t') {
      Log(log, ZString("  ").Append(path).Append(" is no installation journal of this program, left as it is."));
      return false;
    }
    if (st.st_size > kJournalLimit) {
      SetAside("it is " + std::to_string(st.st_size) + " bytes long");
      return false;
    }
    text->resize(size_t(st.st_size));
    size_t have = 0;
    while (have < text->size()) {
      const ssize_t r = ::read(fd.get(), text->data() + have, text->size() - have);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        // Unread is not damaged: it stays for the next start.
        Failed(ZString("The installation journal ").Append(path).Append(" cannot be read. ").Append(SystemText(errno)));
        return false;
      }
      if (r == 0) break;
      have += size_t(r);
    }
    text->resize(have);
    if (text->find('\n') == std::string::npos) {
      // Cut off in its head: the run had done nothing yet.
      Remove();
      return false;
    }
    return true;
  }

  void Apply(const Journal& j, std::vector<ZUniqueFd>& roots, bool committed) {
    ZTransactionOutcome out;
    Applier apply(j, roots, out);
    if (committed)
      apply.Finish();
    else
      apply.Undo();
    const ZString what = ZString("The interrupted installation of ").Append(j.package).Append(" ").Append(j.version);
    for (const ZString& left : out.left)
      Log(log, ZString("  ").Append(left).Append(" is not what the installation made, left as it is."));
    if (!out.Ok()) {
      ZString text = ZString(what).Append(committed ? ZString(" could not be completed: ")
                                                    : ZString(" could not be taken back: "));
      for (int32_t i = 0; i < out.failed.Count(); ++i) text.Append(i > 0 ? ZString(" ") : ZString()).Append(out.failed[i]);
      Failed(text.Append(" Its journal stays for the next start."));
      return;
    }
    if (committed)
      Log(log, ZString(what).Append(" was committed: its kept-aside files were removed."));
    else
      Log(log, ZString(what)
                   .Append(" was not committed: its files were put back as they were (")
                   .Append(Count(out.restored))
                   .Append(" restored, ")
                   .Append(Count(out.removed))
                   .Append(" new ones removed)."));
    Remove();
  }
};

}  // namespace

ZStringArray RecoverInstallJournals(const ZString& recordsFolder, const ZKnownFolders& known,
                                    const ZRecordsName& recorded, ZRunLog* log, const ZString& package,
                                    const ZPackageKnown& ours, ZStringArray* left,
                                    const ZKnownFolders& barred) {
  ZStringArray failures;
  ZUniqueFd dir(::open(recordsFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failures;
  const std::string prefix = package.IsEmpty() ? std::string() : PlainName(package) + ".";
  for (const std::string& name : JournalNames(dir.get(), prefix)) {
    JournalRecovery recovery{dir.get(), name, JoinPath(recordsFolder, Utf8(name)), log, failures};
    std::string text;
    if (!recovery.Read(&text)) continue;
    Journal j;
    std::string why;
    if (!ParseJournal(text, &j, &why)) {
      recovery.SetAside(why);
      continue;
    }
    if (name != PlainName(j.package) + kJournalExtension &&
        name != PlainName(j.package) + "." + j.id + kJournalExtension) {
      recovery.SetAside("its name is not its transaction's");
      continue;
    }
    // A package nothing of the manager's names gets no folder; its journal may still be a
    // run's that a later start can tell, so it stays.
    if (ours && !ours(j.package)) {
      const ZString text = ZString("The installation journal ")
                               .Append(recovery.path)
                               .Append(" is of a package that nothing of this manager names (")
                               .Append(j.package)
                               .Append("): nothing it names was changed, and it stays as it is.");
      Log(log, text);
      if (left != nullptr) left->Add(text);
      continue;
    }
    std::vector<ZUniqueFd> roots;
    const Roots opened =
        OpenRoots(j, known(j.package), barred ? barred(j.package) : ZStringArray(), &roots, &why);
    if (opened == Roots::kUntrusted) {
      recovery.SetAside(why);
      continue;
    }
    if (opened == Roots::kFailed) {
      recovery.Failed(ZString("The installation journal ")
                          .Append(recovery.path)
                          .Append(" cannot be applied now: ")
                          .Append(Utf8(why))
                          .Append(" Its journal stays for the next start."));
      continue;
    }
    recovery.Apply(j, roots, j.committed || recorded(j.package, j.id));
  }
  return failures;
}
