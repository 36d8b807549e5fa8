/*
 * Packs small trees into libraries, damages or rewrites some of them, and checks what extraction
 * gives back or refuses. Fixture holds a source folder and the definition that lists it, and its
 * Pack turns both into a library file. Rewrite puts another definition behind the same file data,
 * and WithDefinition builds a library from raw definition bytes, so bad entries can be tried
 * behind a matching digest. ExtractError then reduces opening and extracting to one string. The
 * packing tests take their sources from MemoryOpener instead, and the two Recording classes note
 * the calls made to them.
 */
#include "data/large_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/zbx.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using kvtest::U;
const ZHashedKey kPath("path");

// Length and pattern both depend on i: Contents(1) has 1007 bytes and Contents(3) has 3007. The
// letter index moves on by i modulo 23 at each byte, so for i = 23 the text is nothing but 'a' and
// only its length tells it from others.
std::string Contents(int i) {
  std::string s;
  for (int k = 0; k < 1000 * i + 7; ++k) s.push_back(static_cast<char>('a' + (k * i) % 23));
  return s;
}

// Files below dir/src and a definition listing them.
struct Fixture {
  kvtest::TempDir dir;
  ZDataItem root{"library"};

  // The order of the entries matters to the tests: the first item is the folder, the one after it
  // is top.txt, the last is zero.txt and the one before that is inner.bin. Entries that a test
  // adds come after these.
  Fixture() {
    fs::create_directories(dir / "src/empty");
    dir.Write("src/top.txt", Contents(1));
    dir.Write("src/sub/deep/inner.bin", Contents(3));
    dir.Write("src/zero.txt", "");
    AddEntry("dir", "empty");
    AddEntry("file", "top.txt");
    AddEntry("file", "sub/deep/inner.bin");
    AddEntry("file", "zero.txt");
  }
  // Only the definition grows here; no source file is made. The item is returned so that a caller
  // can give it further attributes, such as srcpath.
  ZDataItem* AddEntry(const char* kind, const std::string& path) {
    ZDataItem* item = root.AddSubItem(ZString(kind));
    item->SetAttribute(kPath, ZVariant(U(path)));
    return item;
  }
  std::string Pack(uint32_t flags, int32_t level = 10, const std::string& name = "lib.lrl") {
    ZFileStream out(U(dir / name), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    OpenLibrarySourceFile opener;
    ZLargeResourceLibrary::WriteFiles(U(dir / "src"), root, out, opener, nullptr, flags, level);
    // Closed before the path is handed out, because callers open the file again by name at once.
    out.Close();
    return dir / name;
  }
};

// Declared ahead of its definition because Rewrite uses it first.
std::string ReadFile(const std::string& path);

// The file data of a library followed by a new definition.
std::string Rewrite(const std::string& path, ZDataItem& definition, uint32_t flags) {
  ZLargeResourceLibrary lib;
  lib.Open(U(path));
  // The cut drops the old definition and the trailer. The file data keeps its offsets, so
  // filestart values read from the old library still hold in the new one.
  std::string bytes = ReadFile(path).substr(0, static_cast<size_t>(lib.FileDataEnd()));
  ZMemoryStream out;
  out.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZLargeResourceLibrary::WriteDefinition(definition, out, flags, 80);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

// Gives the exception's message, or "ok" when nothing was thrown. Opening and extracting share the
// try block, so a bad trailer and a bad entry are reported in the same way.
std::string ExtractError(const std::string& library, const std::string& destination) {
  try {
    ZLargeResourceLibrary lib;
    lib.Open(U(library));
    lib.Extract(U(destination), nullptr, nullptr, nullptr, false);
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "ok";
}

// Binary mode keeps each byte as stored. A file that cannot be opened gives an empty string and no
// error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder that does not exist counts as empty, since an extraction refused early need not have
// created it.
bool IsEmptyFolder(const std::string& path) {
  return !fs::exists(path) || fs::is_empty(path);
}

TEST(LargeLibraryTest, PackedTreesExtractByteForByte) {
  for (uint32_t flags : {0u, 1u, 9u, 2u, 3u, 35u, 17u, 27u, 51u}) {
    Fixture f;
    std::string lib = f.Pack(flags);
    ZLargeResourceLibrary reader;
    reader.Open(U(lib));
    // The reader reports bit 32 whatever was asked for: a library packed with 3 gives 35, while 35
    // and 51 contain the bit already and come back unchanged.
    EXPECT_EQ(reader.Flags(), flags | 32) << flags;
    ZDataItem log("log");
    reader.Extract(U(f.dir / "out"), nullptr, nullptr, &log, false);
    EXPECT_TRUE(fs::is_directory(f.dir / "out/empty")) << flags;
    EXPECT_EQ(f.dir.Read("out/top.txt"), Contents(1)) << flags;
    EXPECT_EQ(f.dir.Read("out/sub/deep/inner.bin"), Contents(3)) << flags;
    EXPECT_TRUE(fs::exists(f.dir / "out/zero.txt"));
    EXPECT_EQ(fs::file_size(f.dir / "out/zero.txt"), 0u);
    // Folders are not counted but the empty file is, which makes three. The size is 1007 + 3007 +
    // 0 = 4014 bytes, the unpacked amount for compressed libraries too.
    EXPECT_EQ(log.FindAttribute(ZHashedKey("count"))->AsInt(), 3);
    EXPECT_EQ(log.FindAttribute(ZHashedKey("size"))->AsInt64(),
              int64_t(Contents(1).size() + Contents(3).size()));
  }
}

TEST(LargeLibraryTest, TrailerDigestIsOfTheZlibZbx) {
  Fixture f;
  std::string bytes = ReadFile(f.Pack(35));
  // The trailer takes the last 28 bytes: a digest of 16, the definition's size in 8 and the flags
  // in 4. So the flags start 4 bytes before the end, the size 12 before it, and the definition 28
  // + size before it.
  ASSERT_GT(bytes.size(), 28u);
  uint32_t flags;
  // Copied out with memcpy because the offset need not be aligned for the integer type.
  std::memcpy(&flags, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(flags, 35u);
  int64_t size;
  std::memcpy(&size, bytes.data() + bytes.size() - 12, 8);
  // A Zstandard frame: its magic 28 B5 2F FD.
  EXPECT_EQ(bytes.substr(bytes.size() - 28 - size, 4), "\x28\xB5\x2F\xFD");
}

TEST(LargeLibraryTest, TrailerAndDefinitionChecks) {
  Fixture f;
  std::string good = ReadFile(f.Pack(3));
  // Works on a copy and replaces just the size field, so the digest, the flags and the definition
  // stay those of the good library.
  auto withSize = [&](int64_t d) {
    std::string b = good;
    std::memcpy(b.data() + b.size() - 12, &d, 8);
    return b;
  };
  auto error = [&](const std::string& bytes) {
    f.dir.Write("bad.lrl", bytes);
    return ExtractError(f.dir / "bad.lrl", f.dir / "out");
  };
  // The largest size let through is 2 * 1024 * 1024 = 2097152. One more is refused by its number,
  // while the limit itself passes that check and fails later, as this library holds nowhere near
  // so many bytes.
  EXPECT_EQ(error(withSize(2097153)),
            "Invalid large resource library format (incorrect definition size 2097153).");
  EXPECT_EQ(error(withSize(-1)), "Invalid large resource library format (incorrect definition size -1).");
  EXPECT_NE(error(withSize(2097152)).find("corrupt"), std::string::npos);
  // Twenty bytes are fewer than the 28 of the trailer, so the very first read falls short.
  EXPECT_EQ(error(good.substr(0, 20)), "Could not read the required data from stream.");
  std::string flipped = good;
  // The trailer begins 28 bytes before the end, so this flips one bit in the last but one byte of
  // the definition and leaves the digest as it was.
  flipped[flipped.size() - 30] ^= 0x40;
  EXPECT_NE(error(flipped), "ok");
  // Covers all the failures above. The loop that follows includes a library that does extract, so
  // the check has to come first.
  EXPECT_TRUE(IsEmptyFolder(f.dir / "out"));

  // Version 1 is accepted and 2 is refused. The definition has no entries, so "ok" here means that
  // nothing needed to be written.
  for (int version : {1, 2}) {
    ZDataItem def("library");
    def.SetAttribute(ZHashedKey("LRLVersion"), ZVariant(int32_t(version)));
    EXPECT_EQ(error(Rewrite(f.dir / "lib.lrl", def, 3)),
              version == 1 ? "ok" : "Unsupported data format, please update the software.");
  }
}

// A library of no files whose stored definition is the bytes, with their digest.
std::string WithDefinition(const std::string& definition) {
  ZMd5Stream md5;
  md5.Write(definition.data(), static_cast<int64_t>(definition.size()));
  // MD5 works its padding and the message length in last, so the digest is taken only after
  // Finish.
  md5.Finish();
  uint8_t digest[16];
  md5.GetDigest(digest);
  int64_t size = static_cast<int64_t>(definition.size());
  uint32_t flags = 0;
  // The definition comes first and the 28 trailer bytes follow in the order digest, size, flags.
  // With no definition bytes the whole library is just the trailer, with a size of 0.
  std::string out = definition;
  out.append(reinterpret_cast<const char*>(digest), 16);
  out.append(reinterpret_cast<const char*>(&size), 8);
  out.append(reinterpret_cast<const char*>(&flags), 4);
  return out;
}

// The digest only shows that the bytes are those written: bytes that are no
// tree at all were once an empty library, extracted with success.
TEST(LargeLibraryTest, ADefinitionThatIsNoTreeIsCorrupt) {
  kvtest::TempDir dir;
  std::string noise;
  // A fixed seed gives the same noise in each run. The unsigned product wraps at 32 bits, and the
  // top byte is taken because the low bits of such a generator repeat after short periods.
  uint32_t x = 99;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  ZDataItem tree("library");
  // A folder entry needs no file data, so the folder "made" is the visible sign that a definition
  // was read and carried out.
  tree.AddSubItem(ZString("dir"))->SetAttribute(kPath, ZVariant(U("made")));
  ZMemoryStream zbx;
  WriteZbx(tree, zbx, false);
  std::string zbxBytes(reinterpret_cast<const char*>(zbx.Data()), static_cast<size_t>(zbx.GetSize()));
  struct Case {
    const char* what;
    std::string definition;
    const char* expected;
  } cases[] = {
      {"random bytes", noise, "Resource library file is corrupt."},
      {"nothing", "", "Resource library file is corrupt."},
      {"a line of words", "just some words\n", "Resource library file is corrupt."},
      {"plain ZBX", zbxBytes, "ok"},
      {"XML", "<library><dir path=\"made\"/></library>", "ok"},
  };
  // The digest matches in each case, so a refusal has to come from reading the definition itself.
  for (const Case& c : cases) {
    dir.Write("lib.lrl", WithDefinition(c.definition));
    // Without this, the folder made by one accepted case would still be there for the next.
    fs::remove_all(dir / "out");
    EXPECT_EQ(ExtractError(dir / "lib.lrl", dir / "out"), c.expected) << c.what;
    EXPECT_EQ(fs::is_directory(dir / "out/made"), std::string(c.expected) == "ok") << c.what;
  }
}

// Stored bytes that do not compress sit in the frame as they are: a flipped one
// decodes to other data without complaint, unless the frame's checksum is there.
TEST(LargeLibraryTest, AFlippedByteInsideAnEntryFailsTheExtraction) {
  Fixture f;
  std::string noise;
  uint32_t x = 12345;
  for (int i = 0; i < 65536; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(x >> 24));
  }
  // Replaces the fixture's text before packing. The definition holds only the path, so it needs no
  // change.
  f.dir.Write("src/top.txt", noise);
  for (uint32_t flags : {3u, 35u}) {
    std::string lib = f.Pack(flags);
    int64_t start;
    {
      ZLargeResourceLibrary reader;
      reader.Open(U(lib));
      // The first entry is the folder, so its neighbour is top.txt. The library starts at offset 0
      // of its file, so filestart can be used as an index into the file's bytes.
      start = reader.FirstSubItem()->Next()->GetRequiredAttribute(ZHashedKey("filestart")).AsInt64();
    }
    std::string bytes = ReadFile(lib);
    // Byte 1000 is well past the start of the frame and well inside the 65536 bytes of noise, so
    // the flip hits stored content and not a header.
    bytes[static_cast<size_t>(start) + 1000] ^= 0x10;
    f.dir.Write("bad.lrl", bytes);
    EXPECT_NE(ExtractError(f.dir / "bad.lrl", f.dir / "out"), "ok") << flags;
    EXPECT_FALSE(fs::exists(f.dir / "out/top.txt")) << flags;
    // The undamaged library serves as the control: it shows that the failure comes from the one
    // flipped bit.
    EXPECT_EQ(ExtractError(lib, f.dir / "good"), "ok") << flags;
    EXPECT_EQ(f.dir.Read("good/top.txt"), noise) << flags;
    fs::remove_all(f.dir / "good");
  }
}

TEST(LargeLibraryTest, UnsafeEntriesFailWithNothingWritten) {
  struct Case {
    std::string kind, path;
    bool accepted;
  };
  // Refused are an empty path, a leading slash or backslash, a drive letter, a ".." step anywhere,
  // and dots parted by a space. Accepted are a leading "./", a name that merely begins with dots,
  // and a backslash between two names.
  std::vector<Case> cases = {
      {"file", "/x", false},   {"file", "\\x", false},      {"file", "c:x", false},
      {"file", "../x", false}, {"dir", "a/../../b", false}, {"file", "a/. ./x", false},
      {"file", "", false},     {"dir", "..", false},        {"file", "./ok.txt", true},
      {"file", "...a", true},  {"dir", "a\\b", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Pack(9);
    ZLargeResourceLibrary lib;
    lib.Open(U(f.dir / "lib.lrl"));
    ZDataItem* first = lib.FirstSubItem()->Next();  // top.txt
    ZDataItem* evil = lib.AddSubItem(ZString(c.kind.c_str()));
    // The new file entry borrows the range of top.txt, so its path is the only thing that can be
    // wrong with it. The path is set afterwards, because the assigned attributes bring their own.
    if (c.kind == "file") evil->Attributes().Assign(first->Attributes());
    evil->SetAttribute(kPath, ZVariant(U(c.path)));
    f.dir.Write("evil.lrl", Rewrite(f.dir / "lib.lrl", lib, 1));
    std::string error = ExtractError(f.dir / "evil.lrl", f.dir / "out");
    if (c.accepted) {
      EXPECT_EQ(error, "ok") << c.path;
    } else {
      EXPECT_EQ(error, "Invalid path " + c.path + " in the library, nothing was extracted.");
      // The bad entry stands last, behind entries that would extract well. An empty folder
      // therefore shows that the paths are checked before the first write.
      EXPECT_TRUE(IsEmptyFolder(f.dir / "out")) << c.path;
    }
  }
}

TEST(LargeLibraryTest, EntriesOutsideTheFileDataFailWithNothingWritten) {
  struct Case {
    uint32_t flags;
    int64_t start, size;
    const char* error;
  };
  // An uncompressed range is checked against the file data: 5 + 1048576 ends far beyond its 4014
  // bytes. For a compressed entry the size counts unpacked bytes, so only a start outside the
  // data, such as 1 << 30, is found beforehand.
  std::vector<Case> cases = {
      {0, -1, 5, "Resource library file is corrupt."},
      {0, 0, -5, "Resource library file is corrupt."},
      {0, 5, 1 << 20, "Resource library file is corrupt."},
      {1, 1 << 30, 5, "Resource library file is corrupt."},
      // A compressed entry that claims more than it holds is a short read.
      {1, 0, 1 << 20, "Could not read the required data from stream."},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Pack(c.flags);
    ZLargeResourceLibrary lib;
    lib.Open(U(f.dir / "lib.lrl"));
    // The last file entry gets the bad range, so others would be written first.
    ZDataItem* last = lib.LastSubItem();
    last->SetAttribute(ZHashedKey("filestart"), ZVariant(c.start));
    last->SetAttribute(ZHashedKey("filesize"), ZVariant(c.size));
    f.dir.Write("bad.lrl", Rewrite(f.dir / "lib.lrl", lib, c.flags));
    EXPECT_EQ(ExtractError(f.dir / "bad.lrl", f.dir / "out"), c.error) << c.start << " " << c.size;
    EXPECT_FALSE(fs::exists(f.dir / "out/zero.txt")) << "a short entry left a file behind";
    // The range errors come before anything is written. The short read turns up only when the last
    // entry is reached, when earlier files are already in place, so the folder is not expected to
    // be empty then.
    if (std::string(c.error).find("corrupt") != std::string::npos) {
      EXPECT_TRUE(IsEmptyFolder(f.dir / "out"));
    }
  }
}

TEST(LargeLibraryTest, LinksInTheDestinationLeadNowhere) {
  Fixture f;
  f.AddEntry("dir", "link/newdir");
  f.Pack(1);
  fs::create_directories(f.dir / "out");
  fs::create_directories(f.dir / "outside");
  // The entry link/newdir would end up as outside/newdir if the extraction followed this link.
  fs::create_directory_symlink(f.dir / "outside", f.dir / "out/link");
  EXPECT_NE(ExtractError(f.dir / "lib.lrl", f.dir / "out"), "ok");
  EXPECT_TRUE(fs::is_empty(f.dir / "outside"));

  Fixture g;
  g.AddEntry("file", "sub/deep/inner.bin")->SetAttribute(kPath, ZVariant(U("link/inner.bin")));
  // The bytes are read from srcpath while path gives the place to extract to, so no source file
  // has to exist below src/link.
  g.root.LastSubItem()->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("sub/deep/inner.bin")));
  g.Pack(0);
  fs::create_directories(g.dir / "out");
  fs::create_directories(g.dir / "outside");
  fs::create_directory_symlink(g.dir / "outside", g.dir / "out/link");
  EXPECT_NE(ExtractError(g.dir / "lib.lrl", g.dir / "out"), "ok");
  EXPECT_TRUE(fs::is_empty(g.dir / "outside"));
}

class RecordingMerger : public ZPresetMerger {
 public:
  void MergePresetFile(void* control, const ZString& target, ZMemoryStream& source, const ZDateTime&,
                       const ZString& text) override {
    // One string for each call: target, source bytes and text parted by bars, with "|control" at
    // the end if a control was passed.
    calls.push_back(
        target.ToUtf8() + "|" +
        std::string(reinterpret_cast<const char*>(source.Data()), static_cast<size_t>(source.GetSize())) +
        "|" + text.ToUtf8() + (control ? "|control" : ""));
  }
  std::vector<std::string> calls;
};

class RecordingProgress : public ZLibraryProgress {
 public:
  explicit RecordingProgress(bool amounts) : amounts_(amounts) {}
  bool HasAmounts() const override { return amounts_; }
  void Start(int64_t total) override { events.push_back("start " + std::to_string(total)); }
  void SetText(const ZString& text) override { events.push_back(text.ToUtf8()); }
  void AddProgress(int64_t amount) override { added += amount; }
  // One switch governs both answers: without amounts there is no control either. The pointer
  // serves the tests only as something that is not null.
  void* GetProgressControl() override { return amounts_ ? this : nullptr; }
  void TaskFinished() override { ++tasks; }
  std::vector<std::string> events;
  int tasks = 0;
  int64_t added = 0;

 private:
  bool amounts_;
};

TEST(LargeLibraryTest, ExistingPresetsAreMergedAndCountedWithoutBytes) {
  Fixture f;
  // The name is in capitals on purpose: the file is still taken for a preset file and merged. Its
  // content is 11 bytes long.
  f.dir.Write("src/My.PRESETS", "new presets");
  f.AddEntry("file", "My.PRESETS");
  f.Pack(3);
  f.dir.Write("out/My.PRESETS", "old presets");
  RecordingMerger merger;
  ZDataItem parent("parent");
  // The log is made a child of another item because the totals are expected on both, as checked
  // below.
  ZDataItem* log = parent.AddSubItem(ZString("log"));
  RecordingProgress progress(true);
  ZLargeResourceLibrary lib;
  lib.Open(U(f.dir / "lib.lrl"));
  {
    // The merger is in the slot only as long as this object lives, hence the block around the
    // extraction.
    ZSlot<ZPresetMerger>::Override use(g_presetMergerSlot, &merger);
    lib.Extract(U(f.dir / "out"), &progress, nullptr, log, true);
  }
  ASSERT_EQ(merger.calls.size(), 1u);
  EXPECT_EQ(merger.calls[0], (f.dir / "out/My.PRESETS") + "|new presets||control");
  // The file on disk is left to the merger; the extraction does not write to it.
  EXPECT_EQ(f.dir.Read("out/My.PRESETS"), "old presets");
  int64_t bytes = int64_t(Contents(1).size() + Contents(3).size());
  for (ZDataItem* p : {log, &parent}) {
    // The merged file counts as the fourth, but its 11 bytes are not in the size, which stays at
    // 4014.
    EXPECT_EQ(p->FindAttribute(ZHashedKey("count"))->AsInt(), 4);
    EXPECT_EQ(p->FindAttribute(ZHashedKey("size"))->AsInt64(), bytes);
  }
  // The announced total includes the presets, 4014 + 11 = 4025, while the progress added comes to
  // 4014.
  EXPECT_EQ(progress.events.front(), "start " + std::to_string(bytes + 11));
  EXPECT_EQ(progress.events[1], "Extracting top.txt");
  EXPECT_EQ(progress.added, bytes);

  // A link in the target's place is never merged through.
  fs::remove(f.dir / "out/My.PRESETS");
  f.dir.Write("elsewhere.presets", "outside");
  fs::create_symlink(f.dir / "elsewhere.presets", f.dir / "out/My.PRESETS");
  {
    ZSlot<ZPresetMerger>::Override use(g_presetMergerSlot, &merger);
    EXPECT_THROW(lib.Extract(U(f.dir / "out"), &progress, nullptr, nullptr, true), ZException);
  }
  // Still the single call from before: the link was refused ahead of the merger, not after it.
  EXPECT_EQ(merger.calls.size(), 1u);
  EXPECT_EQ(f.dir.Read("elsewhere.presets"), "outside");
  fs::remove(f.dir / "out/My.PRESETS");

  // Without the flag the file is written from the library.
  lib.Extract(U(f.dir / "out"), nullptr, nullptr, nullptr, false);
  EXPECT_EQ(f.dir.Read("out/My.PRESETS"), "new presets");
  // A merge with no progress control to report to is refused.
  f.dir.Write("out/My.PRESETS", "old presets");
  // Built with false, so GetProgressControl returns null and the merge has nothing to report to.
  RecordingProgress labelOnly(false);
  try {
    lib.Extract(U(f.dir / "out"), &labelOnly, nullptr, nullptr, true);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Error retrieving progress control.");
  }
}

TEST(LargeLibraryTest, EntryStreams) {
  for (uint32_t flags : {0u, 1u}) {
    Fixture f;
    f.Pack(flags);
    ZLargeResourceLibrary lib;
    lib.Open(U(f.dir / "lib.lrl"));
    ZDataItem* top = lib.FirstSubItem()->Next();
    auto a = lib.OpenEntry(*top);
    // Both streams are open at once on one library, and the reads below take turns. Each must keep
    // its own position, or the second would continue where the first stopped.
    auto b = lib.OpenEntry(*lib.LastSubItem()->Previous());
    std::string expected = Contents(1);
    EXPECT_EQ(a->GetSize(), int64_t(expected.size()));
    std::string head(10, '\0'), other(10, '\0');
    EXPECT_EQ(a->Read(head.data(), 10), 10);
    EXPECT_EQ(b->Read(other.data(), 10), 10);
    EXPECT_EQ(head, expected.substr(0, 10));
    EXPECT_EQ(other, Contents(3).substr(0, 10));
    if (flags == 0) {
      a->Seek(5, ZStream::kFromStart);
      EXPECT_EQ(a->Read(head.data(), 10), 10);
      EXPECT_EQ(head, expected.substr(5, 10));
      // Far past the end of the entry a read gives 0 bytes and does not run on into the data of
      // the next one.
      a->Seek(1 << 30, ZStream::kFromStart);
      EXPECT_EQ(a->Read(head.data(), 10), 0);
    } else {
      // A compressed entry can only be read forwards. The refused seek leaves the position alone,
      // so the read below goes on after the first 10 bytes.
      EXPECT_THROW(a->Seek(0, ZStream::kFromStart), ZException);
      std::string rest(expected.size(), '\0');
      // The buffer has room for 1007 bytes but only 997 are left, so the count shows that the
      // stream stops at the end of its entry.
      EXPECT_EQ(a->Read(rest.data(), int64_t(rest.size())), int64_t(expected.size()) - 10);
    }
  }
}

// Sources from memory; the item whose path is `failing` breaks while it is read.
class MemoryOpener : public ZLibrarySourceOpener {
 public:
  // Opening works and only reading fails, so the error arises in the middle of packing and not
  // while the sources are looked up.
  class Breaking : public ZMemoryStream {
   public:
    int64_t Read(void*, int64_t) override { ZException::Throw("Disk on fire."); }
  };
  std::unique_ptr<ZStream> Open(const ZString&, ZDataItem& item) override {
    // Items that are not files have no bytes and get no stream.
    if (!SameItemName(item.Name(), ZString("file"))) return nullptr;
    std::string path = item.GetAttributeText(kPath, ZString()).ToUtf8();
    if (path == failing) return std::make_unique<Breaking>();
    auto s = std::make_unique<ZMemoryStream>();
    // The number after the first letter selects the content: f18 gives Contents(18), 18007 bytes.
    std::string bytes = Contents(std::stoi(path.substr(1)));
    s->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->Seek(0, 0);
    return s;
  }
  std::string failing;
};

TEST(LargeLibraryPackingTest, ParallelBatchesPlaceEveryFileWhereItsEntrySays) {
  ZDataItem root("library");
  for (int i = 1; i <= 40; ++i)
    root.AddSubItem(ZString("file"))->SetAttribute(kPath, ZVariant(U("f" + std::to_string(i))));
  MemoryOpener opener;
  RecordingProgress progress(true);
  ZMemoryStream out;
  ZLargeResourceLibrary::WriteFiles(ZString(), root, out, opener, &progress, 1, 10);
  ZLargeResourceLibrary lib;
  // The library is read from the same stream it was written to, so that has to be rewound first.
  // The stream is declared before the library and so outlives it.
  out.Seek(0, 0);
  lib.ReadHeader(out);
  int i = 0;
  for (ZDataItem* p = lib.FirstSubItem(); p != nullptr; p = p->Next()) {
    ++i;
    auto entry = lib.OpenEntry(*p);
    // The expected content comes from the position in the list and not from the path, so entries
    // in a changed order would fail too. The extra byte shows an entry that is too long.
    std::string expected = Contents(i), got(expected.size() + 1, '\0');
    got.resize(static_cast<size_t>(entry->Read(got.data(), int64_t(got.size()))));
    EXPECT_EQ(got, expected) << i;
  }
  EXPECT_EQ(i, 40);
  EXPECT_EQ(progress.tasks, 40);
}

TEST(LargeLibraryPackingTest, AFailedFileFailsThePackingAndLeavesNoOutput) {
  for (uint32_t flags : {1u, 9u, 0u}) {
    ZDataItem root("library");
    for (int i = 1; i <= 20; ++i)
      root.AddSubItem(ZString("file"))->SetAttribute(kPath, ZVariant(U("f" + std::to_string(i))));
    MemoryOpener opener;
    // Late among the 20 files, so that others come before it and some after.
    opener.failing = "f18";
    kvtest::TempDir dir;
    ZFileStream out(U(dir / "lib"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    // These bytes stand for what the output held before packing. The failure must take the stream
    // back to this length, not to 0.
    out.Write("head", 4);
    try {
      ZLargeResourceLibrary::WriteFiles(ZString(), root, out, opener, nullptr, flags, 10);
      ADD_FAILURE() << flags;
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Disk on fire.");
    }
    EXPECT_EQ(out.GetSize(), 4) << flags;
  }
}

TEST(LargeLibraryPackingTest, SourcePathsAndEntryKinds) {
  Fixture f;
  ZDataItem* item = f.AddEntry("file", "renamed.txt");
  item->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("top.txt")));
  f.Pack(0);
  ZLargeResourceLibrary lib;
  lib.Open(U(f.dir / "lib.lrl"));
  // The attribute stays in the stored definition, yet the file is extracted under its path.
  EXPECT_EQ(lib.LastSubItem()->GetAttributeText(ZHashedKey("srcpath"), ZString()).ToUtf8(), "top.txt");
  lib.Extract(U(f.dir / "out"), nullptr, nullptr, nullptr, false);
  EXPECT_EQ(f.dir.Read("out/renamed.txt"), Contents(1));

  ZDataItem parent("p");
  ZLargeResourceLibrary::AddPathEntry(U(f.dir / "src"), parent);
  ZLargeResourceLibrary::AddPathEntry(U(f.dir / "src/top.txt"), parent);
  // A path that does not exist becomes a file entry with the path kept as given; only an existing
  // folder becomes a "dir" entry.
  ZLargeResourceLibrary::AddPathEntry(U(f.dir / "missing"), parent);
  EXPECT_EQ(parent.FirstSubItem()->Name().ToUtf8(), "dir");
  EXPECT_EQ(parent.FirstSubItem()->Next()->Name().ToUtf8(), "file");
  EXPECT_EQ(parent.LastSubItem()->Name().ToUtf8(), "file");
  EXPECT_EQ(parent.LastSubItem()->GetAttributeText(kPath, ZString()).ToUtf8(), f.dir / "missing");
}

}  // namespace
