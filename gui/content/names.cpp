#include "gui/content/names_p.h"

#include "text/keyword_table.h"

namespace kv::gui_internal {
namespace {

#define KV_CONTENT_TABLE(name, n, ...)                  \
  ZKeywordTable<n>& name() {                            \
    static const char* const kWords[n] = {__VA_ARGS__}; \
    static ZKeywordTable<n> table(kWords);              \
    return table;                                       \
  }

KV_CONTENT_TABLE(IconNames, 138, "left", "right", "up", "down", "leftthin", "rightthin", "upthin", "downthin",
                 "righttriangle", "lefttriangle", "uptriangle", "downtriangle", "add", "delete", "duplicate",
                 "report", "list", "eye", "rotate-left", "rotate-right", "reorder", "sort", "sortdown", "minus",
                 "mul", "div", "close", "maximize", "unmaximize", "minimize", "help", "collapse", "collapseh",
                 "fullscreen", "showpopup", "load", "save", "saveas", "download", "upload", "export", "import",
                 "directory", "directoryup", "drive", "ok", "cancel", "enable", "pencil", "selector", "eraser",
                 "hand", "aim", "arrow", "undo", "redo", "snaphorizontal", "snapvertical", "grid", "fadeout",
                 "fadein", "lock", "unlock", "clipboardcopy", "clipboardpaste", "play", "mute", "pause",
                 "record", "start", "stop", "repeat", "rewindleft", "rewindright", "nextsong", "prevsong",
                 "input", "sidechain", "output", "invertphase", "panic", "sound", "zoomin", "zoomout",
                 "zoomdefault", "parallel", "serial", "swap", "feedback", "bullet1", "bullet2", "bullet3",
                 "checkboxoff", "checkboxon", "checkboxgrayed", "www", "mail", "message", "phone", "video",
                 "audio", "midi", "facebook", "twitter", "youtube", "thumbup", "thumbdown", "starfull",
                 "starempty", "heartfull", "heartempty", "presets", "randomize", "process", "settings", "menu",
                 "reset", "meters", "metervu", "analyse", "normalize", "search", "dragndrop", "keyboard", "tap",
                 "eq", "graph", "clock", "layout", "morphing", "network", "link", "bypass", "user", "signal",
                 "pin", "bell", "stepsequencer")
KV_CONTENT_TABLE(BitmapNames, 5, "yes", "no", "notice", "question", "exclamation")
KV_CONTENT_TABLE(ColourNames, 5, "text", "shape", "red", "green", "blue")
KV_CONTENT_TABLE(AlignmentNames, 11, "center,center", "left,center", "right,center", "yyy", "center,top",
                 "left,top", "right,top", "xxx", "center,bottom", "left,bottom", "right,bottom")

int32_t OrZero(int32_t i) { return i < 0 ? 0 : i; }

}  // namespace

int32_t StdIconIndex(const ZString& name) { return OrZero(IconNames().Find(name)); }
int32_t StdBitmapIndex(const ZString& name) { return OrZero(BitmapNames().Find(name)); }
int32_t StdColourIndex(const ZString& name) { return ColourNames().Find(name); }
int32_t ContentAlignmentIndex(const ZString& name) { return OrZero(AlignmentNames().Find(name)); }
int32_t StdFontIndex(const ZString& name) { return OrZero(FontNames().Find(name)); }
int32_t StyleMetricIndex(const ZString& name) { return OrZero(StyleMetricNames().Find(name)); }
int32_t HorizontalAlignIndex(const ZString& name) { return HorizontalAlignNames().Find(name); }
int32_t VerticalAlignIndex(const ZString& name) { return VerticalAlignNames().Find(name); }

}  // namespace kv::gui_internal
