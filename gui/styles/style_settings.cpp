/*
 * Converts between a style's look and the flat attributes of a colour scheme, and draws the
 * scheme's colours as an icon. Loading reads five colours and two flags from the preset and hands
 * them to the style in one call; saving writes the same attributes back from the style. The icon
 * uses the same colour reader as loading, so both fill in absent colours alike. The style pointer
 * may be null: loading then reports failure, while saving keeps just what the base class stored.
 */
#include "gui/styles/style_settings.h"

#include <cstdio>

#include "core/content_ref.h"
#include "data/data_item.h"
#include "gui/styles/base_style.h"

namespace {

ZHashedKey MainColorKey(int n) { return ZHashedKey(MainColorKeyName(n)); }

// The stripes of a preset icon, kept alive with every copy of the content.
struct ZSchemeIcon final : ZContentPart {
  ZBitmap bitmap;
  ZSchemeIcon(int32_t w, int32_t h) : bitmap(w, h) {}
  ZContentPart* Clone() const override {
    auto* copy = new ZSchemeIcon(0, 0);
    copy->bitmap = bitmap;
    return copy;
  }
};

}  // namespace

const char* MainColorKeyName(int32_t n) {
  static const char* const kNames[5] = {"MainColor0", "MainColor1", "MainColor2", "MainColor3", "MainColor4"};
  // An index outside 0 to 4 gives the first name instead of reading past the table.
  return kNames[n >= 0 && n < 5 ? n : 0];
}

void ReadMainColors(const ZDataItem& item, ZColor out[5]) {
  for (int n = 0; n < 5; ++n) {
    const ZVariant* v = item.FindAttribute(MainColorKey(n));
    if (v) {
      out[n] = ZColor::FromHexText(v->AsString());
    } else if (n < 4) {
      out[n] = ZColor(0xFF7F7F7Fu);
    } else {
      // Relies on the ascending loop, which has settled colour 3 by now: 102030FF there makes
      // colour 4 102030 with alpha 0.
      out[n] = out[3];
      out[n].SetA(0);
    }
  }
}

ZStyleSettingsPresets::ZStyleSettingsPresets(ZBaseStyle* style) : style_(style) {
  SetSource(this, ZString("StyleSettings"), nullptr, ZString());
}

ZStyleSettingsPresets::~ZStyleSettingsPresets() {
  presetLoaded = nullptr;
  randomized = nullptr;
}

void ZStyleSettingsPresets::SetStyleName(const ZString& name) {
  ZString letters(name);
  letters.KeepAlphanumeric();
  SetSource(this, ZString("StyleSettings_").Append(letters), nullptr, ZString());
}

bool ZStyleSettingsPresets::MakePresetIcon(ZDataItem& preset, ZContentRef& content) {
  ZColor colours[5];
  ReadMainColors(preset, colours);
  const int32_t w = std::max(0, iconSize.x), h = std::max(0, iconSize.y);
  auto icon = std::make_shared<ZSchemeIcon>(5 * w, h);
  ZBitmap& b = icon->bitmap;
  // Stripe i fills columns i * w up to (i + 1) * w - 1, so at width 12 stripe 2 covers 24 to 35 of
  // 60.
  for (int i = 0; i < 5; ++i)
    for (int32_t y = 0; y < h && y < b.Height(); ++y)
      for (int32_t x = i * w; x < (i + 1) * w && x < b.Width(); ++x) b.PixelWord(x, y) = colours[i].value;
  ZContent& c = content.MakeWritable();
  // The content gets a plain pointer into the icon object. Handing over the shared pointer next
  // keeps that object alive, and moving the pointer does not move the bitmap.
  c.SetIconBitmap(&b);
  c.KeepBitmap(std::move(icon));
  return true;
}

bool ZStyleSettingsPresets::GetPresetName(ZDataItem& preset, ZContentRef& content) {
  if (!ZPresetable::GetPresetName(preset, content)) return false;
  return MakePresetIcon(preset, content);
}

bool ZStyleSettingsPresets::SavePreset(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                                       const ZString& name) {
  if (!ZPresetable::SavePreset(preset, index, parentControl, quick, name)) return false;
  if (!style_) return true;
  for (int n = 0; n < 5; ++n)
    preset.SetAttribute(MainColorKey(n), ZVariant(ZColor::ToHexText(style_->ConfiguredMainColor(n))));
  ZVariant flag;
  flag.SetInt8(style_->InvertColors() ? 1 : 0);
  preset.SetAttribute(ZHashedKey("InvertColors"), flag);
  flag.SetInt8(style_->EnableUpperCase() ? 1 : 0);
  preset.SetAttribute(ZHashedKey("EnableUpperCase"), flag);
  return true;
}

bool ZStyleSettingsPresets::LoadPreset(ZDataItem& preset, void*) {
  if (!style_) return false;
  ZColor colours[5];
  ReadMainColors(preset, colours);
  // A scheme without these flags means not inverted and upper case on.
  style_->SetLook(colours, preset.GetAttributeInt(ZHashedKey("InvertColors"), 0) != 0,
                  preset.GetAttributeInt(ZHashedKey("EnableUpperCase"), 1) != 0);
  return true;
}
