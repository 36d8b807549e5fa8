#include "manager/packages/manager_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "app/questions.h"
#include "core/compare.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "core/system_info.h"
#include "data/load_save.h"
#include "data/sub_item_index.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "io/stream.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/tree_access_p.h"
#include "text/formatter.h"

using namespace kv::packages_internal;

namespace {

// Reads a whole tree from the stream into built, a fresh tree. ZBX (plain or
// compressed) always; XML when allowed and the data begins with '<' (after a
// byte-order mark and blanks). Empty or unreadable data throws: a damaged file
// never reads as an empty tree.
void ReadTreeStrict(ZDataItem& built, ZStream& stream, bool xmlAllowed) {
  const int64_t size = stream.GetSize();
  if (size <= 0) ZException::Throw("The file is empty.");
  bool xml = false;
  if (xmlAllowed) {
    unsigned char head[64];
    const int64_t got = stream.Read(head, sizeof head);
    stream.Seek(0, 0);
    if (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
      ZException::Throw("The file is UTF-16 text; only UTF-8 is read.");
    int64_t at = got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
    while (at < got && (head[at] == ' ' || head[at] == '\t' || head[at] == '\r' || head[at] == '\n')) ++at;
    xml = at < got && head[at] == '<';
  }
  if (xml)
    built.ReadXml(stream, false);
  else
    LoadZbx(built, stream);
}

// Moves a damaged file out of the way under a free name (name + ".corrupt",
// ".corrupt2", ...), so that it is neither read again nor overwritten by the next
// save. Empty when it could not be moved.
ZString KeepDamagedFileAside(const ZString& path) {
  for (int32_t n = 1; n < 100; ++n) {
    ZString kept = path;
    kept.Append(".corrupt");
    if (n > 1) {
      ZString number;
      AssignFromFormatter(number, ZFormatter("{0}").ArgInt(n));
      kept.Append(number);
    }
    // A folder or anything else under the name takes it as much as a file does.
    if (ZFile::PathExists(kept)) continue;
    try {
      ZFile::RenameFile(path, kept, false);
      return kept;
    } catch (const ZException&) {
      return ZString();
    }
  }
  return ZString();
}

ZString DamagedMessage(const ZString& what, const ZString& path, const ZString& error, const ZString& kept) {
  ZString text;
  if (kept.IsEmpty())
    AssignFromFormatter(text, ZFormatter("{0} {1} is damaged ({2}).").ArgString(what).ArgString(path).ArgString(error));
  else
    AssignFromFormatter(text, ZFormatter("{0} {1} is damaged ({2}); it was kept as {3}.")
                                  .ArgString(what)
                                  .ArgString(path)
                                  .ArgString(error)
                                  .ArgString(kept));
  return text;
}

// A file that is there but cannot be read.
class DamagedFile : public ZException {
 public:
  using ZException::ZException;
};

// Reads a tree file as an outside file (a FIFO, a device, a folder or a file past the
// bound is no tree; a link to a file is followed, as for every settings file); a file that cannot be read as a tree is moved aside, and with
// anyEntry so is whatever else stands in its place; then it throws.
void LoadTreeFile(ZDataItem& built, const ZString& path, bool xmlAllowed, const ZString& what,
                  bool anyEntry = false) {
  std::vector<uint8_t> bytes;
  try {
    ReadOutsideFile(path, kMaxTreeMemory, bytes, ZLinks::kFollowed);
  } catch (const ZException& e) {
    // A missing file is no damaged one: the opening's error as it stands. Nor is a plain
    // file that could not be opened or read (EIO, EACCES, EMFILE, ...): only bytes that
    // were read can be damaged, and an unread file is never saved over.
    struct stat st;
    const std::string sys = path.ToUtf8();
    const bool unread = ::stat(sys.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxTreeMemory;
    if (!anyEntry || unread || !ZFile::PathExists(path)) throw;
    const ZString kept = KeepDamagedFileAside(path);
    throw DamagedFile(ZString(), DamagedMessage(what, path, e.message, kept), e.code);
  }
  ZString error;
  int32_t code = 0;
  try {
    ZMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ReadTreeStrict(built, in, xmlAllowed);
    return;
  } catch (const ZException& e) {
    error = e.message;
    code = e.code;
  }
  const ZString kept = KeepDamagedFileAside(path);
  throw DamagedFile(ZString(), DamagedMessage(what, path, error, kept), code);
}

}  // namespace

void ZManagerModel::ReadStateFile(ZDataItem& built, const ZString& path) {
  std::vector<uint8_t> bytes;
  ReadOutsideFile(path, kMaxTreeMemory, bytes, ZLinks::kFollowed);
  ZMemoryStream in;
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  ReadTreeStrict(built, in, true);
}

namespace {

// The addon state document, the package state document, the plug-in state document.
const char* const kStateFileNames[3] = {"Settings.xml", "SettingsPackage.xml", "SettingsPlugins.xml"};

bool IsKernelEntry(const ZDataItem* entry) {
  return ZDataItem::OrEmpty(entry)
      .GetAttributeText(ZHashedKey("name"), ZString())
      .EqualsNoCase(ZString("Kernel"));
}

}  // namespace

ZManagerModel::ZManagerModel(ZRunContext& run)
    : runContext(run),
      installationDefinition("ZInstallerDefinition"),
      installerDatabase("ZInstallerDatabase"),
      productList("PRODUCTS"),
      packageSettings("Settings"),
      addonSettings("Settings"),
      pluginSettings("Settings"),
      instructionSetLevel(GetUsableInstructionSetLevel()),
      runningOnArm(IsRunningOnArm()),
      guiThread(std::this_thread::get_id()) {}

ZManagerModel::~ZManagerModel() {
  packages.DeleteAll();
  addonItems.DeleteAll();
  pluginRecords.DeleteAll();
}

bool ZManagerModel::CountsAsLoaded(const ZDataItem& root) {
  return root.Attributes().Count() > 0 || root.SubItemCount() > 0;
}

void ZManagerModel::Log(const ZString& text) const {
  if (logSink)
    logSink(text);
  else
    runContext.log.Write(text);
}

void ZManagerModel::ItemStateChanged(ZInstallItem& item) {
  if (std::this_thread::get_id() == guiThread) {
    if (rowRefresher) rowRefresher(item);
  } else {
    itemRowsChanged.exchange(true);
  }
}

// ---- loading --------------------------------------------------------------------------

void ZManagerModel::ReplaceDocument(ZDataItem& document, ZDataItem& built) {
  // Records point into their documents: those of a replaced document go with it.
  ZLockGuard listGuard(packageListLock);
  if (&document == &installationDefinition || &document == &installerDatabase || &document == &packageSettings)
    packages.DeleteAll();
  if (&document == &productList || &document == &addonSettings) addonItems.DeleteAll();
  ZLockGuard stateGuard(stateLock);
  document.SwapContents(built);
}

void ZManagerModel::TakeProductList(ZDataItem& built) {
  // A list without a server replaces nothing.
  const ZString server = built.GetRequiredAttribute(ZHashedKey("server")).AsString();
  ReplaceDocument(productList, built);
  serverAddress = ForceHttpsUrl(server);
}

void ZManagerModel::ReadInstallationDefinition(ZStream& stream) {
  ZDataItem built;
  ReadTreeStrict(built, stream, false);
  ReplaceDocument(installationDefinition, built);
}

void ZManagerModel::ReadProductList(ZStream& stream) {
  ZDataItem built;
  ReadTreeStrict(built, stream, true);
  TakeProductList(built);
}

void ZManagerModel::ReadInstallerDatabase(ZStream& stream) {
  ZDataItem built;
  ReadTreeStrict(built, stream, true);
  ReplaceDocument(installerDatabase, built);
}

void ZManagerModel::LoadInstallationDefinition(const ZString& fileName) {
  LoadInstallationDefinitionFile(JoinPath(runContext.productDataFolder, fileName));
}

void ZManagerModel::LoadInstallationDefinitionFile(const ZString& path) {
  if (!ZFile::Exists(path)) {
    throw ZException(ZString(),
                     Concat({ZString("The installation definition "), path,
                             ZString(" is missing. Please connect to the internet once, or reinstall "),
                             runContext.applicationName, ZString(".")}),
                     0);
  }
  ZDataItem built;
  LoadTreeFile(built, path, false, ZString("The installation definition"));
  ReplaceDocument(installationDefinition, built);
  Log(ZString("\nFile InstallerDefinition.zbx loaded successfully.\n"));
}

void ZManagerModel::LoadOfflineProductList(const ZString& path) {
  ZDataItem built;
  LoadTreeFile(built, path, true, ZString("The list of available addons"));
  TakeProductList(built);
  Log(ZString(CountsAsLoaded(productList) ? "\nOFFLINE mode: PRODUCTSX.xml loaded successfully."
                                          : "\nOFFLINE mode: The list of available addons is corrupted."));
}

bool ZManagerModel::LoadPackedInstallerDatabase(const ZString& path, const ZString& offlinePackageFolder) {
  const ZString failure("Cannot load the file INSTALLERDATABASE.zbx. Offline data has probably not been loaded yet. Error: ");
  try {
    ZDataItem built;
    LoadTreeFile(built, path, true, ZString("The installer database"));
    ReplaceDocument(installerDatabase, built);
  } catch (const DamagedFile& e) {
    // A file that is there but cannot be read is a fault the user must hear of.
    Log(Concat({failure, e.message}));
    ShowErrorMessage(MarkLabelText(e.message));
    return false;
  } catch (const ZException& e) {
    Log(Concat({failure, e.message}));
    return false;
  }
  if (ZFile::DirectoryExists(JoinPath(runContext.userDataFolder, offlinePackageFolder)))
    offlinePackagesAvailable = true;
  return true;
}

ZString ZManagerModel::StateFilePath(const char* name) const {
  return JoinPath(runContext.userDataFolder, ZString(name));
}

void ZManagerModel::LoadStateDocuments() {
  ZString firstError;
  for (int32_t i = 0; i < 3; ++i) {
    ZDataItem& document = StateDocument(i);
    const ZString path = StateFilePath(kStateFileNames[i]);
    stateFileInTheWay_[i] = false;
    stateFileDamage[i].Clear();
    savedStateKnown_[i] = false;
    // A folder, a FIFO or a dangling link in the file's place is a damaged file.
    if (!ZFile::PathExists(path)) {
      ZDataItem fresh("Settings");
      ReplaceDocument(document, fresh);
      continue;
    }
    try {
      ZDataItem built;
      LoadTreeFile(built, path, true, ZString("The settings file"), true);
      ReplaceDocument(document, built);
      NoteSavedState(i);
    } catch (const ZException& e) {
      Log(e.message);
      if (firstError.IsEmpty()) firstError = e.message;
      stateFileDamage[i] = e.message;
      // Not moved aside: saving over it would lose what it still holds.
      stateFileInTheWay_[i] = ZFile::PathExists(path);
      // Unread is no damage: the run fails, and the next start reads it again.
      if (dynamic_cast<const DamagedFile*>(&e) == nullptr && stateFileInTheWay_[i] && runContext.silentMode)
        NoteRunFailure(runContext, e.message);
    }
  }
  if (!firstError.IsEmpty()) ZException::Throw(firstError);
}

namespace {

// Whether the XML writer writes the same of both: of one kind, the same bits; a number
// and a text (what a loaded document holds) by their texts.
bool SameValue(const ZVariant& a, const ZVariant& b) {
  if (a.GetKind() != b.GetKind()) return a.AsString() == b.AsString();
  switch (a.GetKind()) {
    case ZVariant::kFloat: {
      const float x = a.AsFloat(), y = b.AsFloat();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case ZVariant::kDouble: {
      const double x = a.AsDouble(), y = b.AsDouble();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case ZVariant::kText:
      return a.Text() == b.Text();
    case ZVariant::kBuffer: {
      const ZMemoryBlock* x = a.Block();
      const ZMemoryBlock* y = b.Block();
      const int64_t n = x != nullptr ? x->size : 0;
      if (a.GetMark() != b.GetMark() || n != (y != nullptr ? y->size : 0)) return false;
      return n == 0 || std::memcmp(x->data, y->data, size_t(n)) == 0;
    }
    default:
      return a.AsInt64() == b.AsInt64();
  }
}

// Whether the two trees write the same XML: names, values and attribute keys compared
// code unit for code unit, in order. Stops at the first difference; nothing is built.
bool SameTree(const ZDataItem& a, const ZDataItem& b) {
  std::vector<std::pair<const ZDataItem*, const ZDataItem*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (!(x->Name() == y->Name()) || !SameValue(x->Value(), y->Value()) ||
        x->Attributes().Count() != y->Attributes().Count() || x->SubItemCount() != y->SubItemCount())
      return false;
    for (const ZAttributeNode *m = x->Attributes().First(), *n = y->Attributes().First(); m != nullptr;
         m = m->next, n = n->next)
      if (!(m->key.text == n->key.text) || !SameValue(m->value, n->value)) return false;
    for (const ZDataItem *m = x->FirstSubItem(), *n = y->FirstSubItem(); m != nullptr; m = m->Next(), n = n->Next())
      pending.emplace_back(m, n);
  }
  return true;
}

}  // namespace

std::string ZManagerModel::StateXml(const ZDataItem& document) {
  ZMemoryStream memory;
  document.WriteXml(memory, false, false);
  return std::string(reinterpret_cast<const char*>(memory.Data()), static_cast<size_t>(memory.GetSize()));
}

ZDataItem& ZManagerModel::StateDocument(int32_t index) {
  return index == 0 ? addonSettings : index == 1 ? packageSettings : pluginSettings;
}

void ZManagerModel::NoteSavedState(int32_t index) {
  savedState_[index].Assign(StateDocument(index));
  savedStateKnown_[index] = true;
}

void ZManagerModel::ForgetSavedStateDocuments() {
  ZLockGuard guard(stateLock);
  for (bool& known : savedStateKnown_) known = false;
}

void ZManagerModel::EndDeferredStateSaves() {
  ZLockGuard guard(stateLock);
  deferStateSaves = false;
  if (stateSaves.Count() > 0 && !stateSaves.Finish().empty()) {
    Log(ZString("The settings files could not all be saved; they are saved again."));
    for (bool& known : savedStateKnown_) known = false;
  }
  // What changed since the last commit point goes in place now.
  SaveStateDocuments();
}

bool ZManagerModel::SaveStateDocuments(int32_t which) {
  ZLockGuard guard(stateLock);
  // Held back: the next commit point (or the run's end) writes what changed by then,
  // once, however often the records changed before it.
  if (deferStateSaves) return true;
  return WriteStateDocuments(which, ZReplaceRun::Gathering());
}

bool ZManagerModel::SaveStateDocumentsAtCommit() {
  ZLockGuard guard(stateLock);
  return WriteStateDocuments(3, deferStateSaves ? &stateSaves : ZReplaceRun::Gathering());
}

bool ZManagerModel::WriteStateDocuments(int32_t which, ZReplaceRun* run) {
  bool saved = true;
  for (int32_t i = 0; i < 3; ++i) {
    if (which != 3 && which != i) continue;
    const ZString path = StateFilePath(kStateFileNames[i]);
    if (stateFileInTheWay_[i]) {
      Log(Concat({ZString("The settings file "), path, ZString(" could not be read and is not overwritten.")}));
      continue;
    }
    try {
      if (savedStateKnown_[i] && SameTree(StateDocument(i), savedState_[i]) && ZFile::Exists(path)) continue;
      std::string xml = StateXml(StateDocument(i));
      ZMemoryStream memory;
      memory.Attach(xml.data(), static_cast<int64_t>(xml.size()));
      ZReplaceRun::Gather wait(run);
      ZFile::SaveStreamSafely(path, memory);
      NoteSavedState(i);
    } catch (const ZException& e) {
      // The values stay in memory; the next save writes them.
      const ZString failure = Concat({ZString("Cannot save the settings file "), path, ZString(": "), e.message});
      Log(failure);
      if (runContext.silentMode) NoteRunFailure(runContext, failure);
      saved = false;
    }
  }
  return saved;
}

// ---- records ----------------------------------------------------------------------------

void ZManagerModel::CreateAddonItems() {
  addonItems.DeleteAll();
  // Lists of many thousands of products: one walk of the state, not one per product.
  std::optional<ZSubItemIndex> states;
  {
    ZLockGuard stateGuard(stateLock);
    states.emplace(addonSettings, ZString("item"), ZHashedKey("name"));
  }
  for (ZDataItem* entry = productList.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!entry->Name().EqualsNoCase(ZString("item"))) continue;
    const ZString name = entry->GetRequiredAttribute(ZHashedKey("name")).AsString();
    ZDataItem* stateNode;
    {
      ZLockGuard stateGuard(stateLock);
      stateNode = states->GetOrAdd(ZVariant(name));
    }
    auto* item = new ZInstallItem(this, entry, stateNode);
    if (item->installed && !item->requested && item->itemVersion >= item->highestUpdate) item->download = false;
    addonItems.Add(item);
  }
}

void ZManagerModel::ReadPackageList() {
  for (ZDataItem* entry = installerDatabase.FirstSubItem(); entry != nullptr;) {
    ZDataItem* nextEntry = entry->Next();
    if (entry->Name().EqualsNoCase(ZString("packages"))) {
      bool removed = false;
      for (ZDataItem* version = entry->FirstSubItem(); version != nullptr;) {
        ZDataItem* nextVersion = version->Next();
        if (version->Name().EqualsNoCase(ZString("package")) &&
            version->GetAttributeInt(ZHashedKey("enabled"), 1) == 0) {
          Log(Concat({ZString("Package "),
                      ZDataItem::OrEmpty(entry).GetAttributeText(ZHashedKey("name"), ZString()),
                      ZString(" version "), version->GetAttributeText(ZHashedKey("version"), ZString()),
                      ZString(" is disabled.")}));
          entry->DeleteSubItem(version);
          removed = true;
        }
        version = nextVersion;
      }
      if (removed && entry->FindSubItem(ZString("package")) == nullptr) installerDatabase.DeleteSubItem(entry);
    }
    entry = nextEntry;
  }
}

void ZManagerModel::LoadPackageDatabase() {
  // The worker scans the list under this lock: no record may go while it looks.
  ZLockGuard listGuard(packageListLock);
  packages.DeleteAll();
  ReadPackageList();
  ZString line;
  AssignFromFormatter(line, ZFormatter("\nDetected architecture index: {0}").ArgInt(instructionSetLevel));
  Log(line);
  Log(BuildInstructionSetReport(instructionSetLevel + 1));

  int32_t kernels = 0;
  // A definition of thousands of entries over a database of many more: each list is
  // walked once.
  ZSubItemIndex databaseEntries(installerDatabase, ZString("packages"), ZHashedKey("name"));
  std::optional<ZSubItemIndex> states;
  {
    ZLockGuard stateGuard(stateLock);
    states.emplace(packageSettings, ZString("item"), ZHashedKey("name"));
  }
  for (ZDataItem* entry = installationDefinition.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    if (!entry->Name().EqualsNoCase(ZString("files"))) continue;
    ZString path = entry->GetRequiredAttribute(ZHashedKey("path")).AsString();
    // The server's path chooses a folder below the download folder and a part of
    // the address: it must stay below both.
    path.ReplaceChar('\\', '/');
    if (path.IsEmpty() || !IsSafeRelativePath(path)) ZException::Throw(Concat({ZString("Invalid path of a package: "), path}));
    ZString storedPath = path;
    if (path.FindNoCase(ZString("BINEffects")) >= 0) storedPath = Concat({ZString("PKG/"), path});
    ZString name = storedPath;
    name.ReplaceAll(ZString("PKG/"), ZString(), true);
    ChooseKernel(*entry, kernels);
    name.ReplaceChar('/', '_');
    const ZString flags = ZDataItem::OrEmpty(entry).GetAttributeText(ZHashedKey("flags"), ZString());
    ZDataItem* databaseNode = databaseEntries.Find(ZVariant(name));
    ZDataItem* stateNode;
    {
      // The state documents are saved under this lock.
      ZLockGuard stateGuard(stateLock);
      stateNode = states->GetOrAdd(ZVariant(name));
    }
    packages.Add(new ZPackage(this, entry, stateNode, databaseNode, name, storedPath, flags));
  }

  if (kernels != 1) {
    ReportKernelChoiceProblem(kernels);
    for (ZPackage* package : packages) {
      ZDataItem* entry = package->definition;
      if (ZDataItem::OrEmpty(entry).GetAttributeInt(ZHashedKey("mac"), 0) != 0 || !IsKernelEntry(entry))
        continue;
      if (ZDataItem::OrEmpty(entry)
              .GetAttributeText(ZHashedKey("archmax"), ZString())
              .EqualsNoCase(ZString("avx2")))
        entry->SetAttribute(ZHashedKey("archenabled"), ZVariant(int32_t(1)));
      else if (ZDataItem::OrEmpty(entry)
                   .GetAttributeText(ZHashedKey("archmin"), ZString())
                   .EqualsNoCase(ZString("avx2")))
        entry->SetAttribute(ZHashedKey("archenabled"), ZVariant(int32_t(0)));
    }
  }

  nativeArmPackagesUsed = false;
  int32_t total = 0;
  int32_t available = 0;
  if (runningOnArm) {
    for (ZPackage* package : packages) {
      if (ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("windowsarm"), 0) == 0)
        continue;
      ++total;
      if (package->databaseNode != nullptr) ++available;
    }
    nativeArmPackagesUsed = available == total && total > 0;
  }
  if (!nativeArmPackagesUsed) {
    for (ZPackage* package : packages)
      if (ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("windowsarm"), 0) != 0)
        package->definition->SetAttribute(ZHashedKey("archenabled"), ZVariant(int32_t(0)));
  }
  if (runningOnArm) {
    AssignFromFormatter(line, ZFormatter("\nNative Windows ARM packages: {0} of {1} available, {2}")
                                  .ArgInt(available)
                                  .ArgInt(total)
                                  .ArgString(ZString(nativeArmPackagesUsed ? "used" : "not used")));
    Log(line);
  }
}

void ZManagerModel::AddPathPlaceholder(const ZString& name, const ZString& value) {
  ZString key;
  AssignFromFormatter(key, ZFormatter("{{{0}}}").ArgString(name));
  placeholderNames.Add(key);
  placeholderValues.Add(value);
}

// ---- kernel choice -------------------------------------------------------------------------

void ZManagerModel::ChooseKernel(ZDataItem& entry, int32_t& counter) {
  const bool mac = entry.GetAttributeInt(ZHashedKey("mac"), 0) != 0;
  if (HasAttribute(&entry, "windowsarm")) {
    const int32_t arm = entry.GetAttributeInt(ZHashedKey("windowsarm"), 0);
    const bool used = !mac && (runningOnArm ? arm == 1 : arm == 0);
    Log(Concat({ZString("\n"), ZString(used ? "Using" : "Disabling"), ZString(" Windows ARM package "),
                entry.GetAttributeText(ZHashedKey("path"), ZString())}));
    entry.SetAttribute(ZHashedKey("archenabled"), Int8(used));
    return;
  }
  if (!HasAttribute(&entry, "archmin") && !HasAttribute(&entry, "archmax")) return;
  entry.SetAttribute(ZHashedKey("archenabled"), ZVariant(int32_t(0)));
  if (mac) return;
  int32_t level = instructionSetLevel;
  if (runningOnArm) level = std::min(level, int32_t(5));
  const ZString minText = entry.GetAttributeText(ZHashedKey("archmin"), ZString());
  const ZString maxText = entry.GetAttributeText(ZHashedKey("archmax"), ZString());
  const int32_t lo = InstructionSetFromName(minText);
  const int32_t hi = InstructionSetFromName(maxText);
  bool used;
  const char* label = "archmax=avx2";
  if (!minText.IsEmpty() && !maxText.IsEmpty()) {
    used = lo <= level && level < hi;
  } else if (minText.IsEmpty()) {
    used = level < hi;
  } else {
    used = lo <= level;
    label = "archmin=avx2";
  }
  if (used) {
    Log(Concat({ZString("\nUsing kernel type: "), ZString(label)}));
    entry.SetAttribute(ZHashedKey("archenabled"), ZVariant(int32_t(1)));
    ++counter;
  } else {
    Log(Concat({ZString("\nDisabling kernel type: "), ZString(label)}));
  }
}

void ZManagerModel::ReportKernelChoiceProblem(int32_t count) {
  if (count == 1) return;
  const ZString report = BuildInstructionSetReport(instructionSetLevel + 1);
  const char* start = count <= 0
                          ? "The installer couldn't find executables for the architecture of this machine. Trying to "
                            "use most suitable executables for this machine. Please contact our support via "
                          : "Internal installer error - more than one executable matches architecture of this "
                            "machine. Trying to use most suitable executables for this machine. Please contact our "
                            "support via ";
  Log(Concat({ZString(start), supportAddress,
              ZString(" and send us information about this computer with this screenshot.<p>System information:"),
              report}));
}

bool ZManagerModel::UsesAvx2Kernel() const {
  for (const ZPackage* package : packages)
    if (package->IsUsedByKernel() && ZDataItem::OrEmpty(package->definition)
                                         .GetAttributeText(ZHashedKey("archmin"), ZString())
                                         .EqualsNoCase(ZString("avx2")))
      return true;
  return false;
}

void ZManagerModel::ReportIncompatiblePlugin(const ZString& pluginName) {
  ShowInformationOk(Concat({ZString("The "), pluginName,
                            ZString(" plugin is not compatible with the current version: "), currentPluginVersion,
                            ZString(".\n\nTo (un)install this plugin, update to a newer version by setting the "
                                    "version mode to 'Latest' or 'Latest + beta'.")}));
}

// ---- update runs ------------------------------------------------------------------------------

void ZManagerModel::AssignSelectedPluginsToPackages() {
  bool allSelected = false;
  for (const ZPluginRecord* record : pluginRecords)
    if (record->all && record->installRequested) allSelected = true;
  for (ZPackage* package : packages) {
    const bool binaries = package->IsPluginBinariesPackage() || package->IsArmBinariesPackage();
    const bool takes = package->installed || (binaries && package->IsArmMarked() && package->IsArchitectureEnabled(false));
    if (!takes) continue;
    for (const ZPluginRecord* record : pluginRecords) record->AddPluginsToPackage(*package, allSelected);
  }
}

bool ZManagerModel::RemoveUnusedArmPackages() {
  if (currentPluginVersion.IsEmpty() || !CompareVersions(ZString("18.00.00"), currentPluginVersion)) return false;
  int32_t marked = 0;
  for (ZPackage* package : packages) {
    if (ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("mac"), 0) != 0) continue;
    if (!HasAttribute(package->definition, "windowsarm") || !package->installed) continue;
    Log(Concat({ZString("Native Windows ARM package "), package->name, ZString(" is not used by kernel "),
                currentPluginVersion, ZString(", uninstalling it.")}));
    package->CancelRequest();
    package->requestOnly = false;
    if (package->IsPluginBinariesPackage() || package->IsArmBinariesPackage()) {
      package->workList1.Free();
      for (const ZPluginRecord* record : pluginRecords) package->workList1.AppendAll(record->Plugins());
    }
    package->SetUninstall(true);
    ++marked;
  }
  if (marked == 0) return false;
  ZStringArray wanted;
  for (const ZPluginRecord* record : pluginRecords)
    if (record->installRequested && !record->uninstallRequested) wanted.AppendAll(record->Plugins());
  for (ZPackage* package : packages) {
    if (ZDataItem::OrEmpty(package->definition).GetAttributeInt(ZHashedKey("mac"), 0) != 0) continue;
    if (!package->IsPluginBinariesPackage() || !package->installed) continue;
    for (const ZString& plugin : wanted)
      if (package->workList1.IndexOfNoCase(plugin) < 0) package->workList1.Add(plugin);
    package->RequestInstallation();
    if (package->workList1.IsEmpty()) package->requestOnly = true;
  }
  uninstallProgressSum = 0.0f;
  return true;
}
