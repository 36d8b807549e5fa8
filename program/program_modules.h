// The program's modules: parts that bring large Debian libraries with them (the window
// backend with Xlib and GL, the image and sound codecs) are shared objects beside the
// program, opened when first needed, so that a run which never needs them never maps
// their libraries.
//
// Pitfalls:
//  - A module comes only from the program's own folder (/proc/self/exe), never from a
//    search path, the environment or the current folder.
//  - It is opened only when no one but root, the program's owner or the user running it
//    could have written it (a plain file of theirs, not writable by group or others) and
//    when it is whole (every loaded segment and header table inside the file: the loader
//    would map the rest and fault on it). It is loaded through the descriptor checked.
//  - A module is never closed: what it made lives until the process ends.
//  - Its references to our code resolve to the program's symbols (the programs export
//    what each module takes, cmake/module_symbols.py).
#pragma once

#include <string>

// Opens the module NAME beside the program and returns its entry point ENTRY; null
// with the module's path and the reason in `why` when either cannot be had.
void* OpenProgramModule(const char* name, const char* entry, std::string& why);

// At start-up: the window backend factory that opens "kiverno-x11.so" for the first
// window system made on a display. A module that does not open ends that window system
// with an exception naming the module and why (the reason also goes to stderr); without
// a display named the module is not looked for.
void RegisterX11Module();
