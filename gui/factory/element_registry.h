// ZElementRegistry: the vocabulary of the definition language. A definition is a
// data tree whose node names are element keys (layouts and controls, built on a
// parent control) and whose "value" nodes name a value key in their "type".
//
//   EnsureElementRegistry().CreateElement(parent, node, false);   // builds node on parent
//   std::unique_ptr<ZParamValue> v = EnsureElementRegistry().CreateValue(valueNode);
//
// The registry is built once, by the first EnsureElementRegistry, and held by the
// library state (app/module.h) until StopZLibrarySubSystems. It knows all 77 keys;
// a key holds a creator only when a linked library supplied one, and a key without
// a creator is skipped like an unknown name.
//
// Pitfalls:
//  - Libraries whose controls have keys hand in their creators through
//    SupplyElementCreators at start-up, before the first definition is read:
//    creators supplied later reach only a registry built after them.
//  - Lookups fold ASCII case and accents, but the bucket hash folds only 'A'-'Z':
//    an accented spelling of a key is found only by chance of its bucket.
//  - No lock: definitions are read on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/module.h"
#include "core/string.h"

class ZControl;
class ZDataItem;
class ZParamValue;

// Builds one layout or control on a parent from a definition node.
class ZElementCreator {
 public:
  explicit ZElementCreator(const char* key) : key(key) {}
  virtual ~ZElementCreator() = default;
  virtual void Create(ZControl* parent, ZDataItem& node, bool addToLayout) = 0;

  // The end of every control creator, after its constructor and presets: gives the
  // control the empty id of a created control, reads the node (creating its
  // children) and, when asked, hands the control to the parent's newest layout,
  // unless it became the parent's client control. A parent without layouts keeps it
  // as a free child.
  static void FinishControl(ZControl* control, ZDataItem& node, bool addToLayout);

  ZString key;
};

// Builds a new value object from a definition node; the caller owns it.
class ZValueCreator {
 public:
  explicit ZValueCreator(const char* key) : key(key) {}
  virtual ~ZValueCreator() = default;
  virtual std::unique_ptr<ZParamValue> Create(ZDataItem& node) = 0;

  ZString key;
};

// The 77 keys in registration order: 47 element keys (10 layouts, 37 controls),
// then 30 value keys (16 typed, 14 enumerations).
// The deepest nesting of controls a definition may build, the window counting as
// the first; no definition of the program comes near it. Deeper is refused with
// kControlsTooDeep.
constexpr int32_t kMaxControlDepth = 64;
extern const char kControlsTooDeep[];

constexpr int32_t kElementKeyCount = 47;
constexpr int32_t kValueKeyCount = 30;
extern const char* const kDefinitionKeys[kElementKeyCount + kValueKeyCount];

// A library's creator of one element key.
using ZMakeElementCreator = std::unique_ptr<ZElementCreator> (*)(const char* key);
struct ZElementCreatorRow {
  const char* key;
  ZMakeElementCreator make;
};
// The one registration entry of a library with element keys of its own. A row with
// a null maker withdraws the key's creator; a row whose key is no element key is
// refused, and the result is false when any was.
bool SupplyElementCreators(std::span<const ZElementCreatorRow> rows);

class ZElementRegistry final : public ZLibraryStateObject {
 public:
  // Registers the creator of every key that has one, in the order of the keys.
  ZElementRegistry();
  ~ZElementRegistry() override;
  ZElementRegistry(const ZElementRegistry&) = delete;
  ZElementRegistry& operator=(const ZElementRegistry&) = delete;

  void RegisterElement(std::unique_ptr<ZElementCreator> creator);
  void RegisterValue(std::unique_ptr<ZValueCreator> creator);

  ZElementCreator* FindElementCreator(const ZDataItem& node) const;
  ZElementCreator* FindElementCreator(const ZString& name) const;
  ZValueCreator* FindValueCreator(const ZString& type) const;
  // Builds the node on the parent; a node whose name has no creator builds nothing.
  void CreateElement(ZControl* parent, ZDataItem& node, bool addToLayout) const;
  // Null when "type" names no value key; throws "Could not find required attribute
  // (type)." when the node has no "type".
  std::unique_ptr<ZParamValue> CreateValue(ZDataItem& node) const;

  int32_t ElementCount() const { return elementCount_; }
  int32_t ValueCount() const { return valueCount_; }

  // The bucket index of a key before its mask (31 for elements, 7 for values).
  static uint32_t BucketHash(const ZString& text);

 private:
  static constexpr uint32_t kElementBuckets = 32;
  static constexpr uint32_t kValueBuckets = 8;
  // Buckets are kept sorted by key.
  std::vector<ZElementCreator*> elements_[kElementBuckets];
  std::vector<ZValueCreator*> values_[kValueBuckets];
  int32_t elementCount_ = 0;
  int32_t valueCount_ = 0;
  void DeleteAll();
};

// The program's registry, built on first use; a failed build leaves the slot empty
// and the next call starts again.
ZElementRegistry& EnsureElementRegistry();

// The creator of a control that needs nothing but its parent: Make builds it and
// FinishControl reads the node.
using ZConstructControl = ZControl* (*)(ZControl* parent);
template <ZConstructControl Make>
class ZControlCreator final : public ZElementCreator {
 public:
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    FinishControl(Make(parent), node, addToLayout);
  }
};
template <ZConstructControl Make>
std::unique_ptr<ZElementCreator> MakeCreator(const char* key) {
  return std::make_unique<ZControlCreator<Make>>(key);
}
