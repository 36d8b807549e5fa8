/*
 * Keeps OpenGL textures in step with the bitmaps and alpha masks they are made from. Get,
 * GetCreate and GetAlphaMask ask CreateDescriptor for the record attached to an image, upload when
 * it is new or changed, and hand the record back. A part that cannot be drawn from the whole
 * texture gets a sub-texture, kept in a sorted, limited cache inside the parent record. Records
 * register in one locked, process-wide list; destroying one only queues its GL name, and
 * DeleteQueued later frees the names. Creating, uploading and DeleteQueued need a current GL
 * context.
 */
#include "graphics/opengl/opengl_texture.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "core/exception.h"
#include "core/lock.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/opengl/opengl_geometry_p.h"

using namespace kv::graphics_internal;

namespace {

// The lock covers both lists. records holds plain pointers that do not own; queue holds texture
// names waiting for glDeleteTextures.
struct TextureState {
  ZLock lock;
  std::vector<ZOpenGLTexture*> records;
  std::vector<uint32_t> queue;
};

TextureState& State() {
  static TextureState* state = new TextureState;  // outlives every static bitmap
  return *state;
}

std::atomic<bool> gGlobalContext{false};
// Starts at the largest int32_t, so no size is refused until SetMaxTextureSize is called.
std::atomic<int32_t> gMaxTextureSize{2147483647};
// Assumed true until an upload fails for a reason other than memory; Upload then clears it for all
// later uploads.
std::atomic<bool> gNonPowerOfTwo{true};
std::atomic<uint64_t> gUploads{0};

[[noreturn]] void ThrowGlError(GLenum error) {
  // gluErrorString returns null for codes it does not know, and building a string from null would
  // be undefined.
  const char* text = reinterpret_cast<const char*>(gluErrorString(error));
  ZException::Throw(ZString::FromUtf8(std::string("Error loading OpenGL texture: ") + (text ? text : "")));
}

// Orders by left, top, right, then bottom. subTextures_ is sorted this way, so the search and the
// insertion must both use it. {0, 0, 9, 9} comes before {0, 0, 9, 19}.
bool Less(const ZRect& a, const ZRect& b) {
  if (a.left != b.left) return a.left < b.left;
  if (a.top != b.top) return a.top < b.top;
  if (a.right != b.right) return a.right < b.right;
  return a.bottom < b.bottom;
}

bool Same(const ZRect& a, const ZRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// The delegated constructor registers the record under name 0 first; the GL name follows, which
// needs a current context.
ZOpenGLTexture::ZOpenGLTexture() : ZOpenGLTexture(0u) {
  GLuint n = 0;
  glGenTextures(1, &n);
  name = n;
}

ZOpenGLTexture::ZOpenGLTexture(uint32_t n) : name(n) {
  TextureState& s = State();
  ZLockGuard guard(s.lock);
  s.records.push_back(this);
}

// Makes no GL call, so no context has to be current. The inner block releases its guard before the
// sub-textures go, because their destructors take the same lock.
ZOpenGLTexture::~ZOpenGLTexture() {
  {
    TextureState& s = State();
    ZLockGuard guard(s.lock);
    auto it = std::find(s.records.begin(), s.records.end(), this);
    // The entry may be gone already: DeleteAll drops sub-textures from the list before their
    // parent destroys them.
    if (it != s.records.end()) s.records.erase(it);
    if (gGlobalContext.load() && name != 0) s.queue.push_back(name);
  }
  subTextures_.clear();
}

void ZOpenGLTexture::Reset(const ZRasterImage& owner) {
  rect = {0, 0, owner.Width() - 1, owner.Height() - 1};
  uploaded = false;
  // Sub-textures are copies of the old pixels, so they cannot outlive a change of the owner.
  subTextures_.clear();
}

// Returns true when the caller has to upload, for a new record or a changed owner. The changed
// mark is cleared here, so the change is reported once; after that, uploaded == false is what
// still tells of it. An empty image leaves out untouched, so callers start it at null.
bool ZOpenGLTexture::CreateDescriptor(ZRasterImage& owner, ZOpenGLTexture*& out) {
  bool result = false;
  ZGuardedCall("ZOpenGLTexture::CreateDescriptor", [&] {
    if (owner.Width() <= 0 || owner.Height() <= 0) return;
    auto* record = static_cast<ZOpenGLTexture*>(owner.TextureRecord());
    if (owner.IsChanged()) {
      owner.ClearChanged();
      if (record) {
        record->Reset(owner);
        out = record;
        result = true;
        return;
      }
    }
    if (record) {
      out = record;
      return;
    }
    record = new ZOpenGLTexture();
    owner.SetTextureRecord(record);
    record->Reset(owner);
    out = record;
    result = true;
  });
  return result;
}

ZOpenGLTexture* ZOpenGLTexture::GetCreate(ZBitmap& bitmap, ZDrawerOpenGL&, bool tiled) {
  // A compact bitmap has no pixel words to send; expanding it marks it changed,
  // which the descriptor below takes as a fresh upload.
  if (!ZDrawerToZBitmap::PrepareBitmap(bitmap)) return nullptr;
  ZOpenGLTexture* record = nullptr;
  bool fresh = CreateDescriptor(bitmap, record);
  // uploaded is tested as well because Get may have used up the changed mark while it uploaded
  // just a part.
  if (!record || (!fresh && record->uploaded)) return record;
  record->ownerBitmap = &bitmap;
  ZGuardedCall("ZOpenGLTexture::Get (create texture)", [&] { record->Upload(bitmap, tiled); });
  return record;
}

ZOpenGLTexture* ZOpenGLTexture::Get(ZBitmap& bitmap, ZRect& part, ZDrawerOpenGL& drawer, bool tiled) {
  if (part.left == 0 && part.top == 0 && part.right == bitmap.Width() - 1 && part.bottom == bitmap.Height() - 1)
    return GetCreate(bitmap, drawer, tiled);
  const int32_t maxSize = gMaxTextureSize.load();
  // The whole texture serves any part if it fits and does not repeat, and part keeps its bitmap
  // coordinates. Tiling needs a texture of its own, since GL_REPEAT repeats the entire texture.
  if (!tiled && bitmap.Width() <= maxSize && bitmap.Height() <= maxSize) return GetCreate(bitmap, drawer, false);
  ZOpenGLTexture* result = nullptr;
  ZGuardedCall("ZOpenGLTexture::Get", [&] {
    if (part.right < part.left || part.bottom < part.top) return;
    if (!ZDrawerToZBitmap::PrepareBitmap(bitmap)) return;
    ZOpenGLTexture* record = nullptr;
    CreateDescriptor(bitmap, record);
    if (!record) return;
    record->ownerBitmap = &bitmap;
    int32_t index = record->FindSubTexture(0, int32_t(record->subTextures_.size()) - 1, part);
    ZOpenGLTexture* sub;
    if (index >= 0) {
      sub = record->subTextures_[size_t(index)].get();
      // The clock of the parent marks this part as the latest used, which keeps it from being
      // evicted first.
      sub->lastUse = ++record->useClock_;
    } else {
      auto fresh = std::make_unique<ZOpenGLTexture>();
      // DeleteAll tells a sub-texture by an owner whose record is another one. Without this owner
      // it would delete the object while the parent still holds it.
      fresh->ownerBitmap = &bitmap;
      // Set before the insertion, as rect is the sort key.
      fresh->rect = part;
      sub = fresh.get();
      record->InsertSubTexture(fresh.release());
      ZBitmap piece(part.Width(), part.Height());
      piece.CopyRect({0, 0, part.Width() - 1, part.Height() - 1}, bitmap, {part.left, part.top});
      sub->Upload(piece, tiled);
    }
    // The texture now holds the part alone, so the caller's rect moves to its origin: {100, 50,
    // 199, 89} becomes {0, 0, 99, 39}.
    if (!tiled) part = {0, 0, sub->imageWidth - 1, sub->imageHeight - 1};
    result = sub;
  });
  return result;
}

ZOpenGLTexture* ZOpenGLTexture::GetAlphaMask(ZAlphaMask& mask, ZDrawerOpenGL&) {
  ZOpenGLTexture* record = nullptr;
  if (!CreateDescriptor(mask, record) || !record) return record;
  record->ownerMask = &mask;
  ZGuardedCall("ZOpenGLTexture::Get (create texture alphamask)", [&] { record->UploadAlphaMask(mask); });
  return record;
}

void ZOpenGLTexture::TexImage(int32_t width, int32_t height, const void* pixels) {
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

void ZOpenGLTexture::Upload(const ZBitmap& bitmap, bool tiled) {
  // Set before anything can fail, so GetCreate does not repeat a failed upload on every call;
  // Reset clears it.
  uploaded = true;
  gUploads.fetch_add(1);
  glBindTexture(GL_TEXTURE_2D, name);
  nearestWhenMagnified = (bitmap.Flags() & zraster::kFlag1) != 0;
  imageWidth = textureWidth = bitmap.Width();
  imageHeight = textureHeight = bitmap.Height();
  textureScaleX = textureScaleY = 1.0;
  const int32_t maxSize = gMaxTextureSize.load();
  if (!bitmap.Pixels()) {
    glBindTexture(GL_TEXTURE_2D, 0);
    ZException::Throw("Error loading OpenGL texture: the bitmap has no pixels");
  }
  if (gNonPowerOfTwo.load()) {
    // Drops errors left by earlier calls. Otherwise the check after TexImage could blame this
    // upload and turn off gNonPowerOfTwo for no reason.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (bitmap.Width() <= maxSize && bitmap.Height() <= maxSize) {
      TexImage(bitmap.Width(), bitmap.Height(), bitmap.Pixels());
      GLenum error = glGetError();
      if (error == GL_NO_ERROR) {
        FinishUpload(tiled);
        return;
      }
      if (error == GL_OUT_OF_MEMORY) {
        glBindTexture(GL_TEXTURE_2D, 0);
        ThrowGlError(error);
      }
      // Any error but lack of memory is taken to mean that the size must be a power of two, and
      // the code goes on to the path below.
      gNonPowerOfTwo.store(false);
    } else {
      glBindTexture(GL_TEXTURE_2D, 0);
      ThrowGlError(GL_INVALID_VALUE);
    }
  }
  // A 300 by 200 bitmap goes into a 512 by 256 texture.
  textureWidth = RoundUpPowerOfTwo(bitmap.Width());
  textureHeight = RoundUpPowerOfTwo(bitmap.Height());
  if (textureWidth > maxSize || textureHeight > maxSize) {
    glBindTexture(GL_TEXTURE_2D, 0);
    ZException::Throw(ZString::FromUtf8("OpenGL texture " + std::to_string(textureWidth) + "," +
                                        std::to_string(textureHeight) + " exceeds the maximum size " +
                                        std::to_string(maxSize) + "."));
  }
  // A tiled bitmap is stretched over the whole texture, because padding would show up in each
  // repeat. Otherwise the image is padded and the scales give the used share: 300 / 512 =
  // 0.5859375 across and 200 / 256 = 0.78125 down.
  if (tiled) {
    ZBitmap resampled;
    resampled.ResampleFrom(bitmap, textureWidth, textureHeight, 1);
    TexImage(textureWidth, textureHeight, resampled.Pixels());
  } else {
    std::vector<uint32_t> padded = PadPixels(bitmap, textureWidth, textureHeight);
    TexImage(textureWidth, textureHeight, padded.data());
    textureScaleX = double(imageWidth) / double(textureWidth);
    textureScaleY = double(imageHeight) / double(textureHeight);
  }
  FinishUpload(tiled);
}

void ZOpenGLTexture::UploadAlphaMask(const ZAlphaMask& mask) {
  uploaded = true;
  gUploads.fetch_add(1);
  glBindTexture(GL_TEXTURE_2D, name);
  nearestWhenMagnified = (mask.Flags() & zraster::kFlag1) != 0;
  imageWidth = mask.Width();
  imageHeight = mask.Height();
  auto [tw, th] = MaskTextureSize(imageWidth, imageHeight);
  textureWidth = tw;
  textureHeight = th;
  textureScaleX = double(imageWidth) / double(tw);
  textureScaleY = double(imageHeight) / double(th);
  if (!mask.Data()) {
    glBindTexture(GL_TEXTURE_2D, 0);
    ZException::Throw("Error loading OpenGL texture: the mask has no bytes");
  }
  std::vector<uint8_t> padded = PadMask(mask, tw, th);
  // Mask rows are packed without gaps. With the default alignment of 4, GL would step 8 bytes for
  // a row of 6 and skew the image; the default is put back for later uploads.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, tw, th, 0, GL_ALPHA, GL_UNSIGNED_BYTE, padded.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  FinishUpload(false);
}

void ZOpenGLTexture::FinishUpload(bool tiled) {
  GLenum error = glGetError();
  if (error != GL_NO_ERROR) {
    glBindTexture(GL_TEXTURE_2D, 0);
    ThrowGlError(error);
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Only level 0 is uploaded. The GL default for this filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  const GLint wrap = tiled ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Binary search with both bounds inclusive; an empty cache arrives with last = -1 and gives -1 at
// once.
int32_t ZOpenGLTexture::FindSubTexture(int32_t first, int32_t last, const ZRect& key) const {
  while (first <= last) {
    const int32_t mid = first + (last - first) / 2;
    const ZRect& r = subTextures_[size_t(mid)]->rect;
    if (Same(r, key)) return mid;
    if (Less(r, key))
      first = mid + 1;
    else
      last = mid - 1;
  }
  return -1;
}

// Takes ownership of record. A full cache first drops its least recently used entry, so pointers
// returned by Get last only until a later insertion evicts them.
int32_t ZOpenGLTexture::InsertSubTexture(ZOpenGLTexture* record) {
  std::unique_ptr<ZOpenGLTexture> owned(record);
  if (subTextures_.size() >= kMaxSubTextures) {
    auto oldest = std::min_element(subTextures_.begin(), subTextures_.end(),
                                   [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
    subTextures_.erase(oldest);
  }
  record->lastUse = ++useClock_;
  // Searched after the eviction, which shifts elements and would invalidate an earlier position.
  auto at = std::lower_bound(subTextures_.begin(), subTextures_.end(), record->rect,
                             [](const auto& r, const ZRect& key) { return Less(r->rect, key); });
  at = subTextures_.insert(at, std::move(owned));
  return int32_t(at - subTextures_.begin());
}

void ZOpenGLTexture::DeleteQueued() {
  TextureState& s = State();
  ZLockGuard guard(s.lock);
  if (s.queue.empty()) return;
  // The context that owns the names must be current here.
  glDeleteTextures(GLsizei(s.queue.size()), s.queue.data());
  s.queue.clear();
}

size_t ZOpenGLTexture::QueuedCount() {
  TextureState& s = State();
  ZLockGuard guard(s.lock);
  return s.queue.size();
}

// Detaches each record through its owner, or deletes it if it has none. That destructor takes the
// lock already held here, so ZLock has to allow the same thread in twice.
void ZOpenGLTexture::DeleteAll() {
  TextureState& s = State();
  ZLockGuard guard(s.lock);
  while (!s.records.empty()) {
    ZOpenGLTexture* record = s.records.back();
    if (record->ownerMask && record->ownerMask->TextureRecord() == record)
      record->ownerMask->SetTextureRecord(nullptr);
    else if (record->ownerBitmap && record->ownerBitmap->TextureRecord() == record)
      record->ownerBitmap->SetTextureRecord(nullptr);
    else if (!record->ownerMask && !record->ownerBitmap)
      delete record;
    // A sub-texture is owned by its parent record and leaves with it; when neither
    // path took it out of the list, drop the entry so the loop ends.
    if (!s.records.empty() && s.records.back() == record) s.records.pop_back();
  }
}

// While this is false, destroyed records drop their names instead of queueing them.
void ZOpenGLTexture::SetGlobalContext(bool exists) { gGlobalContext.store(exists); }
bool ZOpenGLTexture::GlobalContext() { return gGlobalContext.load(); }
int32_t ZOpenGLTexture::MaxTextureSize() { return gMaxTextureSize.load(); }
void ZOpenGLTexture::SetMaxTextureSize(int32_t size) { gMaxTextureSize.store(size); }
bool ZOpenGLTexture::NonPowerOfTwo() { return gNonPowerOfTwo.load(); }
void ZOpenGLTexture::SetNonPowerOfTwo(bool on) { gNonPowerOfTwo.store(on); }
uint64_t ZOpenGLTexture::UploadCount() { return gUploads.load(); }
