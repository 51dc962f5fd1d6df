#include "lib/os/timecos/timecos_family.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/model/default_token_info.h"

namespace tul {
namespace {

constexpr auto kWhere = "SCardOS::SelectFile";
constexpr auto kSelectMasterFile = "00a40000023f00";
constexpr auto kSelectById = "00a40000";
constexpr auto kSelectByName = "00a40400";
constexpr auto kSelectByPath = "00a40900";
constexpr auto kReadRecord = "00b2000400";
constexpr size_t kFileIdSize = 2;
constexpr auto kApplicationId = "A000000063504B43532D3135";

const ProfileProbe kProbes[] = {
    {TokenProfileType::PKCS15, {{SelectType::Application, kApplicationId}}},
};

}  // namespace

Blob TimeCOSFamily::SelectFile(SelectType type, const Blob& id) {
    if (id.empty()) return {};
    ISCardAccess& card = GetCardAccess();
    switch (type) {
        case SelectType::MasterFile:
            Require(card.SendAPDU(kSelectMasterFile), "error select file", kWhere);
            return card.GetResponse();
        case SelectType::Path:
            if (!SelectsByPath()) break;
            Require(card.SendAPDU(hex2blob(kSelectByPath), id), "error select Path", kWhere);
            return card.GetResponse();
        case SelectType::Application:
            Require(card.SendAPDU(hex2blob(kSelectByName), id), "error select AID", kWhere);
            return card.GetResponse();
        default:
            break;
    }
    if (id.size() != kFileIdSize) return WalkPath(type, id);
    Require(card.SendAPDU(hex2blob(kSelectById), id), "error select file", kWhere);
    return card.GetResponse();
}

Blob TimeCOSFamily::ReadRecord(uint8_t number) {
    ISCardAccess& card = GetCardAccess();
    Blob command = hex2blob(kReadRecord);
    command[2] = number;
    const StatusWord status = card.SendAPDU(command);
    if (status == sw::RecordNotFound) return {};
    if (!sw::IsSuccess(status)) throw SmartcardException("error read record", "SCardOS::ReadRecord");
    return card.GetResponse();
}

void TimeCOSFamily::CreateAndWrite(uint16_t fileId, const Blob& content) {
    CreateEF(fileId, static_cast<uint16_t>(content.size()), false);
    UpdateBinary(fileId, content, 0);
}

TokenProfileType TimeCOSFamily::GetTokenProfileType() {
    const TokenProfileType found = Probe(*this, kProbes);
    return found == TokenProfileType::Unknown ? TokenProfileType::Empty : found;
}

namespace timecos_profile {

Blob ODF(uint16_t firstDirectory) {
    // PrKDF, PuKDF, SKDF, CDF, DODF and AODF, each a path of one file id in the application.
    constexpr uint8_t kEntries[] = {0, 1, 3, 4, 7, 8};
    Blob odf;
    for (const uint8_t entry : kEntries) {
        odf += Blob{static_cast<uint8_t>(0xA0 + entry), 0x06, 0x30, 0x04, 0x04, 0x02};
        odf += short2blob(static_cast<uint16_t>(firstDirectory + entry));
    }
    return odf;
}

Blob PinObjects(SizeRange userPin, SizeRange soPin) {
    const auto lengths = [](SizeRange range) {
        return Blob{0x02, 0x01, static_cast<uint8_t>(range.min), 0x02, 0x01, 0x00,
                    0x02, 0x01, static_cast<uint8_t>(range.max)};
    };
    // Label, flags and authIds as our cards have always had them; the SO's object names no authId of its own.
    return hex2blob("302B300C0C0350494E030206C00401023003040101A1163014030203880A0102") + lengths(userPin) +
           hex2blob("80020001") + hex2blob("302B300C0C06534F2D50494E030206C03003040102A1163014030200990A0102") +
           lengths(soPin) + hex2blob("80020002");
}

Blob TokenInfo(const Blob& serialNumber, const Blob& label, std::string_view manufacturer) {
    PKCS15TokenInfo tokenInfo = PKCS15DefaultTokenInfo();
    tokenInfo.serialNumber = serialNumber;
    tokenInfo.label = label;
    tokenInfo.manufacturerID = Blob(manufacturer);
    return tokenInfo.Export();
}

uint8_t Tries(uint32_t retryCounter) {
    return static_cast<uint8_t>(retryCounter * 0x11);
}

Blob ApplicationId() {
    return hex2blob(kApplicationId);
}

}  // namespace timecos_profile

}  // namespace tul
