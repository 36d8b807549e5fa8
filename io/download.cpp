#include "io/download.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/http_p.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace {

constexpr uint64_t kRefreshStep = 1048576;
constexpr double kPerMiB = 9.5367431640625e-7;

}  // namespace

ZSlot<ZHttpProgressMover> g_httpProgressSlot;
ZSlot<ZDownloadStatusWords> g_downloadStatusSlot;

double kv::io_internal::ProgressFraction(DownloadProgress* progress) {
  ZLockGuard guard = ZLockGuard::AcquireOrThrow(progress->lock);
  return progress->fraction;
}

void ZHttpClient::DownloadToMemory(const ZString& url_, ZHttpProgressDisplay* display) {
  responseCode = -1;
  postBody.Clear();
  url = url_;
  PrepareMemoryTarget();
  if (display || stopRequested) {
    progressContext = ProgressContext{display, nullptr, handle, this};
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progressContext);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ZHttpClient::OnProgress);
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.ToUtf8().c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ZHttpClient::OnWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

void ZHttpClient::DownloadToFile(const ZString& url_, const ZString& path_, int64_t resumeFrom,
                                 const ZStringArray& list, DownloadProgress* progress) {
  md5List.Assign(list);
  bytesWritten.exchange(static_cast<uint64_t>(std::max<int64_t>(resumeFrom, 0)));
  url = url_;
  filePath = path_;
  pendingData.clear();
  md5Mismatch = false;
  fileError.Clear();
  staleTail = false;
  writeLeased = false;
  downloadLease.Release();
  std::string file = filePath.ToUtf8();
  auto failOpen = [&]() { kv::io_internal::Throw("Failed to open file " + file + " for writing."); };
  // Every caller names a file; without one there is nothing to write into.
  if (file.empty()) failOpen();
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 100000L);
  if (resumeFrom > 0) {
    ZSleepMs(100);
    try {
      fileStream.Open(filePath, ZFileStream::ModeWrite);
      fileStream.Seek(resumeFrom, 0);
    } catch (const ZException&) {
      fileStream.Close();
      failOpen();
    }
    // Bytes past the verified part are stale: left in place they would outlive a shorter
    // download. They go with the first verified block (CutStaleTail).
    staleTail = true;
    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
  } else {
    ZString folder = ExtractFilePath(filePath);
    try {
      if (!ZFile::PathExists(folder)) ZFile::CreatePathRecursive(folder);
    } catch (const ZException&) {
      // The open below reports it.
    }
    try {
      fileStream.Open(filePath, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    } catch (const ZException&) {
      failOpen();
    }
    // Only a file made afresh: the kept part of a resumed one was checked by reading it,
    // before this open.
    writeLeased = TakeWriteLease(fileStream.Descriptor());
  }
  memory.clear();
  target = Target::kFile;
  if (progress) {
    progressContext = ProgressContext{nullptr, progress, handle, this};
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 131072L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &ZHttpClient::OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progressContext);
  }
  curl_easy_setopt(handle, CURLOPT_URL, url.ToUtf8().c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &ZHttpClient::OnWriteVerified);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

bool ZHttpClient::WriteTarget(const uint8_t* data, size_t size) {
  if (target == Target::kFile) {
    if (!fileError.IsEmpty() || !CutStaleTail()) return false;
    try {
      fileStream.Write(data, static_cast<int64_t>(size));
    } catch (const ZException& e) {
      fileError = e.message;
      return false;
    }
    return true;
  }
  if (target == Target::kMemory) memory.append(reinterpret_cast<const char*>(data), size);
  return true;
}

using kv::io_internal::BlockWriter;

void BlockWriter::Close() {
  {
    std::lock_guard<std::mutex> hold(lock);
    closing = true;
  }
  changed.notify_all();
  for (std::thread& t : threads) t.join();
  threads.clear();
  queue.clear();
  queuedTurns = writingTurn = 0;
  closing = false;
}

bool ZHttpClient::QueueBlocks(size_t bytes) {
  if (!writer) writer = std::make_unique<BlockWriter>();
  BlockWriter& w = *writer;
  if (w.threads.empty()) {
    w.queuedEnd = bytesWritten.load();
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, BlockWriter::kMostThreads);
    try {
      for (unsigned i = 0; i < count; ++i) w.threads.emplace_back([this] { WriteQueuedBlocks(false); });
    } catch (...) {
      // Refused (a process limit, no memory for the thread): fewer writers, or none, and
      // then the blocks are checked and written here.
    }
  }
  std::vector<uint8_t> rest;
  {
    std::unique_lock<std::mutex> hold(w.lock);
    w.changed.wait(hold, [&] { return w.queue.size() < BlockWriter::kSlots || w.stopped.load(); });
    if (w.stopped.load()) return false;
    if (!w.spare.empty()) {
      rest = std::move(w.spare.back());
      w.spare.pop_back();
    }
  }
  // The run keeps pendingData's memory; only the bytes after it are copied.
  rest.assign(pendingData.begin() + static_cast<std::ptrdiff_t>(bytes), pendingData.end());
  BlockWriter::Run run;
  run.bytes = std::move(pendingData);
  run.bytes.resize(bytes);
  pendingData = std::move(rest);
  {
    std::lock_guard<std::mutex> hold(w.lock);
    run.offset = w.queuedEnd;
    run.turn = w.queuedTurns++;
    w.queuedEnd += bytes;
    w.queue.push_back(std::move(run));
  }
  w.changed.notify_all();
  if (w.threads.empty()) WriteQueuedBlocks(true);
  return true;
}

void ZHttpClient::WriteQueuedBlocks(bool untilEmpty) {
  BlockWriter& w = *writer;
  for (;;) {
    BlockWriter::Run run;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      w.changed.wait(hold, [&] { return !w.queue.empty() || w.closing || untilEmpty; });
      if (w.queue.empty()) return;
      run = std::move(w.queue.front());
      w.queue.pop_front();
    }
    w.changed.notify_all();
    size_t good = 0;
    if (!w.stopped.load())
      while (good < run.bytes.size() &&
             CheckBlockMd5((run.offset + good) / blockSize, run.bytes.data() + good, blockSize))
        good += blockSize;
    {
      std::unique_lock<std::mutex> hold(w.lock);
      w.changed.wait(hold, [&] { return w.writingTurn == run.turn; });
    }
    // Only the run whose turn it is touches the file and the results.
    if (!w.stopped.load()) {
      // A lost write must end the transfer: the file would otherwise pass as verified.
      const bool written = good == 0 || WriteTarget(run.bytes.data(), good);
      if (written) bytesWritten.fetch_add(good);
      if (written && good < run.bytes.size()) {
        md5Mismatch = true;
        w.failedRun.assign(run.bytes.begin() + static_cast<std::ptrdiff_t>(good), run.bytes.end());
      }
      if (!written || good < run.bytes.size()) w.stopped.store(true);
    }
    run.bytes.clear();
    {
      std::lock_guard<std::mutex> hold(w.lock);
      ++w.writingTurn;
      w.spare.push_back(std::move(run.bytes));
    }
    w.changed.notify_all();
  }
}

void ZHttpClient::DrainBlocks() {
  if (!writer && pendingData.size() < blockSize) return;
  const size_t whole = pendingData.size() / blockSize * blockSize;
  if (whole > 0 && !(writer && writer->stopped.load())) QueueBlocks(whole);
  BlockWriter& w = *writer;
  w.Close();
  // What a check on arrival would have kept: the failed block and what came after it.
  if (md5Mismatch) pendingData = std::move(w.failedRun);
  w.failedRun.clear();
  w.stopped.store(false);
}

size_t ZHttpClient::OnWriteVerified(char* bytes, size_t size, size_t count, void* client) {
  size_t n = size * count;
  auto* self = static_cast<ZHttpClient*>(client);
  if (!self) return 0;
  try {
    if (self->writer && self->writer->stopped.load()) return 0;
    std::vector<uint8_t>& pending = self->pendingData;
    const size_t run = size_t(self->blockSize) * BlockWriter::kBlocksPerRun;
    // Room for a whole run (or the whole listed file) at once: grown piece by piece, the
    // buffer would be copied and its fresh pages faulted in again at every doubling.
    const size_t listed = size_t(self->blockSize) * static_cast<size_t>(self->md5List.Count());
    if (pending.capacity() < std::min(run, listed)) pending.reserve(std::min(run, listed));
    pending.insert(pending.end(), reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + n);
    if (pending.size() >= run && !self->QueueBlocks(pending.size() / run * run)) return 0;
    return n;
  } catch (...) {
    return 0;
  }
}

bool ZHttpClient::CheckBlockMd5(uint64_t index, const uint8_t* block, size_t size) const {
  if (index >= static_cast<uint64_t>(md5List.Count())) return false;
  return md5List[static_cast<int32_t>(index)].EqualsNoCase(Md5Hex(block, static_cast<int64_t>(size)));
}

namespace {

// A page of the server's own (maintenance, log-in) where the file should be. Packages
// are XML themselves, so only an HTML document counts: after blanks, an XML declaration
// and comments, a doctype of html or an html, head or body element.
bool LooksLikeWebPage(const std::vector<uint8_t>& data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()),
                              std::min<size_t>(data.size(), 4096));
  size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  auto startsWith = [&](std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
  };
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
      ++at;
    std::string_view close;
    if (startsWith("<?"))
      close = "?>";
    else if (startsWith("<!--"))
      close = "-->";
    else
      break;
    const size_t end = text.find(close, at);
    if (end == std::string_view::npos) return false;
    at = end + close.size();
  }
  for (std::string_view word : {"<!doctype html", "<html", "<head", "<body"}) {
    if (!startsWith(word)) continue;
    const size_t after = at + word.size();
    // "<header>" or "<htmlx>" is no page.
    return after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after]));
  }
  return false;
}

}  // namespace

ZString ZHttpClient::MismatchText(const char* otherwise) const {
  // Only an answer that gave no good block at all is the server's page or nothing.
  if (bytesWritten.load() == 0) {
    if (pendingData.empty()) return ZString(kHttpAnsweredNothing);
    if (LooksLikeWebPage(pendingData)) return ZString(kHttpAnsweredPage);
  }
  return ZString(otherwise);
}

void ZHttpClient::CheckMd5() {
  if (target != Target::kFile) return;
  if (!pendingData.empty()) {
    uint64_t index = bytesWritten.load() / blockSize;
    if (!CheckBlockMd5(index, pendingData.data(), pendingData.size()))
      kv::io_internal::Throw(MismatchText("MD5 mismatch detected after retries."));
    if (!WriteTarget(pendingData.data(), pendingData.size())) ThrowIfFileFailed();
    bytesWritten.fetch_add(pendingData.size());
    pendingData.clear();
  }
  // Success needs every listed block: a transfer that stops early on a block boundary (or
  // delivers nothing) would otherwise leave a short file that looks verified.
  uint64_t verifiedBlocks = (bytesWritten.load() + blockSize - 1) / blockSize;
  if (verifiedBlocks < static_cast<uint64_t>(md5List.Count()))
    kv::io_internal::Throw(MismatchText("MD5 mismatch detected after retries."));
  // A resume at the very end transfers nothing; the file still ends where the list does.
  if (!CutStaleTail()) ThrowIfFileFailed();
}

ZVerifiedPart VerifyPartialDownload(const ZString& path, const ZStringArray& md5List, int64_t totalSize) {
  ZVerifyOptions options;
  return VerifyPartialDownload(path, md5List, totalSize, options);
}

namespace {

// The blocks of a check, read and hashed ahead of the caller by a few threads started once
// for the whole file: each takes the next block in order and reads and hashes it in a
// buffer of its own, so the reads overlap the hashing. Only the digests pass to the caller,
// which takes them in order; a window of them bounds how far the threads run ahead. A
// block that no thread has taken yet, or whose thread failed on it, the caller reads and
// hashes itself (all of them when no thread could be started), after its own check for a
// stop.
class BlockHashers {
 public:
  // The time the threads spent reading and hashing is added to readTotal and md5Total at the end,
  // a stop included.
  BlockHashers(const ZFileStream& file, const std::vector<int64_t>& lengths, int64_t block, size_t threadsMost,
               int64_t& readTotal, int64_t& md5Total)
      : file(file), lengths(lengths), block(block), results(std::min<size_t>(lengths.size(), kWindow)),
        readNsOut(readTotal), md5NsOut(md5Total) {
    // The caller hashes too when it finds its next block untaken; a single block it hashes alone.
    const size_t threadCount = lengths.empty() ? 0 : std::min(threadsMost, lengths.size() - 1);
    try {
      threads.reserve(threadCount);
      for (size_t i = 0; i < threadCount; ++i) threads.emplace_back([this] { Work(); });
    } catch (...) {
      // Refused (a process limit, no memory for the thread): fewer threads, or none.
    }
  }

  ~BlockHashers() {
    {
      std::lock_guard<std::mutex> hold(lock);
      closing = true;
    }
    freed.notify_all();
    for (std::thread& t : threads) t.join();
    readNsOut += readNs.load();
    md5NsOut += md5Ns.load();
  }

  BlockHashers(const BlockHashers&) = delete;
  BlockHashers& operator=(const BlockHashers&) = delete;

  struct Result {
    int64_t got = 0;  // bytes read: fewer than the block's length at the file's end
    ZString digest;
  };

  // Block k's bytes read and digest; the blocks are taken in order, each once.
  Result Take(size_t k) {
    Slot& slot = results[k % results.size()];
    bool own = false;
    {
      std::unique_lock<std::mutex> hold(lock);
      if (next == k) {
        ++next;  // no thread has it yet: the caller's own
        own = true;
      } else {
        waitingFor = k;
        ready.wait(hold, [&] { return slot.state != State::kWorking; });
        waitingFor = kNobody;
        own = slot.state == State::kFailed;
      }
    }
    Result result;
    if (own) {
      if (!ownBuffer) ownBuffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(block));
      result = ReadAndHash(ownBuffer.get(), k);
    } else {
      result.got = slot.got;
      result.digest = std::move(slot.digest);
    }
    {
      std::lock_guard<std::mutex> hold(lock);
      slot.state = State::kFree;
      slot.digest = ZString();
      taken = k + 1;
    }
    freed.notify_one();
    return result;
  }


 private:
  static constexpr size_t kWindow = 64;
  static constexpr size_t kNobody = ~size_t(0);
  enum class State { kFree, kWorking, kDone, kFailed };
  struct Slot {
    State state = State::kFree;
    int64_t got = 0;
    ZString digest;
  };

  static int64_t Since(std::chrono::steady_clock::time_point start) {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  }

  Result ReadAndHash(uint8_t* buffer, size_t k) {
    Result r;
    const auto start = std::chrono::steady_clock::now();
    r.got = file.ReadAt(buffer, lengths[k], static_cast<int64_t>(k) * block);
    readNs.fetch_add(Since(start), std::memory_order_relaxed);
    if (r.got != lengths[k]) return r;
    const auto md5Start = std::chrono::steady_clock::now();
    r.digest = Md5Hex(buffer, r.got);
    md5Ns.fetch_add(Since(md5Start), std::memory_order_relaxed);
    return r;
  }

  void Work() {
    std::unique_ptr<uint8_t[]> buffer;
    try {
      buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(block));
    } catch (const std::bad_alloc&) {
      return;  // one hand fewer
    }
    for (;;) {
      size_t k = 0;
      {
        std::unique_lock<std::mutex> hold(lock);
        freed.wait(hold, [&] { return closing || next >= lengths.size() || next < taken + results.size(); });
        if (closing || next >= lengths.size()) return;
        k = next++;
        results[k % results.size()].state = State::kWorking;
      }
      Result r;
      bool ok = true;
      try {
        r = ReadAndHash(buffer.get(), k);
      } catch (...) {
        ok = false;  // the caller reads it again and hears the error itself
      }
      bool wake = false;
      {
        std::lock_guard<std::mutex> hold(lock);
        Slot& slot = results[k % results.size()];
        slot.got = r.got;
        slot.digest = std::move(r.digest);
        slot.state = ok ? State::kDone : State::kFailed;
        wake = waitingFor == k;
      }
      if (wake) ready.notify_one();
    }
  }

  const ZFileStream& file;
  const std::vector<int64_t>& lengths;
  const int64_t block;
  std::vector<Slot> results;
  int64_t& readNsOut;
  int64_t& md5NsOut;
  std::atomic<int64_t> readNs{0};
  std::atomic<int64_t> md5Ns{0};
  std::unique_ptr<uint8_t[]> ownBuffer;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable freed;  // a result was taken, or the check ends
  std::condition_variable ready;  // the block the caller waits for is done
  size_t waitingFor = kNobody;
  size_t next = 0;   // the next block to be taken for reading
  size_t taken = 0;  // the blocks the caller has taken
  bool closing = false;
};

}  // namespace

size_t Md5CheckThreads() {
  // Asked once: the C library counts the processors from sysfs at every call.
  static const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  return threads;
}

ZVerifiedPart VerifyPartialDownload(const ZString& path, const ZStringArray& md5List, int64_t totalSize,
                                    ZVerifyOptions& options) {
  ZVerifiedPart part;
  if (!ZFile::PathExists(path)) return part;
  const int64_t block = kMd5BlockSize;
  const int64_t entries = md5List.Count();
  const int64_t limit = totalSize >= 0 ? totalSize : entries * block;
  // Read and write only when the tail may be cut.
  ZFileStream file(path, options.cutTail ? ZFileStream::ModeWrite : ZFileStream::ModeRead);
  const int64_t size = file.GetSize();
  const int64_t total = std::min(size, limit);
  // The blocks the sizes allow, up to a short last one.
  std::vector<int64_t> lengths;
  for (int64_t j = 0; j < entries; ++j) {
    const int64_t start = j * block;
    int64_t length = std::min(block, limit - start);
    if (length <= 0) break;  // the list is longer than the size allows
    if (size - start < length) {
      // Without a known size the file's own end may be where the shorter last block ends.
      if (totalSize >= 0 || j != entries - 1 || size <= start) break;
      length = size - start;
    }
    lengths.push_back(length);
    if (length < block) break;
  }
  int64_t k = 0;
  if (!lengths.empty()) {
    BlockHashers hashers(file, lengths, block, Md5CheckThreads(),
                         options.readNs, options.md5Ns);
    for (; k < static_cast<int64_t>(lengths.size()); ++k) {
      if (options.beforeBlock) options.beforeBlock(part.bytes, total);
      const int64_t length = lengths[static_cast<size_t>(k)];
      const BlockHashers::Result r = hashers.Take(static_cast<size_t>(k));
      if (r.got != length || !md5List[static_cast<int32_t>(k)].EqualsNoCase(r.digest)) break;
      part.bytes += length;
    }
  }
  part.complete = k == entries && entries > 0 && (totalSize < 0 || part.bytes == totalSize);
  // Only the last block may be short: a shorter match elsewhere is not a resume point.
  if (!part.complete) part.bytes -= part.bytes % block;
  if (options.cutTail && size > part.bytes) {
    file.Seek(part.bytes, 0);
    file.Truncate();
  }
  if (!file.Close() && options.cutTail) {
    ZString message("Could not close the file ");
    message.Append(path);
    ZException::Throw(message);
  }
  return part;
}

int ZHttpClient::OnProgress(void* context, int64_t total, int64_t received, int64_t, int64_t) {
  auto* ctx = static_cast<ProgressContext*>(context);
  ZHttpClient* self = ctx->client;
  if (self && self->stopRequested && self->stopRequested->load()) return 1;
  try {
    curl_off_t bytesPerSecond = 0;
    curl_easy_getinfo(ctx->handle, CURLINFO_SPEED_DOWNLOAD_T, &bytesPerSecond);
    double speed = static_cast<double>(bytesPerSecond) * kPerMiB;
    double share = total >= 1025 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
    if (ctx->display) {
      if (ZHttpProgressMover* mover = g_httpProgressSlot.Get()) {
        if (ctx->display->window) mover->SetWindowProgress(ctx->display->window, share, 0);
        if (ctx->display->bar) mover->SetBarPosition(ctx->display->bar, share, false);
      }
      return 0;
    }
    if (!ctx->progress) return 0;
    DownloadProgress& p = *ctx->progress;
    ZLockGuard guard = ZLockGuard::AcquireOrThrow(p.lock);
    if (p.abortRequested) {
      p.abortRequested = false;
      return 1;
    }
    p.bytesReceived = static_cast<uint64_t>(received);
    if (!(static_cast<uint64_t>(received) >= p.lastRefreshBytes + kRefreshStep)) return 0;
    p.lastRefreshBytes = static_cast<uint64_t>(received);
    if (p.bytesPresent > 0) share = (p.bytesPresent + static_cast<double>(received)) / p.totalBytes;
    if (!(speed > 0)) return 0;
    uint64_t written = self->bytesWritten.load();
    int32_t remainingMiB = static_cast<int32_t>((p.totalBytes - static_cast<double>(written)) * kPerMiB);
    double seconds = std::nearbyint(remainingMiB / speed);
    int32_t remaining = static_cast<int32_t>(std::clamp(seconds, -2147483648.0, 2147483647.0));
    if (p.isPackage) {
      float part = static_cast<float>(static_cast<double>(received) / static_cast<double>(total));
      float f = p.rangeStart + (p.rangeEnd - p.rangeStart) * part;
      // An unknown total over an empty range gives 0 * inf: hold NaN at the range too.
      p.fraction = !(f >= p.rangeStart) ? p.rangeStart : (f > p.rangeEnd ? p.rangeEnd : f);
    } else {
      p.fraction = share < 0.0 ? 0.0 : (share > 1.0 ? 1.0 : share);
    }
    ZDownloadStatusWords* words = g_downloadStatusSlot.Get();
    if (!words) return 0;
    p.statusText = words->StatusLine(p, speed, static_cast<int32_t>(written >> 20), remaining);
    WriteDownloadLog(self, p.statusText);
    return 0;
  } catch (...) {
    // Nothing may unwind through the library; Perform rethrows this once the transfer stops.
    if (self) self->kept = std::current_exception();
    return 1;
  }
}

void WriteDownloadLog(ZHttpClient* client, const ZString& text) {
  if (client && client->downloadLog) client->downloadLog(text);
}
