// Parallel packing from many threads at once into one output: every entry must
// still point at its own bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/thread_pool.h"
#include "data/large_library.h"
#include "io/memory_stream.h"

namespace {

// Size and letter both follow from i, so bytes taken from another entry show up in the comparison.
// Bytes(13) is 100 + 13 * 37 = 581 times the letter 'N'.
std::string Bytes(int i) {
  return std::string(static_cast<size_t>(100 + i * 37), static_cast<char>('A' + i % 26));
}

class Opener : public ZLibrarySourceOpener {
 public:
  std::unique_ptr<ZStream> Open(const ZString&, ZDataItem& item) override {
    if (item.Parent() == nullptr) return nullptr;
    auto s = std::make_unique<ZMemoryStream>();
    // The index is the path's length modulo 7 plus the item's number: f10 has 3 characters and
    // number 10, which gives Bytes(13).
    std::string b = Bytes(item.GetAttributeText(ZHashedKey("path"), ZString()).ToUtf8().size() % 7 +
                          static_cast<int>(item.Value().AsInt()));
    s->Write(b.data(), static_cast<int64_t>(b.size()));
    // Rewound so that reading starts at the first byte and not behind the last.
    s->Seek(0, 0);
    return s;
  }
};

TEST(LargeLibraryStressTest, ParallelPackingKeepsEveryEntryWhole) {
  ZThreadPool pool;
  pool.SetWorkerCount(false, 4);
  // The pool is a local of this test, so the one set before is kept to be put back at the end.
  ZThreadPool* previous = SetLibraryPackingPool(&pool);
  for (int round = 0; round < 2; ++round) {
    ZDataItem root("library");
    for (int i = 0; i < 24; ++i) {
      ZDataItem* f = root.AddSubItem(ZString("file"));
      f->SetAttribute(ZHashedKey("path"), ZVariant(ZString::FromUtf8("f" + std::to_string(i))));
      f->Value().SetInt32(i);
    }
    Opener opener;
    ZMemoryStream out;
    ZLargeResourceLibrary::WriteFiles(ZString(), root, out, opener, nullptr, kLibraryFilesCompressed, 10);
    out.Seek(0, 0);
    ZLargeResourceLibrary lib;
    lib.ReadHeader(out);
    for (ZDataItem* p = lib.FirstSubItem(); p != nullptr; p = p->Next()) {
      std::string path = p->GetAttributeText(ZHashedKey("path"), ZString()).ToUtf8();
      std::string expected = Bytes(static_cast<int>(path.size() % 7) + std::stoi(path.substr(1)));
      auto entry = lib.OpenEntry(*p);
      // One byte more than expected, so an entry that runs on too long fails as well.
      std::string got(expected.size() + 1, '\0');
      got.resize(static_cast<size_t>(entry->Read(got.data(), static_cast<int64_t>(got.size()))));
      ASSERT_EQ(got, expected) << path;
    }
  }
  SetLibraryPackingPool(previous);
}

}  // namespace
