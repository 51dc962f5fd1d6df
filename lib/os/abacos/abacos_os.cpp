#include "lib/os/abacos/abacos_os.h"

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/abacos/abacos_hal.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr uint8_t kFreeMemoryTag = 0x80;
/// Key DFs hold the private key 2, used in security environment 1.
constexpr uint8_t kKeyReference = 0x02;
constexpr uint8_t kKeyEnvironment = 0x01;
constexpr uint8_t kKeyEnvironmentKey = 0x82;
/// Room in a key DF beyond its objects.
constexpr size_t kKeyDFMargin = 32;
constexpr uint8_t kPublicFileAccess = 0x10;
constexpr uint8_t kPrivateFileAccess = 0x11;

Blob KeyEnvironment() {
    return ABACOSHAL::createSETemplate(kKeyEnvironment, ABACOS::kUserPin, 0x00, kKeyEnvironmentKey);
}

void CreateKeyDF(ISCardAccess& card, uint16_t keyDF, size_t size) {
    ABACOSHAL::CreateFile(card, ABACOSHAL::kTypeDF, ABACOSHAL::createFCP4KeyDF(keyDF, static_cast<uint16_t>(size)));
}

}  // namespace

std::unique_ptr<ISCardOS> CreateABACOS(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<ABACOS>(std::move(access));
}

ABACOS::ABACOS(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

Blob ABACOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    return ComputeDigitalSignature(block);
}

Blob ABACOS::Decipher(const Blob& cryptogram) {
    return ABACOSHAL::PerformSecurityOperation(GetCardAccess(), cryptogram);
}

Blob ABACOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("Not implemented", "ABACOS::AgreeKey");
}

Blob ABACOS::ReadBinary(uint16_t fileId) {
    ABACOSHAL::SelectEF(GetCardAccess(), fileId);
    return ABACOSHAL::ReadEF(GetCardAccess(), 0, 0);
}

Blob ABACOS::ReadBinary(const Blob& path) {
    return path.size() == pkcs15::kFileIdSize ? ReadBinary(blob2short(path)) : SCardOS::ReadBinary(path);
}

TokenProfileType ABACOS::GetTokenProfileType() {
    if (!HasApplication(*this, pkcs15::kApplicationId)) return TokenProfileType::Empty;
    // Our installer activates the application's DF last. One that is still being initialised holds what an
    // installation cut short has left, no profile, and its card PIN erases it.
    const std::optional<uint8_t> state =
        ABACOSHAL::SelectApplicationForLifeCycle(GetCardAccess(), hex2blob(pkcs15::kApplicationId));
    return state == ABACOSHAL::kInitialisation ? TokenProfileType::Unknown : TokenProfileType::PKCS15;
}

int32_t ABACOS::GetFreeMemory() {
    if (freeMemory_ == -1) {
        ABACOSHAL::SelectMF(GetCardAccess());
        freeMemory_ = blob2short(ABACOSHAL::GetData(GetCardAccess(), kFreeMemoryTag));
    }
    return freeMemory_;
}

SizeRange ABACOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (kind == ProfileParameterKind::UserPin || kind == ProfileParameterKind::SOPin) return kPinLengths;
    return SCardOS::GetPinLengthRange(profile, kind);
}

Blob ABACOS::ReadPublicKeyObj(uint8_t keyNumber) {
    ISCardAccess& card = GetCardAccess();
    ABACOSHAL::SelectDF(card, MakeABACOSKeyFID(abacos_class::kKey, keyNumber));
    const Blob answer = ABACOSHAL::GetPublicKey(card, kKeyReference);
    ABACOSHAL::SelectParentDF(card);
    return ABACOSHAL::ParsePublicKey(answer);
}

void ABACOS::GenerateRSAKeyPair(uint16_t keyDF, uint16_t bits) {
    ISCardAccess& card = GetCardAccess();
    const Blob key = ABACOSHAL::createRSAGenerationTemplate(kKeyReference, bits, kKeyEnvironment);
    const Blob environment = KeyEnvironment();
    pkcs15::UnlessGone([&] {
        ABACOSHAL::SelectDF(card, keyDF);
        ABACOSHAL::DeleteFile(card);
    });
    CreateKeyDF(card, keyDF, key.size() + environment.size() + bits + kKeyDFMargin);
    ABACOSHAL::PutData(card, key);
    ABACOSHAL::PutData(card, environment);
    ABACOSHAL::GenerateAsymmetricKeyPair(card, kKeyReference);
    ABACOSHAL::Activate(card);
    ABACOSHAL::SelectParentDF(card);
}

void ABACOS::ImportRSAKeyPair(uint16_t keyDF, const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    ISCardAccess& card = GetCardAccess();
    const Blob key = ABACOSHAL::createRSAImportTemplate(kKeyReference, p, q, d, e, kKeyEnvironment);
    const Blob environment = KeyEnvironment();
    pkcs15::UnlessGone([&] {
        ABACOSHAL::SelectEF(card, keyDF);
        ABACOSHAL::DeleteFile(card);
    });
    CreateKeyDF(card, keyDF, 3 * key.size() + environment.size() + kKeyDFMargin);
    ABACOSHAL::PutData(card, environment);
    ABACOSHAL::PutData(card, key);
    ABACOSHAL::Activate(card);
    ABACOSHAL::SelectParentDF(card);
}

void ABACOS::WriteTransparentEF(uint16_t fileId, const Blob& data, bool isPrivate) {
    ISCardAccess& card = GetCardAccess();
    // A file that is not there has nothing to remove; any other failure keeps the old file, and is the caller's.
    pkcs15::UnlessGone([&] {
        ABACOSHAL::SelectEF(card, fileId);
        ABACOSHAL::DeleteFile(card);
    });
    if (data.empty()) return;
    CreateTransparentEF(fileId, pkcs15::FileSize(data.size()), isPrivate);
    ABACOSHAL::UpdateBinary(card, data, 0);
    ABACOSHAL::ActivateFID(card, fileId);
}

void ABACOS::CreateTransparentEF(uint16_t fileId, uint16_t size, bool isPrivate) {
    const uint8_t access = isPrivate ? kPrivateFileAccess : kPublicFileAccess;
    ABACOSHAL::CreateFile(GetCardAccess(), ABACOSHAL::kTypeEF,
                          ABACOSHAL::createFCP4TransparentEF(fileId, access, kUserEnvironment, size));
}

void ABACOS::VerifyUserPin(const Blob& pin) {
    ABACOSHAL::Verify(GetCardAccess(), kUserPin, pin);
}

void ABACOS::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    ABACOSHAL::Verify(GetCardAccess(), kUserPin, oldPin);
    ABACOSHAL::ChangeReferenceDataNew(GetCardAccess(), kUserPin, newPin);
}

void ABACOS::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    ABACOSHAL::Verify(GetCardAccess(), kSOPin, oldPin);
    ABACOSHAL::ChangeReferenceDataNew(GetCardAccess(), kSOPin, newPin);
}

void ABACOS::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    ABACOSHAL::Verify(GetCardAccess(), kSOPin, soPin);
    ABACOSHAL::ChangeReferenceDataNew(GetCardAccess(), kUserPin, newPin);
}

void ABACOS::SelectMF() {
    ABACOSHAL::SelectMF(GetCardAccess());
}

int ABACOS::GetUserPinTries() {
    return ABACOSRetriesFromSW(ABACOSHAL::GetRetryCounter(GetCardAccess(), kUserPin));
}

int ABACOS::GetSOPinTries() {
    return ABACOSRetriesFromSW(ABACOSHAL::GetRetryCounter(GetCardAccess(), kSOPin));
}

int ABACOSRetriesFromSW(StatusWord status) {
    constexpr int kHolds = 127;
    if (status == sw::Ok) return kHolds;
    if (status == sw::PinBlocked) return 0;
    ThrowCardFailure(status, "error verify", "ABACOSRetriesFromSW");
    return sw::TriesLeft(status);
}

}  // namespace tul
