/*
 * Keeps the throw out of line, away from the header's templates.
 */
#include "core/hash_set.h"

#include "core/exception.h"

void ZThrowHashSetFull() {
  ZException::Throw("The hash set is full.", 0);
}
