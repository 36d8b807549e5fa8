// The placeholder table built from an installation definition tree (XML or ZBX, as
// the server sends it): whatever the "directory" items say, building the table and
// expanding every placeholder ends, with results of a path's size at most.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/questions.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "manager/engine/components.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/plugin_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The error boxes of broken items go nowhere.
  static ZConsoleQuestions quiet([](const ZString&) {});
  ZSlot<ZQuestions>::Override answer(g_questionsSlot, &quiet);
  ZRunContext run;
  ZManagerModel model(run);
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  try {
    model.installationDefinition.Load(in);
  } catch (const ZException&) {
    return 0;
  }
  BuildPathPlaceholders(model);
  // Each level of the expansion stops growing at its limit plus what one nested
  // placeholder brought, and no placeholder nests inside itself.
  int64_t longestValue = 0;
  for (const ZString& value : model.placeholderValues) longestValue = std::max<int64_t>(longestValue, value.Length());
  const int64_t bound = (model.placeholderNames.Count() + 1) * (32768 + longestValue);
  for (int32_t i = 0; i < model.placeholderNames.Count(); ++i)
    if (ExpandPlaceholders(model, model.placeholderNames[i]).Length() > bound) std::abort();
  return 0;
}
