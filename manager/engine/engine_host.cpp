#include "manager/engine/engine_host.h"

#include <algorithm>

#include "app/run_state.h"
#include "core/clock.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "manager/engine/download_file.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/status.h"
#include "manager/engine/worker.h"
#include "manager/packages/manager_model.h"

namespace {

// The console's side of the posts: with no request to carry out, an idle worker
// means the run is done.
class ConsoleEngine final : public ZManagerEngine {
 public:
  using ZManagerEngine::ZManagerEngine;
  void OnBusyState(bool busy) override {
    if (!busy && packageRunKind == 0) idle = true;
  }
  std::atomic<bool> idle{false};
};

constexpr int64_t kHostPollMs = 20;

}  // namespace

ZConsoleEngineHost::ZConsoleEngineHost() = default;

ZConsoleEngineHost::~ZConsoleEngineHost() {
  if (abandoned_) {
    // A worker that did not end in its bounded wait may still run: it keeps its
    // engine and model, and the process ends around it.
    (void)engine_.release();
    (void)model_.release();
    return;
  }
  WaitForEnd(-1);
}

bool ZConsoleEngineHost::TryLockStatus() {
  return StatusLock.Lock(false);
}

void ZConsoleEngineHost::LockStatus() {
  StatusLock.Lock(true);
}

void ZConsoleEngineHost::UnlockStatus() {
  StatusLock.Unlock();
}

int64_t ZConsoleEngineHost::ReceivedBytes() {
  // The running transfer counts its bytes in its own record: the stall watch sees them.
  if (ZManagerEngine* engine = engine_.get()) {
    ZLockGuard hold(engine->transfer.lock);
    return TransferReceivedBytes + static_cast<int64_t>(engine->transfer.bytesReceived);
  }
  return TransferReceivedBytes;
}

double ZConsoleEngineHost::Progress() {
  return StatusProgress;
}

void ZConsoleEngineHost::Start(const ZEngineRequest&, std::function<void()> finished) {
  if (engine_) ZException::Throw("The installation engine runs already.");
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished_ = std::move(finished);
  }
  model_ = std::make_unique<ZManagerModel>();
  LoadServerSettings();
  DownloadFolder = GetDefaultDownloadFolder(ZString("Vantrosk"));
  try {
    ZFileStream in(JoinPath(UserDataFolder, ZString("Settings.xml")), ZFileStream::ModeRead);
    ZDataItem settings;
    settings.ReadXml(in, false);
    if (const ZVariant* path = settings.FindAttribute(ZHashedString("DownloadPath")); path != nullptr)
      if (!path->AsString().IsEmpty()) DownloadFolder = path->AsString();
  } catch (const ZException&) {
  }
  TakeOverMd5Cache();
  ZMemoryStream body;
  const ZString error = DownloadFile(ZString("/download/ConnectionTest.pkgm"), body, true, nullptr);
  model_->offlineMode = !error.IsEmpty() || body.GetSize() == 0;
  if (model_->offlineMode) WriteToLog(ZString("The server cannot be used, working offline."));
  engine_ = std::make_unique<ConsoleEngine>(*model_);
  stopHost_ = false;
  host_ = std::thread([this] { HostLoop(); });
}

void ZConsoleEngineHost::HostLoop() {
  engine_->guiThread = std::this_thread::get_id();
  engine_->StartWorker();
  auto& console = static_cast<ConsoleEngine&>(*engine_);
  while (!stopHost_) {
    engine_->ApplyWorkerPosts();
    if (console.idle.exchange(false)) {
      std::lock_guard<std::mutex> hold(finishedLock_);
      if (finished_) std::exchange(finished_, nullptr)();
    }
    ZSleepMs(kHostPollMs);
  }
}

bool ZConsoleEngineHost::WaitForEnd(int64_t timeoutMs) {
  if (!engine_) return true;
  {
    std::lock_guard<std::mutex> hold(finishedLock_);
    finished_ = nullptr;
  }
  const uint32_t wait = timeoutMs < 0 ? ZThread::kInfinite
                                      : static_cast<uint32_t>(std::min<int64_t>(timeoutMs, ZThread::kInfinite - 1));
  // The host goes on answering while the worker ends: a waiting question gets its
  // default from the stop.
  const bool ended = engine_->StopWorker(wait);
  stopHost_ = true;
  if (host_.joinable()) host_.join();
  if (!ended) {
    abandoned_ = true;
    return false;
  }
  abandoned_ = false;
  engine_.reset();
  model_.reset();
  return true;
}

void ZConsoleEngineHost::LaunchSelfUpdateInstaller(const ZString&, const ZString&) {
  ZException::Throw("The self-update is not available in this build.");
}

void ZConsoleEngineHost::DeleteDownloadedMd5Lists() {
  ::DeleteDownloadedMd5Lists();
}

void RegisterInstallEngine() {
  if (g_installEngineSlot.Get() != nullptr) return;
  static ZConsoleEngineHost host;
  g_installEngineSlot.Set(&host);
}
