/*
 * Plays the card's operating system in memory: the handlers listed in the constructor answer
 * commands over a file tree, and FeitianCard::Process lets only those through that the card's
 * stage of life allows. A file's access conditions travel in its control bytes, copied from its
 * FCP on creation, and are weighed against the level of the PINs verified in the session. Key
 * numbers, PIN rules and secret keys live outside the tree, in maps by path or reference, so
 * deleting files has to clear those maps too. SetEnvironment stores a key choice that Operate
 * later looks up again. IssueCard builds a finished card by sending such commands in the order
 * their conditions demand.
 */
#include "sim/feitian/feitian.h"

#include <algorithm>

#include "sim/core/issuer.h"
#include "sim/core/pkcs15.h"
#include "sim/core/tlv.h"

namespace sim::feitian {
namespace {

enum OwnInstruction : uint8_t { kInitialise = 0xE1, kWriteRecord = 0xE3, kImportPart = 0xE7, kReadPublicKey = 0xB4 };
constexpr uint8_t kInitialiseClass = 0x84;
constexpr uint8_t kGenerate = 0x46;

enum Descriptor : uint8_t {
    kTransparent = 0x01,
    kRecords = 0x04,
    kKeyFile = 0x10,
    kPublicKeyFile = 0x11,
    kPrivateKeyFile = 0x12,
    kObjectData = 0x15,
    kDirectory = 0x38,
    kDirectoryOfObjects = 0x78,
};

// Positions in the eight condition bytes under fcp::Security, used directly as an index by Demand,
// so the values must stay those of the card's layout.
enum Condition : size_t { kRead = 0, kWrite = 1, kDeleteSelf = 3 };
enum RecordType : uint8_t { kSecretKeyRecord = 0x05, kPinRecord = 0x06 };
/// P1 of 80E7 and 80B4.
enum Part : uint8_t {
    // The order carries meaning: ImportPart accepts the range from kExponent to kQInverse and
    // takes everything up to kModulus for a public-key file, the rest for a private-key file.
    kExponent = 1,
    kModulus = 2,
    kPrivateExponent = 3,
    kP = 4,
    kQ = 5,
    kDp = 6,
    kDq = 7,
    kQInverse = 8
};

constexpr uint32_t kProprietary = 0x85;
constexpr uint32_t kKeyUse = 0x87;
constexpr size_t kConditionBytes = 8;
// A PIN's record has four conditions, while files and secret-key records have eight; in both kinds
// of record the second one governs replacement.
constexpr size_t kPinConditions = 4;
constexpr uint8_t kNoOne = 0xFF;
constexpr uint8_t kSelectPathFromMasterFile = 0x09;
constexpr uint8_t kSelectPath = 0x08;
constexpr uint32_t kAlgorithm = 0x80;
constexpr uint32_t kKeyFileTag = 0x81;
constexpr uint32_t kSecretKeyTag = 0x83;

/// The objects of the FCP that the card keeps and shows again, in the order of SELECT.
constexpr uint32_t kKeptTags[] = {fcp::Descriptor, fcp::Id, fcp::Name, kProprietary, fcp::Security, kKeyUse};

// Only the first byte of the descriptor counts, so 7800 reads as 78. It relies on FileFrom having
// copied the descriptor into the file's control bytes.
uint8_t DescriptorOf(const File& file) {
    return TlvList(file.control).Get(fcp::Descriptor).at(0);
}

// Turns 00 01 00 01 into 01 00 01. A number of nothing but zeros comes back empty, which
// ImportPart refuses.
Bytes WithoutLeadingZeros(ByteView number) {
    while (!number.empty() && number.front() == 0) number = number.subspan(1);
    return Bytes(number.begin(), number.end());
}

}  // namespace

// The callback exists because the historical bytes belong to the card and not to this application,
// yet initialising changes them. Several handlers, such as those for SELECT, CREATE FILE and
// VERIFY, add the rules of this card and then hand over to the general one of Application.
Feitian::Feitian(std::function<void(Bytes)> showHistoricalBytes)
    : Application(Dialect{.memory = 65536}), showHistoricalBytes_(std::move(showHistoricalBytes)) {
    On(kInitialiseClass, kInitialise, &Feitian::Initialise);
    On(cla::Iso, ins::Select, &Feitian::SelectFile);
    On(cla::Iso, ins::CreateFile, &Feitian::CreateFeitianFile);
    On(cla::Iso, ins::DeleteFile, &Feitian::DeleteFeitianFile);
    On(cla::Proprietary, kWriteRecord, &Feitian::WriteRecord);
    On(cla::Iso, ins::Verify, &Feitian::VerifyPin);
    On(cla::Iso, kGenerate, &Feitian::Generate);
    On(cla::Proprietary, kImportPart, &Feitian::ImportPart);
    On(cla::Proprietary, kReadPublicKey, &Feitian::ReadPublicKey);
    On(cla::Iso, ins::ManageSecurityEnvironment, &Feitian::SetEnvironment);
    On(cla::Iso, ins::PerformSecurityOperation, &Feitian::Operate);
    Without(cla::Iso, ins::AppendRecord);
}

// The choices made by MSE last only as long as the session, which is also why Persist leaves them
// out; the keys themselves stay.
void Feitian::EndSession() {
    Application::EndSession();
    chosenKey_.reset();
    chosenSecretKey_.reset();
}

void Feitian::Persist(Archive& archive) {
    Application::Persist(archive);
    archive(initialised_, masterFile_, pinRules_, keyParts_, secretKeys_);
}

// Files.

File Feitian::FileFrom(const TlvList& parameters) const {
    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    // Demand indexes this list with at(), so a shorter one must be refused here, before a file
    // carries it.
    Require(parameters.Get(fcp::Security).size() == kConditionBytes, sw::WrongData);
    File file;
    switch (Cursor(parameters.Get(fcp::Descriptor)).U8()) {
        case kTransparent:
        case kObjectData:
            // The content starts as zeros in the size asked for: 80 02 00 0F gives 15 bytes.
            file = File::Transparent(id, Bytes(parameters.Number(fcp::DataSize, 2)));
            break;
        case kRecords:
            file = File::Records(id, {});
            break;
        // Key files stay empty in the tree. They carry the type and the conditions, while the
        // numbers are in keyParts_, and PINs and secret keys in their own maps.
        case kKeyFile:
        case kPublicKeyFile:
        case kPrivateKeyFile:
            file = File::Transparent(id, {});
            break;
        case kDirectory:
        case kDirectoryOfObjects:
            file = File::Directory(id, {}, parameters.Has(fcp::Name) ? parameters.Get(fcp::Name) : Bytes{});
            break;
        default:
            throw Refusal{sw::WrongData};
    }
    // Copies in the order of kKeptTags, whatever the order in the command, because Describe shows
    // these bytes as they stand. The size is not among them, since Describe works it out from the
    // file.
    for (const uint32_t tag : kKeptTags) {
        if (parameters.Has(tag)) Append(file.control, Tlv(tag, parameters.Get(tag)));
    }
    return file;
}

Bytes Feitian::Describe(const File& file) const {
    const uint8_t descriptor = DescriptorOf(file);
    if (descriptor == kTransparent || descriptor == kObjectData) {
        return Tlv(fcp::Template, {Tlv(fcp::DataSize, BigEndian16(file.Size())), file.control});
    }
    return Tlv(fcp::Template, file.control);
}

// Translates the operations of the general file commands into this card's condition bytes. Writing
// and creating share byte 1; for a directory that byte governs creating in it.
void Feitian::DemandAccess(const File& file, Operation operation) {
    switch (operation) {
        case Operation::Read:
            return Demand(file, kRead);
        case Operation::Write:
        case Operation::Create:
            return Demand(file, kWrite);
        case Operation::Delete:
            return Demand(file, kDeleteSelf);
    }
}

// Worked out afresh on each call from the PINs that are verified now, so the state falls as soon
// as a PIN no longer holds. The highest level wins: PINs of level 1 and 2 together give 2, and
// none gives 0.
uint8_t Feitian::State() {
    uint8_t state = 0;
    for (const auto& [reference, rule] : pinRules_) {
        if (PinStore().IsVerified(reference)) state = std::max(state, rule.level);
    }
    return state;
}

// 10 has the low nibble 0 and is met without a PIN; 11 needs a level of at least 1. FF has to be
// singled out before masking, or it would pass for level 15. The high nibble plays no part.
bool Feitian::Met(uint8_t condition) {
    constexpr uint8_t kLowNibble = 0x0F;
    return condition != kNoOne && State() >= (condition & kLowNibble);
}

void Feitian::Demand(const File& file, size_t which) {
    Require(Met(TlvList(file.control).Get(fcp::Security).at(which)), sw::NotAuthorised);
}

// Searches the current directory only, not the whole tree. A missing file and a file of another
// type get different status words.
File& Feitian::KeyFile(uint16_t id, uint8_t descriptor) {
    File* file = Files().CurrentDirectory().Child(id);
    Require(file != nullptr, sw::FileNotFound);
    Require(DescriptorOf(*file) == descriptor, sw::WrongFileType);
    return *file;
}

Answer Feitian::Initialise(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    // Initialising works once in a card's life: Wipe does not clear this flag, so a card whose MF
    // was deleted goes straight on to CREATE FILE.
    Require(!initialised_, sw::ConditionsNotMet);
    Require(command.data == Hex(kInitialisationBlock), sw::WrongData);
    initialised_ = true;
    showHistoricalBytes_(Hex(kHistoricalBytes));
    return {};
}

Answer Feitian::SelectFile(const Command& command) {
    if (command.p1 != kSelectPathFromMasterFile) return Select(command);
    // The card reads a path of P1 09 from the MF, whether or not it begins with 3F00.
    Command fromRoot = command;
    fromRoot.p1 = kSelectPath;
    // A path of 3F00 alone is left whole, since cutting it would leave nothing to select. 3F00
    // 5015 becomes 5015.
    if (fromRoot.data.size() > 2 && Cursor(fromRoot.data).U16() == kMasterFile)
        fromRoot.data.erase(fromRoot.data.begin(), fromRoot.data.begin() + 2);
    return Select(fromRoot);
}

// The root object is there from the start, so creating the MF means filling in its control bytes
// and name and setting masterFile_. All other files take the general way through CreateFile, once
// there is an MF to hold them.
Answer Feitian::CreateFeitianFile(const Command& command) {
    Require(initialised_, sw::ConditionsNotMet);
    const TlvList parameters = TlvList(command.data).Inside(fcp::Template);
    if (parameters.Number(fcp::Id, 2) != kMasterFile) {
        Require(masterFile_, sw::FileNotFound);
        return CreateFile(command);
    }
    Require(!masterFile_, sw::FileExists);
    File master = FileFrom(parameters);
    Require(master.IsDirectory(), sw::WrongData);
    File& root = Files().Root();
    root.control = std::move(master.control);
    root.name = std::move(master.name);
    masterFile_ = true;
    // Makes the MF the current directory, so that the files created next land in it.
    Files().Select(root);
    return {};
}

Answer Feitian::DeleteFeitianFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    const uint16_t id = Cursor(command.data).U16();
    // Handled before the search among the children, since the MF is nobody's child and can be
    // deleted from any current directory.
    if (id == kMasterFile) {
        Demand(Files().Root(), kDeleteSelf);
        Wipe();
        return {};
    }
    File* file = Files().CurrentDirectory().Child(id);
    Require(file != nullptr, sw::FileNotFound);
    Demand(*file, kDeleteSelf);
    // The path must be taken while the file still exists, as the cleaning up below depends on it.
    const Bytes path = Files().PathOf(*file);
    // Compares by prefix, so a file counts as below itself and a directory covers all it holds:
    // deleting DF 5072 also catches the key parts stored under its path followed by 4F01.
    const auto below = [&](const Bytes& other) {
        return other.size() >= path.size() && std::equal(path.begin(), path.end(), other.begin());
    };
    // Without this, a file created later under the same path would inherit the old key.
    std::erase_if(keyParts_, [&](const auto& entry) { return below(entry.first); });
    std::erase_if(secretKeys_, [&](const auto& entry) { return below(entry.first); });
    if (chosenKey_ && below(*chosenKey_)) chosenKey_.reset();
    if (chosenSecretKey_ && below(chosenSecretKey_->directory)) chosenSecretKey_.reset();
    Files().Remove(id);
    return {};
}

void Feitian::Wipe() {
    File& root = Files().Root();
    // Moves the current directory to the root first, so that it is not one of those about to be
    // removed.
    Files().Select(root);
    while (!root.children.empty()) Files().Remove(root.children.front().id);
    root.control.clear();
    root.name.clear();
    // The PINs and their rules go together, because VerifyPin expects a rule for each PIN in the
    // store.
    PinStore() = Pins{};
    pinRules_.clear();
    keyParts_.clear();
    secretKeys_.clear();
    chosenKey_.reset();
    chosenSecretKey_.reset();
    masterFile_ = false;
}

// PINs and secret keys.

Answer Feitian::WriteRecord(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    // The key file lends its conditions and shows that this directory may hold records; the record
    // itself goes into the maps.
    const auto keyFile = std::ranges::find_if(
        here.children, [](const File& file) { return !file.IsDirectory() && DescriptorOf(file) == kKeyFile; });
    Require(keyFile != here.children.end(), sw::FileNotFound);
    // Byte 0 governs installing, not byte 1. In the key files of the issued card, 10 FF FF 11,
    // byte 0 admits anyone while byte 1 would refuse everyone.
    Demand(*keyFile, kRead);

    Cursor in(command.data);
    const uint8_t type = in.U8();
    const uint8_t reference = in.U8();
    // A PIN or a secret key that is there already takes a new record only under its condition for changing.
    constexpr size_t kChanging = 1;
    if (type == kSecretKeyRecord) {
        auto& keys = secretKeys_[Files().PathOf(here)];
        if (const auto old = keys.find(reference); old != keys.end()) {
            Require(Met(old->second.conditions.at(kChanging)), sw::NotAuthorised);
        }
        // The braces evaluate from left to right, so the eight conditions are taken off the cursor
        // before the rest becomes the value.
        SecretKey key{.conditions = in.Take(kConditionBytes), .value = in.TakeRest()};
        // The record does not name a cipher, so a length that suits either one will do;
        // SetEnvironment checks it against the cipher chosen.
        Require(IsKeySize(Cipher::Des, key.value.size()) || IsKeySize(Cipher::Aes, key.value.size()), sw::WrongData);
        keys[reference] = std::move(key);
        return {};
    }
    Require(type == kPinRecord, sw::WrongData);
    // PIN references hold for the whole card, unlike secret-key numbers, which are counted per
    // directory. A PIN record written in another directory therefore meets the old one here.
    if (const auto old = pinRules_.find(reference); old != pinRules_.end()) {
        Require(Met(old->second.conditions.at(kChanging)), sw::NotAuthorised);
    }
    // For 06 01 10 11 10 10 00 FF 01 55 and the value, the conditions are 10 11 10 10, the level
    // is 1, and 55 gives five tries at most and five left.
    PinRule rule{.conditions = in.Take(kPinConditions)};
    in.Expect(Hex("00ff"));
    rule.level = in.U8();
    const uint8_t tries = in.U8();
    Pin pin{.value = in.TakeRest(),
            .maxTries = static_cast<uint8_t>(tries >> 4),
            .triesLeft = static_cast<uint8_t>(tries & 0x0F),
            .minLength = 1};
    // All checks come before the store and the rules are touched, so a refused record leaves the
    // old PIN as it was.
    Require(!pin.value.empty() && pin.value.size() <= pin.maxLength && pin.maxTries > 0, sw::WrongData);
    if (reference == kUserPinReference) pin.unblocker = kSoPinReference;
    // Add the PIN and its rule together: State and VerifyPin look up one by the reference of the
    // other.
    PinStore().Add(reference, std::move(pin));
    pinRules_[reference] = std::move(rule);
    return {};
}

Answer Feitian::VerifyPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Pin& pin = PinStore().At(command.p2);
    // Without data this is a question and not an attempt, so it costs no try. With three tries
    // left, the answer is 63C0 | 3 = 63C3.
    if (command.data.empty()) {
        Require(PinStore().IsVerified(command.p2) && pin.triesLeft > 0,
                static_cast<uint16_t>(sw::TriesLeft | pin.triesLeft));
        return {};
    }
    // The condition for presenting is weighed before the value is compared, so a refusal here does
    // not reach Verify and its counting of tries.
    Require(Met(pinRules_.at(command.p2).conditions.at(0)), sw::NotAuthorised);
    return Verify(command);
}

// RSA keys.

Answer Feitian::Generate(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Cursor in(command.data);
    // 01 04 00 4F 01 4E 01 asks for 1024 bits in files 4F01 and 4E01.
    in.Expect(Hex("01"));
    const uint16_t bits = in.U16();
    const uint16_t first = in.U16();
    const uint16_t second = in.U16();
    in.ExpectEnd();
    File* files[] = {Files().CurrentDirectory().Child(first), Files().CurrentDirectory().Child(second)};
    Require(files[0] && files[1], sw::FileNotFound);
    // Puts the private-key file first whichever order the command used. The type check that
    // follows also catches two files of the same type.
    if (DescriptorOf(*files[0]) == kPublicKeyFile) std::swap(files[0], files[1]);
    File& privateFile = *files[0];
    File& publicFile = *files[1];
    Require(DescriptorOf(privateFile) == kPrivateKeyFile && DescriptorOf(publicFile) == kPublicKeyFile,
            sw::WrongFileType);
    for (File* file : files) {
        // Each file was created for one key length, kept under tag 85: 1024 bits must match 04 00.
        // Both files pass this and their write condition before either changes.
        Require(TlvList(file->control).Get(kProprietary) == BigEndian16(bits), sw::WrongData);
        Demand(*file, kWrite);
    }
    // Leaves 1024, 1280, 1536, 1792 and 2048.
    Require(bits >= 1024 && bits <= 2048 && bits % 256 == 0, sw::WrongData);

    const RsaKey key = RsaKey::Generate(bits);
    // Assigning whole maps drops every part held before, so no number of an earlier key mixes with
    // the new pair.
    PartsOf(publicFile) = {{kExponent, key.exponent}, {kModulus, key.modulus}};
    PartsOf(privateFile) = {{kPrivateExponent, key.PrivateExponent()},
                            {kP, key.p},
                            {kQ, key.q},
                            {kDp, key.dP},
                            {kDq, key.dQ},
                            {kQInverse, key.qInverse}};
    return {};
}

Answer Feitian::ImportPart(const Command& command) {
    Require(command.p1 >= kExponent && command.p1 <= kQInverse && command.p2 == 0, sw::WrongParameters);
    Cursor in(command.data);
    // P1 decides which type of file the id must name: 02 needs a public-key file, 03 a private-key
    // file.
    File& file = KeyFile(in.U16(), command.p1 <= kModulus ? kPublicKeyFile : kPrivateKeyFile);
    Demand(file, kWrite);
    const Bytes number = WithoutLeadingZeros(in.TakeRest());
    Require(!number.empty(), sw::WrongData);
    // Replaces this one part and keeps the others, so the parts may arrive in any order; whether
    // enough of them are there is asked only when the key is used.
    PartsOf(file)[command.p1] = number;
    return {};
}

Answer Feitian::ReadPublicKey(const Command& command) {
    Require((command.p1 == kExponent || command.p1 == kModulus) && command.p2 == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    // PartsOf makes an empty entry for a file without a key, so the search below fails and the
    // answer is ReferenceNotFound.
    const auto& parts = PartsOf(KeyFile(Cursor(command.data).U16(), kPublicKeyFile));
    const auto part = parts.find(command.p1);
    Require(part != parts.end(), sw::ReferenceNotFound);
    return part->second;
}

Answer Feitian::SetEnvironment(const Command& command) {
    constexpr uint8_t kSetForComputation = 0x41, kSetForEncipherment = 0x81;
    constexpr uint32_t kDes = 0x01, kAes = 0x03;
    Require((command.p1 == kSetForComputation || command.p1 == kSetForEncipherment) &&
                (command.p2 == mse::Confidentiality || command.p2 == mse::Signature),
            sw::WrongParameters);
    const TlvList parameters(command.data);
    const uint32_t algorithm = parameters.Number(kAlgorithm, 1);
    // Both choices are dropped before a new one is made, so at most one is ever set, and a command
    // refused after this point leaves none. Operate relies on that when it tests the secret key
    // first.
    chosenKey_.reset();
    chosenSecretKey_.reset();
    if (parameters.Has(kKeyFileTag)) {
        // Keeps the path and not a pointer, so the choice outlives a change of directory, and a
        // file that has gone is noticed on use.
        chosenKey_ = Files().PathOf(KeyFile(static_cast<uint16_t>(parameters.Number(kKeyFileTag, 2)), kPrivateKeyFile));
        return {};
    }
    Require(algorithm == kDes || algorithm == kAes, sw::WrongData);
    // The number means something only within its directory, so both are kept together.
    SecretKeyChoice choice{.directory = Files().PathOf(Files().CurrentDirectory()),
                           .number = static_cast<uint8_t>(parameters.Number(kSecretKeyTag, 1)),
                           .cipher = algorithm == kAes ? Cipher::Aes : Cipher::Des};
    const auto& keys = secretKeys_[choice.directory];
    const auto key = keys.find(choice.number);
    Require(key != keys.end(), sw::ReferenceNotFound);
    // A stored key of a length that suits AES alone is refused for DES, and the other way round.
    Require(IsKeySize(choice.cipher, key->second.value.size()), sw::WrongData);
    chosenSecretKey_ = std::move(choice);
    return {};
}

Answer Feitian::Operate(const Command& command) {
    if (chosenSecretKey_) return UseSecretKey(command);
    Require(command.P1P2() == pso::Decipher, sw::NotSupported);
    Require(chosenKey_.has_value(), sw::ConditionsNotMet);
    File* file = Files().At(*chosenKey_);
    Require(file != nullptr, sw::ConditionsNotMet);
    // Checked at each use and not when the key is chosen, so a PIN may be presented after MSE, and
    // one that no longer holds stops the key from working.
    Demand(*file, kWrite);
    auto& parts = PartsOf(*file);
    // The private exponent is not needed, since the calculation runs on the two primes and their
    // derived numbers. The check also keeps parts[] below from adding empty numbers.
    for (const uint8_t part : {kP, kQ, kDp, kDq, kQInverse}) Require(parts.contains(part), sw::ConditionsNotMet);
    return RsaKey::FromCrt(parts[kP], parts[kQ], parts[kDp], parts[kDq], parts[kQInverse]).Apply(command.data);
}

Answer Feitian::UseSecretKey(const Command& command) {
    Require(command.P1P2() == pso::Decipher || command.P1P2() == pso::Encipher, sw::NotSupported);
    File* directory = Files().At(chosenSecretKey_->directory);
    Require(directory != nullptr, sw::ConditionsNotMet);
    // Looks in the directory of the choice, which need not be the current one any more.
    const auto keyFile = std::ranges::find_if(
        directory->children, [](const File& file) { return !file.IsDirectory() && DescriptorOf(file) == kKeyFile; });
    Require(keyFile != directory->children.end(), sw::ConditionsNotMet);
    // Using a secret key takes what installing it took.
    Demand(*keyFile, kRead);
    const auto& keys = secretKeys_[chosenSecretKey_->directory];
    const auto key = keys.find(chosenSecretKey_->number);
    Require(key != keys.end(), sw::ConditionsNotMet);
    const Direction direction = command.P1P2() == pso::Encipher ? Direction::Encrypt : Direction::Decrypt;
    return Ecb(chosenSecretKey_->cipher, direction, key->second.value, command.data);
}

// The card.

FeitianCard::FeitianCard()
    : NativeCard({.historicalBytes = Hex(kNewHistoricalBytes), .protocol = Protocol::T1, .extendedLength = true},
                 std::make_unique<Feitian>([this](Bytes bytes) { SetHistoricalBytes(std::move(bytes)); })) {}

// Before initialisation everything but the two commands gets ConditionsNotMet; afterwards, and
// again once the MF is deleted, FileNotFound. CREATE FILE passes even on a new card, where
// CreateFeitianFile refuses it itself.
Answer FeitianCard::Process(const Command& command) {
    // Without an MF the card knows no file; a new card not even that it could have one.
    const bool makesOne = command.Is(cla::Iso, ins::CreateFile) || command.Is(kInitialiseClass, kInitialise);
    if (!Os().HasMasterFile() && !makesOne) {
        throw Refusal{Os().IsInitialised() ? sw::FileNotFound : sw::ConditionsNotMet};
    }
    return NativeCard::Process(command);
}

std::unique_ptr<FeitianCard> MakeBlankCard() {
    return std::make_unique<FeitianCard>();
}

namespace {

/// Length-prefixed, as the token keeps its directories.
Bytes DirectoryFile(const Bytes& objects) {
    // 90 bytes of objects are stored as 00 5A and the objects. The length shows where they end in
    // a file created larger than its content.
    return Join({BigEndian16(objects.size()), objects});
}

/// The demo key as the token imports one, part by part, with its certificate and directory entries.
void AddDemoKey(CommandIssuer& issuer) {
    // Needs the directories that IssueCard made before and a verified user PIN, as creating in
    // them and writing the key files ask for level 1.
    const auto [key, certificate] = CertifiedKey::Generate(kDemoKeyBits, std::string(kDemoKeyLabel));
    const Bytes application = Hex(pkcs15::kAid);
    const Bytes bits = BigEndian16(kDemoKeyBits);
    issuer.Send("00a40400", application);
    // The key-pair directory must stay current through the imports, because 80E7 finds its file
    // only among the children of the current one.
    issuer.Send("00a4000002" + ToHex(BigEndian16(kKeyPairs)));
    issuer.Send("00e00000",
                Tlv(fcp::Template,
                    {Tlv(fcp::Descriptor, Hex("1200")), Tlv(fcp::Id, BigEndian16(kDemoPrivateKey)),
                     Tlv(kProprietary, bits), Tlv(fcp::Security, Hex("10111011ffffffff")), Tlv(kKeyUse, Hex("0044"))}));
    issuer.Send("00e00000",
                Tlv(fcp::Template, {Tlv(fcp::Descriptor, Hex("1100")), Tlv(fcp::Id, BigEndian16(kDemoPublicKey)),
                                    Tlv(kProprietary, bits), Tlv(fcp::Security, Hex("ff111111ffffffff"))}));
    const std::pair<uint8_t, Bytes> parts[] = {{kExponent, key.exponent},
                                               {kModulus, key.modulus},
                                               {kPrivateExponent, key.PrivateExponent()},
                                               {kP, key.p},
                                               {kQ, key.q},
                                               {kDp, key.dP},
                                               {kDq, key.dQ},
                                               {kQInverse, key.qInverse}};
    for (const auto& [part, number] : parts) {
        // The same split as in ImportPart: e and n go to 4E01, the other six numbers to 4F01.
        const uint16_t file = part <= kModulus ? kDemoPublicKey : kDemoPrivateKey;
        issuer.Send("80e7" + ToHex(Bytes{part, 0x00}), Join({BigEndian16(file), number}));
    }

    // The certificates' directory is a sibling of the key pairs' one, so the way there starts
    // again from the application.
    issuer.Send("00a40400", application);
    issuer.Send("00a4000002" + ToHex(BigEndian16(kCertificates)));
    issuer.Send(
        "00e00000",
        Tlv(fcp::Template, {Tlv(fcp::DataSize, BigEndian16(certificate.size())), Tlv(fcp::Descriptor, Hex("1500")),
                            Tlv(fcp::Id, BigEndian16(kDemoCertificate)), Tlv(fcp::Security, Hex("1011ff11ffffffff"))}));
    issuer.Write(certificate);

    // The private key, the public key and the certificate all carry this id, which is what ties
    // them together for a reader of the PKCS#15 directories.
    const Bytes id = Hex("45");
    const auto path = [](uint16_t directory, uint16_t file) {
        return Join({BigEndian16(directory), BigEndian16(file)});
    };
    // The key reference is the low byte of the file id: 4F01 gives 01.
    const auto [privateKey, publicKey] = pkcs15::KeyPairObjects({.label = kDemoKeyLabel,
                                                                 .flags = Hex("06c0"),
                                                                 .authId = Hex("01"),
                                                                 .id = id,
                                                                 .usage = Hex("067400"),
                                                                 .accessFlags = Hex("03e8"),
                                                                 .keyReference = Bytes{uint8_t(kDemoPrivateKey)},
                                                                 .path = path(kKeyPairs, kDemoPrivateKey),
                                                                 .modulusBits = kDemoKeyBits},
                                                                path(kKeyPairs, kDemoPublicKey));
    const Bytes certificateObject =
        pkcs15::CertificateObject({.label = kDemoKeyLabel, .id = id, .path = path(kCertificates, kDemoCertificate)});
    issuer.Send("00a40400", application);
    // These files already exist, created empty by IssueCard; here their first bytes are
    // overwritten.
    for (const auto& [directory, objects] :
         {std::pair{0x4400, privateKey}, std::pair{0x4401, publicKey}, std::pair{0x4404, certificateObject}}) {
        issuer.Send("00a4000002" + ToHex(BigEndian16(directory)));
        issuer.Write(DirectoryFile(objects));
    }
}

}  // namespace

// The order of the steps matters: initialising comes before any file, the PIN file before its
// records, and the user PIN is verified before anything is made inside the application.
std::unique_ptr<FeitianCard> IssueCard() {
    auto card = MakeBlankCard();
    CommandIssuer issuer(*card);
    const auto create = [&](std::string_view parameters) { issuer.Send("00e00000", Hex(parameters)); };
    const auto createDirectory = [&](uint16_t id, ByteView name) {
        create(
            ToHex(Tlv(fcp::Template, {Tlv(fcp::Descriptor, Hex("7800")), Tlv(fcp::Id, BigEndian16(id)),
                                      Tlv(fcp::Name, Bytes(name.begin(), name.end())), Tlv(kProprietary, Hex("0050")),
                                      Tlv(fcp::Security, Hex("1011ff11ffffffff"))})));
    };
    // The size may exceed the content, and empty content sends no write at all, which leaves the
    // file as created.
    const auto createWritten = [&](uint16_t id, const Bytes& content, size_t size) {
        create(ToHex(Tlv(fcp::Template, {Tlv(fcp::DataSize, BigEndian16(size)), Tlv(fcp::Descriptor, Hex("0100")),
                                         Tlv(fcp::Id, BigEndian16(id)), Tlv(fcp::Security, Hex("1011ff11ffffffff"))})));
        if (!content.empty()) issuer.Write(content);
    };
    const Bytes application = Hex(pkcs15::kAid);
    const auto selectApplication = [&] { issuer.Send("00a40400", application); };

    issuer.Send("84e10000", Hex(kInitialisationBlock));
    // The MF's second condition is 10, so files can be created in it while there is no PIN yet.
    create("6228 82023800 83023f00 84100102030405060708080706050403020185020050 86081010ff10ffffffff");
    // 00 0F makes room for exactly the 15 historical bytes written next.
    create("6216 8002000f 82020100 83022f01 86081010ffffffffffff");
    issuer.Write(Hex(kHistoricalBytes));
    create("6215 82050400 00fe00 83022f00 860810101010ffffffff");
    // Used twice: in the MF for the PINs and in DF 536B for the secret keys.
    const std::string_view pinFile = "6215 82021000 83024f06 850120 860810ffff11ffffffff";
    create(pinFile);
    issuer.Send("80e30000", Join({Hex("06011011101000ff0155"), Ascii(kUserPin)}));
    issuer.Send("80e30000", Join({Hex("06021011101000ff0133"), Ascii(kSoPin)}));
    // The card PIN gives level 2, which also meets every condition of level 1; AA stands for ten
    // tries.
    issuer.Send("80e30000", Join({Hex("06031020101000ff02aa"), Ascii(kCardPin)}));
    issuer.Send("00a40000023f00");
    // Raises the state to 1, which the condition 11 of the application directory asks for before
    // files can be created in it.
    issuer.Send("00200001", Ascii(kUserPin));

    createDirectory(0x5015, application);
    createWritten(pkcs15::kOdfId,
                  Hex("a006300404024400a106300404024401a306300404024403a406300404024404a706300404024407a8063004040244"
                      "08"),
                  48);
    const Bytes tokenInfo = pkcs15::TokenInfo(Ascii("694027"), "Feitian PKCS15 profile");
    createWritten(pkcs15::kTokenInfoId, tokenInfo, tokenInfo.size());
    selectApplication();
    createWritten(0x4408,
                  Hex("302b300c0c0350494e030206c00401023003040101a1163014030203880a010202010802010002010c80020001"
                      "302b300c0c06534f2d50494e030206c03003040102a1163014030200990a010202010802010002010c80020002"),
                  90);
    // Each gets 300 bytes. AddDemoKey fills 4400, 4401 and 4404; 4407 and 4403 stay blank.
    for (const uint16_t directory : {0x4400, 0x4401, 0x4404, 0x4407, 0x4403}) createWritten(directory, {}, 300);
    const std::pair<uint16_t, std::string_view> objectDirectories[] = {
        {0x5072, "RSA key pairs"}, {0x536B, "Symmetric keys"}, {0x4304, "Certificates"}, {0x4444, "Data objects"}};
    for (const auto& [id, name] : objectDirectories) {
        // Goes back to the application on each turn, or the next directory would be created inside
        // the previous one.
        selectApplication();
        createDirectory(id, Ascii(name));
        if (id == 0x536B) create(pinFile);
    }
    AddDemoKey(issuer);
    // Ends the session in which the user PIN was verified, so the caller receives a card that has
    // to be unlocked afresh.
    card->Reset();
    return card;
}

}  // namespace sim::feitian
