/*
 * Simulates a card whose PINs and keys are records in a key file of each directory and whose files
 * carry access conditions in the header they were created with. A directory is set up by creating
 * its key file and writing records; from the first PIN record on, its conditions ask for a login
 * there. VERIFY and EXTERNAL AUTHENTICATE enter the directory in `loggedIn_`, which the access
 * checks consult. Private keys are CRT parts in files of their own, written by key generation and
 * read again for each use. Challenges, chained data and the rest of a long answer wait between
 * commands and are dropped at the end of the session.
 */
#include "sim/timecos/timecos.h"

#include <openssl/bn.h>

#include <algorithm>

#include "sim/core/openssl.h"

namespace sim::timecos {
namespace {

// Condition bytes other than these two ask for a login in the directory, whatever their value.
constexpr uint8_t kAnyone = 0xF0;
constexpr uint8_t kNoOne = 0xFF;
constexpr uint8_t kWriteKey = 0xD4;
constexpr uint8_t kInstallSecretKey = 0xE3;
/// What follows the key number in 80 E3.
constexpr std::string_view kSecretKeyHeader = "10111010 0000ff33";
constexpr uint8_t kErase = 0x0E;
constexpr uint8_t kChangePin = 0x24;
constexpr uint8_t kGenerate = 0xCE;
constexpr uint8_t kSign = 0xC2;
constexpr uint8_t kDecrypt = 0xC8;
constexpr uint8_t kSecured = 0x84;
constexpr uint8_t kMorePartsFollow = 0x80;
constexpr uint8_t kLongKeys = 0x01;
constexpr size_t kPinSize = 8;
// An elementary file has a header of seven bytes; a directory has an eighth, which CreateFile
// takes separately.
constexpr size_t kEfHeaderSize = 7;
constexpr size_t kKeySize = 16;
constexpr uint8_t kUserPinId = 0x01;
constexpr uint8_t kSoPinId = 0x02;
constexpr size_t kMacSize = 4;
constexpr size_t kPublicKeyPart = 256;

/// Where the bytes of a header and of a key record (behind its key id) lie.
enum HeaderByte : size_t { kType = 0, kSize = 1, kFirstCondition = 3, kSecondCondition = 4, kThirdCondition = 5 };
// A record is the data of the write command behind its key id, so a byte at index n here is at n -
// 1 in the command. The counter holds the maximum in its high half and the tries left in its low
// half: 32 means two of three.
enum RecordByte : size_t { kRecordId = 0, kRecordType = 1, kCounter = 5, kValue = 6 };
/// The CRT parts of a private-key file, in their order.
constexpr uint8_t kCrtTags[] = {0x71, 0x51, 0x70, 0x50, 0x49};

// High byte first: 08 00 is 2048. For a key file this is the room for its records, not what they
// take up.
size_t SizeIn(ByteView head) {
    return static_cast<size_t>(head[kSize] << 8 | head[kSize + 1]);
}

/// Refuses with `sw::NoMemory` a record that the key file has no room for.
void AddRecord(File& keys, Bytes entry) {
    Require(keys.Size() + entry.size() <= SizeIn(keys.control), sw::NoMemory);
    keys.records.push_back(std::move(entry));
}

// Reads the five parts as tag, length and value in the order of `kCrtTags`. What follows the last
// part is ignored, as the file may be larger. A file still filled with zeros fails at the first
// tag with ConditionsNotMet.
RsaKey KeyFrom(const File& file) {
    Cursor in(file.content);
    Bytes parts[std::size(kCrtTags)];
    for (size_t i = 0; i < std::size(kCrtTags); ++i) {
        Require(in.Left() > 0 && in.U8() == kCrtTags[i], sw::ConditionsNotMet);
        parts[i] = in.TakeCounted();
    }
    // The order in the file is q, dQ, p, dP, qInverse, which is why the indices jump.
    RsaKey key{.p = parts[2], .q = parts[0], .dP = parts[3], .dQ = parts[1], .qInverse = parts[4]};
    const Owned<BN_CTX, BN_CTX_free> scratch(BN_CTX_new());
    const Owned<BIGNUM, BN_free> p(BN_bin2bn(key.p.data(), static_cast<int>(key.p.size()), nullptr));
    const Owned<BIGNUM, BN_free> q(BN_bin2bn(key.q.data(), static_cast<int>(key.q.size()), nullptr));
    Owned<BIGNUM, BN_free> n(BN_new());
    // The file does not hold the modulus, so it is worked out as p times q. The public exponent is
    // not recovered, and the key is good for the private operation.
    CheckOpenSsl(p && q && n && BN_mul(n.get(), p.get(), q.get(), scratch.get()));
    key.modulus.resize(static_cast<size_t>(BN_num_bytes(n.get())));
    BN_bn2bin(n.get(), key.modulus.data());
    return key;
}

}  // namespace

// Signing and decrypting share a handler, since both are the bare RSA operation. The ISO forms
// taken out at the end would otherwise reach the core, which knows nothing of the key-file
// records.
Timecos::Timecos() {
    On(cla::Proprietary, ins::CreateFile, &Timecos::CreateFile);
    On(cla::Proprietary, kWriteKey, &Timecos::WriteKey);
    On(cla::Proprietary, kInstallSecretKey, &Timecos::InstallSecretKey);
    On(cla::Iso, ins::ManageSecurityEnvironment, &Timecos::ChooseSecretKey);
    On(cla::Proprietary, kErase, &Timecos::EraseDirectory);
    On(cla::Proprietary, kChangePin, &Timecos::ChangePin);
    On(cla::Proprietary, kGenerate, &Timecos::Generate);
    On(cla::Proprietary, kSign, &Timecos::UsePrivateKey);
    On(cla::Proprietary, kDecrypt, &Timecos::UsePrivateKey);
    On(cla::Iso, ins::Verify, &Timecos::VerifyPin);
    On(cla::Iso, ins::GetChallenge, &Timecos::Challenge);
    On(cla::Iso, ins::ExternalAuthenticate, &Timecos::Authenticate);
    On(kSecured, ins::ResetRetryCounter, &Timecos::Unblock);
    for (const uint8_t gone : {ins::CreateFile, ins::ChangeReferenceData, ins::ResetRetryCounter,
                               ins::PerformSecurityOperation, ins::UpdateRecord, ins::AppendRecord}) {
        Without(cla::Iso, gone);
    }
}

void Timecos::EndSession() {
    Application::EndSession();
    loggedIn_.clear();
    challenge_.clear();
    pendingAnswer_.clear();
    chained_.clear();
}

// The directory whose login counts for a file: its parent, or the directory itself if the file is
// one.
const File& Timecos::Home(const File& file) {
    if (file.IsDirectory()) return file;
    File* parent = Files().ParentOf(file);
    Require(parent != nullptr, sw::FileNotFound);
    return *parent;
}

// A directory is in creation as long as its key file holds no PIN record. Until then a condition
// other than FF counts as met, so the issuer can make files and write keys without a login.
// Records of other types do not end this state.
bool Timecos::Met(uint8_t condition, const File& directory) {
    if (condition == kAnyone) return true;
    if (condition == kNoOne) return false;
    const auto holdsPin = [](const File& child) {
        return child.id == kKeyFile && std::any_of(child.records.begin(), child.records.end(), [](const Bytes& entry) {
                   return entry[kRecordType] == record::UserPin || entry[kRecordType] == record::SoPin;
               });
    };
    const bool creation = std::none_of(directory.children.begin(), directory.children.end(), holdsPin);
    // Logins are kept by the address of the directory, so an entry must not outlive it.
    return creation || loggedIn_.contains(&directory);
}

void Timecos::DemandAccess(const File& file, Operation operation) {
    // The master file and files that no header made ask for nothing.
    if (file.control.empty()) return;
    uint8_t condition = kNoOne;
    switch (file.control[kType]) {
        case header::Directory:
            // One condition covers whatever is asked of a directory, creating files included.
            condition = file.control[kFirstCondition];
            break;
        // The card reads its keys and PINs for itself: no one reads their files, whatever the header.
        case header::KeyFile:
        case header::PrivateKey:
            condition = operation == Operation::Read ? kNoOne : file.control[kSecondCondition];
            break;
        default:
            // The first condition guards reading, the second the other operations.
            condition = operation == Operation::Read ? file.control[kFirstCondition] : file.control[kSecondCondition];
    }
    Require(Met(condition, Home(file)), sw::NotAuthorised);
}

Answer Timecos::CreateFile(const Command& command) {
    Cursor in(command.data);
    // The condition of the current directory is checked before the type is looked at, so without
    // the right to create even an unknown type is refused as not authorised.
    Bytes head = in.Take(kEfHeaderSize);
    File& here = Files().CurrentDirectory();
    DemandAccess(here, Operation::Create);
    File file;
    switch (head[kType]) {
        case header::Directory:
            // The eighth header byte comes next, and the rest of the data is the name, which must
            // not be empty.
            Append(head, in.Take(1));
            file = File::Directory(command.P1P2(), {}, in.TakeRest());
            Require(!file.name.empty(), sw::WrongData);
            break;
        case header::KeyFile:
            in.ExpectEnd();
            // A key file must have the id `kKeyFile`, and the other elementary files below must
            // not. The lookups by that id rely on this, since they take the child for a file of
            // records.
            Require(command.P1P2() == kKeyFile, sw::WrongParameters);
            file = File::Records(kKeyFile, {});
            break;
        case header::Transparent:
        case header::PrivateKey:
        case header::PublicKey:
            in.ExpectEnd();
            Require(command.P1P2() != kKeyFile, sw::WrongParameters);
            // The content has its full size from the start, filled with zeros; Generate relies on
            // this when it copies a key into it.
            file = File::Transparent(command.P1P2(), Bytes(SizeIn(head), 0));
            break;
        default:
            throw Refusal{sw::WrongData};
    }
    // The access checks, the room for records and the type of a private-key file are read from
    // this header later on.
    file.control = head;
    File& made = Files().Add(here, std::move(file));
    // As in ISO 7816-9, a new elementary file is the current one.
    if (!made.IsDirectory()) Files().Select(made);
    return {};
}

// Finds a record of the current directory by type and id together, so a user PIN 01 and an
// external key 01 can stand side by side. The result refers into the file: changes to the counter
// or the value are made in place, and it must not be kept while records are added or removed.
Bytes& Timecos::KeyRecord(uint8_t type, uint8_t id) {
    File* keys = Files().CurrentDirectory().Child(kKeyFile);
    Require(keys != nullptr, sw::FileNotFound);
    for (Bytes& entry : keys->records) {
        if (entry[kRecordId] == id && entry[kRecordType] == type) return entry;
    }
    throw Refusal{sw::ReferenceNotFound};
}

Answer Timecos::WriteKey(const Command& command) {
    Require(command.p1 == 0x01, sw::WrongParameters);
    // At least six bytes: this makes the fixed bytes read below present and leaves one or more for
    // the value.
    Require(command.data.size() > kValue - 1, sw::WrongLength);
    File* keys = Files().CurrentDirectory().Child(kKeyFile);
    Require(keys != nullptr, sw::FileNotFound);
    // The second condition of the key file decides. During creation it is met unless it is FF,
    // which is how the first PIN gets in.
    Require(Met(keys->control[kSecondCondition], Files().CurrentDirectory()), sw::NotAuthorised);
    const uint8_t type = command.data[0];
    const bool taken = std::any_of(keys->records.begin(), keys->records.end(), [&](const Bytes& entry) {
        return entry[kRecordId] == command.p2 && entry[kRecordType] == type;
    });
    Require(!taken, sw::FileExists);
    const bool pin = type == record::UserPin || type == record::SoPin;
    // That is 5 + 8 = 13 bytes for a PIN and 5 + 16 = 21 for a key. ChangePin and Unblock later
    // copy eight bytes into a PIN record and rely on this length.
    Require(command.data.size() == (pin ? kValue - 1 + kPinSize : kValue - 1 + kKeySize), sw::WrongLength);
    const uint8_t counter = command.data[kCounter - 1];
    // A new record starts with its full number of tries: 33 is taken, 32 and 00 are refused.
    Require((counter >> 4) == (counter & 0x0F) && counter != 0, sw::WrongData);
    AddRecord(*keys, Join({Bytes{command.p2}, command.data}));
    return {};
}

// The data is the type, the key number, the fixed header and the key. Unlike WriteKey it replaces
// an existing key and goes by the first condition of the directory, not by that of the key file.
Answer Timecos::InstallSecretKey(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Cursor in(command.data);
    Require(in.U8() == record::SecretKey, sw::WrongData);
    const uint8_t number = in.U8();
    in.Expect(Hex(kSecretKeyHeader));
    const Bytes value = in.TakeRest();
    Require(IsKeySize(Cipher::Aes, value.size()) || IsKeySize(Cipher::Des, value.size()), sw::WrongLength);
    File& here = Files().CurrentDirectory();
    File* keys = here.Child(kKeyFile);
    Require(keys != nullptr, sw::FileNotFound);
    // A directory without a header has no condition to go by and is refused here, whereas
    // DemandAccess lets it pass.
    Require(!here.control.empty() && Met(here.control[kFirstCondition], here), sw::NotAuthorised);
    // A key of the same number is replaced.
    std::erase_if(keys->records, [number](const Bytes& entry) {
        return entry[kRecordId] == number && entry[kRecordType] == record::SecretKey;
    });
    // The fixed header is longer than that of the other records, so the key starts at index 10 and
    // not at `kValue`. Check and Count do not fit such a record; KeyRecord does, as it looks at
    // the first two bytes alone.
    AddRecord(*keys, Join({Bytes{number, record::SecretKey}, Hex(kSecretKeyHeader), value}));
    return {};
}

Answer Timecos::ChooseSecretKey(const Command& command) {
    constexpr uint8_t kDecipher = 0x41;
    constexpr uint8_t kEncipher = 0x81;
    constexpr uint32_t kTripleDes = 0x01;
    constexpr uint32_t kAes = 0x03;
    Require((command.p1 == kDecipher || command.p1 == kEncipher) && command.p2 == mse::Confidentiality,
            sw::WrongParameters);
    const TlvList parameters(command.data);
    const uint32_t algorithm = parameters.Number(mse::AlgorithmTag, 1);
    Require(algorithm == kTripleDes || algorithm == kAes, sw::WrongData);
    // Called for its refusal if there is no such key; the record found is not used, and the choice
    // is not kept.
    KeyRecord(record::SecretKey, static_cast<uint8_t>(parameters.Number(mse::SecretKeyTag, 1)));
    return {};
}

void Timecos::Check(Bytes& entry, ByteView value, uint16_t mismatch) {
    // With both ends given, std::equal also compares the lengths, so a value of another length
    // counts as wrong.
    Count(entry, std::equal(value.begin(), value.end(), entry.begin() + kValue, entry.end()), mismatch);
}

// Returns for a right value and throws otherwise, so callers put what depends on success after the
// call. From 33 a wrong value leaves 32 and refuses with 2 in the low half of the status; after
// two more the counter is 30, and even the right value is refused as blocked.
void Timecos::Count(Bytes& entry, bool right, uint16_t mismatch) {
    uint8_t& counter = entry[kCounter];
    Require((counter & 0x0F) > 0, sw::Blocked);
    if (right) {
        counter = static_cast<uint8_t>(counter | counter >> 4);
        return;
    }
    counter = static_cast<uint8_t>((counter & 0xF0) | ((counter & 0x0F) - 1));
    throw Refusal{static_cast<uint16_t>(mismatch | (counter & 0x0F))};
}

Answer Timecos::VerifyPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.p2 == kUserPinId || command.p2 == kSoPinId, sw::ReferenceNotFound);
    Bytes& entry = KeyRecord(command.p2 == kUserPinId ? record::UserPin : record::SoPin, command.p2);
    File& here = Files().CurrentDirectory();
    // Without data this is a query: success if the directory is logged in, else the tries left. It
    // costs no try.
    if (command.data.empty()) {
        Require((entry[kCounter] & 0x0F) > 0, sw::Blocked);
        Require(loggedIn_.contains(&here), static_cast<uint16_t>(sw::TriesLeft | (entry[kCounter] & 0x0F)));
        return {};
    }
    Require(command.data.size() == kPinSize, sw::WrongLength);
    // Must come before Check, which throws on a wrong PIN: a failed attempt thus ends an earlier
    // login too.
    loggedIn_.erase(&here);
    Check(entry, command.data, sw::TriesLeft);
    loggedIn_.insert(&here);
    return {};
}

Answer Timecos::ChangePin(const Command& command) {
    Require(command.p1 == 0 && command.p2 == kUserPinId, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    Bytes& entry = KeyRecord(record::UserPin, command.p2);
    const ByteView data(command.data);
    // The data is the old PIN and the new one, eight bytes each. A wrong old PIN costs a try and
    // throws before the copy; a right one does not log in.
    Check(entry, data.first(kPinSize), sw::TriesLeft);
    std::copy(data.begin() + kPinSize, data.end(), entry.begin() + kValue);
    return {};
}

Answer Timecos::Challenge(const Command& command) {
    // The length decides what the challenge is good for: EXTERNAL AUTHENTICATE wants eight bytes,
    // unblocking four. A new challenge replaces the one before.
    Require(command.p1 == 0 && command.p2 == 0 && command.le && (*command.le == 4 || *command.le == 8),
            sw::WrongLength);
    challenge_ = RandomBytes(*command.le);
    return challenge_;
}

Answer Timecos::Authenticate(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == kDesBlockSize, sw::WrongLength);
    Require(challenge_.size() == kDesBlockSize, sw::ConditionsNotMet);
    Bytes& entry = KeyRecord(record::ExternalKey, command.p2);
    const Bytes key(entry.begin() + kValue, entry.end());
    // Taken away before the comparison, so a challenge serves for one attempt, right or wrong.
    const Bytes challenge = std::exchange(challenge_, {});
    Count(entry, Ecb(Cipher::Des, Direction::Encrypt, key, challenge) == command.data, sw::TriesLeft);
    // The same set as for the PINs, so this login meets the conditions of the directory just as a
    // PIN does.
    loggedIn_.insert(&Files().CurrentDirectory());
    return {};
}

Answer Timecos::EraseDirectory(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    Require(&here == &Files().Root(), sw::ConditionsNotMet);
    const File* keys = here.Child(kKeyFile);
    // The login is asked for just when the master file holds an external key; without one it can
    // be erased straight away.
    const bool guarded = keys && std::any_of(keys->records.begin(), keys->records.end(), [](const Bytes& entry) {
                             return entry[kRecordType] == record::ExternalKey;
                         });
    Require(!guarded || loggedIn_.contains(&here), sw::NotAuthorised);
    // The ids are collected first because Remove changes the list of children being walked.
    std::vector<uint16_t> ids;
    for (const File& child : here.children) ids.push_back(child.id);
    for (const uint16_t id : ids) Files().Remove(id);
    // The set holds addresses of directories that are gone now; a new directory at the same
    // address would otherwise count as logged in.
    loggedIn_.clear();
    return {};
}

// The key number is the id of the file in the current directory. The third condition, which guards
// the use of the key, is checked here for both generating and using it.
File& Timecos::PrivateKeyFile(uint8_t number) {
    File* file = Files().CurrentDirectory().Child(number);
    Require(file != nullptr, sw::ReferenceNotFound);
    Require(!file->control.empty() && file->control[kType] == header::PrivateKey, sw::WrongFileType);
    Require(Met(file->control[kThirdCondition], Home(*file)), sw::NotAuthorised);
    return *file;
}

Answer Timecos::Generate(const Command& command) {
    Require(command.p1 == 0 || command.p1 == kLongKeys, sw::WrongParameters);
    Require(command.le.has_value() && command.data.empty(), sw::WrongLength);
    // A 2048-bit answer takes two commands: the first with the largest short Le, the second with
    // exactly the number of bytes left. That one makes no new key.
    if (command.p1 == kLongKeys && *command.le != kShortLeMax) {
        // The rest of the 2048-bit answer.
        Require(!pendingAnswer_.empty() && *command.le == pendingAnswer_.size(), sw::ConditionsNotMet);
        return std::exchange(pendingAnswer_, {});
    }
    File& file = PrivateKeyFile(command.p2);
    // Generating overwrites the file, so the condition for writing must be met on top of the one
    // for use.
    DemandAccess(file, Operation::Write);
    const size_t bits = command.p1 == kLongKeys ? 2048 : 1024;
    const RsaKey key = RsaKey::Generate(bits);
    Bytes content;
    for (const auto& [tag, value] :
         {std::pair{kCrtTags[0], key.q}, std::pair{kCrtTags[1], key.dQ}, std::pair{kCrtTags[2], key.p},
          std::pair{kCrtTags[3], key.dP}, std::pair{kCrtTags[4], key.qInverse}}) {
        // Numbers with leading zeros come out shorter, so each part is filled up on the left to
        // half the modulus. The content then has a fixed size: 5 * (2 + 64) = 330 bytes for 1024
        // bits and 5 * (2 + 128) = 650 for 2048.
        Bytes part(key.modulus.size() / 2 - value.size(), 0);
        Append(part, value);
        Append(content, Join({Bytes{tag, static_cast<uint8_t>(part.size())}, part}));
    }
    // Checked before the copy, so a file that is too small keeps what it had. Room behind the
    // parts is left as it is.
    Require(content.size() <= file.content.size(), sw::NoMemory);
    std::copy(content.begin(), content.end(), file.content.begin());
    // The length of a 1024-bit modulus is 80; the 256 bytes of a longer one do not fit into the
    // byte, which is 00 then.
    Bytes answer = Join({Bytes{0x6E, static_cast<uint8_t>(bits > 1024 ? 0x00 : 0x80)}, key.modulus,
                         Bytes{0x65, static_cast<uint8_t>(key.exponent.size())}, key.exponent});
    pendingAnswer_.clear();
    if (bits > 1024) {
        // With a 3-byte exponent the answer has 2 + 256 + 2 + 3 = 263 bytes: 256 go out now and 7
        // wait for the second command.
        pendingAnswer_.assign(answer.begin() + kPublicKeyPart, answer.end());
        answer.resize(kPublicKeyPart);
    }
    return answer;
}

Answer Timecos::UsePrivateKey(const Command& command) {
    Require(command.p1 == 0 || command.p1 == kMorePartsFollow, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    // A block of 256 bytes does not fit into one short command, so parts are gathered until one
    // comes with P1 00. The key number and the access are looked at just then.
    Append(chained_, command.data);
    if (command.p1 == kMorePartsFollow) return {};
    // Emptied before the key is looked up, so a refusal leaves no parts behind for the next
    // command.
    const Bytes block = std::exchange(chained_, {});
    return KeyFrom(PrivateKeyFile(command.p2)).Apply(block);
}

// Sets a new user PIN under the unblocking key and the SO PIN. The data is a cryptogram followed
// by four bytes of MAC; the cryptogram holds 10, the SO PIN and the new PIN, which makes 17 bytes,
// 24 with padding and 28 with the MAC.
Answer Timecos::Unblock(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() > kMacSize, sw::WrongLength);
    Require(challenge_.size() == kMacSize, sw::ConditionsNotMet);
    // The four bytes of the challenge and four zeros fill one DES block. The challenge is used up
    // here, even if the MAC turns out wrong.
    const Bytes iv = Join({std::exchange(challenge_, {}), Bytes(kMacSize, 0)});
    Bytes& unblocker = KeyRecord(record::UnblockKey, 0x00);
    const Bytes key(unblocker.begin() + kValue, unblocker.end());
    const ByteView data(command.data);
    const ByteView cryptogram = data.first(data.size() - kMacSize);
    const Bytes mac =
        RetailMac(key, Join({command.Header(), Bytes{static_cast<uint8_t>(data.size())}, cryptogram}), iv);
    // Comes before the decryption, so that a changed cryptogram is refused by its MAC and not by
    // its padding.
    Require(std::equal(mac.begin(), mac.begin() + kMacSize, data.end() - kMacSize), sw::WrongSecureMessaging);
    const Bytes plain = Unpad(Ecb(Cipher::Des, Direction::Decrypt, key, cryptogram));
    Cursor in(plain);
    Require(in.U8() == 2 * kPinSize, sw::WrongData);
    const Bytes soPin = in.Take(kPinSize);
    const Bytes newPin = in.Take(kPinSize);
    in.ExpectEnd();
    Bytes& user = KeyRecord(record::UserPin, kUserPinId);
    // Just a blocked user PIN can be unblocked. The test stands before the SO PIN is checked, so a
    // needless call costs no SO try.
    Require((user[kCounter] & 0x0F) == 0, sw::ConditionsNotMet);
    // Throws on a wrong SO PIN, with the user PIN still unchanged. P2 is the id of the SO PIN
    // record.
    Check(KeyRecord(record::SoPin, command.p2), soPin, sw::TriesLeft);
    std::copy(newPin.begin(), newPin.end(), user.begin() + kValue);
    // The low half is 0 here, as required above, so the OR copies the maximum into it: 30 becomes
    // 33.
    user[kCounter] = static_cast<uint8_t>(user[kCounter] | user[kCounter] >> 4);
    return {};
}

std::unique_ptr<TimecosCard> MakeBlankCard() {
    return std::make_unique<TimecosCard>();
}

}  // namespace sim::timecos
