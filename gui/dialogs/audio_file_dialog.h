// LoadAudioFileWithDialog: asks for an audio file in the file selection window and
// loads it into a sample buffer in one call; a file the readers reject is reported
// in an error box.
//
//   ZSampleBuffer sample;
//   ZString path;
//   if (LoadAudioFileWithDialog(window, sample, ZString(), ZString(), &path, 0)) Use(sample);
//
// Pitfalls:
//  - GUI thread only; returns after the window has closed.
//  - The buffer changes only when the whole file loaded; the path string receives the
//    chosen path even when loading then fails.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZControl;
class ZSampleBuffer;

// The title defaults to "Load audio file" and the state id to "LoadAudio" (the
// window keeps its state under it); options are added to the window's flags
// (ZFileSelectionWindow::kStayOpenOnDoubleClick and friends). A path string that
// holds a path on entry names the file the window starts at.
bool LoadAudioFileWithDialog(ZControl* parent, ZSampleBuffer& sampleBuffer, const ZString& title,
                             const ZString& stateId, ZString* path, uint8_t options);
