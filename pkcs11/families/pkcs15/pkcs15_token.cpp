#include "pkcs11/families/pkcs15/pkcs15_token.h"

#include <type_traits>

#include "lib/core/conversions.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/pkcs15/pkcs15_generators.h"
#include "pkcs11/families/pkcs15/pkcs15_objects.h"

namespace PKCS11 {
namespace {

using Card = tul::PKCS15Token;

/// One of the card's directories, and the class of the objects that show its entries.
template <class Class, auto Count, auto Entry>
struct Directory {
    static size_t count(PKCS15TokenP11& token) { return (token.getPKCS15().*Count)(); }

    static std::unique_ptr<Class> wrap(PKCS15TokenP11& token, size_t index) {
        return std::make_unique<Class>(token, (token.getPKCS15().*Entry)(index));
    }

    static void collect(PKCS15TokenP11& token, PKCS15TokenP11::Entries& entries) {
        for (size_t index = 0; index < count(token); ++index) entries.insert((token.getPKCS15().*Entry)(index).get());
    }

    /// What a write has added, or null. Some layouts give a new entry the place of one deleted before, so it need not
    /// be the last.
    static std::unique_ptr<Class> wrapNew(PKCS15TokenP11& token, const PKCS15TokenP11::Entries& before) {
        for (size_t index = count(token); index-- > 0;) {
            auto entry = (token.getPKCS15().*Entry)(index);
            if (!before.contains(entry.get())) return std::make_unique<Class>(token, std::move(entry));
        }
        return nullptr;
    }

    static void list(PKCS15TokenP11& token) {
        for (size_t index = 0; index < count(token); ++index) {
            // A certificate whose file the card says is not there is gone, though its entry stays: a deletion cut short
            // after the file leaves that, and the erasure of everything passes over it. A data object stays, and
            // holds nothing (PKCS15Data::readValue).
            if constexpr (std::is_same_v<Class, PKCS15Certificate>) {
                if (token.getPKCS15().HasLostValue(*(token.getPKCS15().*Entry)(index))) continue;
            }
            token.getObjectList().add(wrap(token, index));
        }
    }
};

using Certificates = Directory<PKCS15Certificate, &Card::GetPKCS15CertObjCount, &Card::GetPKCS15CertObj>;
using DataObjects = Directory<PKCS15Data, &Card::GetPKCS15DataObjCount, &Card::GetPKCS15DataObj>;
using PublicKeys = Directory<PKCS15PublicKey, &Card::GetPKCS15PuKeyObjCount, &Card::GetPKCS15PuKeyObj>;
using PrivateKeys = Directory<PKCS15PrivateKey, &Card::GetPKCS15PrKeyObjCount, &Card::GetPKCS15PrKeyObj>;
using SecretKeys = Directory<PKCS15SecretKey, &Card::GetPKCS15SecretKeyObjCount, &Card::GetPKCS15SecretKeyObj>;

/// The object of what the card says it has written. A write that has added nothing has failed.
template <class Class>
std::unique_ptr<Class> Written(std::unique_ptr<Class> object) {
    if (!object) throw PKCS11Exception(CKR_FUNCTION_FAILED);
    return object;
}

}  // namespace

CK_KEY_TYPE DESOrDES3(tul::PKCS15SecretKeyObject::Type type) {
    return type == tul::PKCS15SecretKeyObject::Type::DES ? CKK_DES : CKK_DES3;
}

CK_KEY_TYPE DESDES3OrAES(tul::PKCS15SecretKeyObject::Type type) {
    using Type = tul::PKCS15SecretKeyObject::Type;
    if (type == Type::DES) return CKK_DES;
    return type == Type::DES2 || type == Type::DES3 ? CKK_DES3 : CKK_AES;
}

CK_KEY_TYPE ByTheirChoice(tul::PKCS15SecretKeyObject::Type type) {
    using Type = tul::PKCS15SecretKeyObject::Type;
    if (type == Type::DES2 || type == Type::DES3) return CKK_DES3;
    return type == Type::Other ? CKK_AES : CKK_DES;
}

PKCS15TokenP11::PKCS15TokenP11(std::unique_ptr<Card> card, const CardTokenTraits& traits,
                               const PKCS15Traits& pkcs15Traits)
    : CardToken(std::move(card), traits), pkcs15Traits_(pkcs15Traits) {
    const tul::PKCS15TokenInfo* info = getPKCS15().GetTokenInfo();
    if (!info) return;
    label_ = info->label;
    serialNumber_ = info->serialNumber;
    if (serialNumber_.empty() && pkcs15Traits_.fallsBackOnCardSerial) {
        serialNumber_ = Blob(tul::blob2hex(getCard().GetSerialNumber()));
    }
    setPinLengths(getCard().GetUserPinLengths());

    Certificates::list(*this);
    DataObjects::list(*this);
    PublicKeys::list(*this);
    PrivateKeys::list(*this);
    SecretKeys::list(*this);
}

Blob PKCS15TokenP11::getManufacturerID() {
    const tul::PKCS15TokenInfo* info = getPKCS15().GetTokenInfo();
    return info ? info->manufacturerID : Blob();
}

std::unique_ptr<MechanismKeygen> PKCS15TokenP11::createKeyPairGenerator(const CK_MECHANISM&) {
    requireOffered(call::GenerateKeyPair);
    return std::make_unique<PKCS15MechanismGenerateKeyPair>(*this);
}

std::unique_ptr<MechanismKeygen> PKCS15TokenP11::createKeyGenerator(const CK_MECHANISM&) {
    requireOffered(call::GenerateKey);
    return std::make_unique<PKCS15MechanismGenerateKey>(*this);
}

std::unique_ptr<Storage> PKCS15TokenP11::writeCertificate(Template attributes) {
    ensureUserLogin();
    const Blob value = CertificateValueOf(attributes);
    const Entries before = listEntries();
    getPKCS15().WriteCertificate(value, TemplateGetBlob(CKA_ID, attributes).value_or(Blob()),
                                 CertificateLabelOf(attributes, Certificates::count(*this)));
    return Written(Certificates::wrapNew(*this, before));
}

void PKCS15TokenP11::authorizeData(bool isPrivate) {
    try {
        ensureUserLogin();
    } catch (const PKCS11Exception& error) {
        // Public data goes on without a login that is missing or has run out, not over a PIN that the card refused.
        if (isPrivate || pkcs15Traits_.publicDataNeedsLogin || error.value() != CKR_USER_NOT_LOGGED_IN) throw;
    }
}

std::unique_ptr<Storage> PKCS15TokenP11::writeData(Template attributes) {
    const NewData data(attributes);
    authorizeData(data.isPrivate);
    const Entries before = listEntries();
    getPKCS15().WriteData(data.label, data.application, data.value, data.isPrivate);
    return Written(DataObjects::wrapNew(*this, before));
}

PKCS15TokenP11::Entries PKCS15TokenP11::listEntries() {
    Entries entries;
    Certificates::collect(*this, entries);
    DataObjects::collect(*this, entries);
    PublicKeys::collect(*this, entries);
    PrivateKeys::collect(*this, entries);
    SecretKeys::collect(*this, entries);
    return entries;
}

KeyPair PKCS15TokenP11::wrapNewKeyPair(const Entries& before) {
    auto privateKey = Written(PrivateKeys::wrapNew(*this, before));
    auto publicKey = PublicKeys::wrapNew(*this, before);
    if (publicKey && publicKey->getId() != privateKey->getId()) publicKey = nullptr;
    return {std::move(publicKey), std::move(privateKey)};
}

std::unique_ptr<Storage> PKCS15TokenP11::writePrivateKey(Template attributes) {
    ensureUserLogin();
    const ImportedRSAKey key(attributes);
    const Entries before = listEntries();
    getPKCS15().ImportRSAKeyPairCRT(key.privateAttributes, key.publicAttributes, key.p, key.q, key.d, key.e);
    KeyPair pair = wrapNewKeyPair(before);
    if (pair.publicKey) objects_.add(std::move(pair.publicKey));
    return std::move(pair.privateKey);
}

std::unique_ptr<Storage> PKCS15TokenP11::writeSecretKey(Template attributes) {
    ensureUserLogin();
    const ImportedSecretKey key(attributes);
    return importSecretKey(key.record, key.value);
}

std::unique_ptr<Storage> PKCS15TokenP11::importSecretKey(tul::BlockCipherKeyInfoRecord record, const Blob& value) {
    SetDefault(record.attributes, CKA_ID, Blob(tul::createUUID()));
    const Entries before = listEntries();
    RefusalsAs(CKR_FUNCTION_FAILED, [&] { getPKCS15().ImportSecretKey(record, value); });
    // Some layouts store nothing and say nothing.
    return Written(SecretKeys::wrapNew(*this, before));
}

}  // namespace PKCS11
