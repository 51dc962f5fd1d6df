/*
 * Builds the token of an ActivIdentity card: its name, serial number, PIN lengths and objects are
 * all set up in the constructor. The objects refer to library objects that the card keeps, and key
 * objects come back to findKeyById when they need their library key.
 */
#include "pkcs11/families/activ_identity/activ_identity_token.h"

#include "lib/core/conversions.h"
#include "lib/os/aios/aios.h"
#include "pkcs11/families/activ_identity/activ_identity_objects.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .refusedCalls = tul::kAIRefusedCalls,
    .reportsFreeMemory = false,
    .usesCardRandom = false,
    // Its applet may answer without the PIN lengths.
    .unboundedWithoutMaxPinLen = true,
};

}  // namespace

ActivIdentityToken::ActivIdentityToken(std::unique_ptr<tul::AIToken> card) : CardToken(std::move(card), kTraits) {
    tul::AIToken& ai = getAI();
    label_ = Blob(tul::kActivIdentityName);
    // Two hex digits for each byte, so 4 bytes give 8 characters.
    serialNumber_ = Blob(tul::blob2hex(ai.GetCPLCData()));
    setPinLengths(ai.GetUserPinLengths());
    for (const auto& certificate : ai.GetCertificateObjects()) {
        objects_.add(std::make_unique<ActivIdentityCertificate>(*this, *certificate));
    }
    for (const auto& data : ai.GetDataObjects()) objects_.add(std::make_unique<ActivIdentityData>(*this, *data));
    for (size_t index = 0; index < ai.GetTokenKeyCount(); ++index) {
        const auto* key = dynamic_cast<const tul::AITokenKey*>(&ai.GetTokenKey(index));
        // A key of another class gets no objects, and findKeyById passes over it too.
        if (!key) continue;
        objects_.add(std::make_unique<ActivIdentityPublicKey>(*this, *key));
        objects_.add(std::make_unique<ActivIdentityPrivateKey>(*this, *key));
    }
}

// The key stays the card's; callers that need one to keep make a copy.
const tul::AITokenKey* ActivIdentityToken::findKeyById(const Blob& id) const {
    tul::AIToken& ai = getAI();
    for (size_t index = 0; index < ai.GetTokenKeyCount(); ++index) {
        const auto* key = dynamic_cast<const tul::AITokenKey*>(&ai.GetTokenKey(index));
        if (key && key->GetKeyReference() == id) return key;
    }
    return nullptr;
}

void ActivIdentityToken::initMechanisms() {
    using namespace mechanism_flags;
    // No mechanism that hashes is offered, so the application hashes first. The limits must hold
    // an RSA range, as it is dereferenced without a test.
    addMechanisms({CKM_RSA_PKCS}, *tul::kAIKeyLimits.rsaBits, CKF_HW | Signs | Enciphers);
}

}  // namespace PKCS11
