// JPEG reading on libjpeg. Library errors long-jump back to ReadJpegImage's
// JpegCall (whose lambdas hold nothing with a destructor); the exception is thrown
// from C++ frames only, after the decompressor is destroyed.
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>
// After jpeglib.h: the message codes and ERREXIT/WARNMS.
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "core/exception.h"
#include "graphics/core/image_files.h"
#include "io/stream.h"
#include "text/formatter.h"

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo's extended colour spaces are needed (JCS_EXT_BGRA)"
#endif

namespace {

// The library's fast Huffman path needs some kilobytes of input ahead of every MCU;
// with a small buffer most MCUs would take its slow path.
constexpr int kInputBufferSize = 65536;
// A progressive image of more scans is refused: each scan decodes the whole image
// again, so a small file could otherwise take minutes.
constexpr int kMaxScans = 1000;

struct JpegState {
  jpeg_error_mgr err;
  jpeg_source_mgr source;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  ZStream* stream = nullptr;
  bool startOfFile = false;
  const char* ownError = nullptr;  // a refusal of ours instead of the library's message
  bool streamFailed = false;       // the stream threw: its exception is the error
  ZException streamError{"", "", 0};
  JOCTET buffer[kInputBufferSize];
};

JpegState& StateOf(j_common_ptr cinfo) {
  return *static_cast<JpegState*>(cinfo->client_data);
}

void JpegErrorExit(j_common_ptr cinfo) {
  longjmp(StateOf(cinfo).jump, 1);
}

// Warnings are counted by the library as usual, but never printed on stderr.
void JpegOutputMessage(j_common_ptr) {}

void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > kMaxScans) {
    StateOf(cinfo).ownError = "Image has too many scans.";
    longjmp(StateOf(cinfo).jump, 1);
  }
}

void JpegInitSource(j_decompress_ptr cinfo) {
  StateOf(j_common_ptr(cinfo)).startOfFile = true;
}

boolean JpegFillInputBuffer(j_decompress_ptr cinfo) {
  JpegState& s = StateOf(j_common_ptr(cinfo));
  int64_t got = 0;
  try {
    got = s.stream->Read(s.buffer, kInputBufferSize);
  } catch (const ZException& e) {
    s.streamFailed = true;
    s.streamError = e;
    got = -1;
  } catch (...) {
    got = -2;  // not the end of the data: a failed read
  }
  if (got <= 0) {
    if (s.streamFailed || got == -2) ERREXIT(cinfo, JERR_FILE_READ);
    if (s.startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s.buffer[0] = 0xFF;
    s.buffer[1] = JPEG_EOI;
    got = 2;
  }
  s.source.next_input_byte = s.buffer;
  s.source.bytes_in_buffer = size_t(got);
  s.startOfFile = false;
  return TRUE;
}

void JpegSkipInputData(j_decompress_ptr cinfo, long count) {
  JpegState& s = StateOf(j_common_ptr(cinfo));
  if (count <= 0) return;
  while (count > long(s.source.bytes_in_buffer)) {
    count -= long(s.source.bytes_in_buffer);
    JpegFillInputBuffer(cinfo);
  }
  s.source.next_input_byte += count;
  s.source.bytes_in_buffer -= size_t(count);
}

void JpegTermSource(j_decompress_ptr) {}

// What is still buffered and what the stream has left; -1 when the stream cannot tell.
int64_t JpegBytesLeft(JpegState& s) {
  const int64_t left = zimage::BytesLeft(*s.stream);
  return left < 0 ? -1 : left + int64_t(s.source.bytes_in_buffer);
}

template <class Fn>
bool JpegCall(JpegState& s, Fn&& fn) {
  if (setjmp(s.jump)) return false;
  fn();
  return true;
}

// Destroys the decompressor on every path.
struct JpegDecompressor {
  jpeg_decompress_struct cinfo;
  bool created = false;
  ~JpegDecompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

[[noreturn]] void ThrowJpegError(JpegDecompressor& d, JpegState& s) {
  if (s.streamFailed) throw s.streamError;
  char text[JMSG_LENGTH_MAX] = {};
  if (s.ownError)
    std::snprintf(text, sizeof text, "%s", s.ownError);
  else
    d.cinfo.err->format_message(reinterpret_cast<j_common_ptr>(&d.cinfo), text);
  throw ZExceptionFromFormatter(
      "", ZFormatter("Error loading JPEG file - {0}").ArgStringCopy(ZString::FromLatin1(text)), 0);
}

}  // namespace

void ReadJpegImage(ZBitmap& bitmap, ZStream& stream) {
  bitmap.Clear();
  auto state = std::make_unique<JpegState>();
  JpegState& s = *state;
  s.stream = &stream;
  JpegDecompressor d;
  std::memset(&d.cinfo, 0, sizeof d.cinfo);
  d.cinfo.err = jpeg_std_error(&s.err);
  s.err.error_exit = JpegErrorExit;
  s.err.output_message = JpegOutputMessage;
  d.cinfo.client_data = &s;
  bool ok = JpegCall(s, [&] {
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    s.source.init_source = JpegInitSource;
    s.source.fill_input_buffer = JpegFillInputBuffer;
    s.source.skip_input_data = JpegSkipInputData;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = JpegTermSource;
    s.source.bytes_in_buffer = 0;
    s.source.next_input_byte = nullptr;
    d.cinfo.src = &s.source;
    // Progressive images keep their coefficients in memory (two bytes per sample):
    // bounded with the pixels.
    d.cinfo.mem->max_memory_to_use = long(zimage::PixelLimit() * 8);
    s.progress.progress_monitor = JpegProgress;
    d.cinfo.progress = &s.progress;
    jpeg_read_header(&d.cinfo, TRUE);
  });
  if (!ok) ThrowJpegError(d, s);
  if (!zimage::FitsPixelLimit(d.cinfo.image_width, d.cinfo.image_height))
    ZException::Throw("Error loading JPEG file - Image is too large.");
  // Each 8 x 8 block of a full-resolution component costs at least a bit in a
  // complete image: beyond that density (with room to spare) the data cannot hold
  // the image, and what the library would give is the grey fill of a cut file.
  if (!zimage::DataCanHold(int64_t(d.cinfo.image_width) * d.cinfo.image_height,
                           JpegBytesLeft(s),
                           int64_t(d.cinfo.image_width) * d.cinfo.image_height / 4096))
    ZException::Throw("Error loading JPEG file - The image is larger than its data.");
  // The library has no conversion of these to RGB, and its own text would not say why.
  if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK)
    ZException::Throw("Error loading JPEG file - CMYK images are not supported.", zimage::kRefused);
  // Blue, green, red and 0xFF per pixel: the rows land as opaque pixel words.
  d.cinfo.out_color_space = JCS_EXT_BGRA;
  ok = JpegCall(s, [&] { jpeg_start_decompress(&d.cinfo); });
  if (!ok) ThrowJpegError(d, s);
  if (d.cinfo.output_components != 4) ZException::Throw("Unsupported JPEG color format.", zimage::kRefused);
  bitmap.SetSize(int32_t(d.cinfo.output_width), int32_t(d.cinfo.output_height));
  if (bitmap.IsEmpty()) return;
  uint8_t* pixels = reinterpret_cast<uint8_t*>(bitmap.Pixels());
  const size_t rowBytes = size_t(bitmap.Width()) * 4;
  ok = JpegCall(s, [&] {
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
      JSAMPROW row = pixels + size_t(d.cinfo.output_scanline) * rowBytes;
      jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
  });
  if (!ok) ThrowJpegError(d, s);
}
