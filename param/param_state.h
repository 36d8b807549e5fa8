// The data tree's side of parameter values: definitions are read from, and state
// is stored into, the attributes of a ZDataItem.
//
//   ZDataItemParamAttributes state(presetItem);
//   cutoff.SerializeState(kParamStore, state);
#pragma once

#include "param/param_value.h"

class ZDataItem;

class ZDataItemParamAttributes final : public ZParamAttributes {
 public:
  explicit ZDataItemParamAttributes(ZDataItem& item) : item_(item) {}

  bool HasAttribute(const ZHashedKey& key) override;
  ZString GetText() const override;
  int32_t GetInt() const override;
  int64_t GetInt64() const override;
  double GetDouble() const override;
  void SetText(const ZHashedKey& key, const ZString& text) override;

 private:
  ZDataItem& item_;
};
