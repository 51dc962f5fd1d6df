#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/core/card.h"

namespace test {

/// Sends a command written in hexadecimal. "header|data" gets its Lc and "header||data" an extended one; "|le" may
/// follow the data. The command is sent again with the Le that 6Cxx asks for, and what waits behind 61xx is fetched,
/// as a reader's driver does. The answer has its status word and is in lower case.
std::string Say(sim::Card& card, const std::string& command);

/// Each command gets the answer beside it.
void ExpectDialogue(sim::Card& card, const std::vector<std::pair<std::string, std::string>>& dialogue);

/// The data of an answer that must end in 9000.
sim::Bytes AnswerData(const std::string& answer);

}  // namespace test
