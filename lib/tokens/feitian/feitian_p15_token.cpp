/*
 * Adapts the shared TimeCOS PKCS#15 token to the Feitian card OS by supplying its layout, key
 * files and key commands. The steps for a new key pair share one KeyFiles value: NewKeyFiles picks
 * the two file ids, CreateKeyFiles makes the files, and GenerateOnCard or ImportOnCard fills them.
 * Commands special to this OS go through GetFeitianCOS, which throws if the card runs another one.
 */
#include "lib/tokens/feitian/feitian_p15_token.h"

#include <typeinfo>

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/feitian/feitian_p15_token_key.h"

namespace tul {
namespace {

constexpr uint16_t kKeyPairs = FeitianCOS::kKeyPairs.id;
// The token's smallest RSA size; ImportOnCard sends the modulus and private exponent of longer
// keys as extended commands.
constexpr size_t kShortKeyBits = TimeCOSP15Token::kKeyLimits.rsaBits->min;

const TimeCOSP15Token::Family kFeitian{
    .layout = TimeCOSP15Token::FamilyLayout(
        {.className = "FeitianP15Token",
         .certificates = {FeitianCOS::kCertificates.id, FeitianCOS::kCertificates.firstFile},
         .data = {FeitianCOS::kData.id, FeitianCOS::kData.firstFile}}),
    .secretKeyDF = FeitianCOS::kSecretKeys.id,
    .pinsInApplication = false,
    .pinScheme = {},
    .keySizesBetween = true,
};

}  // namespace

bool DetectFeitianP15Token(ISCardOS& os) {
    // typeid matches the exact class, so an OS derived from FeitianCOS is turned down, and the
    // profile is looked for only after that match.
    return typeid(os) == typeid(FeitianCOS) && HoldsInstalledProfile(os);
}

std::unique_ptr<SCardToken> CreateFeitianP15Token(ISCardOS& os) {
    return tulnew<FeitianP15Token>(os);
}

FeitianP15Token::FeitianP15Token(ISCardOS& os) : TimeCOSP15Token(os, kFeitian) {
    // Called here because virtual calls made in the base constructor would not yet reach this
    // class's overrides.
    Open();
}

FeitianCOS& FeitianP15Token::GetFeitianCOS() {
    auto* feitian = dynamic_cast<FeitianCOS*>(&GetCardOS());
    if (!feitian) throw SmartcardException("wrong OS type", "FeitianP15Token");
    return *feitian;
}

int32_t FeitianP15Token::GetRetriesOf(ITokenPIN& pin) {
    auto* cardPin = dynamic_cast<SCardPIN*>(&pin);
    auto* feitian = dynamic_cast<FeitianCOS*>(&GetCardOS());
    // -1 means that no count can be had: the PIN is not a card PIN, or the OS is not Feitian's.
    return cardPin && feitian ? feitian->GetPinRetryCounter(cardPin->GetReference()) : -1;
}

int32_t FeitianP15Token::GetUserPinRetries() {
    const Guard guard(*this);
    return GetRetriesOf(GetUserPin());
}

int32_t FeitianP15Token::GetSOPinRetries() {
    const Guard guard(*this);
    return GetRetriesOf(GetSOPin());
}

std::unique_ptr<IKey> FeitianP15Token::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // An object without a key reference gets 1; otherwise the reference from GetKeyInfo stays.
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<FeitianP15TokenKey>(*this, info);
}

void FeitianP15Token::CreateFileFor(const Blob& fileId, const FileImage& file) {
    // Only certificate values get a file from CreateDataFile; the others go straight to
    // PKCS15Token, not to the direct base class.
    if (file.valueOf != DirectoryKind::CDF) return PKCS15Token::CreateFileFor(fileId, file);
    GetFeitianCOS().CreateDataFile(blob2short(fileId), pkcs15::FileSize(file.content.size()));
}

void FeitianP15Token::DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    // A listed key whose path has an unexpected size is refused before the base class is asked to
    // delete it; an unlisted entry goes on to the base class.
    if (prKDF_.FindEntry(&entry) && !layout_.valuePathSize.Contains(entry.valuePath().size())) {
        Fail("Wrong path", "DeletePuKey");
    }
    TimeCOSP15Token::DeletePrKeyEntry(entry);
}

void FeitianP15Token::EraseKey(const PKCS15KeyObject& key) {
    // A key whose path has another size is left alone, without an error.
    if (layout_.valuePathSize.Contains(key.valuePath().size())) TimeCOSP15Token::EraseKey(key);
}

void FeitianP15Token::SelectKeyDF() {
    // The key DF is selected by its id alone, so the application above it has to be current first.
    SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::DF, kKeyPairs);
}

Blob FeitianP15Token::PathOf(const Blob& keyFile) const {
    // The two-byte DF id comes first: file id 0001 gives a path of four bytes that ends in 0001.
    return short2blob(kKeyPairs) + keyFile;
}

FeitianP15Token::KeyFiles FeitianP15Token::NewKeyFiles() {
    const Blob df = short2blob(kKeyPairs);
    const auto pathOf = [this](const Blob& file) { return PathOf(file); };
    return {FindUnnamedFile(df, FeitianCOS::kKeyPairs.firstFile, pathOf),
            FindUnnamedFile(df, FeitianCOS::kFirstPublicKeyFile, pathOf)};
}

void FeitianP15Token::CreateKeyFiles(const KeyFiles& files, size_t bits) {
    FeitianCOS& os = GetFeitianCOS();
    os.CreatePrivateKeyFile(blob2short(files.privateKey), bits);
    os.CreatePublicKeyFile(blob2short(files.publicKey), bits);
}

void FeitianP15Token::GenerateOnCard(const KeyFiles& files, size_t bits) {
    GetFeitianCOS().GenerateRSA(bits, blob2short(files.privateKey), blob2short(files.publicKey));
}

void FeitianP15Token::ImportOnCard(const KeyFiles& files, const RSAKeyParts& parts, const Blob& privateExponent) {
    constexpr auto kWhere = "FeitianP15Token::ImportRSAKeyPairCRT";
    ISCardAccess& card = GetCardAccess();
    const auto send = [&](uint8_t part, const Blob& file, const Blob& value, std::string_view what, bool isLong) {
        const Blob header{0x80, 0xE7, part, 0x00};
        const Blob data = file + value;
        // A 2048-bit modulus has 256 bytes, 258 with the file id, and a short command carries at
        // most 255. Each prime of that key has 128 bytes, 130 with the id, so the CRT parts stay
        // short.
        Require(isLong ? card.SendExtendedAPDU(header, data) : card.SendAPDU(header, data), what, kWhere);
    };
    const bool isLong = parts.modulusBits > kShortKeyBits;
    // The numbers as the card takes them: without a sign byte.
    const Blob d =
        privateExponent.size() > 1 && privateExponent.front() == 0x00 ? privateExponent.slice(1) : privateExponent;
    // Parts 01 and 02 fill the public key file, 03 to 08 the private one. The first refusal
    // throws, so the parts after it are not sent.
    send(0x01, files.publicKey, parts.publicExponent, "Import public exponent failed", false);
    send(0x02, files.publicKey, parts.UnsignedModulus(), "Import modulus failed", isLong);
    send(0x03, files.privateKey, d, "Import private exp failed", isLong);
    send(0x04, files.privateKey, parts.primeP, "Import p failed", false);
    send(0x05, files.privateKey, parts.primeQ, "Import q failed", false);
    send(0x06, files.privateKey, parts.dP, "Import dp failed", false);
    send(0x07, files.privateKey, parts.dQ, "Import dq failed", false);
    send(0x08, files.privateKey, parts.qInv, "Import qinv failed", false);
}

Blob FeitianP15Token::EncipherOnCard(const Blob& data) {
    return GetFeitianCOS().Encipher(data);
}

}  // namespace tul
