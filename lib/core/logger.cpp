/*
 * Formats log lines and passes them to a file, standard output or a callback through one logger
 * shared by the process. LogMessage takes the lock and calls the installed logger, whose Log
 * filters by level and adds the time before the derived class writes. Each logger writes its
 * banners when it is constructed and destroyed.
 */
#include "lib/core/logger.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "lib/core/conversions.h"
#include "lib/core/critical_section.h"
#include "lib/core/exceptions.h"
#include "platform/clock.h"

namespace tul {
namespace {

constexpr char kRule[] = "**************************************************\n";

struct InstalledLogger {
    CriticalSection lock;
    std::unique_ptr<Logger> logger;
};

/// Never destroyed: when the process ends, the code of a log callback may be gone already.
InstalledLogger& Installed() {
    // As this object is never destroyed, an installed logger writes its end banner only when
    // SetLogger replaces or removes it.
    static InstalledLogger& installed = *new InstalledLogger;
    return installed;
}

}  // namespace

void Logger::Log(int16_t level, std::string_view text) {
    // Larger numbers are more detailed: at level 3, a message of level 4 is dropped.
    if (level > level_) return;
    std::string line = flags_ & log_flag::Timestamp ? GetTimestamp() + '|' : "";
    line += text;
    line += '\n';
    Write(line);
}

void Logger::WriteBeginBanner() {
    if (flags_ & log_flag::Banners) Write(kRule + ("*** Begin logging at " + GetTimestamp()) + '\n');
}

void Logger::WriteEndBanner() {
    if (flags_ & log_flag::Banners) Write("*** End logging at " + GetTimestamp() + '\n' + kRule + '\n');
}

std::string Logger::GetTimestamp() const {
    using namespace std::chrono;
    const bool utc = flags_ & log_flag::Utc;
    auto now = floor<milliseconds>(platform::Clock::Get().Now());
    // If the zone's offset is unknown, the time stays unshifted and logging goes on.
    if (!utc) now += platform::UtcOffset(floor<seconds>(now)).value_or(0s);
    const year_month_day date(floor<days>(now));
    const hh_mm_ss time(now - floor<days>(now));

    char text[80];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d %02d:%02d:%02d", unsigned(date.month()), unsigned(date.day()),
                  int(date.year()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    std::string stamp = text;
    if (flags_ & log_flag::Milliseconds) {
        std::snprintf(text, sizeof text, ",%03d", int(time.subseconds().count()));
        stamp += text;
    }
    return utc ? stamp + " UTC" : stamp;
}

FileLogger::FileLogger(const char* fileName, uint8_t flags) : Logger(flags) {
    if (fileName) {
        const std::filesystem::path path(reinterpret_cast<const char8_t*>(fileName));
        // Binary mode matters because Write adds each '\r' itself; a text stream on Windows would
        // add a second one.
        const auto mode = flags & log_flag::Append ? std::ios::app : std::ios::trunc;
        file_ = std::make_unique<std::ofstream>(path, mode | std::ios::binary);
        if (!*file_) throw Exception("logfile could not be opened", "FileLogger::FileLogger");
    }
    // Called here, not in the base constructor, where the virtual Write could not reach this class
    // yet. The destructor writes its banner for the same reason, while file_ still exists.
    WriteBeginBanner();
}

FileLogger::~FileLogger() {
    WriteEndBanner();
}

void FileLogger::Write(const std::string& lines) {
    std::string text;
    for (const char c : lines) {
        if (c == '\n') text += '\r';
        text += c;
    }
    if (file_) file_->clear();  // A disk that was full may have room again.
    (file_ ? *file_ : std::cout) << text << std::flush;
}

CallbackLogger::CallbackLogger(Callback callback, uint8_t flags) : Logger(flags), callback_(callback) {
    WriteBeginBanner();
}

CallbackLogger::~CallbackLogger() {
    WriteEndBanner();
}

void CallbackLogger::Write(const std::string& lines) {
    // The pointer is good only during the call, as the text belongs to the caller's string.
    if (callback_) callback_(lines.c_str(), static_cast<uint32_t>(lines.size()));
}

void SetLogger(std::unique_ptr<Logger> logger) {
    const Lock lock(Installed().lock);
    // The old logger is destroyed under the lock and writes its end banner then, after the new one
    // has already written its begin banner.
    Installed().logger = std::move(logger);
}

void ResetLogger() {
    SetLogger(nullptr);
}

bool HasLogger() {
    const Lock lock(Installed().lock);
    return Installed().logger != nullptr;
}

void SetLogLevel(int16_t level) {
    const Lock lock(Installed().lock);
    if (Installed().logger) Installed().logger->SetLevel(level);
}

void LogMessage(int16_t level, std::string_view text) {
    // Held during the whole write, so lines from several threads do not mix. The lock is
    // recursive, so a callback can call these functions again on the same thread.
    const Lock lock(Installed().lock);
    if (Installed().logger) Installed().logger->Log(level, text);
}

void LogBlob(int16_t level, std::string_view name, ByteView bytes) {
    // Spares the hex conversion when no logger is installed. The lock is released between the two
    // calls, so LogMessage checks again.
    if (HasLogger()) LogMessage(level, std::string(name) + ": " + blob2hex(bytes));
}

}  // namespace tul
