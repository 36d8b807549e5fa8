#include "siggen/sample_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/exception.h"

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
  bool loaded = false;
  try {
    LoadAudioFile(buffer, path);
    loaded = true;
  } catch (const ZException&) {
    buffer.Clear();
  }
  ::close(fd);
  return loaded;
}
