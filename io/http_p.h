// Shared between the request and the download halves of ZHttpClient.
#pragma once

#include <string>
#include <string_view>

#include "core/string.h"

struct DownloadProgress;

namespace kv::io_internal {

// Each byte one character of the same value, up to the first zero byte.
ZString Latin1(std::string_view bytes);
[[noreturn]] void Throw(const ZString& message);
[[noreturn]] void Throw(const std::string& message);
// The record's fraction, read under its lock.
double ProgressFraction(DownloadProgress* progress);

}  // namespace kv::io_internal
