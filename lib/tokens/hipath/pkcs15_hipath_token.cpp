#include "lib/tokens/hipath/pkcs15_hipath_token.h"

#include <typeinfo>

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {
namespace {

constexpr auto kApplicationId = "A000000063504B43532D3135";
constexpr size_t kRecordHeaderSize = 2;
constexpr size_t kMaxLengthBytes = 4;

CardOS& RequireCardOS(ISCardOS& os) {
    auto* cardOS = dynamic_cast<CardOS*>(&os);
    if (!cardOS) throw SmartcardException("wrong card OS", "PKCS15HiPathToken");
    return *cardOS;
}

}  // namespace

bool DetectPKCS15HiPathToken(ISCardOS& os) {
    if (typeid(os) != typeid(CardOS_V4) && typeid(os) != typeid(CardOS_M4)) return false;
    try {
        os.SelectFile(SelectType::Application, hex2blob(kApplicationId));
        os.SelectFile(SelectType::MasterFile, "3f00");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::unique_ptr<SCardToken> CreatePKCS15HiPathToken(ISCardOS& os) {
    return tulnew<PKCS15HiPathToken>(os);
}

PKCS15HiPathToken::PKCS15HiPathToken(ISCardOS& os) : PKCS15Token(os, kLayout) {
    const Guard guard(*this);
    SelectPKCS15Application();
    ReadPKCS15Structure();
}

void PKCS15HiPathToken::ResetSecurityState() {
    const Guard guard(*this);
    GetCardOS().SelectFile(SelectType::MasterFile, "3f00");
    SelectPKCS15Application();
}

std::unique_ptr<IKey> PKCS15HiPathToken::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return tulnew<PKCS15TokenKey>(*this, PKCS15KeyInfo());
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

size_t PKCS15HiPathToken::GetValueSize(const PKCS15CommonObjectAttributes& object) const {
    const auto* withValue = dynamic_cast<const PKCS15ValueObject*>(&object);
    if (!withValue || dynamic_cast<const PKCS15KeyObject*>(&object)) {
        throw Exception("Wrong object", "PKCS15HiPathToken::GetValueSize");
    }
    const Blob& length = withValue->path().length;
    return length.size() <= kMaxLengthBytes ? blob2long(length) : 0;
}

Blob PKCS15HiPathToken::ReadDirectoryBody(const Blob& path) {
    ISCardOS& os = GetCardOS();
    SelectPKCS15Application();
    os.SelectFile(SelectType::EF, path);
    // A record that can't be read ends the directory; what came before it stays.
    Blob body;
    try {
        for (Blob record = os.ReadRecord(0); !record.empty(); record = os.ReadRecord(0)) {
            // A free record is just 00 00.
            if (record.size() > kRecordHeaderSize) body += record.slice(kRecordHeaderSize);
        }
    } catch (const std::exception&) {
        return body;
    }
    return body;
}

std::unique_ptr<ITokenPIN> PKCS15HiPathToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                      size_t /*index*/) {
    if (pin.pinReference.size() < 2) return nullptr;
    const PinKind kind = AsText(label) == "SO-PIN" ? PinKind::SO : PinKind::User;
    return std::make_unique<SCardPIN>(*this, kind, pin_flag::All, pin.pinReference[1], applicationId_);
}

std::unique_ptr<IKey> PKCS15HiPathToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<PKCS15TokenKey>(*this, info);
}

void PKCS15HiPathToken::RefuseWrite(std::string_view operation) const {
    Fail("not supported", operation);
}

void PKCS15HiPathToken::GenerateKeyPair(const AttributeList& /*privateAttributes*/,
                                        const AttributeList& /*publicAttributes*/, size_t /*bits*/) {
    RefuseWrite("GenerateKeyPair");
}

void PKCS15HiPathToken::ImportRSAKeyPairCRT(const AttributeList& /*privateAttributes*/,
                                            const AttributeList& /*publicAttributes*/, const Blob& /*p*/,
                                            const Blob& /*q*/, const Blob& /*d*/, const Blob& /*e*/) {
    RefuseWrite("ImportRSAKeyPairCRT");
}

void PKCS15HiPathToken::DeletePuKeyEntry(const PKCS15PrivateKeyObject& /*entry*/) {
    RefuseWrite("DeletePuKey");
}

void PKCS15HiPathToken::DeleteAll() {
    RefuseWrite("DeleteAll");
}

void PKCS15HiPathToken::ImportSecretKey(const BlockCipherKeyInfoRecord& /*record*/, const Blob& /*value*/) {
    RefuseWrite("ImportSecretKey");
}

Blob PKCS15HiPathToken::Encrypt(const Blob& /*keyPath*/, uint8_t /*keyReference*/, const Blob& /*data*/) {
    RefuseWrite("Encrypt");
}

Blob PKCS15HiPathToken::Decrypt(const Blob& /*keyPath*/, uint8_t /*keyReference*/, const Blob& /*data*/) {
    RefuseWrite("Decrypt");
}

void PKCS15HiPathToken::AppendDFEntry(DirectoryKind kind, const Blob& der) {
    AppendRecord(GetODFentryPath(kind), der);
}

void PKCS15HiPathToken::AppendRecord(const Blob& path, const Blob& der) {
    constexpr auto kWhere = "PKCS15HiPathToken::AppendRecord";
    const Guard guard(*this);
    ISCardOS& os = GetCardOS();
    SelectPKCS15Application();
    os.SelectFile(SelectType::EF, path);
    // The length byte is the length modulo 256: readers take the object's own length.
    Blob record = Blob{0x00, static_cast<uint8_t>(der.size())} + der;
    uint8_t number = 1;
    for (Blob read = os.ReadRecord(0); !read.empty(); read = os.ReadRecord(0), ++number) {
        if (read.size() == kRecordHeaderSize && read == Blob{0x00, 0x00}) {
            record[0] = number;
            return UpdateRecord(number, record);
        }
        if (number == UINT8_MAX) Fail("not enough memory.", "AppendRecord");
    }
    record[0] = number;
    StatusWord status = 0;
    {
        const CardOSAdminPhase phase(RequireCardOS(os));
        status = GetCardAccess().SendAPDU(hex2blob("00E20000"), record);
    }
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Append record failed", kWhere, status);
    }
}

void PKCS15HiPathToken::UpdateRecord(uint8_t number, const Blob& record) {
    const CardOSAdminPhase phase(RequireCardOS(GetCardOS()));
    Blob header = hex2blob("00DC0004");
    header[2] = number;
    const StatusWord status = GetCardAccess().SendAPDU(header, record);
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Update record failed", "PKCS15HiPathToken::UpdateRecord", status);
    }
}

void PKCS15HiPathToken::UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der) {
    const Guard guard(*this);
    ISCardOS& os = GetCardOS();
    SelectPKCS15Application();
    os.SelectFile(SelectType::EF, GetODFentryPath(kind));
    uint8_t number = 1;
    for (Blob read = os.ReadRecord(0); !read.empty(); read = os.ReadRecord(0), ++number) {
        if (read.size() <= kRecordHeaderSize || !HoldsObject(kind, read.slice(kRecordHeaderSize), before)) continue;
        const Blob record = der.empty() ? Blob{0x00, 0x00} : Blob{number, static_cast<uint8_t>(der.size())} + der;
        return UpdateRecord(number, record);
    }
}

bool PKCS15HiPathToken::HoldsObject(DirectoryKind kind, const Blob& content, const Blob& encoding) {
    // As read back, so that a record in a form of its own is found too.
    const auto holds = [&](auto directory) {
        directory.Import(content);
        return directory.GetObjectCount() > 0 && directory.At(0)->Export() == encoding;
    };
    switch (kind) {
        case DirectoryKind::CDF:
            return holds(PKCS15CertDF());
        case DirectoryKind::PrKDF:
            return holds(PKCS15PrKDF());
        case DirectoryKind::PuKDF:
            return holds(PKCS15PuKDF());
        case DirectoryKind::DODF:
            return holds(PKCS15DODF());
        default:
            RefuseWrite("UpdateRecord");
    }
}

void PKCS15HiPathToken::WriteDF(const Blob& /*path*/, const PKCS15BaseDF& /*directory*/) {
    RefuseWrite("UpdateRecord");
}

void PKCS15HiPathToken::AppendToDF(const Blob& /*path*/, const Blob& /*der*/) {
    RefuseWrite("AppendRecord");
}

void PKCS15HiPathToken::ResetDirectoryFile(const Blob& /*path*/) {
    RefuseWrite("ClearDirectoryRecords");
}

void PKCS15HiPathToken::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    ISCardOS& os = GetCardOS();
    CardOS& cardOS = RequireCardOS(os);
    if (typeid(os) == typeid(CardOS_M4)) return os.CreateEF(fileId, size, isPrivate);
    const Blob parameters = hex2blob("62178002") + short2blob(size) + hex2blob("8201018302") + fileId +
                            hex2blob(isPrivate ? "85010086070101FFFFFF0101" : "85010086070000FFFFFF0000");
    const CardOSAdminPhase phase(cardOS);
    os.CreateEF(parameters);
}

void PKCS15HiPathToken::UpdateEF(const Blob& fileId, const Blob& content) {
    const CardOSAdminPhase phase(RequireCardOS(GetCardOS()));
    GetCardOS().UpdateBinary(fileId, content, 0);
}

void PKCS15HiPathToken::DeleteEF(const Blob& fileId) {
    const CardOSAdminPhase phase(RequireCardOS(GetCardOS()));
    GetCardOS().DeleteEF(fileId);
}

void PKCS15HiPathToken::ReplaceEF(const Blob& /*fileId*/, const FileImage& /*old*/, const FileImage& /*wanted*/) {
    RefuseWrite("SecureCreate");
}

void PKCS15HiPathToken::EraseKey(const PKCS15KeyObject& /*key*/) {
    RefuseWrite("DeleteKey");
}

}  // namespace tul
