// Which settings a namespace's list shows whole and which it may show cut.
// The list's form is the settings provider's shell command
// (frameworks/base/packages/SettingsProvider/src/com/android/providers/
// settings/SettingsService.java, listForUser): "NAME=VALUE" for each row,
// sorted and printed a line each, the value as it is, line breaks and
// trailing blanks included.
#include <gtest/gtest.h>

#include "installer/device/settings_list.h"

namespace {

TEST(SettingsList, AValueWithALineBreakOrEndingInABlankMayBeCut) {
    struct Row {
        const char* listed;
        const char* name;
        bool cut;
    };
    const Row rows[] = {
        {"a=1\nb=2\n", "a", false},
        {"a=1\nb=2\n", "b", false},   // the last line
        {"a=line1\nline2\nb=2\n", "a", true},  // the line after is no NAME=VALUE line
        {"a=line1\nline2\nb=2\n", "b", false},
        {"a=x\n\nb=2\n", "a", true},  // the value ends in a line break
        {"b=2\na=x\n\n", "a", true},
        {"a=x \nb=2\n", "a", true},   // ends in a blank
        {"a=x\t\nb=2\n", "a", true},
        {"a=\nb=2\n", "a", false},    // empty, not cut
        {"a=x y\nb.c-d:e=2\n", "a", false},
        {"a=x\n=y\n", "a", true},
        {"ab=1\nzzz\n", "a", false},  // another name that begins alike
        {"b=2\n", "a", false},        // not listed: unset
    };
    for (const auto& row : rows) {
        EXPECT_EQ(installer::setting_cut_in_list(row.listed, row.name), row.cut) << row.listed << " / " << row.name;
    }
}

}  // namespace
