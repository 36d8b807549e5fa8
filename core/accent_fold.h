// Accent folding: a character from U+00C0 up becomes the first character of its
// canonical decomposition (é -> e); every other character stays as it is.
#pragma once

char16_t FoldAccent(char16_t c);
