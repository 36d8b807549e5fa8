/*
 * Runs DecideJournalScope over a table of packages and compares the whole result: whether the
 * package is known, its folders in order, and the barred folders. Each row starts from the same
 * user's facts, adds a definition parsed from XML if it has one, and then applies its own change.
 * The folders are nested on purpose, with records and AAX inside the data folder and that inside
 * HOME, so that a folder allowed by one rule can still be refused by another.
 */
#include "manager/engine/journal_scope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/path.h"
#include "data/data_item.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

// These folders need not exist on the machine: the path is resolved as far as it exists and the
// rest is kept as written.
const std::string kHome = "/home/u";
const std::string kData = kHome + "/.local/share/Vantrosk";
const std::string kRecords = kData + "/Downloader";

// The facts of a user with the plug-in folders in HOME, CLAP off, and the maker's data
// folder holding the AAX folder and the records.
ZJournalScopeFacts UserFacts(const char* package) {
  ZJournalScopeFacts f;
  f.package = U(package);
  f.recorded = true;
  f.home = U(kHome);
  for (const char* format : {"/.vst", "/.vst3"}) f.formatFolders.Add(U(kHome + format));
  f.formatFolders.Add(U(kData + "/AAX"));
  f.pluginFolders = f.formatFolders;
  // CLAP is off, so its folder is missing from formatFolders but still counts as a plug-in folder
  // that other kinds must keep out of.
  f.pluginFolders.Add(U(kHome + "/.clap"));
  f.dataFolders.Add(U(kData));
  f.programFolders.Add(U(kRecords));
  f.programFolders.Add(U(kRecords + "/Uninstall"));
  // Accepts one destination only; any other expands to an empty text, which yields no folders.
  f.expandDestination = [](const ZString& d) { return d == U("{userdata}") ? U(kData) : ZString(); };
  return f;
}

std::vector<std::string> Strings(const ZStringArray& a) {
  std::vector<std::string> out;
  for (const ZString& s : a) out.push_back(s.ToUtf8());
  return out;
}

TEST(JournalScope, OnlyTheProgramsFactsGiveAPackageAndItsKindsFolders) {
  struct Row {
    const char* name;
    const char* package;
    // The package's definition (XML, empty for none) and how the facts differ.
    std::string definition;
    std::function<void(ZJournalScopeFacts&)> change;
    bool known;
    // In the Data_Ostrix row with loose.bin, the file stands for the data folder itself, which is
    // refused. ".." is no plain name, AAX is a plug-in folder and Downloader belongs to the
    // program, so only Ostrix remains.
    std::vector<std::string> folders;  // besides the program's own
  } rows[] = {
      {"nothing names it", "Data_Evil", "", [](ZJournalScopeFacts& f) { f.recorded = false; }, false, {}},
      {"its verified package file alone", "Data_Evil", "<pkg destination=\"{userdata}\"><dir name=\"Evil\"/></pkg>",
       [](ZJournalScopeFacts& f) {
         f.recorded = false;
         f.packageFileVerified = true;
       },
       true, {kData + "/Evil"}},
      {"the binaries with CLAP off", "BINEffects_binx64",
       "<pkg name=\"Effects Plugins\" enabled=\"1\" currentpath=\"" + kHome +
           "/old-vst\"><copy name=\"E (CLAP)\" enabled=\"0\" currentpath=\"" + kHome +
           "/.clap\"/><copy name=\"E (VST3)\" enabled=\"1\" currentpath=\"" + kHome + "/old-vst3\"/></pkg>",
       nullptr, true, {kHome + "/.vst", kHome + "/.vst3", kData + "/AAX", kHome + "/old-vst", kHome + "/old-vst3"}},
      {"the binaries' definition naming HOME, its parent and the data folder", "BINEffects_binx64",
       "<pkg name=\"Effects Plugins\" enabled=\"1\" currentpath=\"" + kHome +
           "\"><copy name=\"E (VST3)\" enabled=\"1\" currentpath=\"/home\"/><copy name=\"E (AAX)\" enabled=\"1\" "
           "currentpath=\"" + kData + "\"/></pkg>",
       nullptr, true, {kHome + "/.vst", kHome + "/.vst3", kData + "/AAX"}},
      {"a data package's own folders, not its destination", "Data_Ostrix",
       "<pkg destination=\"{userdata}\" currentpath=\"" + kData +
           "\"><file name=\"loose.bin\"/><dir name=\"Ostrix\"/><dir name=\"..\"/><dir name=\"AAX\"/><dir "
           "name=\"Downloader\"/></pkg>",
       nullptr, true, {kData + "/Ostrix"}},
      {"a data package's definition naming HOME and a plug-in folder", "Data_Ostrix",
       "<pkg currentpath=\"" + kHome + "\"><file name=\"victim.txt\"/><dir name=\".vst\"/></pkg>", nullptr, true, {}},
      {"a data package named by the records with no definition", "Data_Ostrix", "", nullptr, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZJournalScopeFacts facts = UserFacts(row.package);
    // Only names beginning with BIN count as binaries here; rfind with position 0 tests just the
    // beginning.
    facts.binaries = std::string(row.package).rfind("BIN", 0) == 0;
    // Declared outside the if because facts keeps a bare pointer to it, which must stay valid
    // until DecideJournalScope returns.
    ZDataItem definition;
    if (!row.definition.empty()) {
      kvtest::MemoryOf xml(row.definition);
      definition.ReadXml(xml, false);
      facts.definitions.push_back(&definition);
    }
    if (row.change) row.change(facts);
    const ZJournalScope scope = DecideJournalScope(facts);
    EXPECT_EQ(scope.known, row.known);
    std::vector<std::string> expected = row.folders;
    // The program's own folders come last for every known package, even one with no folders of its
    // own. The comparison is ordered, so a row lists its folders in the order they are found.
    if (row.known) expected.insert(expected.end(), {kRecords, kRecords + "/Uninstall"});
    EXPECT_EQ(Strings(scope.folders), expected);
    // Every other kind is kept out of the plug-in folders, also those below its folders.
    EXPECT_EQ(Strings(scope.barred), row.known && !facts.binaries ? Strings(facts.pluginFolders)
                                                                  : std::vector<std::string>());
  }
}

}  // namespace
