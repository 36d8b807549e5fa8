#include "data/data_file.h"

#include "data/load_save.h"
#include "io/file_stream.h"

void LoadDataTreeFromFile(ZDataItem& item, const ZString& path) {
  ZFileStream file(path, ZFileStream::ModeRead);
  Load(item, file);
}

void ZMappedDataFile::Open(const ZString& path) {
  stream.Close();
  stream.Open(path);
  Load(root, stream);
}
