// qvToken: what it stores on a card.

#include <cstdlib>

#include "lib/core/conversions.h"
#include "lib/core/private_key_info.h"
#include "lib/core/text.h"
#include "manager/certificates/certificate.h"
#include "manager/families/zr/token.h"

namespace manager {
namespace {

using tul::KeyParam;

constexpr int32_t kSignAndDecrypt = tul::key_usage::Sign | tul::key_usage::Decrypt;
/// Those of the private key, the public key and the container.
constexpr size_t kEntriesPerContainer = 3;
/// That of the token information, which takes the objects that are no key pair.
constexpr int kFirstApplication = 0;

[[noreturn]] void ThrowUnsupported(std::string_view where) {
    throw tul::SmartcardException(kUnsupportedFunction, where);
}

tul::CertificateInfoRecord UserCertificateInfo(const std::string& keyName) {
    tul::CertificateInfoRecord info;
    info.label = Translate("user certificate") + keyName;
    info.id = Blob(keyName);
    return info;
}

/// Without a container, a key would be on the card where the manager neither shows nor deletes it.
void DeleteUnfinished(tul::zrProfile& profile, const tul::ContainerInfoRecord& container) {
    try {
        profile.DeleteKeyPair(container.keyIndex);
        // 0 means that no certificate was written. The index is entered in the record only once
        // WriteCertificate() has returned, so a certificate that failed halfway is left to the
        // FailedWrite search below.
        if (container.certificateIndex != 0) profile.DeleteObj(container.certificateIndex);
        for (const size_t index : profile.FindEntries(tul::ProfileObjectType::FailedWrite)) profile.DeleteObj(index);
    } catch (const tul::Exception&) {
        // The user has to hear of the failure that came first.
    }
}

}  // namespace

void qvToken::RequireFreeEntries(size_t count) const {
    // Asked before a key is made, so that a full directory is noticed before anything has been
    // written.
    if (profile_.FindEntries(tul::ProfileObjectType::Free).size() < count) {
        throw tul::SmartcardException("no free record.", "qvToken::RequireFreeEntries");
    }
}

std::unique_ptr<tul::IKey> qvToken::NewCardKey(tul::KeyKind kind) {
    std::unique_ptr<tul::IKey> key = profile_.NewKey(kind);
    if (!key) ThrowUnsupported("qvToken::NewCardKey");
    // The key would present its PIN too, but a PIN that the card refuses there would stay cached.
    RequireCachedPin();
    key->SetParam(KeyParam::Pin, cachedPin_);
    return key;
}

// Takes a key pair already on the card, and either completes it with its container or tries to
// remove it again and passes the exception on. The application that holds the key must be
// selected, because keyIndex counts in its directory.
ContainerNode* qvToken::WriteContainer(const Blob& name, size_t keyIndex, const Blob& certificate) {
    tul::ContainerInfoRecord info;
    info.name = tul::AsText(name);
    // Set before the try, as DeleteUnfinished() takes the key to delete from here.
    info.keyIndex = static_cast<uint32_t>(keyIndex);
    std::optional<StoredCertificate> written;
    size_t index = 0;
    try {
        if (!certificate.empty()) {
            written = {UserCertificateInfo(info.name), certificate};
            RequireCachedPin();
            info.certificateIndex = static_cast<uint32_t>(profile_.WriteCertificate(written->info, certificate));
        }
        RequireCachedPin();
        index = profile_.WriteContainer(info);
    } catch (const tul::Exception&) {
        DeleteUnfinished(profile_, info);
        throw;
    }

    qvContainer* container = Add<qvContainer>(*this, index);
    // The certificate is passed along, so its node need not read it back from the card. From here
    // on a failure no longer removes the container, which is complete.
    container->CreatePublicNodes(written);
    container->CreatePrivateKeyNodes();
    return container;
}

ContainerNode* qvToken::GenerateKeyPair(const std::string& algorithm, const std::string& parameter) {
    if (algorithm == "RSA") return GenerateContainer(tul::KeyKind::Private, parameter);
    if (algorithm == "ECC") return GenerateContainer(tul::KeyKind::PrivateEC, parameter);
    Fail("Unknown algorithmus!");
    return nullptr;
}

ContainerNode* qvToken::GenerateContainer(tul::KeyKind kind, const std::string& bits, const KeyPairRole& role) {
    const uint32_t keyType = kind == tul::KeyKind::Private ? CKK_RSA : CKK_EC;
    const int32_t usualUsage = kind == tul::KeyKind::Private ? kSignAndDecrypt : tul::key_usage::Sign;
    return Attempt([&] {
        SelectApplicationOf(keyType);
        RequireFreeEntries(kEntriesPerContainer);
        const std::unique_ptr<tul::IKey> key = NewCardKey(kind);
        key->SetParam(KeyParam::Usage, role.usage != 0 ? role.usage : usualUsage);
        key->SetParam(KeyParam::KeySize, static_cast<int32_t>(std::strtol(bits.c_str(), nullptr, 10)));
        // Runs after the usual usage and size are set, so a family can replace either, and before
        // Generate(), which works from them.
        if (role.prepare) role.prepare(*key);
        key->Generate(nullptr);
        // Has no effect while the key's application is still selected. If generation has left
        // another one current, the container would otherwise be written to a directory where the
        // key's index means something else.
        SelectApplicationOf(keyType);
        const Blob name =
            role.containerName.empty() ? key->GetBlobParam(KeyParam::Identifier) : Blob(role.containerName);
        return WriteContainer(name, key->GetParam(KeyParam::DirectoryIndex), {});
    });
}

ContainerNode* qvToken::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    return Attempt([&] {
        tul::Key key;
        key.Import(pair.privateKey);
        const Blob p = key.GetBlobParam(KeyParam::PrimeP);
        const Blob q = key.GetBlobParam(KeyParam::PrimeQ);
        const Blob d = key.GetBlobParam(KeyParam::PrivateKey);
        const Blob e = tul::ExtractPkcs8KeyElement(pair.privateKey);
        // The lambda holds p, q, d and e by reference, which works because ImportContainer() calls
        // it before it returns.
        return ImportContainer(pair, CKK_RSA, kSignAndDecrypt, [&](const auto& privateKey, const auto& publicKey) {
            return profile_.ImportRSAKeyPairCRT(privateKey, publicKey, p, q, d, e);
        });
    });
}

ContainerNode* qvToken::ImportContainer(const KeyAndCertificate& pair, uint32_t keyType, int32_t usage,
                                        const PairImport& import) {
    // One fresh name serves as label and id of both key halves, and in WriteContainer() as the
    // container's name and the certificate's id, so that the whole set belongs together.
    const std::string name = tul::createUUID();
    tul::PrivateKeyInfoRecord privateKey;
    tul::PublicKeyInfoRecord publicKey;
    privateKey.label = publicKey.label = name;
    privateKey.id = publicKey.id = Blob(name);
    privateKey.keyType = publicKey.keyType = keyType;
    // For RSA the record gets no such flags, and the usage goes to AddProfileKey() alone. For
    // another type, Sign alone gives CKA_SIGN true and CKA_DECRYPT false.
    if (keyType != CKK_RSA) {
        privateKey.attributes.SetBoolAttribute(CKA_SIGN, (usage & tul::key_usage::Sign) != 0);
        privateKey.attributes.SetBoolAttribute(CKA_DECRYPT, (usage & tul::key_usage::Decrypt) != 0);
    }

    SelectApplicationOf(keyType);
    // The certificate needs one entry more: 3 + 1 = 4.
    RequireFreeEntries(kEntriesPerContainer + 1);
    RequireCachedPin();
    const size_t keyIndex = import(privateKey, publicKey);
    // An index of 0 counts as no key made, so there is nothing to delete again.
    if (keyIndex == 0) ThrowUnsupported("qvToken::ImportKeyAndCertificate");
    // Makes the new key known to the library token under its entry. This has to come before
    // WriteContainer(), whose key nodes look it up with FindCardKey().
    profile_.AddProfileKey(usage, profile_.GetDirectoryEntry(keyIndex).valueRecord, keyIndex);
    return WriteContainer(privateKey.id, keyIndex, pair.certificate);
}

tul::BlockCipherKeyInfoRecord qvToken::NewSecretKeyInfo(const std::string& cipher, size_t bytes,
                                                        bool /*generated*/) const {
    tul::BlockCipherKeyInfoRecord info;
    info.label = tul::createUUID();
    info.cipherName = cipher;
    info.keyLength = static_cast<uint32_t>(bytes);
    return info;
}

// The shared path of generating and storing: setValue puts the value on the card, and the entry is
// asked for only afterwards. An index of 0 gives null without an exception.
KeyNode* qvToken::WriteSecretKey(const std::string& cipher, size_t bytes, bool generated,
                                 const std::function<void(tul::IKey&)>& setValue) {
    return Attempt([&]() -> KeyNode* {
        const tul::BlockCipherKeyInfoRecord info = NewSecretKeyInfo(cipher, bytes, generated);
        SelectApplication(kFirstApplication);
        const std::unique_ptr<tul::IKey> key = NewCardKey(tul::KeyKind::Secret);
        // Comes before setValue, which thus works on a key that already has its name, cipher and
        // length.
        key->SetParam(KeyParam::KeyInfo, info.Export());
        setValue(*key);
        const size_t index = key->GetParam(KeyParam::DirectoryIndex);
        return index != 0 ? Add<qvSecretKey>(*this, index) : nullptr;
    });
}

KeyNode* qvToken::GenerateSecretKey(const std::string& cipher, size_t bytes) {
    return WriteSecretKey(cipher, bytes, true, [](tul::IKey& key) { key.Generate(nullptr); });
}

KeyNode* qvToken::StoreSecretKey(const std::string& cipher, const Blob& value) {
    return WriteSecretKey(cipher, value.size(), false, [&](tul::IKey& key) { key.SetParam(KeyParam::RawKey, value); });
}

DataNode* qvToken::CreateDataObject(const Blob& label, const Blob& application, const Blob& value, bool isPrivate) {
    return Attempt([&] {
        tul::DataInfoRecord info;
        info.label = tul::AsText(label);
        info.application = tul::AsText(application);
        info.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
        if (writesValueLength_) {
            info.attributes.SetAttribute(CKA_VALUE_LEN, tul::long2blob(static_cast<uint32_t>(value.size())));
        }
        SelectApplication(kFirstApplication);
        RequireCachedPin();
        // WriteData() runs first, as an argument, and its index makes the node. If it throws, no
        // node is added.
        return Add<qvData>(*this, profile_.WriteData(info, value));
    });
}

CertificateNode* qvToken::AddCertificate(const Blob& certificate) {
    constexpr int kHexadecimal = 16;
    return Attempt([&] {
        // Decoding comes before any access to the card, so bytes that cannot be decoded leave it
        // unchanged.
        const zrCert decoded(certificate);
        tul::CertificateInfoRecord info;
        info.label = tul::Latin1ToUtf8(decoded.GetSubjectText());
        // Here the id is the certificate's serial number in hexadecimal, not the name of a key as
        // in UserCertificateInfo().
        info.id = Blob(decoded.GetSerialNumberText(kHexadecimal));
        SelectApplication(kFirstApplication);
        RequireCachedPin();
        return Add<qvCertificate>(*this, profile_.WriteCertificate(info, certificate), false);
    });
}

bool qvToken::DeleteAllObjects() {
    return Attempt([this] {
        // Ahead of DeleteObjects(), so that without an accepted PIN the nodes stay as they are.
        RequireCachedPin();
        // They go first, so that none outlives its entry if the card fails halfway.
        DeleteObjects();
        profile_.DeleteAll();
    });
}

}  // namespace manager
