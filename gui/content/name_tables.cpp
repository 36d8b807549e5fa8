/*
 * Holds the keyword tables that turn names into indexes, and builds icon rows for menus and lists
 * on top of the icon table. A name's place in its list is its index, and other code uses such
 * numbers directly: the markup's list bullets are icons 89 to 91, and its font tags push 0 to 7. A
 * name put in the middle would therefore shift the meaning of the numbers behind it.
 * FormatIconRowMarkup goes from index to name, and the markup's image tag looks that name up
 * again.
 */
#include "gui/content/name_tables.h"

#include "data/xml_entities.h"
#include "text/formatter.h"

// Makes no range check of its own, since the table answers an index outside the list with an empty
// name.
ZString GetIconName(int32_t index) { return ZString(StdIconNames().Keyword(index)); }

ZString FormatIconRowMarkup(const ZString& text, int32_t iconIndex, bool bold) {
  // Escaping has to come before the bold tag is put in front; the other way round the tag itself
  // would be escaped and shown as text.
  ZString body = EscapeMarkup(text);
  if (bold) body.Insert(0, ZString("<b>"));
  ZString icon;
  // Only -1 leaves the cell empty. Another index outside the list would still write an image tag,
  // with an empty name.
  if (iconIndex != -1)
    icon = ZFormatter("<img icon={0} align=center valign=center>").ArgString(GetIconName(iconIndex)).Result();
  // The width is a style metric's name, so the icon cells of separate rows get the same width and
  // their texts line up, even where a row has no icon. The fillalpha value is read as hexadecimal:
  // 50 means 80.
  return ZFormatter(
             "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 "
             "padding=3><center>{0}</center></td><td valign=center><left>{1}</td></tr>")
      .ArgString(icon)
      .ArgString(body)
      .Result();
}

// The number in each table is its count of names and has to agree with the size declared in the
// header. HorizontalAlignNames starts with left as 0, while the horizontal part of an alignment
// has centre as 0, so the two indexes can't be exchanged.
KV_KEYWORD_TABLE(FontNames, 8, "normal", "bold", "italic", "small", "large1", "large2", "large3", "large4")
KV_KEYWORD_TABLE(HorizontalAlignNames, 3, "Left", "Center", "Right")
KV_KEYWORD_TABLE(VerticalAlignNames, 3, "Top", "Center", "Bottom")
KV_KEYWORD_TABLE(StyleMetricNames, 50, "XSpaceInZContent", "YSpaceInZContent", "XBorderInZContent",
                 "YBorderInZContent", "DefLayoutSpace", "DefGridLayoutSpace", "ScrollerLayoutSpace",
                 "LabelSpace", "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize", "DefaultTreeItemHeight",
                 "TreeItemCheckBoxSize", "TabSetLeftSize", "TabSetRightSize", "TabSetOverlapSize",
                 "MenuBarLeftSize", "MenuBarRightSize", "MenuBarOverlapSize", "MaxStdIconSizeX",
                 "MaxStdIconSizeY", "MaxStdBitmapSizeX", "MaxStdBitmapSizeY", "HSplitterSize",
                 "VSplitterSize", "WindowBorderSizeX", "WindowBorderSizeY", "NoColor2ForTextAndShapes",
                 "AutoColorInvertLimit", "AutoColorInvertPhysical", "BarMeterLineSize", "BarMeterAlpha",
                 "BarMeterBackgroundAlpha", "BarMeterColorize", "BarMeterMinLightness", "SelectorGradient",
                 "SelectorAlpha", "ValueButtonAlpha", "ValueButtonColorize", "GraphGridAlpha",
                 "GraphGridSmallAlpha", "GraphUnitsAlpha", "PointGraphAlpha", "PointGraphAxisAlpha",
                 "UnitAlphaValueButton", "UnitAlphaSwitcher", "UnitAlphaTracker", "UnitAlphaProgressBar",
                 "UnitColorizeValueButton", "UnitColorizeSwitcher", "UnitColorizeTracker")
KV_KEYWORD_TABLE(StdBitmapNames, 5, "yes", "no", "notice", "question", "exclamation")
KV_KEYWORD_TABLE(StdColorNames, 5, "text", "shape", "red", "green", "blue")
KV_KEYWORD_TABLE(AlignmentNames, 11, "center,center", "left,center", "right,center", "yyy", "center,top",
                 "left,top", "right,top", "xxx", "center,bottom", "left,bottom", "right,bottom")
KV_KEYWORD_TABLE(StdIconNames, 138, "left", "right", "up", "down", "leftthin", "rightthin", "upthin",
                 "downthin", "righttriangle", "lefttriangle", "uptriangle", "downtriangle", "add", "delete",
                 "duplicate", "report", "list", "eye", "rotate-left", "rotate-right", "reorder", "sort",
                 "sortdown", "minus", "mul", "div", "close", "maximize", "unmaximize", "minimize", "help",
                 "collapse", "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download",
                 "upload", "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable",
                 "pencil", "selector", "eraser", "hand", "aim", "arrow", "undo", "redo", "snaphorizontal",
                 "snapvertical", "grid", "fadeout", "fadein", "lock", "unlock", "clipboardcopy",
                 "clipboardpaste", "play", "mute", "pause", "record", "start", "stop", "repeat", "rewindleft",
                 "rewindright", "nextsong", "prevsong", "input", "sidechain", "output", "invertphase", "panic",
                 "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap", "feedback",
                 "bullet1", "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www", "mail",
                 "message", "phone", "video", "audio", "midi", "facebook", "twitter", "youtube", "thumbup",
                 "thumbdown", "starfull", "starempty", "heartfull", "heartempty", "presets", "randomize",
                 "process", "settings", "menu", "reset", "meters", "metervu", "analyse", "normalize", "search",
                 "dragndrop", "keyboard", "tap", "eq", "graph", "clock", "layout", "morphing", "network",
                 "link", "bypass", "user", "signal", "pin", "bell", "stepsequencer")
