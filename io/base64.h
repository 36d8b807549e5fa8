// The framework's base64 form of bytes: alphabet A-Z a-z 0-9 "+" "-" (the 64th
// symbol is "-"), "=" padding, no line breaks. The data tree's "$" text, the
// string cipher and the variant's byte text all use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/string.h"

// Appends the base64 form of n bytes (4 characters per started group of 3).
void AppendBase64PlusMinus(ZString& out, const uint8_t* bytes, size_t n);

// Decodes from character `from`: a line feed is skipped, "=" ends the text (a
// partial group is kept), any other character outside the alphabet ends the
// decoding and drops the partial group before it.
std::vector<uint8_t> DecodeBase64PlusMinus(const ZString& text, int32_t from = 0);
