// The text/uri-list of a file drop: one URI a line (CR LF or LF), '#' lines are
// comments. Only local file URIs give names ("file:///p", "file://localhost/p",
// "file:/p"); other schemes, other hosts, relative forms and broken or zero
// percent escapes are refused. Names are percent-decoded UTF-8 and never cut.
#pragma once

#include <string_view>
#include <vector>

#include "core/string.h"

namespace kv::gui_internal {

std::vector<ZString> ParseUriList(std::string_view text);

}  // namespace kv::gui_internal
