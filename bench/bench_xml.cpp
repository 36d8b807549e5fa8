// Reading and writing a generated 20 MB XML database: our reader building a data
// tree against pugixml and libxml2 building theirs from the same bytes, and our
// writer against pugixml's.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>

#include "bench/bench_ratio.h"
#include "bench/database_fixture.h"
#include "data/data_item.h"
#include "io/memory_stream.h"

namespace {

const std::string& Database() {
  return kvbench::DatabaseXml();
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
