/*
 * Provides the token's default behaviour from the library in software: token information, the
 * mechanism table, digests, key generators, random numbers and new objects. The table is built on
 * demand: getMechanismList runs the virtual initMechanisms and then adds the digests, and each
 * entry passes through addMechanism, where refusals and repeated types are settled. Objects made
 * from a template go through NewObject, which constructs, initializes and, for keys, records the
 * origin, in that order. tokenInfo_ lives on between calls, so getTokenInfo refreshes it in place
 * and returns a copy.
 */
#include "pkcs11/objects/library/tul_token.h"

#include "lib/cards/token/scard_token.h"
#include "lib/core/random.h"
#include "pkcs11/objects/library/digest_mechanism.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/library/tul_certificate.h"
#include "pkcs11/objects/library/tul_data.h"
#include "pkcs11/objects/library/tul_key_pair.h"
#include "pkcs11/objects/library/tul_secret_key.h"

namespace PKCS11 {
namespace {

// The user's and the security officer's PIN have separate bits in the same flags word. Holding the
// bits as data lets one rule serve both.
struct PinFlags {
    CK_FLAGS countLow;
    CK_FLAGS finalTry;
    CK_FLAGS locked;

    /// A negative number of tries is an unknown one.
    void update(CK_FLAGS& flags, int32_t tries) const {
        // The word is kept between calls, so old bits must go first. Without this, a PIN that went
        // from one try back to three would still be shown as on its final try.
        flags &= ~(countLow | finalTry | locked);
        if (tries == 0) flags |= locked;
        if (tries == 1) flags |= countLow | finalTry;
        // Zero tries give locked alone, one gives low and final together, two give low alone.
        // Three or more, and -1, leave all three bits clear.
        if (tries == 2) flags |= countLow;
    }
};

constexpr PinFlags kUserPinFlags{CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED};
constexpr PinFlags kSOPinFlags{CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED};

template <class Class, class... Arguments>
std::unique_ptr<Storage> NewObject(Template attributes, Arguments... arguments) {
    auto object = std::make_unique<Class>(std::move(arguments)...);
    object->initialize(attributes);
    // Comes after initialize so that a template's own claim to CKA_LOCAL is overwritten. Classes
    // not derived from Key, such as certificates and data, have no origin to record.
    if constexpr (std::is_base_of_v<Key, Class>) object->recordOrigin(Origin::Imported);
    return object;
}

/// An empty key of the template's type, which is RSA unless it says otherwise.
std::unique_ptr<tul::IKey> NewLibraryKey(Template attributes, CK_OBJECT_CLASS half) {
    const CK_KEY_TYPE type = TemplateGetUlong(CKA_KEY_TYPE, attributes).value_or(CKK_RSA);
    if (type == CKK_RSA) return tul::KeyReg::CreateKey("RSA");
    if (type == CKK_DSA) return tul::KeyReg::CreateKey("DSA");
    if (type == CKK_EC) return tul::KeyReg::CreateKey("ECDSA");
    // A public DH key has no attributes that could take its numbers.
    if ((type == CKK_DH || type == CKK_X9_42_DH) && half == CKO_PRIVATE_KEY) return tul::KeyReg::CreateKey("DH");
    // Reached by a public DH key as well as by the types not named above.
    throw PKCS11Exception(CKR_ATTRIBUTE_VALUE_INVALID);
}

}  // namespace

CK_TOKEN_INFO TulToken::getTokenInfo() {
    // Flags are only added here, so bits already in tokenInfo_ survive. The PIN bits are the
    // exception: the next two calls work them out afresh.
    tokenInfo_.flags |= getTokenFlags();
    kUserPinFlags.update(tokenInfo_.flags, getUserPinTries());
    kSOPinFlags.update(tokenInfo_.flags, getSOPinTries());
    // PKCS#11 text fields have a fixed width and are filled with blanks, without a terminating
    // null.
    CopyBlankPadded(tokenInfo_.label, getLabel());
    CopyBlankPadded(tokenInfo_.manufacturerID, getManufacturerID());
    CopyBlankPadded(tokenInfo_.model, getModel());
    CopyBlankPadded(tokenInfo_.serialNumber, getSerialNumber());
    return tokenInfo_;
}

int32_t TulToken::getUserPinTries() {
    tul::IToken* token = getTulToken();
    return token ? token->GetUserPinRetries() : -1;
}

int32_t TulToken::getSOPinTries() {
    tul::IToken* token = getTulToken();
    return token ? token->GetSOPinRetries() : -1;
}

Blob TulToken::getCardSerialNumber() {
    // A dynamic_cast of a null pointer gives null, so the one test below covers both a family
    // without a library token and a token of another kind.
    const auto* card = dynamic_cast<tul::SCardToken*>(getTulToken());
    return card ? card->GetCardOS().GetSerialNumber() : Blob();
}

const MechanismList& TulToken::getMechanismList() {
    if (!mechanismsReady_) {
        initMechanisms();
        addMechanisms(
            {CKM_SHA_1, CKM_SHA224, CKM_SHA256, CKM_SHA384, CKM_SHA512, CKM_RIPEMD160, CKM_RIPEMD128, CKM_MD5, CKM_MD2},
            {});
        // Set last: if a step above throws, the next call runs both again, and addMechanism merges
        // the types that are already listed.
        mechanismsReady_ = true;
    }
    return mechanisms_;
}

void TulToken::initMechanisms() {
    using namespace mechanism_flags;
    // Key sizes in bits, with the parity bits of DES counted: 8 bytes make 64, and two-key and
    // three-key triple DES make 128 and 192.
    constexpr tul::SizeRange kRSA{512, 1024}, kEC{160, 320}, kDES3{128, 192}, kDES{64, 64};
    constexpr CK_FLAGS kAllRSAUses = Signs | Recovers | Enciphers | Wraps;

    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, kRSA, CKF_GENERATE_KEY_PAIR);
    addMechanisms({CKM_RSA_PKCS}, kRSA, kAllRSAUses);
    addMechanisms({CKM_SHA1_RSA_PKCS}, kRSA, Signs);
    // No flags are passed, so these keep the catalogue's own, while the neighbouring entries
    // replace them.
    addMechanisms({CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS}, kRSA);
    addMechanisms({CKM_MD5_RSA_PKCS}, kRSA, Signs);
    addMechanisms({CKM_RSA_X_509}, kRSA, kAllRSAUses);
    addMechanisms({CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1}, kEC);
    addMechanisms({CKM_DES3_KEY_GEN}, kDES3, CKF_GENERATE);
    addMechanisms(mechanisms::DES3(), kDES3, Enciphers);
    addMechanisms({CKM_DES_KEY_GEN}, kDES, CKF_GENERATE);
    addMechanisms(mechanisms::DES(), kDES, Enciphers);
}

void TulToken::addMechanism(const TulMechanismInfo& offered) {
    using mechanism_flags::Functions;
    TulMechanismInfo info = offered;
    // Refused functions go before the lookup, so that a merge cannot bring them into an entry
    // either.
    info.removeFlags(refusedFunctions(info.getType()));
    // The downcast holds because the list is private and is filled only below, with
    // TulMechanismInfo entries.
    if (auto* listed = static_cast<TulMechanismInfo*>(mechanisms_.find(info.getType()))) {
        listed->addFlags(info.getInfo().flags);
        listed->widenKeySizes(info.getInfo().ulMaxKeySize, info.getInfo().ulMinKeySize);
    } else if (!(offered.getInfo().flags & Functions) || (info.getInfo().flags & Functions)) {
        // An entry offered without functions is listed as it is, but one that loses its last
        // function to a refusal is not. A type offered only for signing, on a token that refuses
        // signing, stays out.
        mechanisms_.add(std::make_unique<TulMechanismInfo>(info));
    }
}

void TulToken::addMechanisms(const MechanismTypes& types, tul::SizeRange keySizes, std::optional<CK_FLAGS> flags) {
    for (const CK_MECHANISM_TYPE type : types) addMechanism(DescribeMechanism(type, keySizes, flags));
}

std::unique_ptr<Mechanism> TulToken::createDigestMechanism(const CK_MECHANISM& mechanism) {
    const MechanismInfo& info = getMechanismList().getMechanism(mechanism.mechanism);
    // A listed type is not enough: CKM_RSA_PKCS is in the table, but it cannot digest.
    if (!info.canDigest()) throw PKCS11Exception(CKR_MECHANISM_INVALID);
    return std::make_unique<TulMechanismDigest>(TulMechanismInfo::From(info).getParam(tul::KeyParam::Hash));
}

std::unique_ptr<MechanismKeygen> TulToken::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<TulMechanismGenerateKeyPair>();
}

std::unique_ptr<MechanismKeygen> TulToken::createKeyGenerator(const CK_MECHANISM&) {
    return std::make_unique<TulMechanismGenerateKey>();
}

void TulToken::seedRandom(ByteView seed) {
    tul::CreateKeyRNG()->Write(seed);
}

void TulToken::generateRandom(std::span<uint8_t> buffer) {
    tul::CreateKeyRNG()->Read(buffer.data(), buffer.size());
}

std::unique_ptr<Storage> TulToken::createPublicKey(Template attributes) {
    // The template is read twice: first for the key type, which picks the library's algorithm,
    // then in full by initialize.
    return NewObject<TulPublicKey>(attributes, NewLibraryKey(attributes, CKO_PUBLIC_KEY));
}

std::unique_ptr<Storage> TulToken::createPrivateKey(Template attributes) {
    return NewObject<TulPrivateKey>(attributes, NewLibraryKey(attributes, CKO_PRIVATE_KEY));
}

std::unique_ptr<Storage> TulToken::createCertificate(Template attributes) {
    return NewObject<TulCertificate>(attributes);
}

std::unique_ptr<Storage> TulToken::createData(Template attributes) {
    return NewObject<TulData>(attributes);
}

std::unique_ptr<Storage> TulToken::createSecretKey(Template attributes) {
    // Unlike a key pair, a secret key has no default type. No library key is passed, so the object
    // starts without one.
    return NewObject<TulSecretKey>(attributes, Required(TemplateGetUlong(CKA_KEY_TYPE, attributes)));
}

}  // namespace PKCS11
