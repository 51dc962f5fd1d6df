/*
 * Runs a card applet that keeps keys in numbered slots beside PKCS#15 files describing them, and
 * lets files and keys be created, used and deleted under PIN rules. The constructor adapts the
 * instruction set of the base Applet, and Issue fills in the demo contents. Generating a key takes
 * two commands: one stores the size and rules, the next uses them up. Importing takes the key from
 * a transfer file that has to be written beforehand. Public halves and management rules are kept
 * apart from the private keys, so either half can be deleted alone.
 */
#include "sim/java/aet_applet.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "sim/core/openssl.h"
#include "sim/core/pkcs15.h"
#include "sim/java/java_card.h"
#include "sim/java/load_file.h"

namespace sim::java {
namespace {

enum OwnInstruction : uint8_t {
    kTriesLeft = 0x34,
    kPrepareGeneration = 0x38,
    kDeleteKey = 0x39,
    kReadPublicKey = 0x3A,
    kImportKey = 0x3C,
    kGenerate = 0x46,
    kCreateEf = 0xE0,
    kResizeEf = 0xE2,
    kDeleteEf = 0xE4,
};

/// Tags of 80E0, 8038 and 803C.
enum Tag : uint8_t {
    kCondition = 0x01,
    kPinReference = 0x02,
    kReadRule = 0x04,
    kWriteRule = 0x05,
    kUseRule = 0x06,
    kManagementRule = 0x07,
    kFileKind = 0x10,
    kStructure = 0x11,
    kFileSize = 0x12,
    kKeySize = 0x20,
    kKeyKind = 0x21,
};

constexpr uint8_t kOrdinaryFile = 0x20;
constexpr uint8_t kTransferKind = 0x09;
constexpr uint8_t kTransparent = 0x02;
constexpr uint8_t kGeneratedKey = 0x4F;
constexpr uint8_t kImportedKey = 0x0F;
constexpr uint8_t kRsaPkcs1 = 0x02;
constexpr uint16_t kFreeMemory = 0x0102;

constexpr uint16_t kAodf = 0x4401;
constexpr uint16_t kPrKdf = 0x4402;
constexpr uint16_t kPuKdf = 0x4403;
constexpr uint16_t kCdf = 0x4404;
constexpr uint16_t kDodf = 0x4405;
constexpr uint16_t kSkdf = 0x4406;
constexpr uint16_t kDemoCertificate = 0x4301;

constexpr Dialect kDialect{};

// Gives the number as unsigned big-endian bytes without leading zeros. OpenSSL allocates it
// because the pointer passed in is null, and the owner frees it even if building the vector
// throws.
Bytes Number(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    Require(EVP_PKEY_get_bn_param(key, name, &number) == 1, sw::WrongData);
    const Owned<BIGNUM, BN_free> owned(number);
    Bytes bytes(BN_num_bytes(number));
    BN_bn2bin(number, bytes.data());
    return bytes;
}

/// An RSA key of a PKCS#8 PrivateKeyInfo; the bytes after it are ignored.
RsaKey FromPkcs8(const Bytes& encoded) {
    // The decoder moves the pointer it is given past what it has read, so it gets a variable of
    // its own.
    const unsigned char* in = encoded.data();
    const Owned<EVP_PKEY, EVP_PKEY_free> key(d2i_AutoPrivateKey(nullptr, &in, static_cast<long>(encoded.size())));
    Require(key && EVP_PKEY_is_a(key.get(), "RSA"), sw::WrongData);
    // Only the primes and the public exponent are taken over from the encoding.
    return RsaKey::FromPrimes(Number(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1),
                              Number(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2), Number(key.get(), OSSL_PKEY_PARAM_RSA_E));
}

// Sizes go in steps of 64 bits: 1088 passes, 1000 does not.
void RequireKeySize(size_t bits) {
    Require(bits >= 512 && bits <= 2048 && bits % 64 == 0, sw::WrongData);
}

/// A directory file: its objects, the terminator 00, and room for more.
File DirectoryFile(uint16_t id, const Bytes& objects, Access write) {
    // The terminator comes before the padding, so even a list that fills the file is closed: 1500
    // bytes of objects give 1501, while 100 bytes are padded with zeros to 1024.
    Bytes content = Join({objects, Bytes{0x00}});
    content.resize(std::max<size_t>(content.size(), 0x400));
    return File::Transparent(id, std::move(content), Access::Always(), std::move(write));
}

}  // namespace

// Inherited instructions for records, files and random numbers are taken out; files are managed
// through the applet's own proprietary instructions instead. ChooseKey stands in front of the
// inherited ManageSecurityEnvironment, checks the command and then calls it.
AetApplet::AetApplet(Host /*host*/) : Applet(kDialect) {
    Without(cla::Iso, ins::ReadRecord);
    Without(cla::Iso, ins::UpdateRecord);
    Without(cla::Iso, ins::AppendRecord);
    Without(cla::Iso, ins::CreateFile);
    Without(cla::Iso, ins::DeleteFile);
    Without(cla::Iso, ins::GetChallenge);
    On(cla::Iso, ins::ManageSecurityEnvironment, &AetApplet::ChooseKey);
    On(cla::Iso, ins::PerformSecurityOperation, &AetApplet::UseKey);
    On(cla::Iso, ins::GetData, &AetApplet::GetData);
    On(cla::Iso, kGenerate, &AetApplet::GenerateKeyPair);
    On(cla::Proprietary, kCreateEf, &AetApplet::CreateEf);
    On(cla::Proprietary, kResizeEf, &AetApplet::ResizeEf);
    On(cla::Proprietary, kDeleteEf, &AetApplet::DeleteEf);
    On(cla::Proprietary, kTriesLeft, &AetApplet::TriesLeft);
    On(cla::Proprietary, kPrepareGeneration, &AetApplet::PrepareGeneration);
    On(cla::Proprietary, kImportKey, &AetApplet::ImportKey);
    On(cla::Proprietary, kDeleteKey, &AetApplet::DeleteKey);
    On(cla::Proprietary, kReadPublicKey, &AetApplet::ReadPublicKey);
}

// Lays down the PINs and directory files first, then the objects they describe. The demo key needs
// the user PIN both for its use and for its management.
void AetApplet::Issue(ByteView serialNumber, bool secretKey) {
    const CertifiedKey demo = CertifiedKey::Generate(2048, "Demo key");
    const Bytes id = Ascii("Demo key");
    const auto [privateKey, publicKey] =
        pkcs15::AetKeyPairObjects("Demo key", id, Hex("00"), demo.key.modulus.size() * 8);
    const Bytes certificate = pkcs15::CertificateObject(
        {.label = "Demo key", .id = id, .path = Join({BigEndian16(kObjectDirectory), BigEndian16(kDemoCertificate)})});
    // Left empty, it makes IssueAetApplication omit the directory of secret keys altogether.
    const Bytes secretKeyObject = !secretKey ? Bytes{}
                                             : pkcs15::SecretKeyObject({.label = "Demo secret key",
                                                                        .authId = Hex("82"),
                                                                        .id = Ascii("Demo secret key"),
                                                                        .keyReference = {kSecretKey},
                                                                        .bits = 128,
                                                                        .path = BigEndian16(kMasterFile)});
    IssueAetApplication(*this, serialNumber,
                        {.label = "Java Card AET",
                         .privateKeys = privateKey,
                         .publicKeys = publicKey,
                         .certificates = certificate,
                         .secretKeys = secretKeyObject});

    const Access afterUser = Access::After({kUserPin});
    FileSystem& files = Files();
    File& root = files.Root();
    File& objects = files.Add(root, File::Directory(kObjectDirectory, afterUser));
    files.Add(objects, File::Transparent(kDemoCertificate, demo.certificate, Access::Always(), afterUser));
    files.Add(root, File::Directory(kTransferFile, afterUser));
    StoreKey(0, demo.key, afterUser, afterUser);
    if (secretKey) {
        // StoreKey takes RSA keys only, so the slot and its management rule are set here one by
        // one. The 16 random bytes match the 128 bits stated in the directory object.
        PutKey(kSecretKey, {.secret = SecretKey{Cipher::Des, RandomBytes(16)}, .use = afterUser});
        management_[kSecretKey] = afterUser;
    }
    files.Select(root);
}

// Returns nothing both for a free slot and for one that holds an RSA key.
std::optional<SecretKey> AetApplet::SecretKeyAt(uint8_t number) {
    const auto slot = Keys().find(number);
    return slot == Keys().end() ? std::nullopt : slot->second.secret;
}

// Works on any Application, not just on AetApplet: it sets up the PINs, the root and the directory
// files, but no keys.
void IssueAetApplication(Application& applet, ByteView serialNumber, const AetDirectories& directories) {
    const Pin user{.value = Ascii("123456"), .minLength = 6, .maxLength = 8, .fill = 0x00};
    const Pin so{.value = Ascii("12345678"), .minLength = 8, .maxLength = 8, .fill = 0x00};
    applet.PinStore().Add(AetApplet::kSoPin, so);
    // The unblocker is set on a copy; the plain user PIN serves again below to describe itself in
    // the directory of PINs.
    Pin unblockable = user;
    unblockable.unblocker = AetApplet::kSoPin;
    applet.PinStore().Add(AetApplet::kUserPin, unblockable);

    const Access afterUser = Access::After({AetApplet::kUserPin});
    FileSystem& files = applet.Files();
    File& root = files.Root();
    root.name = Hex(AetApplet::kAid);
    root.write = afterUser;

    // These identifiers are what other objects refer to: the secret key object made in Issue names
    // 82, the user PIN.
    const Bytes aodf = Join(
        {pkcs15::PinObject({.label = "User PIN", .reference = AetApplet::kUserPin, .authId = 0x82}, user),
         pkcs15::PinObject({.label = "SO PIN", .reference = AetApplet::kSoPin, .authId = 0x81, .isSo = true}, so)});
    using pkcs15::Directory;
    pkcs15::Directories directoryFiles = {{Directory::PrivateKeys, kPrKdf},
                                          {Directory::PublicKeys, kPuKdf},
                                          {Directory::Certificates, kCdf},
                                          {Directory::Data, kDodf},
                                          {Directory::Pins, kAodf}};
    // The same condition decides at the end whether the file is added. The two have to agree, or
    // the ODF would point to a file that does not exist.
    if (!directories.secretKeys.empty()) directoryFiles[Directory::SecretKeys] = kSkdf;
    const Bytes odf = pkcs15::Odf(directoryFiles);
    files.Add(root, File::Transparent(pkcs15::kOdfId, odf, Access::Always(), Access::Never()));
    files.Add(root, File::Transparent(pkcs15::kTokenInfoId, pkcs15::TokenInfo(serialNumber, directories.label),
                                      Access::Always(), Access::Never()));
    // Like the ODF and the token information, the directory of PINs can never be written; the
    // directories of keys, certificates and data can, after the user PIN.
    files.Add(root, DirectoryFile(kAodf, aodf, Access::Never()));
    files.Add(root, DirectoryFile(kPrKdf, directories.privateKeys, afterUser));
    files.Add(root, DirectoryFile(kPuKdf, directories.publicKeys, afterUser));
    files.Add(root, DirectoryFile(kCdf, directories.certificates, afterUser));
    files.Add(root, DirectoryFile(kDodf, {}, afterUser));
    if (!directories.secretKeys.empty()) files.Add(root, DirectoryFile(kSkdf, directories.secretKeys, afterUser));
}

// Checks a choice of key and returns a changed copy for the general handler. The key reference has
// to be a single byte; the algorithm may be left out, but if present it must be 02.
Command AetKeyChoice(const Command& command) {
    Require(command.p2 != mse::Authentication || command.p1 == mse::Set, sw::WrongParameters);
    const TlvList choice(command.data);
    Require(choice.Get(mse::PrivateKeyTag).size() == 1, sw::WrongData);
    Require(!choice.Has(mse::AlgorithmTag) || choice.Get(mse::AlgorithmTag) == Bytes{kRsaPkcs1}, sw::WrongData);
    // Signing and authentication both take the signing key.
    Command chosen = command;
    // UseKey looks for keys under signature and confidentiality only, so a choice left under
    // authentication would not be found there.
    if (chosen.p2 == mse::Authentication) chosen.p2 = mse::Signature;
    return chosen;
}

// A prepared generation ends with the session; GenerateKeyPair then refuses until the size and
// rules are given again.
void AetApplet::EndSession() {
    Applet::EndSession();
    generation_.reset();
}

void AetApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(publicKeys_, management_);
}

// Turns an encoded rule into an access condition. The rule 01 00 names no PIN and leaves access
// open to anyone, while 01 03 02 01 nn asks for PIN nn. Any other tag, inside or outside, is
// refused.
Access AetApplet::RuleFrom(const Bytes& rule) {
    const TlvList outer(rule);
    Require(outer.OnlyTag() == kCondition, sw::WrongData);
    Bytes pins;
    for (const auto& [tag, value] : TlvObjects(outer.Get(kCondition))) {
        Require(tag == kPinReference && value.size() == 1, sw::WrongData);
        // The PIN looked up is not used: the call matters only for what it does with a reference
        // that no PIN has.
        PinStore().At(value[0]);
        pins.push_back(value[0]);
    }
    return pins.empty() ? Access::Always() : Access::After(std::move(pins));
}

std::pair<Access, Access> AetApplet::KeyRules(const TlvList& parameters) {
    return {RuleFrom(parameters.Get(kUseRule)), RuleFrom(parameters.Get(kManagementRule))};
}

// Fills the public half, the private slot and the management rule together, replacing what the
// number held before. The public half has to be copied first, since the key is moved away in the
// next step.
void AetApplet::StoreKey(uint8_t number, RsaKey key, Access use, Access management) {
    publicKeys_[number] = key;
    PutKey(number, {.rsa = std::move(key), .use = std::move(use)});
    management_[number] = std::move(management);
}

// The identifier comes from P1 P2 and the rest from the data. Parameters are checked before the
// right to create is demanded, and nothing is added until both have passed.
Answer AetApplet::CreateEf(const Command& command) {
    const TlvList parameters(command.data);
    const Bytes& kind = parameters.Get(kFileKind);
    Require(kind.size() == 1 && (kind[0] == kOrdinaryFile || kind[0] == kTransferKind), sw::WrongData);
    Require(parameters.Get(kStructure) == Bytes{kTransparent}, sw::WrongData);
    Require(parameters.Get(kFileSize).size() == 2, sw::WrongData);
    const size_t size = parameters.Number(kFileSize, 2);
    File file = File::Transparent(command.P1P2(), Bytes(size), RuleFrom(parameters.Get(kReadRule)),
                                  RuleFrom(parameters.Get(kWriteRule)));
    File& directory = Files().CurrentDirectory();
    DemandAccess(directory, Operation::Create);
    // The new file becomes the current one, so commands that work on the current file, such as
    // ResizeEf, apply to it at once.
    Files().Select(Files().Add(directory, std::move(file)));
    return {};
}

Answer AetApplet::ResizeEf(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    DemandAccess(*file, Operation::Write);
    const size_t size = Cursor(command.data).U16();
    // The first comparison lets shrinking pass and keeps the unsigned subtraction from wrapping.
    // Growing from 1000 to 1500 bytes needs 500 bytes free.
    Require(size <= file->content.size() || size - file->content.size() <= Files().FreeMemory(), sw::NoMemory);
    // Growing appends zeros; shrinking cuts off the end of the content.
    file->content.resize(size);
    return {};
}

Answer AetApplet::DeleteEf(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    // Only the current directory is searched. Deleting asks for the write right of the file
    // itself, not for a right on the directory.
    File* file = Files().CurrentDirectory().Child(Cursor(command.data).U16());
    Require(file != nullptr, sw::FileNotFound);
    Require(!file->IsDirectory(), sw::WrongFileType);
    DemandAccess(*file, Operation::Write);
    Files().Remove(file->id);
    return {};
}

Answer AetApplet::GetData(const Command& command) {
    Require(command.P1P2() == kFreeMemory, sw::ReferenceNotFound);
    // Capped to fit two bytes: 100000 free bytes are told as FFFF.
    return BigEndian16(std::min<size_t>(Files().FreeMemory(), 0xFFFF));
}

Answer AetApplet::TriesLeft(const Command& command) {
    Require(command.p1 == 0 && command.data.empty(), sw::WrongParameters);
    const Pin& pin = PinStore().At(command.p2);
    // The answer is the most tries, the tries left, and 1 or 0 for whether the PIN is verified;
    // asking does not need the PIN.
    return Bytes{pin.maxTries, pin.triesLeft, uint8_t(PinStore().IsVerified(command.p2) ? 1 : 0)};
}

Answer AetApplet::PrepareGeneration(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    const TlvList parameters(command.data);
    Require(parameters.Get(kKeyKind) == Bytes{kGeneratedKey}, sw::WrongData);
    Require(parameters.Get(kKeySize).size() == 2, sw::WrongData);
    const size_t bits = parameters.Number(kKeySize, 2);
    RequireKeySize(bits);
    auto [use, management] = KeyRules(parameters);
    // The rule that will guard the new key has to be met already by whoever sets it.
    // GenerateKeyPair demands it again, since a login may have ended in between.
    PinStore().Demand(management);
    generation_ = Generation{bits, std::move(use), std::move(management)};
    return {};
}

Answer AetApplet::GenerateKeyPair(const Command& command) {
    Require(command.p1 == 0 && command.data.empty(), sw::WrongParameters);
    Require(command.p2 < kKeyNumbers, sw::ReferenceNotFound);
    Require(generation_.has_value(), sw::ConditionsNotMet);
    PinStore().Demand(generation_->management);
    // Replacing a key also takes the rule of the old one. The lookup comes first because indexing
    // the map would insert a rule for an unused number.
    if (management_.contains(command.p2)) PinStore().Demand(management_[command.p2]);
    RsaKey key = RsaKey::Generate(generation_->bits);
    // Copied before the key is moved into its slot.
    const Bytes answer = key.modulus;
    StoreKey(command.p2, std::move(key), generation_->use, generation_->management);
    // One preparation serves one key. A refusal further up leaves it in place, so the command can
    // be repeated once the PIN is verified.
    generation_.reset();
    return answer;
}

Answer AetApplet::ImportKey(const Command& command) {
    Require(command.p1 == 0x03 && command.p2 == 0, sw::WrongParameters);
    const TlvList parameters(command.data);
    Require(parameters.Get(kKeyKind) == Bytes{kImportedKey}, sw::WrongData);
    auto [use, management] = KeyRules(parameters);
    PinStore().Demand(management);
    // The path uses one identifier twice: the directory that Issue creates, and a file of the same
    // number inside it, which has to be created before the import.
    File* transfer = Files().Find({kTransferFile, kTransferFile});
    Require(transfer != nullptr, sw::FileNotFound);
    RsaKey key = FromPkcs8(transfer->content);
    RequireKeySize(key.modulus.size() * 8);
    // Takes the lowest number without a private or secret key: with 0 and 1 in use, the new key
    // goes to 2. The answer does not tell the number.
    uint8_t number = 0;
    while (number < kKeyNumbers && Keys().contains(number)) ++number;
    Require(number < kKeyNumbers, sw::NoMemory);
    // The file keeps what was written into it: wiping it is up to whoever wrote the key there.
    StoreKey(number, std::move(key), std::move(use), std::move(management));
    return {};
}

Answer AetApplet::DeleteKey(const Command& command) {
    Require(command.p1 == 0x00 || command.p1 == 0x02, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    const uint8_t number = command.p2;
    const bool privateHalf = command.p1 == 0x02;
    // Has to come before the rule is looked up: StoreKey and Issue set a rule with each key, so
    // indexing the map then finds one instead of inserting it.
    Require(privateHalf ? Keys().contains(number) : publicKeys_.contains(number), sw::ReferenceNotFound);
    PinStore().Demand(management_[number]);
    if (privateHalf) {
        Keys().erase(number);
    } else {
        publicKeys_.erase(number);
    }
    // The rule still guards the half that remains, and goes only with the last one.
    if (!Keys().contains(number) && !publicKeys_.contains(number)) management_.erase(number);
    return {};
}

// P1 is the key number, and P2 picks the modulus (01) or the exponent (02). No PIN is demanded,
// and the answer stays available after the private half is deleted.
Answer AetApplet::ReadPublicKey(const Command& command) {
    Require(command.p2 == 0x01 || command.p2 == 0x02, sw::WrongParameters);
    const auto key = publicKeys_.find(command.p1);
    Require(key != publicKeys_.end(), sw::ReferenceNotFound);
    return command.p2 == 0x01 ? key->second.modulus : key->second.exponent;
}

Answer AetApplet::ChooseKey(const Command& command) {
    return ManageSecurityEnvironment(AetKeyChoice(command));
}

Answer AetApplet::UseKey(const Command& command) {
    const bool signs = command.P1P2() == pso::Sign;
    Require(signs || command.P1P2() == pso::Decipher, sw::WrongParameters);
    // The key was chosen by an earlier command through ChooseKey, separately for signing and for
    // deciphering.
    const KeySlot& key = ChosenKey(signs ? mse::Signature : mse::Confidentiality);
    if (signs) return key.rsa->SignPadded(command.data);
    Cursor in(command.data);
    // The cryptogram follows a padding indicator byte of 00, so a 2048-bit key takes 257 bytes of
    // data.
    in.Expect({0x00});
    return key.rsa->DecryptPadded(in.TakeRest());
}

// Installs the applet like any other and then fetches the instance to fill it. The serial number
// is that of a default profile.
std::unique_ptr<Card> IssueJavaAet(const JavaAetIssue& issue) {
    auto card = MakeBlankCard();
    InstallApplet(*card, Hex("a000000063504b43"), Hex(AetApplet::kAid));
    dynamic_cast<AetApplet&>(card->InstalledApplet(AetApplet::kAid)).Issue(Profile{}.chipSerial, issue.secretKey);
    return card;
}

}  // namespace sim::java
