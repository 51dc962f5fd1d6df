/*
 * Simulates a GemSafe applet and issues a card with it. IssueGemSafe installs the applet, then
 * fills its PIN store, keys and files directly instead of by commands. The object file is a packed
 * run of key slots, key entries, a container and certificates, and keys are made again until each
 * part can be found by a plain text search. On the issued card, commands sign and decipher with a
 * chosen key or generate a further one, which takes the PIN and a challenge from the same session.
 */
#include "sim/java/gemsafe_applet.h"

#include <openssl/sha.h>

namespace sim::java {
namespace {

constexpr uint8_t kPinReference = 0x01;
constexpr uint16_t kSign = 0x9EAC;
constexpr uint16_t kDecipher = 0x8084;
constexpr uint8_t kHashTag = 0x90;
constexpr uint8_t kSecuredProprietary = 0x8C;
constexpr uint8_t kGenerate = 0x46;
constexpr uint8_t kFirstGeneratedKey = 3;
constexpr uint8_t kLastGeneratedKey = 7;
constexpr size_t kKeyBits = 1024;
constexpr uint32_t kModulusTag = 0x80;

constexpr uint16_t kSerialFile = 0x0001;
constexpr uint16_t kApplication = 0x1600;
constexpr uint16_t kObjectFile = 0x0004;
constexpr uint16_t kPublicKeyFile = 0x0005;

constexpr uint8_t kKeyReferenceByte = 0x01;
constexpr uint8_t kCertificateReferenceByte = 0x02;
constexpr uint8_t kContainerReferenceByte = 0x03;
constexpr uint8_t kBareKeyReferenceByte = 0x04;
constexpr uint8_t kBareCertificateReferenceByte = 0x05;
constexpr size_t kKeySlots = 5;
constexpr std::string_view kContainerMark = "435350";

/// An item of the object file: its length, a reference byte and the value.
Bytes Item(uint8_t reference, ByteView value) {
    // The length counts the value alone, not the reference byte: a 20-byte identifier under
    // reference 02 starts with 14 02. One length byte limits the value to 255 bytes.
    return Join({Bytes{static_cast<uint8_t>(value.size()), reference}, value});
}

/// A key of the card and its certificate, named in the object file by the SHA-1 of the modulus.
struct IssuedKey {
    CertifiedKey made;
    Bytes identifier;
};

IssuedKey MakeKey(std::string_view label) {
    // The identifier is sized in advance because SHA1 writes its 20 bytes straight into the
    // buffer.
    IssuedKey issued{CertifiedKey::Generate(kKeyBits, std::string(label)), Bytes(SHA_DIGEST_LENGTH)};
    SHA1(issued.made.key.modulus.data(), issued.made.key.modulus.size(), issued.identifier.data());
    return issued;
}

// A used slot takes nine bytes, with the reference byte in the fourth and the key number in the
// last.
Bytes KeyDirectorySlot(uint8_t reference, uint8_t number) {
    return {0x01, 0x00, 0x00, reference, 0x00, 0x00, 0x00, 0x00, number};
}

/// What comes before a certificate of its own: its identifier item, 00, its label item, and the certificate's
/// length and reference byte.
Bytes CertificateHeader(uint8_t reference, const IssuedKey& key, std::string_view label) {
    const size_t size = key.made.certificate.size();
    // The certificate's length takes two bytes with the top bit set: 600 is 0x258 and becomes 82
    // 58. This has room for lengths up to 32767.
    return Join({Item(reference, key.identifier), Bytes{0x00}, Item(reference, Ascii(label)),
                 Bytes{static_cast<uint8_t>(0x80 | size >> 8), static_cast<uint8_t>(size), reference}});
}

// The positions are byte offsets into `bytes`, without the two-byte length that later goes before
// the area in the file.
struct UsedArea {
    Bytes bytes;
    /// Where the key block, the container record, the certificate's header and the certificate begin.
    size_t keyBlock, container, header, certificate;
    /// The header of the certificate of the key without a key entry, with the FF that closes the one before; empty
    /// without such a key.
    Bytes bareHeader;
};

/// The used area of the object file for one key and its certificate, and, if given, a second key that has its slot
/// and key block but no key entry, and its certificate.
UsedArea MakeUsedArea(const IssuedKey& first, const IssuedKey* bare) {
    const Bytes label = Ascii(kGemSafeKeyLabel);
    const Bytes keyBlock = Hex("2084010105");
    const Bytes keyEntry =
        Join({Item(kKeyReferenceByte, first.identifier), Item(kKeyReferenceByte, label), Bytes(9, 0x11)});
    const Bytes container =
        Join({Hex(kContainerMark), Item(kContainerReferenceByte, Ascii(kGemSafeContainer)),
              Item(0x00, Join({Bytes{0x01, static_cast<uint8_t>(first.identifier.size())}, first.identifier}))});
    const Bytes header = CertificateHeader(kCertificateReferenceByte, first, kGemSafeKeyLabel);

    const size_t keys = bare == nullptr ? 1 : 2;
    Bytes directory = KeyDirectorySlot(kKeyReferenceByte, kGemSafeKeyNumber);
    if (bare != nullptr) Append(directory, KeyDirectorySlot(kBareKeyReferenceByte, kGemSafeBareKeyNumber));
    // A free slot is a single 00, not nine bytes. One key gives 9 + 4 = 13 bytes and two give 18 +
    // 3 = 21, which is where the key blocks start.
    directory.resize(directory.size() + kKeySlots - keys, 0x00);
    const size_t blockStart = directory.size();
    // One five-byte block for each key, then a closing 00: the directory ends after 19 bytes with
    // one key and after 32 with two.
    for (size_t key = 0; key < keys; ++key) Append(directory, keyBlock);
    directory.push_back(0x00);

    const size_t containerStart = directory.size() + keyEntry.size();
    const size_t start = containerStart + container.size();
    // The values follow the order in which UsedArea declares its members, so a new member there
    // has to be matched here. FF closes the certificate.
    UsedArea area{Join({directory, keyEntry, container, header, first.made.certificate, Bytes{0xFF}}),
                  blockStart,
                  containerStart,
                  start,
                  start + header.size(),
                  {}};
    if (bare != nullptr) {
        const Bytes bareHeader = CertificateHeader(kBareCertificateReferenceByte, *bare, kGemSafeBareKeyLabel);
        // The FF in front is a copy for the check alone. The area already ends with it, so the
        // line below appends the header without one.
        area.bareHeader = Join({Bytes{0xFF}, bareHeader});
        Append(area.bytes, Join({bareHeader, bare->made.certificate, Bytes{0xFF}}));
    }
    return area;
}

/// The product finds the parts of the object file by searching its hexadecimal text, so no part may turn up where
/// an identifier happens to hold its digits.
bool PartsAreWhereTheyAre(const UsedArea& area) {
    // Each byte is two digits, so offset 13 is found at position 26. A search can also hit between
    // bytes: 12 08 4F contains the digits 2084. That is why random identifiers can disturb it, and
    // why the first hit has to be exactly the expected one.
    const std::string text = ToHex(area.bytes);
    const bool firstKey = text.find("2084") == 2 * area.keyBlock && text.find(kContainerMark) == 2 * area.container &&
                          text.find("14" + ToHex(Bytes{kCertificateReferenceByte})) == 2 * area.header &&
                          text.find("3082") == 2 * area.certificate;
    if (area.bareHeader.empty()) return firstKey;
    // For the second certificate only the stretch from the closing FF to its header's end is
    // searched. Its identifier item must start right after the FF, at digit 2.
    const std::string bare = ToHex(area.bareHeader);
    return firstKey && bare.find(kContainerMark) == std::string::npos && bare.find("3082") == std::string::npos &&
           bare.find("14" + ToHex(Bytes{kBareCertificateReferenceByte})) == 2;
}

}  // namespace

GemSafeApplet::GemSafeApplet(Host /*host*/) : Applet({.sizeTag = fcp::TotalSize}) {
    On(cla::Proprietary, ins::GetChallenge, &GemSafeApplet::GetChallenge);
    On(cla::Proprietary, ins::PerformSecurityOperation, &GemSafeApplet::SecurityOperation);
    On(kSecuredProprietary, kGenerate, &GemSafeApplet::Generate);
    // Security operations are answered under the proprietary class only. With creating and
    // deleting removed too, the card keeps the set of files it was issued with.
    Without(cla::Iso, ins::PerformSecurityOperation);
    Without(cla::Iso, ins::CreateFile);
    Without(cla::Iso, ins::DeleteFile);
}

Answer GemSafeApplet::OnSelect() {
    Files().Select(Files().Root());
    return {};
}

void GemSafeApplet::EndSession() {
    Applet::EndSession();
    // A challenge does not outlive its session, so Generate needs a new one afterwards.
    challenge_.clear();
}

Answer GemSafeApplet::GetChallenge(const Command& command) {
    Answer answer = Application::GetChallenge(command);
    // Kept because Generate refuses to run without a challenge fetched before it.
    challenge_ = answer.data;
    return answer;
}

Answer GemSafeApplet::SecurityOperation(const Command& command) {
    if (command.P1P2() == kSign) {
        const KeySlot& key = ChosenKey(mse::Signature);
        Cursor in(command.data);
        // The data is 90, a length byte and the value to be signed, with nothing after it. The
        // card does no hashing here: SignPadded gets the value as it came.
        Require(in.U8() == kHashTag, sw::WrongData);
        const Bytes digestInfo = in.TakeCounted();
        in.ExpectEnd();
        Require(key.rsa.has_value(), sw::ConditionsNotMet);
        return key.rsa->SignPadded(digestInfo);
    }
    Require(command.P1P2() == kDecipher, sw::WrongParameters);
    const KeySlot& key = ChosenKey(mse::Confidentiality);
    Require(key.rsa.has_value(), sw::ConditionsNotMet);
    return key.rsa->DecryptPadded(command.data);
}

Answer GemSafeApplet::Generate(const Command& command) {
    Require(command.p1 == 0 && command.p2 >= kFirstGeneratedKey && command.p2 <= kLastGeneratedKey,
            sw::WrongParameters);
    PinStore().Demand(Access::After({kPinReference}));
    Cursor in(command.data);
    // The data has a fixed form of 17 bytes: seven that ask for the public exponent 01 00 01, then
    // 8E 08 and eight more.
    in.Expect(Hex("81058503010001"));
    in.Expect(Hex("8e08"));
    in.Take(8);
    in.ExpectEnd();
    Require(!challenge_.empty(), sw::ConditionsNotMet);
    // Each challenge serves one generation. Commands refused by the checks above leave it in
    // place, so they can be repeated with it.
    challenge_.clear();

    const RsaKey key = RsaKey::Generate(kKeyBits);
    PutKey(command.p2, {.rsa = key, .use = Access::After({kPinReference})});
    // Needs the file that IssueGemSafe creates. The content is extended directly, since the file's
    // own rule lets no command write it. The modulus goes to the end without its key number, so
    // the order is that of generation, not of the numbers.
    File& publicKeys = *Files().Find({kApplication, kPublicKeyFile});
    Append(publicKeys.content, Tlv(kModulusTag, key.modulus));
    return {};
}

std::unique_ptr<JavaCard> IssueGemSafe(std::string_view pin, GemSafeKeys keys) {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("a0000000180a0000016342"), Hex(GemSafeApplet::kAid));
    Applet& applet = card->InstalledApplet(GemSafeApplet::kAid);

    // The PIN is given as hexadecimal digits, so the limits of 2 and 8 count bytes, two digits
    // each.
    applet.PinStore().Add(kPinReference, {.value = Hex(pin), .minLength = 2, .maxLength = 8, .fill = 0xFF});
    const Access user = Access::After({kPinReference});
    const bool withBareKey = keys == GemSafeKeys::AndOneWithoutKeyEntry;
    IssuedKey first, bare;
    UsedArea used;
    // A stray match comes from the random key material, so a retry needs new keys; with two keys
    // both are made again. Nothing is put on the card until the loop ends, so its keys are the
    // ones the object file names.
    do {
        first = MakeKey(kGemSafeKeyLabel);
        if (withBareKey) bare = MakeKey(kGemSafeBareKeyLabel);
        used = MakeUsedArea(first, withBareKey ? &bare : nullptr);
    } while (!PartsAreWhereTheyAre(used));
    applet.PutKey(kGemSafeKeyNumber, {.rsa = first.made.key, .use = user});
    Bytes moduli = Tlv(kModulusTag, first.made.key.modulus);
    if (withBareKey) {
        applet.PutKey(kGemSafeBareKeyNumber, {.rsa = bare.made.key, .use = user});
        Append(moduli, Tlv(kModulusTag, bare.made.key.modulus));
    }
    // The area's length goes before it in two bytes, so a part at offset 13 of the area is at 15
    // in the file. The rest is filled with 00 up to the fixed size.
    Bytes objects = Join({BigEndian16(used.bytes.size()), used.bytes});
    objects.resize(kObjectFileSize, 0x00);

    FileSystem& files = applet.Files();
    files.Add(files.Root(), File::Transparent(kSerialFile, Hex(kGemSafeSerialNumber)));
    File& directory = files.Add(files.Root(), File::Directory(kApplication, Access::Never()));
    // The object file can be read freely and updated after the PIN, while the public key file
    // below is closed to writing by commands.
    files.Add(directory, File::Transparent(kObjectFile, objects, Access::Always(), user));
    files.Add(directory, File::Transparent(kPublicKeyFile, moduli, Access::Always(), Access::Never()));
    return card;
}

}  // namespace sim::java
