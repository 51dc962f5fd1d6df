#pragma once

#include <string>

#include "lib/cards/token/token.h"

namespace test {

/// What a user is shown of a token, as one text that two readings of the same card give alike: its class, profile
/// name and serial number, its label and serial number where it keeps them in its own information, its PINs, its keys
/// with their public halves and certificates, its certificates and the objects of its directory. Reads what the token
/// reads lazily.
std::string TokenView(tul::IToken& token);

}  // namespace test
