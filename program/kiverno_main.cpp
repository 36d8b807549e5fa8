// The program kiverno.
//
// Test hooks, each off unless its environment variable is set; the tests that
// start the real program use them in place of parts that do not exist yet or
// that must not act for real:
//   KIVERNO_TEST_ENGINE*           the installation engine stand-in (app/engine_stand_in.h)
//   KIVERNO_TEST_ELEVATOR=FILE     elevation writes the program and its arguments to
//                                  FILE, one per line, instead of asking pkexec, and
//                                  answers KIVERNO_TEST_ELEVATOR_EXIT as the copy's code;
//                                  KIVERNO_TEST_ELEVATED=1 makes this process count as
//                                  elevated
//   KIVERNO_TEST_FAKE_CLOCK=1      time moves only by the program's own sleeps
//   KIVERNO_TEST_INSTANCE_SUFFIX   (app/manager_application.h)
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/elevation.h"
#include "app/engine_stand_in.h"
#include "app/entry.h"
#include "app/manager_application.h"
#include "core/clock.h"
#include "program/program_slots.h"

namespace {

class RecordingElevator final : public ZElevator {
 public:
  explicit RecordingElevator(std::string file) : file_(std::move(file)) {}
  bool IsElevated() override {
    const char* v = std::getenv("KIVERNO_TEST_ELEVATED");
    return v != nullptr && std::string(v) == "1";
  }
  int32_t RunElevated(const ZString& program, const ZStringArray& arguments) override {
    std::ofstream out(file_, std::ios::trunc);
    out << program.ToUtf8() << "\n";
    for (const ZString& a : arguments) out << a.ToUtf8() << "\n";
    const char* code = std::getenv("KIVERNO_TEST_ELEVATOR_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
  }

 private:
  std::string file_;
};

}  // namespace

int main(int argc, char** argv) {
  InstallEngineStandInFromEnvironment();
  RegisterProgramSlots();
  std::unique_ptr<RecordingElevator> elevator;
  if (const char* file = std::getenv("KIVERNO_TEST_ELEVATOR")) {
    elevator = std::make_unique<RecordingElevator>(file);
    g_elevatorSlot.Set(elevator.get());
  }
  std::unique_ptr<ZFakeClock> clock;
  if (const char* fake = std::getenv("KIVERNO_TEST_FAKE_CLOCK"); fake != nullptr && std::string(fake) == "1")
    clock = std::make_unique<ZFakeClock>();

  SetModuleFactory(&CreateManagerApplication);
  const int32_t code = RunProgram(argc, argv);
  g_elevatorSlot.Set(nullptr);
  return code;  // the system keeps the low byte: -1 is 255
}
