// ZHashMap against std::unordered_map (insert and look-up of string keys; and against the
// same with each key folded for case and accents first, the floor such keys set), and
// ZReadWriteLock against std::shared_mutex under contention (mostly readers), calm and
// on a loaded machine: the same 4 threads beside as many spinning threads as there are
// cores, so that a waiter that keeps its core takes the holder's time; and readers-heavy
// and writers-heavy, calm and beside 15 busy threads, with the processors each side
// keeps busy.
#include <time.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/bench_ratio.h"
#include "core/accent_fold.h"
#include "core/hash_map.h"
#include "core/lock.h"

namespace {

const std::vector<std::string>& Keys(size_t n) {
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  auto& keys = cache[n];
  if (keys.empty())
    for (size_t i = 0; i < n; ++i) keys.push_back("PluginName_" + std::to_string(i * 2654435761u % 1000003));
  return keys;
}

std::vector<ZString> ZKeys(size_t n) {
  std::vector<ZString> out;
  for (const std::string& k : Keys(n)) out.push_back(ZString::FromUtf8(k));
  return out;
}

void HashMapInsertKv(benchmark::State& state) {
  auto keys = ZKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    ZHashMap map;
    for (const ZString& k : keys) map.Insert(k, 1);
    benchmark::DoNotOptimize(map.EntryCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashMapInsertPeer(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, uint8_t> map;
    for (const std::string& k : keys) map.emplace(k, 1);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor that case- and accent-insensitive keys set: the same peer, each key folded
// (ASCII case, then accents, unit by unit) into a key of its own before it is used.
std::u16string Folded(const ZString& k) {
  std::u16string out;
  const int32_t n = k.Length();
  out.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = FoldAccent(k[i]);
    out[static_cast<size_t>(i)] = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  }
  return out;
}

void HashMapInsertFolded(benchmark::State& state) {
  auto keys = ZKeys(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::u16string, uint8_t> map;
    for (const ZString& k : keys) map.emplace(Folded(k), 1);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashMapFindFolded(benchmark::State& state) {
  auto keys = ZKeys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::u16string, uint8_t> map;
  for (const ZString& k : keys) map.emplace(Folded(k), 1);
  for (auto _ : state) {
    int found = 0;
    for (const ZString& k : keys) found += map.find(Folded(k)) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashMapFindKv(benchmark::State& state) {
  auto keys = ZKeys(static_cast<size_t>(state.range(0)));
  ZHashMap map;
  for (const ZString& k : keys) map.Insert(k, 1);
  for (auto _ : state) {
    int found = 0;
    for (const ZString& k : keys) found += map.Find(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void HashMapFindPeer(benchmark::State& state) {
  const auto& keys = Keys(static_cast<size_t>(state.range(0)));
  std::unordered_map<std::string, uint8_t> map;
  for (const std::string& k : keys) map.emplace(k, 1);
  for (auto _ : state) {
    int found = 0;
    for (const std::string& k : keys) found += map.find(k) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Nine reads to one write, all threads on one lock.
ZReadWriteLock kvLock;
std::shared_mutex peerLock;
int64_t guarded[8];

void ReadWriteLockKv(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (++i % 10 == 0) {
      ZLockGuard g(kvLock, true, ZLockable::kExclusive);
      ++guarded[0];
    } else {
      ZLockGuard g(kvLock, true, ZLockable::kShared);
      benchmark::DoNotOptimize(guarded[0]);
    }
  }
}

void ReadWriteLockPeer(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (++i % 10 == 0) {
      std::unique_lock<std::shared_mutex> g(peerLock);
      ++guarded[0];
    } else {
      std::shared_lock<std::shared_mutex> g(peerLock);
      benchmark::DoNotOptimize(guarded[0]);
    }
  }
}

// Readers-heavy and writers-heavy: of 9 threads, the first `readers` only read and the
// rest only write, each holding the lock for a few loads of shared data. Each thread
// reports the processors it kept busy (its own processor time over its own run), summed
// over the threads as "cpus".
template <bool kOurs>
void ReadWriteLockMix(benchmark::State& state) {
  const bool reader = state.thread_index() < state.range(0);
  timespec cpu0{}, cpu1{}, wall0{}, wall1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  clock_gettime(CLOCK_MONOTONIC, &wall0);
  for (auto _ : state) {
    if constexpr (kOurs) {
      ZLockGuard g(kvLock, true, reader ? ZLockable::kShared : ZLockable::kExclusive);
      if (reader)
        for (int64_t v : guarded) benchmark::DoNotOptimize(v);
      else
        ++guarded[state.thread_index() & 7];
    } else if (reader) {
      std::shared_lock<std::shared_mutex> g(peerLock);
      for (int64_t v : guarded) benchmark::DoNotOptimize(v);
    } else {
      std::unique_lock<std::shared_mutex> g(peerLock);
      ++guarded[state.thread_index() & 7];
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  const auto seconds = [](const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
  };
  const double wall = seconds(wall0, wall1);
  state.counters["cpus"] = wall > 0 ? seconds(cpu0, cpu1) / wall : 0;
}

// The load: one spinning thread per core, from the case's set-up to its tear-down.
struct Load {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
};
Load* g_load = nullptr;

void StartLoad(const benchmark::State&) {
  g_load = new Load;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
    g_load->spinners.emplace_back([] {
      volatile uint64_t x = 0;
      while (!g_load->stop.load(std::memory_order_relaxed)) x = x + 1;
    });
}

// The machine of the lock's goal: 15 busy threads, whatever the number of cores.
void StartBusyThreads(const benchmark::State&) {
  g_load = new Load;
  for (int i = 0; i < 15; ++i)
    g_load->spinners.emplace_back([] {
      volatile uint64_t x = 0;
      while (!g_load->stop.load(std::memory_order_relaxed)) x = x + 1;
    });
}

void StopLoad(const benchmark::State&) {
  g_load->stop = true;
  for (std::thread& t : g_load->spinners) t.join();
  delete g_load;
  g_load = nullptr;
}

const bool registered = [] {
  for (auto [name, fn] : {std::pair{"BM_HashMapInsert/kv", &HashMapInsertKv},
                          {"BM_HashMapInsert/peer", &HashMapInsertPeer},
                          {"BM_HashMapFind/kv", &HashMapFindKv},
                          {"BM_HashMapFind/peer", &HashMapFindPeer},
                          {"BM_HashMapInsert/peer_folded", &HashMapInsertFolded},
                          {"BM_HashMapFind/peer_folded", &HashMapFindFolded}})
    benchmark::RegisterBenchmark(name, fn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
  for (auto [name, fn] :
       {std::pair{"BM_ReadWriteLock/kv", &ReadWriteLockKv}, {"BM_ReadWriteLock/peer", &ReadWriteLockPeer}})
    benchmark::RegisterBenchmark(name, fn)->Threads(1)->Threads(4)->UseRealTime();
  for (auto [name, fn] : {std::pair{"BM_ReadWriteLockUnderLoad/kv", &ReadWriteLockKv},
                          {"BM_ReadWriteLockUnderLoad/peer", &ReadWriteLockPeer}})
    benchmark::RegisterBenchmark(name, fn)->Threads(4)->UseRealTime()->Setup(StartLoad)->Teardown(StopLoad);
  // Arg: how many of the 9 threads read (8: readers-heavy, 1: writers-heavy; 9, beside the
  // busy threads: readers only, what the readers' shared count alone costs).
  for (auto [name, fn] : {std::pair{"BM_ReadWriteLockMix/kv", &ReadWriteLockMix<true>},
                          {"BM_ReadWriteLockMix/peer", &ReadWriteLockMix<false>}})
    benchmark::RegisterBenchmark(name, fn)->Arg(8)->Arg(1)->Threads(9)->UseRealTime();
  for (auto [name, fn] : {std::pair{"BM_ReadWriteLockMixBeside15Busy/kv", &ReadWriteLockMix<true>},
                          {"BM_ReadWriteLockMixBeside15Busy/peer", &ReadWriteLockMix<false>}})
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(8)
        ->Arg(1)
        ->Arg(9)
        ->Threads(9)
        ->UseRealTime()
        ->Setup(StartBusyThreads)
        ->Teardown(StopLoad);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}
