// The program kiverno, and from the same source the test program kiverno_testable,
// which differs only by the test hooks it links (manager/run/testing/test_hooks.h).
#include "app/entry.h"
#include "manager/run/manager_application.h"
#include "manager/run/testing/test_hooks.h"
#include "program/program_slots.h"

int main(int argc, char** argv) {
  RegisterProgramSlots();
  SetModuleFactory(&CreateManagerApplication);
  RegisterTestHooks();
  return RunProgram(argc, argv);  // the system keeps the low byte: -1 is 255
}
