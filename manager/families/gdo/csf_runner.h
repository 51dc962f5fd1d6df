#pragma once

#include <string>

#include "lib/cards/card_access.h"
#include "manager/families/gdo/csf_parser.h"

namespace manager::csf {

/// Sends every "[transmit]" statement of a script to the card, in file order, and checks each answer: the status word
/// must be 9000 or 9001 unless sw1 or sw2 is "xx", and the response data must be "resp" where one is given. The first
/// failed check ends the run; the commands sent until then stay in effect.
///
/// Each exchange goes to the log, which only its owner can read. The data of the PIN and key commands (INS 20, 24, 2C
/// and DA) are masked there and in the error texts.
class CsfRunner {
public:
    /// Without a log path the run logs nothing.
    CsfRunner(tul::ISCardAccess& card, std::string logPath) : card_(card), logPath_(std::move(logPath)) {}

    /// Throws a tul::Exception whose text names the failed statement: its command and its comment. A statement with
    /// more than 255 data bytes, or with digits that make no whole byte, stops the run before it is sent.
    void Run(CsfParser& script);

    /// The command in hexadecimal, with the data field of a PIN or key command as asterisks.
    static std::string Masked(const std::string& apdu);

private:
    tul::ISCardAccess& card_;
    std::string logPath_;
};

}  // namespace manager::csf
