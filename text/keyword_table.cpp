#include "text/keyword_table.h"

#include <cstring>
#include <vector>

namespace kv::text_internal {

uint32_t KeywordHash(const kv::core_internal::Source& text, int32_t prefixLength) {
  int32_t n = text.length < prefixLength ? text.length : prefixLength;
  if (n < 1) return 1;
  uint32_t h = 1;
  for (int32_t i = 0; i < n; ++i) {
    // Only A-Z are lowered and only the low byte counts, so an 8-bit text and its
    // UTF-16 copy hash alike.
    uint32_t c = text.At(i);
    if (static_cast<uint16_t>(c - 65) < 26) c += 32;
    int32_t low = static_cast<int8_t>(static_cast<uint8_t>(c));
    h ^= static_cast<uint32_t>(low) * static_cast<uint32_t>(i + 5);
  }
  return h;
}

bool KeywordEquals(const kv::core_internal::Source& text, const char* keyword) {
  // An entry without a name stands for a value that has none; nothing finds it.
  if (!*keyword) return false;
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  return kv::core_internal::CompareRange(text, 0, kw, 0, 0x7fffffff, true) == 0;
}

namespace {

uint32_t HomeOf(const char* keyword, int32_t prefixLength, int32_t n) {
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  return KeywordHash(kw, prefixLength) % static_cast<uint32_t>(n);
}

}  // namespace

int32_t ChoosePrefixLength(const char* const* keywords, int32_t n) {
  int32_t maxLen = 0;
  for (int32_t i = 0; i < n; ++i)
    maxLen = std::max<int32_t>(maxLen, static_cast<int32_t>(std::strlen(keywords[i])));
  if (maxLen < 1) return 1;
  int64_t best = 2147483647;
  int32_t bestL = 1;
  std::vector<int32_t> count(static_cast<size_t>(n));
  for (int32_t L = 1; L <= maxLen; ++L) {
    std::fill(count.begin(), count.end(), 0);
    for (int32_t i = 0; i < n; ++i) ++count[HomeOf(keywords[i], L, n)];
    int32_t maxCount = 0;
    int64_t sum = 0;
    for (int32_t c : count) {
      maxCount = std::max(maxCount, c);
      sum += std::max(c, 1);
    }
    int64_t score = (sum - n) * std::max(maxCount, 0);
    if (score + L < best) {
      if (maxCount < 3) return L;
      best = score + L / 4;
      bestL = L;
    }
  }
  return bestL;
}

void PlaceKeywords(const char* const* keywords, int32_t n, int32_t prefixLength, int32_t* slotKeyword,
                   int32_t* slotNext) {
  std::vector<char> taken(static_cast<size_t>(n), 0), placed(static_cast<size_t>(n), 0);
  for (int32_t s = 0; s < n; ++s) slotNext[s] = n;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    if (!taken[home]) {
      taken[home] = 1;
      placed[i] = 1;
      slotKeyword[home] = i;
    }
  }
  int32_t from = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (placed[i]) continue;
    int32_t s = from;
    while (taken[s]) ++s;  // n keywords, n slots: a free one is always left
    taken[s] = 1;
    slotKeyword[s] = i;
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    slotNext[s] = slotNext[home];
    slotNext[home] = s;
    from = s + 1;
  }
}

}  // namespace kv::text_internal

#define KV_KEYWORD_TABLE(name, n, ...)                  \
  ZKeywordTable<n>& name() {                            \
    static const char* const kWords[n] = {__VA_ARGS__}; \
    static ZKeywordTable<n> table(kWords);              \
    return table;                                       \
  }

KV_KEYWORD_TABLE(EnvelopeSegmentTypeNames, 13, "Mode 1", "Mode 2", "Mode 3", "Free 1", "Double 1", "Double 2",
                 "Smooth 1", "Smooth 2", "Stairs", "Pulses", "Saw", "Triangles", "Sines")
KV_KEYWORD_TABLE(EnvelopeSmoothingTypeNames, 2, "Mode 1", "Mode 2")
KV_KEYWORD_TABLE(EnvelopeModeNames, 3, "Normal", "Drawing", "Bells")
KV_KEYWORD_TABLE(GeneratorModeNames, 2, "Normal", "Harmonics")
KV_KEYWORD_TABLE(DetectionModeNames, 3, "Quick", "Accurate by detection", "Accurate by pitch")
KV_KEYWORD_TABLE(FontNames, 8, "normal", "bold", "italic", "small", "large1", "large2", "large3", "large4")
KV_KEYWORD_TABLE(CornerTargetNames, 8, "corner0", "corner1", "corner2", "corner3", "left", "top", "right",
                 "bottom")
KV_KEYWORD_TABLE(HorizontalAlignNames, 3, "Left", "Center", "Right")
KV_KEYWORD_TABLE(VerticalAlignNames, 3, "Top", "Center", "Bottom")
KV_KEYWORD_TABLE(ThreadPriorityNames, 7, "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical")
KV_KEYWORD_TABLE(CheckStateNames, 3, "off", "on", "grayed")
KV_KEYWORD_TABLE(ColorizationAlgorithmNames, 3, "Full brightness", "Linear brightness",
                 "Brightness only saturated")
KV_KEYWORD_TABLE(GradientTypeNames, 8, "Vertical", "Vertical inverted", "Vertical double",
                 "Vertical double inverted", "Horizontal", "Horizontal inverted", "Horizontal double",
                 "Horizontal double inverted")
KV_KEYWORD_TABLE(StyleMetricNames, 50, "XSpaceInZContent", "YSpaceInZContent", "XBorderInZContent",
                 "YBorderInZContent", "DefLayoutSpace", "DefGridLayoutSpace", "ScrollerLayoutSpace",
                 "LabelSpace", "DefaultListBoxItemHeight", "ListBoxItemCheckBoxSize", "DefaultTreeItemHeight",
                 "TreeItemCheckBoxSize", "TabSetLeftSize", "TabSetRightSize", "TabSetOverlapSize",
                 "MenuBarLeftSize", "MenuBarRightSize", "MenuBarOverlapSize", "MaxStdIconSizeX",
                 "MaxStdIconSizeY", "MaxStdBitmapSizeX", "MaxStdBitmapSizeY", "HSplitterSize",
                 "VSplitterSize", "WindowBorderSizeX", "WindowBorderSizeY", "NoColor2ForTextAndShapes",
                 "AutoColorInvertLimit", "AutoColorInvertPhysical", "BarMeterLineSize", "BarMeterAlpha",
                 "BarMeterBackgroundAlpha", "BarMeterColorize", "BarMeterMinLightness", "SelectorGradient",
                 "SelectorAlpha", "ValueButtonAlpha", "ValueButtonColorize", "GraphGridAlpha",
                 "GraphGridSmallAlpha", "GraphUnitsAlpha", "PointGraphAlpha", "PointGraphAxisAlpha",
                 "UnitAlphaValueButton", "UnitAlphaSwitcher", "UnitAlphaTracker", "UnitAlphaProgressBar",
                 "UnitColorizeValueButton", "UnitColorizeSwitcher", "UnitColorizeTracker")

KV_KEYWORD_TABLE(StdBitmapNames, 5, "yes", "no", "notice", "question", "exclamation")
KV_KEYWORD_TABLE(StdColorNames, 5, "text", "shape", "red", "green", "blue")
KV_KEYWORD_TABLE(ModalValueNames, 5, "none", "ok", "cancel", "yes", "no")
KV_KEYWORD_TABLE(FillModeNames, 5, "Stretch", "HPattern", "VPattern", "Pattern", "Disabled")
KV_KEYWORD_TABLE(AlignmentNames, 11, "center,center", "left,center", "right,center", "yyy", "center,top",
                 "left,top", "right,top", "xxx", "center,bottom", "left,bottom", "right,bottom")
KV_KEYWORD_TABLE(CornerTypeNames, 11, "Normal", "Round", "Round exterior", "Round left line",
                 "Round right line", "Round left & right line", "Round top line", "Round bottom line",
                 "Round top & bottom line", "Triangle", "Triangle exterior")
KV_KEYWORD_TABLE(StdCursorNames, 16, "arrow", "wait", "cross", "ibeam", "link", "no", "pen", "eraser",
                 "selection", "move", "size", "arrowud", "arrowlr", "hollow", "", "")
KV_KEYWORD_TABLE(StdIconNames, 138, "left", "right", "up", "down", "leftthin", "rightthin", "upthin",
                 "downthin", "righttriangle", "lefttriangle", "uptriangle", "downtriangle", "add", "delete",
                 "duplicate", "report", "list", "eye", "rotate-left", "rotate-right", "reorder", "sort",
                 "sortdown", "minus", "mul", "div", "close", "maximize", "unmaximize", "minimize", "help",
                 "collapse", "collapseh", "fullscreen", "showpopup", "load", "save", "saveas", "download",
                 "upload", "export", "import", "directory", "directoryup", "drive", "ok", "cancel", "enable",
                 "pencil", "selector", "eraser", "hand", "aim", "arrow", "undo", "redo", "snaphorizontal",
                 "snapvertical", "grid", "fadeout", "fadein", "lock", "unlock", "clipboardcopy",
                 "clipboardpaste", "play", "mute", "pause", "record", "start", "stop", "repeat", "rewindleft",
                 "rewindright", "nextsong", "prevsong", "input", "sidechain", "output", "invertphase", "panic",
                 "sound", "zoomin", "zoomout", "zoomdefault", "parallel", "serial", "swap", "feedback",
                 "bullet1", "bullet2", "bullet3", "checkboxoff", "checkboxon", "checkboxgrayed", "www", "mail",
                 "message", "phone", "video", "audio", "midi", "facebook", "twitter", "youtube", "thumbup",
                 "thumbdown", "starfull", "starempty", "heartfull", "heartempty", "presets", "randomize",
                 "process", "settings", "menu", "reset", "meters", "metervu", "analyse", "normalize", "search",
                 "dragndrop", "keyboard", "tap", "eq", "graph", "clock", "layout", "morphing", "network",
                 "link", "bypass", "user", "signal", "pin", "bell", "stepsequencer")
KV_KEYWORD_TABLE(LanguageNames, 142, "Default", "C", "Abkhazian", "Afan", "Afar", "Afrikaans", "Albanian",
                 "Amharic", "Arabic", "Armenian", "Assamese", "Aymara", "Azerbaijani", "Bashkir", "Basque",
                 "Bengali", "Bhutani", "Bihari", "Bislama", "Breton", "Bulgarian", "Burmese", "Byelorussian",
                 "Cambodian", "Catalan", "Chinese", "Corsican", "Croatian", "Czech", "Danish", "Dutch",
                 "English", "Esperanto", "Estonian", "Faroese", "Fiji", "Finnish", "French", "Frisian",
                 "Gaelic", "Galician", "Georgian", "German", "Greek", "Greenlandic", "Guarani", "Gujarati",
                 "Hausa", "Hebrew", "Hindi", "Hungarian", "Icelandic", "Indonesian", "Interlingua",
                 "Interlingue", "Inuktitut", "Inupiak", "Irish", "Italian", "Japanese", "Javanese", "Kannada",
                 "Kashmiri", "Kazakh", "Kinyarwanda", "Kirghiz", "Korean", "Kurdish", "Kurundi", "Laothian",
                 "Latin", "Latvian", "Lingala", "Lithuanian", "Macedonian", "Malagasy", "Malay", "Malayalam",
                 "Maltese", "Maori", "Marathi", "Moldavian", "Mongolian", "Nauru", "Nepali", "Norwegian",
                 "Occitan", "Oriya", "Pashto", "Persian", "Polish", "Portuguese", "Punjabi", "Quechua",
                 "RhaetoRomance", "Romanian", "Russian", "Samoan", "Sangho", "Sanskrit", "Serbian",
                 "SerboCroatian", "Sesotho", "Setswana", "Shona", "Sindhi", "Singhalese", "Siswati", "Slovak",
                 "Slovenian", "Somali", "Spanish", "Sundanese", "Swahili", "Swedish", "Tagalog", "Tajik",
                 "Tamil", "Tatar", "Telugu", "Thai", "Tibetan", "Tigrinya", "Tonga", "Tsonga", "Turkish",
                 "Turkmen", "Twi", "Uigur", "Ukrainian", "Urdu", "Uzbek", "Vietnamese", "Volapuk", "Welsh",
                 "Wolof", "Xhosa", "Yiddish", "Yoruba", "Zhuang", "Zulu", "Nynorsk")
KV_KEYWORD_TABLE(CountryNames, 241, "Default", "Afghanistan", "Albania", "Algeria", "AmericanSamoa", "Andorra",
                 "Angola", "Anguilla", "Antarctica", "AntiguaAndBarbuda", "Argentina", "Armenia", "Aruba",
                 "Australia", "Austria", "Azerbaijan", "Bahamas", "Bahrain", "Bangladesh", "Barbados",
                 "Belarus", "Belgium", "Belize", "Benin", "Bermuda", "Bhutan", "Bolivia",
                 "BosniaAndHerzegowina", "Botswana", "BouvetIsland", "Brazil", "BritishIndianOceanTerritory",
                 "BruneiDarussalam", "Bulgaria", "BurkinaFaso", "Burundi", "Cambodia", "Cameroon", "Canada",
                 "CapeVerde", "CaymanIslands", "CentralAfricanRepublic", "Chad", "Chile", "China",
                 "ChristmasIsland", "CocosIslands", "Colombia", "Comoros", "DemocraticRepublicOfCongo",
                 "PeoplesRepublicOfCongo", "CookIslands", "CostaRica", "IvoryCoast", "Croatia", "Cuba",
                 "Cyprus", "CzechRepublic", "Denmark", "Djibouti", "Dominica", "DominicanRepublic",
                 "EastTimor", "Ecuador", "Egypt", "ElSalvador", "EquatorialGuinea", "Eritrea", "Estonia",
                 "Ethiopia", "FalklandIslands", "FaroeIslands", "Fiji", "Finland", "France",
                 "MetropolitanFrance", "FrenchGuiana", "FrenchPolynesia", "FrenchSouthernTerritories", "Gabon",
                 "Gambia", "Georgia", "Germany", "Ghana", "Gibraltar", "Greece", "Greenland", "Grenada",
                 "Guadeloupe", "Guam", "Guatemala", "Guinea", "GuineaBissau", "Guyana", "Haiti",
                 "HeardAndMcDonaldIslands", "Honduras", "HongKong", "Hungary", "Iceland", "India", "Indonesia",
                 "Iran", "Iraq", "Ireland", "Israel", "Italy", "Jamaica", "Japan", "Jordan", "Kazakhstan",
                 "Kenya", "Kiribati", "DemocraticRepublicOfKorea", "RepublicOfKorea", "Kuwait", "Kyrgyzstan",
                 "Lao", "Latvia", "Lebanon", "Lesotho", "Liberia", "LibyanArabJamahiriya", "Liechtenstein",
                 "Lithuania", "Luxembourg", "Macau", "Macedonia", "Madagascar", "Malawi", "Malaysia",
                 "Maldives", "Mali", "Malta", "MarshallIslands", "Martinique", "Mauritania", "Mauritius",
                 "Mayotte", "Mexico", "Micronesia", "Moldova", "Monaco", "Mongolia", "Montserrat", "Morocco",
                 "Mozambique", "Myanmar", "Namibia", "Nauru", "Nepal", "Netherlands", "NetherlandsAntilles",
                 "NewCaledonia", "NewZealand", "Nicaragua", "Niger", "Nigeria", "Niue", "NorfolkIsland",
                 "NorthernMarianaIslands", "Norway", "Oman", "Pakistan", "Palau", "PalestinianTerritory",
                 "Panama", "PapuaNewGuinea", "Paraguay", "Peru", "Philippines", "Pitcairn", "Poland",
                 "Portugal", "PuertoRico", "Qatar", "Reunion", "Romania", "RussianFederation", "Rwanda",
                 "SaintKittsAndNevis", "StLucia", "StVincentAndTheGrenadines", "Samoa", "SanMarino",
                 "SaoTomeAndPrincipe", "SaudiArabia", "Senegal", "Seychelles", "SierraLeone", "Singapore",
                 "Slovakia", "Slovenia", "SolomonIslands", "Somalia", "SouthAfrica",
                 "SouthGeorgiaAndTheSouthSandwichIslands", "Spain", "SriLanka", "StHelena",
                 "StPierreAndMiquelon", "Sudan", "Suriname", "SvalbardAndJanMayenIslands", "Swaziland",
                 "Sweden", "Switzerland", "SyrianArabRepublic", "Taiwan", "Tajikistan", "Tanzania", "Thailand",
                 "Togo", "Tokelau", "Tonga", "TrinidadAndTobago", "Tunisia", "Turkey", "Turkmenistan",
                 "TurksAndCaicosIslands", "Tuvalu", "Uganda", "Ukraine", "UnitedArabEmirates", "UnitedKingdom",
                 "UnitedStates", "UnitedStatesMinorOutlyingIslands", "Uruguay", "Uzbekistan", "Vanuatu",
                 "VaticanCityState", "Venezuela", "VietNam", "BritishVirginIslands", "USVirginIslands",
                 "WallisAndFutunaIslands", "WesternSahara", "Yemen", "Yugoslavia", "Zambia", "Zimbabwe")
