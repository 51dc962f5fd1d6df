#pragma once

#include <string>

namespace test {

/// The absolute path of a file of the repository, such as "scripts/with-card" or "tests/data/hashes.txt".
std::string SourcePath(const std::string& relative);

/// The absolute path of a file of the build that the running test belongs to, such as "bin/cardsim".
std::string BuildPath(const std::string& relative);

}  // namespace test
