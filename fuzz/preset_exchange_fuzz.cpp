// The online exchange's answer on arbitrary bytes: every line taken as a received
// preset, filed into a folder when newer than a fixed time stamp.
#include <cstdint>
#include <cstdlib>

#include "core/datetime.h"
#include "core/exception.h"
#include "io/memory_stream.h"
#include "presets/preset_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream answer;
  answer.Write(data, static_cast<int64_t>(size));
  answer.Seek(0, ZStream::kFromStart);
  ZDataItem folder(ZString("Directory"));
  ZDateTime previous;
  previous.year = 2024;
  previous.month = 3;
  previous.day = 7;
  previous.hour = 9;
  previous.minute = 5;
  ZExchangeTally tally = FileExchangeAnswer(answer, folder, previous, nullptr);
  if (tally.added != folder.SubItemCount()) std::abort();
  return 0;
}
