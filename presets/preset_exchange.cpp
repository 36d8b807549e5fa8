// The online preset exchange: one POST that may carry a preset of the user's and
// whose answer brings the presets others gave for the same manager name.
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/number_text.h"
#include "data/load_save.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/hex_stream.h"
#include "io/http.h"
#include "io/memory_stream.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "text/formatter.h"

using namespace presets_keys;

namespace {

const ZHashedKey kEMail = ZHashedKey::FromLiteral("EMail");
const ZHashedKey kPresetId = ZHashedKey::FromLiteral("PresetID");
const ZHashedKey kTimestamp = ZHashedKey::FromLiteral("Timestamp");

const char kProgressTitle[] = "Performing online preset exchange";

// Takes the line by value because it trims its own copy. Case and surrounding blanks do not
// matter: " ok\r\n" passes.
bool IsOk(ZString line) {
  line.TrimLeft();
  line.TrimRight();
  return line.EqualsNoCase(ZString("OK"));
}

// The bytes of a memory stream as text, one character a byte.
ZString StreamText(ZMemoryStream& stream) {
  return ZString::FromLatin1(reinterpret_cast<const char*>(stream.Data()), static_cast<int32_t>(stream.GetSize()));
}

// The hex stream passes its digits on to the memory stream, two for each byte of the written
// preset. The size limit on the sent text therefore counts digits, not bytes.
ZString HexOfPreset(const ZDataItem& preset) {
  ZMemoryStream digits;
  ZHexStream hex(&digits);
  preset.WriteXml(hex, true, false);
  return StreamText(digits);
}

// Used for the copy that is sent and, after the server's OK, for the user's own preset, so both
// carry the same stamp. The presence of the index is also what bars a preset from being submitted
// again.
void SetExchangeFields(ZDataItem& preset, const ZString& stamp, const ZString& managerName,
                       const ZString& eMail) {
  preset.SetAttribute(kExchangeIndex, ZVariant(stamp));
  preset.SetAttribute(kEMail, ZVariant(eMail));
  preset.SetAttribute(kPresetId, ZVariant(managerName));
}

void WriteLogLines(ZFileStream& log, int32_t handled, const ZDataItem& item, const ZString& line) {
  // This runs inside the try that guards each answer line. An exception that got out of here would
  // keep a good preset from being added, so a failed log write is swallowed or merely reported.
  try {
    ZString head;
    AssignFromFormatter(head, ZFormatter("PRESET {0}, {1}, src = {2}")
                                  .ArgInt(handled)
                                  .ArgString(item.GetAttributeText(kPresetId, ZString()))
                                  .ArgString(item.GetAttributeText(kEMail, ZString())));
    log.WriteLine(head);
    log.WriteLine(line);
    log.WriteLine(ZString());
  } catch (const ZException&) {
  } catch (...) {
    ReportSystemExceptionIn("OnlinePresetExchange log write");
  }
}

// Shows the progress of the run and ends its report however the run ends.
class ExchangeProgress {
 public:
  ExchangeProgress() { Questions().Progress(ZString(kProgressTitle), 0, 3); }
  // A total of 0 ends the report. Being in the destructor, this also runs on the early return for
  // a server error and when an exception leaves the run.
  ~ExchangeProgress() { Questions().Progress(ZString(kProgressTitle), 3, 0); }
  void Advance() {
    // The run calls this four times with a total of 3, so the position is held at 3 for the last
    // call.
    if (position_ < 3) ++position_;
    Questions().Progress(ZString(kProgressTitle), position_, 3);
  }

 private:
  int64_t position_ = 0;
};

}  // namespace

// Reads the answer line by line, each line being one preset in hexadecimal text, and adds to
// folder those stamped later than previous. A line that fails puts its message into the tally and
// the next one is read, so one bad line does not cost the others. Writing the tree to disk is left
// to the caller.
ZExchangeTally FileExchangeAnswer(ZStream& answer, ZDataItem& folder, const ZDateTime& previous, ZFileStream* log) {
  ZExchangeTally tally;
  int32_t handled = 0;
  ZString line;
  while (answer.ReadLine(line, false)) {
    line.TrimLeft();
    line.TrimRight();
    // Blank lines and OK lines, the leading status line included, are passed over before the
    // count, so handled numbers the preset lines only, from 0.
    if (line.IsEmpty() || IsOk(line)) continue;
    try {
      ZMemoryStream bytes;
      bytes.WriteHexText(line);
      // Writing left the position at the end, and Load reads from the current one.
      bytes.Seek(0, ZStream::kFromStart);
      ZDataItem item;
      // The limit is for the unpacked size, which a short line could otherwise drive far beyond
      // its own length.
      Load(item, bytes, ZPresetManager::kExchangeInflateLimit);
      ZDateTime index;
      // A preset without an index gives an empty text here, which Parse refuses with an exception,
      // so it ends up among the errors and is not added.
      index.Parse(item.GetAttributeText(kExchangeIndex, ZString()));
      // Strictly later: with previous at 09:05:00, a preset stamped 09:05:00 counts as already
      // downloaded and one stamped 09:05:01 is added.
      if (previous.ToMicroseconds() < index.ToMicroseconds()) {
        if (log != nullptr) WriteLogLines(*log, handled, item, line);
        ZDataItem* copy = folder.AddSubItem(item.Name());
        copy->Assign(item);
        // The favourite mark came with the sender's preset and says nothing about this user's
        // choice.
        copy->RemoveAttribute(kFavourite);
        ++tally.added;
      } else {
        ++tally.already;
      }
    } catch (const ZException& e) {
      tally.errors.Append(e.message).Append("\n");
    }
    // Failed and already known lines count too, so the number in the log is the line's place among
    // the answer's presets.
    ++handled;
  }
  return tally;
}

ZString ZPresetManager::GetExchangeAddress(const ZString& webAddress) {
  ZString address = webAddress;
  // The web address is expected without a slash at its end, as the appended part begins with one.
  return address.Append("/zonlinepresetexchangev11.php");
}

// Sends one request and files its answer; a null preset makes it a plain download. Returns the
// number of presets added, and 0 as well for a refusal, a "no" or an error, each of which except
// the "no" has been shown by then. Nothing in the tree changes before the server's OK.
int32_t ZPresetManager::RunOnlineExchange(ZDataItem* preset, void* parentWindow, const ZString& webAddress,
                                          const ZString& eMail) {
  (void)parentWindow;
  if (preset != nullptr) {
    // Downloaded presets keep the index they came with, so this turns away other people's presets
    // as well as those already submitted.
    if (preset->FindAttribute(kExchangeIndex) != nullptr) {
      ShowErrorMessage(ZString(
          "<l1>You need to select your own new preset to submit via the online preset exchange!</l1><p><p>The "
          "selected preset has already been submitted or hasn't been created by yourself. You cannot submit the "
          "same preset more than once. The success of the online preset exchange program depends on the "
          "community being able and willing to create and share good presets."));
      return 0;
    }
    ZString question;
    AssignFromFormatter(
        question,
        ZFormatter("<l2>You are going to submit the selected preset {0} via the online preset exchange system. "
                   "Please make sure the preset follows the rules:</l2><p><p>- The preset needs to be created by "
                   "yourself. You must not use a commercial preset you have obtained from some 3rd party for "
                   "example.<p><p>- The preset must not be a complete garbage. Please do not submit some random "
                   "nonsense just to test the feature for example.<p><p>- Please name your preset well. There may "
                   "be a pretty large number of presets for some plugins. It is therefore necessary to name them "
                   "well enough. The names don't need to make sense for creative causes for example, but names "
                   "such as 'my preset' or '123' are generally just wrong.<p><p><l2>Are you sure you want to "
                   "proceed?")
            .ArgString(preset->GetAttributeText(kName, ZString())));
    if (!AskQuestion(question, true, ZString(), false)) return 0;
  }

  int32_t added = 0;
  int32_t already = 0;
  ZString errors;
  try {
    // One stamp serves the sent copy, the request, the mark on the preset and the folder's
    // Timestamp. A preset sent now and met again in the next run's answer therefore equals the
    // folder's Timestamp, is not strictly later and counts as already downloaded.
    const ZString stamp = ZDateTime::NowUtc().ToText();
    // The fields go on the copy that is sent: the tree's preset is marked only once
    // the server took it, so a failed submission can be sent again.
    ZString presetText;
    if (preset != nullptr) {
      ZDataItem sent;
      sent.Assign(*preset);
      SetExchangeFields(sent, stamp, name_, eMail);
      presetText = HexOfPreset(sent);
    }
    // Checked before the progress report and the client exist, so an oversized preset is refused
    // without any connection. A text of exactly the limit passes.
    if (presetText.Length() > kExchangeMaxPresetText)
      ZException::Throw(ZString("Sorry, your presets exceed the maximum size. Please do not include any audio or "
                                "other huge data in your settings."));

    ExchangeProgress progress;
    ZMemoryStream answer;
    {
      ZString host, path;
      int16_t port = 0;
      SplitUrl(GetExchangeAddress(webAddress), host, path, port);
      std::vector<ZHttpField> fields = {{ZString("id"), name_},
                                        {ZString("cmd"), ZString("submit")},
                                        {ZString("preset"), presetText},
                                        {ZString("timestamp"), stamp},
                                        {ZString("email"), eMail}};
      ZHttpClient client;
      client.SetProtocols();
      client.SetMemoryLimit(kExchangeMaxAnswer);
      client.Post(host, path, &fields);
      progress.Advance();
      if (!client.Perform(1)) {
        // A transfer that broke off has a text of its own; without one, the HTTP status code is
        // the message.
        if (!client.errorText.IsEmpty()) ZException::Throw(client.errorText, zexception_code::kHttpError);
        throw ZExceptionFromFormatter(
            ZString(), ZFormatter("The server returned HTTP error {0}.").ArgInt(client.responseCode),
            zexception_code::kHttpError);
      }
      const ZString first = client.GetResponseText();
      if (!IsOk(first)) {
        ZString trimmed = first;
        trimmed.TrimLeft();
        trimmed.TrimRight();
        ZString message("Online Preset Exchange server reported an error:\n\n");
        message.Append(trimmed).Append("\n").Append(client.GetWholeResponseText());
        ShowErrorMessage(message);
        return 0;
      }
      // The server has accepted the preset at this point, so it is marked before the later steps,
      // which may still throw.
      if (preset != nullptr) SetExchangeFields(*preset, stamp, name_, eMail);
      client.GetResponseBytes(answer, kExchangeMaxAnswer);
    }
    progress.Advance();

    ZDataItem* folder = FindPresetDirectory(tree_, kOnlineExchange);
    if (folder == nullptr) {
      folder = tree_.AddSubItem(kDirectory);
      folder->SetAttribute(kDirectoryName, ZVariant(kOnlineExchange));
    }
    // Without a Timestamp on the folder, 1980 stands in for the last download, so every preset
    // with a later stamp is new.
    ZDateTime previous;
    previous.year = 1980;
    previous.month = 1;
    previous.day = 1;
    // The old Timestamp must be read before the next line overwrites it; otherwise the presets
    // would be compared with the time of this very run.
    if (folder->FindAttribute(kTimestamp) != nullptr) previous.Parse(folder->GetAttributeText(kTimestamp, ZString()));
    folder->SetAttribute(kTimestamp, ZVariant(stamp));

    answer.Seek(0, ZStream::kFromStart);
    ZFileStream log;
    // The log is kept only when DEBUG.xml exists in the user's data folder. If it cannot be
    // opened, the run goes on without one, as the filing below then gets a null log.
    try {
      if (ZFile::Exists(ZModuleDataPaths::GetDataPath_File_User(ZString("DEBUG.xml"), true)))
        log.Open(ZModuleDataPaths::GetDataPath_File_User(ZString("OnlinePresetExchangeLog.txt"), false),
                 ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    } catch (const ZException&) {
    } catch (...) {
      ReportSystemExceptionIn("OnlinePresetExchange log open");
    }

    ZExchangeTally tally = FileExchangeAnswer(answer, *folder, previous, log.IsOpen() ? &log : nullptr);
    added = tally.added;
    already = tally.already;
    errors = tally.errors;
    progress.Advance();
    // With nothing added the presets file is not written.
    if (added > 0 && IsBound()) {
      if (recordedPath_.IsEmpty()) recordedPath_ = GetPresetFilePath(false);
      WritePresetTree();
    }
    progress.Advance();
  } catch (const ZException& e) {
    ShowErrorMessage(MarkLabelText(e.message));
    return 0;
  }

  // Line errors do not make the run fail: they are shown first, and the normal result follows.
  if (!errors.IsEmpty()) {
    ZString message("There have been errors:\n\n");
    ShowInformation(message.Append(errors));
  }
  if (added > 0) {
    ZString message;
    AssignFromFormatter(message, ZFormatter("<l1>Preset download has successfully been finished.</l1><p><p>{0} new "
                                            "presets have been added to the folder ONLINE EXCHANGE. {1} presets "
                                            "have already been downloaded previously.")
                                     .ArgInt(added)
                                     .ArgInt(already));
    ShowInformation(message);
  } else {
    ShowInformation(ZString("<l1>Preset download has successfully been finished.</l1><p><p>No new presets are "
                            "currently available in the online preset exchange database."));
  }
  return added;
}
