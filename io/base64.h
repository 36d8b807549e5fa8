// Reading the base64 form that the framework writes (alphabet A-Z a-z 0-9 "+" "-",
// "=" padding; see EncodeBase64PlusMinus in io/stream.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"

// Decodes from character `from`: "=" ends the text, a line feed is skipped, and any
// other character outside the alphabet ends the decoding (the bytes decoded before
// it are kept).
std::vector<uint8_t> DecodeBase64PlusMinus(const ZString& text, int32_t from = 0);
