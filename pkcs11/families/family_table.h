#pragma once

#include <functional>

#include "pkcs11/objects/library/tul_token.h"

namespace PKCS11 {

/// The PKCS#11 token of the first family that takes the library's token, which it then owns; null for a token that is
/// on no smart card. It reads the card and may throw. Only the family of last resort asks for the card's name.
std::unique_ptr<TulToken> CreateFamilyToken(std::unique_ptr<tul::IToken> libraryToken,
                                            const std::function<Blob()>& getCardName);

}  // namespace PKCS11
