#include "pkcs11/families/cardos/cardos_zr_tokens.h"

#include "lib/math/ec/ecp_group.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/objects/library/key_generators.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{.manufacturer = "Siemens", .isPersonalizable = true};
constexpr tul::SizeRange kRSA{512, 1024};
constexpr tul::SizeRange kEC{160, 320};

}  // namespace

CardOSM4Token::CardOSM4Token(std::unique_ptr<tul::M4zrProfile> profile) : qvToken(std::move(profile), kTraits) {}

std::unique_ptr<MechanismKeygen> CardOSM4Token::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<CardOSM4GenerateKeyPair>(*this);
}

void CardOSM4Token::initMechanisms() {
    addRSAMechanisms({.pkcs = kRSA, .others = kRSA, .generation = getCard().GetCardOS().GetRSAKeySizeRange()});
    if (getECProfile()) {
        addMechanisms({CKM_EC_KEY_PAIR_GEN}, kEC);
        addMechanisms({CKM_ECDSA, CKM_ECDSA_SHA1}, kEC);
    }
    addDESMechanisms();
}

CardOSV4Token::CardOSV4Token(std::unique_ptr<tul::V4zrProfile> profile) : qvToken(std::move(profile), kTraits) {}

void CardOSV4Token::initMechanisms() {
    const tul::SizeRange reported = getCard().GetCardOS().GetRSAKeySizeRange();
    const tul::SizeRange upToLargest{kRSA.min, reported.max};
    addRSAMechanisms({.pkcs = reported, .others = upToLargest, .generation = upToLargest});
    addDESMechanisms();
}

bool CardOSM4GenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && token_.getECProfile());
}

KeyPair CardOSM4GenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate,
                                                Template privateTemplate) {
    if (type != CKM_EC_KEY_PAIR_GEN) {
        return qvMechanismGenerateKeyPair::generateOnCard(type, publicTemplate, privateTemplate);
    }
    const Blob parameters = Required(RequestedCurve(publicTemplate, privateTemplate));
    const tul::ECPGroup curve = tul::DecodeECParameters(parameters);
    NewKeyPair pair(publicTemplate, privateTemplate);
    pair.addCurve(publicTemplate, privateTemplate);
    const auto privateRecord = KeyRecordOf<tul::PrivateKeyInfoRecord>(pair.privateAttributes, CKK_EC);
    const auto publicRecord = KeyRecordOf<tul::PublicKeyInfoRecord>(pair.publicAttributes, CKK_EC);

    token_.ensureUserLogin();
    token_.requireRoomForPair();
    tul::M4zrECProfile& profile = *token_.getECProfile();
    return completePair(profile.GenerateECKeyPair(privateRecord, publicRecord, curve, {}), tul::key_usage::Sign);
}

}  // namespace PKCS11
