/*
 * Builds a StarCOS 3 card with a PKCS#15 application, with or without a demo key. It writes the
 * access rules first, then the PIN files, the directories, the key descriptions and last the key
 * and certificate files. Files refer to a rule by its record number in the application's rule
 * file, so the order of those records and the Rule values must stay in step. Small helpers build
 * the control data of each file from the same sizes and identifiers as its content. Without the
 * demo key the directories are empty, every key slot is described as free, and the key files are
 * left out.
 */
#include "sim/starcos/aet_starcos3.h"

#include <openssl/evp.h>

#include "sim/core/openssl.h"
#include "sim/core/pkcs15.h"
#include "sim/starcos/starcos3.h"

namespace sim::starcos {
namespace {

constexpr uint16_t kRuleFile = 0x0030;
constexpr uint16_t kPinFile = 0x0012;
constexpr uint16_t kKeyDescriptions = 0x0013;
constexpr uint16_t kPinDescriptions = 0x0015;
constexpr uint16_t kPinCounters = 0x0016;
constexpr uint16_t kAodf = 0x4401;
constexpr uint16_t kPuKdf = 0x4403;
constexpr uint16_t kDodf = 0x4405;
constexpr uint16_t kPublicKeyFile = 0x0E01;
constexpr uint16_t kPrivateKeyFile = 0x0F01;
constexpr uint16_t kCertificateFile = 0x0B01;

/// The numbers of the rules in the application's EF_RULE, as the token's files name them.
enum Rule : uint8_t { kPublicRule = 3, kPrivateRule = 4, kPinRule = 5, kKeyUseRule = 7, kPrivateKeyRule = 8 };

// These two conditions differ only in the last byte, the local PIN number: 01 for the user PIN, 02
// for the SO PIN.
constexpr std::string_view kUser = "a407 950108 83028001";
constexpr std::string_view kSo = "a407 950108 83028002";

Bytes RuleReference(uint8_t rule) {
    // Rule 3 gives A1 03 8B 01 03. The root's control data holds the same form written out, with
    // rule 1.
    return Tlv(0xA1, Tlv(0x8B, Bytes{rule}));
}

File Transparent(uint16_t id, Bytes content, size_t size, uint8_t rule) {
    // Fills with zeros up to `size` and never cuts, so a `size` of 0 makes the file exactly as
    // long as its content.
    content.resize(std::max(size, content.size()));
    File file = File::Transparent(id, std::move(content));
    // The size comes from the file, since `content` has been moved from by now.
    file.control = Join({Tlv(0x80, BigEndian16(file.content.size())), Hex("820101"), Tlv(0x83, BigEndian16(id)),
                         Hex("8a0105"), RuleReference(rule)});
    return file;
}

/// `descriptor` 12 for fixed records, 04 for variable ones; `shortId` 0 for none.
File Records(uint16_t id, std::vector<Bytes> records, uint8_t descriptor, size_t greatest, size_t count,
             uint8_t shortId, std::optional<uint8_t> rule) {
    File file = File::Records(id, std::move(records));
    // The short identifier stands in the upper five bits of its byte, so it can be 31 at most:
    // 0x1B becomes D8. Tag 85 gives the room for all records at their greatest length; two PIN
    // records of 9 bytes make 18, or 00 12. Nothing here checks the records against `greatest` or
    // `count`, so the caller must keep to them.
    file.control = Join({Tlv(0x82, Join({Bytes{descriptor, 0x41}, BigEndian16(greatest), Bytes{uint8_t(count)}})),
                         Tlv(0x83, BigEndian16(id)), Tlv(0x85, BigEndian16(greatest * count)),
                         shortId != 0 ? Tlv(0x88, Bytes{uint8_t(shortId << 3)}) : Bytes{}, Hex("8a0105"),
                         rule ? RuleReference(*rule) : Bytes{}});
    return file;
}

File RuleFile(std::vector<Bytes> rules) {
    // Declares ten records of up to 0x60 bytes. The longest rule, keyUse, has four parts of 6 + 9
    // bytes, 60 in all. The rule file itself carries no rule reference and no short identifier.
    return Records(kRuleFile, std::move(rules), 0x04, 0x60, 10, 0, std::nullopt);
}

/// The directory ends with 00; the file has room for more.
File DirectoryFile(uint16_t id, const Bytes& objects, size_t size) {
    return Transparent(id, Join({objects, Bytes{0x00}}), size, kPublicRule);
}

Bytes Sha1(ByteView data) {
    // The buffer has room for the longest digest OpenSSL makes and is then cut to the 20 bytes of
    // SHA-1.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    CheckOpenSsl(EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr) == 1);
    digest.resize(size);
    return digest;
}

Bytes PrivateComponent(uint8_t tag, const Bytes& value) {
    // The length always takes the form 81 and one byte, so a value may have up to 255 bytes. A
    // prime of the 2048-bit key has 128, one more than a length byte without the 81 could tell.
    return Join({Bytes{tag, 0x81, static_cast<uint8_t>(value.size())}, value});
}

Bytes Padded(std::string_view pin) {
    Bytes value = Ascii(pin);
    value.resize(8, 0x00);
    return value;
}

}  // namespace

std::unique_ptr<NativeCard> IssueStarcos3Aet(const Starcos3AetIssue& issue) {
    const bool withDemoKey = issue.demoKey;
    auto card = MakeBlankStarcos3();
    auto& application = dynamic_cast<Starcos3&>(card->App());
    FileSystem& files = application.Files();
    File& root = files.Root();
    root.control = Hex("820138 83023f00 8a0105 a1038b0101");
    files.Add(root, RuleFile({Hex("800110 9000"), Join({Hex("800102"), Hex(kUser)})}));

    File application15 = File::Directory(kAetApplication, {}, Hex(pkcs15::kAid));
    application15.control =
        Join({Hex("820138 83025015"), Tlv(0x84, Hex(pkcs15::kAid)), Hex("8a0105"), RuleReference(2)});
    File& df = files.Add(root, std::move(application15));

    const Bytes readOnly = Hex("800101 9000");
    const Bytes keyUse = Join({Hex("8f0400880000"), Hex(kUser), Hex("8f04002a8086"), Hex(kUser), Hex("8f04102a8086"),
                               Hex(kUser), Hex("8f0400460000"), Hex(kUser)});
    // A rule's number is its place in this list, counted from 1: the third is kPublicRule, the
    // fifth kPinRule, the seventh kKeyUseRule and the eighth kPrivateKeyRule. A rule put in
    // between would move all later ones away from the files that name them.
    files.Add(df, RuleFile({readOnly, readOnly, Join({Hex("8001fe"), Hex(kUser), Hex("800101 9000")}),
                            Join({Hex("8001ff"), Hex(kUser)}),
                            Join({Hex("8e03002000 9000 8e03002400 9000 800102"), Hex(kSo)}), readOnly, keyUse,
                            Join({Hex("8001ff"), Hex(kUser)})}));

    // The SO PIN is local PIN 02 in record 1, the user PIN local PIN 01 in record 2.
    files.Add(df, Records(kPinFile,
                          {Join({Hex("08"), StoredPinForm(Padded("12345678"))}),
                           Join({Hex("08"), StoredPinForm(Padded("123456"))})},
                          0x12, 9, 2, 0x1B, kPinRule));
    files.Add(df, Records(kPinDescriptions, {Hex("8302 0201 89022160"), Hex("8302 0102 89022160")}, 0x04, 0x20, 2, 0,
                          std::nullopt));
    files.Add(df, Records(kPinCounters, {Hex("0303"), Hex("0303")}, 0x12, 2, 2, 0x1E, kPinRule));

    // The key pair is made in either case; without the demo key, nothing of it is written to the
    // card.
    const CertifiedKey demo = CertifiedKey::Generate(2048, "Demo key");
    const RsaKey& key = demo.key;
    // The identifier shared by the key and certificate objects is the SHA-1 of the modulus, and
    // that ties the three together.
    const Bytes id = Sha1(key.modulus);
    const Bytes reference = Hex("0084");
    const auto [privateKey, publicKey] = pkcs15::AetKeyPairObjects("Demo key", id, reference, key.modulus.size() * 8);
    // Needs no area within the file, because the certificate has a file of its own without
    // filling.
    const Bytes certificate =
        pkcs15::CertificateObject({.label = "Demo key", .id = id, .path = BigEndian16(kCertificateFile)});

    // The lengths fit the PINs stored above: 123456 has the least length of 6, and the SO PIN must
    // have exactly 8. The fill of 00 is what Padded appends.
    const Bytes aodf =
        Join({pkcs15::PinObject({.label = "User Pin", .reference = kAetUserPin, .authId = 0x82},
                                Pin{.minLength = 6, .maxLength = 8, .fill = 0x00}),
              pkcs15::PinObject({.label = "SO Pin", .reference = kAetSoPin, .authId = 0x01, .isSo = true},
                                Pin{.minLength = 8, .maxLength = 8, .fill = 0x00})});
    using pkcs15::Directory;
    pkcs15::Directories directories{{Directory::PrivateKeys, kAetPrKdf},
                                    {Directory::PublicKeys, kPuKdf},
                                    {Directory::Certificates, kAetCdf},
                                    {Directory::Data, kDodf},
                                    {Directory::Pins, kAodf}};
    // The SKDF is added below under the same condition, so that the ODF names it only if it
    // exists.
    if (issue.secretKey) directories[Directory::SecretKeys] = kAetSkdf;
    const Bytes odf = pkcs15::Odf(directories);
    files.Add(df, Transparent(pkcs15::kOdfId, odf, 0, kPublicRule));
    files.Add(df, Transparent(pkcs15::kTokenInfoId, pkcs15::TokenInfo(application.SerialNumber(), "STARCOS 3.0 AET"),
                              0x80, kPublicRule));
    files.Add(df, DirectoryFile(kAodf, aodf, 0x200));
    // Without the demo key this and the next two files hold just the end mark and zeros, which
    // reads as an empty directory.
    files.Add(df, DirectoryFile(kAetPrKdf, withDemoKey ? privateKey : Bytes{}, 0x800));
    files.Add(df, DirectoryFile(kPuKdf, withDemoKey ? publicKey : Bytes{}, 0x800));
    files.Add(df, DirectoryFile(kAetCdf, withDemoKey ? certificate : Bytes{}, 0x800));
    files.Add(df, DirectoryFile(kDodf, {}, 0x800));
    if (issue.secretKey) {
        files.Add(df, DirectoryFile(kAetSkdf,
                                    pkcs15::SecretKeyObject({.label = "Demo secret key",
                                                             .authId = Hex("82"),
                                                             .id = Ascii("Demo secret key"),
                                                             .keyReference = {kAetSecretKey},
                                                             .bits = 128,
                                                             .path = BigEndian16(kAetApplication),
                                                             .choice = issue.secretKeyChoice}),
                                    0x200));
    }

    // EF_KEYD: the demo key's private-key and public-key records, then free ones.
    std::vector<Bytes> descriptions;
    // These two records carry A1 03 8B 01 07, the reference to kKeyUseRule, and 8A 01 05. The
    // records of free slots have 8A 01 04 and no rule reference.
    if (withDemoKey)
        descriptions = {
            Hex("940601000f010e01d00881820100840092008a0105a1038b01077b29800100b603890141b80489021130b6058903131320b6"
                "058903132310b6058903132320a40489022313"),
            Hex("930401000e01d0068182010084008a0105a1038b01077b2a800100b80795018089021130b6089501808903131320b608950180"
                "8903132310b6089501808903132320")};
    // The demo key takes slot 0, so the free slots then start at 1. Either way each slot gets two
    // records, private before public, which makes the 2 * kAetKeySlots records declared below.
    for (size_t slot = withDemoKey ? 1 : 0; slot < kAetKeySlots; ++slot) {
        descriptions.push_back(
            Hex("940601000f010e01d00881820100840092008a01047b29800100b603890141b80489021130b605"
                "8903131320b6058903132310b6058903132320a40489022313"));
        descriptions.push_back(
            Hex("930401000e01d0068182010084008a01047b2a800100b80795018089021130b60895018089031"
                "31320b6089501808903132310b6089501808903132320"));
    }
    files.Add(df, Records(kKeyDescriptions, std::move(descriptions), 0x04, 0x50, 2 * kAetKeySlots, 0x1D, kPublicRule));

    // No key or certificate files follow in this case, but the root has to be selected here as
    // well.
    if (!withDemoKey) {
        files.Select(root);
        return card;
    }
    // A modulus of 256 bytes is written as 81 82 01 00 and its bytes. With the 4 bytes before the
    // exponent that makes 264 of 0x110, which leaves 8 for the exponent before the file would
    // grow.
    files.Add(df, Transparent(kPublicKeyFile,
                              Join({Hex("8182"), BigEndian16(key.modulus.size()), key.modulus, Hex("8282 00"),
                                    Bytes{static_cast<uint8_t>(key.exponent.size())}, key.exponent}),
                              0x110, kPublicRule));
    // One record for each component, tagged 92 to 97 in this order, with the inverse of q ahead of
    // dP and dQ. A prime takes 3 + 128 = 131 bytes, within the 0xBD declared.
    files.Add(df, Records(kPrivateKeyFile,
                          {PrivateComponent(0x92, key.p), PrivateComponent(0x93, key.q),
                           PrivateComponent(0x94, key.qInverse), PrivateComponent(0x95, key.dP),
                           PrivateComponent(0x96, key.dQ), PrivateComponent(0x97, key.exponent)},
                          0x04, 0xBD, 6, 0, kPrivateKeyRule));
    // With a size of 0 the file ends where the certificate does, so a reader can take it whole.
    files.Add(df, Transparent(kCertificateFile, demo.certificate, 0, kPublicRule));
    files.Select(root);
    return card;
}

}  // namespace sim::starcos
