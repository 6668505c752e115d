// The suite's two APKs as the release build declares them, for tests and
// benchmarks that deploy the suite onto a simulated unit.
#pragma once

#include "tests/support/apk_builder.h"

namespace pellaro_test {

ApkSpec corvane_main_spec(long long version_code = 100);
ApkSpec corvane_link_spec(long long version_code = 100);

}  // namespace pellaro_test
