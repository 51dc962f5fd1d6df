#include "lib/os/starcos/starcos30.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/os/profile_probe.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kSelectWhere = "SCardOS::SelectFile";
constexpr auto kEraseWhere = "StarCOS30::Write_zrProfile";
constexpr auto kDeleteWhat = "Delete Key failure";
constexpr auto kDeleteWhere = "StarCOS30::DeleteEF";

constexpr size_t kFileIdSize = 2;
constexpr size_t kChainPart = 250;
constexpr uint8_t kFormat2Reference = 0x03;
constexpr size_t kPinBlockSize = starcos::kPinFieldSize;

/// 63Cx, or on the card PIN any 63xx.
constexpr bool IsRetryCount(StatusWord status) {
    return (status & 0xFFF0) == 0x63C0;
}

int32_t FreeMemoryIn(const Blob& controlParameters) {
    for (size_t i = 0; i + 3 < controlParameters.size(); ++i) {
        if (controlParameters[i] == 0x85) return controlParameters[i + 2] * 256 + controlParameters[i + 3];
    }
    return -1;
}

/// The MF with its control parameters, and there its life cycle status (ISO 7816-4): that of creation until an
/// installer has activated it, while the card grants every access.
constexpr auto kSelectMasterFileWithParameters = "00A40004023F0000";
constexpr uint8_t kControlParameters = 0x62;
constexpr uint8_t kLifeCycle = 0x8A;
constexpr uint8_t kCreation = 0x01;

}  // namespace

StarCOS30::StarCOS30(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

Blob StarCOS30::GetSerialNumber() {
    constexpr size_t kSerialSize = 8;
    if (!serialNumber_.empty()) return serialNumber_;
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU("00CADF2000");
    if (!CarriedOut(status, "error get serial number", "StarCOS30::GetSerialNumber")) return {};
    const Blob answer = card.GetResponse();
    if (answer.size() <= 11 || answer[0] != 0x9F || answer[1] != 0x6A || answer[2] <= 7) return {};
    const size_t end = 3 + size_t{answer[2]};
    if (end > answer.size()) return {};
    serialNumber_ = answer.slice(end - kSerialSize, kSerialSize);
    return serialNumber_;
}

// The card deciphers the block that the host padded, so it wants it as long as the modulus: a PKCS #1 v1.5 block gets
// back its leading zero, and a raw one is already whole.
Blob StarCOS30::ComputeDigitalSignature(IEMSAAlg& encoder) {
    return Decipher(ReadFullLengthBlock(encoder));
}

Blob StarCOS30::ComputeDigitalSignature(const Blob& block) {
    return Decipher(block);
}

Blob StarCOS30::Decipher(const Blob& cryptogram) {
    ISCardAccess& card = GetCardAccess();
    const Blob block = Blob{0x00} + cryptogram;
    StatusWord status = 0;
    if (block.size() <= apdu::kMaxData) {
        status = card.SendAPDU(hex2blob(iso7816::kDecipher), block, 0x00);
    } else {
        for (size_t done = 0; done < block.size(); done += kChainPart) {
            const size_t size = std::min(kChainPart, block.size() - done);
            const Blob part = block.slice(done, size);
            // A last part of a full 250 bytes still ends the chain.
            const bool last = done + size == block.size();
            status = last ? card.SendAPDU(hex2blob(iso7816::kDecipher), part, 0x00)
                          : card.SendAPDU(hex2blob("102A8086"), part);
            if (!sw::IsSuccess(status)) break;
        }
    }
    if (!sw::IsSuccess(status)) throw SmartcardException("decrypt failed", "StarCOS30::Decipher", status);
    return card.GetResponse();
}

Blob StarCOS30::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", "StarCOS30::AgreeKey");
}

Blob StarCOS30::SelectFile(SelectType type, const Blob& id) {
    if (id.empty()) return {};
    ISCardAccess& card = GetCardAccess();
    const auto select = [&](std::string_view header, const Blob& data, std::string_view what) {
        Require(card.SendAPDU(hex2blob(header), data), what, kSelectWhere);
        return Blob();
    };
    switch (type) {
        case SelectType::MasterFile:
            Require(card.SendAPDU(iso7816::kSelectMasterFileNoResponse), "error select file", kSelectWhere);
            return {};
        case SelectType::Path:
            return select("00a4090c", id, "error select Path");
        case SelectType::Application:
            return select(iso7816::kSelectByNameNoResponse, id, "error select AID");
        default:
            break;
    }
    if (id.size() != kFileIdSize) return WalkPath(type, id);
    if (type == SelectType::DF) return select(iso7816::kSelectChildDfNoResponse, id, "error select file");
    Blob header = hex2blob("00A4020c");
    header[apdu::kP1] = static_cast<uint8_t>(type);
    Require(card.SendAPDU(header, id), "error select file", kSelectWhere);
    return {};
}

Blob StarCOS30::ReadPublicKeyFile(uint16_t fileId) {
    SelectFile(SelectType::EF, fileId);
    return ReadFromStart(GetCardAccess(), kOffsetLimit, starcos30::HoldsPublicKey);
}

Blob StarCOS30::ReadRecord(uint8_t number) {
    Blob command = hex2blob("00B2FF0400");
    command[apdu::kP1] = number;
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(command);
    if (status == sw::RecordNotFound) return {};
    if (!sw::IsSuccess(status)) throw SmartcardException("error read record", "SCardOS::ReadRecord", status);
    return card.GetResponse();
}

void StarCOS30::DeleteEF(const Blob& fileId) {
    ISCardAccess& card = GetCardAccess();
    if (fileId.size() < kFileIdSize) throw SmartcardException(kDeleteWhat, kDeleteWhere);
    Blob ef = fileId.slice(0, kFileIdSize);
    if (fileId.size() == 2 * kFileIdSize) {
        if (!sw::IsSuccess(card.SendAPDU(hex2blob(iso7816::kSelectChildDfNoResponse), fileId.slice(0, kFileIdSize)))) {
            throw SmartcardException(kDeleteWhat, kDeleteWhere);
        }
        ef = fileId.slice(kFileIdSize, kFileIdSize);
    }
    if (!sw::IsSuccess(card.SendAPDU(hex2blob(starcos30::kDeleteChildEF), ef))) {
        throw SmartcardException(kDeleteWhat, kDeleteWhere);
    }
}

void StarCOS30::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    if (fileId.size() != kFileIdSize) throw SmartcardException("bad FID", "StarCOS30::CreateEF");
    const Blob command = starcos30::CreateTransparentEFCommand(
        blob2short(fileId), size, isPrivate ? starcos30::kPrivateRule : starcos30::kPublicRule);
    const StatusWord status = GetCardAccess().SendAPDU(command);
    if (!sw::IsSuccess(status)) throw SmartcardException("CREATE FILE:", "StarCOS30::CreateEF", status);
}

TokenProfileType StarCOS30::GetTokenProfileType() {
    // A card that refuses the question is taken for one whose MF is made; one that fails it may hold a profile.
    if (ReadOr([this] { return IsMasterFileBeingMade(); }, [] { return true; })) return TokenProfileType::Unknown;
    return starcos::ProbeProfile(*this, [this] { return PKCS15Layout(false); });
}

TokenProfileType StarCOS30::GetTokenProfileTypeStrictly() {
    if (IsMasterFileBeingMade()) return TokenProfileType::Empty;
    if (HasApplication(*this, starcos::kZrAid)) return TokenProfileType::Corporate;
    if (!HasApplication(*this, starcos30::kPkcs15Application.aid)) return TokenProfileType::Unknown;
    return PKCS15Layout(true);
}

TokenProfileType StarCOS30::PKCS15Layout(bool strictly) {
    const Blob aid = hex2blob(starcos30::kPkcs15Application.aid);
    try {
        SelectApp(aid);
        SelectFile(SelectType::EF, starcos30::kOdfFile);
        // A byte beyond the installer's ODF tells another apart, also on a card that never ends a file.
        const Blob installed = starcos30::InstalledOdf();
        if (ReadSelectedFile(installed.size() + 1) == installed) return TokenProfileType::PKCS15;
    } catch (const SmartcardException& error) {
        if (strictly && !pkcs15::IsMissingFile(error)) throw;
    } catch (const Exception&) {
        if (strictly) throw;
    }
    SelectApp(aid);
    return TokenProfileType::PKCS15AET;
}

bool StarCOS30::IsMasterFileBeingMade() {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kSelectMasterFileWithParameters), "error select file", kSelectWhere);
    const std::optional<Blob> parameters = FindTLVValue(card.GetResponse(), kControlParameters);
    const std::optional<Blob> state = parameters ? FindTLVValue(*parameters, kLifeCycle) : std::nullopt;
    return state == Blob{kCreation};
}

int32_t StarCOS30::GetFreeMemory() {
    constexpr auto kWhere = "StarCOS30::GetFreeMemory";
    ISCardAccess& card = GetCardAccess();
    // With its control parameters, which SelectApp does not ask for. Where the card refuses the application, or its
    // parameters tell no free room, the MF's tell; a card that fails the selection (65xx, 6Fxx), or goes, is thrown.
    const Blob aid = hex2blob(starcos30::kPkcs15Application.aid);
    if (CarriedOut(card.SendAPDU(hex2blob("00A40404"), aid, 0x00), "get free memory failed", kWhere)) {
        const int32_t free = FreeMemoryIn(card.GetResponse());
        if (free >= 0) return free;
    }
    Require(card.SendAPDU("00A40004023F0000"), "get free memory failed", kWhere);
    return std::max(FreeMemoryIn(card.GetResponse()), 0);
}

void StarCOS30::Erase_Profile(const Blob& cardPin) {
    ISCardAccess& card = GetCardAccess();
    const auto selectMasterFile = [&] {
        Require(card.SendAPDU(iso7816::kSelectMasterFileNoResponse), "SELECT MF", kEraseWhere);
    };
    selectMasterFile();

    // The card PIN that our installers write is a plain field of reference 07: it counts its tries, or, once
    // presented, answers 9000. Only a card without it takes the format 2 block of reference 03.
    const StatusWord state = card.SendAPDU(hex2blob(iso7816::Verify(starcos30::kCardPin)));
    const bool storedPlain = (state & 0xFF00) == 0x6300 || sw::IsSuccess(state);
    Blob block;
    uint8_t reference = kFormat2Reference;
    if (storedPlain) {
        block = FilledPin(cardPin, kPinBlockSize, 0x00);
        reference = starcos30::kCardPin;
    } else {
        block = Format2PinBlock(cardPin);
    }
    const StatusWord status = card.SendAPDU(hex2blob(iso7816::Verify(reference)), block);
    Require(status, "VERIFY CARD_PIN", kEraseWhere);

    selectMasterFile();
    Require(card.SendAPDU(iso7816::kDeleteFile), "DELETE MF", kEraseWhere);
}

std::vector<TokenProfileType> StarCOS30::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate, TokenProfileType::PKCS15};
}

SizeRange StarCOS30::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (profile == TokenProfileType::Corporate &&
        (kind == ProfileParameterKind::UserPin || kind == ProfileParameterKind::SOPin)) {
        return starcos30::kPinLengths;
    }
    return SCardOS::GetPinLengthRange(profile, kind);
}

StatusWord StarCOS30::AskPinState(uint8_t reference) {
    return GetCardAccess().SendAPDU(hex2blob(iso7816::Verify(reference)));
}

int32_t StarCOS30::GetPinRetryCounter(uint8_t reference) {
    const StatusWord status = AskPinState(reference);
    ThrowCardFailure(status, "error verify", "StarCOS30::GetPinRetryCounter");
    if (status == sw::NoTriesLeft || status == sw::PinBlocked) return 0;
    if (IsRetryCount(status)) return status & 0x0F;
    return -1;
}

bool StarCOS30::HasPin(uint8_t reference) {
    const StatusWord status = AskPinState(reference);
    // A failing card says nothing of its PINs: taken as an answer, it would choose the other installer's references.
    ThrowCardFailure(status, "error verify", "StarCOS30::HasPin");
    return status != sw::ReferenceNotFound;
}

std::unique_ptr<ISCardOS> CreateStarCOS30(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<StarCOS30>(std::move(access));
}

}  // namespace tul
