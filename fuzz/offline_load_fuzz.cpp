// The offline folder's loader on a folder made from arbitrary bytes. The input is a list
// of entries separated by "\n@@\n", each "NAME\nCONTENT": NAME is a path inside the
// offline folder (the package database is "ZINSTALLERDATABASE.zbx", packages lie below
// "PKG/"); a NAME beginning "link:" becomes a link to a folder outside, holding a file.
// Whatever the folder holds, the loader never writes outside the user's folders, never
// follows a link, and the user's database is afterwards either the one it had (the load
// failed) or the incoming one byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/questions.h"
#include "core/exception.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/offline_data.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "platform/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSecret = "kv-outside-7f3a9c";

void Put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only names the harness can make inside the offline folder; the loader's own checks
// are for what a name means there.
bool Makeable(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.size() > 200) return false;
  size_t at = 0;
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One folder for the whole run, removed at exit.
  static const kvplatform::TempFolder folder("kv_offline_fuzz");
  if (!folder.ok()) std::abort();
  const fs::path g_root = folder.path();
  const fs::path offline = g_root / "offline", user = g_root / "user", outside = g_root / "outside";
  for (const char* sub : {"offline", "user", "shared", "downloads", "outside"}) {
    fs::remove_all(g_root / sub);
    fs::create_directories(g_root / sub);
  }
  fs::create_directories(outside / "Presets/Common");
  Put(outside / "secret", kSecret);
  Put(outside / "Presets/Common/secret.pkgm", kSecret);
  Put(user / "ZINSTALLERDATABASE.zbx", "ORIGINAL");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string incoming;
  bool hasIncoming = false;
  size_t at = 0;
  while (at < input.size()) {
    size_t end = input.find("\n@@\n", at);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view entry = input.substr(at, end - at);
    at = end + 4;
    const size_t cut = entry.find('\n');
    std::string_view name = entry.substr(0, cut);
    const std::string_view content = cut == std::string_view::npos ? std::string_view() : entry.substr(cut + 1);
    const bool link = name.substr(0, 5) == "link:";
    if (link) name.remove_prefix(5);
    if (!Makeable(name)) continue;
    const fs::path path = offline / fs::path(std::string(name));
    // The harness itself must not write through a link it made.
    bool throughLink = false;
    fs::path on = offline;
    for (const fs::path& part : fs::path(std::string(name)).parent_path()) {
      on /= part;
      throughLink = throughLink || fs::is_symlink(fs::symlink_status(on));
    }
    if (throughLink) continue;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error || fs::exists(fs::symlink_status(path))) continue;
    if (link) {
      fs::create_directory_symlink(content == "file" ? outside / "secret" : outside, path, error);
      continue;
    }
    Put(path, content);
    if (name == "ZINSTALLERDATABASE.zbx") {
      incoming = std::string(content);
      hasIncoming = true;
    }
  }

  ZRunContext runContext;
  runContext.userDataFolder = ZString::FromUtf8(user.string());
  runContext.productDataFolder = ZString::FromUtf8((g_root / "shared").string());
  runContext.downloadFolder = ZString::FromUtf8((g_root / "downloads").string());
  ZManagerModel model(runContext);
  model.logSink = [](const ZString&) {};
  bool loaded = false;
  bool stopped = false;
  ZConsoleQuestions quiet([](const ZString&) {});
  ZSlot<ZQuestions>::Override useQuiet(g_questionsSlot, &quiet);
  try {
    const ZOfflineLoadResult result = OnLoadOfflineInstallData(model, ZString::FromUtf8(offline.string()));
    loaded = result != ZOfflineLoadResult::kStopped;
    stopped = !loaded;
  } catch (const ZException&) {
  }

  const std::string now = Get(user / "ZINSTALLERDATABASE.zbx");
  // A load that stops after the database (no packages folder) keeps the new one.
  const bool tookIncoming = hasIncoming && now == incoming;
  if (loaded ? !tookIncoming : now != "ORIGINAL" && !(stopped && tookIncoming)) std::abort();
  size_t outsideFiles = 0;
  for (const auto& e : fs::recursive_directory_iterator(outside)) outsideFiles += e.is_regular_file() ? 1 : 0;
  if (outsideFiles != 2 || Get(outside / "secret") != kSecret) std::abort();
  // Nothing taken in through a link (unless the input brought the same bytes itself).
  if (input.find(kSecret) == std::string_view::npos)
    for (const fs::path& folder : {g_root / "downloads", user})
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && Get(e.path()) == kSecret) std::abort();
  return 0;
}
