// The drop's uri-list: which lines give names, and how they decode.
#include "gui/window/x11/uri_list.h"

#include <gtest/gtest.h>

using kv::gui_internal::ParseUriList;

namespace {

// Goes back to UTF-8 so that the cases compare as plain byte strings.
std::vector<std::string> Names(std::string_view text) {
  std::vector<std::string> out;
  for (const ZString& n : ParseUriList(text)) out.push_back(n.ToUtf8());
  return out;
}

// Some cases mix good and bad lines in one text, so a refused line must also leave its neighbours'
// names intact.
TEST(UriList, LocalFileUrisDecodeAndOthersAreRefused) {
  struct Case { std::string in; std::vector<std::string> out; };
  std::string longName(3000, 'n');
  // In the escape case four lines fail (one digit, no hex digits, a zero byte, a query), while %2F
  // at the very end still decodes, giving /ok/.
  for (const Case& k : std::vector<Case>{
           {"file:///home/u/a%20b.wav\r\nfile:///tmp/%C3%A9t%C3%A9.fxp\r\n", {"/home/u/a b.wav", "/tmp/\xC3\xA9t\xC3\xA9.fxp"}},
           {"# comment\nfile://localhost/x\n\n  file:/y  \n", {"/x", "/y"}},
           {"FILE:///Upper", {"/Upper"}},
           {"http://host/x\nfile://other/x\nfile:relative\nfile://\nx.wav\n", {}},
           {"file:///a%2\nfile:///a%zz\nfile:///a%00b\nfile:///a?q\nfile:///ok%2F", {"/ok/"}},
           {"file://localhostx/a\nfile:///" + longName, {"/" + longName}},  // never cut
       })
    EXPECT_EQ(Names(k.in), k.out) << k.in;
}

}  // namespace
