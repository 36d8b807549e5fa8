#include "data/data_file.h"

#include <vector>

#include "data/load_save.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"

namespace {

// Settings, state and presets files are the user's to replace: a FIFO, a device or a
// link to one is refused rather than read without end.
void ReadTreeFile(ZDataItem& item, const ZString& path, bool xmlOnly) {
  std::vector<uint8_t> bytes;
  ReadOutsideFile(path, kMaxTreeMemory, bytes, ZLinks::kFollowed);
  ZMemoryStream memory;
  memory.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (xmlOnly)
    item.ReadXml(memory, false);
  else
    Load(item, memory);
}

}  // namespace

void LoadDataTreeFromFile(ZDataItem& item, const ZString& path) {
  ReadTreeFile(item, path, false);
}

void LoadXmlFromFile(ZDataItem& item, const ZString& path) {
  ReadTreeFile(item, path, true);
}

void ZMappedDataFile::Open(const ZString& path) {
  stream.Close();
  stream.Open(path);
  Load(root, stream);
}
