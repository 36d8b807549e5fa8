/*
 * Looks names up in the keyword tables for the content reader and the markup. Five lookups turn a
 * miss into entry 0; the colour and the two single alignments pass on -1, so that the caller can
 * choose its own default.
 */
#include "gui/content/name_tables.h"
#include "gui/content/names_p.h"


namespace kv::gui_internal {
namespace {

int32_t OrZero(int32_t i) { return i < 0 ? 0 : i; }

}  // namespace

int32_t StdIconIndex(const ZString& name) { return OrZero(StdIconNames().Find(name)); }
int32_t StdBitmapIndex(const ZString& name) { return OrZero(StdBitmapNames().Find(name)); }
// The horizontal line's reader, for one, turns -1 into colour 1.
int32_t StdColourIndex(const ZString& name) { return StdColorNames().Find(name); }
int32_t ContentAlignmentIndex(const ZString& name) { return OrZero(AlignmentNames().Find(name)); }
int32_t StdFontIndex(const ZString& name) { return OrZero(FontNames().Find(name)); }
int32_t StyleMetricIndex(const ZString& name) { return OrZero(StyleMetricNames().Find(name)); }
int32_t HorizontalAlignIndex(const ZString& name) { return HorizontalAlignNames().Find(name); }
int32_t VerticalAlignIndex(const ZString& name) { return VerticalAlignNames().Find(name); }

}  // namespace kv::gui_internal
