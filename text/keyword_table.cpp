/*
 * Hashes, compares and lays out fixed lists of names, so that ZKeywordTable can turn a text into
 * its position in a list. The first lookup in a table lets ChoosePrefixLength pick how many
 * leading characters to hash, and PlaceKeywords then fills the slot arrays using that length. A
 * lookup starts at KeywordHash modulo the list size and follows the chain from there, testing each
 * keyword with KeywordEquals. Build and lookup must agree on hash, prefix length and modulus, or a
 * keyword ends up in a chain its lookup does not walk. The functions keep no state of their own;
 * the results live in the table.
 */
#include "text/keyword_table.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace kv::text_internal {

// Each character is multiplied by its position plus 5, so the same letters in another order
// usually hash differently. With prefixLength 1, "Low" gives 'l' = 108, 108 * 5 = 540 and 540 ^ 1
// = 541, and "Lowest" gives the same. Texts that differ only in ASCII case must keep equal hashes,
// because the hash selects the one chain a lookup walks.
uint32_t KeywordHash(const kv::core_internal::Source& text, int32_t prefixLength) {
  int32_t n = text.length < prefixLength ? text.length : prefixLength;
  // An empty text still gets a valid start slot; the comparison then rejects it.
  if (n < 1) return 1;
  uint32_t h = 1;
  for (int32_t i = 0; i < n; ++i) {
    // Only A-Z are lowered and only the low byte counts, so an 8-bit text and its
    // UTF-16 copy hash alike.
    uint32_t c = text.At(i);
    // Characters below 'A' wrap to large 16-bit values, so one comparison checks both ends of A-Z.
    if (static_cast<uint16_t>(c - 65) < 26) c += 32;
    // Bytes from 0x80 up count as negative on every platform, whether or not char is signed: 0xE9
    // becomes -23. The multiplication is unsigned, so it wraps without undefined behaviour.
    int32_t low = static_cast<int8_t>(static_cast<uint8_t>(c));
    h ^= static_cast<uint32_t>(low) * static_cast<uint32_t>(i + 5);
  }
  return h;
}

namespace {

char16_t Lower(char16_t c) { return static_cast<uint16_t>(c - 65) < 26 ? static_cast<char16_t>(c + 32) : c; }

// Both texts must have at least n characters, and accented must come in as false. It is raised
// only where two characters differ and one of them is 0xC0 or above; the false returned with it is
// no verdict. "GRAYÉD" against "grayed" passes four letters by case folding and stops at É with
// accented set.
template <class Char>
bool EqualsAsciiNoCase(const Char* text, const char* keyword, int32_t n, bool& accented) {
  for (int32_t i = 0; i < n; ++i) {
    // Without the unsigned step, a narrow 0xE9 would widen to 0xFFE9 where char is signed and no
    // longer equal the same letter in a 16-bit text.
    char16_t c = static_cast<std::make_unsigned_t<Char>>(text[i]);
    char16_t k = static_cast<unsigned char>(keyword[i]);
    if (c == k) continue;
    if (c >= 0xC0 || k >= 0xC0) {
      accented = true;
      return false;
    }
    if (Lower(c) != Lower(k)) return false;
  }
  return true;
}

}  // namespace

// The keyword counts one byte per character, while the text may be 8-bit or 16-bit, as its form
// tells.
bool KeywordEquals(const kv::core_internal::Source& text, const char* keyword) {
  // An entry without a name stands for a value that has none; nothing finds it.
  if (!*keyword) return false;
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  // Folding maps one character to one, so texts of other lengths never match; plain
  // ASCII is compared here, accented letters by the full comparison.
  if (text.length != kw.length) return false;
  bool accented = false;
  bool equal = text.form == 0 ? EqualsAsciiNoCase(static_cast<const char*>(text.data), keyword, kw.length, accented)
                              : EqualsAsciiNoCase(static_cast<const char16_t*>(text.data), keyword, kw.length, accented);
  if (!accented) return equal;
  // The quick pass stopped at an accented mismatch with the rest unread, so the whole text is
  // compared again from its start.
  return kv::core_internal::CompareRange(text, 0, kw, 0, 0x7fffffff, true) == 0;
}

namespace {

// Gives the slot where the chain for this keyword starts. It must stay the same calculation as the
// start slot in ZKeywordTable::Find, and n must be above 0.
uint32_t HomeOf(const char* keyword, int32_t prefixLength, int32_t n) {
  kv::core_internal::Source kw{static_cast<int32_t>(std::strlen(keyword)), 0, keyword};
  return KeywordHash(kw, prefixLength) % static_cast<uint32_t>(n);
}

}  // namespace

// Tries each length up to the longest name and weighs collisions against the cost of hashing more
// characters. Names shorter than L are hashed whole, so a larger L leaves their slot unchanged.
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
      // An empty slot counts as 1, so sum - n is the number of keywords that do not get their home
      // slot. The seven thread priorities with L = 1 give counts 0, 0, 2, 2, 1, 1, 1: sum is 9,
      // two keywords are displaced, the longest chain is 2 and the score is 4.
      sum += std::max(c, 1);
    }
    int64_t score = (sum - n) * std::max(maxCount, 0);
    if (score + L < best) {
      // Chains of at most two keywords are good enough, so longer prefixes are not tried.
      if (maxCount < 3) return L;
      // Only a quarter of L goes into the bar, while a later length is charged in full. After L =
      // 9 the bar is score + 2, so L = 10 wins only with a score at least 9 lower.
      best = score + L / 4;
      bestL = L;
    }
  }
  return bestL;
}

// Both output arrays need room for n entries; slotKeyword ends up holding every keyword index
// once, and a slotNext of n ends a chain. prefixLength must be the one later lookups hash with.
void PlaceKeywords(const char* const* keywords, int32_t n, int32_t prefixLength, int32_t* slotKeyword,
                   int32_t* slotNext) {
  std::vector<char> taken(static_cast<size_t>(n), 0), placed(static_cast<size_t>(n), 0);
  for (int32_t s = 0; s < n; ++s) slotNext[s] = n;
  // The first keyword to hash to a slot gets it. This pass has to finish before any displaced
  // keyword is placed: then every home slot is taken, no displaced keyword can occupy another's
  // home, and chains never merge.
  for (int32_t i = 0; i < n; ++i) {
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    if (!taken[home]) {
      taken[home] = 1;
      placed[i] = 1;
      slotKeyword[home] = i;
    }
  }
  // Slots below from are all taken and none is ever freed, so the search for free slots crosses
  // the table only once.
  int32_t from = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (placed[i]) continue;
    int32_t s = from;
    while (taken[s]) ++s;  // n keywords, n slots: a free one is always left
    taken[s] = 1;
    slotKeyword[s] = i;
    uint32_t home = HomeOf(keywords[i], prefixLength, n);
    // Links the new slot directly behind the home slot, ahead of keywords displaced earlier. Among
    // the thread priorities, "Lowest" holds slot 2, so "Low" moves to slot 0 and slotNext[2]
    // becomes 0; a lookup of "low" visits slot 2, then slot 0.
    slotNext[s] = slotNext[home];
    slotNext[home] = s;
    from = s + 1;
  }
}

}  // namespace kv::text_internal

// A name's position is its value, so inserting or reordering names changes the value of those
// after it. The number must equal the count of names: too many names do not compile, and too few
// leave null pointers that strlen would read.
KV_KEYWORD_TABLE(ThreadPriorityNames, 7, "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Critical")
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
