// The OpenGL drawer's arithmetic that needs no context: coverage masks, arc and
// wide-line vertices, frame and texture sizes, the scissor box, the blend factors and
// the padding of uploads. The drawer calls these; the tests check them directly.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawing_mode.h"
#include "graphics/core/geometry.h"

namespace kv::graphics_internal {

// Writes an anti-aliased disc of radius r at (mx, my), inside the mask's clip only.
void RasterizeCircleMask(ZAlphaMask& mask, int32_t mx, int32_t my, int32_t r, uint8_t value);
// Writes an anti-aliased rounded rectangle, inside the mask's clip only.
void RasterizeRoundRectMask(ZAlphaMask& mask, const ZRect& rect, int32_t radius, uint8_t value);

// n points strictly inside a quarter circle of radius rho.
void BuildArcVertices(double rho, int32_t n, bool inset, std::vector<double>& arcA, std::vector<double>& arcB);
// One offset per point (n >= 3), of length h, along the smoothed normals.
void BuildThickLineVertices(const ZPointF* points, size_t n, double h, std::vector<ZPointF>& out);

// A side rounded up to a power of two (1 and 2 stay).
int32_t RoundUpPowerOfTwo(int32_t side);
// The frame texture's size for a frame.
std::pair<int32_t, int32_t> FrameTextureSize(int32_t width, int32_t height, bool nonPowerOfTwo);
// A mask texture's size: powers of two, at least 4.
std::pair<int32_t, int32_t> MaskTextureSize(int32_t width, int32_t height);

// glScissor's (x, y, width, height) for an inclusive clip rectangle in drawing units.
// `scaled` applies only when drawing straight into the window (no frame buffer).
struct ZScissorBox {
  int32_t x, y, width, height;
  bool operator==(const ZScissorBox&) const = default;
};
ZScissorBox ScissorBox(const ZRect& clip, bool scaled, double scaleX, double scaleY, int32_t surfaceHeight);

// The source and destination blend factors of a drawing mode.
std::pair<uint32_t, uint32_t> BlendFactors(ZDrawingMode mode);

// The pixels of a full bitmap placed at the top-left of a textureWidth x
// textureHeight image; rows continue with their last pixel and the rows below repeat
// the last row, so linear filtering at the edges samples image colours.
std::vector<uint32_t> PadPixels(const ZBitmap& bitmap, int32_t textureWidth, int32_t textureHeight);
std::vector<uint8_t> PadMask(const ZAlphaMask& mask, int32_t textureWidth, int32_t textureHeight);

}  // namespace kv::graphics_internal
