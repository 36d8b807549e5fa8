/*
 * Builds small resource libraries in memory, saves them to bytes and loads those bytes back, whole
 * or damaged. MakeLibrary supplies the well-formed file that the round-trip and damage tests start
 * from, and LoadError turns the outcome of a load into text that can be compared. The attached
 * bytes belong to a string that outlives the library, which an in-place load depends on.
 */
#include "data/resource_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "core/exception.h"
#include "data/zbx.h"
#include "io/memory_stream.h"

namespace {

// compressBound gives the worst-case size to allocate, compress writes the true size back into n,
// and the resize cuts the unused tail, so the result's size is what a definition entry must
// record.
std::string Deflate(const std::string& s) {
  uLongf n = compressBound(s.size());
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
  out.resize(n);
  return out;
}

std::string ReadAll(ZStream& s) {
  std::string out;
  // A buffer this small forces several reads per resource: the 21-byte logo takes three full ones
  // before the loop ends.
  char buffer[7];
  int64_t n;
  while ((n = s.Read(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

// Takes offset and size unchecked, so that tests can describe ranges outside the block. A plain
// entry has no "compressed" attribute at all.
void AddEntry(ZDataItem* list, const char* kind, const char* id, int32_t offset, int32_t size,
              bool compressed) {
  ZDataItem* r = list->AddSubItem(ZString(kind));
  r->SetAttribute(ZHashedKey("id"), ZVariant(id));
  r->SetAttribute(ZHashedKey("offset"), ZVariant(offset));
  r->SetAttribute(ZHashedKey("size"), ZVariant(size));
  if (compressed) r->SetAttribute(ZHashedKey("compressed"), ZVariant(int32_t(1)));
}

const std::string kLogo = "PNG-bytes-of-the-logo";
// The distinct ending shows that a stream was inflated to its last byte.
const std::string kStyle = std::string(5000, 's') + "end of the style";

// A saved library: "LOGO.PNG" plain, "zstyle" compressed, and an ignored "other".
std::string MakeLibrary() {
  ZResourceLibrary lib;
  std::string packed = Deflate(kStyle);
  // The logo fills bytes 0 to 20, so the packed style starts at offset 21.
  std::string data = kLogo + packed;
  lib.SetData(data.data(), static_cast<int64_t>(data.size()));
  ZDataItem* list = lib.Definition().GetOrAddSubItem(ZString("resources"));
  lib.Definition().SetName(ZString("solution"));
  AddEntry(list, "resource", "LOGO.PNG", 0, int32_t(kLogo.size()), false);
  // The size is that of the packed bytes, not of the 5016 inflated ones.
  AddEntry(list, "resourceFont", "zstyle", int32_t(kLogo.size()), int32_t(packed.size()), true);
  AddEntry(list, "other", "ignored", 0, 1, false);
  ZMemoryStream out;
  lib.Save(out);
  return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
}

// Answers "ok" for a load that went through, so that success can never match an expected error
// text.
std::string LoadError(const std::string& bytes) {
  ZResourceLibrary lib;
  ZMemoryStream s;
  s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    lib.Load(s);
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "ok";
}

TEST(ResourceLibraryTest, SavedLibraryLoadsWithItsResources) {
  std::string file = MakeLibrary();
  for (bool inPlace : {false, true}) {
    ZResourceLibrary lib;
    ZMemoryStream s;
    s.Attach(file.data(), static_cast<int64_t>(file.size()));
    if (inPlace)
      lib.LoadInPlace(s);
    else
      lib.Load(s);
    ASSERT_EQ(lib.ResourceCount(), 2);
    // The pointer shows where the block lives: inside the string's bytes after LoadInPlace,
    // elsewhere after Load.
    EXPECT_EQ(lib.Data() >= reinterpret_cast<const uint8_t*>(file.data()) &&
                  lib.Data() < reinterpret_cast<const uint8_t*>(file.data()) + file.size(),
              inPlace);
    EXPECT_TRUE(lib.HasResource(ZString("logo.png")));
    EXPECT_FALSE(lib.HasResource(ZString("ignored")));
    EXPECT_EQ(ReadAll(lib.GetResource(ZString("logo.png")).GetStream()), kLogo);
    EXPECT_EQ(ReadAll(lib.GetResource(ZString("logo.png")).GetMemoryStream()), kLogo);
    ZResource& style = lib.GetResource(ZString("ZSTYLE"));
    EXPECT_EQ(ReadAll(style.GetStream()), kStyle);
    // The first read drained the stream, so without a restart this one would come back empty.
    EXPECT_EQ(ReadAll(style.GetStream()), kStyle);
    EXPECT_THROW(style.GetMemoryStream(), ZException);
  }
}

TEST(ResourceLibraryTest, SaveOfALoadedLibraryGivesTheSameBytes) {
  std::string file = MakeLibrary();
  ZResourceLibrary lib;
  ZMemoryStream s;
  s.Attach(file.data(), static_cast<int64_t>(file.size()));
  lib.Load(s);
  ZMemoryStream again;
  lib.Save(again);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.Data()), static_cast<size_t>(again.GetSize())),
            file);
}

TEST(ResourceLibraryTest, MissingNamesAndAttributes) {
  ZResourceLibrary lib;
  try {
    lib.GetResource(ZString("nothing"));
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Cannot find requested resource (nothing).");
  }
  lib.BuildResources();
  EXPECT_EQ(lib.ResourceCount(), 0);
  ZDataItem* list = lib.Definition().GetOrAddSubItem(ZString("resources"));
  lib.SetData("abcd", 4);
  AddEntry(list, "resource", "a", 0, 2, false);
  // This entry lacks both offset and size; the expected message names size.
  list->AddSubItem(ZString("resource"))->SetAttribute(ZHashedKey("id"), ZVariant("b"));
  try {
    lib.BuildResources();
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not find required attribute (size).");
  }
  // Entry "a" was built before the failure and stays in the list after the throw.
  EXPECT_EQ(lib.ResourceCount(), 1);
}

TEST(ResourceLibraryTest, DamagedFilesAreRefused) {
  std::string file = MakeLibrary();
  // Writes the word low byte first into a copy, so 0x7FFFFFF0 becomes F0 FF FF 7F and each case
  // starts from an undamaged file.
  auto withWord = [&](int at, uint32_t v) {
    std::string f = file;
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    return f;
  };
  // Eleven bytes end one short of the three header words.
  EXPECT_EQ(LoadError(file.substr(0, 11)), "Could not read the required data from stream.");
  EXPECT_EQ(LoadError(withWord(4, 0x7FFFFFF0)), "Could not read the required data from stream.");
  EXPECT_EQ(LoadError(withWord(8, 0xFFFFFFF0)), "Could not read the required data from stream.");
  EXPECT_EQ(LoadError(file.substr(0, file.size() - 1)), "Could not read the required data from stream.");

  // Entries reaching outside the block.
  for (auto [offset, size] : {std::pair{0, 1000}, std::pair{-1, 2}, std::pair{2, -1}, std::pair{20, 5}}) {
    ZResourceLibrary lib;
    // Against 21 bytes, 0+1000 and 20+5 run past the end, offset -1 starts before the block and
    // size -1 is negative.
    lib.SetData(kLogo.data(), 21);
    AddEntry(lib.Definition().GetOrAddSubItem(ZString("resources")), "resource", "x", offset, size, false);
    ZMemoryStream out;
    lib.Save(out);
    std::string bytes(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.GetSize()));
    EXPECT_EQ(LoadError(bytes), "Resource library file is corrupt.") << offset << " " << size;
  }
}

}  // namespace
