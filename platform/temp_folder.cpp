/*
 * Makes a uniquely named folder through mkdtemp and takes it away again in the destructor. Clear
 * and the destructor share one helper with two passes: the first adds owner rights, the second
 * deletes.
 */
#include "platform/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace kvplatform {

namespace {

// Read-only folders left inside would stop the removal: make them writable first.
void RemoveBelow(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Rights are added before increment steps into the folder, so locked folders inside locked
    // ones are reached too. A link is left out because permissions would act on its target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = TempDir() + "/" + prefix + ".XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  RemoveBelow(path_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void TempFolder::Clear() const {
  if (!path_.empty()) RemoveBelow(path_);
}

}  // namespace kvplatform
