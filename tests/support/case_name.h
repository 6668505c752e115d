// Table-driven tests: a case prints as its name, not as a dump of its bytes,
// in GoogleTest's output. Bring it into the cases' namespace with
// `using pellaro_test::PrintTo;` so that GoogleTest finds it.
#pragma once

#include <ostream>

namespace pellaro_test {

template <typename Case>
    requires requires(const Case& c) { *static_cast<std::ostream*>(nullptr) << c.name; }
void PrintTo(const Case& test_case, std::ostream* out) {
    *out << test_case.name;
}

}  // namespace pellaro_test
