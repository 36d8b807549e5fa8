// The generated package database that the XML and ZBX benchmarks read and write:
// packages with attributes, a few text values and nested file lists, like the
// database the system loads at start, grown until its XML form passes 20 MB.
#pragma once

#include <algorithm>
#include <string>

#include "data/data_item.h"
#include "io/memory_stream.h"

namespace kvbench {

inline ZDataItem& DatabaseTree() {
  static ZDataItem* root = [] {
    auto* r = new ZDataItem("Database");
    r->SetAttribute(ZHashedKey(ZString("Version")), ZVariant(int32_t(18)));
    // Probing the size at doubling counts keeps the set-up linear.
    int64_t nextProbe = 1024;
    for (int i = 0;; ++i) {
      ZDataItem* p = r->AddSubItem(ZString("Package"));
      p->SetAttribute(ZHashedKey(ZString("Name")),
                      ZVariant(ZString::FromUtf8("Torvane Plugin " + std::to_string(i))));
      p->SetAttribute(ZHashedKey(ZString("Version")), ZVariant(ZString("18.00.04")));
      p->SetAttribute(ZHashedKey(ZString("Size")), ZVariant(int64_t(1000003) * i));
      p->SetAttribute(ZHashedKey(ZString("Md5")), ZVariant(ZString("0123456789ABCDEF0123456789ABCDEF")));
      p->AddSubItem(ZString("Description"))
          ->Value()
          .SetText(
              ZString::FromUtf8("A dynamics processor & limiter with <sidechain> and \"look-ahead\", rev " +
                                std::to_string(i)));
      ZDataItem* files = p->AddSubItem(ZString("Files"));
      for (int f = 0; f < 6; ++f) {
        ZDataItem* file = files->AddSubItem(ZString("File"));
        file->SetAttribute(ZHashedKey(ZString("Path")),
                           ZVariant(ZString::FromUtf8("{vst3plugins64}/Vantrosk/Plugin" + std::to_string(i) +
                                                      "_" + std::to_string(f) + ".vst3")));
        file->SetAttribute(ZHashedKey(ZString("Flags")), ZVariant(int32_t(f)));
      }
      if (i + 1 >= nextProbe) {
        ZMemoryStream probe;
        r->WriteXml(probe, false, false);
        if (probe.GetSize() >= 20 * 1000 * 1000) return r;
        // Aim just past 20 MB from the size per package so far.
        int64_t perPackage = probe.GetSize() / (i + 1) + 1;
        nextProbe = std::max<int64_t>(i + 2, 20 * 1000 * 1000 / perPackage + 1);
      }
    }
  }();
  return *root;
}

// The XML bytes of DatabaseTree().
inline const std::string& DatabaseXml() {
  static const std::string bytes = [] {
    ZMemoryStream s;
    DatabaseTree().WriteXml(s, false, false);
    return std::string(reinterpret_cast<const char*>(s.Data()), static_cast<size_t>(s.GetSize()));
  }();
  return bytes;
}

}  // namespace kvbench
