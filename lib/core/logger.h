#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

namespace log_level {
inline constexpr int16_t Error = 30;  ///< Also the level of a new logger.
inline constexpr int16_t Trace = 80;
inline constexpr int16_t All = 99;
}  // namespace log_level

namespace log_flag {
inline constexpr uint8_t Append = 0x01;        ///< A file keeps its earlier content.
inline constexpr uint8_t Timestamp = 0x02;     ///< Each line begins with the time and '|'.
inline constexpr uint8_t Utc = 0x04;           ///< Times are UTC, not local.
inline constexpr uint8_t Milliseconds = 0x08;  ///< Times have milliseconds.
inline constexpr uint8_t Flush = 0x20;         ///< Each line reaches the file at once, as it does in any case.
inline constexpr uint8_t Banners = 0x40;       ///< The log is framed by a begin and an end banner.
}  // namespace log_flag

/// A sink for log lines. Lines that cannot be written are lost without an error.
class Logger {
public:
    virtual ~Logger() = default;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    /// Writes one line, unless its level is above the logger's.
    void Log(int16_t level, std::string_view text);
    void SetLevel(int16_t level) { level_ = level; }

protected:
    explicit Logger(uint8_t flags) : flags_(flags) {}

    void WriteBeginBanner();
    void WriteEndBanner();

private:
    /// Takes whole lines, each ended by LF.
    virtual void Write(const std::string& lines) = 0;

    std::string GetTimestamp() const;

    int16_t level_ = log_level::Error;
    const uint8_t flags_;
};

/// Writes lines that end in CR LF to a file, or without a file name to the standard output.
class FileLogger final : public Logger {
public:
    /// Throws if the file can't be opened.
    FileLogger(const char* fileName, uint8_t flags);
    ~FileLogger() override;

private:
    void Write(const std::string& lines) override;

    std::unique_ptr<std::ostream> file_;
};

/// Hands each line, ended by LF, to a function of the application.
class CallbackLogger final : public Logger {
public:
    /// `text` is terminated by a zero that `length` does not count.
    using Callback = void (*)(const char* text, uint32_t length);

    /// The callback may be null.
    CallbackLogger(Callback callback, uint8_t flags);
    ~CallbackLogger() override;

private:
    void Write(const std::string& lines) override;

    const Callback callback_;
};

// The process-wide logger, of which there is none at first. Any thread may call these.

void SetLogger(std::unique_ptr<Logger> logger);
void ResetLogger();
bool HasLogger();
void SetLogLevel(int16_t level);
void LogMessage(int16_t level, std::string_view text);
/// Logs "name: " and the bytes in hexadecimal.
void LogBlob(int16_t level, std::string_view name, ByteView bytes);

}  // namespace tul
