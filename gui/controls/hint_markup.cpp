/*
 * Assembles the hint as one table row by appending in page order, the icon cell first and then the
 * title over the text.
 */
#include "gui/controls/hint_markup.h"

#include "data/xml_entities.h"
#include "gui/content/name_tables.h"

ZString FormatHintMarkup(const ZString& title, const ZString& text, int32_t icon, bool extraBold) {
  ZString shownTitle = EscapeMarkup(title);
  // The wrap comes after escaping, or its own tags would show as text. It nests inside the bold
  // element the row adds for any title.
  if (extraBold) {
    ZString bold("<b>");
    bold.Append(shownTitle);
    bold.Append("</b>");
    shownTitle = bold;
  }
  ZString iconCell;
  if (icon != -1) {
    iconCell = ZString("<img icon=");
    iconCell.Append(ZString::FromUtf8(StdIconNames().Keyword(icon)));
    iconCell.Append(" align=center valign=center>");
  }
  ZString out(
      "<tr padding=0 cellspaces=0 height=100%><td valign=center width=MaxStdIconSizeX fillalpha=50 padding=3>"
      "<center>");
  out.Append(iconCell);
  out.Append("</center></td><td valign=center autosize=1><left><b>");
  out.Append(shownTitle);
  out.Append("</b><p><alpha value=128>");
  out.Append(text);
  out.Append("</td></tr>");
  return out;
}
