// Headers that declare far more pixels than their files hold: each reader refuses
// them before it allocates, and `kvtool image` on them stays small.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "graphics/core/image_files.h"
#include "graphics/core/image_testing.h"
#include "io/file_stream.h"
#include "tests/support/temp_dir.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// tool.
extern char** environ;

namespace {

using namespace zimage_testing;

// Calls the reader that belongs to the extension directly, so the message is that reader's own. An
// extension not listed here reads nothing, and the TIFF reader takes the path instead of the
// stream.
std::string ReadThrough(const HostileImage& image, const std::string& path) {
  const std::string ext = std::filesystem::path(image.name).extension().string();
  ZBitmap b;
  ZFileStream file(ZString::FromUtf8(path), ZFileStream::ModeRead);
  return ThrownMessage([&] {
    if (ext == ".png") ReadPngImage(b, file);
    if (ext == ".tif") ReadTiffImage(b, ZString::FromUtf8(path));
    if (ext == ".tga") ReadTgaImage(b, file, false);
    if (ext == ".zimg") ReadZimgImage(b, file);
    if (ext == ".jpg") ReadJpegImage(b, file);
  });
}

TEST(ImageMemory, EachReaderRefusesAHeaderItsDataCannotHold) {
  kvtest::TempDir dir;
  const struct {
    const char* name;
    const char* message;
  } expected[] = {{"rgba.png", "Error loading a PNG file."},
                  {"grey.tif", "The image is larger than the data of the TIFF file."},
                  {"plain32.tga", "TGA image file is corrupt."},
                  {"rle32.tga", "Could not read the required data from stream."},
                  {"words.zimg", "Could not read the required data from stream."},
                  {"baseline.jpg", "Error loading JPEG file - The image is larger than its data."},
                  {"progressive.jpg", "Error loading JPEG file - The image is larger than its data."}};
  // At the full limit, and at the fuzz targets' lowered one (their seeds).
  for (int64_t limit : {zimage::kMaxPixels, int64_t(1) << 22}) {
    // Must be in force while the readers run, with headers made for the same limit. The JPEG
    // reader checks the limit before the data size, so a header above it would give the "too
    // large" message instead.
    zimage::ScopedPixelLimit lowered(limit);
    const std::vector<HostileImage> headers = HostileHeaders(limit);
    // Guards the indexing of expected below; the name check in the loop then ties each message to
    // its file, as the two lists are matched by position.
    ASSERT_EQ(headers.size(), std::size(expected));
    for (size_t i = 0; i < headers.size(); ++i) {
      SCOPED_TRACE(headers[i].name + " at " + std::to_string(limit));
      ASSERT_EQ(headers[i].name, expected[i].name);
      EXPECT_LT(headers[i].bytes.size(), 1000u);
      const std::string path = dir / headers[i].name;
      WriteFile(path, headers[i].bytes);
      EXPECT_EQ(ReadThrough(headers[i], path), expected[i].message);
    }
  }
}

// Large files as dense as their formats get, and a photo cut in half, are not
// taken for hostile headers: above the unbacked size they all still load.
TEST(ImageMemory, DenseAndCutFilesAboveTheUnbackedSizeStillLoad) {
  zimage::ScopedPixelLimit lowered(int64_t(1) << 22);
  const uint32_t side = 2000;
  // Keeps the test meaningful: 2000 x 2000 is 4,000,000 pixels, just under the lowered limit of
  // 4,194,304 but far above the unbacked size. Should that size grow, this fails instead of
  // letting the files pass unchecked.
  ASSERT_GT(int64_t(side) * side, zimage::UnbackedPixelLimit() * 16);
  const size_t pixels = size_t(side) * side;
  kvtest::TempDir dir;

  PngSpec png;
  png.width = png.height = side;
  png.rows.assign(pixels * 4, 0x7F);
  Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(side), uint8_t(side >> 8), uint8_t(side),
               uint8_t(side >> 8), 32, 0x28};
  // Each packet is a run of 128 equal pixels in five bytes, the densest this format gets.
  // 4,000,000 / 128 = 31250 exactly; a side whose square is no multiple of 128 would leave the
  // last pixels without data.
  for (size_t i = 0; i < pixels / 128; ++i) tga.insert(tga.end(), {0xFF, 1, 2, 3, 4});
  const Bytes words = Deflate(Bytes(pixels * 4, 0x40));
  TiffSpec tiff;
  tiff.width = tiff.height = side;
  tiff.compression = COMPRESSION_ADOBE_DEFLATE;
  tiff.rows.assign(pixels * 3, 0x33);
  std::vector<uint8_t> photo(pixels * 3);
  // Uneven samples keep the photo's file large, so that half of it is still plenty of data for its
  // size.
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = uint8_t((i * 7919) >> 5);
  const Bytes whole = WriteJpeg(int(side), int(side), 3, photo, 90);
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"flat.png", WritePng(png)},
      {"flat.tga", tga},
      {"flat.zimg", Zimg(int32_t(side), int32_t(side), 0, 0, int32_t(words.size()), 0, words)},
      {"flat.tif", WriteTiff(tiff, dir / "scratch.tif")},
      {"flat.jpg", WriteJpeg(int(side), int(side), 1, std::vector<uint8_t>(pixels, 128), 75)},
      {"flat_progressive.jpg", WriteJpeg(int(side), int(side), 3, std::vector<uint8_t>(pixels * 3, 200), 75, true)},
      {"half.jpg", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir / f.name;
    WriteFile(path, f.bytes);
    ZBitmap b;
    // Goes through the bitmap's general loader, unlike ReadThrough, so the whole loading path has
    // to accept these files.
    EXPECT_NO_THROW(b.LoadFromFile(ZString::FromUtf8(path)));
    EXPECT_EQ(b.Width(), int32_t(side));
    EXPECT_EQ(b.Height(), int32_t(side));
  }
}

// Runs `kvtool image in out` in a child of a child, so that RUSAGE_CHILDREN of the
// middle process is that one run's: its peak resident size in KiB, -1 when it
// could not run; `status` is kvtool's wait status.
long PeakOfImageRun(const std::string& in, const std::string& out, int& status) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    close(pipeFds[0]);
    const std::string tool = std::string(KV_BINARY_DIR) + "/tools/kvtool";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tool's output and error text are dropped, which keeps them out of the test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {tool.c_str(), "image", in.c_str(), out.c_str(), nullptr};
    pid_t child = -1;
    // Stays at -1 when the spawn or the wait fails, and is sent all the same, so the parent always
    // gets an answer from a middle process that reaches the write.
    long result[2] = {-1, 0};
    if (posix_spawn(&child, tool.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
      int s = 0;
      if (waitpid(child, &s, 0) == child) {
        rusage usage{};
        // Counts only children already waited for, so it has to follow waitpid. The value is the
        // largest peak among them and never falls, which is why each run needs a fresh middle
        // process.
        getrusage(RUSAGE_CHILDREN, &usage);
        result[0] = usage.ru_maxrss;
        result[1] = s;
      }
    }
    (void)!write(pipeFds[1], result, sizeof result);
    // _exit skips the exit handlers and buffered output that fork copied from the test program,
    // which would otherwise run or appear twice.
    _exit(0);
  }
  // With this copy of the write end open, the read below would block forever if the middle process
  // died before writing.
  close(pipeFds[1]);
  long result[2] = {-1, 0};
  // After a failed fork the read is skipped, and a short read counts as a failed run.
  if (middle < 0 || read(pipeFds[0], result, sizeof result) != sizeof result) result[0] = -1;
  close(pipeFds[0]);
  // Collects the middle process so that no zombie stays behind. The guard matters: waitpid with -1
  // would wait for any child.
  if (middle > 0) waitpid(middle, nullptr, 0);
  // Is 0 when the tool did not run, which looks like success, so the caller must check the
  // returned size first.
  status = int(result[1]);
  return result[0];
}

TEST(ImageMemory, ImageToolStaysSmallOnHostileHeaders) {
  ASSERT_TRUE(std::filesystem::exists(std::string(KV_BINARY_DIR) + "/tools/kvtool"));
  kvtest::TempDir dir;
  for (const HostileImage& image : HostileHeaders(zimage::kMaxPixels)) {
    SCOPED_TRACE(image.name);
    const std::string in = dir / image.name, out = dir / (image.name + ".out.png");
    WriteFile(in, image.bytes);
    int status = 0;
    const long peakKiB = PeakOfImageRun(in, out, status);
    // Rules out the -1 of a failed run, without which the status below would mean nothing.
    ASSERT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 300 * 1024);
    // Refused with an error, not killed, and nothing written.
    ASSERT_TRUE(WIFEXITED(status));
    // The exit code is only defined once WIFEXITED holds, hence the assertion before it.
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

}  // namespace
