// Shared set-up of the package model tests: a model over trees given as XML text,
// its log captured, the data folders in a temporary folder.
#pragma once

#include <string>
#include <vector>

#include "core/string.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "tests/support/temp_dir.h"

namespace kv::packages_internal {

inline void ReadXmlText(ZDataItem& tree, const std::string& xml) {
  ZMemoryStream in;
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  tree.ReadXml(in, false);
}

inline std::string XmlOf(const ZDataItem& tree) {
  ZMemoryStream out;
  tree.WriteXml(out, false, true);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

struct TestModel {
  kvtest::TempDir dir;
  ZRunContext runContext;
  ZManagerModel model{runContext};
  std::vector<std::string> log;

  TestModel() {
    runContext.userDataFolder = ZString::FromUtf8(dir / "user");
    runContext.productDataFolder = ZString::FromUtf8(dir / "shared");
    runContext.silentMode = false;
    model.instructionSetLevel = 7;
    model.runningOnArm = false;
    model.logSink = [this](const ZString& line) { log.push_back(line.ToUtf8()); };
  }

  void Definition(const std::string& xml) { ReadXmlText(model.installationDefinition, xml); }
  void Database(const std::string& xml) { ReadXmlText(model.installerDatabase, xml); }
  void State(const std::string& xml) { ReadXmlText(model.packageSettings, xml); }

  ZPackage& Package(const char* name) {
    for (ZPackage* p : model.packages)
      if (p->name == name) return *p;
    throw std::runtime_error(std::string("no package ") + name);
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log)
      if (line == text) return true;
    return false;
  }
};

}  // namespace kv::packages_internal
