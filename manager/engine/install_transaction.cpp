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
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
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

using Record = ZInstallTransaction::Record;
// How a moved entry was kept, its record's last field: under a second name (the entry
// itself goes with the commit), or renamed aside at once. kStays: it could not go.
enum class MovedBy : char { kStays = 0, kLink = 'L', kRename = 'R' };

std::string Field(Record kind) {
  return std::string(1, char(kind));
}
std::string Field(MovedBy mode) {
  return std::string(1, char(mode));
}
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
// One on another file system (a mount point) is none of the run's: EXDEV.
bool StatAt(int dirFd, const std::string& leaf, struct stat* st, FileIdentity* id) {
  struct stat folder;
  if (::fstatat(dirFd, leaf.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(dirFd, &folder) != 0) return false;
  if (st->st_dev != folder.st_dev) {
    errno = EXDEV;
    return false;
  }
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

}  // namespace

// The journal's record kinds, each a line's first field.
enum class ZInstallTransaction::Record : char {
  kFolder = 'R',        // a folder the other records name by number
  kCommit = 'Z',        // the records name the id now
  kMade = 'N',          // a temporary the run made: opened, then whole
  kPlaced = 'P',        // that file once renamed over its entry
  kKept = 'K',          // an entry about to be replaced, kept by a link or copy
  kKeptDocument = 'D',  // the same for one of the program's own documents
  kMoved = 'M',         // an entry that goes, kept aside
  kCreated = 'C',       // a file about to be made where none was
  kFolderMade = 'F',    // a folder about to be made where none was
  kYielded = 'Y',       // an entry another program saved during the run: it stands
};

namespace {

struct Entry {
  Record kind = Record::kCreated;  // kKept, kKeptDocument, kMoved, kCreated, kFolderMade
  int32_t root = 0;
  std::string leaf, kept;
  FileIdentity original;  // as it was before the kept name was linked to it
  MovedBy mode = MovedBy::kLink;  // of a moved entry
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
  ZString package, version, packageFile;
  std::vector<std::string> roots;
  std::vector<Entry> entries;
  std::map<std::pair<int32_t, std::string>, MadeFile> made;
  std::set<std::pair<int32_t, std::string>> yielded;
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
  const Record kind = Record(k.size() == 1 ? k[0] : 0);
  uint64_t n = 0;
  if (kind == Record::kFolder) {
    if (f.size() != 3 || !ParseDecimalField(f[1], &n) || n != j->roots.size() || f[2].empty() || f[2][0] != '/' ||
        f[2].find('\0') != std::string::npos) {
      *why = "names no folder";
      return false;
    }
    j->roots.push_back(f[2]);
    return true;
  }
  if (kind == Record::kCommit) {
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
  if (kind == Record::kMade || kind == Record::kPlaced) {
    MadeFile& made = j->made[{root, f[2]}];
    if (kind == Record::kMade && (f.size() == 5 || f.size() == 6)) {
      // A file written again: its earlier notes are of the earlier temporary.
      made = MadeFile{};
      made.opened.emplace();
      return ParseDecimalField(f[3], &made.opened->fsid) && ParseDecimalField(f[4], &made.opened->ino) &&
             ParseGeneration(f, 5, &made.generation);
    }
    const std::optional<FileIdentity> id = kv::io::ParseIdentityText(f, 3);
    if (!id || f.size() < 8) return false;
    if (kind == Record::kPlaced) {
      made.placed = *id;
      return f.size() == 8;
    }
    made.whole = *id;
    return ParseGeneration(f, 8, &made.generation);
  }
  if (kind == Record::kYielded) {
    if (f.size() != 3) return false;
    j->yielded.insert({root, f[2]});
    return true;
  }
  Entry e;
  e.kind = kind;
  e.root = root;
  e.leaf = f[2];
  if (kind == Record::kCreated || kind == Record::kFolderMade) {
    if (f.size() != 3) return false;
  } else if (kind == Record::kKept || kind == Record::kKeptDocument || kind == Record::kMoved) {
    const std::optional<FileIdentity> original = kv::io::ParseIdentityText(f, 4);
    if (f.size() != (kind == Record::kMoved ? 10u : 9u) || !PlainLeaf(f[3]) || !original) return false;
    e.original = *original;
    e.kept = f[3];
    // The kept name is the run's own: the leaf, the transaction's id, the mark.
    if (!IsKeptNameOf(e.kept, e.leaf, j->id)) {
      *why = "keeps a file under a name not its own";
      return false;
    }
    if (kind == Record::kMoved) {
      if (f[9] != Field(MovedBy::kLink) && f[9] != Field(MovedBy::kRename)) return false;
      e.mode = MovedBy(f[9][0]);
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
      // An earlier version's head names no package file.
      ok = (f.size() == 5 || f.size() == 6) && f[0] == kMagic && f[1] == kVersion;
      if (!ok) what = "is no journal head";
      if (ok && !IsOwnId(f[2])) {
        ok = false;
        what = "names an id that is not the program's";
      }
      if (ok) {
        j->id = f[2];
        j->package = Utf8(f[3]);
        j->version = Utf8(f[4]);
        if (f.size() == 6) j->packageFile = Utf8(f[5]);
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
enum class Roots { kOpened, kUntrusted, kForeign, kFailed };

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

// The folder root opened as its path leads now, where that is one of the known folders
// itself by device and inode (one moved and linked back, or named by another link);
// -1 otherwise.
int SameFolderAsKnown(const std::string& root, const std::vector<std::string>& bases) {
  ZUniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st, b;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return -1;
  for (const std::string& base : bases)
    if (::stat(base.c_str(), &b) == 0 && b.st_dev == st.st_dev && b.st_ino == st.st_ino) return fd.release();
  return -1;
}

// The folders of a journal, opened confined below the known folders they lie in; -1 for
// one that is not there (nothing of the run is left in it), and for one that leads
// elsewhere now, whose words are in (*unreachable)[root]. kForeign when one lies outside
// the package's folders, kFailed when one could not be opened (the system's error in why).
Roots OpenRoots(const Journal& j, const ZStringArray& known, const ZStringArray& barred,
                std::vector<ZUniqueFd>* fds, std::vector<std::string>* unreachable, std::string* why) {
  const auto paths = [](const ZStringArray& folders, bool resolved) {
    std::vector<std::string> out;
    for (const ZString& k : folders) {
      std::string path = k.ToUtf8();
      std::string real;
      if (resolved && !path.empty() && ResolvedPath(path, &real)) path = real;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!path.empty() && path[0] == '/') out.push_back(path);
    }
    return out;
  };
  // A known folder as the program names it too: one made a link since the run still
  // holds the journal's folders by that name.
  const std::vector<std::string> bases = paths(known, true), named = paths(known, false),
                                 bars = paths(barred, true), namedBars = paths(barred, false);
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
  unreachable->assign(j.roots.size(), std::string());
  for (const std::string& root : j.roots) {
    const size_t index = fds->size();
    const std::string* base = within(bases, root);
    if (base == nullptr) base = within(named, root);
    const std::string* bar = within(bars, root);
    if (bar == nullptr) bar = within(namedBars, root);
    if (bar != nullptr && (base == nullptr || bar->size() > base->size())) {
      *why = "it names the folder " + root + ", which is none of the package's";
      return Roots::kForeign;
    }
    int fd = -1;
    if (base == nullptr) fd = SameFolderAsKnown(root, bases);
    if (base == nullptr && fd < 0) {
      // Above them only the package's folders themselves (and those on their way) were
      // made, and only empty ones are ever removed.
      bool onTheWay = true;
      for (const Entry& e : j.entries) {
        if (e.root != int32_t(index)) continue;
        const std::string made = (root == "/" ? "" : root) + "/" + e.leaf;
        bool leads = false;
        for (const std::string& b : bases)
          leads = leads || b == made || (b.size() > made.size() && b.compare(0, made.size(), made) == 0 &&
                                         b[made.size()] == '/');
        onTheWay = onTheWay && e.kind == Record::kFolderMade && leads;
      }
      for (const auto& made : j.made) onTheWay = onTheWay && made.first.first != index;
      if (!onTheWay) {
        *why = "it names the folder " + root + ", which is none of the package's";
        return Roots::kForeign;
      }
      fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else if (fd < 0) {
      fd = OpenBelow(*base, root);
      if (fd < 0 && (errno == ELOOP || errno == EXDEV)) fd = SameFolderAsKnown(root, bases);
      if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
        // A link on the way to another folder: nothing is done there, and the journal
        // waits for the folder to come back.
        std::string now;
        (*unreachable)[index] = "The folder \"" + root + "\" leads to " +
                                (ResolvedPath(root, &now) ? "\"" + now + "\"" : std::string("another place")) +
                                " now, none of the package's folders: nothing in it was changed.";
        fds->emplace_back(-1);
        continue;
      }
    }
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
      *why = "Cannot open the folder \"" + root + "\". " + std::strerror(errno);
      return Roots::kFailed;
    }
    fds->emplace_back(fd);
  }
  return Roots::kOpened;
}

// Kept entries: a link or copy of what stood there is kept under a kept name.
bool IsKept(Record kind) {
  return kind == Record::kKept || kind == Record::kKeptDocument || kind == Record::kMoved;
}
// Entries the run wrote a new file for.
bool GetsNewFile(Record kind) {
  return kind == Record::kKept || kind == Record::kCreated || kind == Record::kKeptDocument;
}

class Applier {
 public:
  // unreachable: by root, why it could not be opened (empty: opened, or not there).
  Applier(const Journal& j, std::vector<ZUniqueFd>& roots, const std::vector<std::string>& unreachable,
          ZTransactionOutcome& out)
      : j_(j), roots_(roots), unreachable_(unreachable), out_(out) {}

  // What was kept goes; temporaries go; what was made stays.
  void Finish() {
    for (const Entry& e : j_.entries) {
      const int dir = Dir(e.root);
      if (dir >= 0) FinishEntry(dir, e);
    }
    RemoveMadeTemporaries();
  }

  // Finish's work on the entries at the positions given (a shard of them, beside other
  // shards of the same journal), in the folders that could be opened: behind each entry
  // the count of failures so far, for TakeShards to put them in the journal's order.
  void FinishEntries(const std::vector<size_t>& at, std::vector<int32_t>* failedAfter) {
    for (const size_t i : at) {
      const Entry& e = j_.entries[i];
      const int dir = roots_[size_t(e.root)].get();
      if (dir >= 0) FinishEntry(dir, e);
      failedAfter->push_back(out_.failed.Count());
    }
  }
  // The temporaries the shard looked at, for the rest of the finish not to look again.
  std::set<std::pair<int32_t, std::string>> TakeTried() { return std::move(tried_); }

  // The end of a finish whose entries went in shards: their failures as Finish says them,
  // entry by entry in the journal's order; then the temporaries of the files made.
  struct ShardResult {
    const std::vector<size_t>* entries;
    const ZTransactionOutcome* out;
    const std::vector<int32_t>* failedAfter;
  };
  void TakeShards(const std::vector<ShardResult>& shards,
                  std::vector<std::set<std::pair<int32_t, std::string>>>& tried) {
    // Of each entry: its shard and its place there.
    std::vector<std::pair<size_t, size_t>> where(j_.entries.size(), {SIZE_MAX, 0});
    for (size_t s = 0; s < shards.size(); ++s)
      for (size_t k = 0; k < shards[s].entries->size(); ++k) where[(*shards[s].entries)[k]] = {s, k};
    for (size_t i = 0; i < j_.entries.size(); ++i) {
      Dir(j_.entries[i].root);
      const auto [s, k] = where[i];
      if (s == SIZE_MAX) continue;
      const ShardResult& r = shards[s];
      const int32_t from = k == 0 ? 0 : (*r.failedAfter)[k - 1];
      for (int32_t f = from; f < (*r.failedAfter)[k]; ++f) out_.failed.Add(r.out->failed[f]);
    }
    for (auto& t : tried) tried_.merge(t);
    RemoveMadeTemporaries();
  }

  // Everything as before, the latest change first.
  void Undo() {
    for (size_t i = j_.entries.size(); i-- > 0;) {
      const Entry& e = j_.entries[i];
      const int dir = Dir(e.root);
      if (dir < 0) continue;
      const MadeFile* made = Made(e);
      if (GetsNewFile(e.kind)) RemoveOwnTemporary(dir, e.root, e.leaf, made);
      if (e.kind == Record::kFolderMade) {
        // A folder the user filled meanwhile stays.
        if (::unlinkat(dir, e.leaf.c_str(), AT_REMOVEDIR) == 0)
          changed_.insert(e.root);
        else if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)
          Failed("remove", Path(e, e.leaf), errno);
        continue;
      }
      Place now;
      if (!Look(dir, e, made, &now)) continue;
      if (e.kind == Record::kCreated)
        UndoCreated(dir, e, now);
      else
        PutBack(dir, e, now);
    }
    RemoveMadeTemporaries();
  }

  // Once the records say the package needs a repair, nothing names the kept files of the
  // undecided places any more: one that is the package's own file, as its last commit
  // put it (noted says so of the identity the run kept, and the kept name holds that
  // file alone), goes, for the repair writes the package again; one that may hold the
  // user's own stays, said in the log. The files removed; false when a removal failed
  // (said: the journal stays for the next start to try again).
  bool DropPackagesCopies(const ZPackageFileNoted& noted, ZRunLog* log, int32_t* removed) {
    *removed = 0;
    const size_t failedBefore = size_t(out_.failed.Count());
    for (const Entry* e : undecided_) {
      const int dir = roots_[size_t(e->root)].get();
      struct stat kept;
      FileIdentity id;
      const bool there = StatAt(dir, e->kept, &kept, &id);
      if (!there && errno == ENOENT) continue;
      if (!there && errno != EXDEV) {
        Failed("look at", Path(*e, e->kept), errno);
        continue;
      }
      const bool own = there && S_ISREG(kept.st_mode) && kept.st_nlink == 1 && kept.st_ino == e->original.ino &&
                       uint64_t(kept.st_size) == e->original.size && noted &&
                       noted(j_.package, dir, e->leaf, e->original);
      if (!own) {
        Log(log, ZString("  \"").Append(Utf8(Path(*e, e->kept))).Append("\" is left as it is: it holds what stood at \"")
                     .Append(Utf8(Path(*e, e->leaf)))
                     .Append("\" before the installation, which may be the user's own."));
        continue;
      }
      int err = 0;
      if (Unlink(e->root, dir, e->kept, &err)) {
        Failed("remove", Path(*e, e->kept), err);
        continue;
      }
      ++*removed;
      Log(log, ZString("  \"").Append(Utf8(Path(*e, e->kept))).Append("\" was the package's own file as its last "
                                                                       "installation put it: removed, the repair "
                                                                       "writes the package again."));
    }
    PutOnTheDisk();
    return size_t(out_.failed.Count()) == failedBefore;
  }

  // What the undo (or a recovery) changed goes to the disk before the journal may go:
  // else a power cut could leave the journal gone and the changes not made. One sync
  // per file system, as the commit's; a failure is the step's.
  void PutOnTheDisk() {
    std::vector<int> folders;
    for (int32_t root : changed_) folders.push_back(roots_[size_t(root)].get());
    int failed = -1;
    const int err = ZFile::SyncFolders(folders, &failed);
    if (err == 0) {
      changed_.clear();
      return;
    }
    std::string folder;
    for (int32_t root : changed_)
      if (roots_[size_t(root)].get() == failed) folder = j_.roots[size_t(root)];
    out_.failed.Add(ZString("Cannot put the changes in \"")
                        .Append(Utf8(folder))
                        .Append("\" on the disk. ")
                        .Append(SystemText(err)));
  }

 private:
  // What stands at an entry's place now.
  struct Place {
    bool present = false;
    struct stat st;
    FileIdentity id;
    bool placed = false;  // the file the run renamed there
  };

  // False (said, or a mount there: none of the run's) when the place cannot be told.
  bool Look(int dir, const Entry& e, const MadeFile* made, Place* now) {
    now->present = StatAt(dir, e.leaf, &now->st, &now->id);
    if (!now->present && errno == EXDEV) {
      out_.left.Add(Utf8(Path(e, e.leaf)));
      return false;
    }
    if (!now->present && errno != ENOENT) {
      Failed("look at", Path(e, e.leaf), errno);
      return false;
    }
    if (!now->present || !S_ISREG(now->st.st_mode) || made == nullptr) return true;
    const std::optional<bool> placed = Placed(dir, e.root, e.leaf, now->id, *made);
    now->placed = placed.value_or(false);
    return placed.has_value();
  }

  void UndoCreated(int dir, const Entry& e, const Place& now) {
    if (!now.present) return;
    if (!now.placed) {
      out_.left.Add(Utf8(Path(e, e.leaf)));
      return;
    }
    int err = 0;
    if (Unlink(e.root, dir, e.leaf, &err))
      Failed("remove", Path(e, e.leaf), err);
    else
      ++out_.removed;
  }

  // The kept one takes its place again, where the run's file stands or nothing does.
  void PutBack(int dir, const Entry& e, const Place& now) {
    RemoveOwnTemporary(dir, e.root, e.kept, nullptr);
    struct stat kept;
    if (::fstatat(dir, e.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Failed("look at", Path(e, e.kept), errno);
      return;  // never kept
    }
    if (now.present && ((now.st.st_dev == kept.st_dev && now.st.st_ino == kept.st_ino) || now.id == e.original)) {
      // Not replaced: the kept name is a second link to it, or a copy of it.
      RemoveKept(dir, e, kept);
      return;
    }
    // A document of the program's own is always the run's.
    const bool ours = now.placed || (now.present && e.kind == Record::kKeptDocument && S_ISREG(now.st.st_mode));
    if (now.present && !ours && j_.yielded.count({e.root, e.leaf}) > 0) {
      // Saved by the user's own program while the run held its commit, and kept by the
      // run in place of its own: the earlier file it replaced is no longer wanted.
      RemoveKept(dir, e, kept);
      return;
    }
    if (now.present && !ours) {
      // Neither what the run made nor what it kept: both stay for the user, and no later
      // start could tell more.
      undecided_.push_back(&e);
      out_.undecided.Add(Utf8(Path(e, e.leaf)));
      out_.left.Add(Utf8(Path(e, e.leaf)));
      return;
    }
    const int r = now.present ? ::renameat(dir, e.kept.c_str(), dir, e.leaf.c_str())
                              : ::renameat2(dir, e.kept.c_str(), dir, e.leaf.c_str(), RENAME_NOREPLACE);
    if (r != 0) {
      Failed("put back", Path(e, e.leaf), errno);
      return;
    }
    changed_.insert(e.root);
    ++out_.restored;
  }

  // The commit's end of a kept entry: its kept name goes, and a moved entry kept by a
  // link goes first, only while it is the kept file itself: without its kept name
  // nothing tells it from a file put there since.
  void DropKept(int dir, const Entry& e) {
    RemoveOwnTemporary(dir, e.root, e.kept, nullptr);
    struct stat kept;
    if (::fstatat(dir, e.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Failed("look at", Path(e, e.kept), errno);
      return;
    }
    if (e.kind == Record::kMoved && e.mode == MovedBy::kLink && !S_ISDIR(kept.st_mode)) {
      struct stat now;
      if (::fstatat(dir, e.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
          Failed("look at", Path(e, e.leaf), errno);
          return;  // the kept name stays with it for the next try
        }
      } else if (now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) {
        int err = 0;
        if (Unlink(e.root, dir, e.leaf, &err)) {
          Failed("remove", Path(e, e.leaf), err);
          return;
        }
      }
    }
    RemoveKept(dir, e, kept);
  }

  void RemoveKept(int dir, const Entry& e, const struct stat& kept) {
    int err = 0;
    if (!S_ISDIR(kept.st_mode)) {
      if (Unlink(e.root, dir, e.kept, &err)) Failed("remove", Path(e, e.kept), err);
      return;
    }
    if (!RemoveTreeAt(dir, e.kept, &err)) {
      // Part of it may have gone.
      changed_.insert(e.root);
      Failed("remove", Path(e, e.kept), err);
      return;
    }
    changed_.insert(e.root);
  }

  // The commit's end of one entry in its folder dir.
  void FinishEntry(int dir, const Entry& e) {
    if (IsKept(e.kind)) DropKept(dir, e);
    if (GetsNewFile(e.kind)) RemoveOwnTemporary(dir, e.root, e.leaf, Made(e));
  }

  // The folder of root; -1 when nothing of the run can be reached there, which fails the
  // step (said once) when it is there but could not be opened.
  int Dir(int32_t root) {
    if (!unreachable_[size_t(root)].empty() && said_.insert(root).second)
      out_.failed.Add(Utf8(unreachable_[size_t(root)]));
    return roots_[size_t(root)].get();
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
  // from a file that got the number since; without one the entry is left. nullopt (said)
  // when it cannot be looked at.
  std::optional<bool> Placed(int dir, int32_t root, const std::string& leaf, const FileIdentity& now,
                             const MadeFile& made) {
    if (made.placed ? now != *made.placed
                    : !made.whole || !made.generation || !now.SameInode(*made.whole) ||
                          std::make_pair(now.ctimeSec, now.ctimeNsec) <
                              std::make_pair(made.whole->ctimeSec, made.whole->ctimeNsec))
      return false;
    if (!made.generation) return true;
    ZUniqueFd fd(::openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::optional<FileIdentity> opened;
    std::optional<uint32_t> generation;
    if (fd.get() >= 0) opened = kv::io::IdentityOf(fd.get());
    if (opened) generation = kv::io::GenerationOf(fd.get());
    if (!generation) {
      Failed("look at", Path(root, leaf), errno);
      return std::nullopt;
    }
    return *opened == now && generation == made.generation;
  }
  const MadeFile* Made(const Entry& e) const {
    auto it = j_.made.find({e.root, e.leaf});
    return it == j_.made.end() ? nullptr : &it->second;
  }
  std::string Path(int32_t root, const std::string& leaf) const {
    return j_.roots[size_t(root)] + "/" + leaf;
  }
  std::string Path(const Entry& e, const std::string& leaf) const { return Path(e.root, leaf); }
  // True (with the error) when the entry leaf of root's folder dir is there and could not go.
  bool Unlink(int32_t root, int dir, const std::string& leaf, int* err) {
    if (::unlinkat(dir, leaf.c_str(), 0) == 0) {
      changed_.insert(root);
      return false;
    }
    if (errno == ENOENT) return false;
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
      if (Unlink(root, dir, temp, &err)) Failed("remove", Path(root, temp), err);
    };
    struct stat st;
    if (made == nullptr) {
      if (leaf.find(kKept) == std::string::npos) return;
      const std::string temp = leaf + kTemporary;
      if (::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) Failed("look at", Path(root, temp), errno);
      } else if (!S_ISDIR(st.st_mode)) {
        remove(temp);
      }
      return;
    }
    // Renamed over its entry: its temporary is that entry now.
    if (made->placed || (!made->opened && !made->whole)) return;
    const std::unordered_set<std::string>* listed = TemporariesIn(dir, root);
    for (int32_t n = 1; n <= ZFile::kTemporaryNames; ++n) {
      const std::string temp = ZFile::TemporaryName(leaf, n);
      if (listed != nullptr && listed->count(temp) == 0) continue;
      FileIdentity id;
      if (!StatAt(dir, temp, &st, &id)) {
        if (errno == ENOENT || errno == EXDEV) continue;
        Failed("look at", Path(root, temp), errno);
        return;
      }
      if (!S_ISREG(st.st_mode)) continue;
      bool ours = made->whole ? id == *made->whole : id.ino == made->opened->ino;
      if (ours && made->generation) {
        ZUniqueFd fd(::openat(dir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        const std::optional<uint32_t> generation = fd.get() >= 0 ? kv::io::GenerationOf(fd.get()) : std::nullopt;
        if (!generation) {
          Failed("look at", Path(root, temp), errno);
          return;
        }
        ours = generation == made->generation;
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
  const std::vector<std::string>& unreachable_;
  ZTransactionOutcome& out_;
  std::set<int32_t> said_;  // roots whose failure to open was said
  std::map<int, std::optional<std::unordered_set<std::string>>> temporaries_;
  std::vector<int32_t> unplaced_;  // the files each root holds a temporary of, unrenamed
  std::set<std::pair<int32_t, std::string>> tried_;  // temporaries looked at, by root
  std::set<int32_t> changed_;  // roots with an entry renamed or removed
  std::vector<const Entry*> undecided_;  // kept entries whose place holds neither version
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

void ZInstallTransaction::Begin(const ZString& recordsFolder, const ZString& package, const ZString& version,
                                const ZString& packageFile) {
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
    Line({kMagic, kVersion, id_, package.ToUtf8(), version.ToUtf8(), packageFile.ToUtf8()});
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
  if (lineError_ != 0) FailJournal(journal_, lineError_);
  if (!WriteAll(journalFd_, line.data(), line.size())) {
    lineError_ = errno;
    // A part of a line would join the next into one that fails its checksum: the journal
    // is cut back to its last whole line (what was written before), and ends there.
    ::ftruncate(journalFd_, off_t(text_.size()));
    FailJournal(journal_, lineError_);
  }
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

int32_t ZInstallTransaction::Root(const ZString& folder, int dirFd) {
  std::string f = folder.ToUtf8();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  auto it = roots_.find(f);
  const int32_t n = it != roots_.end() ? it->second : int32_t(roots_.size());
  // Held from the run's first write into it to the end of its commit or undo: a folder
  // opened again by path then may not open, or be another. Out of descriptors (a package
  // of thousands of folders), it is opened again at the end, and a failure there is said.
  ZUniqueFd held;
  if (dirFd >= 0 && (it == roots_.end() || rootFds_[size_t(n)].get() < 0)) {
    held.reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (held.get() < 0 && errno != EMFILE && errno != ENFILE) Fail("Cannot open the folder", folder, errno);
  }
  if (it == roots_.end()) {
    Line({Field(Record::kFolder), Number(uint64_t(n)), f});
    roots_[f] = n;
    rootFds_.emplace_back();
  }
  if (held.get() >= 0) rootFds_[size_t(n)] = std::move(held);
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

struct ZInstallTransaction::Aside {
  struct stat st;
  int32_t root = 0;
  std::string kept;
  std::vector<std::string> line;  // its record: kind, folder, leaf, kept name, identity
};

bool ZInstallTransaction::NoteAside(Record kind, int dirFd, const std::string& leaf, const ZString& path,
                                    const char* failure, Aside* aside) {
  FileIdentity original;
  if (!StatAt(dirFd, leaf, &aside->st, &original)) {
    if (errno != ENOENT) Fail(failure, path, errno);
    return false;
  }
  // A folder where a file goes (one of the user's) is neither linked nor copied: said as
  // what it is, not as the link's refusal.
  if (kind != Record::kMoved && S_ISDIR(aside->st.st_mode)) Fail(failure, path, EISDIR);
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) Fail(failure, path, EBADF);
  aside->root = Root(Utf8(folder), dirFd);
  aside->kept = KeptName(dirFd, leaf, id_);
  aside->line = {Field(kind), Number(uint64_t(aside->root)), leaf, aside->kept};
  for (std::string& f : kv::io::IdentityText(original)) aside->line.push_back(f);
  return true;
}

void ZInstallTransaction::KeepAside(int dirFd, const std::string& leaf, const ZString& path) {
  Keep(Record::kKept, dirFd, leaf, path);
}

void ZInstallTransaction::KeepAside(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  ZUniqueFd dir(::open(ExtractFilePath(path).ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    // Only a folder that is not there holds no old document.
    if (errno != ENOENT && errno != ENOTDIR) Fail("Cannot keep the old file aside", path, errno);
    Creating(path);
    return;
  }
  Keep(Record::kKeptDocument, dir.get(), ExtractFileName(path).ToUtf8(), path);
}

void ZInstallTransaction::Keep(Record kind, int dirFd, const std::string& leaf, const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  Aside aside;
  if (!NoteAside(kind, dirFd, leaf, path, "Cannot keep the old file aside", &aside)) {
    Creating(path);
    return;
  }
  Line(aside.line);
  noted_.insert(path.ToUtf8());
  if (::linkat(dirFd, leaf.c_str(), dirFd, aside.kept.c_str(), 0) == 0) return;
  const int err = errno;
  if (err == ENOENT) return;  // nothing there to keep after all
  if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) && CopyAside(dirFd, leaf, aside.kept))
    return;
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
  Aside aside;
  if (!NoteAside(Record::kMoved, dirFd, leaf, path, "Could not delete file", &aside)) return;
  std::vector<std::string>& line = aside.line;
  noted_.insert(path.ToUtf8());
  // A second name costs nothing destructive: the entry itself goes with the commit.
  if (!S_ISDIR(aside.st.st_mode)) {
    line.push_back(Field(MovedBy::kLink));
    Line(line);
    if (::linkat(dirFd, leaf.c_str(), dirFd, aside.kept.c_str(), 0) == 0) {
      moved_.push_back(Moved{aside.root, leaf, aside.st.st_dev, aside.st.st_ino});
      return;
    }
    line.pop_back();
  }
  line.push_back(Field(MovedBy::kRename));
  Line(line);
  if (renameAtCommit_) {
    renames_.push_back(Renamed{Moved{aside.root, leaf, aside.st.st_dev, aside.st.st_ino}, aside.kept, path});
    return;
  }
  SyncJournal();
  if (::renameat2(dirFd, leaf.c_str(), dirFd, aside.kept.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT) {
    const int err = errno;
    // Not moved: nothing may take the entry for one the run kept aside later.
    noted_.erase(path.ToUtf8());
    Fail("Could not delete file", path, err);
  }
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
    const int dir = rootFds_[size_t(m.root)].get();
    if (dir < 0) {
      // Its folder is not held (descriptors ran out): it stays, and that is said.
      failed.emplace_back(r.path, EMFILE);
      spared_.insert({m.root, m.leaf});
      continue;
    }
    struct stat st;
    // Only the entry the journal names goes aside; one put there since stays.
    if (::fstatat(dir, m.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m.dev ||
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
    const int dir = rootFds_[size_t(m.root)].get();
    struct stat st;
    if (::fstatat(dir, m.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m.dev || st.st_ino != m.ino)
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
  Line({Field(Record::kCreated), Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::Yield(const ZString& path) {
  if (!Active()) return;
  ZUniqueFd dir(::open(ExtractFilePath(path).ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const std::string folder = dir.get() >= 0 ? ZFile::GetFinalPath(dir.get()).ToUtf8() : std::string();
  auto it = roots_.find(folder);
  // A folder the run never wrote into holds nothing of its own to yield.
  if (it == roots_.end()) return;
  Line({Field(Record::kYielded), Number(uint64_t(it->second)), ExtractFileName(path).ToUtf8()});
}

void ZInstallTransaction::CreatingFolder(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const int32_t root = Root(Utf8(ResolvedFolder(path)));
  Line({Field(Record::kFolderMade), Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::Made(int dirFd, const std::string& leaf, const struct stat& st,
                               ZReplaceRun::Stage stage, int fd) {
  if (!Active()) return;
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  const std::optional<uint64_t> fsid = kv::io::FileSystemIdOf(dirFd);
  // Unnoted, the file could not be told from another at the undo.
  if (folder.empty() || !fsid) Fail("Cannot note the new file", Utf8(leaf), folder.empty() ? EBADF : errno);
  const int32_t root = Root(Utf8(folder), dirFd);
  const FileIdentity id = kv::io::IdentityFrom(st, *fsid);
  std::vector<std::string> line{Field(stage == ZReplaceRun::kPlaced ? Record::kPlaced : Record::kMade),
                                Number(uint64_t(root)), leaf};
  if (stage == ZReplaceRun::kOpened) {
    line.push_back(Number(id.fsid));
    line.push_back(Number(id.ino));
  } else {
    for (std::string& f : kv::io::IdentityText(id)) line.push_back(f);
  }
  if (stage != ZReplaceRun::kPlaced && fd >= 0)
    if (const std::optional<uint32_t> generation = kv::io::GenerationOf(fd)) line.push_back(Number(*generation));
  try {
    Line(line);
  } catch (const ZJournalFailure&) {
    unnoted_ = unnoted_ || stage == ZReplaceRun::kPlaced;
    throw;
  }
}

namespace {

// The run's journal as written, for its commit or undo: what could not go stays, and a
// folder the run noted but never wrote into is opened now (not there, it holds nothing
// of the run's; unreachable says why one that is there could not be opened). False, said
// in out, when the journal cannot be read back.
bool ReadBack(const std::string& text, const std::set<std::pair<int32_t, std::string>>& spared,
              std::vector<ZUniqueFd>& rootFds, Journal* j, std::vector<std::string>* unreachable,
              ZTransactionOutcome* out) {
  std::string why;
  if (!ParseJournal(text, j, &why)) {
    out->failed.Add(Utf8("The installation journal cannot be read back: " + why));
    return false;
  }
  for (Entry& e : j->entries)
    if (e.kind == Record::kMoved && spared.count({e.root, e.leaf}) > 0) e.mode = MovedBy::kStays;
  unreachable->assign(j->roots.size(), std::string());
  rootFds.resize(j->roots.size());
  for (size_t i = 0; i < j->roots.size(); ++i) {
    if (rootFds[i].get() >= 0) continue;
    rootFds[i].reset(::open(j->roots[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (rootFds[i].get() < 0 && errno != ENOENT && errno != ENOTDIR)
      (*unreachable)[i] = FailureText("Cannot open the folder", Utf8(j->roots[i]), errno).ToUtf8();
  }
  return true;
}

// The threads a commit's removals use at most: they wait mostly on the disk (a file
// system that discards what is freed has each file's blocks discarded before its unlink
// returns), not on a processor, so more of them than the processors still help.
constexpr size_t kRemovalThreads = 8;

// A commit of fewer entries than this is finished on its own thread, where threads would
// cost more than they take off. Shards are small (a few entries, a bundle folder costing
// several removals) so that the threads, each taking the next one free, end together.
constexpr size_t kThreadedFrom = 32;
constexpr size_t kEntriesPerShard = 4;

}  // namespace

bool ZInstallTransaction::Apply(bool finish, ZTransactionOutcome* out) {
  Journal j;
  std::vector<std::string> unreachable;
  if (!ReadBack(text_, spared_, rootFds_, &j, &unreachable, out)) return false;
  Applier apply(j, rootFds_, unreachable, *out);
  if (finish) {
    apply.Finish();
  } else {
    apply.Undo();
    apply.PutOnTheDisk();
  }
  return out->Ok();
}

bool ZInstallTransaction::Commit(ZTransactionOutcome* outcome) {
  if (!Active()) return true;
  ZTransactionOutcome own;
  ZTransactionOutcome& out = outcome != nullptr ? *outcome : own;
  try {
    Line({Field(Record::kCommit), id_});
  } catch (const ZException&) {
    // The records name the id: the commit stands without its line.
  }
  if (lineError_ != 0) {
    // A line of the run is not in the journal: its kept files stay with it, for the next
    // start to finish by the records.
    out.failed.Add(FailureText("Cannot write the installation journal", Utf8(journal_), lineError_));
    End(false, &out);
    return false;
  }
  End(Apply(true, &out), &out);
  return out.Ok();
}

void ZInstallTransaction::CommitTogether(std::span<ZInstallTransaction* const> transactions,
                                         std::span<ZTransactionOutcome* const> outcomes) {
  // Each transaction's entries in shards, those of one leaf in one shard; the shards of
  // all of them shared out over a few threads, each taking the next one free.
  struct Shard {
    size_t part;
    std::vector<size_t> entries;
    ZTransactionOutcome out;
    std::vector<int32_t> failedAfter;
    std::set<std::pair<int32_t, std::string>> tried;
    std::exception_ptr thrown;
  };
  struct Part {
    ZInstallTransaction* t;
    ZTransactionOutcome* out;
    Journal j;
    std::vector<std::string> unreachable;
    std::vector<size_t> shards;
  };
  std::vector<Part> parts;
  parts.reserve(transactions.size());
  std::vector<Shard> shards;
  const size_t threads = kRemovalThreads;
  for (size_t i = 0; i < transactions.size(); ++i) {
    ZInstallTransaction& t = *transactions[i];
    ZTransactionOutcome& out = *outcomes[i];
    if (!t.Active()) continue;
    try {
      t.Line({Field(Record::kCommit), t.id_});
    } catch (const ZException&) {
      // The records name the id: the commit stands without its line.
    }
    if (t.lineError_ != 0) {
      // A line of the run is not in the journal: its kept files stay with it, for the next
      // start to finish by the records.
      out.failed.Add(FailureText("Cannot write the installation journal", Utf8(t.journal_), t.lineError_));
      t.End(false, &out);
      continue;
    }
    Part& part = parts.emplace_back(Part{&t, &out, Journal(), {}, {}});
    if (!ReadBack(t.text_, t.spared_, t.rootFds_, &part.j, &part.unreachable, &out)) {
      t.End(false, &out);
      parts.pop_back();
      continue;
    }
    const size_t count = std::clamp<size_t>(part.j.entries.size() / kEntriesPerShard, 1, threads * 8);
    const size_t first = shards.size();
    for (size_t s = 0; s < count; ++s) {
      part.shards.push_back(shards.size());
      shards.push_back(Shard{parts.size() - 1, {}, {}, {}, {}, nullptr});
    }
    for (size_t e = 0; e < part.j.entries.size(); ++e)
      shards[first + std::hash<std::string>()(part.j.entries[e].leaf) % count].entries.push_back(e);
  }

  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t s; (s = next.fetch_add(1)) < shards.size();) {
      Shard& shard = shards[s];
      Part& part = parts[shard.part];
      try {
        Applier apply(part.j, part.t->rootFds_, part.unreachable, shard.out);
        apply.FinishEntries(shard.entries, &shard.failedAfter);
        shard.tried = apply.TakeTried();
      } catch (...) {
        shard.thrown = std::current_exception();
      }
    }
  };
  size_t entries = 0;
  for (const Part& part : parts) entries += part.j.entries.size();
  std::vector<std::thread> helpers;
  const size_t helping = entries < kThreadedFrom ? 0 : std::min(threads, shards.size()) - 1;
  for (size_t h = 0; h < helping; ++h) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the others take its shards
    }
  }
  work();
  for (std::thread& h : helpers) h.join();

  for (Part& part : parts) {
    std::vector<Applier::ShardResult> results;
    std::vector<std::set<std::pair<int32_t, std::string>>> tried;
    for (const size_t s : part.shards) {
      // Left as a kill would leave it: the journal stays for the next start.
      if (shards[s].thrown != nullptr) std::rethrow_exception(shards[s].thrown);
      results.push_back({&shards[s].entries, &shards[s].out, &shards[s].failedAfter});
      tried.push_back(std::move(shards[s].tried));
    }
    Applier apply(part.j, part.t->rootFds_, part.unreachable, *part.out);
    apply.TakeShards(results, tried);
    part.t->End(part.out->Ok(), part.out);
  }
}

std::string ZInstallTransaction::JournalStem(const ZString& package) {
  return PlainName(package);
}

ZTransactionOutcome ZInstallTransaction::Rollback() {
  ZTransactionOutcome out;
  if (!Active()) return out;
  moved_.clear();
  // A place that holds neither version keeps the journal until a start has put that in
  // the package's records.
  renames_.clear();
  bool done = Apply(false, &out);
  if (unnoted_) {
    // An entry put in place is not in the journal: the take-back cannot show it has put
    // everything back.
    out.failed.Add(FailureText("Cannot write the installation journal", Utf8(journal_), lineError_));
    done = false;
  }
  End(done && out.undecided.IsEmpty(), &out);
  return out;
}

void ZInstallTransaction::End(bool removeJournal, ZTransactionOutcome* out) {
  if (journalFd_ >= 0) {
    ::close(journalFd_);
    // Left, it is finished again by the next start: said, not lost.
    if (removeJournal && ::unlink(journal_.c_str()) != 0 && errno != ENOENT && out != nullptr)
      out->failed.Add(FailureText("Cannot remove the installation journal", Utf8(journal_), errno));
  }
  journalFd_ = -1;
  unsynced_ = false;
  lineError_ = 0;
  unnoted_ = false;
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

// The journals in the records' folder (only package's, when one is named), sorted;
// false (errno set) when the folder cannot be listed.
bool JournalNames(int dirFd, const ZString& package, std::vector<std::string>* found) {
  const std::string prefix = package.IsEmpty() ? std::string() : PlainName(package) + ".";
  const size_t n = std::strlen(kJournalExtension);
  std::vector<std::string> names;
  if (!ZFile::EntryNamesAt(dirFd, &names)) return false;
  for (const std::string& name : names)
    if (name.size() > n && name.compare(name.size() - n, n, kJournalExtension) == 0 &&
        name.compare(0, prefix.size(), prefix) == 0)
      found->push_back(name);
  std::sort(found->begin(), found->end());
  return true;
}

// One journal found at a start: read, set aside when it cannot be trusted, applied, and
// each outcome said once.
struct JournalRecovery {
  int dir;
  const std::string& name;
  ZString path;
  ZRunLog* log;
  ZStringArray& failures;
  const ZMarkForRepair& markForRepair;
  const ZPackageFileNoted& noted;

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

  void Apply(const Journal& j, std::vector<ZUniqueFd>& roots, const std::vector<std::string>& unreachable,
             bool committed) {
    ZTransactionOutcome out;
    Applier apply(j, roots, unreachable, out);
    if (committed)
      apply.Finish();
    else
      apply.Undo();
    apply.PutOnTheDisk();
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
    if (!out.undecided.IsEmpty()) {
      ZString text = ZString(what).Append(" could not be taken back whole:");
      for (const ZString& place : out.undecided) text.Append(" \"").Append(place).Append("\"");
      text.Append(out.undecided.Count() > 1 ? " are" : " is")
          .Append(" neither the installation's file nor the one it replaced; ");
      // No later start can tell more, so the journal may go, but only once the records
      // no longer claim either version: until then it is what says so.
      ZString why = ZString("nothing can mark them");
      if (!markForRepair || !markForRepair(j.package, &why)) {
        Failed(text.Append("both are left as they are (the old one under its kept name). The records of ")
                   .Append(j.package)
                   .Append(" cannot be marked for a repair (")
                   .Append(why)
                   .Append("): its journal stays for the next start."));
        return;
      }
      int32_t removed = 0;
      const bool dropped = apply.DropPackagesCopies(noted, log, &removed);
      text.Append(removed == 0 ? "both are left as they are (the old one under its kept name)."
                               : "what stands there is left as it is, the old one removed where it was the "
                                 "package's own.");
      text.Append(" The records of ").Append(j.package).Append(" now say it needs a repair.");
      if (!dropped) {
        for (const ZString& f : out.failed) text.Append(" ").Append(f);
        Failed(text.Append(" Its journal stays for the next start."));
        return;
      }
      Failed(text);
      Remove();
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
                                    const ZKnownFolders& barred, const ZMarkForRepair& markForRepair,
                                    const ZPackageFileNoted& noted) {
  ZStringArray failures;
  ZUniqueFd dir(::open(recordsFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> names;
  if (dir.get() < 0 ? errno != ENOENT : !JournalNames(dir.get(), package, &names)) {
    // Unlisted journals are not done: the next start looks again.
    const ZString text = FailureText("Cannot look for installation journals in", recordsFolder, errno);
    Log(log, text);
    failures.Add(text);
  }
  for (const std::string& name : names) {
    JournalRecovery recovery{dir.get(), name, JoinPath(recordsFolder, Utf8(name)), log, failures, markForRepair,
                             noted};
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
    // The caller says the words of a journal left (once in its run).
    const auto leave = [&](const ZString& text) {
      if (left != nullptr)
        left->Add(text);
      else
        Log(log, text);
    };
    if (ours && !ours(ZJournalHead{j.id, j.package, j.version, j.packageFile})) {
      leave(ZString("The installation journal ")
                .Append(recovery.path)
                .Append(" is of a package that nothing of this manager names (")
                .Append(j.package)
                .Append("): nothing it names was changed, and it stays as it is."));
      continue;
    }
    std::vector<ZUniqueFd> roots;
    std::vector<std::string> unreachable;
    const Roots opened = OpenRoots(j, known(j.package), barred ? barred(j.package) : ZStringArray(), &roots,
                                   &unreachable, &why);
    if (opened == Roots::kForeign) {
      // Not the program's folders for the package now: a later start with other settings
      // may know them, so it stays.
      leave(ZString("The installation journal ")
                .Append(recovery.path)
                .Append(" cannot act there (")
                .Append(Utf8(why))
                .Append("): nothing it names was changed, and it stays as it is."));
      continue;
    }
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
    recovery.Apply(j, roots, unreachable, j.committed || recorded(j.package, j.id));
  }
  return failures;
}
