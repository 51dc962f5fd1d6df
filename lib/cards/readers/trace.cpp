/*
 * Formats the reader classes' trace lines; the two helpers build their text and pass it through
 * Trace to the log.
 */
#include "lib/cards/readers/trace.h"

#include "lib/core/conversions.h"
#include "lib/core/logger.h"

namespace tul {

void Trace(std::string_view text) {
    LogMessage(log_level::Trace, text);
}

void TraceResult(platform::ReaderResult result) {
    Trace("rc :\t 0x" + blob2hex(long2blob(static_cast<uint32_t>(result))));
}

void TraceNoMonitor(bool noMonitor) {
    Trace(noMonitor ? "NOMONITOR :\t 1" : "NOMONITOR :\t 0");
}

}  // namespace tul
