// The one entry point of kiverno-x11.so (program/program_modules.h).
#include "gui/window/x11/x11_backend.h"

extern "C" ZWindowBackendFactory* kiverno_x11_backend_factory() {
  static ZX11BackendFactory factory;
  return &factory;
}
