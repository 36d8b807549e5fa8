/*
 * Keeps a tree of named items, each with a value, a linked list of attributes and a linked list of
 * subitems, in storage drawn from two shared pools. New nodes and items are filled while still
 * loose and linked in afterwards, so a failed copy or allocation leaves the lists whole. Walking,
 * copying and destroying run in loops over the links instead of recursing, so depth costs no
 * stack. A Has... lookup stores its result in the item for the matching GetCached... call, and
 * code that unlinks, frees or swaps what such a cache may name has to reset it. Teardown repeats
 * by hand what the destructors do, so a new owning member has to be released in both places.
 */
#include "data/data_item.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "core/exception.h"
#include "data/object_pool.h"
#include "data/sub_item_index.h"
#include "data/tree_budget_p.h"
#include "io/stream.h"
#include "text/buffered_io.h"
#include "text/formatter.h"
#include "text/text_codec.h"

namespace {

// Items start on a cache line, so that the members laid out for it (see the
// header) lie in the first four lines of the slot.
using ItemPool = kv::data_internal::BlockPool<sizeof(ZDataItem), 64, 256>;
using NodePool = kv::data_internal::BlockPool<sizeof(ZAttributeNode), alignof(ZAttributeNode)>;

// Never destroyed: items may be freed from other statics' destructors at exit.
ItemPool& Items() {
  static auto* pool = new ItemPool();
  return *pool;
}
NodePool& Nodes() {
  static auto* pool = new NodePool();
  return *pool;
}

ZString WithPlaceholder(const char* pattern, const ZString& value) {
  return ZFormatter(pattern).ArgString(value).Result();
}

}  // namespace

namespace kv::data_internal {

// Releasing a text reads its buffer's count, a miss of its own for each: a
// teardown asks for the buffer when it meets the text and releases it a few
// texts later, so the misses overlap instead of following one another.
class TextReleaser {
 public:
  TextReleaser() = default;
  TextReleaser(const TextReleaser&) = delete;
  TextReleaser& operator=(const TextReleaser&) = delete;
  // Releases what the ring still holds, up to 16 buffers; the other buffers went out in Add.
  ~TextReleaser() {
    for (char16_t* p : ring_)
      if (p != nullptr) kv::core_internal::ReleaseHeap(p);
  }
  template <int N>
  void Add(ZStringT<N>& text) {
    Add(text.TakeHeap());
  }
  // A buffer taken from a text whose storage is reused without its destructor.
  void Add(char16_t* heap) {
    // Short texts without a heap buffer take no slot, so the delay counts real buffers only.
    if (heap == nullptr) return;
    __builtin_prefetch(kv::core_internal::HeaderOf(heap), 1);
    // The slot about to be filled holds the oldest buffer, added 16 calls earlier: the 17th buffer
    // goes into slot 0 and releases the first one.
    char16_t* old = ring_[at_];
    ring_[at_] = heap;
    at_ = (at_ + 1) & (kDepth - 1);
    if (old != nullptr) kv::core_internal::ReleaseHeap(old);
  }

  // A teardown chases links: each item's and node's address comes from the one
  // before it, so prefetching what a link names comes too late. Objects made one
  // after another lie one slot apart, though (the pools hand out runs in order),
  // so the step between the last two predicts the ones some steps on (more than
  // one memory latency ahead, as a loaded machine's is: a node takes less time
  // than an item).
  template <typename Pool, int kSteps>
  static void Ahead(const void* p, const void*& last) {
    // Addresses as numbers: the guess may lie outside any block.
    const auto at = reinterpret_cast<uintptr_t>(p);
    // On the first call last is null, so the step is the whole address, lies outside kNear and
    // gives no guess. With items at 0x1000 and then 0x1200 the step is 512, and kSteps of 8 asks
    // for the slot at 0x2200. A backward walk works too, as a negative step wraps round in the
    // unsigned sum.
    const auto step = static_cast<intptr_t>(at - reinterpret_cast<uintptr_t>(last));
    last = p;
    if (step >= -kNear && step <= kNear)
      Pool::PrefetchSlot(reinterpret_cast<const void*>(at + static_cast<uintptr_t>(kSteps * step)));
  }
  // Items and nodes come from different pools, so each kind keeps its own last address; a step
  // taken between the two would predict nothing.
  const void* lastItem = nullptr;
  const void* lastNode = nullptr;

 private:
  // Must stay a power of two: Add wraps at_ with a mask, 15 + 1 giving 16 & 15 = 0.
  static constexpr int kDepth = 16;
  // A larger step in bytes means the two objects were not neighbours in a run, so no guess is made
  // from it.
  static constexpr intptr_t kNear = 1024;
  char16_t* ring_[kDepth] = {};
  int at_ = 0;
};

}  // namespace kv::data_internal

using kv::data_internal::TextReleaser;

// The one test for equal names behind finding, counting, removing and iterating; sorting, grouping
// and prefixes use CompareRangeNoCase, which ignores case as well.
bool SameItemName(const ZString& a, const ZString& b) {
  return a.EqualsNoCase(b);
}

// An object is deleted only if the slot both holds and owns it. The fields are reset in either
// case, and with owns false a second call cannot delete again.
void ZAttachmentSlot::ReleaseHeld() {
  if (tag == kHoldsObject && owns) delete object;
  tag = 0;
  object = nullptr;
  owns = false;
}

// ---------------------------------------------------------------------------
// Attribute nodes and lists

namespace kv::data_internal {

// The size is fixed text and does not follow a limit set through TreeMemoryLimit().
const char kTreeTooLarge[] = "The data is too large: reading it takes more than 512 MB of memory.";

// Returns a reference to the atomic itself, so a caller can change the limit at run time; it
// starts at kMaxTreeMemory on first use.
std::atomic<int64_t>& TreeMemoryLimit() {
  static std::atomic<int64_t> limit{kMaxTreeMemory};
  return limit;
}

// Reaching the limit exactly is allowed: with a limit of 100 and 90 used, taking 10 passes and 1
// more throws. The refused bytes stay counted.
void TreeMemoryBudget::Take(int64_t bytes) {
  used_ += bytes;
  if (used_ > limit_) ZException::Throw(kTreeTooLarge);
}

}  // namespace kv::data_internal

using kv::data_internal::TreeMemoryBudget;

// The charge comes before the storage is taken, so a refused charge has nothing to give back. The
// node belongs to the caller until it is appended to a list.
ZAttributeNode* ZAttributePool::Allocate() {
  TreeMemoryBudget::Charge(sizeof(ZAttributeNode));
  // Default-initialised: every member has its initialiser, so nothing is zeroed twice.
  return new (Nodes().Take()) ZAttributeNode;
}

// Accepts null. The node must already be out of its list, as its neighbours' links are not
// touched.
void ZAttributePool::Free(ZAttributeNode* node) {
  if (node == nullptr) return;
  node->~ZAttributeNode();
  Nodes().Give(node);
}

// Takes over the node. Its old links are overwritten unread, so it must not be in a list, and no
// check for an equal key is made.
void ZAttributeList::Append(ZAttributeNode* node) {
  node->next = nullptr;
  node->previous = last_;
  if (last_ != nullptr)
    last_->next = node;
  else
    first_ = node;
  last_ = node;
  ++count_;
}

// The node must belong to this list, which is not checked. With keep the caller owns it
// afterwards; otherwise it is freed, and any cached pointer to it has to be cleared first, as
// RemoveAttribute does.
void ZAttributeList::Remove(ZAttributeNode* node, bool keep) {
  if (node->previous != nullptr)
    node->previous->next = node->next;
  else
    first_ = node->next;
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    last_ = node->previous;
  node->previous = node->next = nullptr;
  --count_;
  if (!keep) ZAttributePool::Free(node);
}

// Linear search; should a key occur twice, the earlier node wins.
ZAttributeNode* ZAttributeList::Find(const ZHashedKey& key) const {
  for (ZAttributeNode* n = first_; n != nullptr; n = n->next)
    if (n->key.Compare(key) == 0) return n;
  return nullptr;
}

// Empties the list before taking its nodes apart, so it never points at chained storage. The count
// returned is what GiveChain needs along with the chain.
int32_t ZAttributeList::DestroyNodesInto(void*& freed, TextReleaser& texts) {
  ZAttributeNode* n = first_;
  first_ = last_ = nullptr;
  count_ = 0;
  return DestroyNodes(n, freed, texts);
}

// Works on bare nodes and leaves the list that held them as it was: the caller has to empty that
// list or give up its storage too. The nodes are only added to freed; they return to the pool when
// the caller passes the chain to GiveChain.
int32_t ZAttributeList::DestroyNodes(ZAttributeNode* n, void*& freed, TextReleaser& texts) {
  int32_t count = 0;
  while (n != nullptr) {
    // Read before Chain, which writes its own link into this node's storage.
    ZAttributeNode* next = n->next;
    // The next node's lines are asked for while this one is taken apart.
    if (next != nullptr) NodePool::PrefetchSlot(next);
    TextReleaser::Ahead<NodePool, 12>(n, texts.lastNode);
    // What the destructor would do, reading the node but writing only the link
    // that chains its storage: the lines of a large tree then need no writing
    // back on their way out of the cache.
    texts.Add(n->key.text.HeapBuffer());
    texts.Add(n->value.text_.HeapBuffer());
    // Blocks are dropped at once; only text buffers go through the ring.
    if (n->value.block_ != nullptr) n->value.DropBlock();
    NodePool::Chain(freed, n);
    n = next;
    ++count;
  }
  return count;
}

// The attachment is released even if the list has no nodes. Owners that cache a node must reset
// that pointer themselves.
void ZAttributeList::Clear() {
  if (first_ != nullptr) {
    void* freed = nullptr;
    TextReleaser texts;
    const int32_t n = DestroyNodesInto(freed, texts);
    Nodes().GiveChain(freed, n);
  }
  attachment.Release();
}

// Copies keys and values only: this list's attachment is released by Clear, and the other's is not
// copied.
void ZAttributeList::Assign(const ZAttributeList& other) {
  if (this == &other) return;
  // Copies are made before the old nodes go, so a failure leaves the list whole.
  ZAttributeList copy;
  for (ZAttributeNode* n = other.first_; n != nullptr; n = n->next) {
    ZAttributeNode* c = ZAttributePool::Allocate();
    try {
      c->key = n->key;
      c->value.Assign(n->value);
    } catch (...) {
      // The node is not in the copy yet, so nothing else would free it.
      ZAttributePool::Free(c);
      throw;
    }
    copy.Append(c);
  }
  Clear();
  TakeAll(copy);
}

// Splices the whole chain on in constant time: a, b taking c, d becomes a, b, c, d with count 4.
// Nodes keep their addresses, nothing is allocated, and attachments stay where they are. The other
// list must be a different one.
void ZAttributeList::TakeAll(ZAttributeList& other) {
  // Without this return an empty list would set last_ to null and lose the end of this one.
  if (other.first_ == nullptr) return;
  if (last_ != nullptr) {
    last_->next = other.first_;
    other.first_->previous = last_;
  } else {
    first_ = other.first_;
  }
  last_ = other.last_;
  count_ += other.count_;
  other.first_ = other.last_ = nullptr;
  other.count_ = 0;
}

// ---------------------------------------------------------------------------
// Items: life cycle

ZDataItem* ZDataItem::NewPooled(const ZString& name) {
  // The new item has no parent: the caller must either append it or pass it to FreeItem.
  TreeMemoryBudget::Charge(sizeof(ZDataItem));
  void* storage = Items().Take();
  ZDataItem* item;
  try {
    item = new (storage) ZDataItem(name);
  } catch (...) {
    // The constructor did not finish, so there is no item to destroy, only storage to return.
    Items().Give(storage);
    throw;
  }
  item->pooled_ = true;
  return item;
}

// Does not unlink the item, so it must already be out of its parent's list. Its whole subtree goes
// with it.
void ZDataItem::FreeItem(ZDataItem* item) {
  // Read before the destructor ends the item's life; the flag decides whether the storage belongs
  // to the pool or to the heap.
  bool pooled = item->pooled_;
  if (pooled) {
    item->~ZDataItem();
    Items().Give(item);
  } else {
    delete item;
  }
}

// DestroySubItems releases pooled items by hand in this same order, so a change here needs the
// same change there.
ZDataItem::~ZDataItem() {
  attachment.Release();
  attributes_.Clear();
  DestroySubItems();
  subItems_.attachment.Release();
}

// Iterative, so that a deep tree cannot overflow the stack: each child's own
// children are spliced in front of the rest of the work list before the child is
// destroyed. Items thus go in document order, the order a reader made them in, so
// their storage is walked (and handed back to the pool) in address order.
void ZDataItem::DestroySubItems() {
  ZDataItem* work = subItems_.first;
  subItems_.first = subItems_.last = nullptr;
  subItems_.count = 0;
  subItemCache_ = nullptr;
  // Pooled storage goes back in chains, one lock for many items.
  constexpr int kChain = 256;
  void* freed = nullptr;
  void* freedNodes = nullptr;
  int32_t chained = 0;
  int32_t chainedNodes = 0;
  TextReleaser texts;
  while (work != nullptr) {
    ZDataItem* item = work;
    work = item->next_;
    // With B, C left to do and an item holding a1, a2, the work list becomes a1, a2, B, C. Only
    // next_ is kept right from here on; parent_ and previous_ are stale and must not be followed.
    if (item->subItems_.first != nullptr) {
      item->subItems_.last->next_ = work;
      work = item->subItems_.first;
    }
    // Each item's address comes from the one before it: asking for all lines of
    // the next now overlaps its misses with this item's nodes and texts.
    if (work != nullptr) ItemPool::PrefetchSlot(work);
    TextReleaser::Ahead<ItemPool, 8>(item, texts.lastItem);
    if (!item->pooled_) {
      // Its subitems are already in the work list. Were they still linked here, the destructor
      // would destroy them a second time.
      item->subItems_.first = item->subItems_.last = nullptr;
      item->subItems_.count = 0;
      item->parent_ = item->previous_ = item->next_ = nullptr;
      delete item;
      continue;
    }
    // What the destructor would do, in its order, for an item whose subitems are
    // already in the work list: only what owns something is touched, and the
    // storage is reused, not destroyed a second time.
    // The storage is reused as it stands: what owns nothing is read, not written
    // (see DestroyNodes).
    item->attachment.Release();
    if (item->attributes_.first_ != nullptr)
      chainedNodes += ZAttributeList::DestroyNodes(item->attributes_.first_, freedNodes, texts);
    item->attributes_.attachment.Release();
    item->subItems_.attachment.Release();
    texts.Add(item->value_.text_.HeapBuffer());
    if (item->value_.block_ != nullptr) item->value_.DropBlock();
    texts.Add(item->name_.HeapBuffer());
    ItemPool::Chain(freed, item);
    // Only items are counted towards a full chain; the node chain goes back with them, however
    // long it has become. The ring may still hold texts of these items, which is fine, as it holds
    // the buffers and not the storage.
    if (++chained == kChain) {
      Nodes().GiveChain(freedNodes, chainedNodes);
      Items().GiveChain(freed, chained);
      freed = freedNodes = nullptr;
      chained = chainedNodes = 0;
    }
  }
  // The rest, which for an item without subitems is an empty chain with count 0.
  Nodes().GiveChain(freedNodes, chainedNodes);
  Items().GiveChain(freed, chained);
}

// Takes over a child that is in no list; its old links are overwritten unread.
void ZDataItem::AppendChild(ZDataItem* child) {
  child->parent_ = this;
  child->next_ = nullptr;
  child->previous_ = subItems_.last;
  if (subItems_.last != nullptr)
    subItems_.last->next_ = child;
  else
    subItems_.first = child;
  subItems_.last = child;
  ++subItems_.count;
}

// The child must be a direct subitem of this item, which DeleteSubItem checks for its callers.
// Afterwards it has no owner: it has to be appended somewhere or freed.
void ZDataItem::Unlink(ZDataItem* child) {
  if (child->previous_ != nullptr)
    child->previous_->next_ = child->next_;
  else
    subItems_.first = child->next_;
  if (child->next_ != nullptr)
    child->next_->previous_ = child->previous_;
  else
    subItems_.last = child->previous_;
  child->previous_ = child->next_ = child->parent_ = nullptr;
  --subItems_.count;
  if (subItemCache_ == child) subItemCache_ = nullptr;
}

// ---------------------------------------------------------------------------
// Attributes

void ZDataItem::SetAttribute(const ZHashedKey& key, const ZVariant& value) {
  // An existing attribute keeps its node and its place in the order, so cached pointers to it stay
  // good and show the new value.
  if (ZAttributeNode* n = attributes_.Find(key)) {
    n->value.Assign(value);
    return;
  }
  ZAttributeNode* n = ZAttributePool::Allocate();
  // The node joins the list only once key and value are in place, so a failure leaves the
  // attributes unchanged.
  try {
    n->key.Assign(key.text);
    n->value.Assign(value);
  } catch (...) {
    ZAttributePool::Free(n);
    throw;
  }
  attributes_.Append(n);
}

// A miss clears the cache, so a following GetCachedAttribute throws instead of returning the
// result of an earlier call.
bool ZDataItem::HasAttribute(const ZHashedKey& key) {
  attributeCache_ = attributes_.Find(key);
  return attributeCache_ != nullptr;
}

const ZVariant& ZDataItem::GetCachedAttribute() const {
  if (attributeCache_ == nullptr)
    ZException::Throw(
        "There is no attribute in the cache. Previous call to HasAttribute probably did not succeed.");
  return attributeCache_->value;
}

// The pointer leads into the node: it lasts until the attribute is removed or the list is cleared.
const ZVariant* ZDataItem::FindAttribute(const ZHashedKey& key) const {
  ZAttributeNode* n = attributes_.Find(key);
  return n != nullptr ? &n->value : nullptr;
}

const ZVariant& ZDataItem::GetRequiredAttribute(const ZHashedKey& key) const {
  const ZVariant* v = FindAttribute(key);
  if (v == nullptr) ZException::Throw(WithPlaceholder("Could not find required attribute ({0}).", key.text));
  return *v;
}

// The default stands for a missing attribute only; one that is present but empty is converted like
// any other. The other typed getters follow the same rule.
ZString ZDataItem::GetAttributeText(const ZHashedKey& key, const ZString& defaultText) const {
  const ZVariant* v = FindAttribute(key);
  return v != nullptr ? v->AsString() : defaultText;
}

int32_t ZDataItem::GetAttributeInt(const ZHashedKey& key, int32_t defaultValue) const {
  const ZVariant* v = FindAttribute(key);
  return v != nullptr ? v->AsInt() : defaultValue;
}

int64_t ZDataItem::GetAttributeInt64(const ZHashedKey& key, int64_t defaultValue) const {
  const ZVariant* v = FindAttribute(key);
  return v != nullptr ? v->AsInt64() : defaultValue;
}

// Any number but 0 counts as true, so 2 and -1 do as well.
bool ZDataItem::GetAttributeFlag(const ZHashedKey& key, bool defaultValue) const {
  const ZVariant* v = FindAttribute(key);
  return v != nullptr ? v->AsInt64() != 0 : defaultValue;
}

// Lets callers read through a missing item as if it had no attributes or subitems. The one empty
// item is shared by all callers, hence const.
const ZDataItem& ZDataItem::OrEmpty(const ZDataItem* item) {
  static const ZDataItem empty;
  return item != nullptr ? *item : empty;
}

void ZDataItem::RemoveAttribute(const ZHashedKey& key) {
  ZAttributeNode* n = attributes_.Find(key);
  if (n == nullptr) return;
  // Cleared before the node is freed, or GetCachedAttribute would read freed storage.
  if (attributeCache_ == n) attributeCache_ = nullptr;
  attributes_.Remove(n);
}

// Fills a fixed block from the value and returns the bytes copied. For size 8 and a value of 5
// bytes, kExactStrict throws and leaves the block untouched, kExactKeepRest copies 5 and leaves
// the last 3 as they were, and other modes copy 5 and zero the last 3.
int32_t ZDataItem::ReadValueBufferExact(void* block, int32_t size, bool decompress, int32_t mode) const {
  uint8_t* out = static_cast<uint8_t*>(block);
  if (size <= 0) return 0;
  // An empty value is no error in any mode: kExactStrict returns 0 without touching the block,
  // while a number makes it throw. The other modes zero the whole block for both, kExactKeepRest
  // included.
  if (value_.IsEmpty() || value_.IsNumber()) {
    if (mode != kExactStrict) std::memset(out, 0, size_t(size));
    if (mode == kExactStrict && value_.IsNumber()) ZException::Throw("Not a buffer variant.");
    return 0;
  }
  std::vector<uint8_t> bytes;
  try {
    // The copy below writes as many bytes as come back, so it relies on the size passed here as
    // the bound.
    bytes = value_.ReadBufferBytes(decompress, true, size);
  } catch (const ZException&) {
    if (mode == kExactStrict) throw;
    std::memset(out, 0, size_t(size));
    return 0;
  }
  int32_t n = static_cast<int32_t>(bytes.size());
  if (mode == kExactStrict && n < size) ZException::Throw("Value doesn't have correct format.");
  if (n > 0) std::memcpy(out, bytes.data(), size_t(n));
  if (mode != kExactStrict && mode != kExactKeepRest && n < size) std::memset(out + n, 0, size_t(size - n));
  return n;
}

// ---------------------------------------------------------------------------
// Subitems

bool ZDataItem::HasSubItem(const ZString& name) {
  subItemCache_ = FindSubItem(name);
  return subItemCache_ != nullptr;
}

// The match may lie at any depth, so the cached item's parent need not be this item. This item's
// own name is not tested.
bool ZDataItem::HasSubItemRecursive(const ZString& name) {
  subItemCache_ = nullptr;
  // Depth-first, each item before its subtree, without recursion.
  ZDataItem* c = subItems_.first;
  while (c != nullptr) {
    if (SameItemName(c->name_, name)) {
      subItemCache_ = c;
      return true;
    }
    if (c->subItems_.first != nullptr) {
      c = c->subItems_.first;
      continue;
    }
    while (c != this && c->next_ == nullptr) c = c->parent_;
    // The climb came back to this item, so its subtree is done. Stopping here keeps the walk from
    // going on into this item's own siblings.
    if (c == this) break;
    c = c->next_;
  }
  return false;
}

ZDataItem* ZDataItem::GetCachedSubItem() const {
  if (subItemCache_ == nullptr)
    ZException::Throw(
        "There is no subitem in the cache. Previous call to HasSubItem probably did not succeed.");
  return subItemCache_;
}

// Looks at direct subitems only and returns the first match in document order.
ZDataItem* ZDataItem::FindSubItem(const ZString& name) const {
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_)
    if (SameItemName(c->name_, name)) return c;
  return nullptr;
}

ZDataItem* ZDataItem::GetRequiredSubItem(const ZString& name) const {
  ZDataItem* c = FindSubItem(name);
  if (c == nullptr) ZException::Throw(WithPlaceholder("Could not find required subitem ({0}).", name));
  return c;
}

// Always adds, even if the name is already present; GetOrAddSubItem is the one that looks first.
ZDataItem* ZDataItem::AddSubItem(const ZString& name) {
  ZDataItem* c = NewPooled(name);
  AppendChild(c);
  return c;
}

// Lets the caller write the name straight into the new item, without a temporary string. The item
// is linked in only after the write succeeds, so a failure leaves the subitems unchanged.
template <typename Write>
ZDataItem* ZDataItem::AddPooledChild(Write&& write) {
  TreeMemoryBudget::Charge(sizeof(ZDataItem));
  // Default-initialised: every member has its initialiser, so nothing is zeroed twice.
  ZDataItem* c = new (Items().Take()) ZDataItem;
  // Set before anything can throw: FreeItem would otherwise hand pool storage to delete.
  c->pooled_ = true;
  try {
    write(c->name_);
  } catch (...) {
    FreeItem(c);
    throw;
  }
  AppendChild(c);
  return c;
}

ZDataItem* ZDataItem::AddSubItem(ZString&& name) {
  return AddPooledChild([&](ZString& to) { to = std::move(name); });
}

ZDataItem* ZDataItem::AddSubItemUtf16(const char16_t* name, int32_t n) {
  return AddPooledChild([&](ZString& to) { to.AssignUtf16(name, n); });
}

ZDataItem* ZDataItem::AddSubItemLatin1(const char* name, int32_t n) {
  return AddPooledChild([&](ZString& to) { to.AssignLatin1(name, n); });
}

ZDataItem* ZDataItem::GetOrAddSubItem(const ZString& name) {
  ZDataItem* c = FindSubItem(name);
  return c != nullptr ? c : AddSubItem(name);
}

// The search leaves the key's node in the match's attribute cache, so GetCachedAttribute can be
// called on the result. Other subitems of that name that were looked at have their caches
// overwritten too.
ZDataItem* ZDataItem::FindSubItemWithAttribute(const ZString& name, const ZHashedKey& key,
                                               const ZVariant& value) {
  int64_t visits = 0;
  ZDataItem* match = nullptr;
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_) {
    if (!SameItemName(c->name_, name)) continue;
    // Counts only subitems whose name fits: with X, Y, X and a match on the last, 2 visits are
    // reported.
    ++visits;
    if (c->HasAttribute(key) && c->attributeCache_->value.Compare(value) == 0) {
      match = c;
      break;
    }
  }
  kv::data_internal::CountAttributeLookupVisits(visits);
  return match;
}

ZDataItem* ZDataItem::GetOrAddSubItemWithAttribute(const ZString& name, const ZHashedKey& key,
                                                   const ZVariant& value) {
  if (ZDataItem* c = FindSubItemWithAttribute(name, key, value)) return c;
  ZDataItem* c = NewPooled(name);
  // The attribute is set while the item is still loose, so a failure never leaves a subitem
  // without the attribute it is looked up by.
  try {
    c->SetAttribute(key, value);
  } catch (...) {
    FreeItem(c);
    throw;
  }
  AppendChild(c);
  return c;
}

ZDataItem* ZDataItem::FindSubItemWithValue(const ZString& name, const ZString& text) const {
  // Built once, so the text is not wrapped again for each subitem compared.
  ZVariant wanted(text);
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_)
    if (SameItemName(c->name_, name) && c->value_.Compare(wanted) == 0) return c;
  return nullptr;
}

ZDataItem* ZDataItem::GetOrAddSubItemWithValue(const ZString& name, const ZString& text) {
  if (ZDataItem* c = FindSubItemWithValue(name, text)) return c;
  ZDataItem* c = NewPooled(name);
  c->value_.SetText(text);
  AppendChild(c);
  return c;
}

void ZDataItem::RemoveSubItems(const ZString& name) {
  ZDataItem* c = subItems_.first;
  while (c != nullptr) {
    // Read first, as DeleteSubItem frees the item and its links.
    ZDataItem* next = c->next_;
    if (SameItemName(c->name_, name)) DeleteSubItem(c);
    c = next;
  }
}

void ZDataItem::RemoveAllSubItems() {
  DestroySubItems();
}

// Null and items that are not direct subitems are ignored. With keep the item is only unlinked,
// and the caller then owns it and its subtree.
void ZDataItem::DeleteSubItem(ZDataItem* item, bool keep) {
  if (item == nullptr || item->parent_ != this) return;
  Unlink(item);
  if (!keep) FreeItem(item);
}

// The item is gone on return. One without a parent goes to FreeItem, so it must come from the pool
// or from new, not be a local variable or a member.
void ZDataItem::Delete() {
  if (parent_ != nullptr) {
    parent_->DeleteSubItem(this);
    return;
  }
  FreeItem(this);
}

// Depth-first, each item before its subtree, without recursion.
template <typename Visit>
static void ForEachBelow(const ZDataItem* top, Visit&& visit) {
  // The top item itself is not visited. The visitor must leave the links alone, since the walk
  // reads them after each visit.
  const ZDataItem* c = top->FirstSubItem();
  while (c != nullptr) {
    visit(c);
    if (c->FirstSubItem() != nullptr) {
      c = c->FirstSubItem();
      continue;
    }
    while (c != top && c->Next() == nullptr) c = c->Parent();
    if (c == top) break;
    c = c->Next();
  }
}

int32_t ZDataItem::CountSubItemsRecursive(const ZString& name) const {
  int32_t count = 0;
  ForEachBelow(this, [&](const ZDataItem* c) { count += SameItemName(c->name_, name) ? 1 : 0; });
  return count;
}

void ZDataItem::CollectSubItemsRecursive(const ZString& name, ZPtrArray<ZDataItem>& out) const {
  ForEachBelow(this, [&](const ZDataItem* c) {
    // Matches are added behind whatever the array already holds, and they stay owned by the tree.
    if (SameItemName(c->name_, name)) out.Add(const_cast<ZDataItem*>(c));
  });
}

// Orders by the attribute as text, ignoring case, so "10" comes before "9"; an item without the
// attribute sorts as empty text.
void ZDataItem::SortSubItems(const ZHashedKey& key) {
  if (subItems_.count < 2) return;
  std::vector<ZDataItem*> items;
  std::vector<ZString> texts;
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_) {
    items.push_back(c);
    // Fetched once per item and swapped along with it, so comparing does not search the attributes
    // again.
    texts.push_back(c->GetAttributeText(key, ZString()));
  }
  auto greater = [&](size_t i) { return texts[i].CompareRangeNoCase(0, texts[i + 1], 0) > 0; };
  auto swap = [&](size_t i) {
    std::swap(items[i], items[i + 1]);
    std::swap(texts[i], texts[i + 1]);
  };
  // Cocktail passes: only neighbours that are out of order swap, so equal texts
  // keep their order.
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 0; i + 1 < items.size(); ++i)
      if (greater(i)) swap(i), swapped = true;
    if (!swapped) break;
    swapped = false;
    // Runs i from size - 2 down to 0, so i + 1 stays in range. For 3, 1, 2 the forward pass
    // already gives 1, 2, 3; this one then swaps nothing and the loop ends.
    for (size_t i = items.size() - 1; i-- > 0;)
      if (greater(i)) swap(i), swapped = true;
  }
  // The order is settled before the old list is dropped; relinking allocates nothing. The items
  // themselves stay, so a cached subitem remains valid.
  subItems_.first = subItems_.last = nullptr;
  subItems_.count = 0;
  for (ZDataItem* c : items) AppendChild(c);
}

// Brings equal names together in name order and keeps the order within a name: b1, a1, B2 named b,
// a, B become a1, b1, B2.
void ZDataItem::GroupSubItemsByName() {
  if (subItems_.count < 2) return;
  std::vector<ZDataItem*> items;
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_) items.push_back(c);
  std::stable_sort(items.begin(), items.end(),
                   [](const ZDataItem* a, const ZDataItem* b) { return a->name_.CompareRangeNoCase(0, b->name_, 0) < 0; });
  subItems_.first = subItems_.last = nullptr;
  subItems_.count = 0;
  for (ZDataItem* c : items) AppendChild(c);
}

// The target index counts after the item is taken out: in A, B, C, D, moving 0 to 2 leaves B, C, D
// and inserts before D, giving B, C, A, D. A target past the end appends, a negative one puts the
// item first, and a source out of range does nothing.
void ZDataItem::MoveSubItem(int32_t from, int32_t to) {
  if (from < 0 || from >= subItems_.count) return;
  ZDataItem* moved = subItems_.first;
  for (int32_t i = 0; i < from; ++i) moved = moved->next_;
  ZDataItem* cache = subItemCache_;
  Unlink(moved);
  subItemCache_ = cache == moved ? nullptr : cache;
  if (to >= subItems_.count) {
    AppendChild(moved);
    return;
  }
  ZDataItem* before = subItems_.first;
  for (int32_t i = 0; i < to && before != nullptr; ++i) before = before->next_;
  moved->parent_ = this;
  moved->next_ = before;
  moved->previous_ = before ? before->previous_ : nullptr;
  if (moved->previous_ != nullptr)
    moved->previous_->next_ = moved;
  else
    subItems_.first = moved;
  if (before != nullptr) before->previous_ = moved;
  ++subItems_.count;
}

// ---------------------------------------------------------------------------
// Whole items

void ZDataItem::Clear() {
  value_.Clear();
  attributes_.Clear();
  attributeCache_ = nullptr;
  DestroySubItems();
  // Resets only the two lowest bits, 7 becoming 4. The name and the item's own attachment are kept
  // as well.
  flags &= ~uint8_t(3);
}

// Copies no subitems, flags or attachments. The old attribute nodes are freed without resetting
// attributeCache_, so it is meant for a new or just cleared item.
void ZDataItem::CopyNode(const ZDataItem& other) {
  name_ = other.name_;
  value_.Assign(other.value_);
  attributes_.Assign(other.attributes_);
}

// This item is cleared before the other is read, so the other must not lie below it. A failure
// while copying leaves a partial copy, not the old contents.
void ZDataItem::Assign(const ZDataItem& other) {
  if (this == &other) return;
  Clear();
  CopyNode(other);
  CopySubItems(other);
}

// Attributes with the same key are overwritten, but subitems are appended without matching names:
// merging the same source twice gives its subitems twice.
void ZDataItem::MergeFrom(const ZDataItem& other) {
  for (ZAttributeNode* n = other.attributes_.First(); n != nullptr; n = n->next)
    SetAttribute(n->key, n->value);
  CopySubItems(other);
}

// Iterative: pairs of (source, copy) whose subitems remain to be copied.
void ZDataItem::CopySubItems(const ZDataItem& from) {
  struct Pending {
    const ZDataItem* source;
    ZDataItem* target;
  };
  // The source's last subitem is fixed first, so copying an item into itself ends.
  const ZDataItem* stop = from.subItems_.last;
  std::vector<Pending> pending;
  for (const ZDataItem* c = from.subItems_.first; c != nullptr; c = c->next_) {
    ZDataItem* copy = NewPooled(c->name_);
    try {
      copy->CopyNode(*c);
    } catch (...) {
      // Only the loose copy is freed; copies appended before it stay in the tree.
      FreeItem(copy);
      throw;
    }
    AppendChild(copy);
    if (c->subItems_.first != nullptr) pending.push_back({c, copy});
    if (c == stop) break;
  }
  // The pairs are taken last first, which does not affect the result: each copy gets its own
  // subitems in the source's order.
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    for (const ZDataItem* c = p.source->subItems_.first; c != nullptr; c = c->next_) {
      ZDataItem* copy = NewPooled(c->name_);
      try {
        copy->CopyNode(*c);
      } catch (...) {
        FreeItem(copy);
        throw;
      }
      p.target->AppendChild(copy);
      if (c->subItems_.first != nullptr) pending.push_back({c, copy});
    }
  }
}

// Each item keeps its place in its tree, its flags and its attachments, as well as pooled_, which
// tells how its own storage must be freed. Neither item may lie inside the other.
void ZDataItem::SwapContents(ZDataItem& other) {
  if (this == &other) return;
  std::swap(name_, other.name_);
  std::swap(value_, other.value_);
  ZAttributeList mine;
  mine.TakeAll(attributes_);
  attributes_.TakeAll(other.attributes_);
  other.attributes_.TakeAll(mine);
  std::swap(subItems_.first, other.subItems_.first);
  std::swap(subItems_.last, other.subItems_.last);
  std::swap(subItems_.count, other.subItems_.count);
  // Only direct subitems name the swapped items as parent; deeper ones need no change.
  for (ZDataItem* c = subItems_.first; c != nullptr; c = c->next_) c->parent_ = this;
  for (ZDataItem* c = other.subItems_.first; c != nullptr; c = c->next_) c->parent_ = &other;
  // The caches would name nodes and items that now belong to the other side.
  attributeCache_ = other.attributeCache_ = nullptr;
  subItemCache_ = other.subItemCache_ = nullptr;
}

// ---------------------------------------------------------------------------
// Iterators

void ZSubItemIterator::Begin(const ZDataItem& item, bool beforeFirst) {
  // With beforeFirst the first Next() stops at the first subitem; without it the iterator already
  // stands there, and Next() goes on to the second.
  current_ = item.FirstSubItem();
  beforeFirst_ = beforeFirst;
  name_.Clear();
}

void ZSubItemIterator::BeginNamed(const ZDataItem& item, const ZString& name) {
  current_ = item.FirstSubItem();
  beforeFirst_ = true;
  name_ = name;
}

bool ZSubItemIterator::Next() {
  if (current_ == nullptr) return false;
  if (beforeFirst_) {
    beforeFirst_ = false;
    return true;
  }
  // Reads the current item's link, so that item must not be removed or freed before this call.
  current_ = current_->Next();
  return current_ != nullptr;
}

bool ZSubItemIterator::NextNamed() {
  while (Next())
    if (SameItemName(current_->Name(), name_)) return true;
  return false;
}

// Ignores case, so "set" finds "Settings". The length test rules out names shorter than the
// prefix.
bool ZSubItemIterator::NextWithPrefix() {
  while (Next())
    if (current_->Name().Length() >= name_.Length() &&
        current_->Name().CompareRangeNoCase(0, name_, 0, name_.Length()) == 0)
      return true;
  return false;
}

void ZTreeIterator::Begin(ZDataItem& item) {
  root_ = &item;
  current_ = nullptr;
  started_ = false;
}

// Visits the starting item first, then its subtree, each item before its subitems; a start A with
// B(C) and D gives A, B, C, D.
bool ZTreeIterator::Next() {
  if (root_ == nullptr) return false;
  if (!started_) {
    started_ = true;
    current_ = root_;
    return true;
  }
  if (current_ == nullptr) return false;
  ZDataItem* c = current_;
  if (c->subItems_.first != nullptr) {
    current_ = c->subItems_.first;
    return true;
  }
  while (c != root_ && c->next_ == nullptr) c = c->parent_;
  // Back at the starting item the walk is over, even if that item has siblings of its own.
  current_ = c == root_ ? nullptr : c->next_;
  return current_ != nullptr;
}

void ZTreeIterator::Clear() {
  root_ = current_ = nullptr;
  started_ = false;
}

// Writes nothing for an empty value or a number. A negative limit counts as 0. When the limit
// error is thrown, bytes may already be in the stream.
void ZDataItem::ReadValueBuffer(ZStream& stream, bool decompress, int64_t limit) const {
  if (value_.IsEmpty() || value_.IsNumber()) return;
  if (limit < 0) limit = 0;
  // One byte more than allowed is asked for, so that too much data can be told from data that just
  // fits: with a limit of 100, a result of 101 throws. The largest limit is left as it is, since
  // adding 1 would overflow.
  const int64_t past = limit < INT64_MAX ? limit + 1 : limit;
  if (value_.ReadBuffer(stream, decompress, true, past) > limit)
    ZException::Throw("Decompressed data exceeds the allowed size.");
  // Rewinds for the caller to read; a stream that cannot seek keeps the data, and the error is
  // dropped.
  try {
    stream.Seek(0, ZStream::kFromStart);
  } catch (const ZException&) {
  }
}

void WriteStringToZbxBuffer(const ZString& text, ZBufferedWriter& writer, bool withTerminator) {
  std::vector<uint8_t> bytes;
  if (const char* narrow = text.NarrowData()) {
    bytes.assign(narrow, narrow + text.Length());
    if (withTerminator) bytes.push_back(0);
  } else {
    bytes = Utf8Codec().Encode(text, withTerminator);
  }
  // 64 bits wide, so that position + n below cannot overflow.
  int64_t n = static_cast<int64_t>(bytes.size());
  if (n == 0) return;
  // An exact fit still goes into the buffer: at position 7 of 10, 3 bytes fit.
  if (writer.position + n <= writer.capacity) {
    std::memcpy(writer.buffer + writer.position, bytes.data(), static_cast<size_t>(n));
    writer.position += static_cast<int32_t>(n);
    return;
  }
  // Bytes already buffered must reach the stream first to keep the order. The text then goes
  // straight to the stream, so its length is not bound by the buffer's capacity.
  writer.FlushPending();
  writer.stream->Write(bytes.data(), n);
}
