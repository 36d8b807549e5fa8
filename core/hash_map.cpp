#include "core/hash_map.h"

namespace zhashmap_internal {

void* Allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace zhashmap_internal
