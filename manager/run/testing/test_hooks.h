// The program's test hooks, called once by main before the run. The test program
// (kiverno_testable) links the hooks of this folder, each off unless its environment
// variable is set:
//   KIVERNO_TEST_ENGINE*           the installation engine stand-in (engine_stand_in.h)
//   KIVERNO_TEST_ELEVATOR=FILE     elevation writes the program and its arguments to
//                                  FILE, one per line, instead of asking pkexec, and
//                                  answers KIVERNO_TEST_ELEVATOR_EXIT as the copy's code;
//                                  KIVERNO_TEST_ELEVATED=1 makes this process count as
//                                  elevated
//   KIVERNO_TEST_FAKE_CLOCK=1      time moves only by the program's own sleeps
//   KIVERNO_TEST_INSTANCE_SUFFIX   appended to the single-instance lock's name
//   KIVERNO_TEST_DECODE=FILE:...   instead of the run, decodes each picture or sound
//                                  file (by its extension) as the program's codecs
//                                  do, prints "FILE: WxH" or "FILE: N frames" or the
//                                  error, and ends with 0
// The shipped program links an empty set (program/no_test_hooks.cpp).
#pragma once

void RegisterTestHooks();
