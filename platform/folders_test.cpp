/*
 * Checks the folder lookups against a controlled environment: the fixture saves the variables,
 * points HOME at a temporary folder and clears the overrides, then puts everything back
 * afterwards. The tests walk the order of precedence, from defaults under HOME through the XDG
 * variables and user-dirs.dirs to the machine-wide setting. Some expectations depend on whether
 * the run has root rights, and the last test runs only with them.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

// Points HOME and the XDG variables at a temporary folder for one test.
class FoldersTest : public ::testing::Test {
 protected:
  // Restores the variables the tests change, so later tests (and their temporary
  // folders) see the environment they started with.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      // The flag tells a variable that was unset from one that was set but empty; the first is
      // removed again, the second set back to "".
      if (value.second)
        setenv(name.c_str(), value.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // This setting is held by the process, not the environment, so restoring the variables does
    // not undo it.
    kvplatform::SetMachineDataHome("");
  }
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "KIVERNO_MACHINE_ROOT"}) {
      const char* v = getenv(name);
      saved_[name] = {v ? v : "", v != nullptr};
    }
    setenv("HOME", home_.str().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("TMPDIR");
    unsetenv("KIVERNO_MACHINE_ROOT");
    kvplatform::SetMachineDataHome("");
  }
  kvtest::TempDir home_;
  std::map<std::string, std::pair<std::string, bool>> saved_;
};

TEST_F(FoldersTest, DefaultsFollowTheHome) {
  std::string h = home_.str();
  EXPECT_EQ(kvplatform::HomeDir(), h);
  EXPECT_EQ(kvplatform::UserDataHome(), h + "/.local/share");
  EXPECT_EQ(kvplatform::UserDir("DOCUMENTS", "Documents"), h + "/Documents");
  EXPECT_EQ(kvplatform::TempDir(), "/tmp");
  if (!kvplatform::IsElevated()) {
    EXPECT_EQ(kvplatform::MachineDataHome(), h + "/.local/share");
    EXPECT_EQ(kvplatform::PluginFolder("VST3"), h + "/.vst3");
    EXPECT_EQ(kvplatform::ProgramsHome(), h + "/.local/opt");
  } else {
    EXPECT_EQ(kvplatform::MachineDataHome(), "/var/lib");
    EXPECT_EQ(kvplatform::PluginFolder("VST3"), "/usr/local/lib/vst3");
  }
  // Outside the branches above, since root gets the same answer here; an unknown format gives "".
  EXPECT_EQ(kvplatform::PluginFolder("AAX"), h + "/.local/share/Vantrosk/AAX");
  EXPECT_EQ(kvplatform::PluginFolder("RTAS"), "");
}

TEST_F(FoldersTest, EnvironmentAndSettingOverride) {
  setenv("XDG_DATA_HOME", (home_.str() + "/data/").c_str(), 1);
  setenv("TMPDIR", (home_.str() + "/tmp").c_str(), 1);
  EXPECT_EQ(kvplatform::UserDataHome(), home_.str() + "/data");
  EXPECT_EQ(kvplatform::TempDir(), home_.str() + "/tmp");
  // A relative path counts as unset, so the default under HOME comes back.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(kvplatform::UserDataHome(), home_.str() + "/.local/share");

  setenv("KIVERNO_MACHINE_ROOT", "/srv/machine", 1);
  EXPECT_EQ(kvplatform::MachineDataHome(), "/srv/machine");
  // With both present the setting wins over the variable, and its trailing "/" is stripped.
  kvplatform::SetMachineDataHome(home_.str() + "/machine/");
  EXPECT_EQ(kvplatform::MachineDataHome(), home_.str() + "/machine");
}

// SetUp cleared XDG_CONFIG_HOME, so the file is looked for under ~/.config. Its entries cover
// $HOME being expanded, a trailing "/" being trimmed, and a relative path being passed over for
// the fallback.
TEST_F(FoldersTest, UserDirsFile) {
  home_.Write(".config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
              "XDG_MUSIC_DIR=\"/mnt/music/\"\n"
              "XDG_VIDEOS_DIR=\"relative\"\n");
  EXPECT_EQ(kvplatform::UserDir("DOWNLOAD", "Downloads"), home_.str() + "/Fetched");
  EXPECT_EQ(kvplatform::UserDir("MUSIC", "Music"), "/mnt/music");
  EXPECT_EQ(kvplatform::UserDir("VIDEOS", "Videos"), home_.str() + "/Videos");
}

}  // namespace

TEST_F(FoldersTest, ElevatedRunUsesTheInvokingUsersHome) {
  const passwd* daemon = getpwuid(1);
  if (!kvplatform::IsElevated() || daemon == nullptr || daemon->pw_dir == nullptr || daemon->pw_dir[0] != '/')
    GTEST_SKIP() << "needs root and a user with id 1";
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    // Clears both first, so that each variable is shown to work without the other.
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    setenv(name, "1", 1);
    EXPECT_EQ(kvplatform::HomeDir(), kvplatform::TrimSlash(daemon->pw_dir)) << name;
    setenv(name, "0", 1);  // root itself: its own environment holds
    EXPECT_EQ(kvplatform::HomeDir(), home_.str()) << name;
    // Not a number to its end, so it is ignored rather than read as 1.
    setenv(name, "1x", 1);
    EXPECT_EQ(kvplatform::HomeDir(), home_.str()) << name;
  }
  unsetenv("PKEXEC_UID");
  unsetenv("SUDO_UID");
}
