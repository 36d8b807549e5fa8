/*
 * Mallocs the maps' storage, throwing std::bad_alloc on failure; release it with std::free.
 */
#include "core/hash_map.h"

namespace kv::core_internal {

void* Allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace kv::core_internal
