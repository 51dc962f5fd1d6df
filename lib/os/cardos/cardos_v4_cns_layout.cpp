#include "lib/os/cardos/cardos_v4_cns_layout.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/secure_messaging.h"

namespace tul {
namespace {

using namespace cns_access;
using Kind = CNSFileKind;
using Object = CNSObject;

constexpr uint16_t kDFSize = 512;
constexpr uint16_t kNetlinkDF = kCNSNetlinkDF;
constexpr size_t kIdDigits = 4;

constexpr CNSFile kMasterFile{
    .name = "MF",
    .dfs = "",
    .id = 0x3F00,
    .size = 0,
    .kind = Kind::DF,
    .object = Object::Directory,
    .closed = {0x00, kAdminPin, kAdminPin, kAdminPin, kAdminPin, kAdminPin, kAdminPin, kAdminPin, kAdminPin},
    .open = {0x00, kUserPin, kUserPin, kUserPin, kUserPin, kAdminPin, kAdminPin, kUserPin, kUserPin}};

constexpr CNSFile DF(std::string_view dfs, uint16_t id, CNSAccess closed = kClosedDF, std::string_view aid = {},
                     std::string_view keyPins = {}) {
    return {.dfs = dfs,
            .id = id,
            .size = kDFSize,
            .kind = Kind::DF,
            .object = Object::Directory,
            .closed = closed,
            .aid = aid,
            .keyPins = keyPins};
}

// clang-format off
constexpr CNSFile kDirectories[] = {
    DF("",     0x1000),
    DF("",     0x1100),
    DF("",     0x1200, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00}),
    DF("",     kNetlinkDF, kClosedDF, "A000000073"),
    DF("D000", 0xD100),
    DF("D000", 0xD200),
    DF("D000", 0xD300, kClosedDF, {}, "06"),
    DF("D000", 0xD400, kClosedDF, {}, "0605"),
    DF("D000", 0xD500, kClosedDF, {}, "06"),
};

constexpr CNSFile kFiles[] = {
    {.name = "EF.GDO",                       .dfs = "",         .id = 0x2F02, .size = 105},
    {.name = "EF_KeyPub",                    .dfs = "",         .id = 0x3F01, .size = 300,  .kind = Kind::RecordEF,
     .object = Object::AuthenticationKey},
    {.name = "EF_Root_InstFile",             .dfs = "",         .id = 0x0405, .size = 128,  .encKey = 5, .macKey = 4,
     .closed = kWrittenByAll},
    {.name = "EF_CardStatus",                .dfs = "",         .id = 0x3F02, .size = 20,   .closed = kWrittenAfterPin},
    {.name = "EF.Dati_processore",           .dfs = "1000",     .id = 0x1002, .size = 54,
     .managerName = "EF.Dati_Processore"},
    {.name = "EF.ID_Carta",                  .dfs = "1000",     .id = 0x1003, .size = 16},
    {.name = "EF.C_Carta",                   .dfs = "1100",     .id = 0x1101, .size = 2048,
     .object = Object::CardCertificate},
    {.name = "EF.Dati_personali",            .dfs = "1100",     .id = 0x1102, .size = 400,
     .managerName = "EF.Dati_Personali"},
    {.name = "EF.Dati_personali_aggiuntivi", .dfs = "1200",     .id = 0x1201, .size = 100,
     .managerName = "EF.Dati_Personali_aggiuntivi"},
    {.name = "EF.Memoria_residua",           .dfs = "1200",     .id = 0x1202, .size = 2,    .encKey = 2, .macKey = 1,
     .closed = kWrittenByAll, .managerName = "EF.Memoria_Residua", .initialContent = "4800"},
    {.name = "EF.Servizi istallati",         .dfs = "1200",     .id = 0x1203, .size = 160,  .encKey = 2, .macKey = 1,
     .closed = kWrittenByAll, .managerName = "EF.Servizi Istallati"},
    {.name = "EF.INST FILE",                 .dfs = "1200",     .id = 0x4142, .size = 128,  .encKey = 2, .macKey = 1,
     .closed = kWrittenByAll},
    {.name = "EF.DIR",                       .dfs = "D000",     .id = 0x2F00, .size = 22},
    {.name = "EF.NETLINK",                   .dfs = "D000",     .id = 0xD002, .size = 65},
    {.name = "EF.NETKITA",                   .dfs = "D000",     .id = 0xD004, .size = 30},
    {.name = "EF.NKCF",                      .dfs = "D000",     .id = 0xD003, .size = 64},
    {.name = "EF.NKAF",                      .dfs = "D000D100", .id = 0xD101, .size = 700,  .closed = kWrittenAfterPin},
    {.name = "EF.NKEF",                      .dfs = "D000D200", .id = 0xD201, .size = 2000, .closed = kWrittenAfterPin,
     .closeTextMarked = false},
    {.name = "EF.NKAP",                      .dfs = "D000D300", .id = 0xD301, .size = 1200,
     .closed = kReadAndWrittenAfterPin, .closeTextMarked = false},
    {.name = "EF.NKEP",                      .dfs = "D000D400", .id = 0xD401, .size = 2000,
     .closed = kReadAndWrittenAfterPin, .closeTextMarked = false},
    {.name = "EF.NKPP",                      .dfs = "D000D500", .id = 0xD501, .size = 100,
     .closed = kReadAndWrittenAfterPin, .closeTextMarked = false},
};

using cns_sm::kCipher;
using cns_sm::kMac;
constexpr uint8_t kSMKeySize = cns_sm::kKeySize;
constexpr uint8_t kPlainKeySize = kCNSPlainKeySize;

constexpr CNSKey kKeys[] = {
    {"BSO_SM_Root_Ka", 4, "",         kMac,    kSMKeySize},
    {"BSO_SM_Root_Kc", 5, "",         kCipher, kSMKeySize},
    {"BSO_Kia",        1, "1200",     kMac,    kSMKeySize},
    {"BSO_Kic",        2, "1200",     kCipher, kSMKeySize},
    {"BSO_NKAF_KEY_W", 4, "D000D100", 0,       kPlainKeySize},
    {"BSO_NKEF_KEY_W", 4, "D000D200", 0,       kPlainKeySize},
    {"BSO_NKAP_KEY_W", 4, "D000D300", 0,       kPlainKeySize},
    {"BSO_NKAP_KEY_R", 2, "D000D300", 0,       kPlainKeySize},
    {"BSO_NKEP_KEY_W", 4, "D000D400", 0,       kPlainKeySize},
    {"BSO_NKEP_KEY_R", 2, "D000D400", 0,       kPlainKeySize},
    {"BSO_NKPP_KEY_W", 4, "D000D500", 0,       kPlainKeySize},
    {"BSO_NKPP_KEY_R", 2, "D000D500", 0,       kPlainKeySize},
};
// clang-format on

constexpr uint8_t kAccessTag = 0x86;

/// The chip's control parameters of a file of the kind, up to its access conditions.
std::string_view ControlParametersOf(CNSFileKind kind) {
    switch (kind) {
        case Kind::DF:
            return cardos_v4_fcp::kDF;
        case Kind::RecordEF:
            return cardos_v4_fcp::kRecordEF;
        case Kind::EF:
            break;
    }
    return cardos_v4_fcp::kTransparentEF;
}

}  // namespace

const CNSFile& CNSMasterFile() {
    return kMasterFile;
}

std::span<const CNSFile> CNSDirectories() {
    return kDirectories;
}

std::span<const CNSFile> CNSElementaryFiles() {
    return kFiles;
}

std::span<const CNSKey> CNSKeys() {
    return kKeys;
}

const CNSFile& CNSFileOf(CNSObject object) {
    for (const CNSFile& file : kFiles) {
        if (file.object == object) return file;
    }
    throw BadException("unknown file", "CNSFileOf");
}

const CNSFile& FindCNSFile(std::string_view name) {
    for (const CNSFile& file : kFiles) {
        if (file.name == name) return file;
    }
    throw BadException("unknown file", "FindCNSFile");
}

const CNSKey* FindCNSKey(std::string_view name) {
    for (const CNSKey& key : kKeys) {
        if (key.name == name) return &key;
    }
    return nullptr;
}

CNSTree TreeOf(std::string_view dfs) {
    if (dfs.empty()) return CNSTree::MasterFile;
    return hex2blob(dfs.substr(0, kIdDigits)) == short2blob(kNetlinkDF) ? CNSTree::Netlink : CNSTree::CardData;
}

CNSTree TreeOf(const CNSFile& file) {
    if (&file == &kMasterFile) return CNSTree::MasterFile;
    if (file.kind == Kind::DF && file.dfs.empty()) return file.id == kNetlinkDF ? CNSTree::Netlink : CNSTree::CardData;
    return TreeOf(file.dfs);
}

Blob DirectoryPath(const CNSFile& file) {
    Blob path = hex2blob(file.dfs);
    if (file.kind == Kind::DF && &file != &kMasterFile) path += short2blob(file.id);
    return path;
}

Blob CNSPath(const CNSFile& file) {
    const Blob masterFile = short2blob(kMasterFile.id);
    if (&file == &kMasterFile) return masterFile;
    return masterFile + hex2blob(file.dfs) + short2blob(file.id);
}

bool LiesIn(const CNSFile& file, const CNSFile& directory) {
    return file.kind != Kind::DF && hex2blob(file.dfs) == DirectoryPath(directory);
}

bool LiesIn(const CNSKey& key, const CNSFile& directory) {
    return hex2blob(key.dfs) == DirectoryPath(directory);
}

Blob CNSAccessObject(const CNSAccess& access) {
    return Blob{kAccessTag, static_cast<uint8_t>(access.size())} + Blob(access.begin(), access.end());
}

Blob CNSControlParameters(const CNSFile& file) {
    return CardOS::FillTemplate(ControlParametersOf(file.kind), short2blob(file.id), file.size,
                                cardos_v4_fcp::kFileIdAt) +
           Blob(file.open.begin(), file.open.end());
}

Blob cns_key_objects::Object::With(const Blob& value) const {
    return CardOS::BuildOCI(kind, number, Blob(access.begin(), access.end()), value);
}

}  // namespace tul
