// A text listing of what reading a style stored (global part and every element
// record), one value per line, for reviewing style files and comparing builds.
//
//   std::string text = DumpStyle(style);
#pragma once

#include <string>

class ZTexturedStyle;

std::string DumpStyle(ZTexturedStyle& style);
