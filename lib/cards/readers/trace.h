#pragma once

#include <string_view>

#include "platform/readers.h"

namespace tul {

// The lines that the reader classes add to the call trace.
void Trace(std::string_view text);
void TraceResult(platform::ReaderResult result);
void TraceNoMonitor(bool noMonitor);

}  // namespace tul
