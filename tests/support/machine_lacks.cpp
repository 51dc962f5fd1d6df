#include "tests/support/machine_lacks.h"

#include <cstdlib>
#include <fstream>

namespace test {

std::string NoteLackOf(const std::string& reason) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (const char* notes = std::getenv("KELVARIN_UNTESTED"); notes && *notes && test) {
        // One short write at the end of the file, which tests running side by side share.
        std::ofstream(notes, std::ios::app)
            << std::string(test->test_suite_name()) + "." + test->name() + ": " + reason + "\n"
            << std::flush;
    }
    return reason;
}

}  // namespace test
