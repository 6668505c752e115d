// The device file name of an APK.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "installer/packages/safe_name.h"

namespace installer {
namespace {

TEST(SafeApkName, CleansNamesAsTheUnitNeedsThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Навигатор (v2), [final]'; rm -rf x.APK", "Navigator_v2_final';_rm_-rf_x.apk"},
        {"Карта  __ города.apk", "Karta_goroda.apk"},
        {"app-release.apk", "app-release.apk"},
        {"app", "app.apk"},
        {"APP.Apk", "APP.apk"},
        {"x.apk.bak", "x.apk.bak.apk"},
        {".apk", ".apk"},
        {"a_(b)_c.apk", "a_b_c.apk"},
        {"émoji 🚗.apk", "émoji_🚗.apk"},
        {"ЁЖЩЪЬЭЮЯ ёжщъьэюя", "EZhShchIeEIuIa_ezhshchieeiuia.apk"},
        {"Їжак Ґанок Єва Іра ї є і ґ", "Izhak_Ganok_Ieva_Ira_i_ie_i_g.apk"},
        {"Ўсё ў", "Use_u.apk"},
        {"Ђорђе Љубав Њива Џеп Ѕ", "Djordje_Ljubav_Njiva_Dzep_Dz.apk"},
    };
    for (const auto& [file_name, safe] : cases) EXPECT_EQ(safe_apk_name(file_name), safe) << file_name;
}

TEST(SafeApkName, TransliterateKeepsTheSuffixAlone) {
    EXPECT_EQ(transliterate("Тест (1)"), "Test_1");
    EXPECT_EQ(transliterate("Щи.APK"), "Shchi.APK");
    EXPECT_EQ(transliterate(""), "");
}

// Every letter of the Cyrillic block and Ґ becomes ASCII letters (the soft sign
// nothing), the same each time.
TEST(SafeApkName, EveryCyrillicLetterHasALatinForm) {
    std::vector<char32_t> letters;
    for (char32_t c = 0x400; c <= 0x45F; ++c) letters.push_back(c);
    letters.push_back(0x490);
    letters.push_back(0x491);
    for (const char32_t c : letters) {
        const std::string utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        const std::string latin = transliterate(utf8);
        EXPECT_EQ(latin, transliterate(utf8));
        for (const char ch : latin) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) << utf8;
        if (c != 0x44C && c != 0x42C) {
            EXPECT_FALSE(latin.empty()) << utf8;
        }
    }
}

}  // namespace
}  // namespace installer
