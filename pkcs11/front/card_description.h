#pragma once

#include <string>

namespace tul {
class ISCardOS;
class SCardToken;
}  // namespace tul

namespace PKCS11 {

/// The profiles that a card can take, the one it has, and the PINs and the holder of its token. Either may be null.
/// Where the card refuses a question or answers what does not parse, the description ends after the last whole
/// element. A failure of the card (65xx, 6Fxx) or the reader is thrown: it says nothing of what the card offers.
std::string BuildCardDescriptionXml(tul::ISCardOS* os, tul::SCardToken* token);

}  // namespace PKCS11
