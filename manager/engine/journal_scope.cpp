#include "manager/engine/journal_scope.h"

#include <filesystem>
#include <string>

#include "core/path.h"
#include "data/data_item.h"

namespace {

// The folder as the system names it (links on the way resolved), without a trailing slash;
// empty for a relative one.
std::string Normal(const ZString& folder) {
  std::string path = folder.ToUtf8();
  if (path.empty() || path[0] != '/') return std::string();
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  if (!ec) path = resolved.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// a is b or lies below it.
bool AtOrBelow(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b || b == "/") return true;
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

bool AtOrBelowAny(const std::string& a, const std::vector<std::string>& folders) {
  for (const std::string& f : folders)
    if (AtOrBelow(a, f)) return true;
  return false;
}

// A folder above one of folders holds more than any one package's files.
bool AboveAny(const std::string& a, const std::vector<std::string>& folders) {
  for (const std::string& f : folders)
    if (f != a && AtOrBelow(f, a)) return true;
  return false;
}

std::vector<std::string> NormalAll(const ZStringArray& folders) {
  std::vector<std::string> out;
  for (const ZString& f : folders) {
    const std::string n = Normal(f);
    if (!n.empty()) out.push_back(n);
  }
  return out;
}

ZString Text(const ZDataItem& item, const char* key) {
  return item.GetAttributeText(ZHashedKey(key), ZString());
}

bool Enabled(const ZDataItem& item) {
  return item.GetAttributeInt(ZHashedKey("enabled"), 1) != 0;
}

bool Named(const ZDataItem& item, const char* name) {
  return item.Name().EqualsNoCase(ZString(name));
}

bool HasFormatMarker(const ZDataItem& copy) {
  const ZString name = Text(copy, "name");
  for (const char* marker : {"(VST3)", "(CLAP)", "(AAX)"})
    if (name.FindNoCase(ZString(marker)) >= 0) return true;
  return false;
}

// One plain folder name: no separator, not "." or "..".
bool PlainLeaf(const std::string& leaf) {
  return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
         leaf.find('\\') == std::string::npos;
}

// The folders a component installs into: the ones below its folder that its entries
// make, and the folder itself when files lie directly in it.
void ComponentFolders(const ZDataItem& component, const ZString& base, ZStringArray& out) {
  if (base.IsEmpty()) return;
  for (const ZDataItem* entry = component.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (Named(*entry, "file")) {
      out.Add(base);
    } else if (Named(*entry, "dir")) {
      const std::string leaf = Text(*entry, "name").ToUtf8();
      if (PlainLeaf(leaf)) out.Add(JoinPath(base, ZString::FromUtf8(leaf)));
    }
  }
}

}  // namespace

ZJournalScope DecideJournalScope(const ZJournalScopeFacts& facts) {
  ZJournalScope scope;
  scope.known = !facts.package.IsEmpty() && (facts.recorded || facts.packageFileVerified);
  if (!scope.known) return scope;

  ZStringArray candidates;
  if (facts.binaries) {
    candidates.AppendAll(facts.formatFolders);
    // Where its definitions put the formats they installed (before a folder moved).
    for (const ZDataItem* d : facts.definitions) {
      if (Enabled(*d)) candidates.Add(Text(*d, "currentpath"));
      for (const ZDataItem* c = d->FirstSubItem(); c != nullptr; c = c->Next())
        if (Named(*c, "copy") && HasFormatMarker(*c) && Enabled(*c)) candidates.Add(Text(*c, "currentpath"));
    }
  } else {
    for (const ZDataItem* d : facts.definitions) {
      const auto component = [&](const ZDataItem& item) {
        ZString base = Text(item, "currentpath");
        if (base.IsEmpty() && facts.expandDestination) base = facts.expandDestination(Text(item, "destination"));
        ComponentFolders(item, base, candidates);
      };
      component(*d);
      for (const ZDataItem* c = d->FirstSubItem(); c != nullptr; c = c->Next())
        if (Named(*c, "copy")) component(*c);
    }
  }

  const std::string home = Normal(facts.home);
  const std::vector<std::string> plugins = NormalAll(facts.pluginFolders), data = NormalAll(facts.dataFolders),
                                 program = NormalAll(facts.programFolders);
  std::vector<std::string> holding = plugins;
  holding.insert(holding.end(), data.begin(), data.end());
  holding.insert(holding.end(), program.begin(), program.end());
  if (!home.empty()) holding.push_back(home);
  for (const ZString& candidate : candidates) {
    const std::string c = Normal(candidate);
    if (c.empty() || c == "/" || AboveAny(c, holding) || (!home.empty() && c == home)) continue;
    if (AtOrBelowAny(c, program)) continue;
    // A data folder holds every data package's folders.
    bool dataFolder = false;
    for (const std::string& d : data) dataFolder = dataFolder || c == d;
    if (dataFolder) continue;
    if (!facts.binaries && AtOrBelowAny(c, plugins)) continue;
    scope.folders.Add(ZString::FromUtf8(c));
  }
  scope.folders.AppendAll(facts.programFolders);
  if (!facts.binaries) scope.barred = facts.pluginFolders;
  return scope;
}
