// The manager's run-wide state: one value each, read and written by the run, the
// main window and the installation engine. Values the worker thread touches are
// atomic; the others are written only by the run before the window exists.
//
// RunLog is this run's log file; WriteToLog appends to it (from any thread) and
// writes nothing while it is closed.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

class ZFileStream;

extern ZString UserDataFolder;
extern ZString ProductDataFolder;
extern ZString ApplicationName;  // "Kiverno"
// The maker's web address, "https://" and the host (tests point it at a local server).
extern ZString WebAddress;
// The user's e-mail address from the application settings; may be empty.
extern ZString UserEMail;
extern std::atomic<int32_t> GpuEnabled;
extern int32_t GpuEnabledAtStart;
extern bool SilentMode;
extern bool UninstallMode;
extern bool CloudLaunch;
extern bool SilentAllPlugins;
extern bool LaunchedFromPlugin;
extern ZStringArray CommandLinePlugins;
extern std::atomic<int32_t> RunExitCode;
extern std::atomic<bool> RestartRequested;
// Set under the engine's status lock.
extern std::atomic<bool> EngineStopRequested;

// Puts every value above back to its start (for tests that run several runs).
void ResetRunState();

ZFileStream& RunLog();
// Appends one line: the local date and time ("2026-01-31 09:05:07"), a blank, the text
// unchanged, CR LF; flushed at once. Never throws; a failed write leaves the line
// "Exception in WriteToLog! " with the reason instead.
void WriteToLog(const ZString& text);
void CloseRunLog();
