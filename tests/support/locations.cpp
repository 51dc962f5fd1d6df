/*
 * Joins a relative path to the source or build directory, compiled in as a string literal.
 */
#include "tests/support/locations.h"

namespace test {

std::string SourcePath(const std::string& relative) {
    return KELVARIN_SOURCE_DIR "/" + relative;
}

std::string BuildPath(const std::string& relative) {
    return KELVARIN_BINARY_DIR "/" + relative;
}

}  // namespace test
