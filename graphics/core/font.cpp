// Faces, glyphs and the measuring of plain text in one font.
#include "graphics/core/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/module.h"
#include "core/array.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "graphics/core/system_fonts.h"
#include "graphics/core/text_layout.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "platform/font_folders.h"

// ReportMissing reads this slot; while it holds no sink, missing characters are recorded but told
// to nobody.
ZSlot<ZMissingCharacterSink> g_missingCharacterSlot;

namespace {

// Start and stop run on the thread that makes and ends the module.
FT_Library g_library = nullptr;
// Starts not yet matched by a stop; the first start opens FreeType and the last stop closes it.
int32_t g_startCount = 0;

// The lock covers the list, the search for a matching face and the drop of the last reference. It
// also keeps FreeType from opening two files at once, so it is held during a load.
struct FaceList {
  ZLock lock;
  ZPtrArray<ZFontFace> faces;
};
FaceList& Faces() {
  static FaceList* list = new FaceList;  // used by faces released at exit
  return *list;
}

bool SameStyleName(const ZString& s) {
  // "book" and "oblique" are what many Linux fonts call their regular and italic.
  for (const char* plain : {"regular", "italic", "bold", "book", "oblique"})
    if (s.EqualsNoCase(ZString(plain))) return true;
  return false;
}

// The bytes copied into a block of a fresh size guard: FreeType keeps reading them.
void ReadWhole(ZStream& from, ZMemoryStream& into) {
  into.Clear();
  CopyStream(from, into, 0x7FFFFFFFFFFFFFFF);
}

// The faces that draw what other faces lack, one per file, face index, size and
// style, opened from their files (CJK collections are large) and kept until the
// library stops. Their FreeType faces are used under the store's lock only.
struct FallbackFace {
  std::string file;
  int index = 0;
  double height = 0, width = 0;
  bool bold = false, italic = false;
  std::unique_ptr<ZFontFace> face;  // null when the file would not open at that size
};
struct FallbackStore {
  ZLock lock;
  std::vector<FallbackFace> faces;
};
FallbackStore& Fallbacks() {
  static FallbackStore* store = new FallbackStore;  // used by faces released at exit
  return *store;
}

// Controls, surrogates and codes past Unicode draw nothing in any face.
bool MayFallBack(uint32_t code) {
  return code >= 32 && !(code >= 0x7F && code < 0xA0) && !(code >= 0xD800 && code < 0xE000) && code <= 0x10FFFF;
}

// Runs with the requesting face's glyph lock and the fallback store's lock already held, and takes
// the face list's lock last. Code holding the list's lock must therefore not ask for a glyph, or
// two threads could wait for each other.
std::unique_ptr<ZFontFace> OpenFallback(const std::string& file, int index, const ZFontFace& like) {
  FT_Face f = nullptr;
  {
    // FreeType opens faces of one library one at a time; shared faces open under this lock.
    ZLockGuard hold(Faces().lock);
    if (FT_New_Face(g_library, file.c_str(), FT_Long(index), &f) != 0) return nullptr;
  }
  auto face = std::make_unique<ZFontFace>();
  // From here the ZFontFace owns the FreeType face, so the exception path below closes it through
  // the destructor.
  face->ftFace = f;
  try {
    face->SetFromFace(f);
    face->path = ZString::FromUtf8(file);
    face->ApplySyntheticStyles(like.bold, like.italic);
    // Takes the size the requesting face ended up with, so that borrowed glyphs match their
    // neighbours.
    face->SetPixelSize(like.height, like.width);
  } catch (const ZException&) {
    return nullptr;
  }
  return face;
}

// Each character no face has is told once.
void ReportMissing(uint32_t code) {
  static std::mutex lock;
  static std::set<uint32_t> told;
  {
    std::lock_guard<std::mutex> hold(lock);
    // The code counts as told even when no sink is set, so a sink registered later does not hear
    // of it. The sink is called after the lock is released and may itself cause another report.
    if (!told.insert(code).second) return;
  }
  if (ZMissingCharacterSink* sink = g_missingCharacterSlot.Get()) sink->NoFaceHas(code);
}

// Renders the code from the face fontconfig gives for it; false when none has it.
bool RenderFallbackGlyph(const ZFontFace& like, uint32_t code, ZGlyph& glyph) {
  if (!g_library || !like.ftFace || !MayFallBack(code)) return false;
  const kvplatform::FontFileFace file = kvplatform::FallbackFontFor(
      like.ftFace->family_name ? like.ftFace->family_name : "", code, like.bold, like.italic);
  if (file.file.empty()) {
    ReportMissing(code);
    return false;
  }
  FallbackStore& store = Fallbacks();
  ZLockGuard hold(store.lock);
  FallbackFace* found = nullptr;
  // Sizes are compared exactly because the stored ones are plain copies of like's height and
  // width.
  for (FallbackFace& f : store.faces)
    if (f.index == file.index && f.height == like.height && f.width == like.width && f.bold == like.bold &&
        f.italic == like.italic && f.file == file.file) {
      found = &f;
      break;
    }
  if (!found) {
    // The entry is stored even when opening failed; its null face stops further tries at that
    // file, size and style until the library stops.
    store.faces.push_back({file.file, file.index, like.height, like.width, like.bold, like.italic,
                           OpenFallback(file.file, file.index, like)});
    found = &store.faces.back();
  }
  if (!found->face) return false;
  // Rendering uses the face's single glyph slot, hence still under the store's lock. The glyph
  // gets its own copy of the pixels and does not depend on the fallback face afterwards.
  found->face->RenderGlyph(code, glyph);
  return glyph.glyphIndex != 0;
}

// Ties the font library's life to that of the module: the slot lets the module start and stop it
// without a direct call into this code.
class FontLibraryPart final : public ZModuleLibraryPart {
 public:
  void StartWithModule() override { ZFont::InitLibrary(); }
  void StopWithModule() override { ZFont::DoneLibrary(); }
};
FontLibraryPart g_fontPart;
// The comma expression exists for its side effect during static initialization; g_fontPart stands
// above it so that it is constructed first.
[[maybe_unused]] const bool g_fontPartRegistered = (g_fontLibrarySlot.Set(&g_fontPart), true);

}  // namespace

namespace kv::graphics_internal {
void* FontLibraryHandle() {
  return g_library;
}
// Counts the faces in the shared list only, not those loaded from a definition or opened as
// fallbacks.
int32_t SharedFaceCount() {
  ZLockGuard hold(Faces().lock);
  return Faces().faces.Count();
}
}  // namespace kv::graphics_internal

// ---- descriptors ----

void ZFontDescriptor::SetFromFace(FT_FaceRec_* face) {
  if (!face->family_name) ZException::Throw(ZString("Invalid font family name."), 0);
  // In the style flags bit 1 means bold and bit 0 italic, the reverse of the order one might
  // expect.
  SetFromNames(ZString::FromLatin1(face->family_name),
               face->style_name ? ZString::FromLatin1(face->style_name) : ZString(), (face->style_flags & 2) != 0,
               (face->style_flags & 1) != 0);
}

// A style that is more than a plain weight or slant becomes part of the name: "Sans" with
// "Condensed" gives "Sans Condensed", while "Sans" with "Bold" stays "Sans" and is told apart by
// the flag.
void ZFontDescriptor::SetFromNames(const ZString& family, const ZString& style, bool isBold, bool isItalic) {
  faceName = family;
  if (!style.IsEmpty() && !SameStyleName(style)) faceName.Append(" ").Append(style);
  italic = isItalic;
  bold = isBold;
}

// ---- faces ----

ZFontFace::~ZFontFace() {
  for (ZGlyph& g : glyphs) {
    g.loaded = false;
    g.mask.reset();
  }
  // The map holds plain pointers that this face owns, so they are deleted by hand.
  for (auto& bucket : glyphMap)
    for (auto& pair : bucket) delete pair.second;
  glyphMap.clear();
  // Must happen in the destructor's body: FreeType reads from fileData until the face is closed,
  // and the members are freed only after the body.
  if (ftFace) FT_Done_Face(ftFace);
  ftFace = nullptr;
}

// The bytes are borrowed, not copied, and must outlive the FreeType face; both callers keep them
// in fileData.
void ZFontFace::LoadFontFile(const uint8_t* bytes, int64_t count) {
  if (!g_library) ZException::Throw(ZString("Invalid file contents. Invalid font file format."), 256);
  FT_Face f = nullptr;
  const FT_Error error = FT_New_Memory_Face(g_library, bytes, FT_Long(count), 0, &f);
  if (error != 0) {
    ZException::Throw(error == 2 ? ZString("Invalid file contents. Unknown font file format.")
                                 : ZString("Invalid file contents. Invalid font file format."),
                      256);
  }
  ftFace = f;
  SetFromFace(f);
  // No size is chosen yet, so the metrics stay 0 until SetPixelSize fills them.
  ascender = descender = lineHeight = 0;
}

void ZFontFace::LoadFile(const ZString& filePath) {
  try {
    ZFileStream file(filePath, ZFileStream::ModeRead);
    ReadWhole(file, fileData);
    LoadFontFile(fileData.Data(), fileData.GetSize());
    path = filePath;
  } catch (const ZException&) {
    // Closes the face before the bytes it reads are cleared, and leaves the object empty for the
    // caller.
    if (ftFace) FT_Done_Face(ftFace);
    ftFace = nullptr;
    fileData.Clear();
    throw;
  }
}

void ZFontFace::ApplySyntheticStyles(bool wantBold, bool wantItalic) {
  // A 16.16 matrix, where 0x10000 is 1. The italic entry 0x4000 leans by a quarter, so a point 40
  // units up moves 10 to the right; the bold entry 0x14000 widens to 1.25. A style the file
  // already has is not added again.
  FT_Matrix m{0x10000, 0, 0, 0x10000};
  bool apply = false;
  if (wantItalic && !italic) {
    italic = true;
    m.xy = 0x4000;
    apply = true;
  }
  if (wantBold && !bold) {
    bold = true;
    m.xx = 0x14000;
    apply = true;
  }
  if (apply && ftFace) FT_Set_Transform(ftFace, &m, nullptr);
}

void ZFontFace::SetPixelSize(double h, double w) {
  if (!ftFace) return;
  for (;;) {
    FT_Error error;
    // Two non-negative values are sizes in 1/64 units, and with resolution 0 FreeType assumes 72
    // dpi, which makes a point one pixel. Otherwise the negated values are whole pixel sizes:
    // height -16 with width 0 asks for 16 pixels.
    if (w >= 0 && h >= 0)
      error = FT_Set_Char_Size(ftFace, FT_F26Dot6(64 * w), FT_F26Dot6(64 * h), 0, 0);
    else
      error = FT_Set_Pixel_Sizes(ftFace, FT_UInt(int64_t(-w)), FT_UInt(int64_t(-h)));
    if (error == 0 && ftFace->size && ftFace->size->metrics.height > 0) break;
    // A negative height is never retried; a positive one in 90 % steps.
    h *= double(0.9f);
    if (h <= 1.0) ZException::Throw(ZString("Unable to accept required font size."), 0);
  }
  const FT_Size_Metrics& m = ftFace->size->metrics;
  ascender = int32_t(m.ascender / 64);
  // FreeType counts the descender downwards as negative; here it is kept as a positive depth.
  descender = -int32_t(m.descender / 64);
  // Each metric is cut to whole pixels on its own, so the line is made at least as tall as its two
  // parts: a height of 16 with 14 above and 3 below becomes 17.
  lineHeight = std::max(int32_t(m.height / 64), ascender + descender);
  // Keeps the size that was accepted, which after retries is smaller than the one asked for.
  height = h;
  width = w;
}

void ZFontFace::RenderGlyph(uint32_t code, ZGlyph& glyph) {
  if (!ftFace) return;
  glyph.glyphIndex = FT_Get_Char_Index(ftFace, code);
  // Index 0 means that the face lacks the character; GetGlyph takes it as the sign to try a
  // fallback face.
  if (glyph.glyphIndex == 0) return;
  // A failed load leaves the index set, so the glyph stays blank and no fallback is tried.
  if (FT_Load_Glyph(ftFace, glyph.glyphIndex, 0x24) != 0) return;
  const FT_GlyphSlot slot = ftFace->glyph;
  const FT_Bitmap& b = slot->bitmap;
  if (b.width > 0 && b.rows > 0 && (b.pixel_mode == 1 || b.pixel_mode == 2)) {
    auto mask = std::make_unique<ZAlphaMask>();
    const int32_t w = int32_t(b.width), rows = int32_t(b.rows);
    mask->SetSize(w, rows);
    const int64_t pitch = b.pitch;
    // With a negative pitch the top row is the last in memory: 3 rows at pitch -8 are read from
    // offsets 16, 8 and 0.
    const uint8_t* row = pitch < 0 ? b.buffer + (-pitch) * (rows - 1) : b.buffer;
    uint8_t* out = mask->Data();
    if (b.pixel_mode == 2 && pitch == w) {
      std::memcpy(out, row, size_t(w) * size_t(rows));
    } else {
      for (int32_t y = 0; y < rows; ++y, row += pitch, out += w) {
        if (b.pixel_mode == 2) {
          std::memcpy(out, row, size_t(w));
        } else {
          // Spreads one bit per pixel into 0 or 255, highest bit first: x = 9 is bit 0x40 of the
          // second byte.
          for (int32_t x = 0; x < w; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        }
      }
    }
    glyph.mask = std::move(mask);
  } else {
    // Characters without pixels, such as the space, have no mask but still get their advance
    // below.
    glyph.mask.reset();
  }
  // Kept in 1/64 pixel, unlike advanceY, so that PixelAdvance can add the letter spacing before it
  // rounds.
  glyph.advance = int32_t(slot->advance.x);
  glyph.advanceY = int32_t(slot->advance.y / 64);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
}

void ZFontFace::Release() {
  if (!shared) {
    delete this;
    return;
  }
  FaceList& list = Faces();
  ZLockGuard hold(list.lock);
  // The count drops under the list's lock, so Load cannot find and hand out a face between its
  // last release and its removal from the list.
  if (refCount.fetch_sub(1) - 1 > 0) return;
  for (int32_t i = 0; i < list.faces.Count(); ++i) {
    if (list.faces[i] == this) {
      list.faces.RemoveAt(i, false, true);
      return;
    }
  }
}

// ---- fonts ----

ZFont::~ZFont() {
  Clear();
}

void ZFont::Clear() {
  if (!face) return;
  if (ZGuardedCall("ZFont::Clear", [&] { face->Release(); })) face = nullptr;
}

// Search, load and insertion form one locked step, so two threads asking for the same font end up
// with one face. The result carries a reference that the caller gives back through Release.
ZFontFace* ZFont::Load(const ZFontDescriptor& d, double h, double w) {
  FaceList& list = Faces();
  ZLockGuard hold(list.lock);
  for (int32_t i = 0; i < list.faces.Count(); ++i) {
    ZFontFace* f = list.faces[i];
    if (f->faceName.EqualsNoCase(d.faceName) && f->italic == d.italic && f->bold == d.bold &&
        std::fabs(f->height - h) < 0.0001 && std::fabs(f->width - w) < 0.0001) {
      f->refCount.fetch_add(1);
      return f;
    }
  }
  // Held by a unique_ptr until the list takes it, so a failing load or size frees it and leaves
  // the list as it was.
  auto made = std::make_unique<ZFontFace>();
  made->LoadFile(d.path);
  made->ApplySyntheticStyles(d.bold, d.italic);
  made->SetPixelSize(h, w);
  made->refCount.fetch_add(1);
  made->shared = true;
  return list.faces.Add(made.release());
}

void ZFont::SelectSystemFont(const ZFontRequest& r) {
  if (face && r.bold == requestBold && r.italic == requestItalic &&
      std::fabs(r.height - requestHeight) < 1e-10 && std::fabs(r.width - requestWidth) < 1e-10 &&
      r.name.EqualsNoCase(requestName) && r.anyStyle == requestAnyStyle)
    return;
  requestName = r.name;
  requestBold = r.bold;
  requestItalic = r.italic;
  requestAnyStyle = r.anyStyle;
  requestHeight = r.height;
  requestWidth = r.width;
  ZFontDescriptor d;
  GetSystemFontDescriptor(r.name, r.bold, r.italic, r.anyStyle, d);
  if (!ZFile::PathExists(d.path)) {
    // A cached answer whose file is gone: forget it, scan once more and ask again.
    DropMissingFontAnswer(r.name, r.bold, r.italic);
    GetSystemFontDescriptor(r.name, r.bold, r.italic, r.anyStyle, d);
  }
  // The requested styles replace those of the file found, which lets Load match them against
  // shared faces and add the slant or width that the file lacks.
  d.bold = r.bold;
  d.italic = r.italic;
  // The old face goes first. Should Load throw, face is null, so the shortcut at the top does not
  // apply and the same request is tried again.
  Clear();
  face = Load(d, r.height, r.width);
}

void ZFont::LoadFromDefinition(ZStream& stream, bool bold, bool italic, double height, double width) {
  Clear();
  // This face belongs to one font: it never enters the shared list and is not marked shared, so
  // Release deletes it directly.
  face = new ZFontFace();
  try {
    ReadWhole(stream, face->fileData);
    face->LoadFontFile(face->fileData.Data(), face->fileData.GetSize());
  } catch (const ZException&) {
    if (face->ftFace) FT_Done_Face(face->ftFace);
    face->ftFace = nullptr;
    face->fileData.Clear();
    throw;
  }
  face->ApplySyntheticStyles(bold, italic);
  face->SetPixelSize(height, width);
}

ZGlyph* ZFont::GetGlyph(ZFontFace* f, uint32_t code) {
  const auto render = [f, code](ZGlyph& g) {
    // Skin tones: applied to the emoji before them, which no face here draws toned,
    // they show nothing; their own glyph, a swatch, would stand beside it as a box.
    if (code >= 0x1F3FB && code <= 0x1F3FF) return;
    f->RenderGlyph(code, g);
    if (g.glyphIndex == 0) RenderFallbackGlyph(*f, code, g);
  };
  if (code < 256) {
    // Measuring asks for every character: a loaded glyph takes no lock.
    ZGlyph& g = f->glyphs[code];
    if (g.loaded.load(std::memory_order_acquire)) return &g;
    // Double-checked: another thread may have rendered the glyph while this one waited. The
    // release store comes after the render, so a reader that sees loaded set also sees the
    // finished glyph.
    ZLockGuard hold(f->glyphLock);
    if (!g.loaded.load(std::memory_order_relaxed)) {
      render(g);
      g.loaded.store(true, std::memory_order_release);
    }
    return &g;
  }
  ZLockGuard hold(f->glyphLock);
  if (f->glyphMap.empty()) f->glyphMap.resize(32);
  // Buckets go by the low five bits and are sorted by code: 0x20AC falls into bucket 12. They
  // store pointers, so a glyph already handed out stays in place when its bucket grows.
  auto& bucket = f->glyphMap[code & 31];
  auto at = std::lower_bound(bucket.begin(), bucket.end(), code,
                             [](const std::pair<uint32_t, ZGlyph*>& p, uint32_t c) { return p.first < c; });
  if (at != bucket.end() && at->first == code && at->second) return at->second;
  auto g = std::make_unique<ZGlyph>();
  render(*g);
  ZGlyph* result = g.release();
  // An empty glyph is stored too, so a character without a drawing is looked up once per face. The
  // position found above is still right because the lock is held and rendering does not touch this
  // map.
  bucket.insert(at, {code, result});
  ++f->glyphMapCount;
  return result;
}

ZString ZFont::LabelCase(const ZString& text, bool keepMarks) {
  // Raises ASCII a to z only and leaves units flagged as data alone; accented letters keep their
  // case.
  const auto capital = [](char16_t c, bool data) { return !data && c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  std::u16string out;
  // With marks kept, letters are overwritten in place and the length does not change. Otherwise
  // the result is built from the units the walk reports and may be shorter.
  if (keepMarks) {
    out = text.ToU16();
    ForEachLabelCode(text, [&](int32_t at, char16_t c, bool data) { out[size_t(at)] = capital(c, data); });
  } else {
    out.reserve(size_t(text.Length()));
    ForEachLabelCode(text, [&](int32_t, char16_t c, bool data) { out.push_back(capital(c, data)); });
  }
  return ZString::FromUtf16(out);
}

// The second font is made on first need and brought up to date on each call, so changes of face or
// spacing carry over. It belongs to this font, and upperCase is not copied to it.
ZFont* ZFont::AsTyped() const {
  if (!upperCase) return const_cast<ZFont*>(this);
  if (!asTyped_) asTyped_ = std::make_unique<ZFont>();
  ZFont& t = *asTyped_;
  if (t.face != face) {
    t.Clear();
    t.face = face;
    if (face) face->refCount.fetch_add(1);
  }
  t.spaceBetweenChars = spaceBetweenChars;
  t.verticalShift = verticalShift;
  t.verticalSpace = verticalSpace;
  t.requestName = requestName;
  t.requestBold = requestBold;
  t.requestItalic = requestItalic;
  t.requestAnyStyle = requestAnyStyle;
  t.requestHeight = requestHeight;
  t.requestWidth = requestWidth;
  return &t;
}

int32_t ZFont::PixelAdvance(uint32_t code) const {
  // Adds the spacing before cutting to whole pixels: (500 + 20) / 64 is 8, where 500 / 64 alone
  // would be 7. Each character is cut separately, so text widths are plain sums.
  return (GetGlyph(face, MapCode(code))->advance + spaceBetweenChars) / 64;
}

uint32_t ZFont::CodeAt(const ZString& text, int32_t i, int32_t* units) {
  const uint32_t c = text[i];
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.Length()) {
    const uint32_t low = text[i + 1];
    if (low >= 0xDC00 && low < 0xE000) {
      if (units) *units = 2;
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate
      // without its partner is returned as it stands, one unit long.
      return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  if (units) *units = 1;
  return c;
}

int32_t ZFont::GetTextWidth(const ZFont& font, const ZString& text) {
  int32_t w = 0;
  for (int32_t i = 0, units = 1; i < text.Length(); i += units) w += font.PixelAdvance(CodeAt(text, i, &units));
  return w;
}

ZString ZFont::CutToWidth(const ZFont& font, const ZString& text, int32_t maxWidth) {
  if (GetTextWidth(font, text) <= maxWidth) return text;
  const ZString ellipsis = ZString::FromUtf8("\u2026");
  // May be negative when even the ellipsis is too wide; then no character is kept and the ellipsis
  // is returned alone.
  const int32_t room = maxWidth - GetTextWidth(font, ellipsis);
  int32_t pen = 0, end = 0;
  for (int32_t i = 0, units = 1; i < text.Length(); i += units) {
    pen += font.PixelAdvance(CodeAt(text, i, &units));
    if (pen > room) break;
    // Moves by whole characters, so the cut never splits a surrogate pair.
    end = i + units;
  }
  return text.Mid(0, end).Append(ellipsis);
}

ZPoint ZFont::GetTextExtent(const ZFont& font, const ZString& text) {
  ZPlainTextSource source(text, &font);
  ZTextLayout layout;
  // A rectangle so large that it hardly limits the layout, yet below the int32 maximum, so adding
  // 1 to a side does not overflow.
  ZTextLayout::Begin(layout, ZRect{0, 0, 0x7FFFFFFD, 0x7FFFFFFD}, source, 0);
  return {layout.totalWidth, layout.totalHeight};
}

// Returns how many units belong on the line, the blank or line feed it breaks at included, while
// width leaves that blank out. With 10 pixels per character and 40 allowed, "ab cd" stops at "d"
// and goes back to the blank: 3 units, width 20.
int32_t ZFont::FindLineBreak(const ZFont& font, const ZString& text, int32_t maxWidth, int32_t* width) {
  int32_t pen = 0, breakAt = -1, breakWidth = 0, i = 0, units = 1;
  bool stopped = false;
  for (; i < text.Length(); i += units) {
    const uint32_t c = CodeAt(text, i, &units);
    if (c > 32) {
      const int32_t next = pen + font.PixelAdvance(c);
      if (next > maxWidth) {
        stopped = true;
        break;
      }
      pen = next;
    } else if (c == 9 || c == 32) {
      // Noted before the blank is measured, so a blank that does not fit itself still ends the
      // line and hangs over the edge uncounted.
      breakAt = i + 1;
      breakWidth = pen;
      const int32_t next = pen + font.PixelAdvance(c);
      if (next > maxWidth) {
        stopped = true;
        break;
      }
      pen = next;
    } else if (c == 10) {
      breakAt = i + 1;
      breakWidth = pen;
      stopped = true;
      break;
    } else {
      // Other control codes take no width but allow a break after them.
      breakAt = i + 1;
      breakWidth = pen;
    }
  }
  if (stopped && breakAt >= 0) {
    if (width) *width = breakWidth;
    return breakAt;
  }
  // Either the text ended or a word without a break is too long and is cut at i. That is 0 when
  // the first character is already too wide, so a caller that loops must see to its own progress.
  if (width) *width = pen;
  return i;
}

int32_t ZFont::GetCharIndexAtX(const ZFont& font, const ZString& text, int32_t x, int32_t* left) {
  int32_t pen = 0, i = 0, units = 1;
  for (; i < text.Length(); i += units) {
    const uint32_t c = CodeAt(text, i, &units);
    if (c == 10) break;
    // Control codes other than the tab have no width here and cannot be hit.
    if (c < 32 && c != 9) continue;
    const int32_t next = pen + font.PixelAdvance(c);
    // The character whose box contains x wins, whichever half is hit: with 10 pixels each, x = 15
    // gives index 1 and left 10. Past the end, the index is the text length or that of the line
    // feed.
    if (x < next) break;
    pen = next;
  }
  if (left) *left = pen;
  return i;
}

void ZFont::DrawTextToMask(ZAlphaMask& target, const ZRect& rect, const ZString& text, const ZFont& font,
                           uint8_t flags, uint8_t alpha) {
  if (!font.face || !target.Data()) return;
  ZPlainTextSource source(text, &font);
  ZTextLayout layout;
  ZTextLayout::Begin(layout, rect, source, flags);
  ZTextItem item;
  // Alpha plus one makes the shift by 8 exact at the ends: 255 keeps the coverage and 0 removes
  // it.
  const uint32_t weight = uint32_t(alpha) + 1;
  while (ZTextLayout::NextGlyphRun(layout, item)) {
    if (!item.mask) continue;
    const ZAlphaMask& m = *item.mask;
    ZRect d{item.maskX, item.maskY, item.maskX + m.Width() - 1, item.maskY + m.Height() - 1};
    ZPoint p{0, 0};
    // ClipBlt returns true when nothing is left to draw; otherwise it has cut d to the target and
    // p tells where in the glyph to start.
    if (target.ClipBlt(d, m, p)) continue;
    for (int32_t y = d.top; y <= d.bottom; ++y) {
      uint8_t* out = target.Data() + size_t(y) * size_t(target.Width());
      const uint8_t* in = m.Data() + size_t(p.y + y - d.top) * size_t(m.Width()) + p.x;
      for (int32_t x = d.left; x <= d.right; ++x) {
        // Coverage adds up where glyphs overlap and is capped: 200 + 100 gives 255 instead of
        // wrapping to 44.
        const uint32_t sum = out[x] + ((in[x - d.left] * weight) >> 8);
        out[x] = uint8_t(sum > 255 ? 255 : sum);
      }
    }
    target.SetChanged();
  }
}

void ZFont::RenderTextMask(const ZFont& font, const ZString& text, ZAlphaMask* out, bool upward) {
  if (!out || !font.face) return;
  const ZPoint e = GetTextExtent(font, text);
  const int32_t w = e.x, h = e.y;
  ZAlphaMask temp;
  temp.SetSize(w, h);
  temp.Fill(0);
  DrawTextToMask(temp, ZRect{0, 0, w - 1, h - 1}, text, font, 0x19, 255);
  // Width and height change places for the quarter turn, so each output row is h bytes long.
  out->SetSize(h, w);
  uint8_t* o = out->Data();
  const uint8_t* s = temp.Data();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = s[size_t(y) * size_t(w) + size_t(x)];
      // For a text of 3 x 2 pixels, the top left pixel lands at the bottom left when reading
      // upward and at the top right when reading downward.
      if (upward)
        o[size_t(w - 1 - x) * size_t(h) + size_t(y)] = v;  // (x, y) -> (y, w - 1 - x)
      else
        o[size_t(x) * size_t(h) + size_t(h - 1 - y)] = v;  // (x, y) -> (h - 1 - y, x)
    }
  out->SetChanged();
}

// ---- the library ----

void ZFont::InitLibrary() {
  if (g_startCount++ == 0 && !g_library) FT_Init_FreeType(&g_library);
}

void ZFont::DoneLibrary() {
  // A stop without a start is ignored, and only the last stop goes on.
  if (g_startCount <= 0 || --g_startCount > 0) return;
  kv::graphics_internal::DropSystemFontState();
  {
    FaceList& list = Faces();
    ZLockGuard hold(list.lock);
    // Shared and fallback faces must go before FreeType is closed, because closing it destroys the
    // faces still open and their own FT_Done_Face would then touch freed memory.
    list.faces.Clear(false, true);
  }
  {
    FallbackStore& store = Fallbacks();
    ZLockGuard hold(store.lock);
    store.faces.clear();
  }
  if (g_library) FT_Done_FreeType(g_library);
  // Null again, so a later start opens the library anew and loads in between are refused.
  g_library = nullptr;
  kvplatform::ReleaseFontMatching();
}
