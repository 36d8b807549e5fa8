#include "siggen/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"
#include "io/file_stream.h"

namespace {

// A few minutes of CD audio; its samples as floats take some 100 MB at most.
constexpr int64_t kMaxSampleFileSize = int64_t(32) << 20;
// About 90 seconds at 48 kHz, for the compressed kinds.
constexpr int32_t kMaxSampleFrames = 1 << 22;

}  // namespace

bool LoadRegularAudioFile(ZSampleBuffer& buffer, const ZString& path) {
  buffer.Clear();
  if (path.IsEmpty()) return false;
  const std::string p = path.ToUtf8();
  // Without O_NONBLOCK the open itself waits for a FIFO's writer.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular) {
    ::close(fd);
    return false;
  }
  // Read from the descriptor that was checked: the path may name something else by now.
  // The generator analyses a sample of seconds, not of gigabytes.
  if (st.st_size > kMaxSampleFileSize) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bool loaded = false;
  try {
    ZFileStream stream;
    stream.AttachHandle(fd, path);
    LoadAudioStream(buffer, stream, path, kMaxSampleFrames);
    loaded = true;
  } catch (const ZException&) {
    buffer.Clear();
  }
  return loaded;
}
