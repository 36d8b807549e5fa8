// Test support: fonts-dejavu-core's files copied into a font folder below a test's
// temporary folder, the system font folders pointed at it alone, and the font
// library started for the object's life (stopped, with every shared face and the
// system font list, at its end).
//
//   kvtest::IsolatedFolders folders;                 // the data folders too
//   ZTestFonts fonts(folders.dir / "fonts");
//   ZFont font;
//   font.SelectSystemFont({ZString("DejaVu Sans"), false, false, true, 16, 0});
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "graphics/core/font.h"
#include "platform/font_folders.h"

inline const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";

class ZTestFonts {
 public:
  explicit ZTestFonts(const std::string& folder,
                      const std::vector<std::string>& files = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf",
                                                               "DejaVuSans-Oblique.ttf",
                                                               "DejaVuSans-ExtraLight.ttf"})
      : folder_(folder) {
    std::filesystem::create_directories(folder);
    for (const std::string& f : files) Add(f);
    kvplatform::SetSystemFontFoldersForTesting({folder});
    ZFont::InitLibrary();
  }
  ~ZTestFonts() {
    ZFont::DoneLibrary();
    kvplatform::SetSystemFontFoldersForTesting({});
  }
  ZTestFonts(const ZTestFonts&) = delete;
  ZTestFonts& operator=(const ZTestFonts&) = delete;

  // Copies one file of the package into the folder (or below it as `as`).
  std::string Add(const std::string& file, const std::string& as = "") const {
    const std::string to = folder_ + "/" + (as.empty() ? file : as);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(std::string(kDejaVuFolder) + "/" + file, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  // A new run: the library stopped and started again, so the in-memory state is gone.
  static void Restart() {
    ZFont::DoneLibrary();
    ZFont::InitLibrary();
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};
