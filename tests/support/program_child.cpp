/*
 * Starts programs with posix_spawn, sends their output to files and turns the wait status into an
 * exit code. Both ProgramChild and the RunProgram overloads go through Spawn and then WaitStatus;
 * ProgramChild reads the output file back once the child has ended. A pid_ above zero means a
 * child still to be waited for, and Wait and the destructor both rely on that.
 */
#include "tests/support/program_child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace kvtest {
namespace {

// Standard output to stdoutPath; standard error to errorPath, or beside standard output when empty.
int Spawn(pid_t& pid, std::vector<std::string> words, char** envp, const std::string& stdoutPath,
          const std::string& errorPath, bool searchPath) {
  // The pointers refer into words, a by-value copy that lives until this function returns.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child performs the actions in the order added, so descriptor 1 is already the file when it
  // is duplicated; sharing one file offset keeps the two streams from overwriting each other.
  if (errorPath.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY, 0);
  const int rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp)
                            : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ProgramChild::ProgramChild(const std::string& program, const std::vector<std::string>& arguments,
                           const EnvList& env, const std::string& outputFile)
    : outputFile_(outputFile) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // The "=" is part of the comparison: for HOME, "HOME=/root" matches on its first five
    // characters, while "HOMEDIR=/x" does not.
    for (const auto& [name, value] : env) replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) entries.push_back(entry);
  }
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  // Pointers are taken only once entries is complete, since a growing vector moves its strings.
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  if (Spawn(pid_, std::move(words), envp.data(), outputFile, "", false) != 0) throw std::runtime_error("could not start " + program);
}

ProgramChild::~ProgramChild() {
  // After Wait pid_ is -1, and kill with -1 would signal every process we may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  Wait();
}

ChildResult ProgramChild::Wait() {
  ChildResult result;
  if (pid_ <= 0) return result;
  const int status = WaitStatus(pid_);
  // Forgetting the pid makes a second Wait return the default result and keeps the destructor from
  // killing a reused number.
  pid_ = -1;
  result.exited = WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  std::ifstream in(outputFile_, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& arguments, const EnvList& env,
                       const std::string& outputFile) {
  return ProgramChild(program, arguments, env, outputFile).Wait();
}

int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath) {
  pid_t pid = -1;
  // The empty check comes first because Spawn takes argv[0] as the program; -1 cannot be mistaken
  // for an exit code, which is 0 to 255.
  if (args.empty() || Spawn(pid, args, environ, stdoutPath, "/dev/null", true) != 0) return -1;
  const int status = WaitStatus(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

EnvList HomeEnv(const std::string& home, const std::string& instanceSuffix) {
  for (const char* sub : {"data", "config", "cache", "tmp", "machine"})
    std::filesystem::create_directories(home + "/" + sub);
  return {{"HOME", home},
          {"XDG_DATA_HOME", home + "/data"},
          {"XDG_CONFIG_HOME", home + "/config"},
          {"XDG_CACHE_HOME", home + "/cache"},
          {"TMPDIR", home + "/tmp"},
          {"KIVERNO_MACHINE_ROOT", home + "/machine"},
          {"KIVERNO_TEST_INSTANCE_SUFFIX", instanceSuffix}};
}

void WriteHomePluginFolders(const std::string& home, const std::string& more) {
  const std::string folder = home + "/data/Vantrosk/Downloader";
  std::filesystem::create_directories(folder);
  // Both home and more go in unescaped, so they must already be valid XML there.
  std::ofstream(folder + "/SettingsPackage.xml", std::ios::binary | std::ios::trunc)
      << "<KivernoPackagesSettings " << more << "VST64PluginsPath=\"" << home << "/.vst\" VST3CustomPath=\"" << home
      << "/.vst3\" CLAPCustomPath=\"" << home << "/.clap\"/>";
}

bool HaveProgram(const std::string& name) { return RunProgram({"sh", "-c", "command -v \"$0\"", name}) == 0; }

}  // namespace kvtest
