#include "sim/cardos/siemens_cns.h"

#include "sim/cardos/issuer.h"
#include "sim/core/key.h"

namespace sim::cardos::siemens_cns {
namespace {

constexpr uint8_t kPinList = 0x12;
constexpr uint8_t kInstalledPublicKey = 0x03;
constexpr size_t kKeyBits = 1024;
/// Read by anyone, changed after the user PIN; a DF's objects and files only by the issuer.
constexpr std::string_view kFileAccess = "001010101010101010";
constexpr std::string_view kDirectoryAccess = "00ffffffffffffffff";
/// Open while the issuer fills it.
constexpr std::string_view kNewDirectoryAccess = "000000000000000000";
/// Written without the user PIN, but only under secure messaging.
constexpr std::string_view kSecuredFileAccess = "000010101010101010";
/// The pair of key numbers (cipher, MAC) that UPDATE BINARY of a file of DF 1200 must be wrapped with.
constexpr std::string_view kSecuredUpdate = "ffff0201ffffffffffffffffffffffffffffffffffffffff";

enum Descriptor : uint8_t { kTransparent = 0x01, kRecords = 0x05, kDirectory = 0x38 };

/// The user PIN as the CNS cards keep and are given it: filled with FF to eight bytes.
Bytes FilledUserPin() {
    Bytes pin = Ascii(kUserPin);
    pin.resize(8, 0xFF);
    return pin;
}

void SelectPath(Issuer& issuer, std::string_view path) {
    issuer.Send("00a4000c");
    if (!path.empty()) issuer.Send("00a4080c", Hex(path));
}

void CreateFile(Issuer& issuer, uint16_t id, const Bytes& content, size_t size = 0,
                std::string_view access = kFileAccess) {
    issuer.CreateWritten(id, content, std::max(size, content.size()), access);
}

}  // namespace

void Issue(CardOsCard& card) {
    Issuer issuer(card);
    issuer.Format({"CF13", "CF1C"});

    SelectPath(issuer, "");
    issuer.PutObject(object_class::Pin, kPukReference, "020a874affff0006", "0011ff0000000000", Ascii(kPuk));
    issuer.PutObject(object_class::Pin, kUserPinReference, "02038703ffff0004", "0012120000000000", FilledUserPin());
    issuer.PutObject(object_class::Pin, kPinList, "02007f00ffff0000", "00ffffffffffffff", Hex("1011ff"));
    issuer.PutObject(object_class::SecureMessagingKey, 0x05, "030503 45ffff0000", "00000000000000", RandomBytes(24));
    issuer.PutObject(object_class::SecureMessagingKey, 0x04, "030582 45ffff0000", "00000000000000", RandomBytes(24));
    issuer.Send("00da016d", Hex("830103 86020000 8f06000000000000"));
    issuer.Send("00200010", FilledUserPin());

    const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, std::string(kDemoKeyLabel));
    issuer.PutObject(0x20, kAuthenticationKey, "22000c0fffff0000", "1010101010101010", EncodedKeyPart(key.modulus));
    issuer.PutObject(0x21, kAuthenticationKey, "02000c0fffff0000", "1010101010101010",
                     EncodedKeyPart(key.PrivateExponent()));
    issuer.PutObject(0x20, kInstalledPublicKey, "21000c0fffff0000", "0010101010101010", EncodedKeyPart(key.modulus));
    issuer.PutObject(0x21, kInstalledPublicKey, "01000c0fffff0000", "0010101010101010", EncodedKeyPart(key.exponent));

    const Bytes serial = issuer.Serial();
    CreateFile(issuer, 0x2F02, Tlv(0x5A, serial), 105);
    SelectPath(issuer, "");
    CreateFile(issuer, 0x0405, Bytes(128, 0x00));
    SelectPath(issuer, "");
    CreateFile(issuer, 0x3F02, Bytes(20, 0x00));
    SelectPath(issuer, "");
    issuer.Create(kRecords, 0x3F01, 300, kFileAccess);
    issuer.Send("00e20000", PublicKeyRecord(0x10, key.modulus));
    issuer.Send("00e20000", PublicKeyRecord(0x11, key.exponent));

    SelectPath(issuer, "");
    issuer.Create(kDirectory, 0x1000, 512, kNewDirectoryAccess);
    CreateFile(issuer, 0x1002, Bytes(54, 0x00));
    SelectPath(issuer, "1000");
    CreateFile(issuer, 0x1003, Ascii(ToHex(serial)));

    SelectPath(issuer, "");
    issuer.Create(kDirectory, 0x1100, 512, kNewDirectoryAccess);
    CreateFile(issuer, 0x1101, certificate, kCertificateFileSize);
    SelectPath(issuer, "1100");
    CreateFile(issuer, 0x1102, Ascii("Demo card"), 400);

    SelectPath(issuer, "");
    issuer.Create(kDirectory, 0x1200, 512, kNewDirectoryAccess);
    issuer.PutObject(object_class::SecureMessagingKey, 0x02, "030503 45ffff0000", "00000000000000", RandomBytes(24));
    issuer.PutObject(object_class::SecureMessagingKey, 0x01, "030582 45ffff0000", "00000000000000", RandomBytes(24));
    CreateFile(issuer, 0x1201, Bytes(100, 0x00));
    // The sizes and first contents of the national file tree.
    for (const auto& [secured, content] :
         {std::pair{uint16_t{0x1202}, Hex("4800")}, std::pair{uint16_t{0x1203}, Bytes(160, 0x00)},
          std::pair{uint16_t{0x4142}, Bytes(128, 0x00)}}) {
        SelectPath(issuer, "1200");
        CreateFile(issuer, secured, content, 0, kSecuredFileAccess);
        issuer.Send("00da016f", Tlv(0xCB, Hex(kSecuredUpdate)));
    }

    SelectPath(issuer, "");
    issuer.Create(kDirectory, 0x1400, 250, kNewDirectoryAccess);
    for (const std::string_view directory : {"1000", "1100", "1200", "1400", ""}) {
        SelectPath(issuer, directory);
        issuer.SetAccess(kDirectoryAccess);
    }
    issuer.Finish();
}

}  // namespace sim::cardos::siemens_cns
