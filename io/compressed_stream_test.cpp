/*
 * Drives the zlib, Zstandard and bzip2 streams through memory targets and checks the bytes that
 * come out against the plain data, against the libraries called directly and against the
 * command-line tools. Most tests share one path: Sample makes repeatable input, Compress packs it
 * in a single write, and Decompress reads it back in pieces of a chosen size, from a plain memory
 * stream or a derived one. Failure tests wrap the same calls in Caught and compare message and
 * code. The Zstandard tests also rebuild the expected frame with a context of their own, so they
 * depend on the same compression settings and the same split of the input into calls as the stream
 * uses.
 */
#include "io/compressed_stream.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/kernel_names.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

using kvtest::ContentsOf;
using kvtest::MemoryOf;

// The generator starts from the seed alone, so equal arguments give equal text on every call, and
// a shorter sample is a prefix of a longer one with the same seed. Tests use different seeds where
// two inputs must not be alike.
std::string Sample(size_t n, unsigned seed = 7) {
  // Compressible but not trivial: words from a small vocabulary with random bytes between.
  std::mt19937 rng(seed);
  static const char* words[] = {"stream ", "block ", "zlib ", "frame ", "window ", "\x01\xFF", "\n"};
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 7];
    // About one word in five is followed by a random byte, zero included, so the result is binary
    // data and must be passed on with its size.
    if (rng() % 5 == 0) s += static_cast<char>(rng());
  }
  // The last word may run past n, so the text is cut to the exact size; n = 0 skips the loop and
  // gives an empty string.
  s.resize(n);
  return s;
}

enum class Kind { kZlib, kZstd, kBzip2 };

// Quality 100 and level 5 are fixed here, so two calls over the same text can be compared byte for
// byte. The scramble flag has no effect for bzip2, whose stream has no such setting.
std::string Compress(Kind kind, const std::string& plain, bool scramble = false) {
  // Declared ahead of the codec streams, so it outlives them: a stream still refers to its target
  // until it is finished or destroyed.
  MemoryOf out;
  if (kind == Kind::kZlib) {
    ZDeflateStream z;
    z.Attach(&out, true, 100);
    z.SetScramble(scramble);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
  } else if (kind == Kind::kZstd) {
    ZZstdStream z(&out, true, 5);
    z.SetScramble(scramble);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
  } else {
    ZBzip2Stream z;
    z.Attach(&out, true, 100);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
  }
  return out.Contents();
}

// Reads the whole decompressed data in pieces of `piece` bytes. inPlace: from a plain
// memory stream over the bytes, which the streams read where they lie; otherwise from
// a derived one, which they read through their input buffers.
std::string Decompress(Kind kind, const std::string& packed, int64_t piece = 65536, bool scramble = false,
                       int64_t limit = -1, bool inPlace = true) {
  // Both sources are built, but only the chosen one is read. With scramble set the bytes need
  // unscrambling, so even the plain memory stream is not read in place.
  MemoryOf copied(packed);
  ZMemoryStream attached;
  attached.Attach(packed.data(), static_cast<int64_t>(packed.size()));
  ZStream& in = inPlace ? static_cast<ZStream&>(attached) : copied;
  ZDeflateStream zl;
  ZZstdStream zs;
  ZBzip2Stream bz;
  ZCompressedStreamBase* s;
  if (kind == Kind::kZlib) {
    zl.Attach(&in, false, 0);
    zl.SetScramble(scramble);
    s = &zl;
  } else if (kind == Kind::kZstd) {
    zs.Attach(&in, false, 0);
    zs.SetScramble(scramble);
    s = &zs;
  } else {
    bz.Attach(&in, false, 0);
    s = &bz;
  }
  s->SetOutputLimit(limit);
  std::string out;
  std::vector<char> buf(static_cast<size_t>(piece));
  // A read of 0 ends the loop. An exception from Read passes straight to the caller, so the two
  // checks below run only when the data came to a normal end.
  for (int64_t n; (n = s->Read(buf.data(), piece)) > 0;) out.append(buf.data(), static_cast<size_t>(n));
  // Zero bytes must mean that the codec reached the end of its data, not merely that it had
  // nothing to deliver this time.
  EXPECT_TRUE(s->IsEnd());
  // The position counts decompressed bytes delivered, not compressed bytes taken from the source.
  EXPECT_EQ(s->GetPosition(), static_cast<int64_t>(out.size()));
  return out;
}

// Returns a copy of the exception, so callers can look at message and code after the stream has
// gone. If nothing is thrown, the test is marked failed and a code of -1 comes back, which no
// caller expects. Callers that drop the result check only that something was thrown.
template <typename Fn>
ZException Caught(Fn&& fn) {
  try {
    fn();
  } catch (const ZException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return ZException("", "", -1);
}

TEST(CompressedStreams, RoundTripsInPiecesOfEverySize) {
  for (Kind kind : {Kind::kZlib, Kind::kZstd, Kind::kBzip2}) {
    // Size 0 counts too: an empty input still has to give a complete stream that reads back as
    // empty.
    for (size_t n : {size_t{0}, size_t{10}, size_t{300000}}) {
      std::string plain = Sample(n);
      std::string packed = Compress(kind, plain);
      // 4095 is one less than the 4096-byte input buffer of the zlib and bzip2 streams, so reads
      // and refills fall out of step; 1 << 20 is larger than every sample here and takes the data
      // in one read.
      for (int64_t piece : {1, 4095, 65536, 1 << 20}) {
        for (bool inPlace : {true, false}) {
          // Reading byte by byte is left to the small sizes; for 300000 bytes it would take as
          // many calls to Read.
          if (n < 100000 || piece > 1) {
            EXPECT_EQ(Decompress(kind, packed, piece, false, -1, inPlace), plain) << int(kind) << " " << n;
          }
        }
      }
    }
  }
}

// Writes of many sizes around the size a compressing Zstandard stream keeps for its
// one-shot call: below it, exactly at it, and crossing it in the middle of a write;
// the frame on the target appears only at the finish while the bytes are kept.
TEST(CompressedStreams, ZstdWritesAroundTheOneShotSizeRoundTrip) {
  const int64_t limit = ZZstdStream::kOneShotBytes;
  const std::string plain = Sample(size_t(limit + 3 * 65536 + 17), 11);
  struct Case {
    int64_t total, piece;
  };
  // The limit is 16777216. Pieces of 1 << 20 fill it exactly with 16 writes, and with limit + 1 a
  // 17th write of one byte crosses it. Pieces of 196613 have 16712105 bytes written after 85
  // writes, so the 86th crosses it in its middle. The last case crosses it with the very first
  // write, when nothing is held yet.
  for (const Case& c : {Case{100000, 777}, Case{limit, 1 << 20}, Case{limit + 1, 1 << 20},
                        Case{int64_t(plain.size()), 65536 * 3 + 5}, Case{int64_t(plain.size()), int64_t(plain.size())}}) {
    MemoryOf out;
    ZZstdStream z(&out, true, 3);
    for (int64_t at = 0; at < c.total; at += c.piece)
      z.Write(plain.data() + at, std::min(c.piece, c.total - at));
    // Bytes count as written as soon as the stream accepts them, even while it only holds them.
    EXPECT_EQ(z.GetPosition(), c.total);
    if (c.total <= limit) EXPECT_TRUE(out.Contents().empty()) << c.total;
    z.Finish();
    EXPECT_EQ(Decompress(Kind::kZstd, out.Contents(), 1 << 20), plain.substr(0, size_t(c.total))) << c.total;
    if (c.total > limit) continue;
    // Up to the one-shot size the frame is the library's one call over the whole: it
    // tells its size.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    // The byte comparison below holds only while level, window and checksum match what the stream
    // sets. A change to the stream's settings must be made here and in FreshZstdFrame as well.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 16);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    std::string whole(ZSTD_compressBound(size_t(c.total)), '\0');
    // ZSTD_compress2 returns the frame's size, or an error code that is a huge size_t; resize
    // would then throw, so a failed call cannot pass for a frame.
    whole.resize(ZSTD_compress2(cctx, whole.data(), whole.size(), plain.data(), size_t(c.total)));
    ZSTD_freeCCtx(cctx);
    EXPECT_TRUE(out.Contents() == whole) << c.total;
    // The library can write the content size into the header because the one call sees the whole
    // input; a streamed frame begins before the size is known.
    EXPECT_EQ(ZSTD_getFrameContentSize(out.Contents().data(), out.Contents().size()), uint64_t(c.total));
  }
}

// The frame a fresh library context gives for the same writes: one call over the whole
// up to the one-shot size, the same streaming calls past it.
std::string FreshZstdFrame(const std::string& plain, int level, int64_t piece) {
  // Created and freed within this call, so nothing from an earlier frame can influence the result.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 16);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::string frame;
  const int64_t total = int64_t(plain.size());
  if (total <= ZZstdStream::kOneShotBytes) {
    frame.resize(ZSTD_compressBound(plain.size()));
    frame.resize(ZSTD_compress2(c, frame.data(), frame.size(), plain.data(), plain.size()));
  } else {
    std::vector<char> buf(1 << 17);
    // Passes one span to the context and drains the output buffer after each step, so the frame
    // may be far larger than the buffer.
    auto feed = [&](const char* p, size_t n, ZSTD_EndDirective mode) {
      ZSTD_inBuffer in{p, n, 0};
      // The two modes end differently: ending a frame repeats until the library reports 0 bytes
      // left to flush, while continuing stops once the input is consumed. rc starts at 1 so that
      // the ending loop runs at least once although its input is empty. An empty span in continue
      // mode makes no call at all.
      for (size_t rc = 1; mode == ZSTD_e_end ? rc != 0 : in.pos < in.size;) {
        ZSTD_outBuffer out{buf.data(), buf.size(), 0};
        rc = ZSTD_compressStream2(c, &out, &in, mode);
        frame.append(buf.data(), out.pos);
      }
    };
    int64_t held = 0;
    bool streaming = false;
    for (int64_t at = 0; at < total; at += piece) {
      int64_t count = std::min(piece, total - at);
      // Repeats the stream's own choice. With 16877216 bytes in pieces of 1 << 20, 16 pieces are
      // held and reach the limit exactly; the last 100000 bytes do not fit, so the held 16 MiB are
      // fed first and then that piece by itself. The split matters because the compressed bytes
      // may depend on how the input is divided into calls.
      if (!streaming && held + count <= ZZstdStream::kOneShotBytes) {
        held += count;
        continue;
      }
      // What is held is always the start of plain, so no separate copy is needed.
      if (!streaming) feed(plain.data(), size_t(held), ZSTD_e_continue);
      streaming = true;
      feed(plain.data() + at, size_t(count), ZSTD_e_continue);
    }
    // The ending call brings no input; it pushes out what the context still holds and closes the
    // frame with its checksum.
    feed(nullptr, 0, ZSTD_e_end);
  }
  ZSTD_freeCCtx(c);
  return frame;
}

// Streams after streams on one thread: whatever the streams before used and left (other
// levels and sizes, frames abandoned half-way), each frame is the one a fresh context
// gives, on every kind of target, and reads back.
void CompressOneAfterAnother(unsigned seed) {
  // Where the frame lands: in an empty plain memory stream, in a derived one, after 2 MiB of
  // existing bytes, or over such bytes from offset 3.
  enum Target { kPlain, kDerived, kAfterBytes, kInsideBytes };
  struct Case {
    size_t size;
    int level;
    int64_t piece;
    Target target;
  };
  const size_t big = size_t(ZZstdStream::kOneShotBytes) + 100000;
  // The order is part of the test: small and large inputs, low and high levels and the one
  // streamed frame follow each other, so settings or tables left by one would show in the next.
  // Size 0 makes no call to Write, only Finish.
  const Case cases[] = {{0, 5, 1, kPlain},           {10, 19, 10, kDerived},
                        {300000, 19, 777, kPlain},   {300000, 1, 65536, kAfterBytes},
                        {1 << 20, -5, 1 << 20, kPlain}, {1 << 20, 5, 4096, kInsideBytes},
                        {1 << 20, 22, 1 << 20, kDerived}, {big, 3, 1 << 20, kPlain},
                        {300000, 5, 300000, kPlain}};
  const std::string plain = Sample(big, seed);
  const std::string existing(2 << 20, 'x');
  for (const Case& c : cases) {
    const std::string part = plain.substr(0, c.size);
    ZMemoryStream plainOut;
    MemoryOf derivedOut;
    ZMemoryStream& out = c.target == kDerived ? derivedOut : plainOut;
    if (c.target == kAfterBytes || c.target == kInsideBytes) out.Write(existing.data(), int64_t(existing.size()));
    // Writing left the position at the end, which is what kAfterBytes wants; going back to 3 makes
    // the frame overwrite bytes in the middle.
    if (c.target == kInsideBytes) out.Seek(3, ZStream::kFromStart);
    ZZstdStream z(&out, true, c.level);
    for (int64_t at = 0; at < int64_t(c.size); at += c.piece)
      z.Write(part.data() + at, std::min(c.piece, int64_t(c.size) - at));
    z.Finish();
    const std::string frame = FreshZstdFrame(part, c.level, c.piece);
    const size_t at = c.target == kAfterBytes ? existing.size() : c.target == kInsideBytes ? 3 : 0;
    std::string expected = existing.substr(0, at) + frame;
    // Overwriting must not shorten the target: 3 old bytes, the frame, then the old bytes from
    // there on, 2097152 in all.
    if (c.target == kInsideBytes && expected.size() < existing.size()) expected += existing.substr(expected.size());
    // The position must be just behind the frame, which for kInsideBytes is not the end of the
    // memory.
    EXPECT_EQ(out.GetPosition(), int64_t(at + frame.size()));
    EXPECT_TRUE(ContentsOf(out) == expected) << c.size << " " << c.level << " " << c.target;
    EXPECT_TRUE(Decompress(Kind::kZstd, frame, 1 << 16) == part) << c.size << " " << c.level;
    // Left half-way: a compressor in the middle of a streamed frame, a reader inside one.
    {
      MemoryOf sink;
      ZZstdStream abandoned(&sink, true, 1);
      // One byte more than the stream keeps makes it start compressing, so it is destroyed with a
      // frame begun and not ended.
      abandoned.Write(plain.data(), ZZstdStream::kOneShotBytes + 1);
    }
    {
      MemoryOf source(frame);
      ZZstdStream abandoned(&source, false, 0);
      char some[10];
      // At most 10 bytes are taken, so for the larger cases the reader goes away inside a frame.
      abandoned.Read(some, c.size > 0 ? 10 : 0);
    }
  }
}

TEST(CompressedStreams, ZstdFramesDoNotDependOnTheStreamsBefore) {
  CompressOneAfterAnother(3);
}

// Several threads compressing and reading at once: no context is used by two at a time.
TEST(CompressedStreams, ZstdStreamsOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Each thread has its own seed and so its own data; a context shared by mistake would mix them
  // and break the frame comparisons.
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back([t] { CompressOneAfterAnother(20 + t); });
  // Joined before the vector goes, since destroying a thread that is still joinable terminates the
  // program.
  for (std::thread& t : threads) t.join();
}

TEST(CompressedStreams, ZlibQualityGivesTheLevel) {
  const std::string plain = Sample(20000);
  // The pairs fit (quality - 1) / 10 in integer division: 100 gives 9, 50 gives 4, 11 gives 1, and
  // both 10 and 0 give 0. Level 0 stores the data without compressing it.
  for (auto [quality, level] : {std::pair{100, 9}, {50, 4}, {10, 0}, {0, 0}, {95, 9}, {11, 1}}) {
    MemoryOf out;
    ZDeflateStream z;
    z.Attach(&out, true, quality);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
    std::vector<Bytef> expected(compressBound(plain.size()));
    // Goes into compress2 as the buffer's capacity and comes back as the number of bytes used.
    // Equal bytes also mean that the stream uses zlib's default window and memory settings, as
    // compress2 does.
    uLongf size = expected.size();
    ASSERT_EQ(
        compress2(expected.data(), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), level),
        Z_OK);
    EXPECT_EQ(out.Contents(), std::string(reinterpret_cast<char*>(expected.data()), size)) << quality;
  }
}

// The library's own uncompress accepts only a complete stream with the zlib header and checksum,
// so it proves the format independently of ZDeflateStream's reading side. The position is 10
// because it counts plain bytes written.
TEST(CompressedStreams, ZlibWriterGivesAStandardZlibStream) {
  MemoryOf out;
  ZDeflateStream z;
  z.Attach(&out, true, 100);
  z.Write("0123456789", 10);
  EXPECT_EQ(z.GetPosition(), 10);
  z.Finish();
  std::string packed = out.Contents();
  char plain[32];
  uLongf size = sizeof plain;
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       packed.size()),
            Z_OK);
  EXPECT_EQ(std::string(plain, size), "0123456789");
}

// Each format marks its own end, so the reader must stop there and report a normal end, neither
// returning the extra bytes nor failing on them as a further frame.
TEST(CompressedStreams, ExtraBytesAfterTheDataStayOut) {
  for (Kind kind : {Kind::kZlib, Kind::kZstd, Kind::kBzip2}) {
    std::string plain = Sample(5000);
    EXPECT_EQ(Decompress(kind, Compress(kind, plain) + "TRAILING GARBAGE"), plain) << int(kind);
  }
}

TEST(CompressedStreams, InPlaceReadingStopsAtTheEndOfTheData) {
  // Frames back to back in one memory stream: each reader takes exactly its own bytes,
  // so the next one starts where the last ended, whatever the callers' pieces.
  const std::string a = Sample(70000, 1), b = Sample(50000, 2);
  const std::string zl = Compress(Kind::kZlib, a), zs = Compress(Kind::kZstd, b);
  const std::string bytes = zl + zs + "tail";
  for (int64_t piece : {1000, 1 << 20}) {
    ZMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::string out;
    std::vector<char> buf(static_cast<size_t>(piece));
    ZDeflateStream z;
    z.Attach(&in, false, 0);
    for (int64_t n; (n = z.Read(buf.data(), piece)) > 0;) out.append(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(out, a);
    // The exact position matters: a reader that left the source even one byte further on would
    // make the Zstandard reader below start inside its frame.
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(zl.size()));
    out.clear();
    // Attaches at the source's current position, which is where the zlib data ended.
    ZZstdStream d(&in, false, 0);
    for (int64_t n; (n = d.Read(buf.data(), piece)) > 0;) out.append(buf.data(), static_cast<size_t>(n));
    EXPECT_EQ(out, b);
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(zl.size() + zs.size()));
  }
}

TEST(CompressedStreams, CutAndCorruptInputFail) {
  const std::string plain = Sample(200000, 3);
  struct Expect {
    Kind kind;
    const char* cutMessage;
    int32_t cutCode;
    const char* corruptPrefix;
  };
  // A cut gives code 0 for zlib and bzip2, but 256 and a message of its own for Zstandard; corrupt
  // data gives 256 for all three.
  const Expect cases[] = {
      {Kind::kZlib, "Source compressed stream has invalid content.", 0,
       "Source compressed stream has invalid content."},
      {Kind::kZstd, "Source compressed stream ended before the ZSTD frame was complete.", 256,
       "Source compressed stream has invalid content.\n\nError: "},
      {Kind::kBzip2, "Source compressed stream has invalid content.", 0,
       "Source compressed stream has invalid content."},
  };
  for (const Expect& c : cases) {
    std::string packed = Compress(c.kind, plain);
    for (bool inPlace : {true, false}) {
      // With just the last byte missing, all the plain data may already have been decoded, yet the
      // end of the stream was not seen, so it must still fail. A single byte is not even a whole
      // header.
      for (size_t cut : {packed.size() / 2, packed.size() - 1, size_t{1}}) {
        ZException e = Caught([&] { Decompress(c.kind, packed.substr(0, cut), 65536, false, -1, inPlace); });
        EXPECT_EQ(e.message.ToUtf8(), c.cutMessage) << int(c.kind) << " cut at " << cut;
        EXPECT_EQ(e.code, c.cutCode);
      }
      std::string corrupt = packed;
      // XOR with 0x55 changes every byte it touches, so bytes 40 to 59 are certainly damaged,
      // while the opening bytes that identify the format stay as they were.
      for (size_t i = 40; i < 60; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x55);
      ZException e = Caught([&] { Decompress(c.kind, corrupt, 65536, false, -1, inPlace); });
      // rfind from position 0 tests for a prefix: the Zstandard message goes on with further error
      // text, which is not compared.
      EXPECT_EQ(e.message.ToUtf8().rfind(c.corruptPrefix, 0), 0u) << int(c.kind) << ": " << e.message.ToUtf8();
      EXPECT_EQ(e.code, 256);
    }
  }
}

TEST(CompressedStreams, OutputLimitStopsInflation) {
  const std::string plain(1 << 20, 'z');  // a tiny bomb
  for (Kind kind : {Kind::kZlib, Kind::kZstd, Kind::kBzip2}) {
    std::string packed = Compress(kind, plain);
    // The limit is inclusive: 1048576 bytes pass under a limit of 1048576, and one less makes the
    // same data throw.
    EXPECT_EQ(Decompress(kind, packed, 4096, false, 1 << 20), plain);
    ZException e = Caught([&] { Decompress(kind, packed, 4096, false, (1 << 20) - 1); });
    EXPECT_EQ(e.message.ToUtf8(), "Decompressed data exceeds the allowed size.") << int(kind);
    EXPECT_EQ(e.code, 256);
  }
}

TEST(CompressedStreams, ZstdRefusesHugeWindows) {
  // Streamed without a known size, so the frame asks for the full 2^27 window.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 27);
  std::string plain = Sample(1000);
  // The loops below never empty this buffer, so it has to take the whole frame.
  std::vector<char> out(ZSTD_compressBound(plain.size()) + 64);
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer i{plain.data(), plain.size(), 0};
  // The first call must not be the ending one: the library would then know the size, record it and
  // shrink the window to suit 1000 bytes. As it is, the header asks for 2^27 bytes, above the 2^23
  // of kWindowLogMax, and the frame is refused for its window, however little data it holds.
  ZSTD_compressStream2(c, &o, &i, ZSTD_e_continue);
  while (ZSTD_compressStream2(c, &o, &i, ZSTD_e_end) != 0) {
  }
  ZSTD_freeCCtx(c);
  ZException e = Caught([&] { Decompress(Kind::kZstd, std::string(out.data(), o.pos)); });
  EXPECT_EQ(e.message.ToUtf8().rfind("Source compressed stream has invalid content.\n\nError: ", 0), 0u);
}

TEST(CompressedStreams, WritingAfterFinishFailsWithoutTouchingTheCodec) {
  MemoryOf out;
  ZDeflateStream zl;
  zl.Attach(&out, true, 100);
  zl.Finish();
  ZException e = Caught([&] { zl.Write("x", 1); });
  EXPECT_EQ(e.message.ToUtf8(), "Data could not be compressed.");
  // A second finish must throw too; only the throw is checked.
  Caught([&] { zl.Finish(); });

  ZZstdStream zs(&out, true, 5);
  zs.Finish();
  e = Caught([&] { zs.Write("x", 1); });
  EXPECT_EQ(e.message.ToUtf8().rfind("Error encoding data. ", 0), 0u);
  EXPECT_EQ(e.code, 256);
  Caught([&] { zs.Finish(); });

  ZBzip2Stream bz;
  bz.Attach(&out, true, 100);
  bz.Finish();
  e = Caught([&] { bz.Write("x", 1); });
  EXPECT_EQ(e.message.ToUtf8(), "Data could not be compressed.");
  EXPECT_EQ(e.code, 256);

  // The wrong direction is refused rather than driving the codec the wrong way.
  MemoryOf in(Compress(Kind::kZlib, "abc"));
  ZDeflateStream reader;
  reader.Attach(&in, false, 0);
  EXPECT_EQ(Caught([&] { reader.Write("x", 1); }).code, 1);
  char b;
  // zl is finished but still counts as a compressing stream, so reading from it is reported as the
  // wrong direction, code 1.
  EXPECT_EQ(Caught([&] { zl.Read(&b, 1); }).code, 1);
  ZDeflateStream never;
  // A stream never attached starts out as a reading one, so the direction is no obstacle and the
  // lack of a target is reported, code 258.
  EXPECT_EQ(Caught([&] { never.Read(&b, 1); }).code, 258);
}

TEST(CompressedStreams, SeekToStartRestartsZlibAndZstdButNotBzip2) {
  const std::string plain = Sample(10000);
  for (Kind kind : {Kind::kZlib, Kind::kZstd}) {
    MemoryOf in(Compress(kind, plain));
    ZDeflateStream zl;
    ZZstdStream zs;
    ZStream* s = kind == Kind::kZlib ? static_cast<ZStream*>(&zl) : &zs;
    if (kind == Kind::kZlib)
      zl.Attach(&in, false, 0);
    else
      zs.Attach(&in, false, 0);
    std::vector<char> buf(20000);
    // Asking for 20000 returns the 10000 there are, so the seek below starts from a stream that
    // has already ended.
    ASSERT_EQ(s->Read(buf.data(), 20000), 10000);
    s->Seek(0, 0);
    EXPECT_EQ(s->GetPosition(), 0);
    ASSERT_EQ(s->Read(buf.data(), 5), 5);
    EXPECT_EQ(std::string(buf.data(), 5), plain.substr(0, 5));
    // Origin 1 counts from the current position: 5 bytes were read, 100 are skipped, and the next
    // read starts at 105.
    s->Seek(100, 1);  // forward by reading
    ASSERT_EQ(s->Read(buf.data(), 5), 5);
    EXPECT_EQ(std::string(buf.data(), 5), plain.substr(105, 5));
  }
  MemoryOf in(Compress(Kind::kBzip2, plain));
  ZBzip2Stream bz;
  bz.Attach(&in, false, 0);
  char buf[10];
  // Reading first moves the position to 10, so seeking to 0 really is a backward seek.
  bz.Read(buf, 10);
  ZException e = Caught([&] { bz.Seek(0, 0); });
  EXPECT_EQ(e.message.ToUtf8(), "Service \"backward seek in a stream\" is not implemented.");
}

TEST(CompressedStreams, AttachErrors) {
  MemoryOf out;
  ZBzip2Stream bz;
  ZException e = Caught([&] { bz.Attach(&out, true, 5); });
  EXPECT_EQ(e.message.ToUtf8(), "Could not initialize deflating.");
  EXPECT_EQ(e.code, 257);
  // 11 is the lowest quality bzip2 accepts. The same object is used again, so a refused Attach
  // must leave it fit for another.
  bz.Attach(&out, true, 11);
  bz.Write("abc", 3);
  bz.Finish();
  EXPECT_EQ(Decompress(Kind::kBzip2, out.Contents()), "abc");
}

TEST(CompressedStreams, ScrambledBytesAreTheKernelsOverThePlainCompressedBytes) {
  const std::string plain = Sample(50000);
  for (Kind kind : {Kind::kZlib, Kind::kZstd}) {
    std::string packed = Compress(kind, plain);
    std::string scrambled = Compress(kind, plain, true);
    ASSERT_EQ(scrambled.size(), packed.size());
    EXPECT_NE(scrambled, packed);
    std::string expected = packed;
    // The expected bytes come from one pass over the whole data with one running state. A stream
    // that sends its output in several pieces matches only if it carries the state from each piece
    // to the next.
    uint8_t state = kvdsp::kScrambleStartState;
    ScrambleStreamBytes(reinterpret_cast<uint8_t*>(expected.data()), static_cast<uint32_t>(expected.size()),
                        &state);
    EXPECT_EQ(scrambled, expected);
    EXPECT_EQ(Decompress(kind, scrambled, 1000, true), plain);
  }
}

TEST(CompressedStreams, FlushReachesOnlyTheTarget) {
  // Replaces Flush in the target to count the calls, so passing the flush on twice would show as
  // well as not at all.
  struct CountingFlush : MemoryOf {
    void Flush() override { ++flushes; }
    int flushes = 0;
  } out;
  ZDeflateStream z;
  z.Attach(&out, true, 100);
  z.Write("abc", 3);
  z.Flush();
  EXPECT_EQ(out.flushes, 1);
  EXPECT_EQ(z.GetSubstream(), &out);
  z.Finish();
}

TEST(CompressedStreams, OwnedTargetsAndTheSetAreReleased) {
  // Leaks or double frees show under the sanitizer.
  {
    ZDeflateStream z;
    z.Attach(new MemoryOf, true, 100);
    z.SetOwnsTarget(true);
    // Destroyed without Finish: the destructor has to release both the codec and the target it
    // owns.
    z.Write("abc", 3);
  }
  {
    ZZstdStream z(new MemoryOf, true, 5);
    z.SetOwnsTarget(true);
    z.Write("abc", 3);
    z.Finish();
    // Finish detaches the stream, but ownership remains: the target is deleted when the stream is
    // destroyed.
    EXPECT_EQ(z.GetSubstream(), nullptr);
  }
  {
    // Three unfinished codecs share the set's own memory stream. It is declared first in the set,
    // so as a member it is destroyed after them.
    ZCodecStreamSet set;
    set.memory.Write("abc", 3);
    set.deflate.Attach(&set.memory, true, 100);
    set.zstd.Attach(&set.memory, true, 3);
    set.bzip2.Attach(&set.memory, true, 100);
    set.size.Init(new MemoryOf("abc"), 3, true, true);
  }
  {
    // Owned targets of the set's codecs go with the set.
    ZCodecStreamSet set;
    set.deflate.Attach(new MemoryOf, false, 0);
    set.deflate.SetOwnsTarget(true);
    set.zstd.Attach(new MemoryOf, false, 0);
    set.zstd.SetOwnsTarget(true);
  }
}

// --- the command-line tools -----------------------------------------------------------

int Shell(const std::string& command) {
  // Returns what std::system gives; the callers take 0 as success. A tool that is not installed
  // gives another value, so these tests need python3, zstd and bzip2 on the path.
  return std::system(command.c_str());
}

TEST(CompressedStreamsTools, RoundTripsWithTheCommandLineTools) {
  kvtest::TempDir dir;
  const std::string plain = Sample(400000, 11);
  dir.Write("plain", plain);
  const std::string p = dir / "plain";

  dir.Write("ours.zlib", Compress(Kind::kZlib, plain));
  // ASSERT rather than EXPECT, because after a failed command the output file read next would be
  // missing or incomplete. Each format is checked both ways: the tool reads the stream's output,
  // and the stream reads the tool's.
  ASSERT_EQ(Shell("python3 -c \"import sys,zlib; "
                  "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],'rb').read()))\" " +
                  dir / "ours.zlib" + " > " + dir / "py.out"),
            0);
  EXPECT_EQ(dir.Read("py.out"), plain);
  ASSERT_EQ(Shell("python3 -c \"import sys,zlib; "
                  "sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],'rb').read(), 6))\" " +
                  p + " > " + dir / "py.zlib"),
            0);
  EXPECT_EQ(Decompress(Kind::kZlib, dir.Read("py.zlib")), plain);

  dir.Write("ours.zst", Compress(Kind::kZstd, plain));
  ASSERT_EQ(Shell("zstd -q -d -c " + dir / "ours.zst" + " > " + dir / "zstd.out"), 0);
  EXPECT_EQ(dir.Read("zstd.out"), plain);
  // The tool chooses its own window at level 19, and the frame must still fall within
  // kWindowLogMax to be accepted.
  ASSERT_EQ(Shell("zstd -q -19 -c " + p + " > " + dir / "tool.zst"), 0);
  EXPECT_EQ(Decompress(Kind::kZstd, dir.Read("tool.zst")), plain);

  dir.Write("ours.bz2", Compress(Kind::kBzip2, plain));
  ASSERT_EQ(Shell("bzip2 -d -c " + dir / "ours.bz2" + " > " + dir / "bzip2.out"), 0);
  EXPECT_EQ(dir.Read("bzip2.out"), plain);
  ASSERT_EQ(Shell("bzip2 -9 -c " + p + " > " + dir / "tool.bz2"), 0);
  EXPECT_EQ(Decompress(Kind::kBzip2, dir.Read("tool.bz2")), plain);
}

}  // namespace
