// Runs one test of the current test binary again in a child process, with an
// environment variable set so that the test knows it is the child. Used where what
// is tested happens at process start or exit, such as the teardown of static
// objects under the sanitizers' leak check.
//
//   TEST(X, Child) { if (!kvtest::IsSelfChild("KV_X_CHILD")) GTEST_SKIP(); ... }
//   TEST(X, Parent) {
//     kvtest::ChildResult r = kvtest::RunSelfChild("X.Child", "KV_X_CHILD");
//     EXPECT_EQ(r.exitCode, 0) << r.output;
//   }
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvtest {

struct ChildResult {
  bool exited = false;  // false: ended by a signal
  int exitCode = -1;
  std::string output;  // standard output and error together
};

bool IsSelfChild(const char* variable);
// Throws std::runtime_error when the child cannot be started.
ChildResult RunSelfChild(const std::string& testName, const char* variable,
                         const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace kvtest
