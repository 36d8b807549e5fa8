// Response header lines and URLs from the network: every line is taken apart without a crash,
// and what is kept or split keeps its shape.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/http.h"

// Puts one input through separate checks: first as header lines handed one at a time to OnHeader,
// then as one Latin-1 text given to SplitUrl and to UrlEncode. The client is built on the first
// run and reused by later ones, so its header list is emptied before the lines go in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ZHttpClient* client = [] {
    InitHttpLibrary();
    return new ZHttpClient();
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  client->responseHeaders.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find('\n', at);
    // A line keeps its newline, and a last one without it runs to the end: "a:b\nc" gives "a:b\n"
    // and then "c".
    end = end == std::string::npos ? bytes.size() : end + 1;
    std::string line = bytes.substr(at, end - at);
    if (ZHttpClient::OnHeader(line.data(), 1, line.size(), client) != line.size()) std::abort();
    at = end;
  }
  for (const ZHttpHeader& h : client->responseHeaders) {
    const ZShortString& key = h.key.text;
    if (key.IsEmpty() || key.Find(":") >= 0) std::abort();
    if (!h.value.IsEmpty() && (h.value[0] == u' ' || h.value[0] == u'\t')) std::abort();
    int32_t last = h.value.Length() - 1;
    if (last >= 0 && (h.value[last] == u'\r' || h.value[last] == u'\n')) std::abort();
  }

  ZString text = ZString::FromLatin1(bytes.data(), static_cast<int32_t>(bytes.size()));
  ZString host, path;
  int16_t port = 0;
  SplitUrl(text, host, path, port);
  if (path.IsEmpty() || path[0] != u'/' || host.Find("/") >= 0 || host.Find(":") >= 0 || port == 0)
    std::abort();
  std::string encoded = UrlEncode(text, "").ToUtf8();
  for (char c : encoded)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '%'))
      std::abort();
  return 0;
}
