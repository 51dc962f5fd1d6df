/*
 * Fits the CNS applet into the common zr token, with RSA signing and RSA pair generation. Writing
 * a private key and generating a pair both call loadAdminKey first, which gives the administration
 * key to the profile, and then leave the work to the base class.
 */
#include "pkcs11/families/cns/gemalto_cns_token.h"

#include "lib/tokens/cns/cns_settings.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{.manufacturer = "Gemalto", .refusedCalls = tul::GemCNSProfile::kRefusedCalls};

}  // namespace

GemaltoCNSToken::GemaltoCNSToken(std::unique_ptr<tul::GemCNSProfile> profile) : qvToken(std::move(profile), kTraits) {}

std::unique_ptr<MechanismKeygen> GemaltoCNSToken::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<GemCNSGenerateKeyPair>(*this);
}

void GemaltoCNSToken::loadAdminKey() {
    // A login that has run out ends before a missing key can refuse the write in its name.
    endLoginThatHasRunOut();
    // Asked for at each call and not kept in this object.
    const Blob key = tul::ReadCNSAdminKey();
    if (key.empty()) throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    // One of the wrong size is refused there.
    static_cast<tul::GemCNSProfile&>(getProfile()).SetAdminKey(key);
}

void GemaltoCNSToken::initMechanisms() {
    // The range comes from the applet's layout and not from the profile at hand, so it is the same
    // for each card of this class.
    const tul::SizeRange rsa = *tul::cns_applet_layout::kKeyLimits.rsaBits;
    addMechanisms(mechanisms::RSASigning(), rsa);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, rsa);
}

std::unique_ptr<Storage> GemaltoCNSToken::writePrivateKey(Template attributes) {
    // Has to come first: without an administration key the call ends here, before the base class
    // starts to write.
    loadAdminKey();
    return qvToken::writePrivateKey(attributes);
}

KeyPair GemCNSGenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate,
                                              Template privateTemplate) {
    token_.loadAdminKey();
    return qvMechanismGenerateKeyPair::generateOnCard(type, publicTemplate, privateTemplate);
}

}  // namespace PKCS11
