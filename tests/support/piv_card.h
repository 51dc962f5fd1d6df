#pragma once

#include "lib/tokens/piv/piv_token.h"

// The PIV counterparts of personalisation.h.

namespace test {

inline constexpr std::string_view kPivAdminKey = "0123456789abcdeffedcba9876543210";

/// The card in the first reader as the Java card that it is, which the PIV tables do not take it for.
std::unique_ptr<tul::ISCardOS> OpenJavaCardOfPIV();

/// Installs the PIV applet, without keys, on the blank Java card in the first reader.
void InstallJavaPIV(std::string_view adminKey = kPivAdminKey);

/// Generates the demo key in slot 9A, with its certificate, and stores kPivAdminKey in the user's settings.
void AddDemoKey(tul::PIVToken& token);

}  // namespace test
