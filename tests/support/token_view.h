#pragma once

#include <string>
#include <string_view>

#include "lib/cards/token/token.h"

namespace test {

/// What a user is shown of a token, as one text that two readings of the same card give alike: its class, profile
/// name and serial number, its label and serial number where it keeps them in its own information, its PINs with
/// their state (tries left, flags, whether set, the lengths they take), its keys with their ids, public halves and
/// certificates, its certificates, and the objects of its directories with their labels, ids and data values. Reads
/// what the token reads lazily. Never shows a secret value.
std::string TokenView(tul::IToken& token);

inline constexpr char kLoggedIn[] = "logged in";

/// Logs the user in with `userPin`: `kLoggedIn`, or the text of the token's refusal, such as that of a token without a
/// user PIN. A failure of the card or reader is thrown. `TokenView` then shows what the login opens.
std::string LogIn(tul::IToken& token, std::string_view userPin);

}  // namespace test
