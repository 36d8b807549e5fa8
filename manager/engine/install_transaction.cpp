#include "manager/engine/install_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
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

[[noreturn]] void Fail(const char* what, const ZString& path, int err) {
  ZException::Throw(ZString(what).Append(" \"").Append(path).Append("\". ").Append(SystemText(err)));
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

bool ParseNumber(const std::string& s, uint64_t* n) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = v * 10 + uint64_t(c - '0');
    if (next / 10 != v) return false;
    v = next;
  }
  *n = v;
  return true;
}

// What the run noted of a file: enough to tell it from any other file at that place.
struct Identity {
  uint64_t dev = 0, ino = 0, size = 0, sec = 0, nsec = 0;
  bool sized = false;  // size and time are known (the file was whole when noted)
};

std::vector<std::string> IdentityFields(const struct stat& st) {
  return {Number(uint64_t(st.st_dev)), Number(uint64_t(st.st_ino)), Number(uint64_t(st.st_size)),
          Number(uint64_t(st.st_mtim.tv_sec)), Number(uint64_t(st.st_mtim.tv_nsec))};
}

bool ParseIdentity(const std::vector<std::string>& f, size_t at, Identity* id) {
  if (f.size() < at + 5) return false;
  id->sized = true;
  return ParseNumber(f[at], &id->dev) && ParseNumber(f[at + 1], &id->ino) && ParseNumber(f[at + 2], &id->size) &&
         ParseNumber(f[at + 3], &id->sec) && ParseNumber(f[at + 4], &id->nsec);
}

bool SameFile(const struct stat& st, const Identity& id) {
  if (uint64_t(st.st_dev) != id.dev || uint64_t(st.st_ino) != id.ino) return false;
  return !id.sized || (uint64_t(st.st_size) == id.size && uint64_t(st.st_mtim.tv_sec) == id.sec &&
                       uint64_t(st.st_mtim.tv_nsec) == id.nsec);
}

// A leaf as a journal may name it: one plain component.
bool PlainLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
         leaf.find('\0') == std::string::npos && leaf.size() < NAME_MAX;
}

struct Entry {
  char kind = 0;     // K kept, D kept document, M moved, C created, F folder created
  int32_t root = 0;
  std::string leaf, kept;
  Identity original;
  char mode = 'L';   // M: L kept by a link (the entry goes at the commit), R renamed aside
};

struct Journal {
  std::string id;
  ZString package, version;
  std::vector<std::string> roots;
  std::vector<Entry> entries;
  // What the run made at root/leaf (its temporary, then the file it became).
  std::map<std::pair<int32_t, std::string>, Identity> made;
  bool committed = false;
};

// Reads the journal's text; false with why when it cannot be trusted. A last line the
// kill cut off (no line end) named nothing that happened.
bool ParseJournal(const std::string& text, Journal* j, std::string* why) {
  size_t start = 0;
  int32_t line = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++line) {
    const std::string raw = text.substr(start, end - start);
    const size_t tab = raw.rfind('\t');
    if (tab == std::string::npos || raw.substr(tab + 1) != Checksum(raw.data(), tab)) {
      *why = "line " + std::to_string(line + 1) + " fails its checksum";
      return false;
    }
    std::vector<std::string> f;
    size_t from = 0;
    const std::string body = raw.substr(0, tab);
    for (size_t t; (t = body.find('\t', from)) != std::string::npos; from = t + 1) f.push_back(body.substr(from, t - from));
    f.push_back(body.substr(from));
    for (std::string& field : f) {
      std::string plain;
      if (!Unescape(field, &plain)) {
        *why = "line " + std::to_string(line + 1) + " is not escaped";
        return false;
      }
      field = plain;
    }
    auto bad = [&](const char* what) {
      *why = "line " + std::to_string(line + 1) + " " + what;
      return false;
    };
    if (line == 0) {
      if (f.size() != 5 || f[0] != kMagic || f[1] != kVersion) return bad("is no journal head");
      j->id = f[2];
      j->package = Utf8(f[3]);
      j->version = Utf8(f[4]);
      continue;
    }
    const std::string& k = f[0];
    uint64_t n = 0;
    if (k == "R") {
      if (f.size() != 3 || !ParseNumber(f[1], &n) || n != j->roots.size() || f[2].empty() || f[2][0] != '/' ||
          f[2].find('\0') != std::string::npos)
        return bad("names no folder");
      j->roots.push_back(f[2]);
      continue;
    }
    if (k == "Z") {
      if (f.size() != 2 || f[1] != j->id) return bad("commits another transaction");
      j->committed = true;
      continue;
    }
    if (f.size() < 3 || !ParseNumber(f[1], &n) || n >= j->roots.size() || !PlainLeaf(f[2]))
      return bad("names a place outside its folders");
    const int32_t root = int32_t(n);
    if (k == "N") {
      Identity id;
      if (f.size() == 5) {
        if (!ParseNumber(f[3], &id.dev) || !ParseNumber(f[4], &id.ino)) return bad("is damaged");
      } else if (!ParseIdentity(f, 3, &id) || f.size() != 8) {
        return bad("is damaged");
      }
      j->made[{root, f[2]}] = id;
      continue;
    }
    Entry e;
    e.kind = k.size() == 1 ? k[0] : 0;
    e.root = root;
    e.leaf = f[2];
    if (e.kind == 'C' || e.kind == 'F') {
      if (f.size() != 3) return bad("is damaged");
    } else if (e.kind == 'K' || e.kind == 'D' || e.kind == 'M') {
      // The kept name is the run's own: the leaf, the transaction's id, the mark.
      if (f.size() != (e.kind == 'M' ? 10u : 9u) || !PlainLeaf(f[3]) || !ParseIdentity(f, 4, &e.original))
        return bad("is damaged");
      e.kept = f[3];
      const std::string own = e.leaf + "." + j->id;
      if (e.kept.compare(0, own.size(), own) != 0 ||
          e.kept.size() < std::strlen(kKept) ||
          e.kept.compare(e.kept.size() - std::strlen(kKept), std::string::npos, kKept) != 0)
        return bad("keeps a file under a name not its own");
      if (e.kind == 'M') {
        if (f[9] != "L" && f[9] != "R") return bad("is damaged");
        e.mode = f[9][0];
      }
    } else {
      return bad("is of no known kind");
    }
    j->entries.push_back(e);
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
  std::vector<std::pair<std::string, bool>> names;
  {
    const int listFd = ::dup(fd.get());
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (d == nullptr) {
      *err = errno;
      if (listFd >= 0) ::close(listFd);
      return false;
    }
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      struct stat es;
      const bool dir = ::fstatat(fd.get(), e->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode);
      names.emplace_back(e->d_name, dir);
    }
    ::closedir(d);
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

// The folders of a journal, opened confined below the known folders they lie in; -1 for
// one that is not there (nothing of the run is left in it).
bool OpenRoots(const Journal& j, const ZStringArray& known, std::vector<ZUniqueFd>* fds, std::string* why) {
  std::vector<std::string> bases;
  for (const ZString& k : known) {
    std::string path = k.ToUtf8();
    std::string resolved;
    if (!path.empty() && ResolvedPath(path, &resolved)) path = resolved;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!path.empty() && path[0] == '/') bases.push_back(path);
  }
  for (const std::string& root : j.roots) {
    const std::string* base = nullptr;
    for (const std::string& b : bases)
      if ((root == b || (root.size() > b.size() && root.compare(0, b.size(), b) == 0 &&
                         (b == "/" || root[b.size()] == '/'))) &&
          (base == nullptr || b.size() > base->size()))
        base = &b;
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
        onTheWay = onTheWay && e.kind == 'F' && leads;
      }
      if (!onTheWay) {
        *why = "it names the folder " + root + ", which is none of the package's";
        return false;
      }
      fds->emplace_back(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      continue;
    }
    int fd = -1;
    try {
      if (root == *base) {
        fd = ::open(base->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      } else {
        struct stat st;
        const size_t skip = *base == "/" ? 1 : base->size() + 1;
        fd = ZFile::OpenInsideFolder(Utf8(*base), Utf8(root.substr(skip)), O_PATH | O_DIRECTORY, &st);
      }
    } catch (const ZException& e) {
      *why = "its folder " + root + " is not where it says: " + e.message.ToUtf8();
      return false;
    }
    fds->emplace_back(fd);
  }
  return true;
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
      if (e.kind == 'K' || e.kind == 'D' || e.kind == 'M') {
        RemoveOwnTemporary(dir, e.kept, nullptr);
        struct stat st;
        if (::fstatat(dir, e.kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          int err = 0;
          if (S_ISDIR(st.st_mode) ? !RemoveTreeAt(dir, e.kept, &err) : Unlink(dir, e.kept, &err))
            Failed("remove", Path(e, e.kept), err);
        }
        if (e.kind == 'M' && e.mode == 'L' && ::fstatat(dir, e.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            uint64_t(st.st_dev) == e.original.dev && uint64_t(st.st_ino) == e.original.ino) {
          int err = 0;
          if (Unlink(dir, e.leaf, &err)) Failed("remove", Path(e, e.leaf), err);
        }
      }
      if (e.kind == 'K' || e.kind == 'C' || e.kind == 'D') RemoveOwnTemporary(dir, e.leaf, Made(e));
    }
    RemoveMadeTemporaries();
  }

  // Everything as before, the latest change first.
  void Undo() {
    for (size_t i = j_.entries.size(); i-- > 0;) {
      const Entry& e = j_.entries[i];
      const int dir = roots_[size_t(e.root)].get();
      if (dir < 0) continue;
      const Identity* made = Made(e);
      if (e.kind == 'K' || e.kind == 'C' || e.kind == 'D') RemoveOwnTemporary(dir, e.leaf, made);
      struct stat now;
      const bool present = ::fstatat(dir, e.leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
      if (e.kind == 'C') {
        if (!present) continue;
        if (made != nullptr && !S_ISDIR(now.st_mode) && SameFile(now, *made)) {
          int err = 0;
          if (Unlink(dir, e.leaf, &err))
            Failed("remove", Path(e, e.leaf), err);
          else
            ++out_.removed;
        } else {
          out_.left.Add(Utf8(Path(e, e.leaf)));
        }
      } else if (e.kind == 'F') {
        // A folder the user filled meanwhile stays.
        ::unlinkat(dir, e.leaf.c_str(), AT_REMOVEDIR);
      } else {
        RemoveOwnTemporary(dir, e.kept, nullptr);
        struct stat kept;
        if (::fstatat(dir, e.kept.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0) continue;  // never kept
        if (present && ((now.st_dev == kept.st_dev && now.st_ino == kept.st_ino) || SameFile(now, e.original))) {
          // Not replaced: the kept name is a second link to it, or a copy of it.
          int err = 0;
          if (S_ISDIR(kept.st_mode) ? !RemoveTreeAt(dir, e.kept, &err) : Unlink(dir, e.kept, &err))
            Failed("remove", Path(e, e.kept), err);
          continue;
        }
        // Replaced by what the run made (a document of the program's own always is): the
        // kept one takes its place again. Gone: it comes back.
        const bool ours = present && ((made != nullptr && !S_ISDIR(now.st_mode) && SameFile(now, *made)) ||
                                      (e.kind == 'D' && S_ISREG(now.st_mode)));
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
    for (const auto& [place, identity] : j_.made) {
      const int dir = roots_[size_t(place.first)].get();
      if (dir >= 0) RemoveOwnTemporary(dir, place.second, &identity);
    }
  }
  const Identity* Made(const Entry& e) const {
    auto it = j_.made.find({e.root, e.leaf});
    return it == j_.made.end() ? nullptr : &it->second;
  }
  std::string Path(const Entry& e, const std::string& leaf) const {
    return j_.roots[size_t(e.root)] + "/" + leaf;
  }
  static bool Unlink(int dir, const std::string& leaf, int* err) {
    if (::unlinkat(dir, leaf.c_str(), 0) == 0 || errno == ENOENT) return false;
    *err = errno;
    return true;
  }
  // The temporary beside leaf: a kept copy's carries the id in its name; a new file's,
  // under whichever of the replace's names was free, must be the one the run made.
  void RemoveOwnTemporary(int dir, const std::string& leaf, const Identity* made) {
    auto remove = [&](const std::string& temp) {
      int err = 0;
      if (Unlink(dir, temp, &err)) Failed("remove", j_.roots[0] + "/" + temp, err);
    };
    struct stat st;
    if (made == nullptr) {
      const std::string temp = leaf + kTemporary;
      if (leaf.find(kKept) != std::string::npos && ::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(st.st_mode))
        remove(temp);
      return;
    }
    Identity opened = *made;
    opened.sized = false;  // the temporary may have been cut short by the kill
    const std::unordered_set<std::string>* listed = TemporariesIn(dir);
    for (int32_t n = 1; n <= ZFile::kTemporaryNames; ++n) {
      const std::string temp = ZFile::TemporaryName(leaf, n);
      if (listed != nullptr && listed->count(temp) == 0) continue;
      if (::fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          SameFile(st, opened)) {
        remove(temp);
        return;
      }
    }
  }
  // The temporaries' names in dir, listed once: a file's temporary may have any of
  // kTemporaryNames names and is nearly always gone, and one listing of the folder costs
  // less than a look-up of every name for every file. Null when it cannot be listed. No
  // temporary is made while the journal is applied, so a name missing here is not there.
  const std::unordered_set<std::string>* TemporariesIn(int dir) {
    auto it = temporaries_.find(dir);
    if (it != temporaries_.end()) return it->second ? &*it->second : nullptr;
    std::optional<std::unordered_set<std::string>>& names = temporaries_[dir];
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    names.emplace();
    errno = 0;
    while (const struct dirent* entry = ::readdir(listing))
      if (std::strstr(entry->d_name, kTemporary) != nullptr) names->insert(entry->d_name);
    const bool complete = errno == 0;
    ::closedir(listing);
    if (!complete) names.reset();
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
  if (journalFd_ < 0) Fail("Cannot create the installation journal", journal, errno);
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
  if (!WriteAll(journalFd_, line.data(), line.size()))
    Fail("Cannot write the installation journal", Utf8(journal_), errno);
  text_ += line;
  unsynced_ = true;
}

void ZInstallTransaction::SyncJournal() {
  if (!unsynced_) return;
  if (::fdatasync(journalFd_) != 0 && errno != EINVAL && errno != EROFS)
    Fail("Cannot write the installation journal", Utf8(journal_), errno);
  unsynced_ = false;
}

int32_t ZInstallTransaction::Root(const ZString& folder) {
  std::string f = folder.ToUtf8();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  auto it = roots_.find(f);
  if (it != roots_.end()) return it->second;
  const int32_t n = int32_t(roots_.size());
  Line({"R", Number(uint64_t(n)), f});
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
  if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) Fail("Cannot keep the old file aside", path, errno);
    Creating(path);
    return;
  }
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) Fail("Cannot keep the old file aside", path, EBADF);
  const int32_t root = Root(Utf8(folder));
  const std::string kept = KeptName(dirFd, leaf, id_);
  std::vector<std::string> line{std::string(1, kind), Number(uint64_t(root)), leaf, kept};
  for (std::string& f : IdentityFields(st)) line.push_back(f);
  Line(line);
  noted_.insert(path.ToUtf8());
  if (::linkat(dirFd, leaf.c_str(), dirFd, kept.c_str(), 0) == 0) return;
  const int err = errno;
  if (err == ENOENT) return;  // nothing there to keep after all
  if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) && CopyAside(dirFd, leaf, kept)) return;
  Fail("Cannot keep the old file aside", path, err);
}

void ZInstallTransaction::MoveAside(int dirFd, const std::string& leaf, const ZString& path) {
  if (noted_.count(path.ToUtf8()) > 0) {
    // Kept before or made by this run: the name alone goes, once the journal that says
    // so is on the disk.
    SyncJournal();
    if (::unlinkat(dirFd, leaf.c_str(), 0) != 0 && errno == EISDIR) {
      int err = 0;
      if (!RemoveTreeAt(dirFd, leaf, &err)) Fail("Could not delete file", path, err);
    }
    return;
  }
  struct stat st;
  if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) Fail("Could not delete file", path, EBADF);
  const int32_t root = Root(Utf8(folder));
  const std::string kept = KeptName(dirFd, leaf, id_);
  std::vector<std::string> line{"M", Number(uint64_t(root)), leaf, kept};
  for (std::string& f : IdentityFields(st)) line.push_back(f);
  noted_.insert(path.ToUtf8());
  // A second name costs nothing destructive: the entry itself goes with the commit.
  if (!S_ISDIR(st.st_mode)) {
    line.push_back("L");
    Line(line);
    if (::linkat(dirFd, leaf.c_str(), dirFd, kept.c_str(), 0) == 0) {
      moved_.push_back(Moved{root, leaf, st.st_dev, st.st_ino});
      if (rootFds_.size() <= size_t(root)) rootFds_.resize(size_t(root) + 1);
      if (rootFds_[size_t(root)].get() < 0) rootFds_[size_t(root)].reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
      return;
    }
    line.pop_back();
  }
  line.push_back("R");
  Line(line);
  SyncJournal();
  if (::renameat2(dirFd, leaf.c_str(), dirFd, kept.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT)
    Fail("Could not delete file", path, errno);
}

ZStringArray ZInstallTransaction::RemoveMoved() {
  ZStringArray failed;
  if (!Active() || moved_.empty()) return failed;
  try {
    SyncJournal();
  } catch (const ZException& e) {
    // Without the journal on the disk nothing may go: the entries stay.
    failed.Add(e.message);
    moved_.clear();
    return failed;
  }
  std::vector<std::string> rootNames(roots_.size());
  for (const auto& [name, n] : roots_) rootNames[size_t(n)] = name;
  for (const Moved& m : moved_) {
    const int dir = size_t(m.root) < rootFds_.size() ? rootFds_[size_t(m.root)].get() : -1;
    struct stat st;
    if (dir < 0 || ::fstatat(dir, m.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != m.dev ||
        st.st_ino != m.ino)
      continue;
    if (::unlinkat(dir, m.leaf.c_str(), 0) != 0 && errno != ENOENT)
      failed.Add(Utf8(rootNames[size_t(m.root)] + "/" + m.leaf));
  }
  moved_.clear();
  return failed;
}

void ZInstallTransaction::Creating(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const int32_t root = Root(Utf8(ResolvedFolder(path)));
  Line({"C", Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::CreatingFolder(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const int32_t root = Root(Utf8(ResolvedFolder(path)));
  Line({"F", Number(uint64_t(root)), ExtractFileName(path).ToUtf8()});
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::Made(int dirFd, const std::string& leaf, const struct stat& st, bool whole) {
  if (!Active()) return;
  const std::string folder = ZFile::GetFinalPath(dirFd).ToUtf8();
  if (folder.empty()) return;
  const int32_t root = Root(Utf8(folder));
  std::vector<std::string> line{"N", Number(uint64_t(root)), leaf};
  if (whole) {
    for (std::string& f : IdentityFields(st)) line.push_back(f);
  } else {
    line.push_back(Number(uint64_t(st.st_dev)));
    line.push_back(Number(uint64_t(st.st_ino)));
  }
  Line(line);
}

namespace {

// Applies the transaction's own journal, as recovery would read it.
bool ApplyOwn(const std::string& text, bool finish, ZTransactionOutcome* out) {
  Journal j;
  std::string why;
  if (!ParseJournal(text, &j, &why)) {
    out->failed.Add(Utf8("The installation journal cannot be read back: " + why));
    return false;
  }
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
    Line({"Z", id_});
  } catch (const ZException&) {
    // The records name the id: the commit stands without its line.
  }
  const bool ok = ApplyOwn(text_, true, &out);
  End(ok);
  return ok;
}

ZTransactionOutcome ZInstallTransaction::Rollback() {
  ZTransactionOutcome out;
  if (!Active()) return out;
  moved_.clear();
  const bool ok = ApplyOwn(text_, false, &out);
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
}

// ---- recovery ----------------------------------------------------------------------------

namespace {

ZString Count(int32_t n) {
  return Utf8(std::to_string(n));
}

// Sets a journal that cannot be trusted aside under a name of its own; its new name.
std::string SetAside(int dirFd, const std::string& name) {
  for (int32_t n = 1; n < 1000; ++n) {
    const std::string aside = name + ".damaged" + Counter(n);
    if (::renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) break;
  }
  return std::string();
}

}  // namespace

ZStringArray RecoverInstallJournals(const ZString& recordsFolder, const ZKnownFolders& known,
                                    const ZRecordsName& recorded, ZRunLog* log, const ZString& package) {
  ZStringArray failures;
  ZUniqueFd dir(::open(recordsFolder.ToUtf8().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return failures;
  std::vector<std::string> found;
  {
    const int listFd = ::dup(dir.get());
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (d == nullptr) {
      if (listFd >= 0) ::close(listFd);
      return failures;
    }
    const std::string prefix = package.IsEmpty() ? std::string() : PlainName(package) + ".";
    const size_t n = std::strlen(kJournalExtension);
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > n && name.compare(name.size() - n, n, kJournalExtension) == 0 &&
          name.compare(0, prefix.size(), prefix) == 0)
        found.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    const ZString path = JoinPath(recordsFolder, Utf8(name));
    auto foreign = [&] {
      Log(log, ZString("  ").Append(path).Append(" is no installation journal of this program, left as it is."));
    };
    auto damaged = [&](const std::string& why) {
      const std::string aside = SetAside(dir.get(), name);
      const ZString text = ZString("The installation journal ")
                               .Append(path)
                               .Append(" cannot be trusted (")
                               .Append(Utf8(why))
                               .Append("): ")
                               .Append(aside.empty() ? ZString("it stays as it is")
                                                     : ZString("it is kept as ").Append(Utf8(aside)))
                               .Append(" and nothing it names was changed.");
      Log(log, text);
      failures.Add(text);
    };
    ZUniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
      const int err = errno;
      struct stat ls;
      if (::fstatat(dir.get(), name.c_str(), &ls, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(ls.st_mode)) {
        Log(log, ZString("  ").Append(path).Append(" is a link, no installation journal, left as it is."));
        continue;
      }
      const ZString text = ZString("The installation journal ").Append(path).Append(" cannot be read. ").Append(
          SystemText(err));
      Log(log, text);
      failures.Add(text);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      Log(log, ZString("  ").Append(path).Append(" is no plain file, no installation journal, left as it is."));
      continue;
    }
    // Ours only when it begins as the program begins its journals.
    char start[sizeof kMagic] = {};
    if (::pread(fd.get(), start, sizeof kMagic, 0) != ssize_t(sizeof kMagic) ||
        std::memcmp(start, kMagic, sizeof kMagic - 1) != 0 || start[sizeof kMagic - 1] != '\t') {
      foreign();
      continue;
    }
    if (st.st_size > kJournalLimit) {
      damaged("it is " + std::to_string(st.st_size) + " bytes long");
      continue;
    }
    std::string text;
    text.resize(size_t(st.st_size));
    size_t have = 0;
    while (have < text.size()) {
      const ssize_t r = ::read(fd.get(), text.data() + have, text.size() - have);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      have += size_t(r);
    }
    text.resize(have);
    fd.reset(-1);
    if (text.find('\n') == std::string::npos) {
      // Cut off in its head: the run had done nothing yet.
      if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        const ZString t = ZString("Cannot remove the installation journal ").Append(path).Append(". ").Append(
            SystemText(errno));
        Log(log, t);
        failures.Add(t);
      }
      continue;
    }
    Journal j;
    std::string why;
    if (!ParseJournal(text, &j, &why)) {
      damaged(why);
      continue;
    }
    if (name != PlainName(j.package) + kJournalExtension &&
        name != PlainName(j.package) + "." + j.id + kJournalExtension) {
      damaged("its name is not its transaction's");
      continue;
    }
    std::vector<ZUniqueFd> roots;
    if (!OpenRoots(j, known(j.package), &roots, &why)) {
      damaged(why);
      continue;
    }
    ZTransactionOutcome out;
    Applier apply(j, roots, out);
    const bool committed = j.committed || recorded(j.package, j.id);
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
      text.Append(" Its journal stays for the next start.");
      Log(log, text);
      failures.Add(text);
      continue;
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
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      const ZString t = ZString("Cannot remove the installation journal ").Append(path).Append(". ").Append(
          SystemText(errno));
      Log(log, t);
      failures.Add(t);
    }
  }
  return failures;
}
