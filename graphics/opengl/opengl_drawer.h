// ZDrawerOpenGL: the drawer that paints a native window through OpenGL 1.x
// fixed-function drawing, with the results of the bitmap drawer within smoothing
// differences. It reaches its window only through a ZOpenGLHost.
//
//   ZDrawerOpenGL gl;
//   if (!gl.Create(&host)) fallBackToCpu(gl.LastError());
//   gl.AttachWindow();                       // throws ZException on failure
//   if (gl.BeginFrame(w, h, 1.0, 1.0)) { paintTree(gl); gl.EndFrame(false); }
//
// Pitfalls:
//  - Every drawing operation must run between a BeginFrame that returned true and
//    its EndFrame; the context is current only then.
//  - LineTo/LineToF(point) keep a GL line strip open: no other operation may run
//    until LineToF() (or EndFrame) ends it.
//  - The frame buffer keeps the last frame: while repaint-all is clear, only the
//    invalidated parts need painting, and PresentOnly lets EndFrame show only them
//    (where the host can copy part of the back buffer).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/drawer.h"
#include "graphics/opengl/opengl_host.h"

class ZOpenGLTexture;

class ZDrawerOpenGL : public ZDrawer {
 public:
  ZDrawerOpenGL();
  ~ZDrawerOpenGL() override;

  // --- context and frames ---
  // Makes the window's context; false with LastError() set on failure.
  bool Create(ZOpenGLHost* host);
  // Prepares the context once (extensions, limits, the frame buffer); throws
  // ZException "Error selecting OpenGL context. " when it cannot be made current.
  void AttachWindow();
  bool BeginFrame(int32_t width, int32_t height, double scaleX, double scaleY);
  void EndFrame(bool finish);
  // The part of the window (frame units) the open frame changed: EndFrame shows only
  // that part when the frame buffer holds the whole frame and the host can copy a
  // part; otherwise the whole window. Each BeginFrame forgets it.
  void PresentOnly(const ZRect& part);
  // The window's current pixels, opaque; opaque black without a usable context.
  void GetScreenShot(ZBitmap& out);
  void ReleaseContext();
  // The process-wide end: every texture record, then the queued names with the
  // global context current through `global` (may be null).
  static void ShutdownAll(ZOpenGLHost* global);
  // Deletes the queued texture names (a context current).
  static void DeleteTextures();
  // 0: no usable frame buffer; 1: ready, size unchanged; 2: (re)allocated.
  int32_t PrepareFrameBuffer();
  void SetScissor();
  void SetBlendMode(ZDrawingMode mode);
  static void Colour(const ZColor& colour);  // the current GL colour
  // Scissor, colour and blending of a primitive painted in one colour.
  void BeginSolid(const ZColor& colour, ZDrawingMode mode);

  bool HasContext() const { return hasContext_; }
  const ZString& LastError() const { return lastError_; }
  bool HasFrameBuffer() const { return frameBuffer_ != 0; }
  int32_t FrameTextureWidth() const { return frameTextureWidth_; }
  int32_t FrameTextureHeight() const { return frameTextureHeight_; }

  // --- the drawing interface ---
  int32_t GetWidth() override { return deviceWidth_; }
  int32_t GetHeight() override { return deviceHeight_; }
  ZAlphaMask* GetStyleMask(int32_t index) override { return partner ? partner->GetStyleMask(index) : nullptr; }
  ZBitmap* GetStyleBitmap(int32_t index) override { return partner ? partner->GetStyleBitmap(index) : nullptr; }
  ZFont* GetStyleFont(int32_t index) override { return partner ? partner->GetStyleFont(index) : nullptr; }
  ZColor& GetStyleColor(ZColor& out, int32_t index) override {
    return partner ? partner->GetStyleColor(out, index) : out;
  }
  ZColor& AdjustStyleColor(ZColor& out, const ZColor& colour) override {
    if (partner) return partner->AdjustStyleColor(out, colour);
    out = colour;
    return out;
  }
  int32_t GetStyleMetric(int32_t index) override { return partner ? partner->GetStyleMetric(index) : 0; }
  int32_t ScaleX(int32_t length) override { return partner ? partner->ScaleX(length) : length; }
  int32_t ScaleY(int32_t length) override { return partner ? partner->ScaleY(length) : length; }
  uint8_t GetStyleState() override { return partner ? partner->GetStyleState() : 0; }
  void SetStyleState(uint8_t state) override {
    if (partner) partner->SetStyleState(state);
  }
  ZRect GetClipRect() override { return clipRect_; }
  void SetClipRect(const ZRect& rect) override;

  void PatBlt(ZRect dest, ZBitmap* pattern, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void BitBlt(ZRect dest, ZBitmap* source, ZPoint sourcePos, uint8_t opacity, ZDrawingMode mode) override;
  void AlphaMask(ZRect dest, ZAlphaMask* mask, ZPoint maskPos, const ZColor& colour, ZDrawingMode mode) override;
  void StretchBlt(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBlt(const ZRectF& dest, ZBitmap* source, const ZRect& part, uint8_t opacity,
                  ZDrawingMode mode) override;
  void StretchBltH(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void StretchBltV(ZRect dest, ZBitmap* source, const ZRect& part, uint8_t opacity, ZDrawingMode mode) override;
  void RotatedBlt(ZRect dest, ZBitmap* source, const ZRect& part, float angle, uint8_t opacity,
                  ZDrawingMode mode) override;
  void StretchBltArc(ZRect dest, ZBitmap* source, const ZRect& part, double angle1, double angle2, uint8_t opacity,
                     ZDrawingMode mode) override;
  void AlignedTextOut(ZFont* font, const ZRect& rect, const ZString& text, uint8_t flags, const ZColor& colour,
                      ZDrawingMode mode) override;

  void LineTo(const ZPoint& point, const ZPen& pen) override;
  void Line(const ZPoint& from, const ZPoint& to, const ZPen& pen) override;
  void LineToF(const ZPointF& point, const ZPen& pen) override;
  void LineToF(const ZPointF& from, const ZPointF& to, const ZPen& pen) override;
  void LineToF() override;

  void Rectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  void FillRectangle(ZRect rect, const ZColor& colour, ZDrawingMode mode) override;
  void FillRectangleGradient(ZRect rect, const ZColor& start, const ZColor& end, int32_t direction,
                             ZDrawingMode mode) override;
  void RoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillRoundRectangle(ZRect& rect, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void Circle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillCircle(ZPoint centre, int32_t radius, const ZColor& colour, ZDrawingMode mode) override;
  void FillTriangle(ZPoint a, ZPoint b, ZPoint c, const ZColor& colour, ZDrawingMode mode) override;

  void PolyLine(std::span<const ZPoint> points, const ZPen& pen, const ZPoint& offset) override;
  void PolyLineF(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPoint> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void FillPolygon(std::span<const ZPointF> points, const ZColor& colour, ZDrawingMode mode,
                   const ZPoint& offset) override;
  void PaintHorizontalPolyLine(std::span<const ZPointF> points, const ZPen& pen, const ZPoint& offset) override;
  void PaintHorizontalGraph(std::span<const ZPointF> curve, int32_t baseline, ZTwoColorSource& colours,
                            ZDrawingMode mode, const ZPoint& offset) override;
  void PaintHorizontalIntervalGraph(std::span<const ZPointF> upper, std::span<const ZPointF> lower,
                                    const ZColor& colour, ZDrawingMode mode, const ZPoint& offset) override;
  void SetPixel(const ZPoint& point, const ZColor& colour) override;

 private:
  void PaintGLTexture(const ZRect& dest, const ZRect& part, ZOpenGLTexture* record, ZDrawingMode mode);
  void PaintGLTexture(const ZRectF& dest, const ZRect& part, ZOpenGLTexture* record, ZDrawingMode mode);
  void PaintQuad(double l, double t, double r, double b, const ZRect& part, ZOpenGLTexture* record,
                 ZDrawingMode mode, bool nearest);
  void LineStripVertex(double x, double y, bool fractional, const ZPen& pen);
  void DrawColouredStrip(uint32_t primitive);
  void Restore();

  ZOpenGLHost* host_ = nullptr;
  bool hasContext_ = false;
  bool current_ = false;
  int32_t deviceWidth_ = 0, deviceHeight_ = 0;
  int32_t frameWidth_ = 0, frameHeight_ = 0;
  double scaleX_ = 1.0, scaleY_ = 1.0;
  bool scaled_ = false;
  ZRect clipRect_;
  bool scissorChanged_ = false;
  int32_t lineStripPoints_ = 0;
  uint32_t frameBuffer_ = 0;
  uint32_t frameTexture_ = 0;
  int32_t frameTextureWidth_ = 0, frameTextureHeight_ = 0;
  bool presentPart_ = false;
  ZRect presentRect_;
  std::vector<double> arcA_, arcB_;
  std::vector<ZPointF> offsets_;
  std::vector<float> vertices_;
  std::vector<uint8_t> colours_;
  std::vector<ZPointF> spans_;
  ZAlphaMaskArray64 roundRectMasks_;
  ZAlphaMaskArray64 circleMasks_;
  ZString lastError_;
};
