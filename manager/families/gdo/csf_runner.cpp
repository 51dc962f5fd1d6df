#include "manager/families/gdo/csf_runner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/logger.h"
#include "platform/files.h"

namespace manager::csf {
namespace {

constexpr auto kWhere = "M4SiemensItemData::initTokenProfile";
constexpr std::string_view kAnyByte = "xx";
/// CLA, INS, P1, P2 and Lc, in hexadecimal digits.
constexpr size_t kHeaderDigits = 8;
constexpr size_t kMaxData = 255;
/// VERIFY, CHANGE REFERENCE DATA, RESET RETRY COUNTER and PUT DATA carry PINs and keys.
constexpr std::string_view kSecretCommands[] = {"20", "24", "2c", "da"};

bool CarriesSecrets(const std::string& apdu) {
    if (apdu.size() < kHeaderDigits) return false;
    std::string ins = apdu.substr(2, 2);
    for (char& c : ins) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(std::begin(kSecretCommands), std::end(kSecretCommands), ins) != std::end(kSecretCommands);
}

/// The process-wide logger on a file of the owner's, as long as it lives; nothing if the file can't be made.
class RunLog {
public:
    explicit RunLog(const std::string& path) {
        if (path.empty()) return;
        // The file is made anew, readable by its owner alone, before the logger opens it.
        if (!platform::ReplaceFileContent(path, std::string_view(), platform::ReadableBy::Owner)) return;
        try {
            tul::SetLogger(std::make_unique<tul::FileLogger>(path.c_str(), tul::log_flag::Flush));
        } catch (const tul::Exception&) {
            // The script runs without a log.
            return;
        }
        tul::SetLogLevel(tul::log_level::All);
        open_ = true;
    }
    ~RunLog() {
        if (open_) tul::ResetLogger();
    }
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    bool IsOpen() const { return open_; }

private:
    bool open_ = false;
};

void Log(const char* format, const std::string& value) {
    char line[512];
    std::snprintf(line, sizeof line, format, value.c_str());
    tul::LogMessage(tul::log_level::Trace, line);
}

}  // namespace

std::string CsfRunner::Masked(const std::string& apdu) {
    if (!CarriesSecrets(apdu) || apdu.size() <= kHeaderDigits + 2) return apdu;
    const size_t after = apdu.size() - kHeaderDigits - 2;
    size_t dataDigits = after;
    try {
        const tul::Blob length = tul::hex2blob(apdu.substr(kHeaderDigits, 2));
        if (length.size() == 1) dataDigits = std::min(after, size_t{2} * length[0]);
    } catch (const std::exception&) {
        // What is no length hides all that follows.
    }
    std::string masked = apdu;
    masked.replace(kHeaderDigits + 2, dataDigits, std::string(dataDigits, '*'));
    return masked;
}

void CsfRunner::Run(CsfParser& script) {
    const RunLog log(logPath_);
    CsfStatement statement;
    std::string apdu, expected, comment;
    for (int number = 1; script.NextTransmit(statement, apdu, expected, comment); ++number) {
        const std::string named = Masked(apdu) + "\n" + comment;
        // A three-digit Lc or a cut byte would send another command than the one written.
        if (statement.Get(CsfStatement::Data).size() > 2 * kMaxData || apdu.size() % 2 != 0 ||
            statement.Get(CsfStatement::Data).size() % 2 != 0) {
            throw tul::Exception(named, kWhere);
        }
        const tul::Blob command = tul::hex2blob(apdu);
        if (log.IsOpen()) {
            tul::LogMessage(tul::log_level::Trace, "i :\t " + std::to_string(number));
            tul::LogMessage(tul::log_level::Trace, "cmd: " + Masked(tul::blob2hex(command)));
            Log("sw1 :\t %s", statement.Get(CsfStatement::Sw1));
            Log("sw2 :\t %s", statement.Get(CsfStatement::Sw2));
        }
        const tul::StatusWord status = card_.SendAPDU(command);
        if (log.IsOpen()) {
            char text[16];
            std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
            Log("SW1SW2 :\t %s", text);
        }
        const bool anyStatus =
            statement.Get(CsfStatement::Sw1) == kAnyByte || statement.Get(CsfStatement::Sw2) == kAnyByte;
        if (!anyStatus && status != 0x9000 && status != 0x9001) throw tul::Exception(named, kWhere);
        if (expected.empty()) continue;
        const tul::Blob wanted = tul::hex2blob(expected);
        tul::LogBlob(tul::log_level::Trace, "resp", wanted);
        const tul::Blob answer = card_.GetResponse();
        if (answer != wanted) {
            tul::LogBlob(tul::log_level::Trace, "resp2", answer);
            throw tul::Exception("resp2 != resp \n" + comment, kWhere);
        }
    }
}

}  // namespace manager::csf
