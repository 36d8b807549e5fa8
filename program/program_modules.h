// The program's modules: parts that bring large Debian libraries with them (the window
// backend with Xlib and GL, the image and sound codecs) are shared objects beside the
// program, opened when first needed, so that a run which never needs them never maps
// their libraries.
//
// Pitfalls:
//  - A module comes only from the program's own folder (/proc/self/exe), never from a
//    search path, the environment or the current folder.
//  - A module is never closed: what it made lives until the process ends.
//  - Its references to our code resolve to the program's symbols (the programs export
//    what each module takes, cmake/module_symbols.py).
#pragma once

#include <string>

// Opens the module NAME beside the program and returns its entry point ENTRY; null
// with the reason (dlerror's) in `why` when either cannot be had.
void* OpenProgramModule(const char* name, const char* entry, std::string& why);

// At start-up: the window backend factory that opens "kiverno-x11.so" for the first
// window system made on a display. A module that does not open is as a display that
// does not (the windows fall back to the headless backend); the reason goes to stderr.
void RegisterX11Module();
