/*
 * Compares the exact text that the file and callback loggers produce, with a fixed clock and time
 * zone making the timestamps predictable. The file tests go through the global logger or a
 * temporary FileLogger and then read the file back, while the callback test collects each call in
 * a vector.
 */
#include "lib/core/logger.h"

#include <gmock/gmock.h>

#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using namespace log_flag;

struct StoppedClock : test::InstantClock {
    std::chrono::system_clock::time_point Now() override {
        using namespace std::chrono;
        // 05:09:19.042 in UTC; in December Berlin is one hour ahead, so local timestamps show
        // 06:09:19,042.
        return sys_days(2026y / 12 / 21) + 5h + 9min + 19s + 42ms;
    }
};

class Log : public testing::Test {
protected:
    // This body runs before the members are destroyed, so a logger that a failed test left
    // installed goes while clock, zone and folder still exist.
    ~Log() override { ResetLogger(); }

    const std::string rule_ = std::string(50, '*');
    StoppedClock clock_;
    test::ScopedEnvironment zone_{"TZ", "Europe/Berlin"};
    test::TempFolder folder_;
};

TEST_F(Log, AFileHasBannersAndTheLinesUpToItsLevel) {
    SetLogger(std::make_unique<FileLogger>(folder_.Write("log", "old").c_str(), Timestamp | Milliseconds | Banners));
    LogMessage(30, "error");
    // Until SetLogLevel is called, 30 is let through and 31 is not.
    LogMessage(31, "dropped");
    SetLogLevel(log_level::All);
    LogBlob(log_level::Trace, "answer", hex2blob("9000"));
    ResetLogger();
    LogMessage(0, "nobody listens");

    const std::string time = "12/21/2026 06:09:19,042";
    EXPECT_EQ(folder_.Read("log"), rule_ + "\r\n*** Begin logging at " + time + "\r\n" + time + "|error\r\n" + time +
                                       "|answer: 9000\r\n*** End logging at " + time + "\r\n" + rule_ + "\r\n\r\n");
}

TEST_F(Log, AppendsOnRequestAndReportsAFileThatCannotBeOpened) {
    // The temporary logger is destroyed at the end of the statement, before the file is read back.
    FileLogger(folder_.Write("log", "old\r\n").c_str(), Append).Log(0, "new");
    EXPECT_EQ(folder_.Read("log"), "old\r\nnew\r\n");
    EXPECT_EQ(test::ErrorOf([&] { FileLogger(folder_.Path("no/log").c_str(), 0); }), "logfile could not be opened");
}

TEST_F(Log, ACallbackGetsOneCallForEachLineAndBanner) {
    // Static, because a lambda that captures nothing can still reach it and converts to a plain
    // function pointer.
    static std::vector<std::string> calls;
    calls.clear();
    CallbackLogger([](const char* text, uint32_t length) { calls.emplace_back(text, length); },
                   Timestamp | Utc | Banners)
        .Log(30, "text");
    // A null callback must be accepted, banners included.
    CallbackLogger(nullptr, Banners).Log(0, "lost");

    const std::string time = "12/21/2026 05:09:19 UTC";
    EXPECT_THAT(calls, testing::ElementsAre(rule_ + "\n*** Begin logging at " + time + "\n", time + "|text\n",
                                            "*** End logging at " + time + "\n" + rule_ + "\n\n"));
}

}  // namespace
}  // namespace tul
