// The value groups of a control's fields: where layout placed it, what its paint
// pass has pending, how it collapses, how it shows help, and its input and
// appearance switches.
//
//   control->placement.visibleRect;   control->flags.tabStop = false;
#pragma once

#include <cstdint>

#include "core/string.h"
#include "graphics/core/geometry.h"

// Placement as layout leaves it: position in the parent, window origin, rectangles.
struct ZControlPlacement {
  ZPoint position;
  ZPoint origin;
  ZPoint size;
  ZRect outerRect;
  ZRect visibleRect;
  ZRect clientRect;
  ZRect styleClientRect;
  ZPoint effectiveBorder;
  ZPoint placementOffset;
  ZPoint minimalSize;
  bool minimalSizeValid = false;
  // Set by an owner that found nothing this control's measure rests on changed since
  // its last one: measuring it keeps the minimal sizes of it and its descendants.
  bool measureKept = false;
  // Something its measure, or its children's places, rest on changed since its last
  // measure, or placement (set on the control and its ancestors).
  bool measureStale = true;
  bool placementStale = true;
  // Set by an owner that marks the control's placement stale whenever its measure was
  // not kept: placing it with the same place and parent rectangles as the last time
  // then leaves it and its descendants as they are.
  bool keepsUnchangedPlacement = false;
  struct Inputs {
    ZPoint position, size, offset, parentOrigin;
    ZRect parentVisible, parentClient, parentStyleClient;
    bool operator==(const Inputs&) const = default;
  } placedFrom;
  bool placed = false;
  bool laidOut = false;
  int32_t relayoutCount = 0;  // layouts run on this window
  // A window's: while above 0, a control shown or hidden is not placed at once (many
  // changes in a row would each place their parent again); the holder lays the
  // window out afterwards.
  int32_t placementHolds = 0;
};

// The paint pass's rectangles (control coordinates, inclusive): pending ones
// collect invalidations, paint ones are what the pass paints.
struct ZControlPaintState {
  ZRect paintRect;
  bool paintFlag = false;
  ZRect pendingRect;
  bool pendingFlag = false;
  bool repaintAll = false;
  bool paintMark = false, paintMarkCopy = false;
};

struct ZControlCollapse {
  ZPoint collapsedSize;
  bool collapsable = false;
  bool showCollapseButton = true;
  bool collapseRefitsWindow = false;
  bool grewWindowWidth = false, grewWindowHeight = false;
  bool collapsedChanged = true;
};

struct ZControlHelpOptions {
  ZString text;
  bool useParentHelp = false;
  bool showsHelp = true;
  bool helpRoot = false;
  bool showHelp = true;  // appearance: a caption shows the help button
  bool helpKeys = true;
  // Gathers the help of its children into its own page; a help group's help is
  // gathered into its parent's.
  bool collectsHelp = false;
  bool helpGroup = false;
};

// How the documentation treats a control: the main window's page gets the frame's
// main texts; children are documented unless the control says otherwise.
struct ZControlDocOptions {
  bool mainWindow = false;
  bool documentSubControls = true;
  bool ownSection = true;
  bool excluded = false;
};

struct ZControlFlags {
  bool acceptsFiles = false;
  bool hoverHighlight = false;
  bool pressedLook = true;
  bool passive = false;
  bool tabStop = true;
  // Tab reaches it before its parent: a control's column of buttons at its left.
  bool tabBeforeParent = false;
  bool takesInput = true;
  bool activateOnHover = false;
  bool closeOnFocusLoss = false;
  bool passThroughInput = false;
  bool roundHitArea = false;
  bool mouseTransparent = false;
  bool noMouseCapture = false;
  bool handCursor = false;
  bool enabledSubControls = true;
  bool keepsEnabled = false;
  bool moveByCaptionOnly = true;
  bool closeOnEscape = true;
  bool keepOnPartialClear = false;
  bool managedByParent = false;
  bool overlayControl = false;
  // A caption panel's look: first in a row, it takes the columns the others leave.
  bool transparent = false;
  bool ignorePlacementOffset = false;
  bool autoSaveState = true;
  // What the style reads of a control's look: its frame is the window border, its
  // texts may show in upper case, it paints with dark text (the flip bit turns that).
  bool windowBorder = false;
  bool upperCase = true;
  bool darkText = false;
  bool darkTextFlip = false;
  // The caption: its text centred on the whole control, in upper case; the standard
  // buttons a window's caption offers.
  bool centerCaption = false;
  bool upperCaseCaption = true;
  bool closeButton = true, minimizeButton = true, maximizeButton = true;
};
