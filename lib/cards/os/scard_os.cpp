#include "lib/cards/os/scard_os.h"

#include <optional>
#include <utility>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/lend.h"

namespace tul {
namespace {

constexpr auto kSelectByPath = iso7816::kSelectPath;
constexpr auto kSelectById = iso7816::kSelectEf;
constexpr auto kReadBinary = "00b0";
using iso7816::kCreateFile;
using iso7816::kDeleteFile;
using iso7816::kGetChallenge;

constexpr auto kDirectoryPath = "3f002f00";
constexpr uint8_t kApplicationIdTag = 0x4F;
constexpr size_t kFileIdSize = 2;

constexpr uint8_t kNextRecord = 0x02;
constexpr uint8_t kRecordByNumber = 0x04;

constexpr uint8_t kAnyLength = 0x00;
constexpr uint8_t kCautiousReadLength = 0x70;
constexpr size_t kUpdateLength = 0x7F;
constexpr uint8_t kCautiousChallengeLength = 8;

Blob HeaderAt(std::string_view instruction, size_t offset) {
    return hex2blob(instruction) + short2blob(static_cast<uint16_t>(offset));
}

void RequireRoom(StatusWord status, std::string_view what, std::string_view where) {
    Require(status, status == sw::NotEnoughMemory ? "not enough memory." : what, where);
}

/// The Le to try after the card has refused ours; nothing for any other status.
std::optional<uint8_t> CorrectedLe(StatusWord status, CardProtocol protocol) {
    if (sw::IsWrongLe(status) && protocol == CardProtocol::T0) return sw::SW2(status);
    if (sw::IsWrongLe(status) || status == sw::WrongLength) return kCautiousReadLength;
    return std::nullopt;
}

}  // namespace

size_t DataSizeIn(ByteView information) {
    constexpr uint8_t kFcpTemplate = 0x62;
    constexpr uint8_t kFciTemplate = 0x6F;
    constexpr uint8_t kDataSize = 0x80;
    constexpr size_t kLargestSize = 2;
    const auto outer = TakeTLV(information);
    if (!outer || (outer->tag != kFcpTemplate && outer->tag != kFciTemplate)) return 0;
    for (ByteView rest = outer->value; const auto element = TakeTLV(rest);) {
        if (element->tag == kDataSize && element->value.size() <= kLargestSize) {
            return ByteReader(element->value).Number(element->value.size());
        }
    }
    return 0;
}

Blob ReadFromStart(ISCardAccess& card, size_t end, const ReadEnough& enough) {
    Blob content;
    for (size_t pieces = 1; content.size() < end; ++pieces) {
        const Blob header = HeaderAt(kReadBinary, content.size());
        StatusWord status = card.SendAPDU(header, {}, kAnyLength);
        if (const auto le = CorrectedLe(status, card.GetProtocol())) status = card.SendAPDU(header, {}, *le);

        if (status == sw::IncorrectP1P2 || status == sw::WrongOffset) break;
        if (status != sw::EndOfFile) Require(status, "error read binary", "SCardOS::ReadBinary");
        const Blob piece = card.GetResponse();
        content += piece;
        if (status == sw::EndOfFile || piece.empty()) break;
        if (ComesInCrumbs(content.size(), pieces)) throw SmartcardException("error read binary", "SCardOS::ReadBinary");
        if (enough && enough(content)) break;
    }
    return content;
}

SCardOS::SCardOS(std::unique_ptr<ISCardAccess> cardAccess) : cardAccess_(std::move(cardAccess)) {
    cardAccess_->Open();
}

Blob SCardOS::SelectFile(SelectType type, const Blob& id) {
    constexpr auto kWhere = "SCardOS::SelectFile";
    if (id.empty()) return {};

    ISCardAccess& card = GetCardAccess();
    switch (type) {
        case SelectType::MasterFile:
            Require(card.SendAPDU(iso7816::kSelectMasterFileNoResponse), "error select file", kWhere);
            return {};
        case SelectType::Application:
            Require(card.SendAPDU(hex2blob(iso7816::kSelectByNameNoResponse), id), "error select AID", kWhere);
            return {};
        case SelectType::Path:
            Require(card.SendAPDU(hex2blob(kSelectByPath), id, kAnyLength), "error select Path", kWhere);
            return card.GetResponse();
        default:
            if (id.size() != kFileIdSize) return WalkPath(type, id);
            Blob header = hex2blob(kSelectById);
            header[apdu::kP1] = static_cast<uint8_t>(type);
            Require(card.SendAPDU(header, id, kAnyLength), "error select file", kWhere);
            return card.GetResponse();
    }
}

Blob SCardOS::WalkPath(SelectType type, const Blob& path) {
    if (path.size() <= kFileIdSize || path.size() % kFileIdSize != 0) {
        throw SmartcardException("bad FID", "SCardOS::SelectFile");
    }
    const Blob first = path.slice(0, kFileIdSize);
    SelectFile(blob2short(first) == kMasterFileId ? SelectType::MasterFile : SelectType::DF, first);
    return SelectFile(type, path.slice(kFileIdSize));
}

Blob SCardOS::SelectFile(SelectType type, uint16_t fileId) {
    return SelectFile(type, short2blob(fileId));
}

Blob SCardOS::SelectFile(SelectType type, std::string_view hexId) {
    return SelectFile(type, hex2blob(hexId));
}

void SCardOS::SelectApp(const Blob& aid) {
    if (!aid.empty()) SelectFile(SelectType::Application, aid);
}

void SCardOS::SelectApplication(size_t index) {
    SelectApp(GetApplicationID(index));
}

Blob SCardOS::GetApplicationID(size_t index) {
    return FindTLVValue(ReadBinary(kDirectoryPath), kApplicationIdTag, index).value_or(Blob());
}

Blob SCardOS::ReadBinary(const Blob& path) {
    const size_t size = DataSizeIn(SelectFile(SelectType::EF, path));
    if (size == 0 && valueEnd_) return ReadFromStart(GetCardAccess(), kOffsetLimit, *valueEnd_);
    return ReadSelectedFile(size);
}

Blob SCardOS::ReadBinaryUntil(const Blob& path, const ReadEnough& end) {
    const Lend lend(valueEnd_, &end);
    return ReadBinary(path);
}

Blob SCardOS::ReadBinary(uint16_t fileId) {
    return ReadBinary(short2blob(fileId));
}

Blob SCardOS::ReadBinary(std::string_view hexPath) {
    return ReadBinary(hex2blob(hexPath));
}

Blob SCardOS::ReadSelectedFile(size_t size) {
    return ReadFromStart(GetCardAccess(), size > 0 ? std::min(size, kOffsetLimit) : kOffsetLimit);
}

Blob SCardOS::ReadRecord(uint8_t number) {
    ISCardAccess& card = GetCardAccess();
    const StatusWord status =
        card.SendAPDU(APDUBuilder().MakeReadRecordAPDU(number, number ? kRecordByNumber : kNextRecord, kAnyLength));
    if (status == sw::RecordNotFound) return {};
    if (!sw::IsSuccess(status)) throw SmartcardException("error read record", "SCardOS::ReadRecord", status);
    return card.GetResponse();
}

void SCardOS::UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) {
    SelectFile(SelectType::EF, path);
    UpdateSelectedFile(data, offset);
}

void SCardOS::UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) {
    UpdateBinary(short2blob(fileId), data, offset);
}

void SCardOS::UpdateSelectedFile(const Blob& data, uint16_t offset, std::string_view where) {
    constexpr auto kWhat = "update binary error";
    if (!data.empty() && offset + data.size() > kOffsetLimit) throw SmartcardException(kWhat, where);

    for (size_t done = 0; done < data.size(); done += kUpdateLength) {
        const Blob piece = data.slice(done, std::min(kUpdateLength, data.size() - done));
        RequireRoom(
            GetCardAccess().SendAPDU(hex2blob(iso7816::UpdateBinary(static_cast<uint16_t>(offset + done))), piece),
            kWhat, where);
    }
}

void SCardOS::DeleteEF(const Blob& fileId) {
    constexpr auto kWhere = "SCardOS::DeleteEF";
    if (fileId.size() != kFileIdSize) throw SmartcardException("bad FID", kWhere);
    Require(GetCardAccess().SendAPDU(hex2blob(kDeleteFile), fileId), "error delete EF", kWhere);
}

void SCardOS::DeleteEF(uint16_t fileId) {
    DeleteEF(short2blob(fileId));
}

void SCardOS::CreateEF(const Blob& /*fileId*/, uint16_t /*size*/, bool /*isPrivate*/) {
    throw SmartcardException("function not implemented", "SCardOS::CreateEF");
}

void SCardOS::CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) {
    CreateEF(short2blob(fileId), size, isPrivate);
}

void SCardOS::CreateEF(const Blob& controlParameters) {
    RequireRoom(GetCardAccess().SendAPDU(hex2blob(kCreateFile), controlParameters),
                "error create EF. Perhaps not enough memory", "SCardOS::CreateEF");
}

Blob SCardOS::GetRandom(size_t size) {
    constexpr auto kWhat = "get random failed";
    constexpr auto kWhere = "SCardOS::GetRandom";

    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(kGetChallenge);
    uint8_t le = size > apdu::kMaxData ? kAnyLength : static_cast<uint8_t>(size);
    Blob random;
    while (random.size() < size) {
        const StatusWord status = card.SendAPDU(header, {}, le);
        // Pieces of 8 stand in for a length below 256 that the card refuses; a request of 256 or more has no fallback.
        if (status == sw::WrongLength && le != kCautiousChallengeLength && le != kAnyLength) {
            le = kCautiousChallengeLength;
            continue;
        }
        Require(status, kWhat, kWhere);
        const Blob piece = card.GetResponse();
        if (piece.empty()) throw SmartcardException(kWhat, kWhere, status);
        random += piece;
    }
    random.resize(size);
    return random;
}

SizeRange SCardOS::GetPinLengthRange(TokenProfileType /*profile*/, ProfileParameterKind kind) {
    switch (kind) {
        case ProfileParameterKind::UserPin:
            return {4, 10};
        case ProfileParameterKind::SOPin:
            return {6, 10};
        case ProfileParameterKind::CardPin:
            return {0, 10};
        case ProfileParameterKind::SerialNumber:
            return {0, 16};
        case ProfileParameterKind::RetryCounter:
            return {1, 15};
    }
    return {};
}

void SCardOS::CheckPersonalizationParams(TokenProfileType profile, std::string_view where, const Blob& /*otherSecret*/,
                                         const Blob& soPin, const Blob& userPin, const Blob& serialNumber,
                                         uint32_t retryCounter) {
    const auto check = [&](ProfileParameterKind kind, size_t value, std::string_view what) {
        const SizeRange range = GetPinLengthRange(profile, kind);
        if (range.max != 0 && !range.Contains(value)) throw SmartcardException(what, where);
    };
    check(ProfileParameterKind::SOPin, soPin.size(), "wrong pin length (so pin)");
    check(ProfileParameterKind::UserPin, userPin.size(), "wrong pin length (user pin)");
    check(ProfileParameterKind::RetryCounter, retryCounter, "bad retry counter");
    check(ProfileParameterKind::SerialNumber, serialNumber.size(), "serial number too long");
}

}  // namespace tul
