// JavaCardOS: selecting, reading and creating files.

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

constexpr auto kSelect = "00a4";
using iso7816::kCreateFile;

/// P1 and P2 of SELECT.
constexpr uint8_t kAnyFile = 0x00;
constexpr uint8_t kPathFromCurrentDF = 0x09;
enum class Answer : uint8_t { Fci = 0x00, Fcp = 0x04, None = 0x0C };

constexpr size_t kFileIdSize = 2;
constexpr uint8_t kFileSizeTag = 0x81;
constexpr uint8_t kPartSize = 0x7F;

constexpr auto kSelectFileError = "error select file";
constexpr auto kSelectFileWhere = "JavaCardOS::SelectFile";
constexpr auto kSelectObjectWhere = "JavaCardOS::SelectObj";

StatusWord Select(ISCardAccess& card, uint8_t method, Answer answer, const Blob& id) {
    return card.SendAPDU(hex2blob(kSelect) + Blob{method, static_cast<uint8_t>(answer)}, id);
}

StatusWord Select(ISCardAccess& card, SelectType type, Answer answer, const Blob& id) {
    return Select(card, static_cast<uint8_t>(type), answer, id);
}

Blob SelectForParameters(ISCardAccess& card, SelectType type, const Blob& fileId) {
    Require(Select(card, type, Answer::Fcp, fileId), kSelectFileError, kSelectFileWhere);
    return card.GetResponse();
}

std::string_view CreateFileError(StatusWord status) {
    if (status == sw::NotEnoughMemory || status == sw::WrongLength) return "not enough memory.";
    if (status == sw::NoDiagnosis || status == sw::MemoryFailure) return "error create EF. Perhaps memory corrupted";
    return "error create EF. Perhaps not enough memory";
}

}  // namespace

Blob JavaCardOS::SelectFile(SelectType type, const Blob& id) {
    if (id.empty()) throw SmartcardException(kSelectFileError, kSelectFileWhere);

    ISCardAccess& card = GetCardAccess();
    if (type == SelectType::MasterFile) {
        Require(Select(card, type, Answer::None, short2blob(kMasterFileId)), kSelectFileError, kSelectFileWhere);
    } else if (type == SelectType::Path) {
        Require(Select(card, kPathFromCurrentDF, Answer::Fci, id), "error select Path", kSelectFileWhere);
    } else if (type == SelectType::Application) {
        Require(Select(card, type, Answer::None, id), "error select AID", kSelectFileWhere);
    } else if (id.size() != kFileIdSize) {
        WalkPath(type, id);
    } else {
        StatusWord status = Select(card, type, Answer::Fci, id);
        if (status == sw::IncorrectP1P2 && type != SelectType::DF) status = Select(card, type, Answer::Fcp, id);
        Require(status, kSelectFileError, kSelectFileWhere);
    }
    return {};
}

void JavaCardOS::SelectApp(const Blob& aid) {
    StatusWord status = Select(GetCardAccess(), SelectType::Application, Answer::Fci, aid);
    if (status == sw::IncorrectP1P2) status = Select(GetCardAccess(), SelectType::Application, Answer::None, aid);
    if (!sw::HasMoreData(status)) Require(status, "error select object", kSelectObjectWhere);
}

Blob JavaCardOS::SelectApplication(const Blob& aid) {
    const StatusWord status = Select(GetCardAccess(), SelectType::Application, Answer::Fcp, aid);
    if (status == sw::IncorrectP1P2) {
        SelectApp(aid);
        return {};
    }
    Require(status, "error select application", kSelectObjectWhere);
    return GetCardAccess().GetResponse();
}

Blob JavaCardOS::SelectEF(const Blob& fileId) {
    return SelectForParameters(GetCardAccess(), SelectType::EF, fileId);
}

Blob JavaCardOS::SelectEF(uint16_t fileId) {
    return SelectEF(short2blob(fileId));
}

Blob JavaCardOS::SelectDF(uint16_t fileId) {
    return SelectForParameters(GetCardAccess(), SelectType::DF, short2blob(fileId));
}

int32_t JavaCardOS::GetFileSize(const Blob& path) {
    Require(Select(GetCardAccess(), kAnyFile, Answer::Fci, path), kSelectFileError, "JavaCardOS::GetFileSize");
    return ScanFileSize(GetCardAccess().GetResponse(), kFileSizeTag);
}

Blob JavaCardOS::ReadEF(uint16_t fileId) {
    SelectEF(fileId);
    return ReadCurrentEF();
}

Blob JavaCardOS::ReadBinaryPart(const Blob& path, uint16_t offset, int16_t length) {
    SelectFile(SelectType::EF, path);
    if (length <= 0) return {};
    return ReadBySize(GetCardAccess(), offset, static_cast<size_t>(length), kPartSize, "SCardOS::ReadBinary");
}

Blob JavaCardOS::ReadBinaryPart(uint16_t fileId, uint16_t offset, int16_t length) {
    return ReadBinaryPart(short2blob(fileId), offset, length);
}

void JavaCardOS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    constexpr auto kWhere = "SCardOS::CreateEF";
    constexpr uint8_t kAlways = 0x00;
    constexpr uint8_t kUserPin = 0x01;
    if (fileId.size() != kFileIdSize) throw SmartcardException("bad FID", kWhere);

    // A transparent file: its size, its id, and who may read and who may write it.
    const Blob parameters = hex2blob("620f8002") + short2blob(size) + hex2blob("8201018302") + fileId +
                            hex2blob("8602") + Blob{isPrivate ? kUserPin : kAlways, kUserPin};
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kCreateFile), parameters);
    Require(status, CreateFileError(status), kWhere);
}

}  // namespace tul
