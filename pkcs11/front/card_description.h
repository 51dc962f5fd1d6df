#pragma once

#include <string>

namespace tul {
class ISCardOS;
class SCardToken;
}  // namespace tul

namespace PKCS11 {

/// The profiles that a card can take, the one it has, and the PINs and the holder of its token. Either may be null.
/// Where the card fails, the description ends after the last whole element.
std::string BuildCardDescriptionXml(tul::ISCardOS* os, tul::SCardToken* token);

}  // namespace PKCS11
