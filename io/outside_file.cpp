/*
 * Opens the path without blocking, checks the kind and size of what was opened, then reads until
 * the end or one byte past the limit. Checks and reads use the same descriptor, so replacing the
 * path after the open does not change which file is judged.
 */
#include "io/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/exception.h"
#include "io/file_p.h"
#include "io/unique_fd.h"

using kv::io_internal::ErrnoText;
using kv::io_internal::FormatMessage;
using kv::io_internal::FormatPathMessage;

void ReadOutsideFile(const ZString& path, int64_t maxSize, std::vector<uint8_t>& bytes, ZLinks links) {
  bytes.clear();
  std::string sys;
  // Stands as the reported error when the path cannot be converted and open is not called at all.
  int err = EINVAL;
  ZUniqueFd fd;
  if (kv::io_internal::ToSystemPath(path, &sys)) {
    fd.reset(::open(sys.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                     (links == ZLinks::kRefused ? O_NOFOLLOW : 0)));
    err = errno;
  }
  struct stat st;
  // ELOOP also comes from a chain of too many links within the path; lstat tells whether the last
  // part itself is the refused link.
  if (fd.get() < 0 && err == ELOOP && ::lstat(sys.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw ZException(ZString(), FormatPathMessage(ZString("\"{0}\" is not a file."), {path}), 0);
  if (fd.get() < 0)
    throw ZException(ZString(),
                     FormatMessage(ZString("File \"{0}\" could not be opened. Make sure that it exists.\n"
                                           "Error: \"{1}\"."),
                                   {MarkLabelData(path), ErrnoText(err)}),
                     257);
  // The non-blocking open succeeds on a FIFO without a writer and on a folder, so they are turned
  // away here, before any read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw ZException(ZString(), FormatPathMessage(ZString("\"{0}\" is not a file."), {path}), 0);
  const auto tooLarge = [&] {
    throw ZException(ZString(),
                     FormatMessage(ZString("\"{0}\" is larger than {1} bytes."), {MarkLabelData(path), ZString::FromUtf8(std::to_string(maxSize))}),
                     0);
  };
  if (st.st_size > maxSize) tooLarge();
  // Room for one byte more than the limit tells a file that grew past it meanwhile.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  // With 10 bytes found and a limit of 100 the buffer starts at 11: one read brings 10, the next
  // brings 0 and ends the loop. If the file grew, the full buffer doubles to 22 and so on, up to
  // 101; filling that proves the file too large.
  for (;;) {
    if (have == bytes.size()) {
      if (int64_t(have) > maxSize) break;
      bytes.resize(static_cast<size_t>(std::min(int64_t(have) * 2, maxSize + 1)));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw ZException(ZString(),
                       FormatMessage(ZString("Error reading from file \"{0}\", error \"{1}\"."), {MarkLabelData(path), ErrnoText(errno)}),
                       0);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (int64_t(have) > maxSize) tooLarge();
  // Cuts off the spare room, so the vector's size is the number of bytes read.
  bytes.resize(have);
}
