/*
 * Resolves the node names and value types of a definition to creators, kept in hash buckets that
 * are sorted by key and binary searched. Makers handed in by other libraries wait in a global
 * table by key index; the registry's constructor reads it, falls back on the standard makers and
 * registers what they return. Building then recurses: a control creator reads its node, which
 * comes back through the child elements slot to CreateChildren, and that looks up a creator for
 * each sub-item.
 */
#include "gui/factory/element_registry.h"

#include <algorithm>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/creators_p.h"
#include "gui/window/child_elements.h"
#include "gui/window/control.h"
#include "param/param_value.h"

// A key's position is its identity: g_suppliedMakers and StandardElementMaker use the same index,
// and value keys count from zero again after the element keys. "display" stands at 12 and so gets
// case 12; a key inserted before it would shift it onto another creator.
const char* const kDefinitionKeys[kElementKeyCount + kValueKeyCount] = {
    // Layouts.
    "grid", "top", "left", "right", "bottom", "corner", "vertical", "horizontal", "overlay", "occupyborder",
    // Controls.
    "control", "panel", "display", "editor", "container", "static", "label", "multilinestatic", "button",
    "repeaterbutton", "checkbox", "comboedit", "edit", "multilineedit", "tabset", "listbox", "treecontrol",
    "menubar", "progressbar", "scrollbar", "tracker", "vtracker", "rotator", "knob", "valuebutton", "zoomer",
    "splitter", "switcher", "selector", "directorytree", "coloreditor", "colorselectbutton", "filelistbox",
    "fileselector", "grapheditor", "signalgeneratoreditor", "vector2deditor",
    // Typed values.
    "int", "int32", "int64", "int16", "float", "double", "stepdouble", "percents", "signalgeneratorshape",
    "frequency", "frequencylog", "frequencylinear", "volume", "panorama", "pitch", "timems",
    // Enumerations.
    "stdicon", "stdbitmap", "stdcursor", "stdfont", "stdcolor", "horizontalobjectlayout", "verticalobjectlayout",
    "language", "country", "threadpriority", "controltype", "captiontype", "modalvalue", "checkboxstate"};

const char kControlsTooDeep[] = "Controls are nested more than 64 deep.";

namespace {

// The creators other libraries supplied, by element key.
ZMakeElementCreator g_suppliedMakers[kElementKeyCount] = {};

// The control base's children of a definition node, made by the registry's creators.
class ZRegistryChildElements final : public ZChildElements {
 public:
  void CreateChildren(ZControl* parent, ZDataItem& node) override {
    // Each level of controls keeps pictures of its own as large as its area: a
    // definition nested hundreds deep takes gigabytes.
    int32_t depth = 0;
    // Counts the parent and its ancestors, so a root control gives 1. A parent at 64 passes, while
    // one at 65 throws before it gets a child.
    for (const ZControl* c = parent; c != nullptr && depth <= kMaxControlDepth; c = c->Parent()) ++depth;
    if (depth > kMaxControlDepth) ZException::Throw(kControlsTooDeep);
    const ZElementRegistry& registry = EnsureElementRegistry();
    for (ZDataItem* child = node.FirstSubItem(); child != nullptr; child = child->Next())
      if (ZElementCreator* creator = registry.FindElementCreator(*child)) creator->Create(parent, *child, false);
  }
};

void FillChildElementsSlot() {
  static ZRegistryChildElements children;
  if (g_childElementsSlot.Get() != &children) g_childElementsSlot.Set(&children);
}

int32_t CompareKeys(const ZString& a, const ZString& b) {
  return a.CompareRangeNoCase(0, b, 0);
}

template <class Creator>
void InsertSorted(std::vector<Creator*>& bucket, Creator* creator) {
  const int32_t n = static_cast<int32_t>(bucket.size());
  int32_t at = n;
  // Up to seven creators are scanned from the front. A longer bucket first compares its last key,
  // so that a key at or past the end is appended after one comparison; otherwise halving finds the
  // first key not below the new one.
  if (n > 7) {
    if (CompareKeys(bucket[n - 1]->key, creator->key) > 0) {
      int32_t lo = 0, hi = n;
      while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (CompareKeys(bucket[mid]->key, creator->key) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      at = lo;
    }
  } else {
    for (at = 0; at < n && CompareKeys(bucket[at]->key, creator->key) < 0; ++at) {
    }
  }
  // A full bucket of 4 runs cap through 1, 2, 4 and 8, and reserves 8. With room made first,
  // inserting the pointer cannot fail halfway.
  if (bucket.size() == bucket.capacity()) {
    // Powers of two above the count, as every growable array of the framework.
    size_t cap = 1;
    while (cap <= bucket.size()) cap *= 2;
    bucket.reserve(cap);
  }
  bucket.insert(bucket.begin() + at, creator);
}

template <class Creator>
Creator* Search(const std::vector<Creator*>& bucket, const ZString& name) {
  if (bucket.empty()) return nullptr;
  int32_t lo = 0, hi = static_cast<int32_t>(bucket.size()) - 1;
  // Both ends are inclusive, and hi can fall below lo: with two keys and a name before the first,
  // mid is 0 and hi becomes -1, a miss. If the ends meet instead, that key is still uncompared and
  // decides the result.
  while (hi > lo) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t c = CompareKeys(bucket[mid]->key, name);
    if (c == 0) return bucket[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  if (hi < lo) return nullptr;
  return CompareKeys(bucket[lo]->key, name) == 0 ? bucket[lo] : nullptr;
}

const ZHashedKey& TypeKey() {
  static const ZHashedKey key = ZHashedKey::FromLiteral("type");
  return key;
}

}  // namespace

bool SupplyElementCreators(std::span<const ZElementCreatorRow> rows) {
  FillChildElementsSlot();
  bool all = true;
  for (const ZElementCreatorRow& row : rows) {
    const ZString key(row.key);
    // Only element keys are tried, so a value key such as "int" is refused like an unknown word.
    // Rows after a refused one still take effect, and of two rows for one key the later wins.
    int32_t i = 0;
    while (i < kElementKeyCount && !ZString(kDefinitionKeys[i]).EqualsNoCase(key)) ++i;
    if (i == kElementKeyCount) {
      all = false;
      continue;
    }
    g_suppliedMakers[i] = row.make;
  }
  return all;
}

uint32_t ZElementRegistry::BucketHash(const ZString& text) {
  uint32_t h = 0;
  for (int32_t i = 0; i < text.Length(); ++i) {
    uint32_t c = text[i];
    // "GRID" and "grid" must share a bucket, because Search looks in no other: 'G' (71) becomes
    // 103, the code of 'g'.
    if (c >= 'A' && c <= 'Z') c += 32;
    h += c;
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  return h;
}

ZElementRegistry::ZElementRegistry() {
  // A failure part-way deletes what was registered: the destructor does not run
  // for a constructor that throws.
  try {
    for (int32_t i = 0; i < kElementKeyCount; ++i) {
      ZMakeElementCreator make = g_suppliedMakers[i];
      // A supplied maker takes precedence over the standard one. Where neither exists, as for
      // "panel" (index 11) until a library supplies it, the key stays unregistered.
      if (make == nullptr) make = kv::gui_internal::StandardElementMaker(i);
      if (make != nullptr) RegisterElement(make(kDefinitionKeys[i]));
    }
    for (int32_t i = 0; i < kValueKeyCount; ++i)
      if (std::unique_ptr<ZValueCreator> c = kv::gui_internal::MakeStandardValueCreator(i))
        RegisterValue(std::move(c));
  } catch (...) {
    DeleteAll();
    throw;
  }
}

ZElementRegistry::~ZElementRegistry() {
  DeleteAll();
}

void ZElementRegistry::DeleteAll() {
  for (auto& bucket : values_) {
    for (ZValueCreator* c : bucket) delete c;
    bucket.clear();
  }
  for (auto& bucket : elements_) {
    for (ZElementCreator* c : bucket) delete c;
    bucket.clear();
  }
  elementCount_ = valueCount_ = 0;
}

void ZElementRegistry::RegisterElement(std::unique_ptr<ZElementCreator> creator) {
  if (creator == nullptr) return;
  auto& bucket = elements_[BucketHash(creator->key) & (kElementBuckets - 1)];
  // Ownership passes only after the insertion: if growing the bucket throws, the unique_ptr still
  // deletes the creator and the bucket does not hold it.
  InsertSorted(bucket, creator.get());
  creator.release();
  ++elementCount_;
}

void ZElementRegistry::RegisterValue(std::unique_ptr<ZValueCreator> creator) {
  if (creator == nullptr) return;
  auto& bucket = values_[BucketHash(creator->key) & (kValueBuckets - 1)];
  InsertSorted(bucket, creator.get());
  creator.release();
  ++valueCount_;
}

ZElementCreator* ZElementRegistry::FindElementCreator(const ZDataItem& node) const {
  return FindElementCreator(node.Name());
}

ZElementCreator* ZElementRegistry::FindElementCreator(const ZString& name) const {
  return Search(elements_[BucketHash(name) & (kElementBuckets - 1)], name);
}

ZValueCreator* ZElementRegistry::FindValueCreator(const ZString& type) const {
  return Search(values_[BucketHash(type) & (kValueBuckets - 1)], type);
}

void ZElementRegistry::CreateElement(ZControl* parent, ZDataItem& node, bool addToLayout) const {
  if (ZElementCreator* c = FindElementCreator(node)) c->Create(parent, node, addToLayout);
}

std::unique_ptr<ZParamValue> ZElementRegistry::CreateValue(ZDataItem& node) const {
  const ZString type = node.GetRequiredAttribute(TypeKey()).AsString();
  if (ZValueCreator* c = FindValueCreator(type)) return c->Create(node);
  return nullptr;
}

ZElementRegistry& EnsureElementRegistry() {
  if (ZLibraryStateObject* held = ElementRegistrySlot()) return *static_cast<ZElementRegistry*>(held);
  FillChildElementsSlot();
  auto registry = std::make_unique<ZElementRegistry>();
  ZElementRegistry& r = *registry;
  FillElementRegistrySlot(std::move(registry));
  return r;
}
