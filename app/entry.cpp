/*
 * Takes the program from its command line to shutdown and turns a ZException into an exit code.
 */
#include "app/entry.h"

#include "app/module.h"
#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"

int32_t RunProgram(int argc, char** argv) {
  ZModule* module = GetModule(ZString());
  int32_t code = 0;
  try {
    for (int i = 0; i < argc; ++i) module->Arguments().Add(ZString::FromUtf8(argv[i]));
    module->Initialize();
    try {
      code = module->Run();
    } catch (const ZException&) {
      // An error leaving Run changes just the code; an error before Run is also shown to the user
      // below.
      code = kExitUncaughtError;
    }
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
    code = kExitUncaughtError;
  }
  // Modules go first, so their destructors still find the subsystems running.
  ClearModuleRegistry();
  StopZLibrarySubSystems();
  return code;
}
