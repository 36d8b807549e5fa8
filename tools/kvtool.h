// kvtool: the developer's tool for making and checking data by hand and from scripts.
// Each subcommand lives in its own tools/cmd_*.cpp and registers itself:
//
//   static int Md5(const std::vector<std::string>& args) { ... return 0; }
//   KV_TOOL_COMMAND(md5, "md5 FILE", "print the file's MD5", Md5);
//
// A command prints results to stdout, errors to stderr, and returns the exit code.
#pragma once

#include <string>
#include <vector>

#include "core/string.h"

class ZDataItem;

namespace kvtool {

using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* usage;
  const char* help;
  CommandFn fn;
};

bool Register(const Command& cmd);

// Prints "kvtool: <message>" to stderr and returns 1, for `return Fail(...)`.
int Fail(const std::string& message);
// Prints the usage line of a command to stderr and returns 2.
int Usage(const char* usage);

// FOLDER's files below RELATIVE, added under parent as a component definition's file
// tree ("dir" and "file" entries with "name", "op" create, "time" and "srcpath"), the
// form a package is packed in.
void AddComponentEntries(const ZString& folder, const ZString& relative, ZDataItem& parent);

}  // namespace kvtool

#define KV_TOOL_COMMAND(id, usage, help, fn) \
  static const bool kv_tool_registered_##id = ::kvtool::Register({#id, usage, help, fn})
