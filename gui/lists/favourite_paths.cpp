/*
 * Every change is a full cycle over the file: the XML is loaded into a tree, one "Path" item is
 * added or removed, and the tree is written back, so nothing is cached between calls. Reading for
 * the menu swallows a load failure, while adding and removing let it escape before anything is
 * written. Saving refuses what loading would reject for its size, which keeps the file readable
 * for the next call.
 */
#include "gui/lists/favourite_paths.h"

#include "gui/lists/directory_operations.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "gui/lists/directory_settings.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "text/formatter.h"

namespace {

int32_t NaturalOrder(const ZString& a, const ZString& b) { return CompareDirectoryNames(a, b); }

// Loads the file; a missing one gives an empty list, an unreadable one throws.
void LoadFavourites(ZDataItem& tree) {
  ZString path = FavouritePathsFile();
  tree.Clear();
  tree.SetName(ZString("FavouritePaths"));
  // The root already has its name here, so a first add writes a complete "FavouritePaths"
  // document.
  if (!ZFile::PathExists(path)) return;
  if (!LoadBoundedTreeFile(path, tree, kMaxFavouritesSize, kMaxFavouritesInflated))
    throw ZException(ZString("Favourites"),
                     ZFormatter("Could not read the favourites file \"{0}\".").ArgString(path).Result(), 0);
}

// Written only as far as the reader takes it back: a longer list would read as empty,
// and then nothing could be added or removed.
void SaveFavourites(const ZDataItem& tree) {
  ZMemoryStream memory;
  tree.WriteXml(memory, false, false);
  // Measured on the finished bytes before the file is touched, so a refused add leaves the stored
  // list as it was.
  if (memory.GetSize() > kMaxFavouritesSize)
    throw ZException(ZString("Favourites"),
                     ZString("The favourites list is full. Remove a favourite before adding another."), 0);
  memory.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(FavouritePathsFile(), memory);
}

ZDataItem* FindPath(ZDataItem& tree, const ZString& folder) {
  for (ZDataItem* item = tree.FirstSubItem(); item; item = item->Next())
    if (item->Name() == "Path" && item->Value().AsString() == folder) return item;
  return nullptr;
}

}  // namespace

ZString FavouritePathsFile() {
  return ZModuleDataPaths::GetDataPath_File_User(ZString(kFavouritePathsFileName), true);
}

void ReadFavouritePaths(ZStringArray& paths) {
  paths.Free();
  ZDataItem tree;
  try {
    LoadFavourites(tree);
  } catch (const ZException&) {
    return;
  }
  FavouritePathsFromTree(tree, paths);
}

void FavouritePathsFromTree(const ZDataItem& tree, ZStringArray& paths) {
  paths.Free();
  for (ZDataItem* item = tree.FirstSubItem(); item; item = item->Next())
    if (item->Name() == "Path") paths.Add(item->Value().AsString());
  paths.SortWith(&NaturalOrder);
}

bool AddFavouritePath(const ZString& folder, const ZStringArray& shown) {
  // Answered from the caller's list before any file access, so a folder it holds is refused even
  // when the file is unreadable.
  for (const ZString& p : shown)
    if (p == folder) return false;
  ZDataItem tree;
  LoadFavourites(tree);
  tree.AddSubItem(ZString("Path"))->Value() = ZVariant(folder);
  SaveFavourites(tree);
  return true;
}

bool RemoveFavouritePath(const ZString& folder) {
  ZDataItem tree;
  LoadFavourites(tree);
  ZDataItem* item = FindPath(tree, folder);
  // A miss returns before the save, so the file is not rewritten for nothing.
  if (!item) return false;
  tree.DeleteSubItem(item);
  SaveFavourites(tree);
  return true;
}

ZString FavouriteAlreadyPresentMessage(const ZString& folder) {
  return ZFormatter("Directory '{0}' already is in the Favourites.").ArgString(MarkLabelData(folder)).Result();
}

ZString FavouriteNotPresentMessage(const ZString& folder) {
  return ZFormatter("Directory '{0}' is not present in the Favourites.").ArgString(MarkLabelData(folder)).Result();
}

ZString FavouriteMissingQuestion(const ZString& folder) {
  return ZFormatter("Directory '{0}' doesn't exist. Do you want to remove it from the favourites?")
      .ArgString(MarkLabelData(folder))
      .Result();
}
