#include "sim/cardos/minidriver.h"

#include "sim/cardos/issuer.h"
#include "sim/core/key.h"
#include "sim/core/minidriver.h"

namespace sim::cardos::minidriver {
namespace {

using sim::minidriver::File;

constexpr uint16_t kDirectoryTable = 0xA001;
constexpr uint16_t kFileTable = 0xA002;
constexpr uint16_t kFirstFile = 0xA200;
constexpr uint16_t kPublicKeyFile = 0x0001;
constexpr size_t kKeyBits = 1024;
constexpr size_t kCardInfoSize = 64;
constexpr size_t kContainerCountByte = 55;
constexpr std::string_view kCardId = "4b454c564d44434f0000000000000002";

enum Descriptor : uint8_t { kTransparent = 0x01, kRecords = 0x05, kDirectory = 0x38 };

/// Read by anyone, written after list 03: the access kind that the layout's own files get.
constexpr std::string_view kFileAccess = "000303030303030303";
/// Objects are put into the application after the administrator key (05), files and DFs made in it after the SO PIN
/// or that key (06).
constexpr std::string_view kApplicationAccess = "000505050505050606";
/// A key DF, its public-key file and its key, as the product's CardOS code makes them for this layout: the key used
/// after the user PIN, all else under list 03.
constexpr std::string_view kKeyDirectoryAccess = "000303030303030303";
constexpr std::string_view kPublicKeyAccess = "000000ffff0000ffff";
constexpr std::string_view kKeyAccess = "010303030303030303";
constexpr std::string_view kOpen = "000000000000000000";

constexpr uint8_t kAdministratorKeyNumber = 0x04;
/// TripleDES for EXTERNAL AUTHENTICATE, no try counted; used by anyone, replaced after the administrator key.
constexpr std::string_view kAdministratorKeyControl = "030082 00ffff0000";
constexpr std::string_view kAdministratorKeyAccess = "0005050505050505";

void SelectApplication(Issuer& issuer) {
    issuer.Send("00a4040c", Hex(kApplicationId));
}

}  // namespace

void Issue(CardOsCard& card) {
    Issuer issuer(card);
    issuer.Format({"CF13", "CF1C"});

    issuer.Send("00a4000c");
    issuer.Create(kDirectory, kApplication, 8192, kOpen);
    issuer.Send("00da016f", Tlv(0x84, Hex(kApplicationId)));
    issuer.PutUserAndSoPins(kUserPin, kSoPin, "04");
    issuer.PutObject(object_class::Pin, kAdministratorKeyNumber, kAdministratorKeyControl, kAdministratorKeyAccess,
                     Hex(kAdministratorKey));
    issuer.PutList(0x05, "04");
    issuer.PutList(0x06, "0204");

    const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, std::string(kDemoKeyLabel));
    Bytes cardInfo(kCardInfoSize);
    cardInfo[kContainerCountByte] = 1;
    const std::vector<File> files = {
        {0, "cardid", Hex(kCardId)},
        {0, "cardcf", Bytes(6)},
        {0, "cardapps", sim::minidriver::NameField("mscp")},
        {0, "cardinfo", cardInfo},
        {1, "cmapfile",
         sim::minidriver::ContainerRecord(kDemoKeyLabel, sim::minidriver::kDefaultContainer, 0, kKeyBits)},
        {1, "kxc00", sim::minidriver::CertificateFile(certificate)},
    };
    const Bytes directories = sim::minidriver::DirectoryTable({"", "mscp"});
    issuer.CreateWritten(kDirectoryTable, directories, directories.size(), kFileAccess);
    SelectApplication(issuer);
    const Bytes table = sim::minidriver::FileTable(files);
    issuer.CreateWritten(kFileTable, table, table.size(), kFileAccess);
    for (size_t n = 0; n < files.size(); ++n) {
        SelectApplication(issuer);
        issuer.CreateWritten(static_cast<uint16_t>(kFirstFile + n), files[n].content, files[n].content.size(),
                             kFileAccess);
    }

    SelectApplication(issuer);
    issuer.Create(kDirectory, kKeyDirectory, 1024, kOpen);
    issuer.PutCrtKey(0x01, key, kKeyAccess);
    issuer.Create(kRecords, kPublicKeyFile, 300, kPublicKeyAccess);
    issuer.Send("00e20000", PublicKeyRecord(0x10, key.modulus));
    issuer.Send("00e20000", PublicKeyRecord(0x11, key.exponent));
    SelectApplication(issuer);
    issuer.Send("00a4010c", BigEndian16(kKeyDirectory));
    issuer.SetAccess(kKeyDirectoryAccess);

    SelectApplication(issuer);
    issuer.SetAccess(kApplicationAccess);
    issuer.Send("00a4000c");
    issuer.SetAccess("00ffffffffffffffff");
    issuer.Finish();
}

}  // namespace sim::cardos::minidriver
