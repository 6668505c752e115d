// The device file name of an APK: its base name with Latin letters for the
// Cyrillic ones and without the characters the unit's tools stumble over.
#include "installer/packages/safe_name.h"

#include <optional>

#include "installer/text.h"
#include "platform/utf8.h"

namespace installer {

namespace {

// Latin letters for the Cyrillic block U+0400..U+045F, by code point; the
// Russian letters follow the 2013 passport scheme, the Ukrainian, Belarusian
// and other Slavic letters the matching ICAO forms. Every entry is lower case;
// an upper-case letter gets its first Latin letter capitalised.
constexpr const char* CYRILLIC_LOWER_LATIN[] = {
    // U+0430 .. U+044F: а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "i", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "ie", "y", "", "e", "iu", "ia",
    // U+0450 .. U+045F: ѐ ё ђ ѓ є ѕ і ї ј љ њ ћ ќ ѝ ў џ
    "e", "e", "dj", "g", "ie", "dz", "i", "i", "j", "lj", "nj", "c", "k", "i", "u", "dz",
};

// The Latin form of one Cyrillic code point, or none for any other character.
std::optional<std::string> latin_for(char32_t c) {
    const char* lower = nullptr;
    bool upper = false;
    if (c >= 0x430 && c <= 0x45F) {
        lower = CYRILLIC_LOWER_LATIN[c - 0x430];
    } else if (c >= 0x410 && c <= 0x42F) {
        lower = CYRILLIC_LOWER_LATIN[c - 0x410];
        upper = true;
    } else if (c >= 0x400 && c <= 0x40F) {
        lower = CYRILLIC_LOWER_LATIN[c - 0x400 + 0x20];
        upper = true;
    } else if (c == 0x490 || c == 0x491) {  // Ґ ґ
        lower = "g";
        upper = c == 0x490;
    } else {
        return std::nullopt;
    }
    std::string latin(lower);
    if (upper && !latin.empty()) latin[0] = static_cast<char>(latin[0] - 'a' + 'A');
    return latin;
}

}  // namespace

std::string transliterate(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8Sequence sequence = platform::read_utf8_sequence(text, i);
        if (sequence.valid && sequence.length > 1) {
            if (const auto latin = latin_for(sequence.code_point)) {
                cleaned += *latin;
            } else {
                cleaned.append(text.substr(i, sequence.length));
            }
            i += sequence.length;
            continue;
        }
        const char c = text[i++];  // ASCII, or a byte that is not UTF-8: kept
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == ',') continue;
        cleaned.push_back(c == ' ' ? '_' : c);
    }
    std::string collapsed;
    collapsed.reserve(cleaned.size());
    for (const char c : cleaned) {
        if (c == '_' && !collapsed.empty() && collapsed.back() == '_') continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

std::string safe_apk_name(std::string_view file_name) {
    std::string name = transliterate(file_name);
    if (name.size() >= 4 && text::ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".apk") {
        name.replace(name.size() - 4, 4, ".apk");
    } else {
        name += ".apk";
    }
    return name;
}

}  // namespace installer
