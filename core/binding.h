// ZBinding<T>: a value a control keeps itself or shares with another object. The
// control always reads and writes through Get/Set; whoever binds decides where the
// value lives.
//
//   ZBinding<int32_t> switchState;        // own storage, empty
//   switchState.BindTo(&group.selected);  // now reads and writes the group's field
//   other = switchState;                  // other refers to the same field
//
// Pitfall: a bound binding does not own the outside storage; it must outlive the
// binding or be unbound (Unbind) first.
#pragma once

template <typename T>
class ZBinding {
 public:
  ZBinding() = default;
  explicit ZBinding(const T& value) : own_(value), hasValue_(true) {}
  ZBinding(const ZBinding& other) { *this = other; }

  // Outside storage is shared; an own value is copied and marks this one set; an
  // empty own binding sends this one back to its own storage.
  ZBinding& operator=(const ZBinding& other) {
    if (this == &other) return *this;
    if (other.IsBound()) {
      current_ = other.current_;
    } else if (other.hasValue_) {
      current_ = &own_;
      own_ = other.own_;
      hasValue_ = true;
    } else {
      current_ = &own_;
    }
    return *this;
  }

  void BindTo(T* storage) { current_ = storage ? storage : &own_; }
  void Unbind() { current_ = &own_; }
  bool IsBound() const { return current_ != &own_; }
  // Bound bindings always have a value: the outside one.
  bool HasValue() const { return IsBound() || hasValue_; }
  const T& Get() const { return *current_; }
  void Set(const T& value) {
    *current_ = value;
    if (!IsBound()) hasValue_ = true;
  }
  T* Storage() { return current_; }

 private:
  T own_{};
  T* current_ = &own_;
  bool hasValue_ = false;
};
