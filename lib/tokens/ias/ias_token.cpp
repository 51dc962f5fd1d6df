// IASToken: finding and reading the card, and how its files are stored.

#include "lib/tokens/ias/ias_token.h"

#include <typeinfo>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/byte_reader.h"
#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr PKCS15Layout kIASLayout{.className = "PKCS15JCOPToken",
                                  .valuePathSize = {0, SIZE_MAX},
                                  .certificates = {.firstEF = 0xB001},
                                  .data = {.firstEF = 0xC001},
                                  .erasure = kErasureGoesOn,
                                  .directoryWrites = PKCS15Layout::DirectoryWrites::Moved};

constexpr auto kGetData = iso7816::kGetDataObject;
constexpr auto kResetSecurityState = "80A3000000";

constexpr uint16_t kSerialNumberFile = 0xD003;
constexpr uint8_t kSerialNumberTag = 0x5A;
constexpr uint8_t kEndOfDirectory = 0x00;

}  // namespace

bool DetectIASToken(ISCardOS& os) {
    return typeid(os) == typeid(JavaCardOS) && IASToken::IsIASProfile(os);
}

std::unique_ptr<SCardToken> CreateIASToken(ISCardOS& os) {
    return tulnew<IASToken>(RequireJavaCardOS(os, "CreateIASToken"));
}

IASToken::IASToken(JavaCardOS& os) : PKCS15JCOPToken(os, kIASLayout) {
    const Guard guard(*this);
    applicationId_ = os.GetAIDofIAS();
    ReadAccessConditionByte(os.SelectApplication(applicationId_));
    // A card whose structure can't be read is a token without objects; one that fails while it is read tells it.
    TolerateAnswers([&] { ReadPKCS15Structure(); });
}

void IASToken::ReadAccessConditionByte(const Blob& controlParameters) {
    constexpr uint8_t kSecurityAttributes = 1;
    constexpr uint8_t kContactRule = 0x8C;
    constexpr uint8_t kContactlessRule = 0x9C;
    constexpr uint8_t kAlways = 0x00;
    constexpr uint8_t kNever = 0xFF;

    // Parameters that do not parse leave the usual condition.
    Tolerate([&] {
        const BERCoder parameters = BERCoder::Decode(controlParameters);
        for (const BERCoder& element : parameters) {
            if (!IsExplicit(kSecurityAttributes, element)) continue;
            const BERCoder& rule = element[0];
            if ((TagOf(rule) != kContactRule && TagOf(rule) != kContactlessRule) || rule.getSize() < 2) continue;
            const uint8_t last = rule.getValue().back();
            if (last != kAlways && last != kNever) accessConditionByte_ = last;
            return;
        }
    });
}

void IASToken::SelectPKCS15Application() {
    GetJavaCardOS().SelectApplication(applicationId_);
}

Blob IASToken::GetSerialNumber() {
    const Guard guard(*this);
    JavaCardOS& os = GetJavaCardOS();
    Blob serialNumber;
    // What the card answers leaves the serial number unread; a card that fails tells it.
    TolerateAnswers([&] {
        if (!TolerateAnswers([&] { os.SelectEF(kMasterFileId); })) os.SelectMasterFile();
        const Blob content = os.ReadBinary(kSerialNumberFile);
        ByteReader in(content);
        if (in.U8() == kSerialNumberTag) serialNumber = in.Take(in.U8());
    });
    if (serialNumber.empty()) {
        TolerateAnswers([&] {
            os.SelectCardManager();
            serialNumber = os.GetSerialNumber();
        });
    }
    TolerateAnswers([&] { SelectPKCS15Application(); });
    return serialNumber;
}

void IASToken::ResetSecurityState() {
    const Guard guard(*this);
    GetCardAccess().SendAPDU(kResetSecurityState);
}

Blob IASToken::ReadResponse(StatusWord status) {
    constexpr auto kWhere = "IASToken::ReadResponse";
    CollectedResponse response = CollectResponse(GetCardAccess(), status, kWhere);
    // The beginning of a signature must not pass for one.
    if (sw::HasMoreData(status)) Require(response.status, "wrong response length", kWhere);
    return std::move(response.data);
}

StatusWord IASToken::GetData(const Blob& query) {
    return GetCardAccess().SendAPDU(hex2blob(kGetData), query);
}

void IASToken::SetTokenLabel(std::string_view label) {
    const Guard guard(*this);
    const Blob fileId = short2blob(java_layout::kTokenInfo);
    SelectPKCS15Application();
    const Blob old = GetCardOS().ReadBinary(fileId);
    PKCS15TokenInfo info;
    info.Import(old);
    info.label = Blob(label);
    RewriteEF(fileId, {old}, {info.Export()});
    tokenInfo_ = info;
}

Blob IASToken::ReadODFFile() {
    Blob body;
    // An ODF that can't be read names no directories; a card that fails while it is read tells it.
    TolerateAnswers([&] { body = StripBERPadding(PKCS15JCOPToken::ReadODFFile()); });
    return body;
}

Blob IASToken::BodyOfDirectoryFile(const Blob& content) const {
    return StripBERPadding(content);
}

Blob IASToken::DirectoryFileOf(const Blob& body) const {
    return body + Blob{kEndOfDirectory};
}

Blob IASToken::ReadEF(const Blob& path) {
    if (path.size() != kFileIdSize) return ReadValueFileContent(path, {});
    const Guard guard(*this);
    try {
        SelectPKCS15Application();
        return GetJavaCardOS().ReadEF(blob2short(path));
    } catch (const SmartcardException& error) {
        if (!HoldsNoReadableValue(error)) throw;
    }
    return {};
}

// A value is all of its file, so a shorter one can't leave the old end behind.
PKCS15Token::FileImage IASToken::ReadValueFile(const Blob& fileId, size_t /*valueSize*/) {
    return {.content = GetJavaCardOS().ReadEF(blob2short(fileId)), .takes = FileImage::Takes::OnlyItsSize};
}

Blob IASToken::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    Blob fileId = FindFreeFileId({}, (kind == DirectoryKind::DODF ? layout_.data : layout_.certificates).firstEF);
    if (fileId.empty()) Fail("no free file id", "FindFreeFileId");
    return fileId;
}

Blob IASToken::FindFreeFileId(const Blob& /*df*/, uint16_t start) {
    JavaCardOS& os = GetJavaCardOS();
    for (uint16_t id = start; id != kNoFileId; ++id) {
        // An entry can outlast its file when the card is pulled. Deleting it would then take the new value along.
        if (cDF_.FindByPath(short2blob(id)) || dODF_.FindByPath(short2blob(id))) continue;
        if (IsDirectoryFileId(short2blob(id))) continue;
        SelectPKCS15Application();
        if (FindsNoFile([&] { os.SelectEF(id); }) && FindsNoFile([&] { os.SelectDF(id); })) return short2blob(id);
    }
    return {};
}

void IASToken::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    ias::CreateEF(GetCardOS(), fileId, size, isPrivate, accessConditionByte_);
}

void IASToken::DeleteEF(const Blob& fileId) {
    GetJavaCardOS().SelectEF(fileId);
    DeleteCurrentEF();
}

void IASToken::DeleteCurrentEF() {
    const StatusWord status = ias::DeleteCurrentEF(GetCardAccess());
    Require(status, status == sw::SecurityNotSatisfied ? "no premission to delete EF" : "error delete EF",
            "SCardOS::DeleteEF");
}

}  // namespace tul
