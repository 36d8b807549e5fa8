// Test support for rasterising code (blits, lines, curves):
//
//   ZCoverageSink      takes Paint(x, y, coverage) in place of a pixel rule and keeps
//                      the coverage and the number of writes of every pixel.
//   ZSentinelBitmap    a bitmap whose clip is surrounded by a border of sentinel
//                      words; WritesOutsideClip() names every border pixel changed.
//   ExpectGoldenGrid   compares a bitmap's pixel words (or any grid text) with a
//                      reviewed text file under tests/golden/graphics/. With
//                      KV_UPDATE_GOLDEN=1 in the environment the file is rewritten
//                      instead; review the diff before committing it.
//   ExpectGoldenPng    compares a bitmap with a reviewed picture tests/golden/<path>.png
//                      word for word (KV_UPDATE_GOLDEN=1 rewrites it; look at it first);
//                      a failing run leaves its own picture in the build folder.
//   ZBaselineOnly      while alive, the drawer's kernels take their baseline paths
//                      (no AVX2, no AVX-512), as on a machine without them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/core/bitmap.h"
#include "graphics/core/vector_paths_p.h"

class ZBaselineOnly {
 public:
  explicit ZBaselineOnly(bool on) { kv::graphics_internal::baselineOnly = on; }
  ~ZBaselineOnly() { kv::graphics_internal::baselineOnly = false; }
  ZBaselineOnly(const ZBaselineOnly&) = delete;
  ZBaselineOnly& operator=(const ZBaselineOnly&) = delete;
};

class ZCoverageSink {
 public:
  ZCoverageSink(int32_t width, int32_t height)
      : width_(width), height_(height), coverage_(size_t(width) * size_t(height)), count_(coverage_.size()) {}

  // Writes outside the grid are counted apart, never stored.
  void Paint(int32_t x, int32_t y, uint8_t coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
      ++outside_;
      return;
    }
    size_t i = size_t(y) * size_t(width_) + size_t(x);
    coverage_[i] = coverage;
    ++count_[i];
  }

  uint8_t Coverage(int32_t x, int32_t y) const { return coverage_[size_t(y) * size_t(width_) + size_t(x)]; }
  int32_t Writes(int32_t x, int32_t y) const { return count_[size_t(y) * size_t(width_) + size_t(x)]; }
  int32_t OutsideWrites() const { return outside_; }
  int32_t MaxWrites() const {
    int32_t m = 0;
    for (int32_t c : count_) m = c > m ? c : m;
    return m;
  }
  // Rows of two-digit hex coverages ("..") for pixels never painted.
  std::string Text() const {
    std::string s;
    char b[4];
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        size_t i = size_t(y) * size_t(width_) + size_t(x);
        if (count_[i] == 0)
          s += "..";
        else
          std::snprintf(b, sizeof b, "%02X", coverage_[i]), s += b;
        s += x + 1 < width_ ? " " : "\n";
      }
    }
    return s;
  }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> coverage_;
  std::vector<int32_t> count_;
  int32_t outside_ = 0;
};

class ZSentinelBitmap {
 public:
  static constexpr uint32_t kSentinel = 0x5A5AA5A5u;

  // A clip of width x height filled with `inside`, `border` sentinel pixels around
  // it. Drawing coordinates of the clip start at Origin().
  ZSentinelBitmap(int32_t width, int32_t height, ZColor inside, int32_t border = 3)
      : border_(border), bitmap(width + 2 * border, height + 2 * border) {
    bitmap.Fill(ZColor(kSentinel));
    clip_ = {border, border, border + width - 1, border + height - 1};
    bitmap.SetClipRect(clip_);
    bitmap.FillRect(clip_, inside);
    bitmap.ClearChanged();
  }

  ZPoint Origin() const { return {border_, border_}; }
  const ZRect& ClipArea() const { return clip_; }

  // Every pixel outside the clip that no longer holds the sentinel.
  std::vector<ZPoint> WritesOutsideClip() const {
    std::vector<ZPoint> out;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      for (int32_t x = 0; x < bitmap.Width(); ++x) {
        bool inside = x >= clip_.left && x <= clip_.right && y >= clip_.top && y <= clip_.bottom;
        if (!inside && bitmap.PixelWord(x, y) != kSentinel) out.push_back({x, y});
      }
    return out;
  }

 private:
  int32_t border_;
  ZRect clip_;

 public:
  ZBitmap bitmap;
};

// The pixel words of a bitmap, a row per line, "AARRGGBB" separated by blanks.
inline std::string GridText(const ZBitmap& b) {
  std::string s;
  char w[12];
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      std::snprintf(w, sizeof w, "%08X", b.ColorAt(x, y).value);
      s += w;
      s += x + 1 < b.Width() ? " " : "\n";
    }
  return s;
}

inline std::string GoldenPath(const std::string& name) {
  return std::string(KV_SOURCE_DIR) + "/tests/golden/graphics/" + name + ".txt";
}

// `text` against tests/golden/graphics/<name>.txt (first line: "# <name> <note>").
inline void ExpectGoldenText(const std::string& name, const std::string& note, const std::string& text) {
  std::string header = "# " + name + " " + note + "\n";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    std::ofstream out(GoldenPath(name), std::ios::binary);
    out << header << text;
    ASSERT_TRUE(out.good()) << "could not write " << GoldenPath(name);
    return;
  }
  std::ifstream in(GoldenPath(name), std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden grid " << GoldenPath(name) << " (run with KV_UPDATE_GOLDEN=1)";
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), header + text) << "golden grid " << name << " differs";
}

inline void ExpectGoldenGrid(const std::string& name, const ZBitmap& b) {
  ExpectGoldenText(name, std::to_string(b.Width()) + "x" + std::to_string(b.Height()), GridText(b));
}

// `where(x, y)` may name what lies at the first differing pixel.
inline void ExpectGoldenPng(const ZBitmap& actual, const std::string& path,
                            const std::function<std::string(int32_t, int32_t)>& where = nullptr) {
  const std::string file = std::string(KV_SOURCE_DIR) + "/tests/golden/" + path + ".png";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    actual.SavePng(ZString::FromUtf8(file));
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "no golden " << file << " (run with KV_UPDATE_GOLDEN=1)";
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(file));
  ASSERT_EQ(golden.Width(), actual.Width());
  ASSERT_EQ(golden.Height(), actual.Height());
  int32_t differing = 0;
  for (int32_t y = 0; y < actual.Height(); ++y)
    for (int32_t x = 0; x < actual.Width(); ++x)
      if (golden.ColorAt(x, y).value != actual.ColorAt(x, y).value && differing++ == 0)
        ADD_FAILURE() << path << ": first difference at " << x << "," << y << (where ? " (" + where(x, y) + ")" : "");
  if (differing) {
    const std::string out =
        std::string(KV_BINARY_DIR) + "/" + std::filesystem::path(path).filename().string() + ".actual.png";
    actual.SavePng(ZString::FromUtf8(out));
    ADD_FAILURE() << differing << " pixels differ; this run's picture: " << out;
  }
}
