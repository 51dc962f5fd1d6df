#include "lib/os/feitian/feitian_cos.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

using iso7816::kEncipher;
constexpr auto kGenerate = iso7816::kGenerateKeyPair;
constexpr auto kVerify = iso7816::Verify(0x00);
constexpr auto kDeleteMasterFile = "00e40000023f00";

constexpr size_t kMaxShortCryptogram = 255;
constexpr size_t kMaxShortPlainText = 249;
constexpr SizedRead kSizedRead{.pieceSize = 0x70, .sizeTag = 0x80, .where = "CardOS_V4::ReadBinary"};

// The control parameters. The size goes after 80 02, the file id after 83 02 and a key's bits after 85 02.
constexpr auto kTransparentEF = "621680020000820201008302000086081011FF11FFFFFFFF";
constexpr size_t kPrivateAccessAt = 16;

/// The two key files of a pair. Their access bytes are such that no one reads the private key and anyone the public
/// one; the descriptors are those that the card gives the two (11 public key, 12 private key). Had the descriptors
/// to be the other way round instead, these would be:
///   public  621A 8202 1200 8302 0000 8502 0000 8608 10111011FFFFFFFF 8702 0044
///   private 6216 8202 1100 8302 0000 8502 0000 8608 FF111111FFFFFFFF
struct KeyFileTemplates {
    std::string_view publicKey;
    std::string_view privateKey;
};
constexpr KeyFileTemplates kKeyFiles{
    .publicKey = "62168202110083020000850200008608 10111011FFFFFFFF",
    .privateKey = "621A8202120083020000850200008608 FF111111FFFFFFFF 87020044",
};

constexpr size_t kSizeAt = 4;
constexpr size_t kFileIdAt = 8;  ///< Of files without a size.
constexpr size_t kSizedFileIdAt = 12;
constexpr size_t kBitsAt = 12;
constexpr size_t kKeyAccessAt = 12;

void Put(Blob& parameters, size_t at, uint16_t value) {
    parameters[at] = static_cast<uint8_t>(value >> 8);
    parameters[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

std::unique_ptr<ISCardOS> CreateFeitianCOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<FeitianCOS>(std::move(access));
}

Blob FeitianCardPin() {
    return Blob(ReadRegistryString("FEITIAN_CARD_PIN").value_or("3160852749"));
}

Blob FeitianCOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    return ComputeDigitalSignature(ReadFullLengthBlock(encoder));
}

Blob FeitianCOS::ComputeDigitalSignature(const Blob& block) {
    return Decipher(block);
}

Blob FeitianCOS::Decipher(const Blob& cryptogram) {
    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(iso7816::kDecipher);
    const StatusWord status = cryptogram.size() <= kMaxShortCryptogram ? card.SendAPDU(header, cryptogram)
                                                                       : card.SendExtendedAPDU(header, cryptogram);
    Require(status, "decrypt failed", "FeitianCOS::Decipher");
    return card.GetResponse();
}

Blob FeitianCOS::Encipher(const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(kEncipher);
    const StatusWord status = data.size() <= kMaxShortPlainText ? card.SendAPDU(header, data, 0x00)
                                                                : card.SendExtendedAPDU(header, data, 0x0000);
    Require(status, "encrypt error", "CardOSV4::Encipher");
    return card.GetResponse();
}

Blob FeitianCOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", "FeitianCOS::AgreeKey");
}

SizeRange FeitianCOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    // The lengths of the PIN objects that the installation writes, which the token reads its limits from.
    if (kind == ProfileParameterKind::UserPin) return kUserPin.lengths;
    if (kind == ProfileParameterKind::SOPin) return kSOPin.lengths;
    return SCardOS::GetPinLengthRange(profile, kind);
}

int32_t FeitianCOS::GetFileSize(const Blob& path) {
    return FileSize(SelectFile(SelectType::EF, path), kSizedRead);
}

Blob FeitianCOS::ReadBinary(const Blob& path) {
    return ReadSelectedBySize(GetCardAccess(), SelectFile(SelectType::EF, path), kSizedRead);
}

void FeitianCOS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    if (fileId.size() != 2) throw SmartcardException("wrong fid", "FeitianCOS::CreateEF");
    Blob parameters = hex2blob(kTransparentEF);
    Put(parameters, kSizeAt, size);
    Put(parameters, kSizedFileIdAt, blob2short(fileId));
    if (isPrivate) parameters[kPrivateAccessAt] = 0x11;
    SCardOS::CreateEF(parameters);
}

void FeitianCOS::CreatePinFile(uint16_t fileId, uint8_t keyAccess) {
    Blob parameters = spacedhex2blob("621582021000830200008501008608 10FFFF11FFFFFFFF");
    Put(parameters, kFileIdAt, fileId);
    parameters[kKeyAccessAt] = keyAccess;
    SCardOS::CreateEF(parameters);
}

void FeitianCOS::CreatePublicKeyFile(uint16_t fileId, size_t bits) {
    Blob parameters = spacedhex2blob(kKeyFiles.publicKey);
    Put(parameters, kFileIdAt, fileId);
    Put(parameters, kBitsAt, static_cast<uint16_t>(bits));
    SCardOS::CreateEF(parameters);
}

void FeitianCOS::CreatePrivateKeyFile(uint16_t fileId, size_t bits) {
    Blob parameters = spacedhex2blob(kKeyFiles.privateKey);
    Put(parameters, kFileIdAt, fileId);
    Put(parameters, kBitsAt, static_cast<uint16_t>(bits));
    SCardOS::CreateEF(parameters);
}

void FeitianCOS::CreateDataFile(uint16_t fileId, uint16_t size) {
    Blob parameters = spacedhex2blob("6216800200008202150083020000 8608 1011FF11FFFFFFFF");
    Put(parameters, kSizeAt, size);
    Put(parameters, kSizedFileIdAt, fileId);
    SCardOS::CreateEF(parameters);
}

void FeitianCOS::CreateDF(uint16_t fileId, const Blob& name, bool forObjects) {
    Blob body = Blob{0x82, 0x02, static_cast<uint8_t>(forObjects ? 0x78 : 0x38), 0x00, 0x83, 0x02} + short2blob(fileId);
    if (!name.empty()) body += Blob{0x84, static_cast<uint8_t>(name.size())} + name;
    body += spacedhex2blob("85020050 8608 1011FF11FFFFFFFF");
    SCardOS::CreateEF(Blob{0x62, static_cast<uint8_t>(body.size())} + body);
}

void FeitianCOS::GenerateRSA(size_t bits, uint16_t privateKeyFile, uint16_t publicKeyFile) {
    const Blob data =
        Blob{0x01} + short2blob(static_cast<uint16_t>(bits)) + short2blob(privateKeyFile) + short2blob(publicKeyFile);
    Require(GetCardAccess().SendAPDU(hex2blob(kGenerate), data), "Generate RSA Key Pair error",
            "FeitianCOS::GenerateRSA");
}

int32_t FeitianCOS::GetPinRetryCounter(uint8_t reference) {
    Blob command = hex2blob(std::string(kVerify) + "00");
    command[apdu::kP2] = reference;
    const StatusWord status = GetCardAccess().SendAPDU(command);
    ThrowCardFailure(status, "error verify", "FeitianCOS::GetPinRetryCounter");
    return sw::TriesLeft(status);
}

void FeitianCOS::Erase_Profile(const Blob& cardPin) {
    constexpr auto kWhere = "FeitianCOS::Erase_Profile";
    const Lock lock(InstallationLock());
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    // Only a card that says it has no MF, or a new one that is not initialised yet, holds nothing to erase; one that
    // fails the selection may hold a profile.
    const StatusWord found = card.SendAPDU(iso7816::kSelectMasterFile);
    if (found == sw::FileNotFound || (found == sw::ConditionsNotSatisfied && IsNew())) return;
    Require(found, "error select file", kWhere);
    Blob header = hex2blob(kVerify);
    header[apdu::kP2] = kCardPin;
    if (const StatusWord status = card.SendAPDU(header, cardPin); status != sw::FileNotFound) {
        Require(status, "wrong adminPIN", kWhere);
    }
    Require(card.SendAPDU(kDeleteMasterFile), "error ERASE MF", kWhere);
}

bool FeitianCOS::IsNew() {
    constexpr size_t kLeast = 4;
    const Blob historicalBytes = GetCardAccess().GetSlot().GetHistoricalBytes();
    return historicalBytes.size() >= kLeast && historicalBytes[historicalBytes.size() - 3] == 0x00;
}

TokenProfileType FeitianCOS::GetTokenProfileType() {
    try {
        return ProfileMadeUpTo(SelectType::DF, {std::end(kObjectDFs)[-1].id});
    } catch (const SmartcardException& refusal) {
        if (refusal.code() != sw::ConditionsNotSatisfied || !IsNew()) throw;
        return TokenProfileType::Empty;
    }
}

}  // namespace tul
