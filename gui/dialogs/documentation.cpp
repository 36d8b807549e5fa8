// The documentation run: images cut out of window screenshots, the help markup
// turned into HTML, the sections of controls and windows, the page and its PDF.
#include "gui/dialogs/documentation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/module.h"
#include "core/array.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/content/content.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/dialogs/progress_window.h"
#include "gui/window/gui_globals.h"
#include "gui/window/gui_settings.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/windows.h"
#include "io/file.h"
#include "io/file_stream.h"

// Turns live windows into the body of an HTML help page. DocumentWindow brings a window into a
// known state, shoots it into a bitmap that source points to, and hands over to DocumentControl,
// which appends a section to output, cuts its pictures out of that bitmap and goes down into the
// children. In documentation mode the OnDocumentation hooks can open further windows, which come
// back in through DocumentWindow, so source, depth and headingLevel are saved and put back around
// the nested work. The free functions prepare text: help markup goes through
// ConvertHelpMarkupToHtml, plain text through EscapeHtml.
ZString g_pdfConverterCommand("/usr/bin/wkhtmltopdf");

namespace kv::gui_internal {
namespace {

ZString U(const char* s) { return ZString::FromUtf8(s); }
std::string S(const ZString& s) { return s.ToUtf8(); }

// Every "Vantrosk " in any letter case.
ZString WithoutMakerName(ZString text) {
  text.ReplaceAll(U("Vantrosk "), ZString(), false);
  return text;
}

// The text between the first "<name>" and the first "</name>".
ZString NameInHelp(const ZString& help) {
  // With "<name>Save</name>" open is 0 and close is 10, so four characters from index 6 are taken.
  // A missing tag, or a closing tag that comes before the opening one ends, gives an empty name.
  int32_t open = help.FindNoCase(U("<name>"));
  int32_t close = help.FindNoCase(U("</name>"));
  if (open < 0 || close < 0 || close < open + 6) return ZString();
  return help.Mid(open + 6, close - open - 6);
}

// Only A to Z count, so a title that begins with a digit, "#" or an accented letter is refused.
bool StartsWithCapital(const ZString& s) { return !s.IsEmpty() && s[0] >= u'A' && s[0] <= u'Z'; }

// The rectangle of a control in its window's coordinates, inclusive; empty when it
// has no size.
ZRect OwnRect(ZControl* c) {
  ZPoint size = c->EffectiveSize();
  ZPoint at = c->placement.origin;
  // Both ends belong to the rectangle, hence the -1: origin 10, 20 and size 100 by 30 give 10, 20,
  // 109, 49. A width of 0 gives a right edge one below the left, which is what Empty looks for.
  return {at.x, at.y, at.x + size.x - 1, at.y + size.y - 1};
}
bool Empty(const ZRect& r) { return r.right < r.left || r.bottom < r.top; }
ZRect Union(const ZRect& a, const ZRect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Chooses the part of the window shown for a control. A control with a twin is pictured together
// with it, and if one of the two has no size the other is used alone.
ZRect ImageRect(ZControl* c) {
  ZRect own = OwnRect(c);
  if (c->twin) {
    ZRect twin = OwnRect(c->twin);
    if (Empty(own)) return twin;
    return Empty(twin) ? own : Union(own, twin);
  }
  // A control of type kEmpty is pictured by its children: their rectangles are joined, then
  // clipped to its own, so a child that sticks out does not widen the picture.
  if (c->IsControlType(ZControlType::kEmpty) && !c->Children().empty()) {
    bool any = false;
    ZRect r{0, 0, -1, -1};
    for (ZControl* child : c->Children()) {
      ZRect cr = OwnRect(child);
      if (Empty(cr)) continue;
      // The first child with a size replaces the start value instead of being joined to it; a
      // union with 0, 0, -1, -1 would stretch the picture to the window's corner.
      r = any ? Union(r, cr) : cr;
      any = true;
    }
    // No child has a size here, so this rectangle is empty too and the caller cuts out nothing.
    if (!any) return OwnRect(c->Children().back());
    return {std::max(r.left, own.left), std::max(r.top, own.top), std::min(r.right, own.right),
            std::min(r.bottom, own.bottom)};
  }
  return own;
}

// Replaces each "<img icon ...>" of the name by an image tag; true when any was.
bool ReplaceIconsInName(ZString& name, const std::function<ZString()>& attributes) {
  bool any = false;
  for (int32_t from = 0;;) {
    int32_t at = name.FindNoCase(U("<img icon"), from);
    if (at < 0) break;
    int32_t end = name.Find(U(">"), at);
    if (end < 0) break;
    ZString tag = U("<img");
    // The callback runs once per tag found, and the callbacks used here save an image file as they
    // run, so a name with two icons saves two images.
    tag.Append(attributes());
    tag.Append("/>");
    name.Remove(at, end - at + 1);
    name.Insert(at, tag);
    // The search goes on behind the inserted tag, so that tag is not looked at again and the loop
    // moves forward.
    from = at + tag.Length();
    any = true;
  }
  return any;
}

}  // namespace

// Empties a folder below parent through the confined operations: a link is
// removed itself, never followed.
void EmptyFolderConfinedAt(const ZString& parent, const std::string& rel) {
  struct stat st;
  // A folder that is missing or cannot be opened ends the call quietly; there is nothing to empty.
  int fd = ZFile::OpenInsideFolder(parent, ZString::FromUtf8(rel), O_RDONLY | O_DIRECTORY, &st);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  // After a successful fdopendir the descriptor belongs to the directory stream and closedir
  // releases it. Only on failure does it have to be closed by hand.
  if (!dir) {
    ::close(fd);
    return;
  }
  // The names are collected before anything is deleted, because removing entries while readdir
  // walks the same folder leaves open which ones it still returns. It also means that one
  // descriptor per level is not held open during the recursion.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat es;
    // Without following links, a link to a folder counts as a plain entry and is not entered. An
    // entry whose state cannot be read is treated the same way.
    bool isDir = ::fstatat(::dirfd(dir), name.c_str(), &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode);
    entries.emplace_back(name, isDir);
  }
  ::closedir(dir);
  for (const auto& [name, isDir] : entries) {
    if (isDir) EmptyFolderConfinedAt(parent, rel + "/" + name);
    // A subfolder is deleted only after the recursive call has emptied it, since a folder with
    // entries cannot be removed.
    ZFile::DeleteInsideFolder(parent, ZString::FromUtf8(rel + "/" + name));
  }
}

// Starts the recursion at parent/name. The contents go, but the named folder itself stays.
void EmptyFolderConfined(const ZString& parent, const ZString& name) { EmptyFolderConfinedAt(parent, S(name)); }

// Looks up a piece of the page frame. A text in the module's table wins over the built-in default,
// so an application can restyle the page; a key found in neither place gives an empty string.
ZString FrameTextOf(const char* key) {
  ZString text = ModuleTextTable().GetText(U(key));
  if (!text.IsEmpty()) return text;
  static const std::pair<const char*, const char*> kDefaults[] = {
      {"DTAGS",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
       "<style type=\"text/css\">\r\n"
       "body { font-family: sans-serif; font-size: 10pt; margin: 2em; }\r\n"
       ".name, .module { color: #a01010; font-weight: bold; }\r\n"
       ".reference, .cred { color: #a01010; }\r\n"
       ".shortcut, .shortcutnop, .control, .value, .symbol, .range, .cgreen { color: #107010; }\r\n"
       ".cblue { color: #1030a0; }\r\n"
       ".example, .reference { font-style: italic; }\r\n"
       ".container1, .container2, .container3, .container4, .container5 { margin: 1em 0; }\r\n"
       ".container1 { page-break-before: always; }\r\n"
       ".subwindow { margin-left: 2em; border-left: 2px solid #c0c0c0; padding-left: 1em; }\r\n"
       ".mainscreenshot { margin: 0.5em; }\r\n"
       ".controltypeinfo { margin: 0.5em 0; }\r\n"
       "</style>"},
      {"DBEGIN", "<div class=\"docbegin\"></div>"},
      {"DBEGINMAIN", "<div class=\"docmain\"></div>"},
      {"DENDMAIN", "<div class=\"docendmain\"></div>"},
      {"DEND", "<div class=\"docend\"></div>"},
  };
  for (const auto& [k, v] : kDefaults)
    if (std::string(k) == key) return U(v);
  return ZString();
}

namespace {

ZString ApplicationName() { return GetModule(ZString())->Name(); }

ZNativeWindowSystemCore* WindowSystem() {
  // Null when there is no windows object, so callers must test the result.
  ZWindows* w = ZWindows::Get();
  return w ? w->WindowSystem() : nullptr;
}

}  // namespace
}  // namespace kv::gui_internal

using namespace kv::gui_internal;

// ---- Conversions ------------------------------------------------------------------

ZString ConvertHelpMarkupToHtml(const ZString& text) {
  // Names that become a span whose class is the tag name, so the style sheet in DTAGS can colour
  // them. A tag added here needs a matching class there to look different.
  static const char* const kSpans[] = {"name",  "shortcut", "shortcutnop", "control", "value", "range", "reference",
                                       "symbol", "example", "cred",        "cblue",   "cgreen", "module"};
  static const std::pair<const char*, const char*> kPlain[] = {
      {"<p>", "<br />"}, {"</p>", ""},         {"<l1>", "<h3>"},      {"</l1>", "</h3>"},
      {"<l2>", "<h2>"},  {"</l2>", "</h2>"},   {"<l3>", "<h2>"},      {"</l3>", "</h2>"},
      {"<header1>", "<h3>"}, {"</header1>", "</h3>"}, {"<header2>", "<h2>"}, {"</header2>", "</h2>"}};
  // Only the listed tags are replaced, in any letter case and without attributes. Everything else,
  // icon tags included, passes through unchanged, so plain text has to go through EscapeHtml
  // instead.
  ZString out = text;
  for (const char* tag : kSpans) {
    std::string t = tag;
    out.ReplaceAll(U(("<" + t + ">").c_str()), U(("<span class=\"" + t + "\">").c_str()), false);
    out.ReplaceAll(U(("</" + t + ">").c_str()), U("</span>"), false);
  }
  for (const auto& [from, to] : kPlain) out.ReplaceAll(U(from), U(to), false);
  return out;
}

// Takes icon tags out of body text. Where a tag stood for the subject of a sentence, "This" fills
// the place: a tag followed by " opens the menu" becomes "This opens the menu". If a capital
// letter or a digit follows, as in a tag before " Save", the tag just disappears.
void RemoveIconTags(ZString& text) {
  // One pass over a gap buffer: the text is b[0, w) + b[r, n). Removing a tag in place
  // would move the rest of the text once per tag.
  static const char16_t kTag[] = u"<img icon";
  constexpr size_t kTagLength = 9;
  const int32_t length = text.Length();
  if (length < int32_t(kTagLength)) return;
  std::u16string b(size_t(length), u'\0');
  for (int32_t i = 0; i < length; ++i) b[size_t(i)] = text[i];
  const size_t n = b.size();
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  auto tagAt = [&](size_t r) {
    // r is below n whenever this is called, so the subtraction cannot wrap around.
    if (n - r < kTagLength) return false;
    for (size_t k = 0; k < kTagLength; ++k)
      if (lower(b[r + k]) != kTag[k]) return false;
    return true;
  };
  // w is the end of the finished text and r the next character to read. w never passes r, so
  // writing does not overwrite unread text.
  size_t w = 0, r = 0;
  bool changed = false;
  while (r < n) {
    if (!tagAt(r)) {
      b[w++] = b[r++];
      continue;
    }
    const size_t end = b.find(u'>', r);
    // A tag that is never closed ends the scan, and the remaining characters are copied over as
    // they are.
    if (end == std::u16string::npos) break;
    changed = true;
    r = end + 1;
    size_t i = r;
    while (i < n && b[i] <= 32) ++i;
    // i only peeks past blanks and control characters; r stays right behind the tag, so the
    // spacing is kept in both cases. At the end of the text keep is false and "This" is written.
    const bool keep = i < n && ((b[i] >= u'A' && b[i] <= u'Z') || (b[i] >= u'0' && b[i] <= u'9'));
    if (!keep) {
      // The tag took at least ten characters: "This" fits in the gap, and no tag can
      // begin before it and run across it.
      for (char16_t c : std::u16string_view(u"This")) b[w++] = c;
      continue;
    }
    // The text before may end in the start of a tag that the text after now completes:
    // those characters are read again.
    const size_t back = std::min(w, kTagLength - 1);
    r -= back;
    w -= back;
    // The two ranges cannot overlap: the removed tag left a gap of at least ten characters and at
    // most eight are moved.
    for (size_t k = 0; k < back; ++k) b[r + k] = b[w + k];
  }
  // A text without a complete tag is left as it was and not rebuilt.
  if (!changed) return;
  while (r < n) b[w++] = b[r++];
  text = ZString::FromUtf16(b.data(), int32_t(w));
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  // Working byte by byte is fine for UTF-8, because the bytes of a multi-byte character are never
  // equal to one of these four. One pass also keeps the "&" of an entity just written from being
  // escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Makes a name usable as a single path component: "a/../b" first becomes "a_.._b" and then
// "a___b". An empty name stays empty, so a caller that needs a folder of its own must supply a
// substitute.
ZString SafePageFolderName(const ZString& pageName) {
  std::string s = S(pageName);
  for (char& c : s)
    if (c == '/' || c == '\\') c = '_';
  // Each replacement makes the string one character shorter, so the loop ends; "..." becomes "_.".
  for (size_t p; (p = s.find("..")) != std::string::npos;) s.replace(p, 2, "_");
  if (s == ".") s = "_";
  return ZString::FromUtf8(s);
}

// ---- The writer -------------------------------------------------------------------

bool ZDocWriter::AddPageName(const ZString& name) {
  // The list is kept sorted by this case-blind order, which lower_bound relies on. Once "Main" is
  // in, "MAIN" is reported as already documented.
  auto less = [](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0) < 0; };
  auto it = std::lower_bound(pageNames_.begin(), pageNames_.end(), name, less);
  if (it != pageNames_.end() && it->EqualsNoCase(name)) return true;
  pageNames_.insert(it, name);
  return false;
}

// Saves under a free name and answers the bare file name, without the folder. If base.png exists,
// base0.png, base1.png and so on are tried; when all up to 999 are taken, the last one is used.
ZString ZDocWriter::SaveImage(ZBitmap& bitmap, const ZString& base) {
  ZString name = base;
  name.Append(".png");
  if (ZFile::PathExists(JoinPath(imagesFolder, name))) {
    for (int32_t n = 0; n <= 999; ++n) {
      name = base;
      name.Append(IntToString(n));
      name.Append(".png");
      if (!ZFile::PathExists(JoinPath(imagesFolder, name))) break;
    }
  }
  bitmap.SavePng(JoinPath(imagesFolder, name));
  return name;
}

ZString ZDocWriter::ControlImageAttributes(ZControl* control, const ZString& prefix) {
  // Without a folder the image would land in the process's current folder.
  if (!source || source->IsEmpty() || imagesFolder.IsEmpty()) return ZString();
  // The rectangle is in window coordinates, the same as the screenshot's, so source must hold a
  // shot of this control's window.
  ZRect r = ImageRect(control);
  // Nothing to cut out: the caller writes an image without a source.
  if (Empty(r)) return ZString();
  const int32_t w = r.right - r.left + 1, h = r.bottom - r.top + 1;
  ZBitmap image(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t sx = r.left + x, sy = r.top + y;
      // Parts of the control that lie outside the screenshot are filled with 0 instead of being
      // read from beyond the bitmap.
      image.PixelWord(x, y) =
          (sx >= 0 && sy >= 0 && sx < source->Width() && sy < source->Height()) ? source->PixelWord(sx, sy) : 0;
    }
  ZString base = prefix;
  base.Append(control->GetPathName(56));
  // The path name may contain slashes, which would turn the file name into folders.
  base.ReplaceAll(U("/"), ZString(), true);
  // Shortens the base so that it and the folder path stay within 250 characters: a folder of 100
  // leaves 150. The number and ".png" from SaveImage are added on top of that.
  const int32_t keep = std::max(0, 250 - imagesFolder.Length());
  if (base.Length() > keep) base = base.Mid(0, keep);
  ZString name = SaveImage(image, base);
  // Shown at three quarters of the pixel width and at most 800: a control 200 wide gets 150, one
  // 1200 wide would get 900 and is held at 800. The file itself keeps full size.
  const int32_t width = std::min(800, static_cast<int32_t>(std::nearbyint(w * 0.75)));
  return ZString::FromUtf8(" src=\"images/" + EscapeHtml(S(name)) + "\" width=\"" + std::to_string(width) + "\" ");
}

ZString ZDocWriter::HeaderButtonImageAttributes(ZControl* control, ZHeaderButton* button, const ZString& prefix) {
  if (!source || source->IsEmpty() || imagesFolder.IsEmpty()) return ZString();
  ZStyle* style = control->Style();
  // If the style's painter has a real control for this button, its picture is cut from the
  // screenshot, so it looks as it does in the window. The code below draws the icon only when
  // there is no such control.
  if (style)
    if (ZStyleWindowPainter* painter = style->GetWindowPainter(control->Window()))
      if (ZControl* shown = painter->GetCaptionButtonOfDefinition(button)) return ControlImageAttributes(shown, ZString());
  ZContentRef content = button->icon;
  if (!style) return ZString();
  ZBitmap none;
  // The size has to be known before the image can be created, so the icon is first measured
  // through a drawer on an empty bitmap.
  ZDrawerToZBitmap measure(none, control->MakeStyleContext());
  ZPoint size = GetContentSize(content, measure);
  if (size.x <= 0 || size.y <= 0) return ZString();
  ZBitmap image(size.x, size.y);
  {
    // The inner block ends the drawer's life before the image is saved.
    ZDrawerToZBitmap drawer(image, control->MakeStyleContext());
    PaintContent(content, drawer, {0, 0, size.x - 1, size.y - 1});
  }
  ZString base = prefix;
  base.Append(control->GetPathName(56));
  base.ReplaceAll(U("/"), ZString(), true);
  base.Append("_");
  // A button name can hold separators too, so it is made into one path component.
  base.Append(SafePageFolderName(button->name));
  ZString name = SaveImage(image, base);
  return ZString::FromUtf8(" src=\"images/" + EscapeHtml(S(name)) + "\" ");
}

void ZDocWriter::TakeScreenshot(ZControl* window) {
  // Overwrites the bitmap behind source, which must be set by then. Without a window system that
  // bitmap stays as it was, and while it is empty no images are made.
  if (ZNativeWindowSystemCore* ws = WindowSystem()) ws->GetWindowScreenshot(window, *source);
}

void ZDocWriter::DocumentWindow(ZControl* c, const ZString& pageNameIn, int32_t mode, bool flag) {
  ZString pageName = pageNameIn;
  if (!(pageName == "#")) {
    if (pageName.IsEmpty()) pageName = c->Id();
    // A window already documented in this run is left out, which also stops two windows that open
    // each other from recursing forever. The name "#" skips this check.
    if (AddPageName(pageName)) return;
  }
  ZWindows* windows = ZWindows::Get();
  // In documentation mode the window is reset and laid out anew, then the event lets listeners
  // prepare it. The second reset and the repaint come after them, so that the shot shows the
  // result.
  if (g_guiSettings.doc != 0) {
    c->ResetState();
    c->Window()->ComputeMinimalSize();
    if (c->IsWindow()) {
      c->RelayoutWindow();
    } else {
      c->Invalidate();
      if (c->IsVisible()) c->UpdatePlacementTree();
    }
    if (windows) {
      ZEventArgs24 args{nullptr, c, 0};
      windows->documentationEvent.ExecuteImmediately(&args);
    }
    c->ResetState();
    c->Window()->Invalidate();
    if (c->Window()->IsNativeWindowVisible()) c->Window()->UpdateWindowNow();
  }
  ZBitmap shot;
  ZBitmap* previous = source;
  source = &shot;
  // Puts the outer window's screenshot back even if an exception leaves this function. Without it
  // source would go on pointing to the local bitmap after its end.
  struct Restore {
    ZDocWriter* w;
    ZBitmap* previous;
    ~Restore() { w->source = previous; }
  } restore{this, previous};
  if (!c->IsShowing()) {
    // Shown but of no size (a definition whose controls give it none): say so.
    if (c->IsVisibleInTree(true))
      ZException::Throw(ZString::FromUtf8("\"" + S(c->GetPathName(256)) +
                                          "\" has no size (its controls give it none), so it cannot be documented."));
    ZException::Throw(U("Window has been unexpectedly closed."));
  }
  TakeScreenshot(c->Window());
  const int32_t savedWindowDepth = windowDepth;
  windowDepth = depth;
  // A depth above 0 means the call came from inside a DocumentControl. With mode -1 the first
  // window of a run is therefore a plain section and a nested one is put below its parent.
  if (mode > 0 || (mode < 0 && depth > 0)) {
    if (c->IsWindow()) {
      const bool raise = !c->IsControlType(ZControlType::kWindow);
      if (raise) ++headingLevel;
      output += "<div class=\"subwindow\">\r\n";
      // Tells the first section inside that the surrounding div is already there, so it does not
      // open a container of its own.
      inSubWindow = true;
      DocumentControl(c, ZString(), flag);
      inSubWindow = false;
      output += "</div>\r\n";
      if (raise) --headingLevel;
    } else {
      ++headingLevel;
      DocumentControl(c, ZString(), flag);
      --headingLevel;
    }
  } else {
    DocumentControl(c, pageName, flag);
  }
  windowDepth = savedWindowDepth;
}

// Writes a picture with an optional heading and no help text. A control smaller than 8 in both
// directions is left out. When a container is opened the caller must close it, which
// containerOpened reports.
void ZDocWriter::WriteScreenshotSection(ZControl* c, const ZString& name, bool& containerOpened) {
  ZPoint size = c->EffectiveSize();
  if (std::max(size.x, size.y) < 8) return;
  const int32_t n = std::min(headingLevel, 5);
  std::string text = "<p></p>";
  if (!inSubWindow) {
    text += "\n\n\n<div class=\"container" + std::to_string(n) + "\">";
    containerOpened = true;
  }
  if (!name.IsEmpty())
    text += "\n<h" + std::to_string(n) + ">" + S(name) + "</h" + std::to_string(n) + ">\n";
  text += "<div align=\"center\"><img class=\"mainscreenshot\" " + S(ControlImageAttributes(c, ZString())) +
          "/></div>\n";
  output += text;
}

void ZDocWriter::DocumentControl(ZControl* c, const ZString& title, bool flag) {
  // depth and headingLevel change during the section and are put back at the end, so that siblings
  // start from the same level.
  ++depth;
  const int32_t savedLevel = headingLevel;
  bool containerOpened = false;
  ZDataItem item;
  c->GetHelpText(item);
  const ZString help = item.GetAttributeText(ZHashedKey("info"), ZString());
  const int32_t type = c->ControlType();
  const bool panelLike = type == 2 || type == 3 || type == 4 || type == 23;
  // A panel-like control also gets a section when only something below it has help, so that the
  // children's texts have a heading and picture above them. Other controls need help of their own.
  const bool major = panelLike && (!help.IsEmpty() || c->HasDescendantWithHelp());
  const bool minor = !panelLike && !help.IsEmpty();
  // A lambda, so that a return skips just this control's own section; buttons, children and the
  // clean-up below still run.
  [&] {
    if (!major && !minor) {
      if (flag) WriteScreenshotSection(c, ZString(), containerOpened);
      return;
    }
    // Names from the help are markup and are converted; captions, ids and titles
    // are plain text and are escaped.
    ZString name;
    bool fromHelp = false;
    // The name is taken from the first source that has one: a title starting with a capital, the
    // application name for the main window, the help text, the caption, the id.
    if (StartsWithCapital(title)) {
      name = title;
    } else if (c->doc.mainWindow) {
      name = ApplicationName();
    }
    if (name.IsEmpty()) {
      name = NameInHelp(help);
      fromHelp = !name.IsEmpty();
    }
    if (name.IsEmpty()) name = c->Caption();
    if (name.IsEmpty()) name = c->Id();
    if (name.IsEmpty() && help.IsEmpty()) return;
    ZString exact = U("<name>");
    exact.Append(name);
    exact.Append("</name>");
    // Help that consists of nothing but the name has no text to show, so at most a picture is
    // written.
    if (help.EqualsNoCase(exact)) {
      if (flag) WriteScreenshotSection(c, name, containerOpened);
      return;
    }
    ZString htmlName = fromHelp ? ConvertHelpMarkupToHtml(name) : ZString::FromUtf8(EscapeHtml(S(name)));
    ZString html = ConvertHelpMarkupToHtml(help);
    const bool hadIcon = ReplaceIconsInName(htmlName, [&] { return ControlImageAttributes(c, ZString()); });
    RemoveIconTags(html);
    const std::string n = S(htmlName);
    std::string text;
    ZPoint size = c->EffectiveSize();
    if ((major || c->help.helpRoot) && std::max(size.x, size.y) >= 8) {
      const int32_t level = std::min(headingLevel, 5);
      // Raised after the level was read, so sections of the children get the next one. The level
      // written stops at 5 while the counter goes on.
      ++headingLevel;
      if (!inSubWindow) {
        text += "\n\n\n<div class=\"container" + std::to_string(level) + "\">";
        containerOpened = true;
      }
      text += "\n<h" + std::to_string(level) + ">" + n + "</h" + std::to_string(level) + ">" +
              "<div align=\"center\"><img class=\"mainscreenshot\" " + S(ControlImageAttributes(c, ZString())) +
              "/></div>\n";
    } else if (hadIcon) {
      // The icon in the name has already become the picture, so no second image is put in front.
      text += "\n\n<h6>" + n + "</h6>";
    } else {
      text += "\n\n<h6><img" + S(ControlImageAttributes(c, ZString())) + "/>\n" + n + "</h6>";
    }
    if (!html.IsEmpty()) text += "\n<p>\n" + S(html) + "\n</p>";
    output += text;
  }();
  // Only the first section may share the sub-window's div; controls below it open containers
  // again.
  inSubWindow = false;
  // Header buttons.
  if (c->CaptionType() != 0 && c->doc.documentSubControls) {
    for (ZHeaderButton* b : c->HeaderButtons()) {
      // Both bits of the mask must be set; a button with only one of them is skipped.
      if ((b->flags & 0x81) != 0x81) continue;
      if (!b->help.IsEmpty()) {
        ZString name = NameInHelp(b->help);
        if (name.IsEmpty()) continue;
        ZString html = ConvertHelpMarkupToHtml(b->help);
        ZString htmlName = ConvertHelpMarkupToHtml(name);
        const bool hadIcon =
            ReplaceIconsInName(htmlName, [&] { return HeaderButtonImageAttributes(c, b, ZString()); });
        RemoveIconTags(html);
        std::string text = hadIcon ? "\n<h6>" + S(htmlName) + "</h6>\n"
                                   : "\n\n<h6><img" + S(HeaderButtonImageAttributes(c, b, ZString())) + "/>\n" +
                                         S(htmlName) + "</h6>";
        text += "\n<p>\n" + S(html) + "\n</p>";
        output += text;
      }
      if (g_guiSettings.doc != 0) {
        // The event carries the address of this writer as a number, so a handler can add to the
        // page. A button without help writes nothing here but still gets the event.
        ZEventArgs32 args{nullptr, c, reinterpret_cast<int64_t>(this), 0};
        b->events[2].ExecuteImmediately(&args);
      }
    }
  }
  // The control type's section, for the "Used controls" part.
  if (!c->OwnerWindow()) {
    const ZString k = item.GetAttributeText(ZHashedKey("controlname"), ZString());
    bool known = false;
    // The first control met of a type provides the picture and text; later ones with the same name
    // in any letter case add nothing.
    for (const auto& [key, text] : controlTypes) known = known || key.EqualsNoCase(k);
    if (!k.IsEmpty() && !known) {
      ZString section = U(("<h3>" + EscapeHtml(S(k)) + "</h3>\n\n<div align=\"center\"><img").c_str());
      section.Append(ControlImageAttributes(c, U("CONTROLS_")));
      section.Append("/></div>\n\n<div class=\"controltypeinfo\">");
      section.Append(item.GetAttributeText(ZHashedKey("control"), ZString()));
      section.Append("</div>\n<ul>");
      for (ZDataItem* s = item.FirstSubItem(); s; s = s->Next()) {
        if (!s->Name().EqualsNoCase(U("controlitem"))) continue;
        section.Append("<li>");
        section.Append(s->Value().AsString());
        section.Append("</li>\n");
      }
      section.Append("</ul>");
      // The whole section goes through the conversion at once. The tags built here are not among
      // the converted ones, and the escaped name contains no tags, so both survive.
      controlTypes.emplace_back(k, S(ConvertHelpMarkupToHtml(section)));
    }
  }
  // Children.
  if (c->doc.documentSubControls) {
    // A copy of the list, because the hooks called below can open and close windows and may change
    // the children while the loop runs.
    std::vector<ZControl*> children = c->Children();
    for (ZControl* d : children) {
      if (d->doc.excluded || !d->IsShowing()) continue;
      // A child with its own section gets its hook at the end of its DocumentControl, so it is not
      // called here as well. Outside documentation mode the other children are passed over.
      if (d->doc.ownSection)
        DocumentControl(d, ZString(), false);
      else if (g_guiSettings.doc != 0)
        d->OnDocumentation(*this);
      if (source && !source->IsEmpty()) {
        ZPoint ds = d->EffectiveSize();
        // Hooks may have changed what the window shows, so a new shot is taken for the next child
        // unless the shot has exactly this child's size.
        if (source->Width() != ds.x || source->Height() != ds.y) TakeScreenshot(c->Window());
      }
    }
  }
  // Closed only after the children, so their sections lie inside this control's container.
  if (containerOpened) output += "</div>";
  headingLevel = savedLevel;
  --depth;
  if (g_guiSettings.doc != 0) c->OnDocumentation(*this);
}
