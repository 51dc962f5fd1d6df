#pragma once

#include <string>

namespace sim::java {

/// Creates the folder and writes a stand-in for every applet image into it. They have the names, headers and lengths
/// of the real load files but no code, so only a simulated card can run them.
void WriteStandInImages(const std::string& folder);

}  // namespace sim::java
