/*
 * Runs a PKCS#15 application on a card: opening reads its directories, and their entries become
 * PIN and key objects whose work comes back here as card commands. The Family record and the
 * virtual methods carry what differs between card families, so the flows for storing keys,
 * unblocking and ciphering are shared. File ids count from the card's current DF, so operations
 * select the application, or a DF below it, before they touch a file. A new key pair gets its
 * files first and its directory entries last, and the files are erased again if filling or listing
 * them fails.
 */
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "lib/cards/apdu_builder.h"

#include <typeinfo>

#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/cards/pin/pin_status.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/tokens/timecos/timecos_p15_token_key.h"

namespace tul {
namespace {

using pkcs15::Tolerate;

// FindFreeFileId passes over this id in whatever DF it searches, even if the card has no such
// file.
constexpr uint16_t kReservedFileId = 0x0030;
// The low byte of a private key's file id is its key reference, so the first pair in an empty
// application gets reference 1.
constexpr uint16_t kFirstKeyFile = 0x0001;
constexpr size_t kShortKeyBits = TimeCOSP15Token::kKeyLimits.rsaBits->min;
constexpr size_t kLongKeyBits = TimeCOSP15Token::kKeyLimits.rsaBits->max;
constexpr size_t kPinSize = TimeCOS::kPinSize;

// Class, instruction and parameters only. UnlockUserPin adds the length byte itself where it
// builds the text for the MAC.
constexpr auto kUnblock = "842c0002";
// Leads the plain text of the unblock command, before the two filled PINs.
constexpr uint8_t kUnblockData = 0x10;
// Half a DES block: UnlockUserPin adds four zero bytes to make the MAC's starting value.
constexpr size_t kChallengeSize = 4;
constexpr size_t kMacSize = 4;

constexpr auto kInstallSecretKey = "80e30000";
// ImportSecretKey gives out key numbers from here up to 255 and none below.
constexpr uint8_t kFirstSecretKey = 4;

// The PIN 1234 becomes 31 32 33 34 FF FF FF FF. An empty PIN becomes eight FF bytes without an
// error, so a caller that must not send one has to test for it. More than 8 bytes throw the same
// message as the PIN scheme.
Blob Filled(const Blob& pin) {
    if (pin.size() > kPinSize) throw PinLenRangeException("wrong PIN length", "SCardPIN::VerifyPin");
    return FilledPin(pin, kPinSize, 0xFF);
}

// The family of plain TimeCOS cards. The two members left out keep their defaults: secret keys lie
// in the application itself, and RSA keys have one of the two end sizes. A place with DF 0 is the
// application too, so the search for a certificate's file starts there at 4051 and for a data
// object's at 5061.
const TimeCOSP15Token::Family kTimeCOS{
    .layout = TimeCOSP15Token::FamilyLayout({.className = "TimeCOSP15Token",
                                             .valuePathSize = {2, 2},
                                             .changesEntriesOfAnyPath = true,
                                             .changesDataEntriesOfAnyPath = true,
                                             .certificates = {0, 0x4051},
                                             .data = {0, 0x5061}}),
    .pinsInApplication = true,
    // The old and the new value go to the card filled with FF to 8 bytes, in one command for a change, which goes to
    // the PIN pad if either is empty. To VERIFY, 6984 is no more than a refusal.
    .pinScheme = {.limits = {0, kPinSize},
                  .emptyPin = EmptyPin::Passes,
                  .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0xFF, .padTo = kPinSize},
                  .wrongLengthWhere = "SCardPIN::VerifyPin",
                  .verify = {.header = "002000", .status = kVerifyStatus, .where = "SCardPIN::VerifyPin"},
                  .change = {.header = "802400", .status = kVerifyStatus, .where = "SCardPIN::VerifyPin"},
                  .changeMethod = PinChangeMethod::OneCommand,
                  .pinPadChange = PinPadChange::EitherEmpty},
};

}  // namespace

Blob TimeCOSUnblockKey() {
    constexpr auto kSetting = "TIMECOS_UNBLOCK_KEY";
    constexpr size_t kKeySize = 16;
    const std::string text = ReadRegistryString(kSetting).value_or("6B4D52F0A3197C2E85D04BA6F91E3C07");
    // The setting must be exactly 32 hex digits, which give 16 key bytes. Checking before the
    // conversion makes a mistyped setting fail under its own name, not as a refusal by the card.
    if (text.size() != 2 * kKeySize || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw SmartcardException(std::string("wrong value in the setting ") + kSetting, "TimeCOSP15Token");
    }
    return hex2blob(text);
}

bool DetectTimeCOSP15Token(ISCardOS& os) {
    // The class is compared first, so a card on another OS is not asked for its profile here.
    return typeid(os) == typeid(TimeCOS) && HoldsInstalledProfile(os);
}

bool HoldsInstalledProfile(ISCardOS& os) {
    try {
        return os.GetTokenProfileType() == TokenProfileType::PKCS15;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateTimeCOSP15Token(ISCardOS& os) {
    return tulnew<TimeCOSP15Token>(os);
}

// The fields set here replace whatever the family put in them; the others pass through unchanged.
PKCS15Layout TimeCOSP15Token::FamilyLayout(PKCS15Layout layout) {
    layout.publicKeyFiles = true;
    layout.erasure = kErasureGoesOn;
    layout.unknownPublicKey = "DeletePrKey";
    layout.pinLengthsByPosition = true;
    layout.sizesOnlyValues = true;
    layout.keepsAbsentAttributes = true;
    layout.directoryWrites = PKCS15Layout::DirectoryWrites::Moved;
    return layout;
}

// Open runs in the body, when this class's overrides are already in force. A derived class that
// came through here would have its card read with the overrides of this class, not its own.
TimeCOSP15Token::TimeCOSP15Token(ISCardOS& os) : TimeCOSP15Token(os, kTimeCOS) {
    Open();
}

// The base is built before family_, so the layout has to come from the parameter and not from the
// member.
TimeCOSP15Token::TimeCOSP15Token(ISCardOS& os, const Family& family)
    : PKCS15Token(os, family.layout), family_(family) {}

void TimeCOSP15Token::Open() {
    const Guard guard(*this);
    SelectPKCS15Application();
    ReadPKCS15Structure();
}

// Classes derived from TimeCOS pass. On any other OS the token fails only when it first needs a
// command of TimeCOS.
TimeCOS& TimeCOSP15Token::GetTimeCOS() {
    auto* timeCOS = dynamic_cast<TimeCOS*>(&GetCardOS());
    if (!timeCOS) throw SmartcardException("wrong OS type", "TimeCOSP15Token");
    return *timeCOS;
}

Blob TimeCOSP15Token::ReadODFFile() {
    SelectPKCS15Application();
    return GetCardOS().ReadBinary(short2blob(pkcs15::kODFFile));
}

void TimeCOSP15Token::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting files alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    // A reset card is no longer in the application, and file ids would then be looked up in the
    // wrong DF.
    SelectPKCS15Application();
}

// The private key is made from a blank object by the virtual MakeTokenKey, so a derived family
// supplies its own key class. Kinds other than private and secret give null, which the caller has
// to expect.
std::unique_ptr<IKey> TimeCOSP15Token::NewKey(KeyKind kind) {
    const Lock lock(lock_);
    if (kind == KeyKind::Private) return MakeTokenKey(PKCS15PrivateKeyObject());
    if (kind == KeyKind::Secret) return tulnew<P15TokenBlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

// The content 00 03 30 01 05 FF gives the body 30 01 05; what follows the stated length is
// ignored. With 00 05 in front of the same four bytes the body would be cut short, and the result
// is empty.
Blob TimeCOSP15Token::BodyOfDirectoryFile(const Blob& content) const {
    constexpr size_t kPrefixSize = 2;
    if (content.size() < kPrefixSize) return {};
    const size_t length = blob2short(content.slice(0, kPrefixSize));
    if (content.size() < kPrefixSize + length) return {};
    return content.slice(kPrefixSize, length);
}

std::unique_ptr<ITokenPIN> TimeCOSP15Token::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                    size_t /*index*/) {
    // The reference sent to the card is the second byte, so an entry with fewer than two bytes
    // gives no PIN.
    if (pin.pinReference.size() < 2) return nullptr;
    const PinKind kind = AsText(label) == "SO-PIN" ? PinKind::SO : PinKind::User;
    const Blob path = family_.pinsInApplication ? applicationId_ : Blob();
    return std::make_unique<SCardPIN>(*this, kind, pin_flag::All, pin.pinReference[1], path, family_.pinScheme);
}

std::unique_ptr<IKey> TimeCOSP15Token::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // An entry without a reference is taken to mean key 1, the number that goes with the first key
    // file, 0001.
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<TimeCOSP15TokenKey>(*this, info);
}

std::unique_ptr<IKey> TimeCOSP15Token::MakeSecretKey(const PKCS15SecretKeyObject& object) {
    PKCS15SecretKeyInfo info = KeyInfoOf(object);
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<P15TokenBlockCipherKey>(*this, info);
}

// The PIN lengths and the key setting are checked before the first APDU goes out. The application
// is selected before the challenge is fetched, so that no other command comes between the
// challenge and the command that uses it.
void TimeCOSP15Token::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    constexpr auto kWhere = "TimeCOSP15Token::UnlockUserPin";
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    // 1 + 8 + 8 = 17 bytes, which padding brings to 24, three DES blocks.
    const Blob block = Blob{kUnblockData} + Filled(soPin) + Filled(newPin);
    const Blob key = TimeCOSUnblockKey();

    SelectPKCS15Application();
    Require(card.SendAPDU(hex2blob(iso7816::kGetChallenge), {}, static_cast<uint8_t>(kChallengeSize)),
            "Get Challenge failed", "TimeCOS::ExternalAuthenticate");
    const Blob challenge = card.GetResponse();
    if (challenge.size() != kChallengeSize)
        throw SmartcardException("Get Challenge failed", "TimeCOS::ExternalAuthenticate");
    // An empty value elsewhere asks for the PIN pad, but here the host has to encipher the PIN
    // itself. Filled has already made eight FF bytes of it, which would otherwise become the new
    // PIN.
    if (newPin.empty()) throw SmartcardException("PINPAD not supported.", kWhere);

    const Blob header = hex2blob(kUnblock);
    const Blob cryptogram = des::EncryptEcb(key, des::Pad(block));
    // The MAC covers header, length and cryptogram, and the length must already count the MAC: 24
    // + 4 = 28, so the text starts 84 2C 00 02 1C. This blob only feeds the MAC; header and data
    // are sent separately.
    const Blob command = header + Blob{static_cast<uint8_t>(cryptogram.size() + kMacSize)} + cryptogram;
    // Starting from the challenge ties the MAC to this one exchange; the same command would not
    // match another challenge.
    const Blob iv = challenge + Blob(des::kBlockSize - kChallengeSize, 0x00);
    const Blob mac = des::RetailMac(key, des::Pad(command), iv).slice(0, kMacSize);
    const StatusWord status = card.SendAPDU(header, cryptogram + mac);
    // Tested ahead of the general check so that a PIN that is still usable gets its own message.
    if (status == sw::ConditionsNotSatisfied) throw SmartcardException("User PIN is not locked", kWhere, status);
    RequirePinAccepted(status, kChangeStatus, "SCardPIN::SetPINValue");
}

void TimeCOSP15Token::ChangeSOPin(const Blob& /*oldPin*/, const Blob& /*newPin*/) {
    throw SmartcardException("function not supported.", "TimeCOSP15Token::ChangeSOPin");
}

int32_t TimeCOSP15Token::GetSOPinRetries() {
    const Guard guard(*this);
    // Called for its failure when the token has no SO PIN; the PIN itself is not needed.
    GetSOPin();
    return -1;
}

Blob TimeCOSP15Token::ReadEF(const Blob& path) {
    const Guard guard(*this);
    if (!puKDF_.FindByPath(path)) return PKCS15Token::ReadEF(path);
    return ReadFile(path);
}

// Gives the path of a file still to be made. In the application it is the bare id: if 4051 is
// taken, a certificate gets 4052. With a DF the path is the DF's id and then the file's. Kinds
// other than DODF use the certificates' place.
Blob TimeCOSP15Token::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    const PKCS15Layout::Place place = kind == DirectoryKind::DODF ? layout_.data : layout_.certificates;
    const Blob df = place.df == 0 ? Blob() : short2blob(place.df);
    return df + FindUnnamedFile(df, place.firstEF, [&](const Blob& file) { return df + file; });
}

// Tries to select one id after another and returns the first that the card reports as not found.
// An id that can be selected is taken. The result is empty when the ids run out, so callers must
// test for that.
Blob TimeCOSP15Token::FindFreeFileId(const Blob& df, uint16_t start) {
    ISCardOS& os = GetCardOS();
    for (uint16_t id = start; id != pkcs15::kNoFileId; ++id) {
        // The ids of the directory files are kept free only in the application itself; inside
        // another DF they name different files.
        if (id == kReservedFileId || (df.empty() && IsDirectoryFileId(short2blob(id)))) continue;
        // Repeated in each round because the selections before it may have moved the card's
        // current DF, and the DF is looked up from the application.
        SelectPKCS15Application();
        if (!df.empty()) os.SelectFile(SelectType::DF, df);
        try {
            os.SelectFile(SelectType::EF, id);
        } catch (const SmartcardException& error) {
            // A file that the card fails to look for is passed over, never written over; a card that has gone fails
            // the next selection of the application.
            if (error.code() == sw::FileNotFound) return short2blob(id);
        }
    }
    return {};
}

void TimeCOSP15Token::CreateFileFor(const Blob& fileId, const FileImage& file) {
    if (file.valueOf != DirectoryKind::CDF) return PKCS15Token::CreateFileFor(fileId, file);
    GetTimeCOS().CreateBinaryEF(blob2short(fileId), pkcs15::FileSize(file.content.size()));
}

void TimeCOSP15Token::EraseKey(const PKCS15KeyObject& key) {
    // Returns without an error, so the deletion of the object can go on although the key stays on
    // the card. ImportSecretKey looks only at listed keys and may later give the same number to a
    // new one.
    if (dynamic_cast<const PKCS15SecretKeyObject*>(&key)) return;
    PKCS15Token::EraseKey(key);
}

// 1536 bits pass only if the family sets keySizesBetween; plain TimeCOS takes 1024 or 2048 and
// nothing else.
void TimeCOSP15Token::RequireKeySize(size_t bits) const {
    const bool fits = family_.keySizesBetween ? bits >= kShortKeyBits && bits <= kLongKeyBits
                                              : bits == kShortKeyBits || bits == kLongKeyBits;
    if (!fits) Fail("bad key size", "GenerateKeyPair");
}

// If the card has no file 0003 but a directory still names it, the search goes on from 0004. Never
// returns an empty id: when nothing is left up to `last`, it throws.
Blob TimeCOSP15Token::FindUnnamedFile(const Blob& df, uint16_t start, const std::function<Blob(const Blob&)>& pathOf,
                                      uint16_t last) {
    const auto named = [&](const Blob& path) {
        return prKDF_.FindByPath(path) || puKDF_.FindByPath(path) || cDF_.FindByPath(path) || dODF_.FindByPath(path);
    };
    // The counter is wider than a file id, so adding one to the highest id ends the loop and does
    // not wrap to 0.
    for (uint32_t id = start; id <= last;) {
        Blob found = FindFreeFileId(df, static_cast<uint16_t>(id));
        // FindFreeFileId knows nothing of `last`, so an id beyond it has to be caught here.
        if (found.empty() || blob2short(found) > last) break;
        if (!named(pathOf(found))) return found;
        id = blob2short(found) + 1u;
    }
    Fail("no free file id", "FindFreeFileId");
}

TimeCOSP15Token::KeyFiles TimeCOSP15Token::NewKeyFiles() {
    // The card generates into private-key EF 00nn, nn being the key's number.
    constexpr uint16_t kLastPrivateKeyFile = 0x00FF;
    const auto pathOf = [this](const Blob& file) { return PathOf(file); };
    const Blob privateKey = FindUnnamedFile({}, kFirstKeyFile, pathOf, kLastPrivateKeyFile);
    // Neither file exists yet, so a search from the same start could return the private key's id
    // again. With the private key in 0005 it starts at 0006, and the pair's reference is 05.
    const Blob publicKey = FindUnnamedFile({}, static_cast<uint16_t>(blob2short(privateKey) + 1), pathOf);
    return {privateKey, publicKey};
}

void TimeCOSP15Token::CreateKeyFiles(const KeyFiles& files, size_t bits) {
    TimeCOS& os = GetTimeCOS();
    os.CreatePrivateKeyEF(blob2short(files.privateKey), bits);
    os.CreatePublicKeyEF(blob2short(files.publicKey), bits);
}

// The key number passed to the card is the low byte of the private key's file id, so that file
// must exist already. What the card returns is written unchanged to the public key's file.
void TimeCOSP15Token::GenerateOnCard(const KeyFiles& files, size_t bits) {
    const Blob publicKey = GetTimeCOS().GenerateRSA(bits, files.Reference());
    UpdateEF(files.publicKey, publicKey);
}

void TimeCOSP15Token::ImportOnCard(const KeyFiles& files, const RSAKeyParts& parts, const Blob& /*privateExponent*/) {
    // One length byte is enough for these parts: a prime of a 2048-bit key has about 128 bytes.
    const auto part = [](uint8_t tag, const Blob& value) {
        return Blob{tag, static_cast<uint8_t>(value.size())} + value;
    };
    const Blob modulus = parts.UnsignedModulus();
    namespace file = timecos_public_key;
    // A 2048-bit modulus has 256 bytes, more than one length byte can state, so the modulus is
    // marked with a code for its size.
    const uint8_t lengthCode = parts.modulusBits > kShortKeyBits ? file::kLongModulus : file::kShortModulus;
    UpdateEF(files.publicKey,
             Blob{file::kModulusTag, lengthCode} + modulus + part(file::kExponentTag, parts.publicExponent));
    // The five CRT values are enough for the private operation, so the private exponent is not
    // written; the parameter is there for overrides.
    UpdateEF(files.privateKey, part(0x71, parts.primeQ) + part(0x51, parts.dQ) + part(0x70, parts.primeP) +
                                   part(0x50, parts.dP) + part(0x49, parts.qInv));
}

// `fill` writes the keys into the new files, and `describe` turns the private key's path into the
// directory entries. Both must leave the references and the public key's path to this method,
// which sets them afterwards.
template <class Fill>
void TimeCOSP15Token::StoreNewKeyPair(size_t bits, Fill fill,
                                      const std::function<PKCS15KeyPair(const Blob&)>& describe) {
    // The directories are checked before any file is made, so a failure up to here leaves nothing
    // to erase.
    RequireKeyDirectories();
    GetPuKDFPath();
    RequireUnchanged(DirectoryKind::PuKDF);
    SelectKeyDF();
    const KeyFiles files = NewKeyFiles();
    const auto eraseFiles = [&] {
        // Each file is erased in a call of its own, so that trouble with one does not keep the
        // other from being erased.
        for (const Blob& file : {files.publicKey, files.privateKey}) Tolerate([&] { EraseValue(PathOf(file)); });
    };
    try {
        // The search for free ids has selected the application and other files since, and the new
        // files must go into the key DF.
        SelectKeyDF();
        CreateKeyFiles(files, bits);
        fill(files);
    } catch (...) {
        eraseFiles();
        throw;
    }
    PKCS15KeyPair pair = describe(PathOf(files.privateKey));
    pair.privateKey.keyReference = {files.Reference()};
    // The public key is found by the path of its own file and carries no key number.
    pair.publicKey.keyReference.clear();
    pair.publicKey.path().efidOrPath = PathOf(files.publicKey);
    // Listed only now, so that no entry names files that were never filled.
    try {
        StoreKeyPair(pair);
    } catch (...) {
        eraseFiles();
        throw;
    }
}

void TimeCOSP15Token::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                      size_t bits) {
    const Guard guard(*this);
    RequireKeySize(bits);
    StoreNewKeyPair(
        bits, [&](const KeyFiles& files) { GenerateOnCard(files, bits); },
        [&](const Blob& path) {
            // A generated pair can always sign and decrypt, whatever usage was asked for.
            return DescribeGeneratedKeyPair(NameOnly(privateAttributes), NameOnly(publicAttributes), {.path = path},
                                            bits);
        });
}

void TimeCOSP15Token::ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                          const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    // Larger keys get closer checks with messages of their own, and RequireKeySize still decides
    // afterwards. 3072 bits with primes of equal length end here as too large; 512 bits skip this
    // block and fail below; 1536 bits depend on the family.
    if (parts.modulusBits > kShortKeyBits) {
        constexpr size_t kMaxPrimeDifference = 4;
        const size_t difference = parts.lenP > parts.lenQ ? parts.lenP - parts.lenQ : parts.lenQ - parts.lenP;
        if (difference > kMaxPrimeDifference) throw SmartcardException("bad key size", "");
        if (parts.modulusBits > kLongKeyBits) throw SmartcardException("key size too large", "");
    }
    RequireKeySize(parts.modulusBits);
    StoreNewKeyPair(
        parts.modulusBits, [&](const KeyFiles& files) { ImportOnCard(files, parts, d); },
        [&](const Blob& path) {
            return DescribeImportedKeyPair(privateAttributes, publicAttributes, {.path = path}, parts.modulusBits);
        });
}

void TimeCOSP15Token::ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) {
    const Guard guard(*this);
    if (record.cipherName != "DES" && record.cipherName != "TripleDES" && record.cipherName != "AES") {
        Fail("wrong algorithm id", "ImportSecretKey");
    }
    GetSKDFPath();
    RequireUnchanged(DirectoryKind::SKDF);
    // The key numbers of the card's key file are those of the listed keys: a number in use would replace that key.
    uint8_t number = kFirstSecretKey;
    const auto inUse = [&](uint8_t candidate) {
        return sKDF_.Find(
            [&](const PKCS15SecretKeyObject& key) { return ReferenceByte(key.keyReference) == candidate; });
    };
    // With 4, 5 and 7 listed the new key gets 6. The test for 255 comes before the increment,
    // which would otherwise wrap to 0 and leave the permitted range.
    while (inUse(number)) {
        if (number == UINT8_MAX) Fail("no free key reference", "ImportSecretKey");
        ++number;
    }

    SelectPKCS15Application();
    // The path stored with the key must be the DF in which it is installed, because UseSecretKey
    // selects that path before it names the key number.
    Blob path = applicationId_;
    if (family_.secretKeyDF != 0) {
        path = short2blob(family_.secretKeyDF);
        GetCardOS().SelectFile(SelectType::DF, path);
    }
    const Blob data = hex2blob("05") + Blob{number} + hex2blob("101110100000FF33") + value;
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kInstallSecretKey), data);
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Install secret key failed", std::string(layout_.className) + "::ImportSecretKey",
                                 status);
    }
    // Listed only after the card has accepted the key. The entry is also what keeps later imports
    // off this number.
    StoreSecretKey(DescribeSecretKey(record, {.keyReference = {number}, .path = path}));
}

// Fails for any reference, unlike EraseKey, which passes over a secret key in silence.
void TimeCOSP15Token::DeleteSecretKey(const Blob& /*reference*/) {
    Fail("Data Object not found", "DeleteSecretKey");
}

Blob TimeCOSP15Token::EncipherOnCard(const Blob& data) {
    return GetTimeCOS().Encipher(data);
}

// The DF comes first because the card looks for the key number in the current one; then MSE
// chooses key and algorithm, and the cipher command uses that choice. Encryption goes through a
// virtual method, decryption straight to the card OS.
Blob TimeCOSP15Token::UseSecretKey(const Blob& keyPath, uint8_t keyReference, std::string_view cipher, bool encrypt,
                                   const Blob& data) {
    const Guard guard(*this);
    SelectPKCS15Application();
    // A key whose path is the application's name lies in the DF just selected, which no path of file ids reaches.
    if (keyPath != applicationId_) GetCardOS().SelectFile(SelectType::DF, keyPath);
    const Blob header = hex2blob(encrypt ? "002281b8" : iso7816::kSetCipherKey);
    // Any name other than AES, the empty one included, selects 01.
    const uint8_t algorithm = cipher == "AES" ? 0x03 : 0x01;
    // For AES with key number 4 the data is 80 01 03 83 01 04.
    if (!sw::IsSuccess(GetCardAccess().SendAPDU(header, Blob{0x80, 0x01, algorithm, 0x83, 0x01, keyReference}))) {
        Fail("MSE failure (Mode SET)", encrypt ? "Encrypt" : "Decrypt");
    }
    return encrypt ? EncipherOnCard(data) : GetCardOS().Decipher(data);
}

// Names no cipher and so gets algorithm 01; an AES key has to be used through EncryptOverload.
Blob TimeCOSP15Token::Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) {
    return UseSecretKey(keyPath, keyReference, {}, true, data);
}

// As with Encrypt, an AES key needs the overload that takes the cipher's name.
Blob TimeCOSP15Token::Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) {
    return UseSecretKey(keyPath, keyReference, {}, false, data);
}

Blob TimeCOSP15Token::EncryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data,
                                      std::string_view cipher) {
    return UseSecretKey(keyPath, keyReference, cipher, true, data);
}

Blob TimeCOSP15Token::DecryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data,
                                      std::string_view cipher) {
    return UseSecretKey(keyPath, keyReference, cipher, false, data);
}

}  // namespace tul
