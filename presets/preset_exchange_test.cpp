/*
 * Runs the online exchange against a local HTTPS server, with a fixed clock and scripted answers
 * to the questions. A test sets the preset tree, writes the text the server is to give back, runs
 * the exchange, and then looks at the request received, the messages shown, the tree and the files
 * on disk. The server and its folder are shared by the whole suite, while the recorded requests,
 * the manager and the questions are fresh for each test. The last test searches for a preset whose
 * sent text has exactly the permitted length.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/questions.h"
#include "core/datetime.h"
#include "data/data_file.h"
#include "data/load_save.h"
#include "io/file.h"
#include "io/hex_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "presets/presets_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

using presets_test::Parse;

namespace {

using kvtest::U;

// 2024-03-07 10:00:00 UTC.
int64_t FixedClock() {
  return 1709805600000;
}

// Makes the same stream calls as the exchange does when it sends a preset, so an answer line built
// here has the form of a submitted one.
std::string HexLine(const std::string& xml) {
  ZDataItem item;
  Parse(item, xml);
  ZMemoryStream digits;
  ZHexStream hex(&digits);
  item.WriteXml(hex, true, false);
  return std::string(reinterpret_cast<const char*>(digits.Data()), static_cast<size_t>(digits.GetSize()));
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the percent sign: "%2D" becomes "-". A percent sign too
    // close to the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The body's fields in order, as name and decoded value.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // The body is cut at each "&" before decoding, so an escaped "&" inside a value does not split
  // it. The last field has no "&" after it; its end is set to the body's size, and the next start
  // lies beyond that and ends the loop.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string field = body.substr(start, end - start);
    size_t eq = field.find('=');
    out.emplace_back(field.substr(0, eq), PercentDecode(field.substr(eq + 1)));
    start = end + 1;
  }
  return out;
}

class ExchangeTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitHttpLibrary();
    files_ = new kvtest::TempDir();
    // The server is given this folder to serve from, so the folder is made first and deleted last.
    server_ = new kvtest::HttpsServer(files_->str());
    SetHttpCaBundle(U(server_->CaFile()));
  }
  static void TearDownTestSuite() {
    SetHttpCaBundle(ZString());
    delete server_;
    delete files_;
  }
  void SetUp() override {
    server_->ClearRequests();
    // The addresses under test name no port. This mapping sends the standard HTTPS port to the one
    // the test server listens on.
    SetHttpConnectTo(U("127.0.0.1:443:127.0.0.1:" + std::to_string(server_->Port())));
    webAddress_ = U("127.0.0.1/download");
    eMail_ = U("me@example.org");
    oldClock_ = ZDateTime::SetClock(&FixedClock);
    manager.SetSource(nullptr, ZString("zenvelope"), nullptr, ZString());
  }
  void TearDown() override {
    // The connection mapping and the clock are set process-wide, so both are put back for the
    // tests that follow.
    SetHttpConnectTo(ZString());
    ZDateTime::SetClock(oldClock_);
  }
  // Writes the file under the name that the exchange appends to the web address, so its text is
  // what the server returns.
  static void Answer(const std::string& body) { files_->Write("zonlinepresetexchangev11.php", body); }
  // Inside the tests this name hides the global Load, hence the "::Load" where a sent preset is
  // read back.
  void Load(const std::string& xml) {
    Parse(manager.Tree(), xml);
    manager.RememberFileState();
  }
  std::string PresetsFile() const { return manager.GetPresetFilePath(false).ToUtf8(); }
  ZDataItem* Exchange() { return FindPresetDirectory(manager.Tree(), ZString("ONLINE EXCHANGE")); }
  int32_t Run(ZDataItem* preset) {
    // The scripted questions are in place for this one call only.
    ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
    return manager.RunOnlineExchange(preset, nullptr, webAddress_, eMail_);
  }

  // The maker's web address and the user's e-mail address the exchange is handed.
  ZString webAddress_;
  ZString eMail_;
  static kvtest::TempDir* files_;
  static kvtest::HttpsServer* server_;
  presets_test::IsolatedFolders folders;
  ZScriptedQuestions questions;
  ZPresetManager manager;
  ZDateTime::Clock oldClock_ = nullptr;
};

kvtest::TempDir* ExchangeTest::files_ = nullptr;
kvtest::HttpsServer* ExchangeTest::server_ = nullptr;

TEST_F(ExchangeTest, DownloadSendsTheFieldsInOrderAndFilesOnlyStrictlyNewerPresets) {
  Load("<t><Directory Name='ONLINE EXCHANGE' Timestamp='2024-03-07 09:05:00'/></t>");
  folders.dir.Write("data/Vantrosk/DEBUG.xml", "<debug/>");
  const std::string same = HexLine("<preset name='Same' ExchangeIndex='2024-03-07 09:05:00'/>");
  const std::string newer =
      HexLine("<preset name='Newer' Favourite='1' ExchangeIndex='2024-03-07 09:05:01' PresetID='zenvelope' "
              "EMail='other@example.org'/>");
  // The status line has a leading blank, small letters and a CR, and a blank line and a second OK
  // stand between the presets; none of them may count as a preset.
  Answer(" ok\r\n" + same + "\r\n\nOK\n" + newer + "\n");

  EXPECT_EQ(Run(nullptr), 1);

  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/download/zonlinepresetexchangev11.php");
  // The preset field is sent even when empty. Punctuation in the values is escaped too: "-" goes
  // as %2D and "." as %2E.
  EXPECT_EQ(requests[0].body,
            "id=zenvelope&cmd=submit&preset=&timestamp=2024%2D03%2D07%2010%3A00%3A00&email=me%40example%2Eorg");
  ZDataItem* exchange = Exchange();
  ASSERT_NE(exchange, nullptr);
  // The folder's stamp has moved from 09:05:00 to the clock's time, which the next download will
  // compare with.
  EXPECT_EQ(exchange->GetAttributeText(ZHashedKey("Timestamp"), ZString()).ToUtf8(), "2024-03-07 10:00:00");
  ASSERT_EQ(exchange->SubItemCount(), 1);
  EXPECT_EQ(exchange->FirstSubItem()->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(), "Newer");
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_NE(questions.asked[0].find("1 new presets have been added to the folder ONLINE EXCHANGE. 1 presets have "
                                    "already been downloaded previously."),
            std::string::npos)
      << questions.asked[0];

  // Written at once, packed, without the favourite mark.
  ZDataItem onDisk;
  LoadDataTreeFromFile(onDisk, U(PresetsFile()));
  ZDataItem* written = FindPresetDirectory(onDisk, ZString("ONLINE EXCHANGE"))->FirstSubItem();
  ASSERT_NE(written, nullptr);
  EXPECT_NE(written->FindAttribute(ZHashedKey("compressed")), nullptr);
  EXPECT_EQ(written->FindAttribute(ZHashedKey("Favourite")), nullptr);

  // Numbering starts at 0 and includes presets already known. The first one is number 0 and is not
  // logged, so the single entry reads "PRESET 1".
  EXPECT_EQ(folders.dir.Read("data/Vantrosk/OnlinePresetExchangeLog.txt"),
            "PRESET 1, zenvelope, src = other@example.org\r\n" + newer + "\r\n\r\n");
}

TEST_F(ExchangeTest, AnOkWithoutPresetsMakesTheFolderAndWritesNoFile) {
  Load("<t><preset name='Mine'/></t>");
  Answer("OK");
  EXPECT_EQ(Run(nullptr), 0);
  ASSERT_NE(Exchange(), nullptr);
  EXPECT_EQ(Exchange()->GetAttributeText(ZHashedKey("Timestamp"), ZString()).ToUtf8(), "2024-03-07 10:00:00");
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_NE(questions.asked[0].find("No new presets are currently available"), std::string::npos);
  // The folder and its stamp exist in memory only, since a download that adds nothing does not
  // write the presets file.
  EXPECT_FALSE(ZFile::Exists(U(PresetsFile())));
}

TEST_F(ExchangeTest, BadLinesAreReportedAndTheOthersStillHandled) {
  // No folder yet: every valid stamp after 1980 is new.
  std::string odd = HexLine("<preset name='Odd' ExchangeIndex='2020-01-01 00:00:00'/>") + "7";
  Answer("OK\n" + odd + "\n12G4\n" + HexLine("<preset name='NoStamp'/>") + "\n" +
         HexLine("<preset name='Fine' ExchangeIndex='2024-01-01 00:00:00'/>") + "\n");
  // Odd and Fine are added. The line "12G4" fails as hexadecimal text and NoStamp for its missing
  // date, which gives the two error lines below, in the order of the answer.
  EXPECT_EQ(Run(nullptr), 2);
  ASSERT_EQ(questions.asked.size(), 2u);
  EXPECT_EQ(questions.asked[0],
            "There have been errors:\n\nInvalid character to be converted to a number.\nInvalid datetime format.\n");
  EXPECT_EQ(Exchange()->SubItemCount(), 2);
}

TEST_F(ExchangeTest, SubmissionSendsAMarkedCopyAndMarksThePresetOnlyAfterOk) {
  Load("<t><preset name='Mine' info='by me' level='3'/></t>");
  ZDataItem* mine = manager.Tree().FirstSubItem();

  // The server fails: nothing marked, so the same preset can go again.
  webAddress_ = U("127.0.0.1/fault/status=500/download");
  // One "yes" for each of the first two runs. The third is refused before the question and needs
  // no answer.
  questions.answers = {1, 1};
  Answer("OK\n");
  EXPECT_EQ(Run(mine), 0);
  EXPECT_EQ(questions.asked.back(), "The server returned HTTP error 500.");
  EXPECT_EQ(mine->FindAttribute(ZHashedKey("ExchangeIndex")), nullptr);

  webAddress_ = U("127.0.0.1/download");
  server_->ClearRequests();
  // The result counts downloads, so a successful submission whose answer brings no presets still
  // returns 0.
  EXPECT_EQ(Run(mine), 0);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto fields = Fields(requests[0].body);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[2].first, "preset");
  ZMemoryStream bytes;
  bytes.WriteHexText(U(fields[2].second));
  bytes.Seek(0, ZStream::kFromStart);
  ZDataItem sent;
  ::Load(sent, bytes);
  // The copy keeps the preset's own attributes and has the three exchange fields after them.
  EXPECT_EQ(kvtest::Dump(sent),
            "preset[name=\"Mine\"][info=\"by me\"][level=\"3\"][ExchangeIndex=\"2024-03-07 10:00:00\"]"
            "[EMail=\"me@example.org\"][PresetID=\"zenvelope\"]");
  EXPECT_EQ(mine->GetAttributeText(ZHashedKey("ExchangeIndex"), ZString()).ToUtf8(), "2024-03-07 10:00:00");

  // Marked now: refused before anything is sent.
  server_->ClearRequests();
  questions.asked.clear();
  EXPECT_EQ(Run(mine), 0);
  EXPECT_TRUE(server_->Requests().empty());
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0].rfind("<l1>You need to select your own new preset", 0), 0u);
}

TEST_F(ExchangeTest, AnsweringNoSendsNothing) {
  Load("<t><preset name='Mine'/></t>");
  questions.answers = {0};
  EXPECT_EQ(Run(manager.Tree().FirstSubItem()), 0);
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(ExchangeTest, FailuresEndTheRunWithTheirMessage) {
  struct Case {
    const char* address;
    const char* answer;
    const char* shown;  // the start of the error box's text
  };
  // The first two cases differ in kind: an error status ends the transfer step, while the HTML
  // page arrives normally and fails because its first line is not OK. The message gives that first
  // line and then the whole answer, so "Database is down" appears twice. In the last case the
  // answer begins with OK, but the transfer breaks off, so nothing is filed.
  const Case cases[] = {
      {"127.0.0.1/fault/status=404/download", "OK\n", "The server returned HTTP error 404."},
      {"127.0.0.1/fault/html/download", "OK\n",
       "Online Preset Exchange server reported an error:\n\n<!DOCTYPE html>\n<!DOCTYPE html>\n<html>"},
      {"127.0.0.1/download", "Database is down\n",
       "Online Preset Exchange server reported an error:\n\nDatabase is down\nDatabase is down\n"},
      {"127.0.0.1/fault/drop=10/download", "OK\n0123456789ABCDEF0123456789\n", "Transferred a partial file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // Each case starts from an empty tree, so the check for a missing folder below speaks for that
    // case alone.
    Load("<t/>");
    questions.asked.clear();
    webAddress_ = U(c.address);
    Answer(c.answer);
    EXPECT_EQ(Run(nullptr), 0);
    ASSERT_EQ(questions.asked.size(), 1u);
    // Searching backwards from position 0 can match only there, which makes this a test for how
    // the text begins.
    EXPECT_EQ(questions.asked[0].rfind(c.shown, 0), 0u) << questions.asked[0];
    // The folder is made only after a complete answer that begins with OK.
    EXPECT_EQ(Exchange(), nullptr);
  }
}

// The hexadecimal text of the copy that is sent when the preset's "data" holds the
// first n letters of noise.
size_t SentLength(ZDataItem& preset, const std::string& noise, size_t n) {
  preset.SetAttribute(ZHashedKey("data"), ZVariant(U(noise.substr(0, n))));
  ZDataItem sent;
  sent.Assign(preset);
  // Must give the same three fields, in the same order and with the same values, as the real run;
  // the text is compressed, so a difference in any of them could change the length.
  sent.SetAttribute(ZHashedKey("ExchangeIndex"), ZVariant(U("2024-03-07 10:00:00")));
  sent.SetAttribute(ZHashedKey("EMail"), ZVariant(U("me@example.org")));
  sent.SetAttribute(ZHashedKey("PresetID"), ZVariant(U("zenvelope")));
  ZMemoryStream digits;
  ZHexStream hex(&digits);
  sent.WriteXml(hex, true, false);
  return static_cast<size_t>(digits.GetSize());
}

// A count of letters whose sent text is exactly target characters long; 0 when
// the search finds none.
size_t LettersFor(ZDataItem& preset, const std::string& noise, size_t target) {
  // The search starts a little below the expected count. The noise must be longer than the count
  // sought, because a substring stops at its end and the length would no longer grow.
  size_t n = 6900000;
  for (int i = 0; i < 40; ++i) {
    const size_t length = SentLength(preset, noise, n);
    // The last measurement has left exactly these n letters in the preset's "data", so the caller
    // can submit the preset as it stands.
    if (length == target) return n;
    // Each letter adds a little over one digit; near the target, single steps.
    const int64_t diff = static_cast<int64_t>(target) - static_cast<int64_t>(length);
    // A random letter carries about 4.7 bits, or nearly 1.18 digits, so 5/6 of a letter for each
    // missing digit closes in without overshooting: 12 digits short gives 10 more letters. A
    // difference of 1 rounds to 0, which the next line turns into a single step.
    int64_t step = diff * 5 / 6;
    if (step == 0) step = diff > 0 ? 1 : -1;
    n = static_cast<size_t>(static_cast<int64_t>(n) + step);
  }
  return 0;
}

TEST_F(ExchangeTest, APresetOfExactlyTheLimitIsSentAndOneByteMoreIsRefused) {
  // Random letters compress to about 60 %: some count of them makes 4 MiB compressed.
  uint64_t state = 7;
  std::string noise(7400000, 'a');
  for (char& ch : noise) {
    // A fixed seed gives the same letters on every run. The shift drops the low bits, which repeat
    // after short periods in a generator of this kind.
    state = state * 6364136223846793005u + 1442695040888963407u;
    ch = static_cast<char>('a' + (state >> 33) % 26);
  }
  Load("<t><preset name='Huge'/></t>");
  ZDataItem* huge = manager.Tree().FirstSubItem();
  const size_t limit = static_cast<size_t>(ZPresetManager::kExchangeMaxPresetText);
  // One byte is two digits, so the smallest length above the limit is two more.
  const size_t over = LettersFor(*huge, noise, limit + 2);
  ASSERT_NE(over, 0u);
  // The size is checked after the question, so the refused run uses up a "yes" as well.
  questions.answers = {1, 1};
  Answer("OK\n");
  EXPECT_EQ(Run(huge), 0);
  EXPECT_TRUE(server_->Requests().empty());
  EXPECT_EQ(questions.asked.back(),
            "Sorry, your presets exceed the maximum size. Please do not include any audio or other huge data in "
            "your settings.");
  // The refused preset must stay unmarked; with a mark, the second run would be turned away before
  // its size was looked at.
  EXPECT_EQ(huge->FindAttribute(ZHashedKey("ExchangeIndex")), nullptr);

  // Searching again replaces the oversized "data" with the letters that meet the limit exactly.
  const size_t exact = LettersFor(*huge, noise, limit);
  ASSERT_NE(exact, 0u);
  questions.asked.clear();
  EXPECT_EQ(Run(huge), 0);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u) << questions.asked.back();
  const auto fields = Fields(requests[0].body);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[2].second.size(), limit);
  EXPECT_NE(questions.asked.back().find("No new presets are currently available"), std::string::npos);
  EXPECT_NE(huge->FindAttribute(ZHashedKey("ExchangeIndex")), nullptr);
}

}  // namespace
