// The shipped program carries no test hooks.
#include "manager/run/testing/test_hooks.h"

void RegisterTestHooks() {}
