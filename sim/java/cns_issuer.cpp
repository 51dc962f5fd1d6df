/*
 * Issues a CNS card by sending command APDUs to the card instead of setting its state directly.
 * WriteProfile fills an empty applet with keys, PINs, files and environments. AddDemoKey then puts
 * a generated key into the objects and files left ready for it. The two share no state in memory,
 * only what the card holds, so the profile has to come first. Much of the sequence depends on the
 * card's current directory and file, so moving a command can change where the next one lands.
 */
#include "sim/java/cns_issuer.h"

#include <stdexcept>

#include "sim/cardos/data_objects.h"
#include "sim/core/cipher.h"
#include "sim/core/issuer.h"
#include "sim/core/tlv.h"
#include "sim/core/zr_records.h"

namespace sim::java::cns {
namespace {

using cardos::EncodedKeyPart;
using cardos::PublicKeyRecord;
using zr::Entry;
using zr::Type;

constexpr std::string_view kSelectMasterFile = "00a40000023f0000";
constexpr std::string_view kPutObject = "00da016e";
constexpr std::string_view kPutEnvironment = "00da016d";
constexpr std::string_view kCreateFile = "00e00000";
constexpr size_t kPinField = 8;
/// How much of a file the profile's writer sends in one UPDATE BINARY.
constexpr size_t kWritePart = 127;

/// Secure-messaging keys in the CB of an object.
constexpr std::string_view kRootKeys = "ffff0504ffffffffffffffffffffffff";
constexpr std::string_view kDirectoryKeys = "ffff0201ffffffffffffffffffffffff";
constexpr std::string_view kNoKeys = "ffffffffffffffffffffffffffffffff";
constexpr std::string_view kAdministered = "0003ffffffffff";
constexpr std::string_view kKeyAccess = "1d03ffffffff1d";

/// The modulus and exponent placeholders of a 1024-bit key: a length byte, 00 and the number.
Bytes Placeholder(uint8_t fill) {
    // The length byte counts the 00 as well: 0x81 is 129, one byte of 00 plus 128 of the number,
    // so the whole value is 130 bytes.
    return Join({Hex("8100"), Bytes(128, fill)});
}

Bytes Object(std::string_view id, std::string_view control, std::string_view access, std::string_view keys,
             ByteView value) {
    // The length after 8F is a single raw byte even above 127. A 130-byte key part gives 8F 82,
    // where BER would write 8F 81 82, so this field is joined by hand. A value may have at most
    // 255 bytes.
    return Join({Tlv(0x83, Hex(id)), Tlv(0x85, Hex(control)), Tlv(0x86, Hex(access)), Tlv(0xCB, Hex(keys)),
                 Bytes{0x8F, static_cast<uint8_t>(value.size())}, value});
}

Bytes Filled(std::string_view value, uint8_t fill, size_t size) {
    Bytes field = Ascii(value);
    // "123456" with FF and size 8 becomes 31 32 33 34 35 36 FF FF. A value longer than the field
    // is cut to its size without an error.
    field.resize(size, fill);
    return field;
}

/// The 55-byte FCP of the profile's files: an EF of the size, a public-key file (05) or a DF (38).
Bytes FileParameters(uint8_t descriptor, uint16_t id, size_t size, std::string_view access,
                     std::string_view keys = "ffffffffffffffffffffffffffffffffffffffffffffffff") {
    // A DF gives its size under tag 81, the other files under 80.
    const uint32_t sizeTag = descriptor == 0x38 ? 0x81 : 0x80;
    // The 55 bytes hold only with nine access bytes and 24 key bytes: 4 + 5 + 4 + 3 + 11 + 26 =
    // 53, and two for the outer tag and length.
    return Tlv(0x62, {Tlv(sizeTag, BigEndian16(size)), Tlv(0x82, Bytes{descriptor, 0x00, 0x00}),
                      Tlv(0x83, BigEndian16(id)), Tlv(0x85, Hex("01")), Tlv(0x86, Hex(access)), Tlv(0xCB, Hex(keys))});
}

constexpr std::string_view kOpenFile = "000000000000000000";
constexpr std::string_view kPublicKeyFile = "000303ffffff03ffff";

class CnsIssuer : public CommandIssuer {
public:
    CnsIssuer(Card& card, const Bytes& administrationKey) : CommandIssuer(card), key_(administrationKey) {}

    // Answers the card's eight-byte challenge with its encryption under the administration key,
    // reference 03. Eight bytes are one DES block, so ECB has nothing to chain. The card must
    // already hold the key, which is why WriteProfile writes object 0003 before its first call.
    void Authenticate() {
        const Bytes challenge = Send("0084000008");
        Send("00820003", Ecb(Cipher::Des, Direction::Encrypt, key_, challenge));
    }

    // Goes through the MF first, so that DF 1400 is found whatever directory was current before.
    void SelectRecordDirectory() {
        Send(kSelectMasterFile);
        Send("00a4000002140000");
    }

    // Write names no file: it relies on the card making the new file current, so no selection may
    // come between the two commands. The size may exceed the content, and the rest of the file is
    // then left unwritten.
    void CreateWritten(uint16_t id, const Bytes& content, size_t size, std::string_view access = kOpenFile) {
        Send(kCreateFile, FileParameters(0x01, id, size, access));
        Write(content, kWritePart);
    }

    void Environment(uint8_t number, std::string_view value) {
        Send(kPutEnvironment, Join({Tlv(0x83, Bytes{number}), Tlv(0x86, Hex("0000")), Tlv(0x8F, Hex(value))}));
    }

private:
    Bytes key_;
};

// Expects a card on which WriteProfile has run with the default administration key, since it
// authenticates with that constant and takes no profile.
void AddDemoKey(Card& card, std::string_view aid) {
    CnsIssuer issuer(card, Hex(kAdministrationKey));
    const auto [key, certificate] = CertifiedKey::Generate(kDemoKeyBits, std::string(kDemoKeyLabel));
    issuer.Send("00a40400", Hex(aid));
    issuer.SelectRecordDirectory();
    issuer.Authenticate();

    const std::string_view header = "22008800ffff0000";
    // Objects 2003 and 2103 get the same headers and access bytes as their placeholders in
    // WriteProfile; only the values change, to the modulus and the private exponent.
    issuer.Send(kPutObject, Object("2003", header, kKeyAccess, kDirectoryKeys, EncodedKeyPart(key.modulus)));
    issuer.Send(kPutObject,
                Object("2103", "02008800ffff0000", kKeyAccess, kDirectoryKeys, EncodedKeyPart(key.PrivateExponent())));
    // EF 1003 must be the current file here, because the two APPEND RECORD commands that follow
    // name none.
    issuer.Send("00a4000002100300");
    issuer.Send("00e20000", PublicKeyRecord(0x10, key.modulus));
    issuer.Send("00e20000", PublicKeyRecord(0x11, key.exponent));

    // File ids in DF 1400. They start at 4, clear of the directory in EF 0001 and the token
    // information in EF 0002, and the directory entries below refer to the files by the same
    // numbers.
    enum Record : uint16_t {
        kPrivateInfo = 4,
        kPublicInfo = 5,
        kCertificateInfo = 6,
        kCertificate = 7,
        kContainer = 8
    };
    // One identifier goes into both key records and the certificate record, which ties the three
    // together.
    const Bytes id = Ascii("5d9e4c1a-2b7f-4e03-8a61-c3f0d2b97e45");
    const Bytes yes{0x01};
    // These are PKCS#11 attribute types. The private key may sign and decrypt, the public key
    // verify and encrypt.
    constexpr uint32_t kPrivate = 0x002, kEncrypt = 0x104, kDecrypt = 0x105, kSign = 0x108, kVerify = 0x10A;
    const auto info = [&](uint16_t record, const Bytes& content) {
        issuer.CreateWritten(record, content, content.size() + zr::kInfoRoom);
    };
    info(kPrivateInfo, zr::KeyInfo(kDemoKeyLabel, id, 0, {{kPrivate, yes}, {kSign, yes}, {kDecrypt, yes}}));
    info(kPublicInfo, zr::KeyInfo(kDemoKeyLabel, id, 0, {{kVerify, yes}, {kEncrypt, yes}}));
    info(kCertificateInfo, zr::CertificateInfo(kDemoKeyLabel, id, 3));
    issuer.CreateWritten(kCertificate, certificate, certificate.size() + zr::kInfoRoom);
    info(kContainer, zr::ContainerInfo("Signature Key Pair", 1, 3, true));
    issuer.Send("00a4000002000100");
    // The entries are written after the files they name, so the directory does not point to a
    // record that is still to be created.
    const Bytes entries = Join({Entry{Type::PrivateKey, true, kPrivateInfo, kDemoKey}.Encode(),
                                Entry{Type::PublicKey, false, kPublicInfo, kDemoKey}.Encode(),
                                Entry{Type::Certificate, false, kCertificateInfo, kCertificate}.Encode(),
                                Entry{Type::Container, false, kContainer, 0}.Encode()});
    // Offset 6 skips the token information entry that WriteProfile put at the start; the four new
    // entries follow it.
    issuer.Send("00d60006", entries);

    // CREATE FILE works in the current directory, so the MF is selected again to put DF 1100
    // beside 1400, not inside it.
    issuer.Send(kSelectMasterFile);
    issuer.Send(kCreateFile, FileParameters(0x38, kCardDirectory, 0x10, "ff0000000000000000"));
    Bytes carta = certificate;
    // The file is written to its full 2048 bytes: 16 parts of 127 make 2032, and a last part
    // carries 16. A longer certificate would be cut here.
    carta.resize(kCardCertificateSize, 0x00);
    issuer.CreateWritten(kCardCertificate, carta, kCardCertificateSize, "000303ffffff0303ff");
}

}  // namespace

void WriteProfile(Card& card, std::string_view aid, const Profile& profile) {
    CnsIssuer issuer(card, profile.administrationKey);
    const Bytes& root = profile.administrationKey;
    issuer.Send("00a40400", Hex(aid));
    issuer.Send(kSelectMasterFile);
    // The key objects go in before any authentication, because the applet is still empty and has
    // no key to authenticate with. All three carry the same value.
    issuer.Send(kPutObject, Object("0003", "83038203ffff0008", kAdministered, kRootKeys, root));
    issuer.Send(kPutObject, Object("1004", "83008200ffff0000", kAdministered, kRootKeys, root));
    issuer.Send(kPutObject, Object("1005", "83000300ffff0000", kAdministered, kRootKeys, root));
    issuer.Send(kSelectMasterFile);
    issuer.Authenticate();
    // The MF is not made by a CREATE FILE here, so its nine access bytes and 24 key bytes, which
    // other files get in their FCP, are set by two commands of their own.
    issuer.Send("00da016f", Hex("8609ff03030303000303ff"));
    issuer.Send("00da016f", Hex("cb18ffff0504ffffffffffffffff0504ffffffffffffffffffff"));

    // The new DF is taken to be current from here on: the objects, files and environments below go
    // into 1400 without a selection.
    issuer.Send(kCreateFile, FileParameters(0x38, CnsApplet::kSignatureDirectory, 0x10, "ff00000000000000ff"));
    issuer.Send(kPutObject, Object("1001", "83008200ffff0000", kAdministered, kDirectoryKeys, root));
    issuer.Send(kPutObject, Object("1002", "83000300ffff0000", kAdministered, kDirectoryKeys, root));
    issuer.Send(kPutObject, Object("2006", "83000300ffff0000", kAdministered, kDirectoryKeys, root));
    issuer.Send(kPutObject, Object("001d", "02038703ffff0108", "001d1effffffff", kNoKeys,
                                   Filled(profile.signaturePin, 0xFF, kPinField)));
    issuer.Send(kPutObject, Object("001e", "020a870affff0108", "001effffffffff", kNoKeys,
                                   Filled(profile.signaturePuk, 0xFF, kPinField)));
    issuer.Send(kPutObject, Object("2003", "22008800ffff0000", kKeyAccess, kDirectoryKeys, Placeholder(0x01)));
    issuer.Send(kPutObject, Object("2103", "02008800ffff0000", kKeyAccess, kDirectoryKeys, Placeholder(0x00)));
    issuer.Send(kCreateFile,
                FileParameters(0x05, 0x1003, 300, kPublicKeyFile, "ffffff01ff01ffffffffffffffffffffffffffffffffffff"));
    issuer.Send(kPutObject, Object("2005", "22000c00ffff0000", kKeyAccess, kDirectoryKeys, Placeholder(0x01)));
    issuer.Send(kPutObject, Object("2105", "02000c00ffff0000", kKeyAccess, kDirectoryKeys, Placeholder(0x00)));
    issuer.Send(kPutObject, Object("2007", "21008800ffff0000", kKeyAccess, kDirectoryKeys, Placeholder(0x01)));
    // The value has the same shape as the other key parts, a length byte and then its content: 04
    // and four bytes.
    issuer.Send(kPutObject, Object("2107", "01008800ffff0000", kKeyAccess, kDirectoryKeys, Hex("0400000000")));
    issuer.Send(kCreateFile,
                FileParameters(0x05, 0x1008, 300, kPublicKeyFile, "ffffff00ff00ffffffffffffffffffffffffffffffffffff"));
    issuer.Environment(0x03, "000300000000");
    issuer.Environment(0x01, "000000060000");
    issuer.Environment(0x02, "000000050000");

    Bytes directory = Entry{Type::TokenInfo, false, zr::kTokenInfoRecord, 0}.Encode();
    // The file gets its full size now, with free entries as zeros, so that entries can be added
    // later by updating it in place.
    directory.resize(zr::kEntries * zr::kEntrySize);
    constexpr size_t kTokenInfoSize = 128;
    Bytes tokenInfo = zr::TokenInfo(profile.label, profile.serialNumber, {8, 4, 4, 8, 6});
    // Checked before the resize, which would otherwise cut the text. The exception is a
    // std::logic_error, unlike the std::runtime_error of a refused command, and by now the card
    // has already taken the earlier commands.
    if (tokenInfo.size() > kTokenInfoSize) throw std::invalid_argument("the CNS token information is too long");
    tokenInfo.resize(kTokenInfoSize, 0x00);
    issuer.Send(kCreateFile, FileParameters(0x01, zr::kDirectoryRecord, directory.size(), kOpenFile));
    issuer.Authenticate();
    issuer.Send(kCreateFile, FileParameters(0x01, zr::kTokenInfoRecord, tokenInfo.size(), kOpenFile));
    issuer.Environment(0x04, "000000070000");
    // Both files were created before either is written, so each has to be selected by its id
    // first.
    issuer.Send("00a4000002000100");
    issuer.Write(directory, kWritePart);
    issuer.Send("00a4000002000200");
    issuer.Write(tokenInfo, kWritePart);
}

std::unique_ptr<Card> IssueGemaltoCns() {
    auto card = MakeBlankGemaltoCns();
    WriteProfile(*card, CnsApplet::kGemalto.aid);
    AddDemoKey(*card, CnsApplet::kGemalto.aid);
    return card;
}

std::unique_ptr<Card> IssueTarnCns() {
    auto card = MakeBlankCard();
    // A blank card has no CNS applet yet; without this step the SELECT by AID in WriteProfile
    // would have nothing to find.
    InstallApplet(*card, Hex(CnsApplet::kTarnPackage), Hex(CnsApplet::kTarn.aid));
    WriteProfile(*card, CnsApplet::kTarn.aid);
    AddDemoKey(*card, CnsApplet::kTarn.aid);
    return card;
}

}  // namespace sim::java::cns
