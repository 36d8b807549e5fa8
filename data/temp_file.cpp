/*
 * Checks that a name is one bare component, then joins it to the user's temporary folder.
 */
#include "data/temp_file.h"

#include "core/exception.h"
#include "core/path.h"
#include "data/standard_folders.h"

ZString GetTempFilePath(const ZString& fileName) {
  // A name such as "a..b" is refused too, because ".." counts anywhere in it.
  bool bad = fileName.IsEmpty() || fileName == "." || fileName.Find(ZString("..")) >= 0;
  for (int32_t i = 0; !bad && i < fileName.Length(); ++i) bad = fileName[i] == u'/' || fileName[i] == u'\\';
  if (bad) ZException::Throw(ZString::FromUtf8("Invalid temporary file name \"" + fileName.ToUtf8() + "\"."));
  return JoinPath(GetStandardFolder(kFolderUserTemp), fileName);
}
