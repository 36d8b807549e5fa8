/*
 * Implements streams over C library file handles. ZFileStream opens a file by path or takes over a
 * descriptor, normally using one handle for both directions; lastOp remembers the last direction
 * so that SwitchTo can put the required seek between a read and a write. Errors become exceptions
 * whose text comes from errno, so that must be read before another call changes it.
 * ZTextFileStream puts the same interface over standard input and output, which it borrows and
 * does not close.
 */
#include "io/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/exception.h"
#include "io/file.h"
#include "io/file_p.h"

using kv::io_internal::ErrnoText;
using kv::io_internal::FormatMessage;
using kv::io_internal::FormatPathMessage;
using kv::io_internal::ToSystemPath;

namespace {

// The direction last used on the handle; kOpNone means that either one may follow without a seek.
enum : int { kOpNone = 0, kOpRead = 1, kOpWrite = 2 };

// Opens like fopen but never hands a descriptor to child processes, and refuses
// folders, which fopen opens for reading on Linux. A file opened for reading only is
// opened without waiting and must be a plain file: a FIFO would wait for a writer, a
// device for its line, before anything could refuse them.
FILE* OpenFile(const std::string& path, int oflags, const char* mode, bool* special = nullptr) {
  const bool readOnly = (oflags & O_ACCMODE) == O_RDONLY;
  int fd = ::open(path.c_str(), oflags | O_CLOEXEC | (readOnly ? O_NONBLOCK | O_NOCTTY : 0), 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  // The first matching reason wins, so a folder reports EISDIR and EINVAL is left for the other
  // things that are no plain file.
  int bad = ::fstat(fd, &st) != 0          ? errno
            : S_ISDIR(st.st_mode)          ? EISDIR
            : readOnly && !S_ISREG(st.st_mode) ? EINVAL
                                           : 0;
  // Waiting was switched off just for the open; later reads get the normal behaviour back.
  if (!bad && readOnly) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (special != nullptr) *special = bad == EINVAL;
  if (bad) {
    int err = bad;
    ::close(fd);
    // close may change errno, and the caller builds its message from it.
    errno = err;
    return nullptr;
  }
  FILE* f = ::fdopen(fd, mode);
  if (!f) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return f;
}

}  // namespace

// Must be called directly after the failing call, before something else sets errno.
ZString GetCrtErrorText() {
  return ErrnoText(errno);
}

ZFileStream::ZFileStream(const ZString& path, uint8_t flags) {
  Open(path, flags);
}

ZFileStream::~ZFileStream() {
  Close();
}

int64_t ZFileStream::Open(const ZString& path, uint8_t flags) {
  // The old file is closed even if opening the new one fails. An empty path reopens the file named
  // last.
  Close();
  if (path.Length() != 0) {
    name = path;
    nameFromHandle = false;
  }
  // The name of an attached handle is for messages: reopening it by path would leave the
  // place the handle was confined to.
  if (name.Length() == 0 || nameFromHandle)
    throw ZException(ZString(), ZString("Empty filename cannot be created. This is an internal error."), 0);

  const bool write = flags & ModeWrite;
  const bool create = flags & ModeCreate;
  std::string sys;
  FILE* f = nullptr;
  bool special = false;
  if (!ToSystemPath(name, &sys)) {
    errno = EINVAL;
  } else if (!write) {
    if (flags & ModeRead)
      f = OpenFile(sys, O_RDONLY, "rb", &special);
    else
      errno = EINVAL;
  } else if (!create) {
    f = OpenFile(sys, O_RDWR, "r+b");
  } else {
    try {
      // A failed deletion is passed over, because the open that follows decides whether the file
      // can be created and supplies the error.
      ZFile::DeleteFile(name);
    } catch (const ZException&) {
    }
    // A link that appears after the deletion is not written through.
    f = OpenFile(sys, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, "w+b");
  }
  if (special) throw ZException(ZString(), FormatPathMessage(ZString("\"{0}\" is not a file."), {name}), 257);
  if (!f) {
    ZString err = GetCrtErrorText();
    const char* pattern =
        create ? "File \"{0}\" could not be created. Make sure there is no write-protected file already "
                 "existing.\nError: \"{1}\"."
               : "File \"{0}\" could not be opened. Make sure that it exists.\nError: \"{1}\".";
    throw ZException(ZString(), FormatMessage(ZString(pattern), {MarkLabelData(name), err}), 257);
  }
  // Set before GetSize is called below, which works on the handle.
  readHandle = writeHandle = f;
  ownsHandles = true;
  lastOp = kOpNone;
  sizeAtOpen = GetSize();
  return sizeAtOpen;
}

// Takes over fd in either case: it is closed here on failure and belongs to the stream on success.
void ZFileStream::AttachHandle(int fd, const ZString& nameForMessages) {
  // The C library refuses a mode the descriptor was not opened for.
  const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  // fdopen does not truncate, not even with "w+b", so the content of the file stays.
  FILE* f = ::fdopen(fd, access == O_RDONLY ? "rb" : access == O_WRONLY ? "wb" : "w+b");
  if (!f) {
    ::close(fd);
    throw ZException(ZString(),
                     FormatMessage(ZString("File \"{0}\" could not be opened."), {MarkLabelData(nameForMessages)}), 0);
  }
  // Comes after fdopen has succeeded, so a failure leaves the stream as it was.
  Close();
  name = nameForMessages;
  nameFromHandle = true;
  readHandle = writeHandle = f;
  ownsHandles = true;
  lastOp = kOpNone;
  // No position reaches this value, so IsEnd stays false for an attached handle; its end shows in
  // a Read that returns less than asked.
  sizeAtOpen = INT64_MAX;
}

void ZFileStream::OpenAppend(const ZString& path) {
  try {
    Open(path, ModeWrite);
    Seek(0, 2);
  } catch (const ZException&) {
    // Creating replaces: an existing file that merely refuses to open for
    // update (no permission, say) must not be emptied for it.
    if (ZFile::PathExists(path.IsEmpty() ? name : path)) throw;
    Open(path, ModeWrite | ModeCreate);
  }
}

// False means that fclose failed, which can be the first sign that buffered bytes were not
// written. The name is kept for a later Open.
bool ZFileStream::Close() {
  bool ok = true;
  if (ownsHandles) {
    if (readHandle && ::fclose(readHandle) != 0) ok = false;
    // A shared handle must be closed once, as a second fclose on it is undefined.
    if (writeHandle && writeHandle != readHandle && ::fclose(writeHandle) != 0) ok = false;
  }
  readHandle = writeHandle = nullptr;
  lastOp = kOpNone;
  return ok;
}

void ZFileStream::CheckOpen() const {
  if (!readHandle && !writeHandle)
    throw ZException(ZString(), ZString("File stream is not initialized."), 258);
}

void ZFileStream::ThrowIo(const char* pattern) const {
  // Fetched first, since building the message could change errno.
  ZString err = GetCrtErrorText();
  throw ZException(ZString(), FormatMessage(ZString(pattern), {MarkLabelData(name), err}), 256);
}

void ZFileStream::SwitchTo(int op) {
  // Only a shared handle has one buffer for both directions.
  if (lastOp != kOpNone && lastOp != op && readHandle == writeHandle) {
    // The C standard asks for a positioning call between reading and writing on one handle. Moving
    // by 0 meets that and keeps the position.
    if (::fseeko(readHandle, 0, SEEK_CUR) != 0) ThrowIo("Error performing seek \"{0}\", error \"{1}\".");
  }
  lastOp = op;
}

int64_t ZFileStream::Read(void* buffer, int64_t count) {
  CheckOpen();
  if (count <= 0) return 0;
  SwitchTo(kOpRead);
  size_t got = ::fread(buffer, 1, static_cast<size_t>(count), readHandle);
  // Fewer bytes at the end of the file are a normal result; a short read throws just when the
  // error indicator is set.
  if (got < static_cast<size_t>(count) && !::feof(readHandle) && ::ferror(readHandle))
    ThrowIo("Error reading from file \"{0}\", error \"{1}\".");
  return static_cast<int64_t>(got);
}

// Reads at offset without moving the stream's position. It goes past the C library's buffer, so
// bytes written but not yet flushed are not seen.
int64_t ZFileStream::ReadAt(void* buffer, int64_t count, int64_t offset) const {
  CheckOpen();
  const int fd = ::fileno(readHandle ? readHandle : writeHandle);
  int64_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + got, static_cast<size_t>(count - got),
                              static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      // An interrupted call has read nothing and is repeated with the same offset.
      if (errno == EINTR) continue;
      ThrowIo("Error reading from file \"{0}\", error \"{1}\".");
    }
    got += n;
  }
  return got;
}

void ZFileStream::Write(const void* bytes, int64_t count) {
  CheckOpen();
  if (count <= 0) return;
  SwitchTo(kOpWrite);
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    size_t put = ::fwrite(p, 1, static_cast<size_t>(count), writeHandle);
    // A short write with the error indicator set lost bytes (a full disk): the
    // rest could still land in the buffer and pass for written.
    if (put == 0 || (put < static_cast<size_t>(count) && ::ferror(writeHandle)))
      ThrowIo("Error writing to file \"{0}\", error \"{1}\".");
    p += put;
    count -= static_cast<int64_t>(put);
  }
}

void ZFileStream::Seek(int64_t offset, int32_t origin) {
  CheckOpen();
  // Origins 0, 1 and 2 mean start, current position and end; other values are reported as EINVAL.
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    errno = EINVAL;
    ThrowIo("Error performing seek \"{0}\", error \"{1}\".");
  }
  if (::fseeko(readHandle, offset, whence) != 0) ThrowIo("Error performing seek \"{0}\", error \"{1}\".");
  // The seek itself has met the condition for a change of direction.
  lastOp = kOpNone;
}

int64_t ZFileStream::GetPosition() {
  CheckOpen();
  return ::ftello(readHandle);
}

void ZFileStream::Flush() {
  CheckOpen();
  if (::fflush(writeHandle) != 0) ThrowIo("Error writing to file \"{0}\", error \"{1}\".");
}

void ZFileStream::SyncToDisk() {
  // fsync knows just what the kernel has, so the C library's buffer must go out first.
  Flush();
  // EINVAL and EROFS come from descriptors that do not support syncing, and are no reason to fail
  // a save.
  if (::fsync(::fileno(writeHandle)) != 0 && errno != EINVAL && errno != EROFS)
    ThrowIo("Error writing to file \"{0}\", error \"{1}\".");
}

int ZFileStream::Descriptor() const {
  return writeHandle ? ::fileno(writeHandle) : -1;
}

bool ZFileStream::IsEnd() {
  // Compares with the size taken by Open, not the present one: a file opened with 10 bytes is at
  // its end from position 10 on, even after it has grown.
  return GetPosition() >= sizeAtOpen;
}

void ZFileStream::Truncate() {
  // Buffered bytes would otherwise land after the cut when they are flushed.
  Flush();
  // The cut is made at the current position: at 4 in a file of 10 bytes, the first 4 remain.
  int64_t at = GetPosition();
  if (at < 0 || ::ftruncate(::fileno(writeHandle), at) != 0)
    ThrowIo("Error writing to file \"{0}\", error \"{1}\".");
}

// Measures by seeking to the end, which also writes out pending bytes so that they count, and then
// returns to the old position.
int64_t ZFileStream::GetSize() {
  CheckOpen();
  off_t at = ::ftello(readHandle);
  ::fseeko(readHandle, 0, SEEK_END);
  off_t size = ::ftello(readHandle);
  ::fseeko(readHandle, at, SEEK_SET);
  lastOp = kOpNone;
  return size;
}

bool ZFileStream::IsOpen() {
  return readHandle || writeHandle;
}

// ---- ZTextFileStream ----------------------------------------------------------

ZTextFileStream::ZTextFileStream() {
  // Two separate handles, so a change of direction needs no seek; ownsHandles stays false so that
  // Close leaves the standard streams open.
  readHandle = stdin;
  writeHandle = stdout;
  ownsHandles = false;
}

ZTextFileStream::~ZTextFileStream() {
  readHandle = writeHandle = nullptr;
}

void ZTextFileStream::Write(const void* bytes, int64_t count) {
  CheckOpen();
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (int64_t i = 0; i < count; ++i) ::fputc(p[i], writeHandle);
}

int64_t ZTextFileStream::Read(void* buffer, int64_t count) {
  CheckOpen();
  unsigned char* p = static_cast<unsigned char*>(buffer);
  int64_t n = 0;
  while (n < count) {
    int c = ::fgetc(readHandle);
    // Stops at the end of input or on an error and returns what came before it.
    if (c == EOF) break;
    p[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

// Returns 0 with a line in buffer, or 2 when nothing was read. A line longer than capacity - 1
// bytes arrives in pieces over several calls.
int32_t ZTextFileStream::ReadLineRaw(char* buffer, int64_t capacity) {
  CheckOpen();
  if (capacity <= 0) return 2;
  // fgets takes an int, so a larger capacity is cut to the highest one.
  int cap = capacity > 0x7fffffff ? 0x7fffffff : static_cast<int>(capacity);
  if (!::fgets(buffer, cap, readHandle)) return 2;
  // For "ab\r\n" this cut already leaves "ab"; the next line handles input that ends in "\n"
  // alone.
  if (char* cr = std::strrchr(buffer, '\r')) *cr = 0;
  if (char* lf = std::strrchr(buffer, '\n')) *lf = 0;
  return 0;
}

void ZTextFileStream::WriteString(const ZString& text) {
  CheckOpen();
  std::string bytes = text.ToUtf8();
  if (!bytes.empty()) ::fwrite(bytes.data(), 1, bytes.size(), writeHandle);
}

// The line ends in a single line feed whatever the second argument says.
void ZTextFileStream::WriteLine(const ZString& text, bool /*lineFeedOnly*/) {
  WriteString(text);
  ::fputc('\n', writeHandle);
}
