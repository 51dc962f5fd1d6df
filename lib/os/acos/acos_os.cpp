#include "lib/os/acos/acos_os.h"
#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"

#include <algorithm>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/encoded_block.h"
#include "lib/os/profile_probe.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

constexpr auto kGetSerialNumber = "80f6000008";
/// INTERNAL AUTHENTICATE with P1 10, by which the card signs the block that it is given.
constexpr auto kSignByInternalAuthenticate = "00881000";
constexpr auto kPsoPutHash = "002a9081";
constexpr auto kSelectById = iso7816::kSelectFile;
constexpr auto kCreateEF = "80e00300";

constexpr uint8_t kPaddingIndicator = 0x00;
constexpr uint8_t kAnyLength = 0x00;

constexpr uint8_t kTransparent = 0x01;
/// Who writes the file, and the rest of its conditions.
constexpr size_t kUserPinConditions = 7;
/// The end of the conditions of a file that the card OS makes.
constexpr uint8_t kEFEnd = 0x5A;

constexpr SizedRead kReadRule{
    .pieceSize = 0x70, .sizeTag = 0x80, .inTemplate = true, .where = "ACOS::ReadBinary", .code = RefusalCode::Zero};

const ProfileProbe kProbes[] = {
    {TokenProfileType::AcosZrRsaEcc,
     {{SelectType::Application, ACOS::kMainApplication}, {SelectType::Application, ACOS::kECApplication}}},
    {TokenProfileType::Corporate, {{SelectType::Application, ACOS::kMainApplication}}},
    {TokenProfileType::KLVD, {{SelectType::Application, ACOS::kKlvdApplication}}},
};

}  // namespace

ACOS::ACOS(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

Blob ACOS::GetSerialNumber() {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(kGetSerialNumber);
    if (!CarriedOut(status, "error get serial number", "ACOS::GetSerialNumber")) return {};
    return card.GetResponse();
}

Blob ACOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    return ComputeDigitalSignature(ReadDigestInfoBlock(encoder));
}

Blob ACOS::ComputeDigitalSignature(const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kSignByInternalAuthenticate), data, kAnyLength), "Sign error",
            "ACOS::ComputeDigitalSignature");
    return card.GetResponse();
}

Blob ACOS::ComputeDigitalSignatureHash(const Blob& hash) {
    constexpr auto kWhere = "ACOS::ComputeDigitalSignature";
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kPsoPutHash), hash), "PSO - PUT_HASH error", kWhere);
    Require(card.SendAPDU(hex2blob(iso7816::kComputeSignature), {}, kAnyLength), "Sign error", kWhere);
    return EncodePlainSignature(card.GetResponse());
}

Blob ACOS::Decipher(const Blob& cryptogram) {
    constexpr auto kWhere = "ACOS::Decipher";
    ISCardAccess& card = GetCardAccess();
    const StatusWord status =
        card.SendAPDU(hex2blob(iso7816::kDecipher), Blob{kPaddingIndicator} + cryptogram, kAnyLength);
    if (status == sw::FunctionNotSupported) throw SmartcardException("function not supported.", kWhere);
    Require(status, "decrypt error", kWhere);
    return card.GetResponse();
}

Blob ACOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", "ACOS::AgreeKey");
}

Blob ACOS::SelectById(const Blob& fileId, std::string_view where) {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kSelectById), fileId, kAnyLength), "error select file", where);
    return card.GetResponse();
}

Blob ACOS::ReadBinary(const Blob& fileId) {
    const Blob information = SelectById(fileId, "ACOS::ReadBinary");
    return ReadSelectedBySize(GetCardAccess(), RequireFileTemplate(information), kReadRule);
}

int32_t ACOS::GetEFSize(uint16_t fileId) {
    constexpr auto kWhere = "ACOS::GetEFSize";
    const Blob information = SelectById(short2blob(fileId), kWhere);
    const int32_t size = FileSize(RequireFileTemplate(information), kReadRule);
    if (size >= 0) return size;
    // The card is asked all the same, as it is when such a file is read.
    if (!sw::IsSuccess(GetCardAccess().SendAPDU(iso7816::ReadBinary(0, 0x00))))
        throw SmartcardException("error read binary", kWhere);
    return 0;
}

void ACOS::UpdateBinary(const Blob& fileId, const Blob& data, uint16_t offset) {
    constexpr auto kWhere = "ACOS::UpdateBinary";
    SelectById(fileId, kWhere);
    UpdateSelectedFile(data, offset, kWhere);
}

Blob ACOS::TransparentEFParameters(uint16_t fileId, uint8_t shortId, uint16_t size, uint8_t readAccess, uint8_t last) {
    return short2blob(fileId) + Blob{shortId, kTransparent} + short2blob(size) + Blob{0x00, 0x00, readAccess} +
           Blob(kUserPinConditions, kZrUserPin) + Blob{last};
}

void ACOS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    // A private file is read after the user PIN.
    const Blob parameters = TransparentEFParameters(blob2short(fileId.slice(0, 2)), 0x00, size,
                                                    isPrivate ? kZrUserPin : kFreeAccess, kEFEnd);
    Require(GetCardAccess().SendAPDU(hex2blob(kCreateEF), parameters), "Create EF error", "ACOS::CreateEF");
}

TokenProfileType ACOS::GetTokenProfileType() {
    const TokenProfileType profile = Probe(*this, kProbes);
    // An application that an installation has begun holds no profile until it is finished: its own access conditions
    // do not hold yet, and an installer takes the card on where it stopped.
    const bool zr = profile == TokenProfileType::Corporate || profile == TokenProfileType::AcosZrRsaEcc;
    if (zr && !HoldsZrProfile()) return TokenProfileType::Unknown;
    return profile;
}

int32_t ACOS::GetFreeMemory() {
    constexpr auto kWhere = "CardOS_M4::GetFreeMemory";
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetFreeMemory), "GET DATA error", kWhere);
    const Blob answer = card.GetResponse();
    if (answer.size() < 2) throw SmartcardException("bad response", kWhere);
    return blob2short(answer.slice(0, 2));
}

std::vector<TokenProfileType> ACOS::GetSupportedProfileTypes() {
    return {TokenProfileType::KLVD, TokenProfileType::Corporate};
}

SizeRange ACOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (kind == ProfileParameterKind::UserPin) return kZrUserPinLengths;
    if (kind == ProfileParameterKind::SOPin) return kZrSOPinLengths;
    return SCardOS::GetPinLengthRange(profile, kind);
}

std::unique_ptr<ISCardOS> CreateACOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<ACOS>(std::move(access));
}

}  // namespace tul
