/*
 * Presents the applications of a zr profile as one PKCS#11 token. The constructor walks every
 * application and wraps its directory entries as objects, and the write methods add entries and
 * wrap them in the same way. Almost every lookup here concerns the application that is current in
 * the profile, which is shared state, so a method enters the right one before it searches or
 * writes. Writes ask for the user login first, since a change of application presents the kept PIN
 * again. Keys also need registering with the library, and pairs are tied to certificates by
 * containers.
 */
#include "pkcs11/families/zr/qv_token.h"

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/tokens/zr/zr_profile_key.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_objects.h"

namespace PKCS11 {
namespace {

using tul::KeyParam;
using Type = tul::ProfileObjectType;

/// Entry 0 is the token information's.
constexpr size_t kFirstObject = 1;

/// Those of the private key, the public key and the container.
constexpr size_t kEntriesOfAPair = 3;

// The usages of certificates that are not a key's.
constexpr uint32_t kSelfSigned = 4;
constexpr uint32_t kWithoutContainer = 16;

// Linear search that returns the first match or null. The pointer refers to the token's own key,
// so callers do not own it.
template <class Condition>
tul::IKey* FindKey(tul::IToken& token, Condition matches) {
    for (size_t index = 0; index < token.GetTokenKeyCount(); ++index) {
        tul::IKey& key = token.GetTokenKey(index);
        // Not every kind of key has every parameter. A card that fails to give one, or has gone, may hold the key.
        if (tul::ReadOr([&] { return matches(key); }, [] { return false; })) return &key;
    }
    return nullptr;
}

// Compares only the subject and issuer names; no signature is verified.
bool IsSelfSigned(const Blob& value) {
    try {
        const tul::Certificate certificate("X509", value);
        return certificate.GetBlobParam(tul::CertParam::Subject) == certificate.GetBlobParam(tul::CertParam::Issuer);
    } catch (const tul::Exception&) {
        // Bytes that are no certificate are none that signed itself.
        return false;
    }
}

}  // namespace

qvToken::qvToken(std::unique_ptr<tul::zrProfile> profile, const CardTokenTraits& traits, SerialNumberFallback fallback)
    : CardToken(std::move(profile), traits) {
    traits_.initPinErrors.wrong = CKR_PIN_INVALID;
    // Called on the profile directly, because enterApplication does nothing when the profile
    // already reports 0 as current.
    getProfile().EnterApplication(0);
    const tul::TokenInfoRecord info = getProfile().ReadTokenInfo();
    label_ = Blob(info.label);
    serialNumber_ = Blob(info.serialNumber);
    // The card's own number is shown as hex text, and only if the token information has none and
    // the caller chose this fallback.
    if (serialNumber_.empty() && fallback == SerialNumberFallback::CardSerialNumber) {
        // The token works without one where the card has none to give; a card that fails to give it may have one.
        serialNumber_ =
            tul::ReadOr([&] { return Blob(tul::blob2hex(getProfile().GetSerialNumber())); }, [] { return Blob(); });
    }
    setPinLengths({info.userPinMinLength, info.userPinMaxLength});

    for (uint8_t application = 0; application < getProfile().GetApplicationCount(); ++application) {
        // An object remembers the application that is current when it is made, so this must
        // precede wrap. The last application stays current after the loop.
        enterApplication(application);
        for (size_t entry = 0; entry < tul::zrProfile::kEntryCount; ++entry) {
            if (auto object = wrap(entry)) objects_.add(std::move(object));
        }
    }
}

// Returns early if the application is already current, which spares the card a selection and
// another PIN check. With no kept PIN the application changes but no login is renewed.
void qvToken::enterApplication(uint8_t application) {
    tul::zrProfile& profile = getProfile();
    if (profile.CurrentApplication() == application) return;
    profile.EnterApplication(application);
    // The card keeps a login for each application.
    if (isUserLoggedIn() && !userPin_.empty()) renewUserLoginOnCard(userPin_);
}

// Searches by entering one application after another, so it changes the current one: with no match
// the result is 0 while the last application is current. The caller therefore has to enter the
// result itself.
uint8_t qvToken::applicationOfKeyId(const Blob& id) {
    for (uint8_t application = 0; application < getProfile().GetApplicationCount(); ++application) {
        enterApplication(application);
        for (const size_t key : getProfile().FindEntries(Type::PrivateKey, kFirstObject)) {
            if (getProfile().ReadPrivateKeyInfo(key).id == id) return application;
        }
    }
    return 0;
}

// Returns null for free entries, containers and other types without an object, so callers that
// list entries test the result. The entry number is read in the current application.
std::unique_ptr<Storage> qvToken::wrap(size_t entry) {
    switch (getProfile().GetDirectoryEntry(entry).type) {
        case Type::PrivateKey:
            return std::make_unique<qvPrivateKey>(*this, entry);
        case Type::PublicKey:
            return std::make_unique<qvPublicKey>(*this, entry);
        case Type::Certificate:
            return std::make_unique<qvCertificate>(*this, entry);
        case Type::Data:
            return std::make_unique<qvData>(*this, entry);
        case Type::SecretKey:
            return std::make_unique<qvSecretKey>(*this, entry);
        default:
            return nullptr;
    }
}

// A snapshot of the current application's key entries, in the form that listKeyEntriesBut takes.
std::set<size_t> qvToken::keyEntries() const {
    std::set<size_t> entries;
    for (const Type type : {Type::PrivateKey, Type::PublicKey}) {
        for (const size_t entry : getProfile().FindEntries(type)) entries.insert(entry);
    }
    return entries;
}

// Adds objects for key entries that are not in the given set. With {3, 4} listed and 3, 4, 7 and 8
// now on the card, it adds 7 and 8. Entry numbers repeat between applications, so the set must
// come from the application that is current now.
void qvToken::listKeyEntriesBut(const std::set<size_t>& listed) {
    tul::zrProfile& profile = getProfile();
    for (const size_t entry : keyEntries()) {
        if (listed.contains(entry)) continue;
        try {
            // Its key, as a reading of the card makes it.
            if (profile.GetDirectoryEntry(entry).type == Type::PrivateKey && !findTokenKeyByRecordNumber(entry)) {
                registerKey(entry, profile.GetKeyUsage(profile.ReadPrivateKeyInfo(entry).attributes));
            }
        } catch (const tul::Exception&) {
            // Listed without it: the caller hears of the write's own failure, which came first.
        }
        if (auto object = wrap(entry)) objects_.add(std::move(object));
    }
}

void qvToken::initMechanisms() {
    addRSAMechanisms(tul::SizeRange{512, 1024});
    addDESMechanisms();
}

std::unique_ptr<MechanismKeygen> qvToken::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<qvMechanismGenerateKeyPair>(*this);
}

std::unique_ptr<MechanismKeygen> qvToken::createKeyGenerator(const CK_MECHANISM&) {
    requireOffered(call::GenerateKey);
    return std::make_unique<qvMechanismGenerateKey>(*this);
}

// Both the application and the entry must match, since two applications can each have an entry 5.
// Keys that are not profile keys count as belonging to application 0.
tul::IKey* qvToken::findTokenKeyByRecordNumber(size_t entry) const {
    const uint8_t application = getProfile().CurrentApplication();
    return FindKey(getCard(), [&](const tul::IKey& key) {
        const auto* profileKey = dynamic_cast<const tul::zrProfileKey*>(&key);
        return (profileKey ? profileKey->GetApplication() : 0) == application &&
               key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(entry);
    });
}

// Unlike the search by entry, this covers the keys of all applications and returns the first with
// that identifier.
tul::IKey* qvToken::findTokenKeyById(const Blob& id) const {
    return FindKey(getCard(), [&](const tul::IKey& key) { return key.GetBlobParam(KeyParam::Identifier) == id; });
}

// The first private key with the identifier decides: if it has no container the result is empty,
// even if a later key with the same identifier has one.
std::optional<size_t> qvToken::findContainerForKeyId(const Blob& id) const {
    tul::zrProfile& profile = getProfile();
    for (const size_t key : profile.FindEntries(Type::PrivateKey, kFirstObject)) {
        if (profile.ReadPrivateKeyInfo(key).id != id) continue;
        const std::vector<size_t> containers = profile.FindContainers(key);
        return containers.empty() ? std::nullopt : std::optional(containers.front());
    }
    return std::nullopt;
}

// Reads the key's value record from the directory, so the entry must already be written and its
// application current.
void qvToken::registerKey(size_t entry, int32_t usage) {
    getProfile().AddProfileKey(usage, getProfile().GetDirectoryEntry(entry).valueRecord, entry);
}

// Asking for all three entries up front keeps a pair from being made that has no place for its
// container. With two free entries it throws.
void qvToken::requireRoomForPair() const {
    if (getProfile().FindEntries(Type::Free).size() < kEntriesOfAPair) {
        throw tul::SmartcardException("no free record.", "qvToken::requireRoomForPair");
    }
}

size_t qvToken::writeContainer(const tul::ContainerInfoRecord& container) {
    try {
        return getProfile().WriteContainer(container);
    } catch (const tul::Exception&) {
        // keyIndex must already name the pair's private key, since the deletion relies on it. The
        // inner handler ends before the rethrow, so the rethrow passes on the container's failure
        // and not the deletion's.
        try {
            getProfile().DeleteKeyPair(container.keyIndex);
        } catch (const tul::Exception&) {
            // The caller has to hear of the failure that came first.
        }
        throw;
    }
}

std::unique_ptr<Storage> qvToken::writeData(Template attributes) {
    ensureUserLogin();
    enterApplication(0);
    const NewData data(attributes);
    tul::DataInfoRecord record;
    record.label = tul::AsText(data.label);
    record.application = tul::AsText(data.application);
    record.attributes = AttributeListOf(attributes);
    if (data.isPrivate) record.attributes.SetBoolAttribute(CKA_PRIVATE, true);  // Whatever stood for true.
    return std::make_unique<qvData>(*this, getProfile().WriteData(record, data.value), qvData::Written{});
}

std::unique_ptr<Storage> qvToken::writeCertificate(Template attributes) {
    ensureUserLogin();
    tul::zrProfile& profile = getProfile();
    const Blob value = CertificateValueOf(attributes);
    tul::CertificateInfoRecord record;
    record.attributes = AttributeListOf(attributes);
    record.id = record.attributes.GetAttribute(CKA_ID);
    // Next to its key and the key's container.
    enterApplication(applicationOfKeyId(record.id));
    // The count takes in the certificates that are in no entry, such as a CNS card's own, and those of every
    // application.
    record.label = tul::AsText(CertificateLabelOf(attributes, profile.GetCertificateCount()));

    const std::optional<size_t> container = findContainerForKeyId(record.id);
    if (!container) record.usage = kWithoutContainer;
    // Set after the container check so that it wins: a self-signed certificate without a container
    // gets 4, neither 16 nor 20.
    if (IsSelfSigned(value)) record.usage = kSelfSigned;

    const size_t entry = profile.WriteCertificate(record, value);
    // The container can be linked only now, because the entry number comes from the write. A
    // certificate that fails to be written leaves the container as it was.
    if (container) {
        tul::ContainerInfoRecord info = profile.ReadContainerInfo(*container);
        info.certificateIndex = static_cast<uint32_t>(entry);
        profile.UpdateContainerInfo(*container, info);
    }
    return wrap(entry);
}

std::unique_ptr<Storage> qvToken::writePrivateKey(Template attributes) {
    ensureUserLogin();
    enterApplication(0);
    tul::zrProfile& profile = getProfile();
    const ImportedRSAKey key(attributes);
    const auto privateRecord = KeyRecordOf<tul::PrivateKeyInfoRecord>(key.privateAttributes, CKK_RSA);
    tul::PublicKeyInfoRecord publicRecord;
    publicRecord.label = labelsImportedPublicKeyWithUuid() ? tul::AsText(key.name) : privateRecord.label;
    publicRecord.id = privateRecord.id;

    requireRoomForPair();
    return listingWhatAFailureLeaves([&] {
        const size_t entry = profile.ImportRSAKeyPairCRT(privateRecord, publicRecord, key.p, key.q, key.d, key.e);
        registerKey(entry, tul::key_usage::Sign | tul::key_usage::Decrypt);

        tul::ContainerInfoRecord container;
        container.name = tul::AsText(key.name);
        container.keyIndex = static_cast<uint32_t>(entry);
        // Links a certificate that was stored before its key. The search starts at entry 1, so 0
        // is free to mean that there is none.
        container.certificateIndex =
            static_cast<uint32_t>(profile.FindCertificate(privateRecord.id, kFirstObject).value_or(0));
        writeContainer(container);
        return wrap(entry);
    });
}

std::unique_ptr<Storage> qvToken::writeSecretKey(Template attributes) {
    ensureUserLogin();
    enterApplication(0);
    const ImportedSecretKey key(attributes);
    return storeSecretKey(key.record, &key.value);
}

// With a value the key is imported; with null the library's key object generates it. Both ways
// need the key information and PIN set beforehand, and the directory index is read afterwards to
// wrap the new entry.
std::unique_ptr<Storage> qvToken::storeSecretKey(const tul::BlockCipherKeyInfoRecord& record, const Blob* value) {
    return RefusalsAs(CKR_FUNCTION_FAILED, [&] {
        tul::Key key(getProfile().NewKey(tul::KeyKind::Secret));
        key.SetParam(KeyParam::KeyInfo, record.Export());
        key.SetParam(KeyParam::Pin, userPin_);
        value ? key.SetParam(KeyParam::RawKey, *value) : key.Generate();
        return wrap(key.GetParam(KeyParam::DirectoryIndex));
    });
}

}  // namespace PKCS11
