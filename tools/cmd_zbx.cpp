// Data tree forms and large resource libraries by hand:
//   kvtool load IN                 the tree read from any form (ZBX, XML, '$' text)
//   kvtool xml2zbx IN OUT [--plain] / zbx2xml IN OUT [--compress]
//   kvtool pack DIR OUT [--parallel] [--flags N] [--level N] [--definition DEF]
//     with DEF (a component definition in any tree form) the package is a ".pkgm": DEF's
//     root and children, then DIR as nested "dir"/"file" entries with "name", "op"
//     create and "time" (the file's last-write time, UTC); only regular files and
//     folders are packed, anything else (links among them) is named and left out
//   kvtool extract LIB DIR / lib-list LIB
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/datetime.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_dump.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "data/zbx.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "tools/kvtool.h"

namespace {

enum class PackKind { kFolder, kFile, kLeftOut };

// What an entry below a folder to pack is, never through a link: only folders and
// regular files are packed. A link (its target may lie anywhere, or nowhere), a FIFO,
// a device or a socket is named on standard error and left out.
PackKind PackEntryKind(const ZString& folder, const ZString& relative) {
  const std::string path = JoinPath(folder, relative).ToUtf8();
  struct stat st {};
  const char* what = "cannot be examined";
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return PackKind::kFolder;
    if (S_ISREG(st.st_mode)) return PackKind::kFile;
    what = S_ISLNK(st.st_mode)                          ? "a symbolic link"
           : S_ISFIFO(st.st_mode)                       ? "a FIFO"
           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
           : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                        : "no regular file";
  }
  std::fprintf(stderr, "kvtool: pack leaves out %s: %s; only regular files and folders are packed.\n", path.c_str(),
               what);
  return PackKind::kLeftOut;
}

// Whether every folder on the way to relative is a folder itself (not a link).
bool ReachedWithoutLinks(const ZString& folder, const ZString& relative) {
  const std::string rel = relative.ToUtf8();
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
    struct stat st {};
    const std::string way = JoinPath(folder, ZString::FromUtf8(rel.substr(0, slash))).ToUtf8();
    if (::lstat(way.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

// Opens a packed file inside its folder, never through a link and without waiting on
// a FIFO that took a file's place after the listing.
class PackSourceOpener final : public ZLibrarySourceOpener {
 public:
  std::unique_ptr<ZStream> Open(const ZString& folder, ZDataItem& item) override {
    if (item.Parent() == nullptr || !item.Name().EqualsNoCase(ZString("file"))) return nullptr;
    const ZVariant* src = item.FindAttribute(ZHashedKey("srcpath"));
    const ZString relative = src != nullptr ? src->AsString() : item.GetRequiredAttribute(ZHashedKey("path")).AsString();
    const ZString path = JoinPath(folder, relative);
    struct stat st {};
    const int fd = ZFile::OpenInsideFolder(folder, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY, &st);
    if (fd < 0) ZException::Throw(ZString("\"").Append(path).Append("\" is gone."));
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      ZException::Throw(ZString("\"").Append(path).Append("\" is no longer a regular file."));
    }
    auto stream = std::make_unique<ZFileStream>();
    stream->AttachHandle(fd, path);
    return stream;
  }
};

}  // namespace

// DIR's entries below parent as a component definition's file tree.
void kvtool::AddComponentEntries(const ZString& folder, const ZString& relative, ZDataItem& parent) {
  ZStringArray names;
  ZString here = relative.IsEmpty() ? folder : JoinPath(folder, relative);
  ListPath(true, true, here, here, false, names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    ZString rel = relative.IsEmpty() ? names[i] : JoinPath(relative, names[i]);
    ZString path = JoinPath(folder, rel);
    const PackKind kind = PackEntryKind(folder, rel);
    if (kind == PackKind::kLeftOut) continue;
    const bool isDir = kind == PackKind::kFolder;
    ZDataItem* item = parent.AddSubItem(ZString(isDir ? "dir" : "file"));
    item->SetAttribute(ZHashedKey("name"), ZVariant(names[i]));
    item->SetAttribute(ZHashedKey("op"), ZVariant("create"));
    if (isDir) {
      AddComponentEntries(folder, rel, *item);
      continue;
    }
    ZDateTime written;
    ZFile::GetFileTime(path, nullptr, &written, nullptr);
    written.microseconds = 0;
    item->SetAttribute(ZHashedKey("time"), ZVariant(written.ToText()));
    item->SetAttribute(ZHashedKey("srcpath"), ZVariant(rel));
  }
}

namespace {

using kvtool::AddComponentEntries;

ZString P(const std::string& s) {
  return ZString::FromUtf8(s);
}

int Failed(const ZException& e) {
  return kvtool::Fail(e.message.ToUtf8());
}

void LoadFile(const std::string& path, ZDataItem& tree) {
  ZFileStream in(P(path), ZFileStream::ModeRead);
  Load(tree, in);
}

int LoadCmd(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("load IN");
  try {
    ZDataItem tree;
    LoadFile(args[0], tree);
    ZTextFileStream console;
    DumpDataTree(tree, console);
    std::fflush(stdout);
  } catch (const ZException& e) {
    return Failed(e);
  }
  return 0;
}

int Convert(const std::vector<std::string>& args, bool toZbx) {
  const char* usage = toZbx ? "xml2zbx IN OUT [--plain]" : "zbx2xml IN OUT [--compress]";
  if (args.size() < 2 || args.size() > 3) return kvtool::Usage(usage);
  bool flag = args.size() == 3;
  if (flag && args[2] != (toZbx ? "--plain" : "--compress")) return kvtool::Usage(usage);
  try {
    ZDataItem tree;
    LoadFile(args[0], tree);
    if (toZbx)
      SaveToFile(tree, P(args[1]), !flag);
    else
      SaveXmlToFile(tree, P(args[1]), flag);
  } catch (const ZException& e) {
    return Failed(e);
  }
  return 0;
}

int Xml2Zbx(const std::vector<std::string>& args) {
  return Convert(args, true);
}
int Zbx2Xml(const std::vector<std::string>& args) {
  return Convert(args, false);
}

bool ParseNumber(const std::string& text, int64_t& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used, 0);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

int Pack(const std::vector<std::string>& args) {
  const char* usage = "pack DIR OUT [--parallel] [--flags N] [--level N] [--definition DEF]";
  std::string definition;
  if (args.size() < 2) return kvtool::Usage(usage);
  bool parallel = false;
  int64_t flags = 35, level = 80;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--parallel") {
      parallel = true;
    } else if (args[i] == "--definition" && i + 1 < args.size()) {
      definition = args[++i];
    } else if ((args[i] == "--flags" || args[i] == "--level") && i + 1 < args.size()) {
      if (!ParseNumber(args[i + 1], args[i] == "--flags" ? flags : level)) return kvtool::Usage(usage);
      ++i;
    } else {
      return kvtool::Usage(usage);
    }
  }
  if (parallel)
    flags = (flags | kLibraryFilesCompressed) & ~int64_t(kLibrarySequential);
  else if (flags & kLibraryFilesCompressed)
    flags |= kLibrarySequential;
  ZString folder = MakeAbsolutePath(P(args[0]));
  ZString output = P(args[1]);
  try {
    ZDataItem root("library");
    if (!definition.empty()) {
      LoadDataTreeFromFile(root, P(definition));
      AddComponentEntries(folder, ZString(), root);
    } else {
      ZStringArray names;
      ListPath(true, true, ZString(), folder, true, names);
      for (int32_t i = 0; i < names.Count(); ++i) {
        // What lies below a link that was left out is left out with it.
        if (!ReachedWithoutLinks(folder, names[i])) continue;
        const PackKind kind = PackEntryKind(folder, names[i]);
        if (kind == PackKind::kLeftOut) continue;
        const bool isDir = kind == PackKind::kFolder;
        root.AddSubItem(ZString(isDir ? "dir" : "file"))
            ->SetAttribute(ZHashedKey("path"), ZVariant(names[i]));
      }
    }
    // A failure keeps an existing OUT whole.
    ZFile::WriteFileSafely(output, [&](ZFileStream& out) {
      PackSourceOpener opener;
      ZLargeResourceLibrary::WriteFiles(folder, root, out, opener, nullptr, static_cast<uint32_t>(flags),
                                        static_cast<int32_t>(level));
    });
  } catch (const ZException& e) {
    return Failed(e);
  }
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("extract LIB DIR");
  try {
    ZLargeResourceLibrary lib;
    lib.Open(P(args[0]));
    lib.Extract(P(args[1]), nullptr, nullptr, nullptr, false);
  } catch (const ZException& e) {
    return Failed(e);
  }
  return 0;
}

int LibList(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("lib-list LIB");
  try {
    ZLargeResourceLibrary lib;
    lib.Open(P(args[0]));
    std::printf("flags %u, file data %lld bytes\n", lib.Flags(), static_cast<long long>(lib.FileDataEnd()));
    for (ZDataItem* p = lib.FirstSubItem(); p != nullptr; p = p->Next()) {
      std::string line =
          p->Name().ToUtf8() + " " + p->GetAttributeText(ZHashedKey("path"), ZString()).ToUtf8();
      if (p->FindAttribute(ZHashedKey("filestart")) != nullptr)
        line += " @" + p->GetAttributeText(ZHashedKey("filestart"), ZString()).ToUtf8() + " " +
                p->GetAttributeText(ZHashedKey("filesize"), ZString()).ToUtf8();
      std::printf("%s\n", line.c_str());
    }
  } catch (const ZException& e) {
    return Failed(e);
  }
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(load, "load IN", "print the tree read from any of its forms", LoadCmd);
KV_TOOL_COMMAND(xml2zbx, "xml2zbx IN OUT [--plain]", "convert a tree to ZBX (compressed unless --plain)",
                Xml2Zbx);
KV_TOOL_COMMAND(zbx2xml, "zbx2xml IN OUT [--compress]", "convert a tree to XML", Zbx2Xml);
KV_TOOL_COMMAND(pack, "pack DIR OUT [--parallel] [--flags N] [--level N] [--definition DEF]",
                "pack a folder into a large resource library", Pack);
KV_TOOL_COMMAND(extract, "extract LIB DIR", "extract a large resource library into a folder", Extract);
KV_TOOL_COMMAND(lib_list, "lib-list LIB", "list the entries of a large resource library", LibList);
