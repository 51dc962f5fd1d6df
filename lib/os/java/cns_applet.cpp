#include "lib/os/java/cns_applet.h"

#include <algorithm>
#include <chrono>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/math/integer.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/os/challenge_authentication.h"
#include "lib/os/des.h"
#include "platform/clock.h"

namespace tul {
namespace cns_applet {

const CNSAppletModel Gemalto{.className = "GemCNSOS",
                             .aid = "A00000003080000000025E2002",
                             .deleteClass = 0x00,
                             .deleteFailure = "error delete file",
                             .authenticationWhere = "JavaCardOS::ExternalAuthenticate",
                             .pathWhere = "JavaCardOS::SelectFile"};
const CNSAppletModel Tarn{.className = "TarnCNSProfile",
                          .aid = "112233445566",
                          .deleteClass = 0x80,
                          .deleteFailure = "error delete EF",
                          .authenticationWhere = "TarnCNSProfile::ExternalAuthenticate",
                          .pathWhere = "TarnCNSProfile::SelectFile"};

}  // namespace cns_applet

namespace {

constexpr size_t kPiece = 127;
constexpr auto kDataEF =
    "62358002012C8203010000830210088501018609000000000000000000CB18FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr auto kKeyEF =
    "62358002012C8203050000830210038501018609000303FFFFFF03FFFFCB18FFFFFF01FF01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
constexpr auto kPrivateKeyObject = "8302200385082200880FFFFF00008607FFFFFFFFFFFFFFCB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF";
/// The conditions of its access rule that the signature PIN meets.
constexpr size_t kPrivateKeyPinAt[] = {16, 17, 22};
constexpr size_t kSizeAt = 4;
constexpr size_t kFileIdAt = 13;
constexpr size_t kPrivateAt = 20;
constexpr size_t kKeyMessagingAt[] = {34, 36};
constexpr uint8_t kPinCondition = 0x03;

Blob FillTemplate(const char* fcp, uint16_t fileId, uint16_t size) {
    Blob parameters = hex2blob(fcp);
    const Blob sizeBytes = short2blob(size);
    const Blob id = short2blob(fileId);
    std::copy(sizeBytes.begin(), sizeBytes.end(), parameters.begin() + kSizeAt);
    std::copy(id.begin(), id.end(), parameters.begin() + kFileIdAt);
    return parameters;
}

/// 8F, the length with its leading zero and without, and the component, which begins with a zero.
Blob KeyComponent(Blob value) {
    if (value.empty() || value[0] != 0x00) value = Blob{0x00} + value;
    if (value.size() > 0xFE) throw SmartcardException("key too long", "GemCNSOS::PutPrivkeyOCIs");
    return Blob{0x8F, static_cast<uint8_t>(value.size() + 1), static_cast<uint8_t>(value.size())} + value;
}

Blob PrivateKeyObject(uint8_t type, uint8_t number) {
    Blob object = hex2blob(kPrivateKeyObject);
    object[2] = type;
    object[3] = number;
    for (const size_t at : kPrivateKeyPinAt)
        object[at] = cns_applet_layout::ObjectNumberOf(cns_applet_layout::kUserPin);
    if (type == cns_applet_layout::kExponentClass) object[6] = 0x02;
    return object;
}

}  // namespace

std::string CNSAppletCommands::Where(std::string_view method) const {
    return std::string(model_.className) + "::" + std::string(method);
}

void CNSAppletCommands::SelectApplet() {
    SelectFile(SelectType::Application, hex2blob(model_.aid));
}

Blob CNSAppletCommands::SelectFile(SelectType type, const Blob& id) {
    std::string where = Where("SelectFile");
    if (id.empty()) throw SmartcardException("error select file", where);
    StatusWord status;
    const char* error = "error select file";
    if (type == SelectType::MasterFile) {
        status = card_.SendAPDU("00a40000023f0000");
    } else if (type == SelectType::Application) {
        error = "error select AID";
        status = card_.SendAPDU(hex2blob(iso7816::kSelectByName), id);
    } else if (id.size() == 2 && type == SelectType::Path) {
        error = "error select Path";
        status = card_.SendAPDU(hex2blob(iso7816::kSelectPath), id);
    } else if (id.size() == 2) {
        status = card_.SendAPDU(hex2blob(iso7816::kSelectFile), id, 0x00);
    } else {
        error = "error select Path";
        where = model_.pathWhere;
        const bool fromMasterFile = id.size() > 2 && id[0] == 0x3F && id[1] == 0x00;
        status = card_.SendAPDU(hex2blob(fromMasterFile ? iso7816::kSelectPathFromMf : iso7816::kSelectPath),
                                id.slice(2, id.size() - 2));
    }
    Require(status, error, where);
    return card_.GetResponse();
}

Blob CNSAppletCommands::SelectFile(SelectType type, uint16_t id) {
    return SelectFile(type, short2blob(id));
}

void CNSAppletCommands::SelectRecordFile() {
    try {
        SelectFile(SelectType::MasterFile, kMasterFileId);
    } catch (const SmartcardException&) {
        // After a reset, by this program or another, the card's default application answers and not the applet.
        SelectApplet();
        SelectFile(SelectType::MasterFile, kMasterFileId);
    }
    SelectFile(SelectType::DF, kRecordDF);
}

bool CNSAppletCommands::HoldsTokenInformation() {
    Blob info;
    try {
        const int32_t size = GetEFSize(kTokenInfoFile);
        if (size > 0) info = ReadBinary(static_cast<size_t>(size));
    } catch (const SmartcardException& error) {
        if (error.code() != sw::FileNotFound && error.code() != sw::ReferenceNotFound) throw;
    }
    return std::ranges::any_of(info, [](uint8_t byte) { return byte != 0; });
}

int32_t CNSAppletCommands::GetEFSize(uint16_t fileId) {
    const Blob fci = SelectFile(SelectType::EF, fileId);
    for (size_t at = 0; at + 4 <= fci.size(); ++at) {
        if (fci[at] == 0x80 && fci[at + 1] == 0x02) return blob2short(fci.slice(at + 2, 2));
    }
    return -1;
}

Blob CNSAppletCommands::ReadBinary(size_t size) {
    const std::string where = Where("ReadBinary");
    Blob content;
    while (content.size() < size) {
        const size_t offset = content.size();
        const auto length = static_cast<uint8_t>(std::min(kPiece, size - offset));
        Blob command = hex2blob(iso7816::kReadBinary) + Blob{length};
        command[2] = static_cast<uint8_t>(offset >> 8);
        command[3] = static_cast<uint8_t>(offset);
        Require(card_.SendAPDU(command), "error read binary", where);
        const Blob piece = card_.GetResponse();
        // A card that answers without data would keep the loop going.
        if (piece.empty()) throw SmartcardException("error read binary", where);
        content += piece;
    }
    content.resize(size);
    return content;
}

void CNSAppletCommands::UpdateBinary(uint16_t fileId, const Blob& data, uint16_t offset) {
    const std::string where = Where("UpdateBinary");
    SelectFile(SelectType::EF, fileId);
    for (size_t done = 0; done < data.size(); done += kPiece) {
        const size_t at = offset + done;
        Blob header = hex2blob(iso7816::kUpdateBinary);
        header[2] = static_cast<uint8_t>(at >> 8);
        header[3] = static_cast<uint8_t>(at);
        const StatusWord status = card_.SendAPDU(header, data.slice(done, std::min(kPiece, data.size() - done)));
        if (status == sw::NotEnoughMemory) throw SmartcardException("not enough memory.", where, status);
        Require(status, "update binary error", where);
    }
}

void CNSAppletCommands::CreateFrom(const Blob& controlParameters) {
    const StatusWord status = card_.SendAPDU(hex2blob(iso7816::kCreateFile), controlParameters);
    if (status == sw::NotEnoughMemory) throw SmartcardException("not enough memory.", "SCardOS::CreateEF", status);
    Require(status, "error create EF. Perhaps not enough memory", "SCardOS::CreateEF");
}

void CNSAppletCommands::CreateEF(uint16_t fileId, uint16_t size, bool isPrivate) {
    Blob parameters = FillTemplate(kDataEF, fileId, size);
    if (isPrivate) parameters[kPrivateAt] = kPinCondition;
    CreateFrom(parameters);
}

void CNSAppletCommands::CreateKeyEF(uint16_t fileId, uint16_t size, uint8_t messaging) {
    CreateFrom(KeyEFParameters(fileId, size, messaging));
}

Blob CNSAppletCommands::KeyEFParameters(uint16_t fileId, uint16_t size, uint8_t messaging) {
    Blob parameters = FillTemplate(kKeyEF, fileId, size);
    for (const size_t at : kKeyMessagingAt) parameters[at] = messaging;
    return parameters;
}

void CNSAppletCommands::DeleteEF(uint16_t fileId) {
    Blob header = hex2blob(iso7816::kDeleteFile);
    header[0] = model_.deleteClass;
    Require(card_.SendAPDU(header, short2blob(fileId)), model_.deleteFailure, Where("DeleteEF"));
}

void CNSAppletCommands::DeleteRecordDF() {
    SelectFile(SelectType::MasterFile, kMasterFileId);
    try {
        DeleteEF(kRecordDF);
    } catch (const SmartcardException& error) {
        if (error.code() != sw::ConditionsNotSatisfied) throw;
        SweepRecordDF();
    }
}

void CNSAppletCommands::SweepRecordDF() {
    const auto deleted = [this](uint16_t fileId) {
        try {
            DeleteEF(fileId);
            return true;
        } catch (const SmartcardException& error) {
            // A file that the card refuses to delete is not there, or not yet free; one that failed is not known.
            if (IsDeviceFailure(error)) throw;
            return false;
        }
    };
    SelectRecordFile();
    for (uint32_t fileId = 1; fileId < 0xFFFF; ++fileId) {
        if (!deleted(static_cast<uint16_t>(fileId))) continue;
        SelectFile(SelectType::MasterFile, kMasterFileId);
        if (deleted(kRecordDF)) return;
        SelectRecordFile();
        // The card is given time after each file that it has removed.
        platform::Clock::Get().Sleep(std::chrono::milliseconds(100));
    }
    SelectFile(SelectType::MasterFile, kMasterFileId);
    DeleteEF(kRecordDF);
}

Blob CNSAppletCommands::ReadRecord(uint8_t number) {
    Blob command = hex2blob("00b2000400");
    command[2] = number;
    Require(card_.SendAPDU(command), "error read record", Where("ReadRecord"));
    return card_.GetResponse();
}

void CNSAppletCommands::ExternalAuthenticate(const Blob& key, uint8_t reference) {
    AuthenticateWithChallenge(card_, key, reference, model_.authenticationWhere);
}

void CNSAppletCommands::PutPrivkeyOCIs(uint8_t number, const Blob& modulus, const Blob& d) {
    const std::string where = Where("PutPrivkeyOCIs");
    Require(card_.SendAPDU(hex2blob(kPutObject),
                           PrivateKeyObject(cns_applet_layout::kModulusClass, number) + KeyComponent(modulus)),
            "cannot put private key modulus.", where);
    Require(card_.SendAPDU(hex2blob(kPutObject),
                           PrivateKeyObject(cns_applet_layout::kExponentClass, number) + KeyComponent(d)),
            "cannot put private key exponent.", where);
}

void CNSAppletCommands::GenerateRSAKeyPair(uint8_t number, size_t bits) {
    const std::string where = Where("GenerateRSAKeyPair");
    const size_t size = bits / 8;
    const Blob placeholder = KeyComponent(Blob(size, 0x01));
    Require(
        card_.SendAPDU(hex2blob(kPutObject), PrivateKeyObject(cns_applet_layout::kModulusClass, number) + placeholder),
        "cannot put private key modulus.", Where("CreatePrivkeyOCIs"));
    Require(
        card_.SendAPDU(hex2blob(kPutObject), PrivateKeyObject(cns_applet_layout::kExponentClass, number) + placeholder),
        "cannot put private key exponent.", Where("CreatePrivkeyOCIs"));
    const uint16_t publicKeyFile = cns_applet_layout::PublicKeyFileOf(number);
    CreateKeyEF(publicKeyFile, cns_applet_layout::kPublicKeyFileSize);
    GenerateIntoKeyObjects(number, publicKeyFile, "Generate key pair failed", where);
}

void CNSAppletCommands::GenerateIntoKeyObjects(uint8_t number, uint16_t publicKeyFile, std::string_view failure,
                                               std::string_view where) {
    Blob data = hex2blob("2001100100000018");
    data[1] = number;
    const Blob file = short2blob(publicKeyFile);
    std::copy(file.begin(), file.end(), data.begin() + 2);
    Require(card_.SendAPDU(hex2blob(iso7816::kGenerateKeyPair), data), failure, where);
}

void CNSAppletCommands::ImportRSAKeyPair(uint8_t number, const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    if (p.empty() || q.empty() || d.empty()) throw SmartcardException("wrong key", Where("ImportRSAKeyPair"));
    const Integer primeP = Integer::FromOctetString(p);
    const Integer primeQ = Integer::FromOctetString(q);
    Blob exponent = e;
    // Without a public exponent, it is the one that d is the inverse of.
    if (exponent.empty()) {
        const Integer privateExponent = Integer::FromOctetString(d);
        const Integer phi = (primeP - 1) * (primeQ - 1);
        Integer divisor;
        divisor.SetGCD(privateExponent, phi);
        if (!divisor.IsOne()) throw SmartcardException("invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1", "");
        const Integer inverse = privateExponent.InverseMod(phi);
        exponent = inverse.GetOctetString(inverse.ByteLength());
    }
    const Integer modulus = primeP * primeQ;
    const Blob modulusBytes = modulus.GetOctetString(modulus.ByteLength());
    PutPrivkeyOCIs(number, modulusBytes, d);
    WritePublicKeyFile(cns_applet_layout::PublicKeyFileOf(number), modulusBytes, exponent);
}

void CNSAppletCommands::WritePublicKeyFile(uint16_t fileId, const Blob& modulus, const Blob& exponent) {
    const std::string where = Where("WritePublicKeyFile");
    if (modulus.empty() || exponent.empty()) throw SmartcardException("wrong key", where);
    CreateKeyEF(fileId, cns_applet_layout::kPublicKeyFileSize);
    SelectFile(SelectType::EF, fileId);
    CardOS::AppendPublicKeyRecords(card_, modulus, exponent, where);
}

void CNSAppletCommands::DeletePrivateKey(uint8_t number) {
    Require(card_.SendAPDU(hex2blob("80e4016e"), Blob{cns_applet_layout::kModulusClass, number}),
            "Delete private BSO error", "GemCNSProfile::DeletePrivateKeyObj");
}

}  // namespace tul
