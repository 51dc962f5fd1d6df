/*
 * Makes key pairs on the card and gives each a container. generateOnCard prepares both records
 * from the templates, then logs in, enters the application for the key type and checks for room
 * before the card generates anything. completePair turns the new entry into a library key, two
 * PKCS#11 objects and a container, all in the application that is still current.
 */
#include "pkcs11/families/zr/qv_generators.h"

#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/zr/qv_objects.h"

namespace PKCS11 {
namespace {

/// For templates that name no curve.
constexpr size_t kDefaultFieldSize = 192;

}  // namespace

size_t qvMechanismGenerateKeyPair::ecFieldBits(Template /*publicTemplate*/, Template /*privateTemplate*/) const {
    return kDefaultFieldSize;
}

bool qvMechanismGenerateKeyPair::generatesOnCard(CK_MECHANISM_TYPE type) const {
    return type == CKM_RSA_PKCS_KEY_PAIR_GEN || (type == CKM_EC_KEY_PAIR_GEN && token_.getCard().GetCardFlag());
}

KeyPair qvMechanismGenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate,
                                                   Template privateTemplate) {
    // Whatever is not EC counts as RSA here, which holds because generatesOnCard accepts only
    // these two types.
    const uint32_t keyType = type == CKM_EC_KEY_PAIR_GEN ? CKK_EC : CKK_RSA;
    // A curve that the card does not make is refused before anything is written.
    const size_t fieldBits = keyType == CKK_EC ? ecFieldBits(publicTemplate, privateTemplate) : 0;
    NewKeyPair pair(publicTemplate, privateTemplate);
    if (keyType == CKK_EC) pair.addCurve(publicTemplate, privateTemplate);
    const auto privateRecord = KeyRecordOf<tul::PrivateKeyInfoRecord>(pair.privateAttributes, keyType);
    const auto publicRecord = KeyRecordOf<tul::PublicKeyInfoRecord>(pair.publicAttributes, keyType);

    token_.ensureUserLogin();
    tul::zrProfile& profile = token_.getProfile();
    token_.enterApplication(profile.ApplicationOfKeyType(keyType));
    // Counts free entries in the current directory, so the application has to be entered first.
    token_.requireRoomForPair();
    const int32_t bits = keyType == CKK_EC ? 0 : RequestedModulusBits(publicTemplate, privateTemplate);
    return token_.listingWhatAFailureLeaves([&] {
        if (keyType == CKK_EC) {
            return completePair(profile.GenerateECKeyPair(privateRecord, publicRecord, fieldBits),
                                tul::key_usage::Sign);
        }
        return completePair(profile.GenerateRSAKeyPair(privateRecord, publicRecord, bits),
                            tul::key_usage::Sign | tul::key_usage::Decrypt);
    });
}

KeyPair qvMechanismGenerateKeyPair::completePair(size_t entry, int32_t usage) {
    tul::zrProfile& profile = token_.getProfile();
    // The objects look up their library key by entry number, so the key is registered before they
    // are handed out.
    token_.registerKey(entry, usage);
    KeyPair pair{std::make_unique<qvPublicKey>(token_, profile.GetPublicKeyRecNr(entry)),
                 std::make_unique<qvPrivateKey>(token_, entry)};

    tul::ContainerInfoRecord container;
    container.name = profile.ReadPrivateKeyInfo(entry).label;
    container.keyIndex = static_cast<uint32_t>(entry);
    // Comes last because a failure here deletes the pair again through keyIndex, and the exception
    // then passes through listingWhatAFailureLeaves.
    token_.writeContainer(container);
    return pair;
}

}  // namespace PKCS11
