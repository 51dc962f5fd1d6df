/*
 * Simulates a FinEID applet that is personalised once, then takes files and keys until its profile
 * is closed, and signs or deciphers with them. The constructor ties each instruction to a handler;
 * files, PINs and keys are kept by the base class. A key's number links everything about it: the
 * low byte of its file id, the number of its PIN and its place among the keys. To use a key, a
 * command first chooses it for a purpose, its PIN is presented, and a second command applies it.
 * The choices and a half-done import last for the session, while the closed state is persisted.
 */
#include "sim/java/fineid_applet.h"

#include "sim/core/pkcs15.h"

namespace sim::java {
namespace {

enum OwnInstruction : uint8_t { kCreateKeyFile = 0xAE, kCloseProfile = 0xAF };
enum PublicPart : uint16_t { kModulus = 0x0101, kExponent = 0x0102 };

constexpr uint8_t kLayout = 0x04;
constexpr uint16_t kRsaKeyPair = 0x0001;
// The one key size that CheckOrder lets through, for generated and imported keys alike.
constexpr size_t kKeyBits = 1024;
constexpr uint8_t kUserConsent = 0x03;
constexpr uint16_t kUserConsentUnknown = 0x6AA7;

constexpr size_t kPinField = 8;
constexpr uint8_t kSoTries = 10;
constexpr std::string_view kInitialCardPin = "3160852749";
/// Files and the AODF name a PIN by its number; its reference has this bit as well.
constexpr uint8_t kLocalReference = 0x80;

constexpr Dialect kDialect{.memory = 0, .sizeTag = fcp::TotalSize, .missingFile = sw::ReferenceNotFound};

/// The limits of its length, then the value: a field filled with 00, or for the SO PIN counted bytes.
Pin TakePin(Cursor& in, bool isSo) {
    // Members in braces are initialised from left to right, so the first byte is the minimum and
    // the second the maximum. Swapping them would misread the installation data.
    Pin pin{.minLength = in.U8(), .maxLength = in.U8(), .fill = 0x00};
    // Only the SO PIN gets its tries set here, and only the other PINs get an unblocker, the SO
    // PIN itself.
    if (isSo) {
        pin.triesLeft = pin.maxTries = kSoTries;
    } else {
        pin.unblocker = FinEidApplet::kSoPin;
    }
    Require(pin.Assign(isSo ? in.TakeCounted() : in.Take(kPinField)), sw::WrongData);
    return pin;
}

// The low byte of the file id is the key number: 4B01 gives 1 and 4B02 gives 2. Any other id is
// refused before the cast, which would drop its high byte.
uint8_t KeyInFile(uint32_t id) {
    Require(id == fineid_file::kAuthenticationKey || id == fineid_file::kSignatureKey, sw::ReferenceNotFound);
    return static_cast<uint8_t>(id);
}

// The signature key lives in DF 5016, where PIN 2 is known, and the authentication key in the
// master file.
uint16_t DirectoryOfKey(uint8_t number) {
    return number == FinEidApplet::kSignatureKey ? fineid_file::kSignatureDirectory : kMasterFile;
}

}  // namespace

FinEidApplet::FinEidApplet(Host host) : VendorBase(host, kDialect) {
    // Set before personalisation, which copies this rule to the data object file and the
    // directories it makes.
    Files().Root().write = Access::After({kUserPin});
    On(cla::Iso, ins::Select, &FinEidApplet::SelectFileOrMaster);
    On(cla::Iso, ins::Verify, [this](const Command& command) {
        // A VERIFY without data passes the length check with a count of 0; one with data must
        // bring exactly one field of eight bytes.
        CheckPinCommand(command, command.data.empty() ? 0 : 1);
        return Verify(command);
    });
    On(cla::Iso, ins::ChangeReferenceData, [this](const Command& command) {
        // With P1 00 the old and the new value come together, 16 bytes; otherwise a single field
        // of eight.
        CheckPinCommand(command, command.p1 == 0 ? 2 : 1);
        return ChangeReferenceData(command);
    });
    On(cla::Iso, ins::GetData, &FinEidApplet::ReadPublicKey);
    On(cla::Iso, ins::ManageSecurityEnvironment, &FinEidApplet::ChooseKey);
    On(cla::Iso, ins::PerformSecurityOperation, &FinEidApplet::UseKey);
    On(cla::Proprietary, kCreateKeyFile, &FinEidApplet::CreateKeyFile);
    On(cla::Proprietary, kGenerateKeyPair, &FinEidApplet::GenerateKeyPair);
    On(cla::Proprietary, kImportRsaKey, &FinEidApplet::ImportRsaKey);
    On(cla::Proprietary, kCloseProfile, &FinEidApplet::CloseProfile);
}

void FinEidApplet::Personalise(uint8_t layout, size_t memory, Cursor& in) {
    using namespace fineid_file;
    using pkcs15::Directory;

    Require(layout == kLayout, sw::WrongParameters);
    const Pin user = TakePin(in, false);
    const Pin signature = TakePin(in, false);
    const Pin so = TakePin(in, true);
    // The whole input and the memory are checked before the first PIN is stored, so refused data
    // leaves no half-made set of PINs.
    in.ExpectEnd();
    RequireMemory(memory);

    PinStore().Add(kUserPin, user);
    PinStore().Add(kSignaturePin, signature);
    PinStore().Add(kSoPin, so);
    // This PIN is not part of the installation data. Its fixed value has ten digits, which is also
    // its minimum and maximum length.
    PinStore().Add(kCardPin, {.value = Ascii(kInitialCardPin), .minLength = 10, .maxLength = 10});

    const Bytes odf = pkcs15::Odf({{Directory::PrivateKeys, kPrKdf},
                                   {Directory::Certificates, kCdf},
                                   {Directory::TrustedCertificates, kTrustedCdf},
                                   {Directory::Data, kDodf},
                                   {Directory::Pins, kAodf}},
                                  BigEndian16(kMasterFile));
    // The objects give PIN numbers without the local bit: reference 1 here is 0x81 in the PIN
    // store.
    const Bytes aodf = Join({pkcs15::PinObject({.label = "PIN 1", .reference = 1}, user),
                             pkcs15::PinObject({.label = "PIN 2", .reference = 2}, signature),
                             pkcs15::PinObject({.label = "SO-PIN", .reference = 3, .isSo = true}, so)});
    File& root = Files().Root();
    root.name = Hex(pkcs15::kAid);
    // The ODF and AODF can be read freely and never written, so they keep describing the PINs as
    // installed. The data object file starts as two zero bytes and can be updated after PIN 1.
    root.children = {File::Transparent(pkcs15::kOdfId, odf, Access::Always(), Access::Never()),
                     File::Transparent(kAodf, aodf, Access::Always(), Access::Never()),
                     File::Transparent(kDodf, Bytes(2), Access::Always(), root.write),
                     File::Directory(kDataValues, root.write), File::Directory(kSignatureDirectory, root.write)};
    // Set once the files above are in place, so the given amount is what remains free besides
    // them.
    Files().SetFreeMemory(memory);
}

// The PKCS#15 name is answered only after personalisation, which is when the master file takes
// that name and gets its files.
bool FinEidApplet::AnswersTo(const Bytes& aid) const {
    return IsPersonalised() && aid == Hex(pkcs15::kAid);
}

File FinEidApplet::FileFrom(const TlvList& parameters) const {
    Require(parameters.Has(fcp::Security), sw::WrongData);
    File file = VendorBase::FileFrom(parameters);
    Require(file.type == File::Type::Transparent, sw::WrongData);
    // The PIN store and its rules use references with the local bit, but a create command sends
    // bare numbers: 01 has to become 81, or the rule would name a PIN that was never added. A
    // number that already has the bit is unchanged.
    for (Access* rule : {&file.read, &file.write}) {
        for (uint8_t& pin : rule->pins) pin |= kLocalReference;
    }
    return file;
}

/// The master file is also found as a directory by its id.
Answer FinEidApplet::SelectFileOrMaster(const Command& command) {
    Command select = command;
    if (command.p1 == select_by::ChildDirectory && command.data == BigEndian16(kMasterFile)) select.p1 = 0;
    return SelectFile(select);
}

void FinEidApplet::CheckPinCommand(const Command& command, size_t count) {
    // Other references, such as the SO PIN, pass without these checks and are left to the base
    // class.
    if (command.p2 != kUserPin && command.p2 != kSignaturePin) return;
    // Outside DF 5016, PIN 2 is answered as a reference that does not exist.
    Require(command.p2 == kUserPin || Files().CurrentDirectory().id == fineid_file::kSignatureDirectory,
            sw::ReferenceNotFound);
    Require(command.data.size() == count * kPinField, sw::WrongLength);
}

// Guards creating key files, generating and importing. PIN 1 is asked for first, so without it a
// closed profile gives the PIN error and not the one for being closed.
void FinEidApplet::DemandOpenProfile() {
    PinStore().Demand(Access::After({kUserPin}));
    Require(!closed_, sw::ConditionsNotMet);
}

void FinEidApplet::CheckOrder(const KeyOrder& order) {
    Require(order.slot == 0 && order.bits == kKeyBits, sw::WrongData);
    // The order's PIN number doubles as the key number, which is why it is compared with the key
    // constants and picks the directory.
    Require(order.pin == kAuthenticationKey || order.pin == kSignatureKey, sw::WrongData);
    Require(Files().CurrentDirectory().id == DirectoryOfKey(order.pin), sw::ConditionsNotMet);
}

// Key n may be used after PIN n: 1 gives reference 0x81, 2 gives 0x82.
void FinEidApplet::StoreKey(uint8_t number, RsaKey key) {
    PutKey(number, {.rsa = std::move(key), .use = Access::After({static_cast<uint8_t>(number | kLocalReference)})});
}

/// A key file only gives its key a name: it may be made before or after the key, and cannot be read or written.
Answer FinEidApplet::CreateKeyFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    DemandOpenProfile();
    const TlvList parameters = TlvList(command.data).Inside(fcp::Template);
    File file = FileFrom(parameters);
    const uint8_t number = KeyInFile(file.id);
    // Compared with the raw bytes of the command, since FileFrom has already added the local bit
    // to the file's rules. For 4B02 they must be 02 02.
    Require(parameters.Get(fcp::Security) == Bytes{number, number}, sw::WrongData);
    Require(Files().CurrentDirectory().id == DirectoryOfKey(number), sw::ConditionsNotMet);
    file.read = file.write = Access::Never();
    // The new file becomes the current one, so the public key can be read next without a
    // selection, once the key exists.
    Files().Select(Files().Add(Files().CurrentDirectory(), std::move(file)));
    return {};
}

Answer FinEidApplet::GenerateKeyPair(const Command& command) {
    Require(command.P1P2() == kRsaKeyPair, sw::WrongParameters);
    DemandOpenProfile();
    Cursor in(command.data);
    const KeyOrder order = KeyOrder::Take(command.p1, in);
    CheckOrder(order);
    // The consent byte is optional and belongs to the signature key alone. For the authentication
    // key, anything left over fails at ExpectEnd.
    if (order.pin == kSignatureKey && in.Left() > 0) {
        Require(CardProfile().knowsUserConsent, kUserConsentUnknown);
        in.Expect({kUserConsent});
    }
    in.ExpectEnd();
    StoreKey(order.pin, RsaKey::Generate(order.bits));
    return {};
}

Answer FinEidApplet::ImportRsaKey(const Command& command) {
    DemandOpenProfile();
    // An import can take several commands, and PIN 1 and the open profile are demanded at each. A
    // key is stored only when Step returns a finished one; until then the answer is a plain
    // success.
    const auto imported = import_.Step(command, [this](const KeyOrder& order) { CheckOrder(order); });
    if (imported) StoreKey(imported->order.pin, imported->key);
    return {};
}

Answer FinEidApplet::CloseProfile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    PinStore().Demand(Access::After({kUserPin}));
    // Nothing in this class sets it back, and closing a second time succeeds again.
    closed_ = true;
    return {};
}

/// Of the key whose file is selected. Each number comes after its size in bits.
Answer FinEidApplet::ReadPublicKey(const Command& command) {
    Require(command.P1P2() == kModulus || command.P1P2() == kExponent, sw::WrongParameters);
    Require(Files().CurrentFile() != nullptr, sw::NoCurrentFile);
    const RsaKey& key = *KeyAt(KeyInFile(Files().CurrentFile()->id)).rsa;
    const Bytes& number = command.P1P2() == kModulus ? key.modulus : key.exponent;
    // A 1024-bit modulus is preceded by 04 00, an exponent of 01 00 01 by 00 18. The size counts
    // whole bytes, leading zero bits included.
    return Join({BigEndian16(8 * number.size()), number});
}

Answer FinEidApplet::ChooseKey(const Command& command) {
    constexpr uint32_t kBareRsa = 0x00;
    Require(command.p1 == mse::Set && (command.p2 == mse::Signature || command.p2 == mse::Confidentiality),
            sw::WrongParameters);
    // The earlier choice is dropped before the checks, so a refused command leaves no key chosen
    // for this purpose. The choice for the other purpose stays.
    chosen_.erase(command.p2);
    const TlvList choice(command.data);
    Require(choice.Number(mse::AlgorithmTag, 1) == kBareRsa, sw::WrongData);
    const auto id = static_cast<uint16_t>(choice.Number(mse::FileTag, 2));
    const uint8_t number = KeyInFile(id);
    const File* file = number == kSignatureKey ? Files().Find({DirectoryOfKey(number), id}) : Files().Find({id});
    // Both the key file and the key have to exist. As they can be made in either order, having one
    // does not imply the other.
    Require(file != nullptr && Keys().contains(number), sw::ReferenceNotFound);
    // The signature key is refused for deciphering, so key 2 never gets into the confidentiality
    // choice that UseKey reads.
    Require(number != kSignatureKey || command.p2 == mse::Signature, sw::ConditionsNotMet);
    chosen_[command.p2] = number;
    return {};
}

Answer FinEidApplet::UseKey(const Command& command) {
    const bool signs = command.P1P2() == pso::Sign;
    Require(signs || command.P1P2() == pso::Decipher, sw::WrongParameters);
    const auto chosen = chosen_.find(signs ? mse::Signature : mse::Confidentiality);
    Require(chosen != chosen_.end(), sw::ConditionsNotMet);
    const KeySlot& key = KeyAt(chosen->second);
    PinStore().Demand(key.use);
    // PIN 2 is logged out before the key is applied, so an attempt that fails afterwards uses up
    // the presentation too. The choice of key remains.
    if (chosen->second == kSignatureKey) PinStore().LogOut(kSignaturePin);

    // The padding indicator is optional: a card that keeps its own historical bytes is driven as any Java card.
    Cursor in(command.data);
    // With a 128-byte modulus, 129 bytes of data must begin with 00, which is dropped; 128 bytes
    // are taken whole as the cryptogram.
    if (!signs && in.Left() > key.rsa->modulus.size()) in.Expect({0});
    return key.rsa->Apply(in.TakeRest());
}

void FinEidApplet::EndSession() {
    VendorBase::EndSession();
    import_.Abandon();
    chosen_.clear();
}

void FinEidApplet::Persist(Archive& archive) {
    // The base class goes first and closed_ follows. Reading a stored card depends on this order,
    // so new fields belong after it.
    VendorBase::Persist(archive);
    archive(closed_);
}

}  // namespace sim::java
