// kvtool catalogue DESCRIPTION OUTDIR [--server URL] [--signer KEY CERT]: a server folder for the manager,
// made from a short description. OUTDIR is what the server gives below "/download/":
// the connection test, the installation definition (ZBX), the package database and
// the product list (XML), every package version with its MD5 list, and the addon
// packs. The description has one entry a line ("#" starts a comment):
//
//   plugin NAME                   a plug-in of the "Effects" category; NAME.so goes into
//                                 the binaries package (VST, and as VST3, CLAP and AAX)
//   binaries VERSION [VERSION..]  the plug-in binaries package "BINEffects/binx64"
//   kernel avx2                   with the binaries, the kernel in two builds: "Kernel/basic"
//                                 for processors without AVX2 and "Kernel/avx2" for those
//                                 with it, each a small package of its own
//   hosts FORMAT TEXT             the hosts that load the format (VST, VST3 or CLAP), the
//                                 rest of the line as it stands, for the format's help
//   data NAME VERSION [VERSION..] the data package "Data/NAME", installed below
//                                 {userdata}/NAME (the maker's user data); each version
//                                 its own file
//   presets NAME                  a factory presets file NAME.presets beside the plug-ins
//   addon NAME                    a content pack (a Rabbeck pack) in the product list
//   product NAME                  a product of the sampler Quenvar in the product list: a
//                                 device NAME/Init.dev and a sample NAME/Cello.wav, which
//                                 go below the sample root
//   copy DESTINATION              a copy in the binaries package that is not served on
//                                 this system (windows="0"), to DESTINATION as it stands:
//                                 for tests of destinations that lead anywhere
//   entry DATA NAME               a file entry NAME, taken as it stands, first in every
//                                 version of the data package DATA (with the bytes of its
//                                 Version.txt): names no packer of ours writes, for tests
//                                 of packages whose entries must be refused
//   bulk DATA MIB                 a file Bulk.bin of MIB mebibytes in every version of the
//                                 data package DATA: for tests and benchmarks of large packages;
//                                 DATA may also name an addon (of one word), whose pack gets it
//   installer VERSION             the manager installer "kiverno/Kiverno_V_setup.exe" (V the
//                                 version, its first "." made "_") with its signature by
//                                 KEY and CERT, listed in "KIVERNODATABASE.xml"; without
//                                 --signer the entry is left out
//
// Versions are listed oldest first. URL is the product list's download server
// (default https://127.0.0.1:8443); the files do not depend on it. The bytes are the
// same for the same description, so two runs give the same folder (but for the
// installers' signatures, which carry their time).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "manager/engine/installer_signature.h"
#include "tools/kvtool.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] = "catalogue DESCRIPTION OUTDIR [--server URL] [--signer KEY CERT]";
constexpr int64_t kBlock = 1048576;

struct Entry {
  std::string kind;
  std::vector<std::string> words;
  int line = 0;
};

struct Description {
  std::vector<std::string> plugins;
  std::vector<std::string> binaries;
  std::map<std::string, std::vector<std::string>> data;
  std::vector<std::string> dataOrder;
  std::vector<std::string> presets;
  std::vector<std::string> addons;
  std::vector<std::string> products;
  std::vector<std::string> copies;  // raw destinations of copies not served here
  std::vector<std::string> installers;
  std::map<std::string, std::vector<std::string>> entries;  // data package -> raw entry names
  std::map<std::string, size_t> bulk;                        // data package -> MiB of Bulk.bin
  std::map<std::string, std::string> hosts;  // format -> the hosts' text
  bool avx2Kernel = false;
};

ZString Z(const std::string& s) {
  return ZString::FromUtf8(s);
}

// Names and versions become file and folder names: plain ones only.
bool IsPlainWord(const std::string& word) {
  if (word.empty() || word.size() > 64 || word == "." || word == "..") return false;
  for (char c : word)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

Description Parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) ZException::Throw(Z("Cannot read the description " + path));
  Description d;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream words(text);
    Entry e;
    e.line = number;
    if (!(words >> e.kind)) continue;
    for (std::string w; words >> w;) e.words.push_back(w);
    auto fail = [&](const std::string& why) {
      ZException::Throw(Z(path + ":" + std::to_string(e.line) + ": " + why));
    };
    // An addon's name may have spaces: it is the rest of the line.
    if (e.kind == "addon") {
      std::string name;
      for (const std::string& w : e.words) name += (name.empty() ? "" : " ") + w;
      std::string file = name;
      for (char& c : file)
        if (c == ' ') c = '_';
      if (!IsPlainWord(file)) fail("an addon needs a name of letters, digits, spaces, '.', '_' and '-'");
      d.addons.push_back(name);
      continue;
    }
    if (e.kind == "copy") {
      if (e.words.empty()) fail("a copy needs a destination");
      std::string destination = text.substr(text.find(e.words[0]));
      while (!destination.empty() && (destination.back() == ' ' || destination.back() == '\t' ||
                                      destination.back() == '\r'))
        destination.pop_back();
      d.copies.push_back(destination);
      continue;
    }
    // A raw entry's name is the rest of the line, as it stands.
    if (e.kind == "entry") {
      if (e.words.size() < 2 || !IsPlainWord(e.words[0])) fail("an entry needs a data package and a name");
      const size_t at = text.find(e.words[1], text.find(e.words[0]) + e.words[0].size());
      std::string name = text.substr(at);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
      d.entries[e.words[0]].push_back(name);
      continue;
    }
    if (e.kind == "hosts") {
      if (e.words.size() < 2 || (e.words[0] != "VST" && e.words[0] != "VST3" && e.words[0] != "CLAP"))
        fail("hosts need a format (VST, VST3 or CLAP) and a text");
      const size_t at = text.find(e.words[1], text.find(e.words[0]) + e.words[0].size());
      std::string hosts = text.substr(at);
      while (!hosts.empty() && (hosts.back() == ' ' || hosts.back() == '\t' || hosts.back() == '\r')) hosts.pop_back();
      d.hosts[e.words[0]] = hosts;
      continue;
    }
    for (const std::string& w : e.words)
      if (!IsPlainWord(w)) fail("\"" + w + "\" is not a plain name (letters, digits, '.', '_', '-')");
    if (e.kind == "plugin" && e.words.size() == 1) {
      d.plugins.push_back(e.words[0]);
    } else if (e.kind == "binaries" && !e.words.empty()) {
      d.binaries = e.words;
    } else if (e.kind == "data" && e.words.size() >= 2) {
      if (d.data.count(e.words[0]) == 0) d.dataOrder.push_back(e.words[0]);
      d.data[e.words[0]].assign(e.words.begin() + 1, e.words.end());
    } else if (e.kind == "presets" && e.words.size() == 1) {
      d.presets.push_back(e.words[0]);
    } else if (e.kind == "product" && e.words.size() == 1) {
      d.products.push_back(e.words[0]);
    } else if (e.kind == "bulk" && e.words.size() == 2 && !e.words[1].empty() &&
               std::all_of(e.words[1].begin(), e.words[1].end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               e.words[1].size() <= 4) {
      d.bulk[e.words[0]] = static_cast<size_t>(std::stoul(e.words[1]));
    } else if (e.kind == "kernel" && e.words.size() == 1 && e.words[0] == "avx2") {
      d.avx2Kernel = true;
    } else if (e.kind == "installer" && e.words.size() == 1) {
      d.installers.push_back(e.words[0]);
    } else {
      fail("unknown or incomplete entry \"" + e.kind + "\"");
    }
  }
  if (d.plugins.empty() && d.dataOrder.empty() && d.addons.empty() && d.products.empty()) ZException::Throw(Z(path + ": nothing to make"));
  if (!d.plugins.empty() && d.binaries.empty()) ZException::Throw(Z(path + ": plug-ins need a binaries entry"));
  if (!d.copies.empty() && d.plugins.empty()) ZException::Throw(Z(path + ": a copy belongs to the plug-ins' package"));
  for (const auto& [data, names] : d.entries)
    if (d.data.count(data) == 0) ZException::Throw(Z(path + ": an entry names the data package " + data + ", which is not described"));
  for (const auto& [data, size] : d.bulk)
    if (d.data.count(data) == 0 && std::find(d.addons.begin(), d.addons.end(), data) == d.addons.end())
      ZException::Throw(Z(path + ": bulk names the data package " + data + ", which is not described"));
  return d;
}

// Deterministic filler, so that a package has blocks worth checking.
std::string Bytes(const std::string& seedText, size_t size) {
  uint32_t x = 2166136261u;
  for (char c : seedText) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  std::string s = seedText + "\n";
  s.reserve(size);
  while (s.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.push_back(static_cast<char>(x));
  }
  s.resize(std::max(size, seedText.size() + 1));
  return s;
}

void WriteText(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ZException::Throw(Z("Cannot write " + path.string()));
  }
  // Packages carry their files' times, and the installer passes over a file of the
  // same time: a time made from the bytes keeps a package the same file, and tells
  // changed files apart.
  uint32_t hash = 2166136261u;
  for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  const time_t when = 1767225600 + static_cast<time_t>(hash % 31536000u);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The list the server keeps beside a file: the whole file's digest, its size, the
// block size, then one digest per block. The download loop reads the size and the
// blocks; a drum pack's own test reads the first two lines.
void WriteMd5List(const fs::path& file) {
  const std::string bytes = ReadBytes(file);
  std::string text = Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8() + "\n" +
                     std::to_string(bytes.size()) + "\n" + std::to_string(kBlock) + "\n";
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    const int64_t n = std::min<int64_t>(kBlock, static_cast<int64_t>(bytes.size() - at));
    text += Md5Hex(bytes.data() + at, n).ToUtf8() + "\n";
  }
  WriteText(file.string() + ".md5", text);
}

void ReadXmlText(const std::string& xml, ZDataItem& tree) {
  ZMemoryStream in;
  in.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  tree.ReadXml(in, false);
}

void WriteLibrary(const fs::path& sources, ZDataItem& root, const fs::path& out) {
  fs::create_directories(out.parent_path());
  OpenLibrarySourceFile opener;
  // A failed write (a full disk) fails the command instead of leaving a cut package.
  ZFile::WriteFileSafely(Z(out.string()), [&](ZFileStream& stream) {
    ZLargeResourceLibrary::WriteFiles(Z(sources.string()), root, stream, opener, nullptr, 0, 0);
  });
}

// A package from a folder of sources and a component definition; raw entries first,
// each with the bytes of the source file rawSource.
void Pack(const fs::path& sources, const std::string& definitionXml, const fs::path& out,
          const std::vector<std::string>& rawEntries = {}, const std::string& rawSource = std::string()) {
  ZDataItem root;
  ReadXmlText(definitionXml, root);
  for (const std::string& name : rawEntries) {
    ZDataItem* item = root.AddSubItem(ZString("file"));
    item->SetAttribute(ZHashedKey("name"), ZVariant(Z(name)));
    item->SetAttribute(ZHashedKey("op"), ZVariant("create"));
    item->SetAttribute(ZHashedKey("srcpath"), ZVariant(Z(rawSource)));
  }
  kvtool::AddComponentEntries(Z(sources.string()), ZString(), root);
  WriteLibrary(sources, root, out);
}

std::string Attr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The manager installers: a stand-in whose start prints its arguments, signed as the
// manager checks it, and the version list that names the newest.
void WriteInstallers(const fs::path& out, const std::vector<std::string>& versions, const std::string& key,
                     const std::string& cert) {
  if (versions.empty()) return;
  if (key.empty()) {
    std::fprintf(stderr, "kvtool: no --signer: the manager installers are left out\n");
    return;
  }
  std::string list = "<kiverno_installers name=\"AVAILABLE_VERSIONS_PC\">";
  for (const std::string& version : versions) {
    std::string text = version;
    if (const size_t dot = text.find('.'); dot != std::string::npos) text[dot] = '_';
    const std::string name = "Kiverno_" + text + "_setup.exe";
    fs::create_directories(out / "kiverno");
    WriteText(out / "kiverno" / name, "#!/bin/sh\necho \"Kiverno " + version + " setup $*\"\n");
    SignInstallerFile(Z((out / "kiverno" / name).string()), Z(key), Z(cert), ZString(), ZString("Kiverno"), Z(version));
    list += "<kiverno version=\"" + Attr(version) + "\" setupname=\"" + Attr(name) + "\"/>";
    std::printf("kiverno/%s\n", name.c_str());
  }
  list += "</kiverno_installers>";
  WriteText(out / "KIVERNODATABASE.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kiverno>" + list + "</kiverno>\n");
}

int Catalogue(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string server = "https://127.0.0.1:8443";
  std::string signerKey, signerCert;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--server" && i + 1 < args.size())
      server = args[++i];
    else if (args[i] == "--signer" && i + 2 < args.size()) {
      signerKey = args[++i];
      signerCert = args[++i];
    }
    else if (args[i].rfind("--", 0) == 0)
      return kvtool::Usage(kUsage);
    else
      files.push_back(args[i]);
  }
  if (files.size() != 2) return kvtool::Usage(kUsage);
  const Description d = Parse(files[0]);
  const fs::path out = files[1];
  const fs::path work = out / ".sources";
  fs::remove_all(work);
  fs::create_directories(out);
  WriteText(out / "ConnectionTest.pkgm", "OK\n");

  std::string definition = "<ZInstallerDefinition version=\"1\">";
  std::string database = "<ZInstallerDatabase>";
  auto addVersions = [&](const std::string& name, const fs::path& folder, const std::vector<std::string>& versions,
                         const std::function<void(const std::string&, const fs::path&)>& make) {
    database += "<packages name=\"" + name + "\">";
    int day = 0;
    for (const std::string& version : versions) {
      // The newest version is the one released last.
      char time[32];
      std::snprintf(time, sizeof time, "2026-%02d-%02d 12:00:00", 1 + day / 28, 1 + day % 28);
      ++day;
      const fs::path file = folder / (name + "_" + version + ".pkgm");
      make(version, file);
      WriteMd5List(file);
      database += "<package version=\"" + version + "\" size=\"" + std::to_string(fs::file_size(file)) +
                  "\" time=\"" + time + "\"/>";
      std::printf("%s\n", fs::relative(file, out).string().c_str());
    }
    database += "</packages>";
  };

  for (const auto& [format, text] : d.hosts) {
    // Into the root element's attributes.
    definition.insert(definition.size() - 1, " hosts" + format + "=\"" + Attr(text) + "\"");
  }
  if (!d.plugins.empty()) {
    definition += "<files name=\"Kernel\" path=\"BINEffects/binx64\" flags=\"global\"/>";
    addVersions("BINEffects_binx64", out / "PKG/BINEffects/binx64", d.binaries,
                [&](const std::string& version, const fs::path& file) {
                  const fs::path src = work / ("binaries-" + version);
                  for (const std::string& plugin : d.plugins)
                    WriteText(src / (plugin + ".so"), Bytes("Kiverno demo plug-in " + plugin + " " + version, 700000));
                  for (const std::string& name : d.presets)
                    WriteText(src / (name + ".presets"),
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<presets><preset name=\"" + name +
                                  " Init\" version=\"" + version + "\"/></presets>\n");
                  std::string elsewhere;
                  for (const std::string& destination : d.copies)
                    elsewhere += "<copy name=\"Elsewhere\" windows=\"0\" destination=\"" + Attr(destination) +
                                 "\"/>";
                  Pack(src,
                       "<pkg name=\"Effects Plugins\" detectitems=\"1\">" + elsewhere +
                       "<copy name=\"Effects (VST3)\" destination=\"{vst3plugins64}\"><extension src=\"so\" "
                       "dst=\"vst3\"/></copy>"
                       "<copy name=\"Effects (CLAP)\" destination=\"{clapplugins64}\"><extension src=\"so\" "
                       "dst=\"clap\"/></copy>"
                       "<copy name=\"Effects (AAX)\" destination=\"{aaxplugins64}\"><extension src=\"so\" "
                       "dst=\"aaxplugin\"/></copy></pkg>",
                       file);
                });
  }
  // The processor chooses one build of the kernel: the basic one below AVX2.
  if (d.avx2Kernel && !d.plugins.empty())
    for (const auto& [build, arch] : {std::pair<std::string, std::string>{"basic", "archmax"}, {"avx2", "archmin"}}) {
      definition += "<files name=\"Kernel\" path=\"Kernel/" + build + "\" flags=\"global\" " + arch + "=\"avx2\"/>";
      addVersions("Kernel_" + build, out / "Kernel" / build, d.binaries,
                  [&](const std::string& version, const fs::path& file) {
                    const fs::path src = work / ("kernel-" + build + "-" + version);
                    WriteText(src / "Kernel" / (build + ".txt"), "Kiverno demo kernel " + build + " " + version + "\n");
                    Pack(src, "<pkg name=\"Kernel (" + build + ")\" destination=\"{userdata}\"/>", file);
                  });
    }
  for (const std::string& name : d.dataOrder) {
    definition += "<files name=\"Data\" path=\"Data/" + name + "\"/>";
    addVersions("Data_" + name, out / "Data" / name, d.data.at(name),
                [&](const std::string& version, const fs::path& file) {
                  const fs::path src = work / ("data-" + name + "-" + version);
                  WriteText(src / name / "Version.txt", version + "\n");
                  WriteText(src / name / "Impulses.bin", Bytes("impulses " + name + " " + version, 300000));
                  if (const auto big = d.bulk.find(name); big != d.bulk.end())
                    WriteText(src / name / "Bulk.bin", Bytes("bulk " + name + " " + version, big->second << 20));
                  const auto raw = d.entries.find(name);
                  Pack(src, "<pkg name=\"" + name + " Data\" destination=\"{userdata}\"/>", file,
                       raw == d.entries.end() ? std::vector<std::string>() : raw->second, name + "/Version.txt");
                });
  }
  if (!d.plugins.empty()) {
    definition += "<category name=\"Effects\" columns=\"4\">";
    for (const std::string& plugin : d.plugins) definition += "<item name=\"" + plugin + "\"/>";
    definition += "</category>";
  }
  definition += "</ZInstallerDefinition>";
  // The version mode offers each released plug-in version as a manual choice.
  if (!d.plugins.empty()) {
    database += "<versions>";
    for (const std::string& version : d.binaries) database += "<v name=\"" + Attr(version) + "\"/>";
    database += "</versions>";
  }
  database += "</ZInstallerDatabase>";
  ZDataItem definitionTree;
  ReadXmlText(definition, definitionTree);
  SaveToFile(definitionTree, Z((out / "ZInstallerDefinition.zbx").string()), true);
  WriteText(out / "ZINSTALLERDATABASE.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + database + "\n");

  std::string products = "<PRODUCTSX server=\"" + Attr(server) + "\">";
  for (const std::string& addon : d.addons) {
    std::string file = addon;
    for (char& c : file)
      if (c == ' ') c = '_';
    const fs::path src = work / ("addon-" + file);
    WriteText(src / addon / "Kick.wav", Bytes("kick " + addon, 200000));
    WriteText(src / addon / "Snare.wav", Bytes("snare " + addon, 150000));
    std::vector<std::string> samples = {"Kick.wav", "Snare.wav"};
    if (const auto big = d.bulk.find(addon); big != d.bulk.end()) {
      WriteText(src / addon / "Bulk.bin", Bytes("bulk " + addon, big->second << 20));
      samples.push_back("Bulk.bin");
    }
    const fs::path pack = out / "addons" / (file + ".rabbeckpack");
    // A pack is extracted as it stands: plain entries by their paths.
    ZDataItem root("library");
    root.AddSubItem(ZString("dir"))->SetAttribute(ZHashedKey("path"), ZVariant(Z(addon)));
    for (const std::string& sample : samples)
      root.AddSubItem(ZString("file"))->SetAttribute(ZHashedKey("path"), ZVariant(Z(addon + "/" + sample)));
    WriteLibrary(src, root, pack);
    WriteMd5List(pack);
    products += "<item name=\"" + Attr(addon) + "\" url=\"/download/addons/" + file + ".rabbeckpack\"/>";
    std::printf("%s\n", fs::relative(pack, out).string().c_str());
  }
  for (const std::string& name : d.products) {
    const fs::path src = work / ("product-" + name);
    WriteText(src / "dev" / "Init.dev", "Quenvar device " + name + "\n");
    WriteText(src / "smp" / "Cello.wav", Bytes("cello " + name, 250000));
    // Without a plug-in id the product is Quenvar's own; samples go below the sample root.
    ZDataItem root("Library");
    ZDataItem* devices = root.AddSubItem(ZString("Devices"));
    devices->AddSubItem(ZString("dir"))->SetAttribute(ZHashedKey("path"), ZVariant(Z(name)));
    ZDataItem* device = devices->AddSubItem(ZString("file"));
    device->SetAttribute(ZHashedKey("path"), ZVariant(Z(name + "/Init.dev")));
    device->SetAttribute(ZHashedKey("srcpath"), ZVariant("dev/Init.dev"));
    ZDataItem* samples = root.AddSubItem(ZString("Samples"));
    samples->AddSubItem(ZString("dir"))->SetAttribute(ZHashedKey("path"), ZVariant(Z(name)));
    ZDataItem* sample = samples->AddSubItem(ZString("file"));
    sample->SetAttribute(ZHashedKey("path"), ZVariant(Z(name + "/Cello.wav")));
    sample->SetAttribute(ZHashedKey("srcpath"), ZVariant("smp/Cello.wav"));
    const fs::path product = out / "addons" / (name + ".zproduct");
    WriteLibrary(src, root, product);
    WriteMd5List(product);
    products += "<item name=\"" + Attr(name) + "\" url=\"/download/addons/" + name + ".zproduct\"/>";
    std::printf("%s\n", fs::relative(product, out).string().c_str());
  }
  products += "</PRODUCTSX>";
  WriteText(out / "PRODUCTSX.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + products + "\n");
  WriteInstallers(out, d.installers, signerKey, signerCert);
  fs::remove_all(work);
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(catalogue, kUsage, "make a server folder of packages and addons from a description", Catalogue);
