// Reading and writing XML: our reader building a data tree against pugixml and
// libxml2 building theirs from the same bytes, on real-world files from installed
// packages (those present at run time; missing ones are skipped) and on the
// generated 20 MB database; our writer against pugixml's on the database.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_ratio.h"
#include "bench/database_fixture.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace {

// Configuration files, schemas, lists, SVG and a large MIME database, 10 KB to 3 MB.
const char* const kCorpus[] = {
    "/usr/share/mime/packages/freedesktop.org.xml",
    "/usr/share/xml/iso-codes/iso_639-3.xml",
    "/usr/share/xml/iso-codes/iso_3166-2.xml",
    "/usr/share/xml/iso-codes/iso_4217.xml",
    "/usr/share/X11/xkb/rules/evdev.xml",
    "/usr/share/drirc.d/00-mesa-defaults.conf",
    "/usr/share/dbus-1/interfaces/org.freedesktop.PackageKit.xml",
    "/usr/share/gdb/syscalls/amd64-linux.xml",
    "/usr/share/fontconfig/conf.avail/30-metric-aliases.conf",
    "/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml",
    "/usr/share/icons/hicolor/scalable/apps/gvim.svg",
    "/usr/share/doc/postgresql-common/dependencies.svg",
    "/usr/share/sgml/X11/dbs/masterdb.html.xml",
    "/etc/maven/settings.xml",
};

struct Document {
  std::string name;
  std::string bytes;
};

// The reader's dialect skips a declaration up to its first '>', so an internal DTD
// subset ("<!DOCTYPE x [ ... ]>") would leave text outside the root: every reader
// gets the document without it.
std::string WithoutInternalSubset(std::string text) {
  size_t at = text.find("<!DOCTYPE");
  if (at == std::string::npos) return text;
  size_t open = text.find('[', at), close = text.find('>', at);
  if (open == std::string::npos || close < open) return text;
  size_t end = text.find("]", open);
  while (end != std::string::npos) {
    size_t k = text.find_first_not_of(" \t\r\n", end + 1);
    if (k != std::string::npos && text[k] == '>') {
      text.erase(at, k + 1 - at);
      return text;
    }
    end = text.find(']', end + 1);
  }
  return text;
}

bool ReadsWithKv(const std::string& bytes) {
  try {
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZDataItem tree;
    tree.ReadXml(s, false);
    return true;
  } catch (const ZException&) {
    return false;
  }
}

std::vector<Document>& Documents() {
  static std::vector<Document> docs;
  return docs;
}

void ReadKv(benchmark::State& state, const std::string* bytes) {
  for (auto _ : state) {
    ZMemoryStream s;
    s.Attach(bytes->data(), static_cast<int64_t>(bytes->size()));
    ZDataItem tree;
    tree.ReadXml(s, false);
    benchmark::DoNotOptimize(tree.SubItemCount());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

void ReadPugixml(benchmark::State& state, const std::string* bytes) {
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(bytes->data(), bytes->size());
    if (!r) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

void ReadLibxml2(benchmark::State& state, const std::string* bytes) {
  for (auto _ : state) {
    // Recovering: a stray '&' in a real-world file would otherwise stop it early.
    xmlDocPtr doc = xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), "doc.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_RECOVER | XML_PARSE_NOERROR |
                                      XML_PARSE_NOWARNING);
    if (doc == nullptr) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

// Counts what is written and keeps nothing, as the sink pugixml writes to below:
// the writers are compared, not the growth of a 20 MB memory block.
class CountingStream : public ZStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void*, int64_t count) override { n += count; }
  int64_t n = 0;
};

void WriteKv(benchmark::State& state) {
  const std::string& bytes = kvbench::DatabaseXml();
  ZMemoryStream in;
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZDataItem tree;
  tree.ReadXml(in, false);
  for (auto _ : state) {
    CountingStream out;
    tree.WriteXml(out, false, false);
    benchmark::DoNotOptimize(out.n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void WritePugixml(benchmark::State& state) {
  const std::string& bytes = kvbench::DatabaseXml();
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

// Ours and each peer in turn on every document.
void Register() {
  std::vector<Document>& docs = Documents();
  for (const char* path : kCorpus) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    std::string bytes = WithoutInternalSubset(text.str());
    if (!ReadsWithKv(bytes)) {
      std::fprintf(stderr, "skipped %s: not in the reader's dialect\n", path);
      continue;
    }
    docs.push_back({name, std::move(bytes)});
  }
  docs.push_back({"database-20MB", kvbench::DatabaseXml()});
  for (const Document& d : docs) {
    const std::string* bytes = &d.bytes;
    std::string pugi = "BM_XmlReadVsPugixml/" + d.name;
    std::string libxml2 = "BM_XmlReadVsLibxml2/" + d.name;
    benchmark::RegisterBenchmark((pugi + "/kv").c_str(), ReadKv, bytes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((pugi + "/peer").c_str(), ReadPugixml, bytes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((libxml2 + "/kv").c_str(), ReadKv, bytes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((libxml2 + "/peer").c_str(), ReadLibxml2, bytes)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("BM_XmlWriteVsPugixml/kv", WriteKv)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_XmlWriteVsPugixml/peer", WritePugixml)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  // Fixed allocator thresholds: glibc otherwise moves them as large blocks are
  // freed, so whether a pass over the 20 MB document takes its blocks from the
  // kernel afresh (page faults on every pass, at four times the cost) would hang
  // on what ran before, on either side.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  Register();
  return kvbench::RunWithRatios(argc, argv);
}
