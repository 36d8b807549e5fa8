// Loading the audio file a preset names. A preset comes from anywhere (the clipboard,
// the exchange, a shared file), so the path is opened only when it names a regular
// file: a FIFO or a device would block the GUI thread, or never end.
#pragma once

#include "core/string.h"

class ZSampleBuffer;

// True when the path names a regular file and it loaded. Missing files, other kinds
// of file and unreadable contents give false and leave the buffer empty.
bool LoadRegularAudioFile(ZSampleBuffer& buffer, const ZString& path);
