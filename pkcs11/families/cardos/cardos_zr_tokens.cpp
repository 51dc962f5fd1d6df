/*
 * Fits CardOS M4 and V4 chips with the zr profile into the common qvToken. Each token class offers
 * its mechanisms in the key sizes that its profile reports, and M4 adds EC pairs where the chip
 * has them. A generation request on M4 goes to CardOSM4GenerateKeyPair, which hands RSA to a plain
 * qv generator and gives its own EC path to the base class through two overrides.
 */
#include "pkcs11/families/cardos/cardos_zr_tokens.h"

#include "lib/math/ec/ecp_group.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/objects/library/key_generators.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{.manufacturer = "Siemens", .isPersonalizable = true};

}  // namespace

CardOSM4Token::CardOSM4Token(std::unique_ptr<tul::M4zrProfile> profile) : qvToken(std::move(profile), kTraits) {}

std::unique_ptr<MechanismKeygen> CardOSM4Token::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<CardOSM4GenerateKeyPair>(*this);
}

void CardOSM4Token::initMechanisms() {
    const tul::KeyLimits& limits = static_cast<tul::M4zrProfile&>(getProfile()).GetKeyLimits();
    // The RSA range is read without a check, so an M4 profile has to report one; ecBits may be
    // empty, and then no EC mechanism is listed.
    addRSAMechanisms(*limits.rsaBits);
    if (limits.ecBits) {
        addMechanisms({CKM_EC_KEY_PAIR_GEN}, *limits.ecBits);
        addMechanisms({CKM_ECDSA, CKM_ECDSA_SHA1}, *limits.ecBits);
    }
    addDESMechanisms();
}

CardOSV4Token::CardOSV4Token(std::unique_ptr<tul::V4zrProfile> profile) : qvToken(std::move(profile), kTraits) {}

void CardOSV4Token::initMechanisms() {
    // The static cast holds because the constructor takes nothing but a V4zrProfile.
    addRSAMechanisms(*static_cast<tul::V4zrProfile&>(getProfile()).GetKeyLimits().rsaBits);
    addDESMechanisms();
}

KeyPair CardOSM4GenerateKeyPair::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                                 Template privateTemplate) {
    if (mechanism.mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN) {
        // A separate base object does the work, not a base-class call on this one, so its virtual
        // calls end in the base's own generatesOnCard and generateOnCard and not in the overrides
        // below.
        return qvMechanismGenerateKeyPair(token_).generateKeyPair(mechanism, publicTemplate, privateTemplate);
    }
    return qvMechanismGenerateKeyPair::generateKeyPair(mechanism, publicTemplate, privateTemplate);
}

// For EC this also vouches that getECProfile() is not null, on which generateOnCard relies when it
// dereferences it.
bool CardOSM4GenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && token_.getECProfile());
}

KeyPair CardOSM4GenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate,
                                                Template privateTemplate) {
    if (type != CKM_EC_KEY_PAIR_GEN) {
        return qvMechanismGenerateKeyPair::generateOnCard(type, publicTemplate, privateTemplate);
    }
    // The curve is settled before the login and before the card is asked for room, so a template
    // without one fails early.
    const Blob parameters = Required(RequestedCurve(publicTemplate, privateTemplate));
    const tul::ECPGroup curve = tul::DecodeECParameters(parameters);
    NewKeyPair pair(publicTemplate, privateTemplate);
    // Has to come before the two records are made, as they are built from these lists.
    pair.addCurve(publicTemplate, privateTemplate);
    const auto privateRecord = KeyRecordOf<tul::PrivateKeyInfoRecord>(pair.privateAttributes, CKK_EC);
    const auto publicRecord = KeyRecordOf<tul::PublicKeyInfoRecord>(pair.publicAttributes, CKK_EC);

    token_.ensureUserLogin();
    token_.requireRoomForPair();
    tul::M4zrECProfile& profile = *token_.getECProfile();
    return completePair(profile.GenerateECKeyPair(privateRecord, publicRecord, curve, {}), tul::key_usage::Sign);
}

}  // namespace PKCS11
