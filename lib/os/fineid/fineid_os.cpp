#include "lib/os/fineid/fineid_os.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

using iso7816::kSelectMasterFile;
constexpr auto kSelectById = iso7816::kSelectFile;
constexpr auto kSelectFromMasterFile = iso7816::kSelectPathFromMf;
constexpr auto kSelectFromCurrentDF = iso7816::kSelectPath;

constexpr size_t kFileIdSize = 2;
constexpr uint8_t kFileSizeTag = 0x81;
constexpr uint8_t kPieceSize = 0xFF;
constexpr uint8_t kPaddingIndicator = 0x00;

constexpr auto kFileError = "error select file";
constexpr auto kPathError = "error select Path";
constexpr auto kSelectWhere = "FinEIDOS::SelectFile";

Blob Select(ISCardAccess& card, const Blob& header, const Blob& id, std::string_view error) {
    Require(card.SendAPDU(header, id), error, "JavaCardOS::SelectFile");
    return card.GetResponse();
}

Blob WithoutFirstId(const Blob& path) {
    return path.size() > kFileIdSize ? path.slice(kFileIdSize) : path;
}

}  // namespace

Blob fineid::SelectFile(ISCardAccess& card, SelectType type, const Blob& id) {
    if (id.empty()) throw SmartcardException(kFileError, kSelectWhere);
    if (type == SelectType::MasterFile) {
        Require(card.SendAPDU(kSelectMasterFile), kFileError, kSelectWhere);
        return card.GetResponse();
    }
    if (type == SelectType::Application)
        return Select(card, hex2blob(iso7816::kSelectByNameNoResponse), id, "error select AID");
    if (type != SelectType::Path && id.size() == kFileIdSize) {
        Blob header = hex2blob(kSelectById);
        header[apdu::kP1] = static_cast<uint8_t>(type);
        return Select(card, header, id, kFileError);
    }
    const bool isAbsolute = id.size() > kFileIdSize && blob2short(id.slice(0, kFileIdSize)) == kMasterFileId;
    return Select(card, hex2blob(isAbsolute ? kSelectFromMasterFile : kSelectFromCurrentDF), WithoutFirstId(id),
                  kPathError);
}

int32_t fineid::GetFileSize(ISCardAccess& card, const Blob& path) {
    Require(card.SendAPDU(hex2blob(kSelectFromCurrentDF), WithoutFirstId(path)), kFileError, kSelectWhere);
    return ScanFileSize(card.GetResponse(), kFileSizeTag);
}

std::unique_ptr<ISCardOS> CreateFinEIDOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<FinEIDOS>(std::move(access));
}

Blob FinEIDOS::SelectFile(SelectType type, const Blob& id) {
    return fineid::SelectFile(GetCardAccess(), type, id);
}

int32_t FinEIDOS::GetFileSize(const Blob& path) {
    return fineid::GetFileSize(GetCardAccess(), path);
}

Blob FinEIDOS::ReadBinary(const Blob& path) {
    const auto size = static_cast<size_t>(std::max(GetFileSize(path), 0));
    return ReadBySize(GetCardAccess(), 0, size, kPieceSize, "ISCardOS::ReadBinary", RefusalCode::Zero);
}

Blob FinEIDOS::Decipher(const Blob& cryptogram) {
    const Blob data = Blob{kPaddingIndicator} + cryptogram;
    ISCardAccess& card = GetCardAccess();
    Require(data.size() > apdu::kMaxData ? sw::WrongLength : card.SendAPDU(hex2blob(iso7816::kDecipher), data, 0x00),
            "Sign error", "FinEIDOS::Decipher");
    return card.GetResponse();
}

}  // namespace tul
