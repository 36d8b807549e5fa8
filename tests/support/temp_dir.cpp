/*
 * Keeps test files in a platform temporary folder, with binary reads and writes so that bytes come
 * back unchanged.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kvtest {

// folder_ is declared before path_, so it exists by the time path_ is set from it.
TempDir::TempDir() : path_(folder_.path()) {
  if (!folder_.ok()) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() = default;

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = path_ / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string SourceDir() {
  // An unset or empty variable falls back to the macro built in.
  const char* env = getenv("KV_SOURCE_DIR");
  if (env && *env) return env;
  return KV_SOURCE_DIR;
}

}  // namespace kvtest
