// ZFont: what a control, style or drawer holds to draw text. It points to a
// ZFontFace (one font file opened through FreeType at one pixel size and style,
// with its cache of rendered glyphs) and carries per-use settings.
//
//   ZFont::InitLibrary();                    // the module's constructor does this
//   ZFont font;
//   font.SelectSystemFont({ZString("DejaVu Sans"), true, false, true, 14, 0});
//   int32_t w = ZFont::GetTextWidth(font, ZString("Hello"));
//   ZFont::DoneLibrary();                    // deletes every shared face
//
// Faces found by name (SelectSystemFont, Load) are shared between fonts and
// reference counted; a face loaded from a stream (LoadFromDefinition) is the
// font's own.
//
// Pitfalls:
//  - Every measuring operation needs a face: test font.face first.
//  - A ZGlyph stays valid as long as its face; never keep one past ZFont::Clear.
//  - Sizes are in pixels; a refused size is retried at 90 % steps, so the face's
//    height may be below the one asked for.
//  - Measure by code point (CodeAt): a surrogate pair's halves alone measure 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/lock.h"
#include "core/slot.h"
#include "core/string.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/geometry.h"
#include "io/memory_stream.h"

class ZStream;
class ZDataItem;
class ZTextSource;
struct FT_FaceRec_;

// One face of one font file.
class ZFontDescriptor {
 public:
  virtual ~ZFontDescriptor() = default;

  // The names and style flags of a FreeType face (the face is an FT_Face).
  // Throws "Invalid font family name." for a face without a family.
  void SetFromFace(FT_FaceRec_* face);
  // The same from a face's family and style names and flags as another reader of the
  // file gives them (fontconfig's cache).
  void SetFromNames(const ZString& family, const ZString& style, bool isBold, bool isItalic);
  // Bit 0 of flags: write the descriptor into the item, else read it.
  void Serialize(uint8_t flags, ZDataItem& item);

  ZString path;
  ZString faceName;
  bool italic = false;
  bool bold = false;
};

// One cached character.
struct ZGlyph {
  // Set once the fields below are final; a loaded glyph never changes again, so
  // readers that see it set need no lock.
  std::atomic<bool> loaded{false};
  uint32_t glyphIndex = 0;
  int32_t advance = 0;   // 26.6
  int32_t advanceY = 0;  // pixels
  int32_t left = 0;
  int32_t top = 0;
  std::unique_ptr<ZAlphaMask> mask;  // null for blanks and glyphs not rendered
};

class ZFontFace : public ZFontDescriptor {
 public:
  ZFontFace() = default;
  ~ZFontFace() override;
  ZFontFace(const ZFontFace&) = delete;
  ZFontFace& operator=(const ZFontFace&) = delete;

  // Opens font file bytes (kept by the caller for the face's life).
  void LoadFontFile(const uint8_t* bytes, int64_t count);
  // Reads the whole file into fileData and opens it.
  void LoadFile(const ZString& filePath);
  // The synthetic matrix for the asked styles the file lacks.
  void ApplySyntheticStyles(bool wantBold, bool wantItalic);
  void SetPixelSize(double h, double w);
  // Fills the glyph's fields (not its loaded mark); under glyphLock.
  void RenderGlyph(uint32_t code, ZGlyph& glyph);
  // Gives back one reference; the last one of a shared face deletes it.
  void Release();

  std::atomic<int32_t> refCount{0};
  bool shared = false;
  FT_FaceRec_* ftFace = nullptr;
  ZLock glyphLock;
  ZMemoryStream fileData;
  double height = 0;
  double width = 0;
  ZGlyph glyphs[256];
  // Codes from 256: 32 buckets by code & 31, each sorted by code.
  std::vector<std::vector<std::pair<uint32_t, ZGlyph*>>> glyphMap;
  int32_t glyphMapCount = 0;
  int32_t ascender = 0;
  int32_t descender = 0;
  int32_t lineHeight = 0;
};

struct ZFontRequest {
  ZString name;
  bool bold = false;
  bool italic = false;
  bool anyStyle = true;
  double height = 0;
  double width = 0;
};

class ZFont {
 public:
  ZFont() = default;
  virtual ~ZFont();
  ZFont(const ZFont&) = delete;
  ZFont& operator=(const ZFont&) = delete;

  void SelectSystemFont(const ZFontRequest& request);
  void LoadFromDefinition(ZStream& stream, bool bold, bool italic, double height, double width);
  // The shared face of the descriptor and size, with one more reference.
  static ZFontFace* Load(const ZFontDescriptor& descriptor, double height, double width);
  void Clear();

  // The glyph of a code point. A code the face lacks is rendered from the face that
  // fontconfig finds for it (kvplatform::FallbackFontFor), at this face's size and
  // style; a code no face has keeps glyph index 0, advance 0 and no mask, and so does
  // a skin-tone modifier (U+1F3FB to U+1F3FF), which is drawn with its emoji or not at all.
  static ZGlyph* GetGlyph(ZFontFace* face, uint32_t code);
  // The code as this font measures and draws it.
  uint32_t MapCode(uint32_t code) const { return upperCase && code >= 'a' && code <= 'z' ? code - 32 : code; }
  // A label in capitals: LabelCase gives its text as it shows, its own words in
  // capitals and the data marked in it (MarkLabelData, core/string.h) as given, without
  // the marks unless keepMarks (a caller that maps positions back to the text); AsTyped
  // is this font without its own capitals, to draw that text with (itself when it has
  // none). Not thread-safe: each call brings a twin held by this font up to date with
  // its fields (the twin follows changes made to them), so a font with capitals is used
  // by one thread at a time, as every font in a window is (the GUI thread's).
  static ZString LabelCase(const ZString& text, bool keepMarks = false);
  ZFont* AsTyped() const;
  // (advance + spaceBetweenChars) / 64 toward zero.
  int32_t PixelAdvance(uint32_t code) const;
  // The code point at text[i] and how many UTF-16 units it takes (2 for a surrogate
  // pair; a lone surrogate is a code of its own).
  static uint32_t CodeAt(const ZString& text, int32_t i, int32_t* units);

  static int32_t GetTextWidth(const ZFont& font, const ZString& text);
  // The text as one line of at most maxWidth pixels: whole when it fits, else as much
  // of its start as fits before an ellipsis ("…"), never half a surrogate pair.
  static ZString CutToWidth(const ZFont& font, const ZString& text, int32_t maxWidth);
  static ZPoint GetTextExtent(const ZFont& font, const ZString& text);
  static int32_t FindLineBreak(const ZFont& font, const ZString& text, int32_t maxWidth, int32_t* width);
  static int32_t GetCharIndexAtX(const ZFont& font, const ZString& text, int32_t x, int32_t* left);
  // The height of the source wrapped to width; outWidth (may be null) gets the
  // widest line (text_layout.cpp).
  static int32_t MeasureWrappedText(ZTextSource& source, int32_t width, int32_t* outWidth, uint8_t flags);
  static void RenderTextMask(const ZFont& font, const ZString& text, ZAlphaMask* out, bool upward);
  // Adds the laid-out glyphs into the mask, saturating.
  static void DrawTextToMask(ZAlphaMask& target, const ZRect& rect, const ZString& text, const ZFont& font,
                             uint8_t flags, uint8_t alpha);

  static void InitLibrary();
  static void DoneLibrary();
  // The system font list (system_fonts.cpp).
  static void ReScanSystemFonts();
  static void ReScanSystemFontsWrap();

  ZFontFace* face = nullptr;
  int32_t spaceBetweenChars = 0;
  int32_t verticalShift = 0;
  int32_t verticalSpace = 0;
  bool upperCase = false;
  ZString requestName;
  bool requestBold = false;
  bool requestItalic = false;
  bool requestAnyStyle = true;
  double requestHeight = 0;
  double requestWidth = 0;

 private:
  // AsTyped's twin, rewritten by each call: a const font is still one thread's.
  mutable std::unique_ptr<ZFont> asTyped_;
};

// Told once per character that no installed face has, so that the program's log
// names what the text showed nothing for.
class ZMissingCharacterSink {
 public:
  virtual ~ZMissingCharacterSink() = default;
  virtual void NoFaceHas(uint32_t code) = 0;
};
extern ZSlot<ZMissingCharacterSink> g_missingCharacterSlot;

// Fills out with the file and face for the request, or throws "Font {0} was not
// found in the system." / "... with correct styles." (system_fonts.cpp).
void GetSystemFontDescriptor(const ZString& name, bool bold, bool italic, bool anyStyle,
                             ZFontDescriptor& out);

namespace kv::graphics_internal {
// The FreeType library handle (an FT_Library), null before InitLibrary.
void* FontLibraryHandle();
// The shared faces, for tests.
int32_t SharedFaceCount();
// system_fonts.cpp's part of the last stop.
void DropSystemFontState();
}  // namespace kv::graphics_internal
