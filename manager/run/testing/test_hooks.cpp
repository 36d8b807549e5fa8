/*
 * Swaps parts of the program for test doubles chosen by environment variables. RegisterTestHooks
 * has to run before the module is created: it fills the elevator slot, constructs the fake clock
 * and sets a module factory. That factory builds the usual manager application and hands it the
 * instance suffix and the engine, unless it is asked to decode files, which ends the process
 * before an application exists.
 */
#include "manager/run/testing/test_hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/elevation.h"
#include "app/module.h"
#include "audio/audio_file.h"
#include "audio/sample_buffer.h"
#include "core/clock.h"
#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "manager/run/manager_application.h"
#include "manager/run/testing/engine_stand_in.h"

namespace {

class RecordingElevator final : public ZElevator {
 public:
  explicit RecordingElevator(std::string file) : file_(std::move(file)) {}
  bool IsElevated() override {
    const char* v = std::getenv("KIVERNO_TEST_ELEVATED");
    return v != nullptr && std::string(v) == "1";
  }
  int32_t RunElevated(const ZString& program, const ZStringArray& arguments) override {
    // Truncated on each call, so the file holds the latest request alone.
    std::ofstream out(file_, std::ios::trunc);
    out << program.ToUtf8() << "\n";
    for (const ZString& a : arguments) out << a.ToUtf8() << "\n";
    const char* code = std::getenv("KIVERNO_TEST_ELEVATOR_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
  }

 private:
  std::string file_;
};

void DecodeAndEnd(const std::string& files) {
  std::istringstream list(files);
  // "a.png:b.mp3" gives two files; a path that contains a colon cannot be passed.
  for (std::string file; std::getline(list, file, ':');) {
    const ZString path = ZString::FromUtf8(file);
    // Without a dot rfind returns npos, and npos + 1 is 0, so a file named "cover" has the
    // extension "cover" and is tried as a picture.
    const std::string extension = file.substr(file.rfind('.') + 1);
    // Caught per file, so one that fails prints its message and the next is still decoded.
    try {
      if (extension == "flac" || extension == "mp3") {
        ZSampleBuffer sound;
        LoadAudioFile(sound, path);
        std::printf("%s: %d frames\n", file.c_str(), int(sound.Length()));
      } else {
        ZBitmap picture;
        picture.LoadFromFile(path);
        std::printf("%s: %dx%d\n", file.c_str(), int(picture.Width()), int(picture.Height()));
      }
    } catch (const ZException& e) {
      std::printf("%s: %s\n", file.c_str(), WithoutLabelMarks(e.message).ToUtf8().c_str());
    }
  }
  // _exit does not flush stdio, so buffered lines would be lost without this.
  std::fflush(stdout);
  _exit(0);
}

// The run with the stand-ins the environment asks for.
ZModule* CreateTestableManagerApplication(const ZString& name) {
  if (const char* files = std::getenv("KIVERNO_TEST_DECODE")) DecodeAndEnd(files);
  auto* app = static_cast<ManagerApplication*>(CreateManagerApplication(name));
  if (const char* suffix = std::getenv("KIVERNO_TEST_INSTANCE_SUFFIX")) app->SetInstanceSuffix(suffix);
  if (std::unique_ptr<ZEngineStandIn> engine = EngineStandInFromEnvironment(app->Context()))
    app->TakeEngine(std::move(engine));
  return app;
}

}  // namespace

void RegisterTestHooks() {
  // Each lives until the process ends.
  if (const char* file = std::getenv("KIVERNO_TEST_ELEVATOR")) {
    static RecordingElevator elevator(file);
    g_elevatorSlot.Set(&elevator);
  }
  if (const char* fake = std::getenv("KIVERNO_TEST_FAKE_CLOCK");
      fake != nullptr && std::string(fake) == "1") {
    static ZFakeClock clock;
  }
  // Set whichever variables exist, since the factory reads its own when it is called.
  SetModuleFactory(&CreateTestableManagerApplication);
}
