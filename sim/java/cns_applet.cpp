/*
 * Serves a file system whose rights depend on PINs and keys stored per DF. Files live in the base
 * applet's tree, while `directories_` holds the objects and environments of a DF under its path,
 * two bytes per level and empty for the root. Login commands find an object of class 00, let
 * `Count` judge the value and enter DF and number into `verified_`; access checks repeat the
 * search upwards and ask for that entry. Signing and deciphering need a key chosen by MSE SET and
 * check the login at the time of use. `EndSession` drops logins, challenge and choices.
 */
#include "sim/java/cns_applet.h"

#include <algorithm>

#include "sim/java/java_card.h"

namespace sim::java {
namespace {

using cardos::EncodedKeyPart;
using cardos::Needed;
using cardos::ObjectKey;
using cardos::PublicKeyRecord;
using cardos::SimpleObjects;

enum OwnInstruction : uint8_t { kPutData = 0xDA, kGenerate = 0x46 };

/// P1 P2 of PUT DATA.
enum PutDataKind : uint16_t { kEnvironment = 0x016D, kObject = 0x016E, kControl = 0x016F };

/// Bytes of the access rule of a file.
enum FileOperation : size_t { kRead = 0, kUpdate = 1, kAppend = 2, kDelete = 5, kAdminister = 6, kCreate = 7 };
/// Bytes of the access rule of an object.
enum ObjectOperation : size_t { kUse = 0, kChange = 1, kUnblock = 2 };

enum Descriptor : uint8_t { kTransparent = 0x01, kRecords = 0x05, kDirectory = 0x38 };

enum Mse : uint8_t { kRestore = 0xF3, kSetForAll = 0xF1 };

constexpr uint32_t kProprietary = 0x85;
constexpr uint32_t kSecureMessaging = 0xCB;
constexpr uint8_t kObjectId = 0x83;
constexpr uint8_t kObjectControl = 0x85;
constexpr uint8_t kObjectAccess = 0x86;
constexpr uint8_t kObjectValue = 0x8F;
constexpr uint8_t kKeyReference = 0x83;

constexpr size_t kFileAccessBytes = 9;
constexpr size_t kObjectAccessBytes = 7;
constexpr size_t kControlBytes = 8;
constexpr size_t kSecureMessagingBytes = 24;
constexpr size_t kPinSize = 8;
constexpr size_t kEnvironmentSize = 6;
constexpr uint8_t kAnyone = 0x00;
constexpr uint8_t kNoOne = 0xFF;
constexpr uint8_t kPinKind = 0x87;
constexpr uint8_t kLocalReference = 0x80;
constexpr uint8_t kModulusTag = 0x10;
constexpr uint8_t kExponentTag = 0x11;

/// The objects of a file's control parameters that SELECT shows besides its size, in the order of CREATE FILE.
constexpr uint32_t kShownTags[] = {fcp::TotalSize, fcp::Descriptor, fcp::Id,
                                   kProprietary,   fcp::Security,   kSecureMessaging};

// All nine access bytes are 00, because an empty card has no PIN or key that any other condition
// could be met with.
Bytes MasterFileControl() {
    return Join({Tlv(fcp::Descriptor, Hex("380000")), Tlv(fcp::Id, BigEndian16(kMasterFile)),
                 Tlv(kProprietary, Hex("01")), Tlv(fcp::Security, Bytes(kFileAccessBytes, kAnyone)),
                 Tlv(kSecureMessaging, Bytes(kSecureMessagingBytes, 0xFF))});
}

Bytes AccessRule(const File& file) {
    return TlvList(file.control).Get(fcp::Security);
}

bool IsPin(const Bytes& control) {
    return control.size() == kControlBytes && control[2] == kPinKind;
}

/// A key part is its length, 00 and the number; the number comes back without its leading zeros.
Bytes Number(const Bytes& value) {
    Cursor in(value);
    Bytes number = in.TakeCounted();
    in.ExpectEnd();
    // For 04 00 00 12 34 the counted part is 00 00 12 34 and the result 12 34; the 00 in front of
    // the number goes with its leading zeros. A value of zeros only, such as an unfilled
    // placeholder, is refused.
    const auto first = std::find_if(number.begin(), number.end(), [](uint8_t byte) { return byte != 0; });
    Require(first != number.end(), sw::ConditionsNotMet);
    return Bytes(first, number.end());
}

}  // namespace

CnsApplet::CnsApplet(Host /*host*/, const Variant& variant) : Applet(Dialect{}), variant_(variant) {
    Files().Root().control = MasterFileControl();
    On(cla::Iso, ins::DeleteFile, &CnsApplet::DeleteFileById);
    // DELETE FILE with class 80 arrives here as well: `DeleteKey` passes P1 P2 0000 on to
    // `DeleteFileById` if the variant takes it.
    On(cla::Proprietary, ins::DeleteFile, &CnsApplet::DeleteKey);
    On(cla::Iso, kPutData, &CnsApplet::PutData);
    On(cla::Iso, ins::GetChallenge, &CnsApplet::Challenge);
    On(cla::Iso, ins::ExternalAuthenticate, &CnsApplet::Authenticate);
    On(cla::Iso, ins::Verify, &CnsApplet::VerifyPin);
    On(cla::Iso, ins::ChangeReferenceData, &CnsApplet::ChangePin);
    On(cla::Iso, ins::ResetRetryCounter, &CnsApplet::UnblockPin);
    On(cla::Iso, kGenerate, &CnsApplet::Generate);
    On(cla::Iso, ins::ManageSecurityEnvironment, &CnsApplet::SetEnvironment);
    On(cla::Iso, ins::PerformSecurityOperation, &CnsApplet::Compute);
}

Answer CnsApplet::OnSelect() {
    Files().Select(Files().Root());
    return Tlv(0x6F, {Tlv(fcp::Name, Hex(variant_.aid))});
}

void CnsApplet::EndSession() {
    Applet::EndSession();
    // Retry counters sit in `directories_` and stay as they are: a new session gives no new tries.
    verified_.clear();
    challenge_.clear();
    chosen_.clear();
}

void CnsApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(directories_);
}

// Files.

File CnsApplet::FileFrom(const TlvList& parameters) const {
    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    // `Demand` indexes the rule by byte number and relies on these nine bytes.
    Require(parameters.Get(fcp::Security).size() == kFileAccessBytes, sw::WrongData);
    File file;
    switch (Cursor(parameters.Get(fcp::Descriptor)).U8()) {
        case kTransparent:
            file = File::Transparent(id, Bytes(parameters.Number(fcp::DataSize, 2)));
            break;
        case kRecords:
            file = File::Records(id, {});
            break;
        case kDirectory:
            file = File::Directory(id);
            break;
        default:
            throw Refusal{sw::WrongData};
    }
    for (const uint32_t tag : kShownTags) {
        // 81 is kept for a DF only. `Describe` writes an EF's 81 from its present size, so a
        // stored one would appear twice.
        if (parameters.Has(tag) && (tag != fcp::TotalSize || file.IsDirectory())) {
            Append(file.control, Tlv(tag, parameters.Get(tag)));
        }
    }
    return file;
}

Bytes CnsApplet::Describe(const File& file) const {
    if (file.IsDirectory()) return Tlv(fcp::Template, file.control);
    const Bytes size = BigEndian16(file.Size());
    return Tlv(fcp::Template, {Tlv(fcp::DataSize, size), Tlv(fcp::TotalSize, size), file.control});
}

void CnsApplet::DemandAccess(const File& file, Operation operation) {
    switch (operation) {
        case Operation::Read:
            return Demand(file, kRead);
        case Operation::Write:
            return Demand(file, file.type == File::Type::Records ? kAppend : kUpdate);
        case Operation::Create:
            return Demand(file, kCreate);
        case Operation::Delete:
            return Demand(file, kDelete);
    }
}

void CnsApplet::Demand(const File& file, size_t which) {
    // A DF's rule is judged from the DF itself, an EF's from the DF that holds it: the numbers in
    // the rule are looked up from there upwards.
    const File& directory = file.IsDirectory() ? file : *Files().ParentOf(file);
    const Bytes path = PathOf(directory);
    const uint8_t condition = AccessRule(file).at(which);
    // In a file's rule, the root key's number also stands for the holder's PIN: the files that the host marks private
    // are read after the PIN, as the keys beside them are used.
    const bool byHolder = condition == kRootKey && Satisfied(path, kSignaturePin);
    // With read byte 03 on a file in DF 1400, a login with PIN 1D or with key 03 will do. Access
    // bytes of objects go straight to `Satisfied`, so 03 there means number 03 alone.
    Require(byHolder || Satisfied(path, condition), sw::NotAuthorised);
}

Answer CnsApplet::DeleteFileById(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    File& here = Files().CurrentDirectory();
    File* file = here.Child(Cursor(command.data).U16());
    Require(file != nullptr, sw::FileNotFound);
    Demand(here, kDelete);
    Require(!file->IsDirectory() || file->children.empty(), sw::ConditionsNotMet);
    // Taken while the file is still in the tree. The loop then drops the data of this path and of
    // any below it: for 1400 the keys 1400 and 14001100 go, 1500 stays. Data left behind would
    // pass its keys and PINs to a later DF of the same id.
    const Bytes path = PathOf(*file);
    for (auto it = directories_.begin(); it != directories_.end();) {
        const bool below = it->first.size() >= path.size() && std::equal(path.begin(), path.end(), it->first.begin());
        it = below ? directories_.erase(it) : std::next(it);
    }
    Files().Remove(file->id);
    return {};
}

Answer CnsApplet::DeleteKey(const Command& command) {
    if (command.P1P2() == 0 && variant_.deletesWithClass80) return DeleteFileById(command);
    Require(command.P1P2() == kObject, sw::WrongParameters);
    Cursor in(command.data);
    const uint8_t objectClass = in.U8();
    const uint8_t number = in.U8();
    in.ExpectEnd();
    Require(objectClass == kKeyModulus, sw::WrongData);
    File& here = Files().CurrentDirectory();
    DirectoryData& data = DataOf(PathOf(here));
    Require(data.objects.contains(ObjectKey(kKeyModulus, number)), sw::ReferenceNotFound);
    Demand(here, kDelete);
    data.objects.erase(ObjectKey(kKeyModulus, number));
    data.objects.erase(ObjectKey(kKeyExponent, number));
    return {};
}

// Objects.

Answer CnsApplet::PutData(const Command& command) {
    File& here = Files().CurrentDirectory();
    const Bytes path = PathOf(here);
    switch (command.P1P2()) {
        case kObject:
            Demand(here, kAppend);
            PutObject(DataOf(path), path, command.data);
            break;
        case kEnvironment:
            Demand(here, kAppend);
            PutEnvironment(DataOf(path), command.data);
            break;
        case kControl:
            Demand(here, kAdminister);
            PutControl(here, command.data);
            break;
        default:
            throw Refusal{sw::WrongParameters};
    }
    return {};
}

void CnsApplet::PutObject(DirectoryData& here, const Bytes& path, ByteView data) {
    const auto objects = SimpleObjects(data);
    const uint16_t key = Cursor(Needed(objects, kObjectId, 2, 2)).U16();
    Object object{.control = Needed(objects, kObjectControl, kControlBytes, kControlBytes),
                  .access = Needed(objects, kObjectAccess, kObjectAccessBytes, kObjectAccessBytes),
                  .value = Needed(objects, kObjectValue, 1, 255)};
    object.triesLeft = object.control[1];
    // The PIN commands compare and cut their data in steps of eight bytes, so no PIN of another
    // length may get in.
    if (IsPin(object.control)) Require(object.value.size() == kPinSize, sw::WrongData);
    if (const auto old = here.objects.find(key); old != here.objects.end()) {
        // The old object's rule decides, not the one that came with the command; otherwise a
        // replacement could grant itself the right.
        Require(Satisfied(path, old->second.access[kChange]), sw::NotAuthorised);
    }
    here.objects[key] = std::move(object);
}

void CnsApplet::PutEnvironment(DirectoryData& here, ByteView data) {
    const auto objects = SimpleObjects(data);
    here.environments[Needed(objects, kObjectId, 1, 1)[0]] =
        Needed(objects, kObjectValue, kEnvironmentSize, kEnvironmentSize);
}

void CnsApplet::PutControl(File& directory, ByteView data) {
    const auto objects = SimpleObjects(data);
    Bytes control;
    // Rebuilds the parameters in their old order and swaps the values of tags that are there
    // already; a tag the DF lacks is not added. Sending 86 alone leaves 83 and CB as they were.
    for (const auto& [tag, value] : TlvObjects(directory.control)) {
        const auto replaced = objects.find(static_cast<uint8_t>(tag));
        Append(control, Tlv(tag, replaced == objects.end() ? value : replaced->second));
    }
    // Checked on the copy, so a refusal leaves the DF unchanged.
    Require(TlvList(control).Get(fcp::Security).size() == kFileAccessBytes &&
                TlvList(control).Get(kSecureMessaging).size() == kSecureMessagingBytes,
            sw::WrongData);
    directory.control = std::move(control);
}

// From 1400 the search visits 1400 and then the empty path, the root; the nearest object wins. The
// DF where it was found comes back too, because logins are entered under it. The returned pointer
// outlasts entries that `DataOf` adds later, as a map does not move its elements.
CnsApplet::Found CnsApplet::FindReference(Bytes directory, uint8_t number) {
    for (;;) {
        DirectoryData& data = DataOf(directory);
        if (auto found = data.objects.find(ObjectKey(0, number)); found != data.objects.end()) {
            return {&found->second, directory};
        }
        if (directory.empty()) return {};
        directory.resize(directory.size() - 2);
    }
}

CnsApplet::Found CnsApplet::FindPin(uint8_t reference) {
    // Reference 9D searches for 1D from the current DF upwards; 1D without bit 80 searches the
    // root alone.
    const Bytes start = reference & kLocalReference ? PathOf(Files().CurrentDirectory()) : Bytes{};
    Found found = FindReference(start, reference & ~kLocalReference);
    Require(found.object != nullptr && IsPin(found.object->control), sw::ReferenceNotFound);
    return found;
}

bool CnsApplet::Satisfied(const Bytes& directory, uint8_t condition) {
    if (condition == kAnyone) return true;
    if (condition == kNoOne) return false;
    // The nearest object counts: a login with the root's PIN 1D does not help in a DF that has a
    // 1D of its own.
    const Found found = FindReference(directory, condition);
    return found.object != nullptr && verified_.contains({found.directory, condition});
}

void CnsApplet::Count(Object& object, bool right) {
    // With three tries, wrong values give 63C2, 63C1 and 63C0; after that even the right value is
    // refused as blocked. A right value sets the counter back to the second control byte. The
    // method returns only on success, so callers can enter the login on the next line.
    Require(object.triesLeft > 0, sw::Blocked);
    if (right) {
        object.triesLeft = object.control[1];
        return;
    }
    --object.triesLeft;
    throw Refusal{static_cast<uint16_t>(sw::TriesLeft | object.triesLeft)};
}

Bytes& CnsApplet::Component(DirectoryData& here, uint8_t objectClass, uint8_t number) {
    const auto found = here.objects.find(ObjectKey(objectClass, number));
    Require(found != here.objects.end(), sw::ReferenceNotFound);
    return found->second.value;
}

// Authentication.

Answer CnsApplet::Challenge(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty() && command.le == kDesBlockSize, sw::WrongLength);
    challenge_ = RandomBytes(kDesBlockSize);
    return challenge_;
}

Answer CnsApplet::Authenticate(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == kDesBlockSize, sw::WrongLength);
    // Taken out before the checks that follow, so a challenge serves for one attempt, whether it
    // succeeds or not.
    const Bytes challenge = std::exchange(challenge_, {});
    Require(!challenge.empty(), sw::ConditionsNotMet);
    const Found key = FindReference(PathOf(Files().CurrentDirectory()), command.p2);
    Require(key.object != nullptr && !IsPin(key.object->control) && IsKeySize(Cipher::Des, key.object->value.size()),
            sw::ReferenceNotFound);
    // Erased first, because `Count` throws on a wrong answer: a failed attempt also ends an
    // earlier login with this key.
    verified_.erase({key.directory, command.p2});
    Count(*key.object, Ecb(Cipher::Des, Direction::Encrypt, key.object->value, challenge) == command.data);
    verified_.insert({key.directory, command.p2});
    return {};
}

Answer CnsApplet::VerifyPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    const Found pin = FindPin(command.p2);
    // The login is entered under the DF where the PIN was found and without bit 80, the form in
    // which `Satisfied` looks it up: 9D becomes 1D.
    const std::pair login{pin.directory, static_cast<uint8_t>(command.p2 & ~kLocalReference)};
    Require(pin.object->triesLeft > 0, sw::Blocked);
    if (command.data.empty()) {
        // Empty data asks for the state: success if logged in, else 63Cx, and no try is used up.
        Require(verified_.contains(login), static_cast<uint16_t>(sw::TriesLeft | pin.object->triesLeft));
        return {};
    }
    Require(command.data.size() == kPinSize, sw::WrongLength);
    // Asked before the value is compared, so a refusal here costs no try.
    Require(Satisfied(pin.directory, pin.object->access[kUse]), sw::NotAuthorised);
    verified_.erase(login);
    Count(*pin.object, command.data == pin.object->value);
    verified_.insert(login);
    return {};
}

Answer CnsApplet::ChangePin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    const Found pin = FindPin(command.p2);
    const std::pair login{pin.directory, static_cast<uint8_t>(command.p2 & ~kLocalReference)};
    const ByteView data(command.data);
    verified_.erase(login);
    Count(*pin.object, std::ranges::equal(data.first(kPinSize), pin.object->value));
    // The login must come before the access check: if byte 1 names this very PIN, the old value
    // just given is what meets it. The login stays even if that check refuses the change.
    verified_.insert(login);
    Require(Satisfied(pin.directory, pin.object->access[kChange]), sw::NotAuthorised);
    pin.object->value.assign(data.begin() + kPinSize, data.end());
    return {};
}

Answer CnsApplet::UnblockPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    const Found pin = FindPin(command.p2);
    Require(pin.object->triesLeft == 0, sw::ConditionsNotMet);
    // Here the byte is not a condition but the number of the PUK, looked up from the PIN's DF: 1E
    // for PIN 1D, for example. The PUK must be a PIN object too, and a wrong one uses up its own
    // tries.
    const uint8_t unblocker = pin.object->access[kUnblock];
    const Found puk = FindReference(pin.directory, unblocker);
    Require(puk.object != nullptr && IsPin(puk.object->control), sw::NotAuthorised);
    const ByteView data(command.data);
    verified_.erase({puk.directory, unblocker});
    Count(*puk.object, std::ranges::equal(data.first(kPinSize), puk.object->value));
    verified_.insert({puk.directory, unblocker});
    // Reached only with the right PUK. The PUK's login has been entered; none is entered for the
    // PIN.
    pin.object->value.assign(data.begin() + kPinSize, data.end());
    pin.object->triesLeft = pin.object->control[1];
    return {};
}

// Keys.

Answer CnsApplet::Generate(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    // 20 01 10 01 and four more bytes mean key 01 and public key file 1001; the last four are read
    // and ignored.
    Cursor in(command.data);
    Require(in.U8() == kKeyModulus, sw::WrongData);
    const uint8_t number = in.U8();
    const uint16_t publicKeyFile = in.U16();
    in.Take(4);
    in.ExpectEnd();

    File& here = Files().CurrentDirectory();
    const Bytes path = PathOf(here);
    DirectoryData& data = DataOf(path);
    // Refuses unless both halves exist, which also keeps the subscript below from inserting empty
    // objects.
    for (const uint8_t objectClass : {kKeyModulus, kKeyExponent}) Component(data, objectClass, number);
    File* file = here.Child(publicKeyFile);
    Require(file != nullptr, sw::FileNotFound);
    Require(file->type == File::Type::Records, sw::WrongFileType);
    for (const uint8_t objectClass : {kKeyModulus, kKeyExponent}) {
        Require(Satisfied(path, data.objects[ObjectKey(objectClass, number)].access[kChange]), sw::NotAuthorised);
    }

    // The placeholder of the modulus tells the length: its length byte, 00, and as many bytes as the modulus has.
    const Bytes& placeholder = Component(data, kKeyModulus, number);
    Require(!placeholder.empty() && placeholder[0] == placeholder.size() - 1, sw::WrongData);
    // A 1024-bit placeholder has 130 bytes: 81 (129), 00 and 128 more, so 8 * (130 - 2) = 1024. A
    // single 00 passes the length check, but its size minus 2 wraps to a huge number, which the
    // range below refuses.
    const size_t bits = 8 * (placeholder.size() - 2);
    Require(bits >= 512 && bits <= 2048 && bits % 64 == 0, sw::WrongData);

    // No object or file has been changed up to here. `placeholder` refers to the value that the
    // next assignment replaces, so the length must be worked out before it.
    const RsaKey key = RsaKey::Generate(bits);
    Component(data, kKeyModulus, number) = EncodedKeyPart(key.modulus);
    Component(data, kKeyExponent, number) = EncodedKeyPart(key.PrivateExponent());
    // Replaces all records of the file. Its own access rule is not asked; byte 1 of the two
    // objects has decided.
    file->records = {PublicKeyRecord(kModulusTag, key.modulus), PublicKeyRecord(kExponentTag, key.exponent)};
    return {};
}

Answer CnsApplet::SetEnvironment(const Command& command) {
    const Bytes path = PathOf(Files().CurrentDirectory());
    DirectoryData& data = DataOf(path);
    if (command.p1 == kRestore) {
        Require(command.data.empty(), sw::WrongLength);
        Require(data.environments.contains(command.p2), sw::ReferenceNotFound);
        // RESTORE forgets both choices and does not read the six bytes of the environment, so MSE
        // SET must follow before `Compute`.
        chosen_.clear();
        return {};
    }
    Require(command.p1 == kSetForAll && (command.p2 == mse::Signature || command.p2 == mse::Confidentiality),
            sw::WrongParameters);
    const TlvList parameters(command.data);
    const auto number = static_cast<uint8_t>(parameters.Number(kKeyReference, 1));
    Component(data, kKeyModulus, number);
    // The path is kept with the number, so the choice holds when another DF is selected later. B6
    // and B8 have one choice each.
    chosen_[command.p2] = {path, number};
    return {};
}

Answer CnsApplet::Compute(const Command& command) {
    const uint8_t purpose = command.P1P2() == pso::Sign ? mse::Signature : mse::Confidentiality;
    Require(command.P1P2() == pso::Sign || command.P1P2() == pso::Decipher, sw::WrongParameters);
    const auto chosen = chosen_.find(purpose);
    Require(chosen != chosen_.end(), sw::ConditionsNotMet);
    const auto& [path, number] = chosen->second;
    DirectoryData& data = DataOf(path);
    const Object& modulusObject = data.objects[ObjectKey(kKeyModulus, number)];
    Require(Satisfied(path, modulusObject.access[kUse]), sw::NotAuthorised);
    const Bytes modulus = Number(Component(data, kKeyModulus, number));
    const Bytes privateExponent = Number(Component(data, kKeyExponent, number));

    if (purpose == mse::Signature) {
        return ApplyPrivateExponent(modulus, privateExponent, SignatureBlock(command.data, modulus.size()));
    }
    Cursor in(command.data);
    // The byte 00 in front of the cryptogram is checked and cut off; the rest goes under the key
    // and then loses its padding.
    Require(in.U8() == 0x00, sw::WrongData);
    return MessageOfBlock(ApplyPrivateExponent(modulus, privateExponent, in.TakeRest()));
}

std::unique_ptr<Card> MakeBlankGemaltoCns() {
    Profile profile = Profile::Gemalto();
    // Set before the card is made, since `MakeBlankCard` gets the profile as it stands at that
    // call.
    profile.historicalBytes = Hex(chip::kGemaltoCns);
    auto card = MakeBlankCard(profile);
    InstallApplet(*card, Hex(CnsApplet::kGemaltoPackage), Hex(CnsApplet::kGemalto.aid));
    return card;
}

}  // namespace sim::java
