// Reading and writing a generated 20 MB XML database: our reader building a data
// tree against pugixml and libxml2 building theirs from the same bytes, and our
// writer against pugixml's.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_ratio.h"
#include "data/data_item.h"
#include "io/memory_stream.h"

namespace {

// Packages with attributes, a few text values and nested file lists, like the
// package database the system loads at start.
const std::string& Database() {
  static const std::string bytes = [] {
    ZDataItem root("Database");
    root.SetAttribute(ZHashedString(ZString("Version")), ZVariant(int32_t(18)));
    // Probing the size at doubling counts keeps the set-up linear.
    int64_t nextProbe = 1024;
    for (int i = 0;; ++i) {
      ZDataItem* p = root.AddSubItem(ZString("Package"));
      p->SetAttribute(ZHashedString(ZString("Name")),
                      ZVariant(ZString::FromUtf8("Torvane Plugin " + std::to_string(i))));
      p->SetAttribute(ZHashedString(ZString("Version")), ZVariant(ZString("18.00.04")));
      p->SetAttribute(ZHashedString(ZString("Size")), ZVariant(int64_t(1000003) * i));
      p->SetAttribute(ZHashedString(ZString("Md5")), ZVariant(ZString("0123456789ABCDEF0123456789ABCDEF")));
      p->AddSubItem(ZString("Description"))
          ->Value()
          .SetText(
              ZString::FromUtf8("A dynamics processor & limiter with <sidechain> and \"look-ahead\", rev " +
                                std::to_string(i)));
      ZDataItem* files = p->AddSubItem(ZString("Files"));
      for (int f = 0; f < 6; ++f) {
        ZDataItem* file = files->AddSubItem(ZString("File"));
        file->SetAttribute(ZHashedString(ZString("Path")),
                           ZVariant(ZString::FromUtf8("{vst3plugins64}/Vantrosk/Plugin" + std::to_string(i) +
                                                      "_" + std::to_string(f) + ".vst3")));
        file->SetAttribute(ZHashedString(ZString("Flags")), ZVariant(int32_t(f)));
      }
      if (i + 1 >= nextProbe) {
        ZMemoryStream probe;
        root.WriteXml(probe, false, false);
        if (probe.GetSize() >= 20 * 1000 * 1000) {
          return std::string(reinterpret_cast<const char*>(probe.Data()),
                             static_cast<size_t>(probe.GetSize()));
        }
        // Aim just past 20 MB from the size per package so far.
        int64_t perPackage = probe.GetSize() / (i + 1) + 1;
        nextProbe = std::max<int64_t>(i + 2, 20 * 1000 * 1000 / perPackage + 1);
      }
    }
  }();
  return bytes;
}

void ReadKv(benchmark::State& state) {
  const std::string& bytes = Database();
  for (auto _ : state) {
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZDataItem tree;
    tree.ReadXml(s, false);
    benchmark::DoNotOptimize(tree.SubItemCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void ReadPugixml(benchmark::State& state) {
  const std::string& bytes = Database();
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size());
    if (!r) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void ReadLibxml2(benchmark::State& state) {
  const std::string& bytes = Database();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "db.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE);
    if (doc == nullptr) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void WriteKv(benchmark::State& state) {
  const std::string& bytes = Database();
  ZMemoryStream in;
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZDataItem tree;
  tree.ReadXml(in, false);
  for (auto _ : state) {
    ZMemoryStream out;
    tree.WriteXml(out, false, false);
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void WritePugixml(benchmark::State& state) {
  const std::string& bytes = Database();
  pugi::xml_document doc;
  doc.load_buffer(bytes.data(), bytes.size());
  struct Sink : pugi::xml_writer {
    size_t n = 0;
    void write(const void*, size_t size) override { n += size; }
  };
  for (auto _ : state) {
    Sink sink;
    doc.save(sink, "\t");
    benchmark::DoNotOptimize(sink.n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK(ReadKv)->Name("BM_XmlReadVsPugixml/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPugixml)->Name("BM_XmlReadVsPugixml/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadKv)->Name("BM_XmlReadVsLibxml2/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLibxml2)->Name("BM_XmlReadVsLibxml2/peer")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteKv)->Name("BM_XmlWriteVsPugixml/kv")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePugixml)->Name("BM_XmlWriteVsPugixml/peer")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return kvbench::RunWithRatios(argc, argv);
}
