#include "tools/kvtool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/exception.h"
#include "gui/window/x11/x11_backend.h"

namespace kvtool {
namespace {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(FILE* out) {
  std::fprintf(out, "usage: kvtool COMMAND [ARGS...]\n\ncommands:\n");
  auto cmds = Commands();
  std::sort(cmds.begin(), cmds.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  for (const Command& c : cmds) std::fprintf(out, "  %-48s %s\n", c.usage, c.help);
}

}  // namespace

bool Register(const Command& cmd) {
  Commands().push_back(cmd);
  return true;
}

int Fail(const std::string& message) {
  // A lower layer's message may carry the marks of the paths it names.
  std::fprintf(stderr, "kvtool: %s\n", WithoutLabelMarks(ZString::FromUtf8(message)).ToUtf8().c_str());
  return 1;
}

int Usage(const char* usage) {
  std::fprintf(stderr, "usage: kvtool %s\n", usage);
  return 2;
}

}  // namespace kvtool

int main(int argc, char** argv) {
  // Windows that kvtool shows (guishot --gpu) are its own for the window manager.
  SetX11ProgramName("kvtool");
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "help")) {
    kvtool::PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Subcommand names may be written with "-" (dsp-info) where the id uses "_".
  std::string name = argv[1];
  std::replace(name.begin(), name.end(), '-', '_');
  for (const kvtool::Command& c : kvtool::Commands()) {
    if (name == c.name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      try {
        return c.fn(args);
      } catch (const ZException& e) {
        return kvtool::Fail(e.message.ToUtf8());
      } catch (const std::exception& e) {
        return kvtool::Fail(e.what());
      }
    }
  }
  std::fprintf(stderr, "kvtool: unknown command \"%s\"\n", argv[1]);
  kvtool::PrintHelp(stderr);
  return 2;
}
