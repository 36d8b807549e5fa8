// Rich text: a 2 KB help page and a 200 KB report, each parsed, laid out at 400
// pixels and painted, against Pango (markup parsed, laid out and rendered through
// cairo) on the same paragraphs with the same DejaVu face. Then the help page's
// layout and paint alone against a 16 ms frame.
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_ratio.h"
#include "graphics/core/font_testing.h"
#include "gui/content/rich_text_testing.h"
#include "platform/temp_folder.h"

namespace {

// Generates one pseudo-random text in two markups and times each through its own engine, from
// markup to pixels. Make builds both strings side by side, Help and Report keep one result per
// size, and the small wrapper functions hand the matching string to Ours or Peer. Both loops
// create a new document, measure its height, size a bitmap to it and paint on white, so neither
// side reuses a layout. The rows are registered before main starts, which then only runs them.
constexpr int32_t kWidth = 400;

// One paragraph in both markups: plain words with bold, italic and coloured spans.
struct Paragraphs {
  std::string ours, pango;
};

// The seed is fixed, so every run gets the same text. Only whole paragraphs of 40 words are added
// and only the length of ours is checked, so the result overshoots bytes a little and the pango
// string has a length of its own.
Paragraphs Make(size_t bytes) {
  static const char* const kWords[] = {"level", "the", "mixer", "sets", "of", "every", "channel", "before",
                                       "limiter", "values", "above", "are", "clipped", "drag", "to", "change"};
  Paragraphs p;
  uint32_t seed = 7;
  int paragraph = 0;
  while (p.ours.size() < bytes) {
    p.ours += "<p>";
    // Pango markup has no paragraph tag; a newline between paragraphs does that work, so none goes
    // before the first.
    if (paragraph++ > 0) p.pango += "\n";
    for (int w = 0; w < 40; ++w) {
      // The unsigned product wraps at 32 bits by design. Bits 16 to 19 pick the word and bits 8 to
      // 10 the style: the first step gives 3429651764, hence word 12, "clipped", and kind 5,
      // plain. Kinds 0 to 2 are the styled ones, about three words in eight.
      seed = seed * 1103515245u + 12345u;
      const std::string word = kWords[(seed >> 16) % 16];
      const int kind = (seed >> 8) % 8;
      const char* space = w ? " " : "";
      if (kind == 0) {
        p.ours += std::string(space) + "<b>" + word + "</b>";
        p.pango += std::string(space) + "<b>" + word + "</b>";
      } else if (kind == 1) {
        p.ours += std::string(space) + "<i>" + word + "</i>";
        p.pango += std::string(space) + "<i>" + word + "</i>";
      } else if (kind == 2) {
        p.ours += std::string(space) + "<cred>" + word + "</cred>";
        p.pango += std::string(space) + "<span foreground=\"#C02828\">" + word + "</span>";
      } else {
        p.ours += space + word;
        p.pango += space + word;
      }
    }
  }
  return p;
}

// The folder is declared first because the fonts take their path from it; it is also destroyed
// last. The comma expression gives the failing branch a string type, though abort never returns.
struct Fonts {
  kvplatform::TempFolder folder{"kv-bench-rich-text"};
  ZTestFonts fonts{folder.ok() ? folder / "fonts" : (std::abort(), std::string())};
};

Fonts& SharedFonts() {
  static Fonts fonts;
  return fonts;
}

// The fonts and the converted text are prepared outside the loop; parsing, arranging and painting
// are inside it.
void Ours(benchmark::State& state, const std::string& markup) {
  SharedFonts();
  ZRichTextPage page;
  const ZString text = ZString::FromUtf8(markup);
  for (auto _ : state) {
    ZRichText doc;
    doc.SetText(text);
    page.bitmap.SetSize(kWidth, 1);
    // The height is not known yet, so measuring goes through a drawer on a bitmap of its own,
    // which the resize of the page below does not touch.
    ZBitmap probe(1, 1);
    ZDrawerToZBitmap measure(probe, {&page.style, nullptr, 0});
    ZRichTextContext ctx{&doc, &measure, 0, page.style.colours[0]};
    // At least one row, so that the bitmap and the rectangle down to h - 1 stay valid for an empty
    // document.
    const int32_t h = std::max(1, doc.Arrange(ctx, kWidth, 1 << 20));
    page.bitmap.SetSize(kWidth, h);
    page.bitmap.Fill(ZColor(0xFFFFFFFFu));
    ZDrawerToZBitmap d(page.bitmap, {&page.style, nullptr, 0});
    PaintRichText(doc, d, {0, 0, kWidth - 1, h - 1}, false, 0, ZColor(0));
    // Reading a pixel gives the loop a result that depends on the painting.
    benchmark::DoNotOptimize(page.bitmap.PixelWord(0, 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(markup.size()));
}

void Peer(benchmark::State& state, const std::string& markup) {
  // The default font map belongs to Pango and is not released here, unlike the context and the
  // font description.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // An absolute size is in device units, so this is 12 pixels whatever the resolution.
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  for (auto _ : state) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_width(layout, kWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_markup(layout, markup.c_str(), int(markup.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, std::max(1, h));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    pango_cairo_show_layout(cr, layout);
    // Cairo requires a flush before the pixel data are read directly.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[0]);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
  }
  pango_font_description_free(font);
  g_object_unref(context);
  // Each side counts the bytes of its own markup, and a coloured word takes more of them here than
  // in ours, so compare times rather than byte rates.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(markup.size()));
}

const Paragraphs& Help() {
  static const Paragraphs p = Make(2 * 1024);
  return p;
}
const Paragraphs& Report() {
  static const Paragraphs p = Make(200 * 1024);
  return p;
}

void HelpPageKv(benchmark::State& s) { Ours(s, Help().ours); }
void HelpPagePeer(benchmark::State& s) { Peer(s, Help().pango); }
void ReportKv(benchmark::State& s) { Ours(s, Report().ours); }
void ReportPeer(benchmark::State& s) { Peer(s, Report().pango); }

// The help page's layout and paint (parsed once), as a window repaints it; the
// counter is the share of a 16 ms frame one repaint takes.
void HelpPageFrame(benchmark::State& state) {
  SharedFonts();
  ZRichTextPage page;
  page.document.SetText(ZString::FromUtf8(Help().ours));
  page.bitmap.SetSize(kWidth, 600);
  // The bitmap keeps its size from here on, so one drawer serves all the repaints.
  ZDrawerToZBitmap d(page.bitmap, {&page.style, nullptr, 0});
  for (auto _ : state) {
    page.bitmap.Fill(ZColor(0xFFFFFFFFu));
    PaintRichText(page.document, d, {0, 0, kWidth - 1, 599}, false, 0, ZColor(0));
    benchmark::DoNotOptimize(page.bitmap.PixelWord(0, 0));
  }
  // The rate divides iterations times 0.016 by the measured time and the inversion turns it over:
  // at 1.6 ms a repaint the counter shows 0.1.
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) * 0.016, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Runs during static initialization and stores only function pointers; the texts and fonts are
// made when a row first needs them. BM_HelpPageFrame has no kv or peer suffix and so gets no ratio
// line.
[[maybe_unused]] const bool g_registered = [] {
  benchmark::RegisterBenchmark("BM_HelpPage/kv", HelpPageKv)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_HelpPage/peer", HelpPagePeer)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_Report/kv", ReportKv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Report/peer", ReportPeer)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_HelpPageFrame", HelpPageFrame)->Unit(benchmark::kMicrosecond);
  return true;
}();

int main(int argc, char** argv) { return kvbench::RunWithRatios(argc, argv); }
