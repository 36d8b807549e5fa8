// The OpenGL drawer's context, frames, screenshot and shutdown. The drawing
// operations are in opengl_primitives.cpp, the round shapes and wide lines in
// opengl_round.cpp.
#include "graphics/opengl/opengl_drawer.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "core/exception.h"
#include "core/system_info.h"
#include "graphics/opengl/opengl_geometry_p.h"
#include "graphics/opengl/opengl_texture.h"

using namespace kv::graphics_internal;

ZDrawerOpenGL::ZDrawerOpenGL() = default;

// Calls into the host, which must therefore outlive the drawer unless ReleaseContext ran earlier;
// that clears host_, and this call then reaches no host.
ZDrawerOpenGL::~ZDrawerOpenGL() { ReleaseContext(); }

// hasContext_ is the gate the other methods test. The host is stored even when its context fails,
// so host_ alone does not mean that drawing is possible.
bool ZDrawerOpenGL::Create(ZOpenGLHost* host) {
  lastError_ = ZString();
  host_ = host;
  if (!host_) {
    lastError_ = "Error creating OpenGL context. ";
    return false;
  }
  ZString error;
  if (!host_->CreateContext(error)) {
    hasContext_ = false;
    lastError_ = error;
    return false;
  }
  hasContext_ = true;
  ZOpenGLTexture::SetGlobalContext(true);
  return true;
}

// Clearing current_ makes a second call do nothing, so each successful MakeCurrent is matched by
// at most one RestoreCurrent from here.
void ZDrawerOpenGL::Restore() {
  if (current_ && host_) host_->RestoreCurrent();
  current_ = false;
}

void ZDrawerOpenGL::AttachWindow() {
  if (!hasContext_ || !host_ || !host_->MakeCurrent()) {
    ZString text("Error selecting OpenGL context. ");
    text.Append(GetLastErrorText());
    ZException::Throw(text);
  }
  current_ = true;
  DeleteTextures();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ZOpenGLTexture::SetMaxTextureSize(maxSize);
  // Settled before PrepareFrameBuffer runs below, because that passes the flag on when it picks
  // the texture size.
  if (maxSize <= 2048) ZOpenGLTexture::SetNonPowerOfTwo(false);
  if (glewInit() != GLEW_OK) {
    ZOpenGLTexture::SetNonPowerOfTwo(true);
    host_->SetRepaintAll(true);
  } else {
    host_->SetRepaintAll(true);
    if (frameBuffer_ == 0 && maxSize > 4096 && GLEW_ARB_framebuffer_object && host_->GpuSetting() != 2) {
      // GL keeps errors until they are read, so an old one would be mistaken for a failure of
      // glGenFramebuffers.
      while (glGetError() != GL_NO_ERROR) {
      }
      GLuint fb = 0;
      glGenFramebuffers(1, &fb);
      frameBuffer_ = glGetError() == GL_NO_ERROR ? fb : 0;
      if (frameBuffer_) {
        glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (glGetError() != GL_NO_ERROR) {
          glBindFramebuffer(GL_FRAMEBUFFER, 0);
          glDeleteFramebuffers(1, &fb);
          frameBuffer_ = 0;
        } else {
          frameTexture_ = tex;
          // Before the first BeginFrame the frame size is still 0, so PrepareFrameBuffer returns 0
          // and repaint-all stays set.
          host_->SetRepaintAll(PrepareFrameBuffer() == 0);
        }
      }
    }
  }
  if (frameBuffer_ && host_->IsCurrent()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
  Restore();
}

int32_t ZDrawerOpenGL::PrepareFrameBuffer() {
  if (frameBuffer_ == 0) return 0;
  // Bound even when the size has not changed: EndFrame leaves the window's own buffer bound, and
  // BeginFrame relies on this call to direct drawing back into the texture.
  glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer_);
  // Before the first sized frame there is nothing to allocate: a 0 x 0 texture is
  // incomplete everywhere and would drop the frame buffer for good.
  if (frameWidth_ <= 0 || frameHeight_ <= 0) return 0;
  auto [w, h] = FrameTextureSize(frameWidth_, frameHeight_, ZOpenGLTexture::NonPowerOfTwo());
  if (w == frameTextureWidth_ && h == frameTextureHeight_) return 1;
  frameTextureWidth_ = w;
  frameTextureHeight_ = h;
  glBindTexture(GL_TEXTURE_2D, frameTexture_);
  // A null pointer allocates storage with undefined contents, which is why the result 2 makes
  // BeginFrame ask for a full repaint.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture_, 0);
  const GLenum buffers[1] = {GL_COLOR_ATTACHMENT0};
  glDrawBuffers(1, buffers);
  // If the buffer is incomplete, frameBuffer_ becomes 0, and that value sends BeginFrame and
  // EndFrame down the path that draws straight to the window.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return 2;
  frameBuffer_ = 0;
  frameTexture_ = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 0;
}

bool ZDrawerOpenGL::BeginFrame(int32_t width, int32_t height, double scaleX, double scaleY) {
  if (current_) return false;  // a frame is already open
  if (!hasContext_ || !host_ || !host_->MakeCurrent()) {
    // Forgetting the texture size makes the next PrepareFrameBuffer allocate again and return 2,
    // so the first frame after a failure is painted in full.
    frameTextureWidth_ = frameTextureHeight_ = 0;
    return false;
  }
  current_ = true;
  DeleteTextures();
  presentPart_ = false;
  frameWidth_ = width;
  frameHeight_ = height;
  scaleX_ = scaleX;
  scaleY_ = scaleY;
  scaled_ = std::fabs(scaleX - 1) >= 1e-10 || std::fabs(scaleY - 1) >= 1e-10;
  // Under the default rounding mode nearbyint takes halves to the even number: at scale 1.5 a
  // width of 101 gives 152 and 103 gives 154.
  deviceWidth_ = int32_t(std::nearbyint(width * scaleX));
  deviceHeight_ = int32_t(std::nearbyint(height * scaleY));
  // PrepareFrameBuffer reads the frame size, so the fields above must be set first. Only a result
  // of 1 means the last frame is still there to build on.
  host_->SetRepaintAll(PrepareFrameBuffer() != 1);
  clipRect_ = {0, 0, frameWidth_ - 1, frameHeight_ - 1};
  scissorChanged_ = true;
  SetScissor();
  // With a frame buffer, painting is done at frame size and EndFrame's copy does the scaling.
  // Without one, the viewport scales: 800 x 600 at 1.5 fills 1200 x 900 while coordinates stay in
  // frame units.
  const int32_t vw = frameBuffer_ ? frameWidth_ : deviceWidth_;
  const int32_t vh = frameBuffer_ ? frameHeight_ : deviceHeight_;
  glViewport(0, 0, vw, vh);
  // glClear obeys the scissor, so the box is opened to the whole viewport before the clear.
  glScissor(0, 0, vw, vh);
  if (!frameBuffer_) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Bottom is the height and top is 0, so y grows downward as in the bitmaps.
  glOrtho(0, frameWidth_, frameHeight_, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Moves whole coordinates onto pixel centres, so lines and points at integer positions hit one
  // pixel row or column.
  glTranslatef(0.5f, 0.5f, 0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glEnable(GL_POINT_SMOOTH);
  glEnable(GL_LINE_SMOOTH);
  glDisable(GL_POLYGON_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  scissorChanged_ = false;
  return true;
}

void ZDrawerOpenGL::PresentOnly(const ZRect& part) {
  presentPart_ = true;
  presentRect_ = part;
}

void ZDrawerOpenGL::EndFrame(bool finish) {
  if (!current_) return;
  // An open strip is ended first, because GL rejects nearly all other calls between glBegin and
  // glEnd.
  if (lineStripPoints_ != 0) LineToF();
  // The part to show in device pixels, GL's rows from the bottom. A scaled copy
  // filters across a pixel's border, so its part takes one more on each side.
  ZScissorBox box{0, 0, deviceWidth_, deviceHeight_};
  bool part = false;
  if (presentPart_ && frameBuffer_ && frameTextureWidth_ > 0) {
    const int32_t grow = scaled_ ? 1 : 0;
    // The rectangle's right and bottom are inclusive, hence the + 1 below. At scale 1.5, columns
    // 10 to 19 cover 15 to 30 and grow to 14 to 31.
    const int32_t l = std::max(0, int32_t(std::floor(presentRect_.left * scaleX_)) - grow);
    const int32_t t = std::max(0, int32_t(std::floor(presentRect_.top * scaleY_)) - grow);
    const int32_t r = std::min(deviceWidth_, int32_t(std::ceil((presentRect_.right + 1) * scaleX_)) + grow);
    const int32_t b = std::min(deviceHeight_, int32_t(std::ceil((presentRect_.bottom + 1) * scaleY_)) + grow);
    // An empty part, one as large as the window, or a host that cannot copy parts falls back to
    // showing the whole window.
    if (r > l && b > t && (r - l < deviceWidth_ || b - t < deviceHeight_) && host_->CanCopySubBuffer()) {
      box = {l, deviceHeight_ - b, r - l, b - t};
      part = true;
    }
  }
  presentPart_ = false;
  if (frameBuffer_) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, deviceWidth_, deviceHeight_);
    // The copy and the overlay address the whole window in device pixels.
    clipRect_ = {0, 0, deviceWidth_ - 1, deviceHeight_ - 1};
    glScissor(0, 0, deviceWidth_, deviceHeight_);
    // With the flag clear, a SetScissor during the overlay leaves the box chosen below in force.
    scissorChanged_ = false;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBlendFunc(GL_ONE, GL_ZERO);
    if (part) {
      glScissor(box.x, box.y, box.width, box.height);
      glEnable(GL_SCISSOR_TEST);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glDisable(GL_BLEND);
    glColor4ub(255, 255, 255, 255);
    glBindTexture(GL_TEXTURE_2D, frameTexture_);
    const GLint filter = scaled_ ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    // The texture may be larger than the frame, so only the used share is sampled: 800 of 1024
    // columns ends at 0.78125.
    const double uEnd = frameTextureWidth_ > 0 ? double(frameWidth_) / frameTextureWidth_ : 1.0;
    const double vEnd = frameTextureHeight_ > 0 ? double(frameHeight_) / frameTextureHeight_ : 1.0;
    glBegin(GL_QUADS);
    // GL stores the bottom row first, so the window's top edge takes the upper end of the texture.
    // The vertices are in frame units because BeginFrame's projection still applies.
    glTexCoord2d(0, vEnd);
    glVertex2i(0, 0);
    glTexCoord2d(uEnd, vEnd);
    glVertex2i(frameWidth_, 0);
    glTexCoord2d(uEnd, 0);
    glVertex2i(frameWidth_, frameHeight_);
    glTexCoord2d(0, 0);
    glVertex2i(0, frameHeight_);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // An embedded window that takes no keyboard input does not count as inactive, so only a visible
  // owned window brings the overlay over it.
  const bool inactive = !host_->IsActive() && !(host_->IsEmbedded() && !host_->PluginKeyboardInput());
  if (inactive || host_->HasVisibleOwnedWindow()) {
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    const ZColor overlay = host_->OverlayColor();
    if (overlay.A() != 0) {
      if (frameBuffer_) {
        // The projection is still in frame units; cover the window in them.
        FillRectangle({0, 0, frameWidth_ - 1, frameHeight_ - 1}, overlay, zmode::kAlphaBlend);
      } else {
        FillRectangle({0, 0, deviceWidth_ - 1, deviceHeight_ - 1}, overlay, zmode::kAlphaBlend);
      }
    }
  }
  glFlush();
  if (part)
    host_->CopySubBuffer(box.x, box.y, box.width, box.height);
  else
    host_->SwapBuffers();
  if (finish) glFinish();
  Restore();
}

// Only records the rectangle; glScissor waits for the next SetScissor, so several changes between
// two primitives cost one GL call.
void ZDrawerOpenGL::SetClipRect(const ZRect& r) {
  if (r.left == clipRect_.left && r.top == clipRect_.top && r.right == clipRect_.right &&
      r.bottom == clipRect_.bottom)
    return;
  clipRect_ = r;
  scissorChanged_ = true;
}

void ZDrawerOpenGL::Colour(const ZColor& colour) { glColor4ub(colour.R(), colour.G(), colour.B(), colour.A()); }

void ZDrawerOpenGL::BeginSolid(const ZColor& colour, ZDrawingMode mode) {
  SetScissor();
  Colour(colour);
  SetBlendMode(mode);
}

void ZDrawerOpenGL::SetScissor() {
  if (!scissorChanged_) return;
  scissorChanged_ = false;
  // The clip is in frame units. It is scaled only when drawing goes straight to a scaled window,
  // since the frame buffer itself is unscaled.
  const ZScissorBox box = ScissorBox(clipRect_, frameBuffer_ == 0 && scaled_, scaleX_, scaleY_,
                                     frameBuffer_ ? frameHeight_ : deviceHeight_);
  glScissor(box.x, box.y, box.width, box.height);
}

void ZDrawerOpenGL::SetBlendMode(ZDrawingMode mode) {
  auto [source, dest] = BlendFactors(mode);
  glBlendFunc(source, dest);
}

void ZDrawerOpenGL::GetScreenShot(ZBitmap& out) {
  ZGuardedCall("ZDrawerOpenGL::GetScreenShot", [&] {
    if (deviceWidth_ <= 0 || deviceHeight_ <= 0) {
      out.Clear();
      return;
    }
    // Sized before the context is tried, so a failure still yields a black picture of the right
    // dimensions.
    out.SetSize(deviceWidth_, deviceHeight_);
    const bool inFrame = current_;
    if (!inFrame) {
      if (!hasContext_ || !host_ || !host_->MakeCurrent()) {
        out.Fill(ZColor(0xFF000000u));
        return;
      }
      current_ = true;
    }
    DeleteTextures();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, deviceWidth_, deviceHeight_, GL_BGRA, GL_UNSIGNED_BYTE, out.Pixels());
    // Inside an open frame the context must stay current for the drawing that follows; only a
    // context made current here is given back.
    if (!inFrame) {
      if (frameBuffer_ && host_->IsCurrent()) glBindFramebuffer(GL_FRAMEBUFFER, 0);
      Restore();
    }
    out.SetAlpha(255);
    // glReadPixels delivers the bottom row first.
    out.FlipVertical();
    out.SetChanged();
  });
}

void ZDrawerOpenGL::ReleaseContext() {
  deviceWidth_ = deviceHeight_ = 0;
  lineStripPoints_ = 0;
  frameBuffer_ = frameTexture_ = 0;
  frameTextureWidth_ = frameTextureHeight_ = 0;
  // The context is given back before it is deleted, and host_ is cleared last because both calls
  // need it. Drawing again takes a new Create.
  if (current_ && host_) host_->RestoreCurrent();
  current_ = false;
  if (hasContext_ && host_) host_->DeleteContext();
  hasContext_ = false;
  host_ = nullptr;
}

void ZDrawerOpenGL::DeleteTextures() { ZOpenGLTexture::DeleteQueued(); }

void ZDrawerOpenGL::ShutdownAll(ZOpenGLHost* global) {
  // The records go first so that their texture names are queued by the time DeleteTextures runs.
  // With a null `global`, or one that cannot be made current, that deletion is skipped.
  ZOpenGLTexture::DeleteAll();
  if (ZOpenGLTexture::GlobalContext() && global && global->MakeCurrent()) {
    DeleteTextures();
    global->RestoreCurrent();
  }
  ZOpenGLTexture::SetGlobalContext(false);
}
