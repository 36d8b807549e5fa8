// Shared set-up of the engine tests: the data folders in a temporary folder, the run
// log opened there and read back, a model and an engine over it.
#pragma once

#include <string>
#include <vector>

#include "app/run_state.h"
#include "core/path.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/status.h"
#include "tests/support/temp_dir.h"

namespace kv::engine_internal {

struct EngineFolders {
  kvtest::TempDir dir;

  EngineFolders() {
    ResetRunState();
    ResetStatusRecord();
    UserDataFolder = ZString::FromUtf8(dir / "user");
    ProductDataFolder = ZString::FromUtf8(dir / "shared");
    DownloadFolder = ZString::FromUtf8(dir / "downloads");
    for (const ZString* f : {&UserDataFolder, &ProductDataFolder, &DownloadFolder}) ZFile::CreatePathRecursive(*f);
    ZFile::CreateInsideFolder(RunLog(), UserDataFolder, ZString("log.txt"));
  }
  ~EngineFolders() {
    ResetRunState();
    ResetStatusRecord();
    DownloadFolder.Clear();
  }

  // The log so far, lines without their stamps and line ends.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    const std::string all = dir.Read("user/log.txt");
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find("\r\n", at);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(at, end - at);
      texts.push_back(line.size() >= 20 ? line.substr(20) : line);
      at = end + 2;
    }
    return texts;
  }
  bool Logged(const std::string& text) const {
    const std::string all = dir.Read("user/log.txt");
    return all.find(text) != std::string::npos;
  }
};

}  // namespace kv::engine_internal
