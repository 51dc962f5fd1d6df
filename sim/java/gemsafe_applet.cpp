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
constexpr std::string_view kContainerMark = "435350";

/// An item of the object file: its length, a reference byte and the value.
Bytes Item(uint8_t reference, ByteView value) {
    return Join({Bytes{static_cast<uint8_t>(value.size()), reference}, value});
}

struct UsedArea {
    Bytes bytes;
    /// Where the key block, the container record, the certificate's header and the certificate begin.
    size_t keyBlock, container, header, certificate;
};

/// The used area of the object file for one key and its certificate.
UsedArea MakeUsedArea(const Bytes& identifier, const Bytes& certificate) {
    const Bytes label = Ascii(kGemSafeKeyLabel);
    const Bytes keySlot = {0x01, 0x00, 0x00, kKeyReferenceByte, 0x00, 0x00, 0x00, 0x00, kGemSafeKeyNumber};
    const Bytes emptySlots(4, 0x00);
    const Bytes keyBlock = Hex("2084010105 00");
    const Bytes keyEntry = Join({Item(kKeyReferenceByte, identifier), Item(kKeyReferenceByte, label), Bytes(9, 0x11)});
    const Bytes container =
        Join({Hex(kContainerMark), Item(kContainerReferenceByte, Ascii(kGemSafeContainer)),
              Item(0x00, Join({Bytes{0x01, static_cast<uint8_t>(identifier.size())}, identifier}))});
    const Bytes header =
        Join({Item(kCertificateReferenceByte, identifier), Bytes{0x00}, Item(kCertificateReferenceByte, label),
              Bytes{static_cast<uint8_t>(0x80 | certificate.size() >> 8), static_cast<uint8_t>(certificate.size()),
                    kCertificateReferenceByte}});
    const size_t blockStart = keySlot.size() + emptySlots.size();
    const size_t containerStart = blockStart + keyBlock.size() + keyEntry.size();
    const size_t start = containerStart + container.size();
    return {Join({keySlot, emptySlots, keyBlock, keyEntry, container, header, certificate, Bytes{0xFF}}), blockStart,
            containerStart, start, start + header.size()};
}

/// The product finds the parts of the object file by searching its hexadecimal text, so no part may turn up where
/// an identifier happens to hold its digits.
bool PartsAreWhereTheyAre(const UsedArea& area) {
    const std::string text = ToHex(area.bytes);
    return text.find("2084") == 2 * area.keyBlock && text.find(kContainerMark) == 2 * area.container &&
           text.find("14" + ToHex(Bytes{kCertificateReferenceByte})) == 2 * area.header &&
           text.find("3082") == 2 * area.certificate;
}

}  // namespace

GemSafeApplet::GemSafeApplet(Host /*host*/) : Applet({.sizeTag = fcp::TotalSize}) {
    On(cla::Proprietary, ins::GetChallenge, &GemSafeApplet::GetChallenge);
    On(cla::Proprietary, ins::PerformSecurityOperation, &GemSafeApplet::SecurityOperation);
    On(kSecuredProprietary, kGenerate, &GemSafeApplet::Generate);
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
    challenge_.clear();
}

Answer GemSafeApplet::GetChallenge(const Command& command) {
    Answer answer = Application::GetChallenge(command);
    challenge_ = answer.data;
    return answer;
}

Answer GemSafeApplet::SecurityOperation(const Command& command) {
    if (command.P1P2() == kSign) {
        const KeySlot& key = ChosenKey(mse::Signature);
        Cursor in(command.data);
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
    in.Expect(Hex("81058503010001"));
    in.Expect(Hex("8e08"));
    in.Take(8);
    in.ExpectEnd();
    Require(!challenge_.empty(), sw::ConditionsNotMet);
    challenge_.clear();

    const RsaKey key = RsaKey::Generate(kKeyBits);
    PutKey(command.p2, {.rsa = key, .use = Access::After({kPinReference})});
    File& publicKeys = *Files().Find({kApplication, kPublicKeyFile});
    Append(publicKeys.content, Tlv(kModulusTag, key.modulus));
    return {};
}

std::unique_ptr<JavaCard> IssueGemSafe(std::string_view pin) {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("a0000000180a0000016342"), Hex(GemSafeApplet::kAid));
    Applet& applet = card->InstalledApplet(GemSafeApplet::kAid);

    applet.PinStore().Add(kPinReference, {.value = Hex(pin), .minLength = 2, .maxLength = 8, .fill = 0xFF});
    const Access user = Access::After({kPinReference});
    CertifiedKey made;
    UsedArea used;
    do {
        made = CertifiedKey::Generate(kKeyBits, std::string(kGemSafeKeyLabel));
        Bytes identifier(SHA_DIGEST_LENGTH);
        SHA1(made.key.modulus.data(), made.key.modulus.size(), identifier.data());
        used = MakeUsedArea(identifier, made.certificate);
    } while (!PartsAreWhereTheyAre(used));
    const auto& [key, certificate] = made;
    applet.PutKey(kGemSafeKeyNumber, {.rsa = key, .use = user});
    Bytes objects = Join({BigEndian16(used.bytes.size()), used.bytes});
    objects.resize(kObjectFileSize, 0x00);

    FileSystem& files = applet.Files();
    files.Add(files.Root(), File::Transparent(kSerialFile, Hex(kGemSafeSerialNumber)));
    File& directory = files.Add(files.Root(), File::Directory(kApplication, Access::Never()));
    files.Add(directory, File::Transparent(kObjectFile, objects, Access::Always(), user));
    files.Add(directory,
              File::Transparent(kPublicKeyFile, Tlv(kModulusTag, key.modulus), Access::Always(), Access::Never()));
    return card;
}

}  // namespace sim::java
