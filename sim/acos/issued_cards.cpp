#include "sim/acos/issued_cards.h"

#include "sim/core/zr_records.h"

namespace sim::acos {
namespace {

constexpr size_t kRsaBits = 1024;
constexpr size_t kPinField = 8;
constexpr uint8_t kTries = 3;

Pin FieldPin(std::string_view value, uint8_t fill, std::optional<uint8_t> unblocker = {}) {
    Bytes bytes = Ascii(value);
    return {.value = std::move(bytes),
            .maxTries = kTries,
            .triesLeft = kTries,
            .minLength = 1,
            .maxLength = kPinField,
            .fill = fill,
            .unblocker = unblocker};
}

Pin HexPin(std::string_view hex) {
    Pin pin = FieldPin("", 0xFF);
    pin.value = Hex(hex);
    return pin;
}

/// A finished DF in which nobody may make anything.
Security& AddDirectory(AcosApplication& application, uint16_t id, Bytes aid = {}) {
    FileSystem& files = application.Files();
    files.Add(files.Root(), File::Directory(id, Access::Never(), std::move(aid)));
    return application.SecurityOf(id);
}

void AddFile(AcosApplication& application, uint16_t directory, uint16_t id, Bytes content, const Access& read,
             const Access& write) {
    FileSystem& files = application.Files();
    files.Add(*files.Find({directory}), File::Transparent(id, std::move(content), read, write));
}

Bytes ZeroFilled(const Bytes& content, size_t size) {
    Bytes filled = content;
    filled.resize(size);
    return filled;
}

KeyFile RsaKeyFile(const RsaKey& key, uint8_t guard, uint16_t publicFile = 0) {
    return {.kind = KeyFile::Kind::Rsa,
            .length = key.modulus.size(),
            .publicFile = publicFile,
            .slot = {.rsa = key, .use = Access::After({guard})}};
}

Bytes LittleEndian16(size_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

void Edu(AcosCard& card, bool withMagic) {
    using namespace edu;
    AcosApplication& application = card.Acos();
    const auto [demoKey, certificate] = CertifiedKey::Generate(kRsaBits, std::string(kDemoKey));
    const RsaKey secondKey = RsaKey::Generate(kRsaBits);

    Security& security = AddDirectory(application, kDirectory);
    const std::string_view keyPin = withMagic ? kInitialPin : kTransportValue;
    security.pins = {
        {kFirstUserPin, FieldPin(kUserPin, 0xFF, kUnblockingPin)},
        {kSecondUserPin, FieldPin(kUserPin, 0xFF, kUnblockingPin)},
        {kFirstKeyPin, HexPin(keyPin)},
        {kSecondKeyPin, HexPin(keyPin)},
        {kAccessCodePin, HexPin(kAccessCode)},
        {kUnblockingPin, FieldPin(kSoPin, 0xFF)},
    };
    security.keys = {{kFirstKey, RsaKeyFile(demoKey, kFirstUserPin)},
                     {kSecondKey, RsaKeyFile(secondKey, kSecondUserPin)}};

    Bytes store(2 * kStorePartSize);
    if (withMagic) {
        const Bytes trailer = Hex(kTrailer);
        const Bytes header =
            Join({Hex("ed01"), LittleEndian16(certificate.size()), LittleEndian16(0), LittleEndian16(trailer.size())});
        const Bytes front = Join({header, certificate});
        std::copy(front.begin(), front.end(), store.begin());
        std::copy(trailer.begin(), trailer.end(), store.end() - static_cast<ptrdiff_t>(trailer.size()));
    }
    const auto half = store.begin() + kStorePartSize;
    const Access administrator = Access::After({kAccessCodePin});
    const Access user = Access::After({kFirstUserPin, kSecondUserPin});
    AddFile(application, kDirectory, kFirstModulus, demoKey.modulus, Access::Always(), Access::Never());
    AddFile(application, kDirectory, kSecondModulus, secondKey.modulus, Access::Always(), Access::Never());
    AddFile(application, kDirectory, kStoreFront, Bytes(store.begin(), half), Access::Always(), administrator);
    AddFile(application, kDirectory, kStoreBack, Bytes(half, store.end()), Access::Always(), administrator);
    AddFile(application, kDirectory, kZmr, ZeroFilled(Ascii("ZMR 4711"), 500), administrator, administrator);
    AddFile(application, kDirectory, kAdmin, ZeroFilled(Ascii("issued for tests"), 500), Access::Always(),
            administrator);
    AddFile(application, kDirectory, kUser, Bytes(20), Access::Always(), user);

    Chip chip = application.GetChip();
    chip.verifyP1 = 0x20;
    application.SetChip(chip);
    application.Refresh();
}

}  // namespace

void IssueEdu(AcosCard& card) {
    Edu(card, true);
}

void IssueFreshEdu(AcosCard& card) {
    Edu(card, false);
}

void IssueTrustSign(AcosCard& card) {
    using namespace trust;
    AcosApplication& application = card.Acos();
    const auto [signatureKey, signatureCertificate] =
        CertifiedEcKey::Generate("prime256v1", std::string(kSignatureKey));
    const auto [decryptionKey, decryptionCertificate] = CertifiedKey::Generate(kRsaBits, std::string(kDemoKey));
    constexpr uint8_t kSignatureSoPin = 0x83;
    constexpr uint8_t kDecryptionSoPin = 0x82;

    Security& signature = AddDirectory(application, kSignatureDirectory, Hex(kSignatureAid));
    signature.pins = {{kUserPinReference, FieldPin(acos::kUserPin, 0x00, kSignatureSoPin)},
                      {kSignatureSoPin, FieldPin(kSoPin, 0x00)}};
    signature.keys[kKey] = {.kind = KeyFile::Kind::Ec,
                            .length = 32,
                            .curve = "prime256v1",
                            .slot = {.ec = signatureKey, .use = Access::After({kUserPinReference})}};

    Security& decryption = AddDirectory(application, kDecryptionDirectory, Hex(kDecryptionAid));
    decryption.pins = {{kUserPinReference, FieldPin(acos::kUserPin, 0x00, kDecryptionSoPin)},
                       {kDecryptionSoPin, FieldPin(kSoPin, 0x00)},
                       {0x83, FieldPin(kSoPin, 0x00)},
                       {0x84, FieldPin(kSoPin, 0x00)}};
    decryption.keys[kKey] = RsaKeyFile(decryptionKey, kUserPinReference);

    const Access anyone = Access::Always(), nobody = Access::Never();
    AddFile(application, kSignatureDirectory, kSignatureCertificate,
            ZeroFilled(signatureCertificate, kCertificateFileSize), anyone, nobody);
    AddFile(application, kDecryptionDirectory, kDecryptionCertificate,
            ZeroFilled(decryptionCertificate, kCertificateFileSize), anyone, nobody);
    AddFile(application, kDecryptionDirectory, kModulus, decryptionKey.modulus, anyone, nobody);
    AddFile(application, kDecryptionDirectory, kSerialNumberFile, Join({Hex(acos::kSerialNumber), Hex("0a0b0c0d")}),
            anyone, nobody);
    AddFile(application, kDecryptionDirectory, kVkFile, ZeroFilled(Hex(kVk), kVkFileSize), anyone, nobody);
    application.Refresh();
}

void IssueKlvd(AcosCard& card) {
    using zr::Entry;
    using zr::Type;
    AcosApplication& application = card.Acos();
    const auto [key, certificate] = CertifiedKey::Generate(kRsaBits, std::string(kDemoKey));
    constexpr uint8_t kUser = 0x81, kSo = 0x82;
    enum Record : uint16_t {
        kPublicKeyInfo = 3,
        kPrivateKeyInfo = 4,
        kCertificateInfo = 5,
        kCertificateValue = 6,
        kContainerInfo = 7,
    };
    enum Index : uint32_t { kPrivateKeyEntry = 2, kCertificateEntry = 3 };

    Security& security = AddDirectory(application, kZrDirectory, Hex(kKlvdAid));
    security.creator = Access::After({kUser});
    security.pins = {{kUser, FieldPin(kUserPin, 0xFF, kSo)}, {kSo, FieldPin(kSoPin, 0xFF)}};
    security.keys[kKlvdKey] = RsaKeyFile(key, kUser, kKlvdKey);

    const Bytes id{0x01};
    const Bytes yes{0x01};
    constexpr uint32_t kPrivate = 0x002, kEncrypt = 0x104, kDecrypt = 0x105, kSign = 0x108, kVerify = 0x10A;
    const Bytes directory = zr::Directory({
        {Type::TokenInfo, false, zr::kTokenInfoRecord, 0},
        {Type::PublicKey, false, kPublicKeyInfo, kKlvdKey},
        {Type::PrivateKey, true, kPrivateKeyInfo, kKlvdKey},
        {Type::Certificate, false, kCertificateInfo, kCertificateValue},
        {Type::Container, false, kContainerInfo, 0},
    });
    const Access anyone = Access::Always(), user = Access::After({kUser});
    const auto info = [&](uint16_t record, const Bytes& content) {
        AddFile(application, kZrDirectory, record, ZeroFilled(content, content.size() + zr::kInfoRoom), anyone, user);
    };
    AddFile(application, kZrDirectory, zr::kDirectoryRecord, directory, anyone, user);
    info(zr::kTokenInfoRecord, zr::TokenInfo("Demo card", kSerialNumber));
    info(kPublicKeyInfo, zr::KeyInfo(kDemoKey, id, 0, {{kVerify, yes}, {kEncrypt, yes}}));
    info(kPrivateKeyInfo, zr::KeyInfo(kDemoKey, id, 0, {{kPrivate, yes}, {kSign, yes}, {kDecrypt, yes}}));
    info(kCertificateInfo, zr::CertificateInfo(kDemoKey, id, 3));
    AddFile(application, kZrDirectory, kCertificateValue, certificate, anyone, user);
    info(kContainerInfo, zr::ContainerInfo(kDemoKey, kPrivateKeyEntry, kCertificateEntry, true));
    AddFile(application, kZrDirectory, kKlvdKey, key.modulus, anyone, user);
    application.Refresh();
}

}  // namespace sim::acos
