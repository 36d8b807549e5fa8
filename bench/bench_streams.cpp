// The MD5 stream against OpenSSL's MD5 on 256 MiB in memory, and each compressed
// stream against calling its library directly on the same data.
#include <bzlib.h>
#include <openssl/evp.h>
#include <zlib.h>
#include <zstd.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "io/compressed_stream.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"

namespace {

// The buffer is built on the first call and then kept for the whole process. Both MD5 benchmarks
// make that call ahead of their timing loop, so generating the data is not measured. The fixed
// seed gives the two sides, and repeated runs, the same bytes.
const std::vector<uint8_t>& RandomBytes() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(size_t{256} << 20);
    std::mt19937_64 rng(5);
    // Each step stores a whole 8-byte value, so the size must be a multiple of 8. 256 << 20 is
    // 268435456, and the last copy starts at 268435448 and ends exactly at the end of the buffer.
    // Any other size would make it write past the end.
    for (size_t i = 0; i < d.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(d.data() + i, &v, 8);
    }
    return d;
  }();
  return data;
}

// Text-like data, as the program compresses (definitions, lists, trees).
const std::string& Compressible() {
  static const std::string data = [] {
    std::mt19937 rng(9);
    static const char* words[] = {"<Item Name=\"", "Version", "\" Size=\"", "plugin",
                                  "\"/>\n",        "VST3",    "preset"};
    std::string s;
    // The size is checked only between pairs, so the text ends at 8 MiB or slightly past it: a
    // pair has at most 12 + 3 characters, hence at most 14 bytes over. Callers take size() and
    // don't assume a round 8 MiB.
    while (s.size() < (size_t{8} << 20)) {
      // The 7 is the number of entries in words. An entry added there is picked only if this
      // number grows with it.
      s += words[rng() % 7];
      s += std::to_string(rng() % 1000);
    }
    return s;
  }();
  return data;
}

// Call it after the timing loop, when iterations() holds the final count: 10 rounds over 256 MiB
// report 2560 MiB. The decompressing benchmarks also pass the plain size, not the packed one, so
// the throughput of all pairs counts uncompressed bytes.
void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Md5_kv(benchmark::State& state) {
  const auto& data = RandomBytes();
  for (auto _ : state) {
    ZMd5Stream md5;
    md5.Write(data.data(), static_cast<int64_t>(data.size()));
    // MD5 mixes its padding and the message length in at the end, so the digest can be fetched
    // only after this call.
    md5.Finish();
    uint8_t digest[16];
    md5.GetDigest(digest);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, RandomBytes().size());
}

void BM_Md5_peer(benchmark::State& state) {
  const auto& data = RandomBytes();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len;
    // One call sets up, feeds and finishes the digest, matching the full life of the stream that
    // the other side creates in each round. MD5 fills 16 bytes of the larger buffer.
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  SetBytes(state, RandomBytes().size());
}

// The same plain text packed once per format. The libraries make these themselves, not the
// program's streams, so both sides of a decompression pair read identical input.
struct Packed {
  std::string zlib, zstd, bzip2;
};

const Packed& PackedData() {
  static const Packed packed = [] {
    const std::string& plain = Compressible();
    Packed p;
    std::vector<Bytef> z(compressBound(plain.size()));
    // Holds the buffer's capacity going in and the number of bytes written coming out, which is
    // why only zn bytes are kept below.
    uLongf zn = z.size();
    compress2(z.data(), &zn, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
    p.zlib.assign(reinterpret_cast<char*>(z.data()), zn);
    p.zstd.resize(ZSTD_compressBound(plain.size()));
    // The inner compression runs before the outer resize, while the string still has its
    // worst-case size. The resize then cuts it to the returned length and keeps the bytes.
    p.zstd.resize(ZSTD_compress(p.zstd.data(), p.zstd.size(), plain.data(), plain.size(), 5));
    // The worst case for bzip2 is the input plus 1 % plus 600 bytes: 8388608 bytes of input need
    // 8473094.
    std::vector<char> b(plain.size() + plain.size() / 100 + 600);
    unsigned bn = static_cast<unsigned>(b.size());
    // The cast is needed because the library takes a non-const source pointer, though it only
    // reads from it. 9 selects 900k blocks, 0 keeps it quiet and 30 is the usual work factor.
    BZ2_bzBuffToBuffCompress(b.data(), &bn, const_cast<char*>(plain.data()),
                             static_cast<unsigned>(plain.size()), 9, 0, 30);
    p.bzip2.assign(b.data(), bn);
    return p;
  }();
  return packed;
}

// --- compressing ----------------------------------------------------------------------

void BM_ZlibCompress_kv(benchmark::State& state) {
  const std::string& plain = Compressible();
  for (auto _ : state) {
    // Declared before z, so that z is destroyed first, while the stream it is attached to still
    // exists. Being inside the loop, its setup counts in the time; the peer reuses one buffer.
    ZMemoryStream out;
    ZDeflateStream z;
    z.Attach(&out, true, 100);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    // Deflate holds back pending data and its trailer until the end, so the size is read only
    // after this.
    z.Finish();
    benchmark::DoNotOptimize(out.GetSize());
  }
  SetBytes(state, plain.size());
}

void BM_ZlibCompress_peer(benchmark::State& state) {
  const std::string& plain = Compressible();
  std::vector<Bytef> out(compressBound(plain.size()));
  for (auto _ : state) {
    // Set again in every round, because compress2 overwrites it with the packed size and the next
    // call would take that as its capacity.
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(plain.data()), plain.size(), 9);
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state, plain.size());
}

void BM_ZstdCompress_kv(benchmark::State& state) {
  const std::string& plain = Compressible();
  for (auto _ : state) {
    ZMemoryStream out;
    ZZstdStream z(&out, true, 5);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
    benchmark::DoNotOptimize(out.GetSize());
  }
  SetBytes(state, plain.size());
}

void BM_ZstdCompress_peer(benchmark::State& state) {
  const std::string& plain = Compressible();
  std::vector<char> out(ZSTD_compressBound(plain.size()));
  // One context serves all rounds, so its allocation is not timed.
  ZSTD_CCtx* c = ZSTD_createCCtx();
  for (auto _ : state) {
    // This reset also drops the parameters, so the level and window must be set again after it. A
    // windowLog of 16 means a 64 KiB window (1 << 16) in place of the one level 5 would choose.
    ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 5);
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, 16);
    benchmark::DoNotOptimize(ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size()));
  }
  ZSTD_freeCCtx(c);
  SetBytes(state, plain.size());
}

void BM_Bzip2Compress_kv(benchmark::State& state) {
  const std::string& plain = Compressible();
  for (auto _ : state) {
    ZMemoryStream out;
    ZBzip2Stream z;
    z.Attach(&out, true, 100);
    z.Write(plain.data(), static_cast<int64_t>(plain.size()));
    z.Finish();
    benchmark::DoNotOptimize(out.GetSize());
  }
  SetBytes(state, plain.size());
}

void BM_Bzip2Compress_peer(benchmark::State& state) {
  const std::string& plain = Compressible();
  std::vector<char> out(plain.size() + plain.size() / 100 + 600);
  for (auto _ : state) {
    unsigned n = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &n, const_cast<char*>(plain.data()),
                             static_cast<unsigned>(plain.size()), 9, 0, 30);
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state, plain.size());
}

// --- decompressing --------------------------------------------------------------------

template <typename Stream>
void ReadAll(Stream& s, std::vector<char>& out) {
  // Each Read is offered only the space left, so out must be as large as the plain text. With an
  // 8-byte out and reads of 5 and 3, at goes 0, 5, 8 and the next call asks for 0 bytes. Zero or a
  // negative result ends the loop.
  int64_t at = 0;
  for (int64_t n; (n = s.Read(out.data() + at, static_cast<int64_t>(out.size()) - at)) > 0;) at += n;
  benchmark::DoNotOptimize(at);
}

void BM_ZlibDecompress_kv(benchmark::State& state) {
  // Sizing out and fetching the packed data here builds both shared texts before the clock starts.
  std::vector<char> out(Compressible().size());
  const std::string& packed = PackedData().zlib;
  for (auto _ : state) {
    ZMemoryStream in;
    in.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    ZDeflateStream z;
    // Here false selects unpacking, where the compressing benchmarks pass true.
    z.Attach(&in, false, 0);
    ReadAll(z, out);
  }
  SetBytes(state, out.size());
}

void BM_ZlibDecompress_peer(benchmark::State& state) {
  std::vector<Bytef> out(Compressible().size());
  const std::string& packed = PackedData().zlib;
  for (auto _ : state) {
    uLongf n = out.size();
    uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state, out.size());
}

void BM_ZstdDecompress_kv(benchmark::State& state) {
  std::vector<char> out(Compressible().size());
  const std::string& packed = PackedData().zstd;
  for (auto _ : state) {
    ZMemoryStream in;
    in.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    ZZstdStream z(&in, false, 0);
    ReadAll(z, out);
  }
  SetBytes(state, out.size());
}

void BM_ZstdDecompress_peer(benchmark::State& state) {
  std::vector<char> out(Compressible().size());
  const std::string& packed = PackedData().zstd;
  ZSTD_DCtx* d = ZSTD_createDCtx();
  for (auto _ : state)
    benchmark::DoNotOptimize(ZSTD_decompressDCtx(d, out.data(), out.size(), packed.data(), packed.size()));
  ZSTD_freeDCtx(d);
  SetBytes(state, out.size());
}

void BM_Bzip2Decompress_kv(benchmark::State& state) {
  std::vector<char> out(Compressible().size());
  const std::string& packed = PackedData().bzip2;
  for (auto _ : state) {
    ZMemoryStream in;
    in.Attach(packed.data(), static_cast<int64_t>(packed.size()));
    ZBzip2Stream z;
    z.Attach(&in, false, 0);
    ReadAll(z, out);
  }
  SetBytes(state, out.size());
}

void BM_Bzip2Decompress_peer(benchmark::State& state) {
  std::vector<char> out(Compressible().size());
  // A copy, not a reference as in the other benchmarks: the library wants a non-const source
  // pointer, which data() gives only on a non-const string.
  std::string packed = PackedData().bzip2;
  for (auto _ : state) {
    unsigned n = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffDecompress(out.data(), &n, packed.data(), static_cast<unsigned>(packed.size()), 0, 0);
    benchmark::DoNotOptimize(n);
  }
  SetBytes(state, out.size());
}

}  // namespace

// The two sides of a pair share the name before the slash and differ only in kv or peer after it.
BENCHMARK(BM_Md5_kv)->Name("BM_Md5/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5_peer)->Name("BM_Md5/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress_kv)->Name("BM_ZlibCompress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress_peer)->Name("BM_ZlibCompress/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdCompress_kv)->Name("BM_ZstdCompress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdCompress_peer)->Name("BM_ZstdCompress/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress_kv)->Name("BM_Bzip2Compress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Compress_peer)->Name("BM_Bzip2Compress/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress_kv)->Name("BM_ZlibDecompress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDecompress_peer)->Name("BM_ZlibDecompress/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdDecompress_kv)->Name("BM_ZstdDecompress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZstdDecompress_peer)->Name("BM_ZstdDecompress/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_kv)->Name("BM_Bzip2Decompress/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bzip2Decompress_peer)->Name("BM_Bzip2Decompress/peer")->Unit(benchmark::kMillisecond);

// The BENCHMARK lines register during static initialization, so everything is already in place
// when this runs.
int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}
