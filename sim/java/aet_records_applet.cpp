/*
 * Runs a card application whose usable key numbers are set by entries in a file: making, importing
 * or reading a key first needs its entry, found through KeyEntries. Issue lays out the files and
 * the demo key. A private key from outside arrives in parts that WriteKeyBody gathers in bodies_,
 * and TakeBody turns them into a key once the whole fits together. Signing and deciphering work
 * with the key that ChooseKey set earlier, so that command comes before them.
 */
#include "sim/java/aet_records_applet.h"

#include <algorithm>

#include "sim/core/pkcs15.h"
#include "sim/java/aet_applet.h"
#include "sim/java/java_card.h"
#include "sim/starcos/aet_starcos2.h"
#include "sim/starcos/key_entries.h"

namespace sim::java {
namespace {

using starcos::kKeyEntries;
using starcos::kPrivateValues;
using starcos::kPublicValues;

enum OwnInstruction : uint8_t {
    kPinTries = 0xF2,
    kPublicKey = 0xF0,
    kWriteKey = 0xF4,
    kCardData = 0xF6,
    kGenerate = 0x46,
};

constexpr uint16_t kAreaTableFile = 0x4310;
// The short identifier of EF 4310: with the flag 80 it makes P1 83, which ByShortId looks for.
constexpr uint8_t kAreaTable = 3;
constexpr uint16_t kUnusedSpace = 0x5033;

constexpr uint8_t kShortIdFlag = 0x80;
constexpr uint8_t kBodyObject = 0xC2;
// Two opening bytes, five sizes with four tags between them, and the closing 00 01: 2 + 9 + 2 =
// 13. The sizes stand at offsets 2, 4, 6, 8 and 10, where TakeBody reads them.
constexpr size_t kCrtHeadSize = 13;
constexpr size_t kZeros = 16;

constexpr Dialect kDialect{};

/// The field that the head of a CRT body gives for a component of this size.
uint8_t FieldOf(size_t size) {
    // A size that is already a multiple of 16 still goes up to the next one: 63 gives 79 & F0 =
    // 40, but 64 gives 50. All sizes from 48 to 63 share the field 40, so the field alone does not
    // tell the size.
    return static_cast<uint8_t>((size + kZeros) & 0xF0);
}

}  // namespace

AetRecordsApplet::AetRecordsApplet(Host host) : Applet(kDialect), serial_(host.profile.chipSerial) {
    Without(cla::Iso, ins::ReadRecord);
    Without(cla::Iso, ins::UpdateRecord);
    Without(cla::Iso, ins::AppendRecord);
    Without(cla::Iso, ins::CreateFile);
    Without(cla::Iso, ins::DeleteFile);
    Without(cla::Iso, ins::GetData);
    // Both binary commands pass through ByShortId, which hands them to the inherited method once
    // the file is settled.
    On(cla::Iso, ins::ReadBinary, [this](const Command& c) { return ByShortId(c, &AetRecordsApplet::ReadBinary); });
    On(cla::Iso, ins::UpdateBinary, [this](const Command& c) { return ByShortId(c, &AetRecordsApplet::UpdateBinary); });
    On(cla::Iso, ins::ManageSecurityEnvironment, &AetRecordsApplet::ChooseKey);
    On(cla::Iso, ins::InternalAuthenticate, &AetRecordsApplet::InternalAuthenticate);
    On(cla::Iso, ins::PerformSecurityOperation, &AetRecordsApplet::Decipher);
    On(cla::Iso, kGenerate, &AetRecordsApplet::GenerateKey);
    On(cla::Proprietary, kPublicKey, &AetRecordsApplet::ReadPublicKey);
    On(cla::Proprietary, kWriteKey, &AetRecordsApplet::WriteKeyBody);
    On(cla::Proprietary, kPinTries, &AetRecordsApplet::PinTries);
    On(cla::Proprietary, kCardData, &AetRecordsApplet::CardData);
}

// The demo key has 1024 bits whatever `keySize` is; that size, in bytes, goes only into the
// entries of the keys 85 to 8B, which start without a key.
void AetRecordsApplet::Issue(ByteView serialNumber, size_t keySize) {
    const CertifiedKey demo = CertifiedKey::Generate(1024, "Demo key");
    const Bytes id = Ascii("Demo key");
    const auto [privateKey, publicKey] = pkcs15::AetKeyPairObjects("Demo key", id, Bytes{0x00, kFirstKey}, 1024);
    const auto certificateSize = static_cast<uint16_t>(demo.certificate.size());
    const Bytes certificate = pkcs15::CertificateObject(
        {.label = "Demo key", .id = id, .path = BigEndian16(kPublicValues), .area = std::pair(0, certificateSize)});
    IssueAetApplication(*this, serialNumber,
                        {.label = "Java Card AET records",
                         .privateKeys = privateKey,
                         .publicKeys = publicKey,
                         .certificates = certificate});

    const Access afterUser = Access::After({kUserPin});
    PutKey(kFirstKey, {.rsa = demo.key, .use = afterUser});
    // The file opens with the number of entries, here 8, and the entries follow in the order of
    // their key numbers.
    Bytes entries = {static_cast<uint8_t>(kKeySlots)};
    for (size_t slot = 0; slot < kKeySlots; ++slot) {
        const auto number = static_cast<uint8_t>(kFirstKey + slot);
        Append(entries, slot == 0 ? starcos::IssuedKeyEntry(number, &demo.key)
                                  : starcos::IssuedKeyEntry(number, nullptr, keySize));
    }

    // Fills up with zeros to the full size of the file, and would cut longer content.
    const auto sized = [](Bytes content, size_t size) {
        content.resize(size);
        return content;
    };
    // The certificate has to fit into the 4096 bytes of EF 4300. One of 700 bytes leaves 3396
    // free, starting at offset 700; the area table and EF 5033 both get this figure and must
    // agree.
    const uint16_t publicFree = kPublicValuesSize - certificateSize;
    FileSystem& files = Files();
    File& root = files.Root();
    files.Add(root, File::Transparent(kPublicValues, sized(demo.certificate, kPublicValuesSize), Access::Always(),
                                      afterUser));
    files.Add(root, File::Transparent(kPrivateValues, Bytes(kPrivateValuesSize), afterUser, afterUser));
    files.Add(root, File::Transparent(kAreaTableFile,
                                      sized(Join({starcos::AetFreeArea(kPublicValues, certificateSize, publicFree),
                                                  starcos::AetFreeArea(kPrivateValues, 0, kPrivateValuesSize)}),
                                            0x100),
                                      Access::Always(), afterUser));
    files.Add(root, File::Transparent(kKeyEntries, entries, Access::Always(), afterUser));
    files.Add(root, File::Transparent(kUnusedSpace, starcos::AetUnusedSpace(publicFree, kPrivateValuesSize),
                                      Access::Always(), afterUser));
    files.Select(root);
}

void AetRecordsApplet::EndSession() {
    Applet::EndSession();
}

void AetRecordsApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    // Half-written key bodies are kept too, and EndSession leaves them alone, so an import can go
    // on in a later session.
    archive(serial_, bodies_);
}

/// P1 may name the table by its short identifier; P2 is then the offset.
Answer AetRecordsApplet::ByShortId(const Command& command, Answer (Application::*base)(const Command&)) {
    if ((command.p1 & kShortIdFlag) == 0) return (this->*base)(command);
    Require((command.p1 & 0x1F) == kAreaTable, sw::FileNotFound);
    File* table = Files().Root().Child(kAreaTableFile);
    Require(table != nullptr, sw::FileNotFound);
    Files().Select(*table);
    // The inherited method works on the file just selected and takes P1 P2 as an offset, so P1
    // loses the short identifier: 83 10 becomes offset 0010. The table stays selected afterwards.
    Command local = command;
    local.p1 = 0;
    return (this->*base)(local);
}

Answer AetRecordsApplet::CardData(const Command& command) {
    Require(command.p1 == 0 && command.le, sw::WrongParameters);
    Bytes data = serial_;
    // Le 0 gives the whole serial number; a smaller Le cuts it and a larger one fills it up with
    // zeros.
    data.resize(*command.le == 0 ? data.size() : *command.le);
    return data;
}

// Refers to the live content of the file, so an update of EF 4601 counts from the next key command
// on. Do not keep the reference across a change of the file.
const Bytes& AetRecordsApplet::KeyEntries() {
    File* entries = Files().Root().Child(kKeyEntries);
    Require(entries != nullptr, sw::ReferenceNotFound);
    return entries->content;
}

/// The entry in EF 4601 must be there; the size comes with the command.
Answer AetRecordsApplet::GenerateKey(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    const size_t bits = Cursor(command.data).U16();
    // 1024 passes, while 1000 is refused because it leaves 40 when divided by 64.
    Require(bits >= 512 && bits <= 2048 && bits % 64 == 0, sw::WrongData);
    // Called only for its check that the entry exists; the result is not needed.
    starcos::FindKeyEntry(KeyEntries(), command.p2);
    const Access afterUser = Access::After({kUserPin});
    PinStore().Demand(afterUser);
    PutKey(command.p2, {.rsa = RsaKey::Generate(bits), .use = afterUser});
    // Forgets an imported body of the same number, so the next part written for it has to start at
    // offset 0 again.
    bodies_.erase(command.p2);
    return {};
}

Answer AetRecordsApplet::ReadPublicKey(const Command& command) {
    Require(command.P1P2() == 0x9C00, sw::WrongParameters);
    Require(command.data.size() == 1, sw::WrongLength);
    const uint8_t number = command.data[0];
    const auto key = Keys().find(number);
    Require(key != Keys().end() && key->second.rsa, sw::ReferenceNotFound);
    const RsaKey& rsa = *key->second.rsa;
    // The exponent takes four bytes whatever its value: 65537 goes out as 01 00 01 00.
    return Join({starcos::FindKeyEntry(KeyEntries(), number).head, starcos::Reversed(rsa.modulus),
                 starcos::LittleEndian(rsa.exponent, 4)});
}

Answer AetRecordsApplet::WriteKeyBody(const Command& command) {
    Require(command.P1P2() == 0x0100, sw::WrongParameters);
    Cursor in(command.data);
    in.Expect({kBodyObject});
    // The length byte counts all that follows it: key number, two bytes of offset and the part.
    Require(in.U8() == command.data.size() - 2, sw::WrongLength);
    const uint8_t number = in.U8();
    const size_t offset = in.U16();
    starcos::FindKeyEntry(KeyEntries(), number);
    PinStore().Demand(Access::After({kUserPin}));
    Bytes& body = bodies_[number];
    // Parts may not leave a gap. With 200 bytes held, offset 200 appends, offset 100 drops the
    // second half before adding the part, offset 0 starts over and 201 is refused.
    Require(offset <= body.size(), sw::WrongData);
    body.resize(offset);
    Append(body, in.TakeRest());
    // Tried after each part, since no command marks the last one; a body that does not fit yet
    // simply stays.
    TakeBody(number);
    return {};
}

// Returns without a key or an error when the body is too short or no split fits. The sizes of dP
// and dQ are searched for: what remains after the parts of known size is their sum, and each
// candidate has to match the head and the zeros around dP.
void AetRecordsApplet::TakeBody(uint8_t number) {
    const Bytes& body = bodies_[number];
    if (body.size() < kCrtHeadSize || body[0] != 0x0C || body[1] != 0x91) return;
    const size_t p = body[2];
    const size_t q = body[4];
    const size_t qInverse = body[10];
    const size_t fixed = kCrtHeadSize + p + q + 2 * kZeros + qInverse + 1;
    // Keeps the subtraction below from wrapping around. With p, q and qInv of 64 bytes, `fixed` is
    // 13 + 128 + 32 + 64 + 1 = 238, so a body of 363 bytes leaves 125 for dP and dQ.
    if (body.size() <= fixed) return;
    const size_t both = body.size() - fixed;
    const std::optional<Bytes> exponent = starcos::FindKeyEntry(KeyEntries(), number).exponent;
    // The head rounds the sizes of dP and dQ, so one total may split in more than one way: the public exponent of
    // the key's entry tells the true split.
    const bool exponentKnown = exponent && !exponent->empty();
    // Tries dP from the size of p down to 8 bytes less. For a sum of 125 with both fields 40, 64 +
    // 61 fails on the field of dP, while 63 + 62 and 62 + 63 both pass it.
    for (size_t dP = p; dP + 8 >= p && dP > 0; --dP) {
        const size_t dQ = both - dP;
        // When dP exceeds the sum, dQ has wrapped around; such a candidate is dropped here, before
        // dQ is used as a length.
        if (dP >= both || dQ > q || FieldOf(dP) != body[6] || FieldOf(dQ) != body[8]) continue;
        const auto zerosAt = [&body](size_t start) {
            return std::all_of(body.begin() + static_cast<std::ptrdiff_t>(start),
                               body.begin() + static_cast<std::ptrdiff_t>(start + kZeros),
                               [](uint8_t byte) { return byte == 0; });
        };
        if (!zerosAt(kCrtHeadSize + p + q) || !zerosAt(kCrtHeadSize + p + q + kZeros + dP)) continue;
        Cursor in(body);
        in.Take(kCrtHeadSize);
        const Bytes primeP = starcos::Reversed(in.Take(p));
        const Bytes primeQ = starcos::Reversed(in.Take(q));
        in.Expect(Bytes(kZeros));
        const Bytes exponentP = starcos::Reversed(in.Take(dP));
        in.Expect(Bytes(kZeros));
        const Bytes exponentQ = starcos::Reversed(in.Take(dQ));
        const Bytes coefficient = starcos::Reversed(in.Take(qInverse));
        RsaKey key = RsaKey::FromCrt(primeP, primeQ, exponentP, exponentQ, coefficient);
        if (exponentKnown) {
            const RsaKey derived = RsaKey::FromPrimes(primeP, primeQ, *exponent);
            // Leading zeros are dropped on both sides, so that only the values count and not the
            // lengths they were sent with.
            if (derived.dP != starcos::WithoutLeadingZeros(exponentP) ||
                derived.dQ != starcos::WithoutLeadingZeros(exponentQ)) {
                continue;
            }
            key.exponent = *exponent;
        }
        PutKey(number, {.rsa = std::move(key), .use = Access::After({kUserPin})});
        return;
    }
}

Answer AetRecordsApplet::PinTries(const Command& command) {
    Require(command.p1 == 0 && command.data.empty(), sw::WrongParameters);
    const Pin& pin = PinStore().At(command.p2);
    Require(pin.triesLeft > 0, sw::Blocked);
    // Maximum in the high nibble, tries left in the low one: two left of three gives 32. A blocked
    // PIN never gets here.
    return Bytes{static_cast<uint8_t>(pin.maxTries << 4 | pin.triesLeft)};
}

Answer AetRecordsApplet::ChooseKey(const Command& command) {
    // AetKeyChoice turns template A4 into B6, which is why InternalAuthenticate finds its key
    // under the signature template.
    return ManageSecurityEnvironment(AetKeyChoice(command));
}

Answer AetRecordsApplet::InternalAuthenticate(const Command& command) {
    Require(command.p1 == 0x10 && command.p2 == 0, sw::WrongParameters);
    return ChosenKey(mse::Signature).rsa->SignPadded(command.data);
}

Answer AetRecordsApplet::Decipher(const Command& command) {
    Require(command.P1P2() == pso::Decipher, sw::WrongParameters);
    const KeySlot& key = ChosenKey(mse::Confidentiality);
    Cursor in(command.data);
    // The padding indicator is not part of the cryptogram and must come off before the RSA
    // operation.
    in.Expect({0x00});
    return key.rsa->DecryptPadded(in.TakeRest());
}

std::unique_ptr<Card> IssueJavaAetRecords() {
    return IssueJavaAetRecordsForKeysOf(128);
}

std::unique_ptr<Card> IssueJavaAetRecordsForKeysOf(size_t modulusSize) {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("a000000063504b43"), Hex(AetRecordsApplet::kModuleAid), {Hex(AetRecordsApplet::kAid)});
    // The cast to a reference throws if the AID belongs to another type of applet, so a wrong
    // module cannot be issued by mistake.
    dynamic_cast<AetRecordsApplet&>(card->InstalledApplet(AetRecordsApplet::kAid))
        .Issue(Profile{}.chipSerial, modulusSize);
    return card;
}

}  // namespace sim::java
