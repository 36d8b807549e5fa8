// ZOpenGLTexture: the texture record of one bitmap or mask (held in its texture
// field), with sub-textures for parts drawn tiled and for bitmaps larger than the
// biggest texture. Records are listed process-wide; a destroyed record queues its
// texture name, which the drawer deletes later with a context current, so a bitmap
// may die on any thread.
//
// Pitfalls:
//  - The lookups and uploads need the drawer's context current (inside a frame).
//  - An upload that fails is not retried until the owner changes.
//  - Sub-textures of one bitmap are capped: the least recently used goes first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/hash_set.h"
#include "graphics/core/alpha_mask.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/geometry.h"

class ZDrawerOpenGL;

class ZOpenGLTexture final : public ZPropertyObject {
 public:
  // Sub-textures one bitmap keeps at most.
  static constexpr size_t kMaxSubTextures = 32;

  // Makes a texture name (a context must be current) and lists the record.
  ZOpenGLTexture();
  // A record with the given name (0: none), for callers that make no GL call.
  explicit ZOpenGLTexture(uint32_t name);
  ~ZOpenGLTexture() override;

  // The record to draw `part` of the bitmap from, or null. For a sub-texture drawn
  // plainly, part is rewritten to the sub-texture's own (0, 0, w - 1, h - 1).
  static ZOpenGLTexture* Get(ZBitmap& bitmap, ZRect& part, ZDrawerOpenGL& drawer, bool tiled);
  static ZOpenGLTexture* GetCreate(ZBitmap& bitmap, ZDrawerOpenGL& drawer, bool tiled);
  static ZOpenGLTexture* GetAlphaMask(ZAlphaMask& mask, ZDrawerOpenGL& drawer);
  // True when the record is new or was reset and needs an upload.
  static bool CreateDescriptor(ZRasterImage& owner, ZOpenGLTexture*& out);

  void Upload(const ZBitmap& bitmap, bool tiled);
  void UploadAlphaMask(const ZAlphaMask& mask);

  // Index of the sub-texture with exactly that rect in [first, last], or -1.
  int32_t FindSubTexture(int32_t first, int32_t last, const ZRect& rect) const;
  // Inserts at the sorted place (the record is owned from then on); drops the least
  // recently used sub-texture first when the cap is reached. Returns the index.
  int32_t InsertSubTexture(ZOpenGLTexture* record);
  const std::vector<std::unique_ptr<ZOpenGLTexture>>& SubTextures() const { return subTextures_; }

  // --- process-wide ---
  // Deletes every queued name (context current).
  static void DeleteQueued();
  static size_t QueuedCount();
  // Deletes every record still listed (the GUI shutdown).
  static void DeleteAll();
  // Whether the global context exists: names are queued only then.
  static void SetGlobalContext(bool exists);
  static bool GlobalContext();
  static int32_t MaxTextureSize();
  static void SetMaxTextureSize(int32_t size);
  static bool NonPowerOfTwo();
  static void SetNonPowerOfTwo(bool on);
  // Uploads made since the start of the process (bitmaps and masks).
  static uint64_t UploadCount();

  ZBitmap* ownerBitmap = nullptr;
  ZAlphaMask* ownerMask = nullptr;
  uint32_t name = 0;
  bool uploaded = false;
  bool nearestWhenMagnified = false;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  double textureScaleX = 1.0, textureScaleY = 1.0;
  ZRect rect;
  uint64_t lastUse = 0;

 private:
  void Reset(const ZRasterImage& owner);
  void FinishUpload(bool tiled);
  void TexImage(int32_t width, int32_t height, const void* pixels);

  std::vector<std::unique_ptr<ZOpenGLTexture>> subTextures_;
  uint64_t useClock_ = 0;
};
