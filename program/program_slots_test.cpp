// The program's wiring: after RegisterProgramSlots every slot the product needs is
// filled, and the parts that go through them work as the program runs them.
#include "program/program_slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/questions.h"
#include "core/string.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "gui/styles/style_creation.h"
#include "data/library_progress_testing.h"
#include "envelope/editor/envelope_graph.h"
#include "envelope/editor/step_sequence_editing.h"
#include "gui/controls/control_popups.h"
#include "gui/dialogs/color_editor.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/gui_settings.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"
#include "io/download.h"
#include "io/file_stream.h"
#include "io/installed_software.h"
#include "manager/packages/pack_installer.h"
#include "manager/run/manager_window.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;


struct Filled {
  const char* slot;
  bool (*filled)();
};

template <class T, ZSlot<T>& slot>
bool IsFilled() {
  return slot.Get() != nullptr;
}

TEST(ProgramSlots, EverySlotTheProductNeedsIsFilled) {
  RegisterProgramSlots();
  const Filled slots[] = {
      {"g_uninstallStoreSlot", IsFilled<ZUninstallStoreReader, g_uninstallStoreSlot>},
      {"g_presetMergerSlot", IsFilled<ZPresetMerger, g_presetMergerSlot>},
      {"g_globalSettingsSlot", IsFilled<ZGlobalSettingsStore, g_globalSettingsSlot>},
      {"g_windowBackendFactorySlot", IsFilled<ZWindowBackendFactory, g_windowBackendFactorySlot>},
      {"g_fallbackBackendFactorySlot", IsFilled<ZWindowBackendFactory, g_fallbackBackendFactorySlot>},
      {"g_windowStateSaverSlot", IsFilled<ZWindowStateSaver, g_windowStateSaverSlot>},
      {"g_managerWindowSlot", IsFilled<ZManagerWindowFactory, g_managerWindowSlot>},
      {"g_stepSequenceEditingSlot", IsFilled<ZStepSequenceEditing, g_stepSequenceEditingSlot>},
      {"g_envelopeGraphMenuSlot", IsFilled<ZEnvelopeGraphMenuHook, g_envelopeGraphMenuSlot>},
      {"g_colorEditorPresetBarSlot", IsFilled<ZColorEditorPresetBar, g_colorEditorPresetBarSlot>},
      {"g_styleBuilderSlot", IsFilled<ZStyleBuilder, g_styleBuilderSlot>},
      {"g_styleDialogSlot", IsFilled<ZStyleDialogOpener, g_styleDialogSlot>},
      {"g_downloadStatusSlot", IsFilled<ZDownloadStatusWords, g_downloadStatusSlot>},
      {"g_dialogToolkitSlot", IsFilled<ZDialogToolkit, g_dialogToolkitSlot>},
      {"g_controlPopupsSlot", IsFilled<ZControlPopups, g_controlPopupsSlot>},
  };
  for (const Filled& s : slots) EXPECT_TRUE(s.filled()) << s.slot << " is empty";
}

// An installed pack whose folder already holds its presets file merges into it.
TEST(ProgramSlots, APacksPresetsMergeIntoTheUsersFile) {
  kvtest::IsolatedFolders isolated;
  kvtest::TempDir& dir = isolated.dir;
  RegisterProgramSlots();
  dir.Write("src/Synth.presets", "<p><preset name=\"Fresh\" v=\"2\"/></p>");
  dir.Write("out/Synth.presets", "<u><preset name=\"Mine\" v=\"1\"/></u>");
  // The user's file is older than the extraction: a last-write time in the very second
  // the extraction stamps its files with would count as unchanged and skip the merge.
  std::filesystem::last_write_time(dir / "out/Synth.presets",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
  ZDataItem root("library");
  root.AddSubItem(ZString("file"))->SetAttribute(ZHashedKey("path"), ZVariant(ZString("Synth.presets")));
  {
    ZFileStream out(U(dir / "lib.lrl"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    OpenLibrarySourceFile opener;
    ZLargeResourceLibrary::WriteFiles(U(dir / "src"), root, out, opener, nullptr, 0, 0);
  }
  ZQuietLibraryProgress progress;
  ZLargeResourceLibrary lib;
  lib.Open(U(dir / "lib.lrl"));
  lib.Extract(U(dir / "out"), &progress, nullptr, nullptr, true);
  const std::string merged = dir.Read("out/Synth.presets");
  EXPECT_NE(merged.find("Mine"), std::string::npos) << merged;
  EXPECT_NE(merged.find("Fresh"), std::string::npos) << merged;
}

// Without a window system the installer takes the sample root "GPU.xml" names, and the
// one it sets is the one the settings save.
TEST(ProgramSlots, TheSampleRootIsTheOneOfTheSettingsFile) {
  kvtest::IsolatedFolders isolated;
  kvtest::TempDir& dir = isolated.dir;
  std::filesystem::create_directories(dir / "content");
  dir.Write("data/Vantrosk/GPU.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GPU SampleRoot=\"" +
                                         (dir / "content") + "\"/>\n");
  RegisterProgramSlots();
  EXPECT_EQ(GetSampleRoot().ToUtf8(), dir / "content");
  EnsureSampleRoot();  // asks nothing: none is answered here
  SetSampleRoot(U(dir / "elsewhere"));
  EXPECT_EQ(g_guiSettings.sampleRoot.ToUtf8(), dir / "elsewhere");
  SetSampleRoot(ZString());
}

// The sample root the user chooses is saved in "GPU.xml", beside the file's other keys.
TEST(ProgramSlots, AChosenSampleRootIsSaved) {
  kvtest::IsolatedFolders isolated;
  kvtest::TempDir& dir = isolated.dir;
  RegisterProgramSlots();
  dir.Write("data/Vantrosk/GPU.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GPU Enable=\"0\" Mine=\"7\"/>\n");
  ZScriptedQuestions questions;
  questions.paths = {dir / "samples"};
  ZSlot<ZQuestions>::Override answerer{g_questionsSlot, &questions};
  SetSampleRoot(ZString());
  EnsureSampleRoot();
  SetSampleRoot(ZString());
  ZDataItem gpu;
  LoadDataTreeFromFile(gpu, U(dir / "data/Vantrosk/GPU.xml"));
  EXPECT_EQ(gpu.GetAttributeText(ZHashedKey("SampleRoot"), ZString()).ToUtf8(), dir / "samples");
  EXPECT_EQ(gpu.GetAttributeText(ZHashedKey("Enable"), ZString()).ToUtf8(), "0");
  EXPECT_EQ(gpu.GetAttributeText(ZHashedKey("Mine"), ZString()).ToUtf8(), "7");
}

}  // namespace
