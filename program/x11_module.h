// The X11 backend as a module: Xlib, GLX, GLEW and GLU live in "kiverno-x11.so" beside
// the program, opened when the first window system is made on a display, so a run that
// shows no window (a silent one, /help) never maps them.
//
// Pitfalls:
//  - The module comes only from the program's own folder (/proc/self/exe), never from
//    a search path, the environment or the current folder.
//  - A module that does not open is as a display that does not: the windows fall back
//    to the headless backend, and the reason goes to stderr once.
#pragma once

// At start-up: the factory that opens the module on first use.
void RegisterX11Module();