// ZDataItem: a node of the data tree, the document model of every settings file,
// definition and database. An item has a name, one ZVariant value, an ordered list
// of attributes (hashed key and value) and an ordered list of subitems.
//
//   ZDataItem root(ZString("Settings"));
//   root.SetAttribute(ZHashedKey("Version"), ZVariant(int32_t(3)));
//   ZDataItem* p = root.GetOrAddSubItem(ZString("Plugin"));
//   if (root.HasAttribute(ZHashedKey("Version"))) use(root.GetCachedAttribute());
//
// Pitfalls:
//  - Attribute keys ignore the case of ASCII letters; subitem names ignore case and
//    accents. Lookups are linear; the first match wins.
//  - Subitems come from a shared pool and are owned by their parent; never delete
//    one with `delete`: use DeleteSubItem or Delete.
//  - The caches hold plain pointers into the item's lists: they are set only by
//    HasAttribute / HasSubItem(Recursive) and emptied when what they point at goes.
//  - A tree has no lock: one thread at a time may change it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "data/variant.h"

class ZStream;
class ZDataItem;
namespace kv::data_internal {
class TextReleaser;
}

// An object hung on an item or list by code outside the tree; deleted with its
// holder when the holder owns it.
class ZAttachedObject {
 public:
  virtual ~ZAttachedObject() = default;
};

struct ZAttachmentSlot {
  static constexpr int32_t kHoldsObject = 2;
  // The flag beside the tag: three slots in every item, 16 bytes each.
  int32_t tag = 0;
  bool owns = false;
  ZAttachedObject* object = nullptr;
  // Deletes an owned object and empties the slot; an empty slot costs a test.
  void Release() {
    if (tag != 0 || object != nullptr || owns) ReleaseHeld();
  }
  void ReleaseHeld();
};

struct ZAttributeNode {
  ZAttributeNode* previous = nullptr;
  ZAttributeNode* next = nullptr;
  ZHashedKey key;
  ZVariant value;
};

// The global pool of attribute nodes.
class ZAttributePool {
 public:
  // A default-constructed node; the caller sets key and value.
  static ZAttributeNode* Allocate();
  // Destroys the node and returns its storage.
  static void Free(ZAttributeNode* node);
};

class ZAttributeList {
 public:
  ZAttributeList() = default;
  ZAttributeList(const ZAttributeList&) = delete;
  ZAttributeList& operator=(const ZAttributeList&) = delete;
  ~ZAttributeList() { Clear(); }

  ZAttributeNode* First() const { return first_; }
  ZAttributeNode* Last() const { return last_; }
  int32_t Count() const { return count_; }

  void Append(ZAttributeNode* node);
  // Unlinks the node; unless keep, frees it.
  void Remove(ZAttributeNode* node, bool keep = false);
  // The first node with an equal key, or null.
  ZAttributeNode* Find(const ZHashedKey& key) const;
  // Frees every node.
  void Clear();
  // unlinkOnly: the nodes stay alive for whoever owns them, with both links
  // null; else every node and what its key and value own is freed. The list is
  // empty after either; its attachment is left alone.
  void Clear(bool unlinkOnly);
  // Replaces the nodes by copies of the other's, in order.
  void Assign(const ZAttributeList& other);
  // Moves every node of other, in order, to the end of this list.
  void TakeAll(ZAttributeList& other);

  ZAttachmentSlot attachment;

 private:
  friend class ZDataItem;
  // Destroys every node and links its storage into freed, for the pool to take
  // back in one go; the list is empty after it, its attachment left alone.
  // Returns how many nodes were linked.
  int32_t DestroyNodesInto(void*& freed, kv::data_internal::TextReleaser& texts);
  // The same for a chain of nodes whose list is dropped with them, left as it is.
  static int32_t DestroyNodes(ZAttributeNode* first, void*& freed, kv::data_internal::TextReleaser& texts);

  ZAttributeNode* first_ = nullptr;
  ZAttributeNode* last_ = nullptr;
  int32_t count_ = 0;
};

// The deepest nesting of items that every reader of a tree accepts (the root counts
// as the first level) and the XML writer writes; deeper data is damaged, so walks of
// a tree that was read never go deeper than this.
constexpr int32_t kMaxTreeDepth = 1000;
// The most bytes a compressed tree may inflate to when read (a few MB can otherwise
// inflate to GBs); more is refused with "Decompressed data exceeds the allowed size.".
constexpr int64_t kMaxInflatedTree = int64_t(64) << 20;
// The most memory the items and attributes of one tree read from outside may take
// (each item several hundred bytes, whatever its size in the file); more is refused
// with "The data is too large: reading it takes more than 512 MB of memory.".
constexpr int64_t kMaxTreeMemory = int64_t(512) << 20;

struct ZDataItemList {
  ZDataItem* first = nullptr;
  ZDataItem* last = nullptr;
  int32_t count = 0;
  ZAttachmentSlot attachment;
};

class ZDataItem {
 public:
  // How ReadValueBufferExact treats a value shorter than the block.
  enum ExactMode : int32_t { kExactStrict = 0, kExactKeepRest = 1, kExactZeroRest = 2 };

  ZDataItem() = default;
  template <int N>
  explicit ZDataItem(const ZStringT<N>& name) : name_(name) {}
  explicit ZDataItem(const char* name) : name_(name) {}
  ZDataItem(const ZDataItem&) = delete;
  ZDataItem& operator=(const ZDataItem&) = delete;
  ~ZDataItem();

  // A new item from the item pool, as subitems are made. Free it with Delete().
  static ZDataItem* NewPooled(const ZString& name);

  // --- plain fields ---------------------------------------------------------------
  const ZString& Name() const { return name_; }
  template <int N>
  void SetName(const ZStringT<N>& name) {
    name_ = name;
  }
  ZVariant& Value() { return value_; }
  const ZVariant& Value() const { return value_; }
  ZDataItem* Parent() const { return parent_; }
  ZDataItem* Next() const { return next_; }
  ZDataItem* Previous() const { return previous_; }
  ZDataItem* FirstSubItem() const { return subItems_.first; }
  ZDataItem* LastSubItem() const { return subItems_.last; }
  int32_t SubItemCount() const { return subItems_.count; }
  ZDataItemList& SubItems() { return subItems_; }
  ZAttributeList& Attributes() { return attributes_; }
  const ZAttributeList& Attributes() const { return attributes_; }

  // --- attributes --------------------------------------------------------------------
  void SetAttribute(const ZHashedKey& key, const ZVariant& value);
  bool HasAttribute(const ZHashedKey& key);
  // Throws "There is no attribute in the cache. ..." when the last HasAttribute failed.
  const ZVariant& GetCachedAttribute() const;
  // Throws "Could not find required attribute ({0})."
  const ZVariant& GetRequiredAttribute(const ZHashedKey& key) const;
  ZString GetAttributeText(const ZHashedKey& key, const ZString& defaultText) const;
  // The value as ZVariant::AsInt / AsInt64 reads it; defaultValue when there is none.
  int32_t GetAttributeInt(const ZHashedKey& key, int32_t defaultValue) const;
  int64_t GetAttributeInt64(const ZHashedKey& key, int64_t defaultValue) const;
  // True when the value (AsInt64) is not 0.
  bool GetAttributeFlag(const ZHashedKey& key, bool defaultValue) const;
  // The item, or an item that stays empty when it is null: the readers above then
  // give their defaults for a node that may be missing.
  static const ZDataItem& OrEmpty(const ZDataItem* item);
  // Null when there is none; does not touch the cache.
  const ZVariant* FindAttribute(const ZHashedKey& key) const;
  void RemoveAttribute(const ZHashedKey& key);

  // --- value as bytes --------------------------------------------------------------------
  void SetValueBuffer(const void* data, int64_t size, bool compress) {
    value_.SetBuffer(data, size, compress);
  }
  // More than limit bytes out of the value (as inflated) is refused with
  // "Decompressed data exceeds the allowed size."; a value read from outside is
  // held to the tree's limit or, smaller, the size its reader can take.
  void ReadValueBuffer(ZStream& stream, bool decompress, int64_t limit = kMaxInflatedTree) const;
  // Reads at most size bytes into the caller's block (see ExactMode); returns the count.
  int32_t ReadValueBufferExact(void* block, int32_t size, bool decompress, int32_t mode) const;

  // --- subitems ------------------------------------------------------------------------------
  bool HasSubItem(const ZString& name);
  bool HasSubItemRecursive(const ZString& name);
  // Throws "There is no subitem in the cache. ..." when the last HasSubItem failed.
  ZDataItem* GetCachedSubItem() const;
  ZDataItem* FindSubItem(const ZString& name) const;
  // Throws "Could not find required subitem ({0})."
  ZDataItem* GetRequiredSubItem(const ZString& name) const;
  ZDataItem* GetOrAddSubItem(const ZString& name);
  ZDataItem* FindSubItemWithAttribute(const ZString& name, const ZHashedKey& key, const ZVariant& value);
  ZDataItem* GetOrAddSubItemWithAttribute(const ZString& name, const ZHashedKey& key,
                                          const ZVariant& value);
  ZDataItem* FindSubItemWithValue(const ZString& name, const ZString& text) const;
  ZDataItem* GetOrAddSubItemWithValue(const ZString& name, const ZString& text);
  // Appends a new pooled subitem with the name.
  ZDataItem* AddSubItem(const ZString& name);
  ZDataItem* AddSubItem(ZString&& name);
  // The same with the name made in place from a run of UTF-16 units or of bytes
  // (each byte one character).
  ZDataItem* AddSubItemUtf16(const char16_t* name, int32_t n);
  ZDataItem* AddSubItemLatin1(const char* name, int32_t n);
  void RemoveSubItems(const ZString& name);
  void RemoveAllSubItems();
  // Unlinks the subitem; unless keep, destroys it. A kept item is the caller's:
  // free it with Delete().
  void DeleteSubItem(ZDataItem* item, bool keep = false);
  // A subitem leaves its parent and is freed; a root drops its subitems and is
  // freed with the heap (only for roots made with new) or the pool.
  void Delete();
  int32_t CountSubItemsRecursive(const ZString& name) const;
  void CollectSubItemsRecursive(const ZString& name, ZPtrArray<ZDataItem>& out) const;
  // Items with the name (at any depth) whose "A B" attribute text the filter
  // matches; Filter has `bool Matches(const ZString&) const`.
  template <typename Filter>
  int32_t CountMatchingSubItems(const ZString& name, const ZHashedKey& keyA, const ZHashedKey& keyB,
                                const Filter& filter) const;
  // Stable sort by the text of one attribute (missing: the empty text), ignoring
  // case and accents.
  void SortSubItems(const ZHashedKey& key);
  // Stable by the subitems' names (ignoring case), so that items of one name stand together.
  void GroupSubItemsByName();
  // Takes the subitem at position from out and puts it at position to (0 or less: the
  // head; at or past the last: the end); a from outside the subitems does nothing.
  void MoveSubItem(int32_t from, int32_t to);

  // --- whole items -----------------------------------------------------------------------------
  // Empties value, attributes, subitems, caches and the two low flag bits; the name stays.
  void Clear();
  void Assign(const ZDataItem& other);
  void MergeFrom(const ZDataItem& other);
  // Appends deep copies of every subitem of from.
  void CopySubItems(const ZDataItem& from);
  // Swaps names, values, attributes and subitems with another root item; caches
  // are emptied. Neither item may be a subitem of the other.
  void SwapContents(ZDataItem& other);

  // --- XML ---------------------------------------------------------------------------------------
  // Replaces the item with the document read; on failure the item is unchanged.
  void ReadXml(ZStream& stream, bool keepLineBreaks);
  // As ReadXml, accepting zlib-compressed XML as well.
  void LoadXml(ZStream& stream);
  void WriteXml(ZStream& stream, bool compress, bool compact) const;

  // --- packed data and the load and save forms (data/zbx.h, data/load_save.h) ----------------
  // Any stored form: ZBX or XML, plain or compressed, or the '$' text.
  void Load(ZStream& stream);
  void SaveToFile(const ZString& path, bool compress) const;
  void SaveXmlToFile(const ZString& path, bool compress) const;
  ZString ToText() const;
  void WriteZbx(ZStream& stream, bool compress) const;
  void ReadZbx(ZStream& stream);
  void LoadZbx(ZStream& stream);

  // Mixes a second tree into target by draws of the shared random state; the
  // source is consumed: source subitems that met a target subitem are deleted.
  static void RandomMerge(ZDataItem& target, ZDataItem& source, bool deep);

 private:
  friend class ZTreeIterator;
  friend class XmlTreeBuilder;

  void AppendChild(ZDataItem* child);
  void Unlink(ZDataItem* child);
  // Copies name, value and attributes (not subitems) of other.
  void CopyNode(const ZDataItem& other);
  void DestroySubItems();
  static void FreeItem(ZDataItem* item);
  // A pooled subitem appended last, its name written in place by write(name).
  template <typename Write>
  ZDataItem* AddPooledChild(Write&& write);

  // In this order, so that what a reader writes and a teardown reads lies in the
  // first four cache lines of a pooled item: links, lists, caches, the value with
  // a short text, the name's header and a name of up to 11 characters. The rest
  // of the name's room lies past them, touched only by a longer name.
  ZDataItem* previous_ = nullptr;
  ZDataItem* next_ = nullptr;
  ZDataItem* parent_ = nullptr;
  ZDataItemList subItems_;
  ZAttributeList attributes_;
  ZAttributeNode* attributeCache_ = nullptr;
  ZDataItem* subItemCache_ = nullptr;
  bool pooled_ = false;

 public:
  uint8_t flags = 0;
  ZAttachmentSlot attachment;

 private:
  ZVariant value_;
  ZString name_;
};

class ZBufferedWriter;
// A name for the packed writer: an 8-bit text as its bytes, a UTF-16 text as UTF-8,
// then a zero byte when withTerminator. Copied into the writer's buffer when the
// bytes fit, else the pending bytes go to the stream first and these follow directly.
void WriteStringToZbxBuffer(const ZString& text, ZBufferedWriter& writer, bool withTerminator);

// Names of subitems compare ignoring case and accents over their whole length.
bool SameItemName(const ZString& a, const ZString& b);

template <typename Filter>
int32_t ZDataItem::CountMatchingSubItems(const ZString& name, const ZHashedKey& keyA,
                                         const ZHashedKey& keyB, const Filter& filter) const {
  int32_t count = 0;
  std::vector<const ZDataItem*> pending{this};
  while (!pending.empty()) {
    const ZDataItem* item = pending.back();
    pending.pop_back();
    for (ZDataItem* c = item->subItems_.first; c != nullptr; c = c->next_) {
      if (SameItemName(c->name_, name)) {
        ZString joined = c->GetAttributeText(keyA, ZString());
        joined.Append(ZString(" "));
        joined.Append(c->GetAttributeText(keyB, ZString()));
        if (filter.Matches(joined)) ++count;
      }
      if (c->subItems_.first != nullptr) pending.push_back(c);
    }
  }
  return count;
}

// Walks the subitems of one item, optionally only those with a name or a prefix.
class ZSubItemIterator {
 public:
  void Begin(const ZDataItem& item, bool beforeFirst);
  void BeginNamed(const ZDataItem& item, const ZString& name);
  bool Next();
  bool NextNamed();
  bool NextWithPrefix();
  ZDataItem* Current() const { return current_; }

 private:
  ZDataItem* current_ = nullptr;
  bool beforeFirst_ = false;
  ZString name_;
};

// Depth-first walk of a tree: the item itself, then each subitem before its subtree.
class ZTreeIterator {
 public:
  void Begin(ZDataItem& item);
  bool Next();
  ZDataItem* Current() const { return current_; }
  void Clear();

 private:
  ZDataItem* root_ = nullptr;
  ZDataItem* current_ = nullptr;
  bool started_ = false;
};
