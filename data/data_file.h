// Data trees and the files they live in: loading a tree from a file in any of the
// stored forms, and a tree kept together with the mapping of the file it was
// read from.
#pragma once

#include "core/string.h"
#include "data/data_item.h"
#include "io/mapped_stream.h"

// Reads the file as an outside file (a regular file of at most kMaxTreeMemory bytes,
// see io/outside_file.h; a link to one is followed, as users keep settings as links)
// and loads the tree in whatever form it is stored. Throws the reading's or the
// loading's error.
void LoadDataTreeFromFile(ZDataItem& item, const ZString& path);
// The same for XML only: anything else throws the XML reader's error, and the item
// is unchanged on failure.
void LoadXmlFromFile(ZDataItem& item, const ZString& path);

// A root item and the mapped file stream its tree was read from. The mapping is
// closed before the item is destroyed.
class ZMappedDataFile {
 public:
  ZMappedDataFile() = default;
  ZMappedDataFile(const ZMappedDataFile&) = delete;
  ZMappedDataFile& operator=(const ZMappedDataFile&) = delete;
  ~ZMappedDataFile() { stream.Close(); }

  // Maps the file and loads the tree from the mapping.
  void Open(const ZString& path);

  ZDataItem root;
  ZMappedFileStream stream;
};
