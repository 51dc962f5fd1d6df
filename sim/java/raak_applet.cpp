/*
 * Answers a small command set of its own, with files kept by path in a map and RSA keys kept in
 * numbered slots. Every command goes through `Dispatch`, which accepts the one class byte this
 * card was issued with. Some commands depend on earlier ones: reading needs a selected file, and a
 * private-key operation needs the PIN and may collect its input over several commands. `IssueRaak`
 * sets the class byte and fills in the files, keys and certificates.
 */
#include "sim/java/raak_applet.h"

#include <algorithm>

#include "sim/core/minidriver.h"

namespace sim::java {
namespace {

/// Its card answers in the applet from the reset on: the token never selects it.
constexpr uint8_t kDefaultSelected = 0x04;
constexpr uint8_t kOtherClass = 0xD0;
constexpr uint8_t kIssuedClass = 0xB0;
constexpr uint16_t kWrongClass = 0x6881;
constexpr uint8_t kInformation = 0x56;
constexpr uint8_t kCompute = 0x42;
constexpr uint8_t kLogOut = 0x28;
constexpr uint8_t kMorePartsFollow = 0x80;
constexpr uint16_t kByName = 0x0801;
constexpr uint16_t kCardInformation = 0x0100;
constexpr uint16_t kEndOfLogin = 0x0001;
constexpr uint8_t kPublicKeyPart = 0x02;
constexpr uint8_t kModulus = 0x01;
constexpr uint8_t kExponent = 0x02;
constexpr uint8_t kPinReference = 0x00;
constexpr size_t kName = 8;
constexpr uint8_t kKeyExchange = 1;
constexpr uint8_t kSignature = 2;
constexpr size_t kKeyBits = 1024;
constexpr std::string_view kCardInformationObjects = "80024000 81028000 82020200 82020800 840106";

// Cuts an eight-byte field at its first zero; a name that fills all eight bytes has none and is
// kept whole.
std::string NameOf(ByteView field) {
    std::string name(field.begin(), field.end());
    name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
    return name;
}

// Packs both into one byte: container 1 with the signature key is 12, container 0 with the key
// exchange key is 01. Both values must be below 16, or different pairs get the same number.
uint8_t KeyNumber(uint8_t container, uint8_t kind) {
    return static_cast<uint8_t>(container << 4 | kind);
}

}  // namespace

RaakApplet::RaakApplet(Host /*host*/) {
    // Both classes are registered because `class_` is set only after construction. A command in
    // the class not in use thus reaches `Dispatch` and gets `kWrongClass`.
    for (const uint8_t classByte : {kIssuedClass, kOtherClass}) {
        for (const uint8_t instruction :
             {ins::Select, ins::ReadBinary, kInformation, kCompute, ins::Verify, ins::ChangeReferenceData, kLogOut}) {
            On(classByte, instruction, [this](const Command& command) { return Dispatch(command); });
        }
    }
    PinStore().Add(kPinReference, {.value = Ascii(kRaakPin), .maxLength = 14});
}

void RaakApplet::SetClass(uint8_t classByte) {
    class_ = classByte;
}

// The access rule stored with the key is what `Compute` demands; `CardInformation` gives out the
// public half without it.
void RaakApplet::SetKey(uint8_t container, uint8_t kind, const RsaKey& key) {
    PutKey(KeyNumber(container, kind), {.rsa = key, .use = Access::After({kPinReference})});
}

// Also discards parts collected for an unfinished operation, which would otherwise be put in front
// of the next session's block.
void RaakApplet::EndSession() {
    Applet::EndSession();
    selected_.reset();
    firstParts_.clear();
}

void RaakApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(class_, files_);
}

Answer RaakApplet::Dispatch(const Command& command) {
    Require(command.cla == class_, kWrongClass);
    switch (command.ins) {
        case ins::Select:
            return SelectByName(command);
        case ins::ReadBinary:
            return Read(command);
        case kInformation:
            return CardInformation(command);
        case kCompute:
            return Compute(command);
        case ins::Verify:
            return VerifyPin(command);
        case ins::ChangeReferenceData:
            return ChangePin(command);
        // Only `kLogOut` arrives here, as the constructor registers no other instruction.
        default:
            Require(command.P1P2() == kEndOfLogin, sw::WrongParameters);
            PinStore().LogOutAll();
            return {};
    }
}

Answer RaakApplet::SelectByName(const Command& command) {
    Require(command.P1P2() == kByName, sw::WrongParameters);
    Require(command.data.size() == kName || command.data.size() == 2 * kName, sw::WrongLength);
    const ByteView names(command.data);
    // One field names a file in the root, two name a directory and a file: "mscp" and "cmapfile"
    // become "mscp/cmapfile", the form of path given to `SetFile`.
    const std::string path =
        names.size() == kName ? NameOf(names) : NameOf(names.first(kName)) + "/" + NameOf(names.subspan(kName));
    // Checked before `selected_` changes, so after a failed selection the previous file stays
    // selected.
    Require(files_.contains(path), sw::FileNotFound);
    selected_ = path;
    return Tlv(fcp::Template, Tlv(fcp::DataSize, BigEndian16(files_.at(path).size())));
}

Answer RaakApplet::Read(const Command& command) {
    Require(command.data.empty() && command.le, sw::WrongLength);
    Require(selected_.has_value(), sw::NoCurrentFile);
    const Bytes& content = files_.at(*selected_);
    // P1 and P2 together are the offset. It must lie before the end, so an empty file cannot be
    // read at all.
    Require(command.P1P2() < content.size(), sw::WrongOffset);
    const auto start = content.begin() + command.P1P2();
    // A read beyond the end is shortened: from a file of 300 bytes, 256 bytes at offset 256 give
    // the last 44.
    return Bytes(start, start + static_cast<std::ptrdiff_t>(std::min(*command.le, content.size() - command.P1P2())));
}

Answer RaakApplet::CardInformation(const Command& command) {
    if (command.P1P2() == kCardInformation) return Hex(kCardInformationObjects);
    Require(command.p1 == kPublicKeyPart && (command.p2 == kModulus || command.p2 == kExponent), sw::WrongParameters);
    Cursor in(command.data);
    // The data name the key in exactly two bytes, the container and the kind, whereas `Compute`
    // takes them from P1 and P2.
    const uint8_t container = in.U8();
    const uint8_t kind = in.U8();
    in.ExpectEnd();
    const KeySlot& key = KeyAt(KeyNumber(container, kind));
    return command.p2 == kModulus ? key.rsa->modulus : key.rsa->exponent;
}

// The top bit of P1 says that more parts follow, the other bits are the container. For a 1024-bit
// key, 100 bytes with P1 80 get an empty answer, and 28 more with P1 00 complete the block of 128.
// The key named by the last command does the computation.
Answer RaakApplet::Compute(const Command& command) {
    const auto container = static_cast<uint8_t>(command.p1 & ~kMorePartsFollow);
    const KeySlot& key = KeyAt(KeyNumber(container, command.p2));
    // Demanded for each part before it is stored, so nothing is collected without the PIN.
    PinStore().Demand(key.use);
    Append(firstParts_, command.data);
    if (command.p1 & kMorePartsFollow) return {};
    // Empties the buffer before the computation, so the next operation starts afresh even if this
    // one throws.
    const Bytes block = std::exchange(firstParts_, {});
    return key.rsa->Apply(block);
}

Answer RaakApplet::VerifyPin(const Command& command) {
    Require(command.P1P2() == kPinReference, sw::ReferenceNotFound);
    Require(!command.data.empty(), sw::WrongLength);
    PinStore().Verify(kPinReference, command.data);
    return {};
}

// The data are the old and the new PIN, each after its length byte. Both are parsed to the end
// first, so a malformed command is refused before the old PIN is verified.
Answer RaakApplet::ChangePin(const Command& command) {
    Require(command.P1P2() == kPinReference, sw::ReferenceNotFound);
    Cursor in(command.data);
    const Bytes old = in.TakeCounted();
    const Bytes fresh = in.TakeCounted();
    in.ExpectEnd();
    // A wrong old PIN must stop the command here, before `Set` replaces the value.
    PinStore().Verify(kPinReference, old);
    PinStore().Set(kPinReference, fresh);
    return {};
}

std::unique_ptr<JavaCard> IssueRaak(uint8_t classByte, std::string_view historicalBytes) {
    auto card = MakeBlankCard({.historicalBytes = Hex(historicalBytes)});
    InstallApplet(*card, Hex("f14e4554494453595343"), Hex(RaakApplet::kAid), {}, kDefaultSelected);
    auto& applet = dynamic_cast<RaakApplet&>(card->InstalledApplet(RaakApplet::kAid));
    applet.SetClass(classByte);
    applet.SetFile("cardid", Hex(kRaakCardId));
    applet.SetFile("cardapps", minidriver::NameField("mscp"));
    applet.SetFile("P11/label", Ascii(kRaakLabel));

    Bytes map;
    // The container number, its name, the flags of its map record and the kind of its one key.
    for (const auto& [container, name, flags, kind] :
         {std::tuple{uint8_t{0}, "Demo key", uint8_t{3}, kKeyExchange},
          std::tuple{uint8_t{1}, "Signature key", uint8_t{1}, kSignature}}) {
        const auto [key, certificate] = CertifiedKey::Generate(kKeyBits, name);
        // The signature size comes first, then the key exchange size, and the kind a container
        // lacks gets 0: container 0 has 0 and 1024, container 1 has 1024 and 0.
        applet.SetKey(container, kind, key);
        Append(map, minidriver::ContainerRecord(name, flags, kind == kSignature ? kKeyBits : 0,
                                                kind == kKeyExchange ? kKeyBits : 0));
        // Gives "kxc00" for container 0 and "ksc01" for container 1, short enough for the
        // eight-byte name field of a selection.
        const std::string file = std::string(kind == kSignature ? "ksc" : "kxc") + ToHex(Bytes{container});
        applet.SetFile("mscp/" + file, minidriver::CertificateFile(certificate));
    }
    // Written after the loop, when the map holds the records of both containers in the order of
    // their numbers.
    applet.SetFile("mscp/cmapfile", map);
    return card;
}

}  // namespace sim::java
