#include "manager/engine/install_transaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/unique_fd.h"
#include "manager/helpers/run_context.h"

namespace {

constexpr char kKept[] = ".kvnkeep";
constexpr char kTemporary[] = ".kvnnew";
constexpr char kJournalExtension[] = ".kvntxn";

void Log(ZRunLog* log, const ZString& text) {
  if (log != nullptr) log->Write(text);
}

[[noreturn]] void Fail(const char* what, const ZString& path, int err) {
  ZException::Throw(ZString(what).Append(" \"").Append(path).Append("\". ").Append(
      ZString::FromUtf8(std::strerror(err))));
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= size_t(n);
  }
  return true;
}

// A copy of the leaf under its kept name, for a file system without hard links.
bool CopyAside(int dirFd, const std::string& leaf, const std::string& kept) {
  ZUniqueFd in(::openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ZUniqueFd out(::openat(dirFd, kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), buffer, size_t(n))) {
      ok = false;
      break;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(out.get(), times) == 0;
  if (!ok) ::unlinkat(dirFd, kept.c_str(), 0);
  return ok;
}

void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  if (DIR* d = ::opendir(path.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) RemoveTree(path + "/" + n);
  }
  ::rmdir(path.c_str());
}

struct Journal {
  ZString package, version;
  std::vector<std::pair<char, std::string>> entries;
};

bool ReadJournal(const std::string& path, Journal& journal) {
  ZUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return false;
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.size() < 3 || line[1] != '\t') continue;
    const std::string rest = line.substr(2);
    if (line[0] == 'P') {
      const size_t tab = rest.find('\t');
      journal.package = ZString::FromUtf8(rest.substr(0, tab));
      if (tab != std::string::npos) journal.version = ZString::FromUtf8(rest.substr(tab + 1));
    } else if (line[0] == 'K' || line[0] == 'M' || line[0] == 'C' || line[0] == 'F') {
      if (!rest.empty() && rest[0] == '/') journal.entries.emplace_back(line[0], rest);
    }
  }
  return true;
}

// What was kept goes; temporaries go; what was made stays.
void Finish(const std::vector<std::pair<char, std::string>>& entries) {
  for (const auto& [kind, path] : entries) {
    if (kind == 'K' || kind == 'M') RemoveTree(path + kKept);
    if (kind == 'K' || kind == 'C') ::unlink((path + kTemporary).c_str());
  }
}

// Everything as before, the latest change first.
void Undo(const std::vector<std::pair<char, std::string>>& entries, int32_t* restored, int32_t* removed) {
  for (size_t i = entries.size(); i-- > 0;) {
    const auto& [kind, path] = entries[i];
    if (kind == 'K' || kind == 'C') ::unlink((path + kTemporary).c_str());
    if (kind == 'K' || kind == 'M') {
      struct stat st;
      const std::string kept = path + kKept;
      if (::lstat(kept.c_str(), &st) != 0) continue;
      struct stat now;
      if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
        // Not replaced yet: the kept name is a second link to it, which rename leaves.
        ::unlink(kept.c_str());
        continue;
      }
      // A bundle folder moved aside comes back in the place of what took it.
      if (S_ISDIR(st.st_mode)) RemoveTree(path);
      if (::rename(kept.c_str(), path.c_str()) == 0 && restored != nullptr) ++*restored;
    } else if (kind == 'C') {
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) == 0 &&
          removed != nullptr)
        ++*removed;
    } else if (kind == 'F') {
      // A folder the user filled meanwhile stays.
      ::rmdir(path.c_str());
    }
  }
}

}  // namespace

ZInstallTransaction::~ZInstallTransaction() {
  // Neither committed nor rolled back: the journal stays for the next run.
  if (journalFd_ >= 0) ::close(journalFd_);
}

void ZInstallTransaction::Begin(const ZString& journal, const ZString& package, const ZString& version) {
  End();
  journal_ = journal.ToUtf8();
  journalFd_ = ::open(journal_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (journalFd_ < 0) Fail("Cannot create the installation journal", journal, errno);
  const std::string head = "P\t" + package.ToUtf8() + "\t" + version.ToUtf8() + "\n";
  if (!WriteAll(journalFd_, head.data(), head.size())) {
    const int err = errno;
    End();
    Fail("Cannot write the installation journal", journal, err);
  }
}

void ZInstallTransaction::Note(char kind, const ZString& path) {
  const std::string line = std::string(1, kind) + "\t" + path.ToUtf8() + "\n";
  if (!WriteAll(journalFd_, line.data(), line.size()))
    Fail("Cannot write the installation journal", ZString::FromUtf8(journal_), errno);
  entries_.emplace_back(kind, path.ToUtf8());
  noted_.insert(path.ToUtf8());
}

void ZInstallTransaction::KeepAside(int dirFd, const std::string& leaf, const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  const std::string kept = leaf + kKept;
  Note('K', path);
  ::unlinkat(dirFd, kept.c_str(), 0);
  if (::linkat(dirFd, leaf.c_str(), dirFd, kept.c_str(), 0) == 0) return;
  const int err = errno;
  if (err == ENOENT) return;  // nothing there to keep after all
  if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) && CopyAside(dirFd, leaf, kept)) return;
  Fail("Cannot keep the old file aside", path, err);
}

void ZInstallTransaction::KeepAside(const ZString& path) {
  if (!Active()) return;
  const ZString folder = ExtractFilePath(path);
  ZUniqueFd dir(::open(folder.ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (dir.get() < 0 || ::fstatat(dir.get(), ExtractFileName(path).ToUtf8().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Creating(path);
    return;
  }
  KeepAside(dir.get(), ExtractFileName(path).ToUtf8(), path);
}

void ZInstallTransaction::MoveAside(int dirFd, const std::string& leaf, const ZString& path) {
  if (noted_.count(path.ToUtf8()) > 0) {
    // Kept before or made by this run: the name alone goes.
    if (::unlinkat(dirFd, leaf.c_str(), 0) != 0 && errno == EISDIR)
      RemoveTree(ZFile::GetFinalPath(dirFd).ToUtf8() + "/" + leaf);
    return;
  }
  Note('M', path);
  const std::string kept = leaf + kKept;
  RemoveTree(ZFile::GetFinalPath(dirFd).ToUtf8() + "/" + kept);
  if (::renameat(dirFd, leaf.c_str(), dirFd, kept.c_str()) != 0 && errno != ENOENT)
    Fail("Could not delete file", path, errno);
}

void ZInstallTransaction::Creating(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  Note('C', path);
}

void ZInstallTransaction::CreatingFolder(const ZString& path) {
  if (!Active() || noted_.count(path.ToUtf8()) > 0) return;
  Note('F', path);
}

void ZInstallTransaction::Commit() {
  if (!Active()) return;
  Finish(entries_);
  End();
}

void ZInstallTransaction::Rollback(int32_t* restored, int32_t* removed) {
  if (!Active()) return;
  Undo(entries_, restored, removed);
  End();
}

void ZInstallTransaction::End() {
  if (journalFd_ >= 0) {
    ::close(journalFd_);
    ::unlink(journal_.c_str());
  }
  journalFd_ = -1;
  entries_.clear();
  noted_.clear();
}

ZString InstallJournalPath(const ZString& recordsFolder, const ZString& package) {
  // Package names come from the server: the journal's name keeps to plain characters.
  std::string name = package.ToUtf8();
  for (char& ch : name)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-'))
      ch = '_';
  return JoinPath(recordsFolder, ZString::FromUtf8(name + kJournalExtension));
}

bool RecoverInstallJournal(const ZString& journalPath,
                           const std::function<bool(const ZString&, const ZString&)>& complete, ZRunLog* log) {
  Journal journal;
  const std::string path = journalPath.ToUtf8();
  if (!ReadJournal(path, journal)) return false;
  if (!journal.package.IsEmpty() && complete(journal.package, journal.version)) {
    Finish(journal.entries);
    Log(log, ZString("The interrupted installation of ")
                 .Append(journal.package)
                 .Append(" ")
                 .Append(journal.version)
                 .Append(" is recorded whole: its kept-aside files were removed."));
  } else {
    int32_t restored = 0, removed = 0;
    Undo(journal.entries, &restored, &removed);
    Log(log, ZString("The interrupted installation of ")
                 .Append(journal.package)
                 .Append(" ")
                 .Append(journal.version)
                 .Append(" was not recorded: its files were put back as they were (")
                 .Append(ZString::FromUtf8(std::to_string(restored)))
                 .Append(" restored, ")
                 .Append(ZString::FromUtf8(std::to_string(removed)))
                 .Append(" new ones removed)."));
  }
  ::unlink(path.c_str());
  return true;
}

void RecoverInstallJournals(const ZString& recordsFolder,
                            const std::function<bool(const ZString&, const ZString&)>& complete, ZRunLog* log) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(recordsFolder.ToUtf8().c_str())) {
    const size_t n = std::strlen(kJournalExtension);
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > n && name.compare(name.size() - n, n, kJournalExtension) == 0) found.push_back(name);
    }
    ::closedir(d);
  }
  for (const std::string& name : found)
    RecoverInstallJournal(JoinPath(recordsFolder, ZString::FromUtf8(name)), complete, log);
}
