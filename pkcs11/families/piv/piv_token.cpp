#include "pkcs11/families/piv/piv_token.h"

#include "lib/core/conversions.h"
#include "lib/crypto/component.h"
#include "lib/tokens/piv/piv_settings.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/piv/piv_objects.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .refusedCalls = tul::piv::kRefusedCalls,
    .isPersonalizable = true,
    .reportsFreeMemory = false,
    .verifiesSOPin = false,
    .initPinErrors = kSOPinCheckedByUnblock,
};

template <class Kind, class Predicate>
void RemoveObjects(ObjectList& objects, Predicate isStale) {
    for (const CK_OBJECT_HANDLE handle : objects.handles()) {
        const auto* object = dynamic_cast<Kind*>(objects.at(handle));
        if (object && isStale(object->getCardKey())) objects.take(handle);
    }
}

template <class Record>
Record RecordOf(Template attributes) {
    Record record;
    record.label = tul::blob2string(TemplateGetBlob(CKA_LABEL, attributes).value_or(Blob()));
    return record;
}

}  // namespace

PIVTokenP11::PIVTokenP11(std::unique_ptr<tul::PIVToken> card)
    : CardToken(std::move(card), kTraits), adminKeyPath_(tul::PIVAdminKeyPath(getPIV())) {
    tul::PIVToken& piv = getPIV();
    tul::LoadConfiguredRetiredKeys(piv);
    label_ = Blob(piv.GetProfileName());
    setPinLengths(piv.GetUserPinLengths());
    for (size_t index = 0; index < piv.GetTokenKeyCount(); ++index) listKey(piv.GetTokenKey(index));
}

void PIVTokenP11::listKey(tul::IKey& key) {
    if (const auto* secretKey = dynamic_cast<tul::BlockCipherTokenKey*>(&key)) {
        objects_.add(std::make_unique<PIVSecretKey>(*this, *secretKey));
    } else if (auto* pair = dynamic_cast<tul::PIVTokenKey*>(&key)) {
        // Its keys are RSA keys. A slot whose certificate holds another kind of key shows only the certificate.
        const tul::IKey* publicKey = pair->GetPublicKey();
        if (publicKey && tul::RegistryName(publicKey->GetCreatePointer()) == "RSA") {
            objects_.add(std::make_unique<PIVPublicKey>(*this, *pair));
            objects_.add(std::make_unique<PIVPrivateKey>(*this, *pair));
        }
        if (!pair->GetCertificate().empty()) objects_.add(std::make_unique<PIVCertificate>(*this, *pair));
    }
}

void PIVTokenP11::initMechanisms() {
    const tul::SizeRange sizes = *getPIV().GetKeyLimits().rsaBits;
    addMechanisms(mechanisms::RSASigning(), sizes);
    addMechanisms({CKM_RSA_X_509, CKM_RSA_PKCS_KEY_PAIR_GEN}, sizes);
}

void PIVTokenP11::loadAdminKey() {
    const Blob key =
        AllErrorsAs(CKR_USER_NOT_LOGGED_IN, [&] { return tul::hex2blob(tul::LoadPIVAdminKey(adminKeyPath_)); });
    if (key.empty()) throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    getPIV().SetAdminKey(key);
}

void PIVTokenP11::authorizeWrite() {
    // A login that has run out ends before a missing key can refuse the write in its name.
    endLoginThatHasRunOut();
    loadAdminKey();
    ensureUserLogin();
}

void PIVTokenP11::dropReplacedObjects() {
    RemoveObjects<PIVKeyObject>(objects_, [&](const tul::PIVTokenKey& key) {
        for (size_t index = 0; index < getPIV().GetTokenKeyCount(); ++index) {
            if (&getPIV().GetTokenKey(index) == &key) return false;
        }
        return true;
    });
}

std::unique_ptr<Storage> PIVTokenP11::writeCertificate(Template attributes) {
    authorizeWrite();
    getPIV().WriteCertificate(CertificateValueOf(attributes), nullptr);
    tul::PIVTokenKey* key = getPIV().GetLastCertificateKey();
    if (!key) NotSupported();
    RemoveObjects<PIVCertificate>(objects_, [&](const tul::PIVTokenKey& other) { return &other == key; });
    return std::make_unique<PIVCertificate>(*this, *key);
}

std::unique_ptr<Storage> PIVTokenP11::writeData(Template) {
    ensureUserLogin();
    return nullptr;
}

std::unique_ptr<MechanismKeygen> PIVTokenP11::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<PIVMechanismGenerateKeyPair>(*this);
}

KeyPair PIVMechanismGenerateKeyPair::generateOnCard(CK_MECHANISM_TYPE, Template publicTemplate,
                                                    Template privateTemplate) {
    token_.authorizeWrite();
    const int32_t bits = RequestedModulusBits(publicTemplate, privateTemplate);
    auto privateRecord = RecordOf<tul::PrivateKeyInfoRecord>(privateTemplate);
    privateRecord.id = TemplateGetBlob(CKA_ID, privateTemplate).value_or(Blob());
    const auto publicRecord = RecordOf<tul::PublicKeyInfoRecord>(publicTemplate);

    try {
        tul::PIVTokenKey& key = token_.getPIV().GenerateKeyPair(privateRecord, publicRecord, bits);
        token_.dropReplacedObjects();
        return {.publicKey = std::make_unique<PIVPublicKey>(token_, key),
                .privateKey = std::make_unique<PIVPrivateKey>(token_, key)};
    } catch (const tul::Exception&) {
        token_.dropReplacedObjects();  // The card may have got as far as replacing the key.
        throw;
    }
}

}  // namespace PKCS11
