#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "data/tree_budget_p.h"
#include "data/zbx.h"
#include "io/memory_stream.h"

namespace {

using kv::data_internal::kTreeTooLarge;
using kv::data_internal::ScopedTreeMemoryLimit;

// n items of one attribute each: some 500 bytes of tree per item, whatever the form.
void MakeTree(ZDataItem& tree, int n) {
  tree.SetName(ZString("Settings"));
  for (int i = 0; i < n; ++i)
    tree.AddSubItem(ZString("item"))->SetAttribute(ZHashedKey("n"), ZVariant(int32_t(i)));
}

struct Form {
  const char* name;
  std::function<void(const ZDataItem&, ZMemoryStream&)> write;
  std::function<void(ZDataItem&, ZMemoryStream&)> read;
};

const Form kForms[] = {
    {"plain XML, Load", [](const ZDataItem& t, ZMemoryStream& s) { t.WriteXml(s, false, false); },
     [](ZDataItem& t, ZMemoryStream& s) { Load(t, s); }},
    {"compressed XML, Load", [](const ZDataItem& t, ZMemoryStream& s) { t.WriteXml(s, true, false); },
     [](ZDataItem& t, ZMemoryStream& s) { Load(t, s); }},
    {"compressed XML, LoadXml", [](const ZDataItem& t, ZMemoryStream& s) { t.WriteXml(s, true, false); },
     [](ZDataItem& t, ZMemoryStream& s) { t.LoadXml(s); }},
    {"plain XML, ReadXml", [](const ZDataItem& t, ZMemoryStream& s) { t.WriteXml(s, false, false); },
     [](ZDataItem& t, ZMemoryStream& s) { t.ReadXml(s, false); }},
    {"plain ZBX, Load", [](const ZDataItem& t, ZMemoryStream& s) { WriteZbx(t, s, false); },
     [](ZDataItem& t, ZMemoryStream& s) { Load(t, s); }},
    {"compressed ZBX, Load", [](const ZDataItem& t, ZMemoryStream& s) { WriteZbx(t, s, true); },
     [](ZDataItem& t, ZMemoryStream& s) { Load(t, s); }},
    {"compressed ZBX, LoadZbx", [](const ZDataItem& t, ZMemoryStream& s) { WriteZbx(t, s, true); },
     [](ZDataItem& t, ZMemoryStream& s) { LoadZbx(t, s); }},
};

// A tree whose items take more than a read may is refused in every form with one
// message; one below the limit reads whole; trees built by code have no limit.
TEST(TreeMemoryLimit, ReadsInEveryFormStopAtTheLimit) {
  ScopedTreeMemoryLimit limit(int64_t(1) << 20);
  ZDataItem big, small;
  MakeTree(big, 4000);
  MakeTree(small, 1000);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    ZMemoryStream bigBytes, smallBytes;
    form.write(big, bigBytes);
    form.write(small, smallBytes);
    bigBytes.Seek(0, ZStream::kFromStart);
    smallBytes.Seek(0, ZStream::kFromStart);
    ZDataItem read;
    try {
      form.read(read, bigBytes);
      ADD_FAILURE() << "read " << read.SubItemCount() << " items";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), kTreeTooLarge);
    }
    form.read(read, smallBytes);
    EXPECT_EQ(read.SubItemCount(), 1000);
    // A second read is measured on its own.
    smallBytes.Seek(0, ZStream::kFromStart);
    form.read(read, smallBytes);
    EXPECT_EQ(read.SubItemCount(), 1000);
  }
  EXPECT_EQ(std::string(kTreeTooLarge), "The data is too large: reading it takes more than 512 MB of memory.");
}

}  // namespace
