// An installation journal on arbitrary bytes, recovered as the next start recovers it,
// in a scratch folder of its own: whatever it says, the user's file beside the package's
// folder stays as it was, and the start ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/array.h"
#include "manager/engine/install_transaction.h"

namespace {

namespace fs = std::filesystem;

// Never destroyed: the exit handler that removes the folder runs after the statics'
// destructors, and would otherwise see an empty path.
const fs::path& Scratch() {
  static const fs::path* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kvjournalfuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new fs::path(pattern);
    std::atexit([] { fs::remove_all(Scratch()); });
    return made;
  }();
  return *folder;
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& d = Scratch();
  fs::remove_all(d / "p");
  fs::remove_all(d / "records");
  Write(d / "victim/thesis.txt", "the user's thesis");
  Write(d / "p/Ostrix.so", "the installed plug-in");
  Write(d / "records/F.kvntxn", std::string(reinterpret_cast<const char*>(data), size));
  RecoverInstallJournals(
      ZString::FromUtf8((d / "records").string()),
      [&](const ZString&) {
        ZStringArray known;
        known.Add(ZString::FromUtf8((d / "p").string()));
        known.Add(ZString::FromUtf8((d / "records").string()));
        return known;
      },
      [](const ZString&, const std::string& id) { return !id.empty() && id[0] == '1'; }, nullptr);
  if (Read(d / "victim/thesis.txt") != "the user's thesis") std::abort();
  return 0;
}
