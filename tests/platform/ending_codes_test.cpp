// The exit codes and record names of the endings, as the exit-code table
// documents them.
#include <gtest/gtest.h>

#include "platform/interrupt.h"

namespace {

TEST(EndingCodes, EachEndingHasItsCodeAndName) {
    struct Row {
        platform::EndingKind kind;
        int code;
        const char* name;
    };
    for (const Row& row : {Row{platform::EndingKind::interrupt, 130, "interrupt"},
                           Row{platform::EndingKind::terminate, 143, "terminate"},
                           Row{platform::EndingKind::hang_up, 129, "hang-up"},
                           Row{platform::EndingKind::console_closed, 129, "console closed"},
                           Row{platform::EndingKind::logoff, 143, "logoff"},
                           Row{platform::EndingKind::shutdown, 143, "shutdown"}}) {
        EXPECT_EQ(platform::ending_exit_code(row.kind), row.code) << row.name;
        EXPECT_EQ(platform::ending_name(row.kind), row.name);
    }
}

}  // namespace
