/*
 * Shows folders on disk as rows of a tree and lets the user select, create, rename and delete
 * them. Children are read on demand: ChildrenOf fills an item once through ListChildren, and
 * Relist drops the result so that the next request reads the disk again. Paths are joined from the
 * item names up to the root. selection_ and pending_ point at items, so they must leave a subtree
 * before it is dropped. Buttons and popup menus lead to SetRoot, SelectPath or RemoveItem, and
 * popupPaths must match the open menu when its choice arrives.
 */
#include "gui/lists/directory_tree.h"

#include <sys/stat.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "app/questions.h"
#include "core/compare.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/standard_folders.h"
#include "gui/controls/button.h"
#include "gui/lists/popup_menu.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/object_layout.h"
#include "gui/lists/directory_operations.h"
#include "gui/lists/directory_order_p.h"
#include "gui/lists/directory_settings.h"
#include "gui/lists/favourite_paths.h"
#include "io/file.h"
#include "io/file_list.h"
#include "text/formatter.h"

// Decodes each sequence to its code point and checks that as well as the byte pattern. The bytes
// C3 A9 give extra = 1 and code = (0x03 << 6) | 0x29 = 0xE9, which passes. An empty name passes
// too.
bool kv::gui_internal::IsUtf8Name(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<uint8_t>(s[i]);
    int32_t extra;
    uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      // A continuation byte (0x80 to 0xBF) cannot start a sequence, and no sequence starts with
      // 0xF8 or above.
      return false;
    }
    // The last byte of the sequence is at i + extra, so this keeps the reads below inside the
    // string. In a name of 3 bytes with E2 at index 2, 2 + 2 >= 3 and the name is refused.
    if (i + static_cast<size_t>(extra) >= n) return false;
    for (int32_t k = 1; k <= extra; ++k) {
      auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    // The smallest code point that needs each length, indexed by the number of extra bytes. It
    // refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs in one byte.
    static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

namespace {

constexpr uint8_t kCaptionAlignment = 24;

bool IsUtf8(const std::string& s) { return kv::gui_internal::IsUtf8Name(s); }

// A listing entry that remembers whether the name on disk decoded cleanly.
struct DirectoryEntry : ZFileListEntry {
  bool undecodable = false;
  void SetFromFindData(const ZFindData& data) override {
    ZFileListEntry::SetFromFindData(data);
    // The test needs the raw bytes in data.name; the decoded entry name may no longer show that
    // bytes were lost.
    undecodable = !IsUtf8(data.name);
  }
};

// A name as the tree shows it: a control character (a line break in a folder's name)
// would cut the row or vanish, so it is drawn as its visible picture.
ZString VisibleName(const ZString& name) {
  // Only the caption goes through here. The item's name keeps the real characters, because paths
  // are built from it.
  bool plain = true;
  for (int32_t i = 0; i < name.Length() && plain; ++i) plain = name[i] >= 0x20 && name[i] != 0x7F;
  if (plain) return name;
  ZString shown;
  for (int32_t i = 0; i < name.Length(); ++i) {
    const char16_t c = name[i];
    // The pictures for 0x00 to 0x1F lie in the same order from U+2400, so a line feed (0x0A)
    // becomes U+240A. Delete (0x7F) has its picture apart from them, at U+2421.
    shown.AppendChars(c < 0x20 ? char16_t(0x2400 + c) : c == 0x7F ? char16_t(0x2421) : c, 1);
  }
  return shown;
}

// True for the direct children of a root with an empty path. The test that the parent is itself
// the root is needed because rootPath is empty in every deeper item as well.
bool IsEmptyRootEntry(const ZDirectoryItem* item) { return item->parent && !item->parent->parent && item->parent->rootPath.IsEmpty(); }

// The sibling pointers mirror the order of the vector, so this has to follow each sort or erase.
void Relink(std::vector<ZDirectoryItem*>& children) {
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->previous = i > 0 ? children[i - 1] : nullptr;
    children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
  }
}

}  // namespace

// ---- Items ----

void ZDirectoryItem::DeleteChildren(std::vector<ZDirectoryItem*>& children) {
  // Deleting a child runs its destructor, which comes back here for its own children, so the whole
  // subtree goes.
  for (ZDirectoryItem* child : children) delete child;
  children.clear();
  children.shrink_to_fit();
}

void ZDirectoryItem::RemoveChildAt(std::vector<ZDirectoryItem*>& children, int32_t index, bool detachOnly) {
  // An index outside the vector is ignored.
  if (index < 0 || index >= static_cast<int32_t>(children.size())) return;
  ZDirectoryItem* item = children[index];
  children.erase(children.begin() + index);
  // The siblings are linked past the item before it is deleted, so none of them keeps a pointer to
  // freed memory.
  Relink(children);
  if (detachOnly) {
    // A detached item belongs to the caller from here on and keeps its own children.
    item->next = item->previous = item->parent = nullptr;
  } else {
    delete item;
  }
}

// A bottom-up merge sort: runs of width 1, 2, 4 and so on are merged from one key buffer into the
// other, and the buffers swap roles after each pass.
void SortDirectoryItems(std::vector<ZDirectoryItem*>& items) {
  size_t n = items.size();
  if (n < 2) return;
  // Each name is folded once into one buffer; the merge runs over small keys.
  struct Key {
    ZDirectoryItem* item;
    // Offsets rather than pointers, because the folded buffer may move while names are still being
    // appended.
    uint32_t start, length;
    uint8_t rank;  // priority, then files before folders
  };
  std::u16string folded;
  std::vector<Key> keys(n), scratch(n);
  for (size_t i = 0; i < n; ++i) {
    ZDirectoryItem* item = items[i];
    uint32_t start = static_cast<uint32_t>(folded.size());
    kv::gui_internal::AppendFoldedName(item->name, folded);
    // With priority 0 a file ranks 0 and a folder 1; with priority 1 they rank 2 and 3. Priority
    // therefore outweighs the kind of entry.
    keys[i] = {item, start, static_cast<uint32_t>(folded.size()) - start,
               static_cast<uint8_t>(item->priority * 2 + (item->isFolder ? 1 : 0))};
  }
  auto less = [&folded](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    int32_t r = kv::gui_internal::CompareFoldedNames(folded.data() + a.start, static_cast<int32_t>(a.length),
                                                     folded.data() + b.start, static_cast<int32_t>(b.length));
    // Names that fold to the same text are told apart by their unfolded form, which gives them a
    // fixed order.
    if (r == 0) r = CompareNatural(a.item->name, b.item->name);
    return r < 0;
  };
  std::vector<Key>* from = &keys;
  std::vector<Key>* to = &scratch;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Clamping to n handles a short last run. With n = 5 and width = 2, the run at lo = 4 gets
      // mid = hi = 5 and is just copied.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // The right-hand key is taken only when it is strictly less, so equal keys keep their order
      // and the sort is stable.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) (*to)[k++] = less((*from)[j], (*from)[i]) ? (*from)[j++] : (*from)[i++];
      while (i < mid) (*to)[k++] = (*from)[i++];
      while (j < hi) (*to)[k++] = (*from)[j++];
    }
    std::swap(from, to);
  }
  // The result is in whichever buffer was written last, so it is read through from. Five items
  // take three passes and end in scratch.
  for (size_t i = 0; i < n; ++i) items[i] = (*from)[i].item;
}

// ---- The tree ----

ZDirectoryTree::ZDirectoryTree(ZControl* parent, const ZString& id, const ZString& rootPath, bool listFiles,
                               bool decorated)
    : ZTreeControlT<ZDirectoryItem>(parent, id) {
  SetRootCaption(ZString("Root"));
  // Folder names show as the file system has them.
  flags.upperCase = false;
  // Decorated rows carry an icon and get a height of at least 18; a larger height is kept.
  if (decorated && itemHeight <= 17) itemHeight = 18;
  treeFlags &= ~ztree::kCloseTopLevelFirst;
  // Set on the root alone; ListChildren hands the options down to each child it makes.
  uint8_t options = (listFiles ? ZDirectoryItem::kListFiles : 0) | (decorated ? ZDirectoryItem::kDecorated : 0);
  ZDirectoryItem* root = MakeRoot(rootPath, options);
  root->flags |= ztree::kOpen;
  root_ = root;
}

// The menu's events are connected to this object, so the menu has to go before the tree does.
ZDirectoryTree::~ZDirectoryTree() { ClosePopup(); }

ZDirectoryItem* ZDirectoryTree::MakeRoot(const ZString& path, uint8_t options) {
  auto* root = new ZDirectoryItem();
  root->name = path;
  root->rootPath = path;
  root->options = options;
  return root;
}

void ZDirectoryTree::SetRootCaption(const ZString& text) {
  rootCaption.Release();
  ZContentRef::FromText(rootCaption, text, kCaptionAlignment);
  rootCaption.MakeWritable().fontIndex = 2;
}

ZString ZDirectoryTree::GetItemPath(const ZDirectoryItem* item) const {
  if (!item) return ZString();
  // Only the root holds a rootPath; every other path is put together from names. Under an empty
  // root the topmost name is already a full path.
  if (!item->parent) return item->rootPath;
  return JoinPath(root_ ? root_->rootPath : ZString(), GetItemRelativePath(item));
}

ZString ZDirectoryTree::GetItemRelativePath(const ZDirectoryItem* item) const {
  if (!item || !item->parent) return ZString();
  ZString path = item->name;
  // Climbs to the root but leaves out the root's own name, which is a whole path. For c in b in a,
  // the path grows from "c" to "b/c" to "a/b/c".
  for (const ZDirectoryItem* a = item->parent; a && a->parent; a = a->parent) path = JoinPath(a->name, path);
  return path;
}

// One undecodable name anywhere above the selection spoils the whole path, so the result is empty
// then. Without a selection it is the root's path.
ZString ZDirectoryTree::GetChosenPath() const {
  for (const ZDirectoryItem* a = selection_; a; a = a->parent)
    if (a->undecodable) return ZString();
  return GetPath(selection_);
}

// Appends to the children and does not clear them, so the item must have none, or its rows would
// double. It leaves kListed alone; ChildrenOf sets that flag.
void ZDirectoryTree::ListChildren(ZDirectoryItem* item) {
  if (!item || !item->isFolder || item->undecodable) return;
  ZString p = GetItemPath(item);
  auto makeChild = [&](const DirectoryEntry& e) {
    auto* child = new ZDirectoryItem();
    child->name = e.name;
    child->fullPath = e.fullPath;
    // A standard folder given as a full path shows only its last part, "/home/u/Desktop" as
    // "Desktop", while a mount point keeps its whole path. The name stays complete in both cases.
    child->displayText = VisibleName(e.fullPath && e.standardFolder ? ExtractFileName(e.name) : e.name);
    child->isFolder = e.folder;
    // Under the empty root this places the standard folders after the mount points.
    child->priority = e.standardFolder ? 1 : 0;
    child->link = e.link;
    child->undecodable = e.undecodable;
    child->options = item->options;
    child->parent = item;
    child->depth = item->depth + 1;
    if ((item->options & ZDirectoryItem::kDecorated) && !child->undecodable) {
      ZString full = JoinPath(p, e.name);
      if (e.fullPath) full = e.name;
      child->icon = ZFile::GetFileTypeIcon(full);
      // The drive test comes first, so that on a removable or remote drive neither IsDirectory nor
      // the settings are asked for.
      if (!ZFile::IsRemovableOrRemoteDrive(full) && ZFile::IsDirectory(full)) {
        ZDirectorySettings s;
        if (ReadDirectorySettings(full, s)) {
          // A negative value means the folder sets nothing and the default stays. A priority that
          // is set also replaces the 1 given to standard folders.
          if (s.fontIndex >= 0) child->fontIndex = s.fontIndex;
          if (s.priority >= 0) child->priority = static_cast<uint8_t>(s.priority);
        }
      }
    }
    item->children.push_back(child);
  };
  try {
    ZFileList list;
    ZFile::GetFileList(list, p, true, false, nullptr);
    DirectoryEntry e;
    while (ZFile::NextFileListEntry(list, e)) {
      if (!e.folder) continue;
      if (IsHiddenFolder(p, e.name)) continue;
      makeChild(e);
      e = DirectoryEntry();
    }
    if (item->options & ZDirectoryItem::kListFiles) {
      ZFileList files;
      ZFile::GetFileList(files, p, false, true, nullptr);
      DirectoryEntry f;
      while (ZFile::NextFileListEntry(files, f)) {
        if (!f.folder) makeChild(f);
        f = DirectoryEntry();
      }
    }
  } catch (const ZException&) {
    // An unreadable folder lists what was read so far.
  }
  // Outside the try block, so that a listing cut short by an error is still sorted and has valid
  // sibling links.
  SortDirectoryItems(item->children);
  Relink(item->children);
}

std::vector<ZDirectoryItem*>& ZDirectoryTree::ChildrenOf(ZDirectoryItem* item) {
  // The flag decides, not an empty vector; otherwise an empty or unreadable folder would be read
  // from disk at each call. It lasts until Relist clears it.
  if (!(item->listing & ZDirectoryItem::kListed)) {
    item->listing |= ZDirectoryItem::kListed;
    ListChildren(item);
  }
  return item->children;
}

// Answers from the cheapest source first: the listed children, then an earlier probe, and only
// then the disk. The probe makes no items and stops at the first visible subfolder.
bool ZDirectoryTree::IsLeaf(ZDirectoryItem* item) {
  if (!item) return true;
  if (item->listing & ZDirectoryItem::kListed) return item->children.empty();
  if (!item->isFolder || item->undecodable) return true;
  if (item->listing & ZDirectoryItem::kProbed) return (item->listing & ZDirectoryItem::kLeaf) != 0;
  // The computer's own entries are never probed, so that showing them touches no drive.
  if ((!item->parent && item->rootPath.IsEmpty()) || IsEmptyRootEntry(item)) return false;
  // Keeps the answer for later calls, so that drawing a row again does not read the disk again.
  // Relist clears it with the other listing flags.
  item->listing |= ZDirectoryItem::kProbed;
  ZString p = GetItemPath(item);
  bool leaf = true;
  try {
    ZFileList list;
    ZFile::GetFileList(list, p, true, false, nullptr);
    ZFileListEntry e;
    while (ZFile::NextFileListEntry(list, e))
      if (e.folder && !IsHiddenFolder(p, e.name)) {
        leaf = false;
        break;
      }
  } catch (const ZException&) {
    // A folder that cannot be read is shown as one that can be opened. Once it has been listed,
    // its actual children decide.
    leaf = false;
  }
  if (leaf)
    item->listing |= ZDirectoryItem::kLeaf;
  else
    item->listing &= ~ZDirectoryItem::kLeaf;
  return leaf;
}

// Only forgets; the next ChildrenOf call does the reading. Every pointer to an item below this one
// is dead afterwards, so selection_ and pending_ must not point there.
void ZDirectoryTree::Relist(ZDirectoryItem* item) {
  ZDirectoryItem::DeleteChildren(item->children);
  item->listing = 0;
}

void ZDirectoryTree::ItemClosed(ZDirectoryItem* item) {
  // The selection moves up to the closing folder before Relist deletes the items below it.
  if (selection_ && IsBelow(selection_, item)) selection_ = item;
  if (pending_ && IsBelow(pending_, item)) pending_ = nullptr;
  Relist(item);
}

void ZDirectoryTree::SetOpenRecursive(ZDirectoryItem* item, bool open) {
  if (!item) item = root_;
  if (!item) return;
  if (!open) {
    ZTreeControlT<ZDirectoryItem>::SetOpenRecursive(item, false);
    return;
  }
  // Depth-first with a bound: links are shown but never entered, and a folder met
  // before (a bind mount, a loop) is not entered again.
  std::set<std::pair<dev_t, ino_t>> seen;
  int32_t count = 0;
  // Tells whether a folder may be opened and records its device and inode, which stay the same
  // whatever path leads to it.
  auto enter = [&](ZDirectoryItem* folder) {
    struct stat st {};
    ZString p = GetItemPath(folder);
    // The empty root has no path to look up, but its entries may still be walked.
    if (p.IsEmpty()) return true;
    // A folder that has vanished or cannot be reached is passed over.
    if (::stat(p.ToUtf8().c_str(), &st) != 0) return false;
    return seen.insert({st.st_dev, st.st_ino}).second;
  };
  std::vector<ZDirectoryItem*> stack{item};
  // The starting folder is recorded too, so that meeting it again further down ends that branch.
  enter(item);
  while (!stack.empty() && count < kMaxOpenCount) {
    ZDirectoryItem* at = stack.back();
    stack.pop_back();
    // The depth counts from the starting item. Started at depth 3, the walk marks folders open
    // down to depth 35 and does not list the children of those at 35.
    if (at->depth - item->depth >= kMaxOpenDepth) continue;
    for (ZDirectoryItem* child : ChildrenOf(at)) {
      if (!child->isFolder || child->link || child->undecodable) continue;
      if (!enter(child)) continue;
      child->flags |= ztree::kOpen;
      // Leaves the inner loop only; the same bound in the while condition then ends the walk.
      if (++count >= kMaxOpenCount) break;
      stack.push_back(child);
    }
  }
}

ZContentRef ZDirectoryTree::GetItemContent(ZDirectoryItem* item) {
  if (!item->parent) return rootCaption;
  ZContentRef content;
  ZContentRef::FromText(content, item->displayText, kCaptionAlignment);
  if (item->icon) content.MakeWritable().SetIconBitmap(item->icon);
  // -1 means that no font was set for the folder, and the caption keeps its own.
  if (item->fontIndex != -1) content.MakeWritable().fontIndex = item->fontIndex;
  return content;
}

void ZDirectoryTree::ResetItemStates(ZDirectoryItem* item) {
  item->flags &= ~(ztree::kOpen | ztree::kCheckMask);
  // Dropping the children also discards the open and check states below the item; the items listed
  // next start with the default flags.
  Relist(item);
  ChildrenOf(item);
}

// Returns whether anything was written, so that the caller can drop an empty node. Without check
// boxes a closed folder writes nothing, and nothing below it is looked at.
bool ZDirectoryTree::SaveItemState(ZDirectoryItem* item, ZDataItem& node) {
  bool wrote = false;
  if (ShowsChecks() && CheckState(item) != 0) {
    node.SetAttribute(ZHashedKey("check"), ZVariant(int32_t{1}));
    wrote = true;
  }
  if (IsOpen(item)) {
    node.SetAttribute(ZHashedKey("open"), ZVariant(int32_t{1}));
    wrote = true;
  } else if (!ShowsChecks()) {
    return false;
  }
  // A closed folder that was never listed has no child states to save, and listing it here would
  // read the disk for nothing.
  if (!(item->listing & ZDirectoryItem::kListed) && !IsOpen(item)) return wrote;
  for (ZDirectoryItem* child : ChildrenOf(item)) {
    if (child->name.IsEmpty()) continue;
    // The node is added before it is known whether the child has a state; it is taken out again
    // below when nothing was written.
    ZDataItem* sub = node.AddSubItem(ZString("item"));
    bool childWrote;
    if (child->listing & ZDirectoryItem::kListed) {
      childWrote = SaveItemState(child, *sub);
    } else {
      // For a child that is not listed only its check is saved, so saving does not read ever
      // deeper folders.
      childWrote = ShowsChecks() && CheckState(child) != 0;
      if (childWrote) sub->SetAttribute(ZHashedKey("check"), ZVariant(int32_t{1}));
    }
    if (childWrote) {
      sub->SetAttribute(ZHashedKey("id"), ZVariant(child->name));
      wrote = true;
    } else {
      node.DeleteSubItem(sub);
    }
  }
  return wrote;
}

bool ZDirectoryTree::SaveState(ZDataItem& item) {
  ZTreeControlT<ZDirectoryItem>::SaveState(item);
  return true;
}

void ZDirectoryTree::SetRoot(const ZString& path, bool notify, bool pathAsCaption) {
  // Read before SetRootItem replaces the old root, so that the new tree lists and decorates as the
  // old one did.
  uint8_t options = root_ ? root_->options : 0;
  ZDirectoryItem* root = MakeRoot(path, options);
  root->flags |= ztree::kOpen;
  SetRootItem(root);
  SetRootCaption(pathAsCaption && !path.IsEmpty() ? path : ZString("Root"));
  Refresh();
  if (notify) {
    // The event goes to the queue only after the new root and its caption are in place.
    ZEventArgs24 args{nullptr, this, 0};
    changeEvent.Post(&g_mainEventQueue, args);
    PostSelectionChanged();
  }
}

ZDirectoryItem* ZDirectoryTree::FindEntryChild(ZDirectoryItem* at, const ZString& path, ZString& rest) {
  // The computer's entries are full paths: the longest one the path starts with.
  ZDirectoryItem* best = nullptr;
  // With the entries "/", "/home" and "/home/u", the path "/home/u/a" picks "/home/u" and leaves
  // "a" in rest.
  for (ZDirectoryItem* child : ChildrenOf(at)) {
    const ZString& n = child->name;
    if (n.IsEmpty() || n.Length() > path.Length()) continue;
    bool prefix = path.Mid(0, n.Length()) == n;
    // Keeps "/home" from matching "/homes/x", where the next character is "s". An entry ending in
    // a slash, such as "/", needs no further boundary. The length test stands first so that
    // path[n.Length()] stays in range.
    bool boundary = path.Length() == n.Length() || n[n.Length() - 1] == u'/' || path[n.Length()] == u'/';
    if (prefix && boundary && (!best || n.Length() > best->name.Length())) best = child;
  }
  if (best) {
    // Slashes at the front are cut off, since splitting would otherwise give an empty first piece
    // that matches no child. Without a match rest is left as it was.
    rest = path.Mid(best->name.Length(), path.Length() - best->name.Length());
    while (!rest.IsEmpty() && rest[0] == u'/') rest = rest.Mid(1, rest.Length() - 1);
  }
  return best;
}

// Walks the path piece by piece and lists folders on the way. When a piece is missing, partial
// gives the deepest item reached, otherwise the result is null.
ZDirectoryItem* ZDirectoryTree::FindItemByPath(const ZString& relativePath, bool partial) {
  if (!root_) return nullptr;
  ZDirectoryItem* at = root_;
  ZString path = relativePath;
  if (path.IsEmpty()) return root_;
  if (root_->rootPath.IsEmpty()) {
    ZString rest;
    ZDirectoryItem* entry = FindEntryChild(root_, path, rest);
    if (!entry) return partial ? root_ : nullptr;
    at = entry;
    path = rest;
    if (path.IsEmpty()) return at;
  }
  ZStringArray pieces;
  path.Split(u'/', pieces);
  for (const ZString& piece : pieces) {
    ZDirectoryItem* found = nullptr;
    auto find = [&] {
      if (!at->undecodable)
        for (ZDirectoryItem* child : ChildrenOf(at))
          if (child->name == piece) {
            found = child;
            break;
          }
    };
    find();
    // Needed only when the folder was listed earlier, perhaps for another current path; had it not
    // been, the first find would have listed it just now. IsHiddenFolder shows names on the way to
    // currentPath_.
    if (!found && !piece.IsEmpty() && piece.ToUtf8()[0] == '.' && (at->listing & ZDirectoryItem::kListed)) {
      // A hidden folder on the way to the current one: listed again, it shows now.
      if (selection_ && IsBelow(selection_, at)) selection_ = at;
      if (pending_ && IsBelow(pending_, at)) pending_ = nullptr;
      // Deletes all items below this folder, so a caller must hold none of them across the search.
      Relist(at);
      find();
      Refresh();
    }
    if (!found) return partial ? at : nullptr;
    at = found;
  }
  return at;
}

void ZDirectoryTree::SelectRelativePath(const ZString& relativePath, bool notify) {
  // A partial match is accepted, so a path that no longer exists selects its nearest folder still
  // found.
  ZDirectoryItem* item = FindItemByPath(relativePath, true);
  if (!item) return;
  bool changed = false;
  // All folders above the item are opened first, since a row inside a closed folder cannot be
  // brought into view. The item itself is not opened.
  for (ZDirectoryItem* a = item->parent; a; a = a->parent)
    if (!IsOpen(a)) {
      a->flags |= ztree::kOpen;
      changed = true;
    }
  if (changed) Refresh();
  EnsureItemVisible(item);
  if (item != selection_) {
    selection_ = item;
    EnsureItemVisible(item);
    Invalidate();
    if (notify) PostSelectionChanged();
  }
}

bool ZDirectoryTree::IsHiddenFolder(const ZString& folder, const ZString& name) const {
  if (!ZFile::IsHiddenEntry(folder, name)) return false;
  const std::string full = JoinPath(folder, name).ToUtf8();
  // The plug-in folders are the ones a user of this program looks for.
  const std::string home = GetStandardFolder(kFolderProfile).ToUtf8();
  for (const char* plugins : {".vst", ".vst3", ".clap"})
    if (full == JoinPath(ZString::FromUtf8(home), ZString(plugins)).ToUtf8()) return false;
  // The way to the current folder stays open to the eye.
  const std::string current = currentPath_.ToUtf8();
  // For the current path "/home/u/.config/app" the folder "/home/u/.config" is shown. The slash
  // test keeps "/home/u/.conf" hidden, because the next character there is "i".
  return !(current == full || (current.size() > full.size() && current.compare(0, full.size(), full) == 0 &&
                               current[full.size()] == '/'));
}

void ZDirectoryTree::SelectPath(const ZString& path, bool notify) {
  // Set before the search, because the listings made on the way ask IsHiddenFolder, which reads
  // it.
  currentPath_ = MakeAbsolutePath(path);
  ZString root = GetRootPath();
  // Under an empty root the path stays whole, as FindEntryChild compares it with entries that are
  // full paths.
  SelectRelativePath(root.IsEmpty() ? path : MakeRelativePath(path, root), notify);
}

// Takes the item out of the tree only; the folder on disk is not touched.
void ZDirectoryTree::RemoveItem(ZDirectoryItem* item, bool notify) {
  if (!item) return;
  if (item == root_) {
    // Cleared before the root is deleted, since the selection is one of the items that go with it.
    selection_ = nullptr;
    Invalidate();
    if (notify) PostSelectionChanged();
    if (treeFlags & ztree::kOwnsItems) delete root_;
    root_ = nullptr;
    Refresh();
    return;
  }
  if (item == selection_ || IsBelow(selection_, item)) {
    ZDirectoryItem* candidate = item->previous;
    if (!candidate) {
      candidate = item->parent;
    } else {
      // Goes down only through children already listed, so finding the row above reads nothing
      // from disk.
      while (IsOpen(candidate) && (candidate->listing & ZDirectoryItem::kListed) && !candidate->children.empty())
        candidate = candidate->children.back();
    }
    if (candidate != selection_) {
      selection_ = candidate;
      Invalidate();
      if (notify) PostSelectionChanged();
    }
  }
  if (pending_ == item || IsBelow(pending_, item)) pending_ = nullptr;
  std::vector<ZDirectoryItem*>& siblings = item->parent->children;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i] == item) {
      // This deletes the item and shifts the siblings after it, so the loop must stop here.
      ZDirectoryItem::RemoveChildAt(siblings, static_cast<int32_t>(i), false);
      break;
    }
  Refresh();
  EnsureItemVisible(selection_);
}

void ZDirectoryTree::ItemRefused(ZDirectoryItem* item) {
  if (!item->undecodable) return;
  // A name the system cannot give back as text names no folder the program could
  // open again: the user is told instead of the click doing nothing.
  ShowErrorMessage(ZString("The name of this folder is not valid UTF-8 text, so it cannot be chosen. Rename the "
                           "folder (with a file manager) to choose it."));
}

bool ZDirectoryTree::CanModifyItem(const ZDirectoryItem* item) const {
  // A null item is refused here, so the rename and delete handlers can pass the selection
  // unchecked. The root and the computer's own entries cannot be changed.
  if (!item || !item->parent || IsEmptyRootEntry(item)) return false;
  for (const ZDirectoryItem* a = item; a; a = a->parent)
    if (a->undecodable) return false;
  return !IsProtectedDirectoryPath(GetItemPath(item));
}

// ---- Folder buttons ----

void ZDirectoryTree::CreateButtonBar(ZLayout* layout, bool plain) {
  if (!layout) layout = new ZSideLayout(this, ZSideLayout::kBottom);
  auto addButton = [&](ZLayout* into, const char* text, const char* id) {
    ZContentRef content;
    ZContentRef::FromLiteral(content, text, 1);
    auto* b = new ZButton(this, ZString(id), content);
    b->SetShowBackground(!plain);
    // All buttons share one handler, which tells them apart by id.
    b->buttonClickEvent.Connect(this, &ZDirectoryTree::OnButton);
    into->AddControlAndResetPlacement(b);
    return b;
  };
  addButton(layout, "Create", "create");
  addButton(layout, "Rename", "rename");
  addButton(layout, "Delete", "delete");
  // The column of places to jump to is made only if the root path is empty when the bar is
  // created.
  if (!GetRootPath().IsEmpty()) return;
  quickAccessPaths.Free();
  auto* side = new ZSideLayout(this, ZSideLayout::kLeft);
  // The column reads first, left of the tree; the row below the tree after it.
  auto addColumnButton = [&](const char* text, const char* id) {
    ZButton* b = addButton(side, text, id);
    b->flags.tabBeforeParent = true;
    return b;
  };
  static const struct {
    const char* text;
    int32_t kind;
  } kQuick[] = {{"Root", -1}, {"Home", kFolderProfile}, {"Desktop", kFolderDesktop},
                {"Documents", kFolderDocuments}, {"Downloads", kFolderDownloads}};
  for (const auto& q : kQuick) {
    // Added in the order of kQuick, because OnQuickAccess takes a position in this list. The kind
    // -1 gives an empty path, which leads back to the computer.
    quickAccessPaths.Add(q.kind < 0 ? ZString() : GetStandardFolder(q.kind));
    // The text also serves as the id that OnButton compares, so a new wording must be changed
    // there as well.
    addColumnButton(q.text, q.text);
  }
  ZButton* drives = addColumnButton("Drives", "Drives");
  ZContentRef d;
  ZContentRef::FromTextAndIcon(d, "Drives", 44, 1);
  drives->SetCaptionContent(d);
  drives->SetColorize(0xff007f1b);
  ZButton* favourites = addColumnButton("Favourites", "Favourites");
  ZContentRef f;
  ZContentRef::FromTextAndIcon(f, "Favourites", 109, 1);
  favourites->SetCaptionContent(f);
  favourites->SetColorize(0xff7f0000);
}

void ZDirectoryTree::OnButton(ZEventArgs32* args) {
  auto* button = static_cast<ZControl*>(args->sender);
  const ZString& id = button->Id();
  if (id == "create") return OnCreateDirectory();
  if (id == "rename") return OnRenameDirectory();
  if (id == "delete") return OnDeleteDirectory();
  // Must keep the order of the table in CreateButtonBar: the position found here indexes
  // quickAccessPaths, so "Desktop" gives 2.
  static const char* const kQuick[] = {"Root", "Home", "Desktop", "Documents", "Downloads"};
  for (int32_t i = 0; i < 5; ++i)
    if (id == kQuick[i]) return OnQuickAccess(i);
  if (id == "Drives") return OnDrives();
  if (id == "Favourites") return OnFavourites();
}

void ZDirectoryTree::ClosePopup() {
  ZPopupMenu* menu = popup_;
  // Cleared before the menu closes, so that an event it sends while closing no longer matches
  // popup_ and is ignored.
  popup_ = nullptr;
  if (!menu) return;
  menu->CloseIfOpen();
  menu->DeleteMenu();
}

void ZDirectoryTree::OpenPopup(ZPopupMenu* menu, bool favourites) {
  ClosePopup();
  popup_ = menu;
  popupIsFavourites_ = favourites;
  menu->choiceEvent.Connect(this, &ZDirectoryTree::OnPopupChoice);
  menu->destroyEvent.Connect(this, &ZDirectoryTree::OnPopupDestroyed);
  menu->Position(this);
  menu->Show();
}

void ZDirectoryTree::OnPopupDestroyed(ZEventArgs24* args) {
  // A menu already replaced may be destroyed late; the comparison keeps it from clearing the
  // pointer to its successor.
  if (args->sender == popup_) popup_ = nullptr;
}

void ZDirectoryTree::OnPopupChoice(ZEventArgs24* args) {
  // Choices from a replaced menu are dropped, because popupPaths may by now hold the paths of
  // another one.
  if (args->sender != popup_ || args->value < 0) return;
  int32_t value = static_cast<int32_t>(args->value);
  if (popupIsFavourites_)
    OnFavouriteChosen(value);
  else
    OnDriveChosen(value);
}

void ZDirectoryTree::OnDrives() {
  popupPaths.Free();
  ZFile::GetDriveList(popupPaths);
  if (popupPaths.IsEmpty()) return;
  auto* menu = new ZPopupMenu(this, ZString("Menu"));
  // The item's value is its index in popupPaths, which OnDriveChosen looks up.
  for (int32_t i = 0; i < popupPaths.Count(); ++i) menu->AddItem(popupPaths[i], 44, i);
  OpenPopup(menu, false);
}

void ZDirectoryTree::OnFavourites() {
  ZStringArray paths;
  GetFavouriteMenuPaths(paths);
  auto* menu = new ZPopupMenu(this, ZString("Menu"));
  for (int32_t i = 0; i < paths.Count(); ++i) menu->AddItem(paths[i], 42, i);
  if (!paths.IsEmpty()) menu->AddSeparator();
  // The commands are added even when there are no favourites, so the first one can be stored from
  // here.
  menu->AddItem(ZString("Add selected directory to favourites"), 12, kFavouriteAddValue);
  menu->AddItem(ZString("Remove selected directory from favourites"), 13, kFavouriteRemoveValue);
  OpenPopup(menu, true);
}

void ZDirectoryTree::OnCreateDirectory() {
  ZDirectoryItem* parentItem = selection_ ? selection_ : root_;
  if (!parentItem) return;
  for (ZDirectoryItem* a = parentItem; a; a = a->parent)
    if (a->undecodable) return;
  ZString parentPath = GetItemPath(parentItem);
  // The computer itself is no folder, so nothing can be created directly in it.
  if (parentPath.IsEmpty()) return;
  ZString typed, info;
  if (!Questions().EditTextWithInfo(ZString("Enter new directory name"), typed, ZString(), info)) return;
  ZString path;
  if (!MakeCreatePath(parentPath, typed, path)) {
    ShowErrorMessage(InvalidDirectoryNameMessage(TrimDirectoryName(typed)));
    return;
  }
  try {
    ZFile::CreatePathRecursive(path);
  } catch (const ZException& e) {
    // The event carries the address of a local variable, so it has to run at once. If it returns
    // false the error is shown; if it returns true but the folder is still missing, the method
    // ends without a message.
    ZEventArgs24 args{nullptr, this, reinterpret_cast<int64_t>(&path)};
    if (!folderCreationEvent.ExecuteImmediately(&args)) {
      ShowErrorMessage(MarkLabelText(e.message));
    } else if (!ZFile::DirectoryExists(path)) {
      return;
    }
  }
  // The old listing does not hold the new folder; dropping it makes SelectPath read the disk again
  // and find the folder.
  Relist(parentItem);
  SelectPath(path, true);
  Refresh();
}

void ZDirectoryTree::OnRenameDirectory() {
  ZDirectoryItem* item = selection_;
  if (!CanModifyItem(item)) return;
  ZString typed = item->name, info;
  ZString title = ZFormatter("Rename directory \"{0}\" to").ArgString(item->name).Result();
  if (!Questions().EditTextWithInfo(title, typed, ZString(), info)) return;
  ZString name = TrimDirectoryName(typed);
  if (!IsValidDirectoryName(name)) {
    ShowErrorMessage(InvalidDirectoryNameMessage(name));
    return;
  }
  ZString oldPath = GetItemPath(item);
  ZString newPath = JoinPath(ExtractFilePath(oldPath), name);
  try {
    // Thrown so that a taken name is reported through the same handler as a failed rename.
    // Entering the old name unchanged ends here too.
    if (ZFile::Exists(newPath))
      throw ZException(ZString("Rename directory"),
                       ZFormatter("\"{0}\" already exists.").ArgString(newPath).Result(), 0);
    ZFile::RenameFile(oldPath, newPath, false);
    // Changed only once the rename on disk has succeeded. Items below need no update, since their
    // paths are built from this name when asked for.
    item->name = name;
    item->displayText = name;
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
  Refresh();
  PostSelectionChanged();
}

void ZDirectoryTree::OnDeleteDirectory() {
  ZDirectoryItem* item = selection_;
  if (!CanModifyItem(item)) return;
  if (!AskQuestion(DeleteDirectoryQuestion(item->name), false)) return;
  try {
    ZFile::DeleteDirectoryTree(GetItemPath(item));
    // Reached only when the deletion did not throw, so after a failure the row stays. The notice
    // is held back here and sent once below, after the refresh.
    RemoveItem(item, false);
    Refresh();
    PostSelectionChanged();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

void ZDirectoryTree::OnQuickAccess(int32_t index) {
  if (index < 0 || index >= quickAccessPaths.Count()) return;
  SetRoot(quickAccessPaths[index], true, true);
}

void ZDirectoryTree::OnDriveChosen(int32_t index) {
  if (index < 0 || index >= popupPaths.Count()) return;
  SetRoot(popupPaths[index], true, true);
}

void ZDirectoryTree::GetFavouriteMenuPaths(ZStringArray& paths) {
  // Kept in popupPaths as well, since OnFavouriteChosen receives only an index or a command value.
  ReadFavouritePaths(popupPaths);
  paths = popupPaths;
}

void ZDirectoryTree::OnFavouriteChosen(int32_t value) {
  // Only the two commands use this. It is empty for an undecodable folder or for the computer
  // itself, and then they do nothing.
  ZString current = GetChosenPath();
  if (value == kFavouriteRemoveValue || value == kFavouriteAddValue) {
    if (current.IsEmpty()) return;
    try {
      if (value == kFavouriteRemoveValue) {
        if (!RemoveFavouritePath(current)) ShowInformation(FavouriteNotPresentMessage(current));
      } else if (!AddFavouritePath(current, popupPaths)) {
        ShowInformation(FavouriteAlreadyPresentMessage(current));
      }
    } catch (const ZException& e) {
      ShowErrorMessage(MarkLabelText(e.message));
    }
    return;
  }
  if (value < 0 || value >= popupPaths.Count()) return;
  ZString path = popupPaths[value];
  if (ZFile::DirectoryExists(path)) {
    // The root goes back to the computer first, so that a favourite outside the present root can
    // be reached.
    SetRoot(ZString(), true, true);
    SelectPath(path, true);
    return;
  }
  // A favourite whose folder is gone is kept unless the user agrees to remove it.
  if (!AskQuestion(FavouriteMissingQuestion(path), true)) return;
  try {
    RemoveFavouritePath(path);
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
  }
}

// ---- Definition keys ----

namespace {

ZControl* TreeControl(ZControl* parent) { return new ZTreeControl(parent, ZString()); }
// A tree made from a definition starts at the empty root, lists folders only and is decorated.
ZControl* DirectoryTree(ZControl* parent) { return new ZDirectoryTree(parent, ZString(), ZString(), false, true); }

}  // namespace

void RegisterTreeControls() {
  static const ZElementCreatorRow rows[] = {{"treecontrol", MakeCreator<TreeControl>},
                                            {"directorytree", MakeCreator<DirectoryTree>}};
  SupplyElementCreators(rows);
}
