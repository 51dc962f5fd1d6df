/*
 * Runs an ACOS card as a token whose objects are listed in a directory of records: it loads PINs
 * and keys, generates and imports keys with raw commands, signs on the card and runs DES ciphers
 * on the host. A Model holds what differs between the profiles, and ACOSzrECCProfile adds a second
 * application, with current_ telling which one is selected. A new key goes through a Store method,
 * which is handed a callback that writes the key under the number it gets. Files are not deleted,
 * so entries of the type FailedWrite keep used numbers from being taken again.
 */
#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "lib/cards/device_failure.h"

#include <algorithm>
#include <array>
#include <set>

#include "lib/cards/os/card_os_kind.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/crypto/block/block_cipher.h"
#include "lib/crypto/where_text.h"
#include "lib/math/integer.h"
#include "lib/os/encoded_block.h"
#include "lib/tokens/acos/acos_file_profile.h"
#include "lib/tokens/acos/acos_pins.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

constexpr uint8_t kUserPin = ACOS::kZrUserPin;
constexpr uint8_t kSoPin = ACOS::kZrSOPin;
constexpr uint16_t kFirstKeyNumber = 0x81;
// Ends the search for a free number and is not handed out itself: the last one that can be is
// 0xFFFE.
constexpr uint16_t kNoKeyNumber = 0xFFFF;
constexpr size_t kRSABits = 1024;
constexpr uint16_t kVersionFile = 0x0005;
constexpr size_t kECFlagOffset = 13;
constexpr uint8_t kECFlag = 'E';

// The data of the key commands, with the bytes that name the key and the PIN that guards its use still to be set.
constexpr auto kRSAInstallHeader = "C315FFFFFFFF0000FFFF810000FE068100020F5A0F0000";
constexpr auto kCorporateECInstallHeader = "C315FFFFFFFF0000FFFF81000008068100020F5A0F0000";
constexpr auto kECApplicationInstallHeader = "C315FFFFFFFF0000FFFF8100002e078100020F5A0F0000";
// Counted from the start of the whole command like the offsets below, this is byte 17 of the
// template, counted from zero. Its 02 is replaced by the curveByte of the chosen row.
constexpr size_t kCurveByte = 22;
constexpr auto kKeyLink = "C505FFFFFF0000";
constexpr auto kGenerate = "004600FF00";
constexpr auto kPrivateExponent = "C4FFFF00000393FFFF";
constexpr auto kModulus = "C6FFFF0000";
constexpr std::string_view kInstallData = ACOS::kInstallValue;
// The command's four header bytes and its length byte come first, so offset 7 is byte 2 of the
// template, the first FF. The number, the guard and the two lengths together replace all the FF
// bytes of an install template.
constexpr size_t kKeyNumberByte = 7;
constexpr size_t kKeyLengthBytes[] = {8, 13};
constexpr size_t kKeyGuardByte = 10;

using ECSize = ACOSzrProfile::ECSize;

/// The corporate profile makes a key on the largest curve that the size reaches.
constexpr ECSize kCorporateECSizes[] = {{256, SIZE_MAX, 256, 0x42}, {192, 255, 192, 0x40}, {160, 191, 160, 0x41}};
/// The profile with an EC application takes only the sizes of its curves, with other codes.
constexpr ECSize kECApplicationSizes[] = {{192, 192, 192, 0x40}, {224, 224, 224, 0x41}, {256, 256, 256, 0x42}};

constexpr size_t kLargestRSABits = 2048;
constexpr SizeRange kCorporateRSA{kRSABits, kRSABits};
constexpr SizeRange kTwoApplicationsRSA{kRSABits, kLargestRSABits};

/// The curves by the size of their points: the two profiles' cards are of different generations.
constexpr TokenCurve kCorporateCurves[] = {{"SECGp160r1", 160}, {"ANSIp192r1", 192}, {"SECGp256k1", 256}};
// The same size means another curve here: 256 bits is ANSIp256r1, but SECGp256k1 in the corporate
// table. A key must therefore get the table of its own profile, or its public point would be put
// on the wrong curve.
constexpr TokenCurve kECApplicationCurves[] = {
    {"SECGp160r1", 160}, {"ANSIp192r1", 192}, {"SECGp224r1", 224}, {"ANSIp256r1", 256}};

/// The manager offers the curves of the rows, the smallest first, and the ends of the RSA sizes.
template <size_t N>
constexpr std::array<size_t, N> OfferedECBits(const ECSize (&sizes)[N]) {
    // The rows may stand in any order, and the corporate ones begin with the largest: 256, 192,
    // 160 comes out as 160, 192, 256. The limits of the two applications take front() and back()
    // as the ends of their range, so they depend on the sorting.
    std::array<size_t, N> bits{};
    std::ranges::transform(sizes, bits.begin(), &ECSize::fieldBits);
    std::ranges::sort(bits);
    return bits;
}

constexpr size_t kCorporateOfferedRSA[] = {kCorporateRSA.min};
constexpr auto kCorporateOfferedEC = OfferedECBits(kCorporateECSizes);
constexpr auto kTwoApplicationsOfferedRSA = OfferedEnds(kTwoApplicationsRSA);
constexpr auto kTwoApplicationsOfferedEC = OfferedECBits(kECApplicationSizes);

// A corporate card that supports EC keys is offered no RSA keys, and only its 256-bit curve to the module.
constexpr KeyLimits kCorporateRSALimits{.rsaBits = kCorporateRSA, .offeredRSABits = kCorporateOfferedRSA};
constexpr size_t kCorporateModuleCurveBits = 256;
constexpr KeyLimits kCorporateECLimits{.ecBits = SizeRange{kCorporateModuleCurveBits, kCorporateModuleCurveBits},
                                       .offeredECBits = kCorporateOfferedEC,
                                       .curves = kCorporateCurves,
                                       .defaultCurveBits = kCorporateModuleCurveBits,
                                       .signsGivenHash = true,
                                       .offersECFirst = true};
// Asked for no curve, the EC application makes its 224-bit keys.
constexpr KeyLimits kTwoApplicationsLimits{
    .rsaBits = kTwoApplicationsRSA,
    .offeredRSABits = kTwoApplicationsOfferedRSA,
    .ecBits = SizeRange{kTwoApplicationsOfferedEC.front(), kTwoApplicationsOfferedEC.back()},
    .offeredECBits = kTwoApplicationsOfferedEC,
    .curves = kECApplicationCurves,
    .defaultCurveBits = 224,
    .offersECFirst = true};

constexpr std::string_view kCorporateEnvironment = kAcosECSignEnvironment;
constexpr auto kECApplicationEnvironment = "002241b6068401ff800114";

/// The corporate profile in that application.
constexpr ACOSzrProfile::Model CorporateModel(std::string_view aid, bool mayBeMissing) {
    // The values follow the order of Model's members. The last two are the limits without and with
    // EC support, between which GetKeyLimits chooses.
    return {"ACOSzrProfile",
            aid,
            mayBeMissing,
            kCorporateRSA,
            kCorporateECSizes,
            "key size too small",
            kCorporateECInstallHeader,
            kCorporateRSALimits,
            kCorporateECLimits};
}

constexpr ACOSzrProfile::Model kCorporate = CorporateModel(ACOS::kMainApplication, true);
constexpr ACOSzrProfile::Model kKlvd = CorporateModel(ACOS::kKlvdApplication, false);
// The same limits stand in both places, since this profile has RSA and EC keys side by side and
// the choice in GetKeyLimits must make no difference.
constexpr ACOSzrProfile::Model kTwoApplications{
    "ACOSzrECCProfile",          ACOS::kMainApplication, false,
    kTwoApplicationsRSA,         kECApplicationSizes,    "bad key size",
    kECApplicationInstallHeader, kTwoApplicationsLimits, kTwoApplicationsLimits};

/// The whole INSTALL command of that header with that data; the offsets below count from its start.
Blob InstallCommand(std::string_view header, std::string_view hexData) {
    const Blob data = hex2blob(hexData);
    // The length is a single byte, so the data may have at most 255 bytes; the templates used here
    // are far shorter.
    return hex2blob(header) + Blob{static_cast<uint8_t>(data.size())} + data;
}

// Fills a template for one key: its number, the PIN that guards its use and its length in bytes.
// The curve byte is left to GenerateECKeyPair, as RSA templates have none.
Blob InstallHeader(std::string_view hexTemplate, uint16_t keyNumber, size_t keyBytes) {
    Blob command = InstallCommand(ACOS::kInstallHeader, hexTemplate);
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber);
    command[kKeyGuardByte] = kUserPin;
    for (const size_t offset : kKeyLengthBytes) {
        // The length goes in twice, the higher byte first and with the top bit set: 128 bytes
        // become 80 80, 256 become 81 00, and the 32 bytes of a 256-bit curve 80 20.
        command[offset] = static_cast<uint8_t>((0x8000 + keyBytes) >> 8);
        command[offset + 1] = static_cast<uint8_t>(0x8000 + keyBytes);
    }
    return command;
}

// Names the key's number once in one byte and once in two: for 0x0081 the data is C5 05 81 00 81
// 00 00.
Blob KeyLink(uint16_t keyNumber) {
    Blob command = InstallCommand(kInstallData, kKeyLink);
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber);
    command[8] = static_cast<uint8_t>(keyNumber >> 8);
    command[9] = static_cast<uint8_t>(keyNumber);
    return command;
}

Blob GenerateCommand(uint16_t keyNumber) {
    Blob command = hex2blob(kGenerate);
    // The number's low byte is P2 of the command, which carries no data.
    command[3] = static_cast<uint8_t>(keyNumber);
    return command;
}

/// The key command with a value: its template, then the value, with the lengths set.
Blob KeyValueData(std::string_view hexTemplate, uint16_t keyNumber, const Blob& value) {
    Blob data = hex2blob(hexTemplate);
    // Counts what follows the length byte itself: for a value of 128 bytes the exponent's template
    // gives 9 - 2 + 128 = 135, and the shorter one of the modulus 5 - 2 + 128 = 131.
    data[1] = static_cast<uint8_t>(data.size() - 2 + value.size());
    data[2] = static_cast<uint8_t>(keyNumber);
    // Only the nine bytes of the exponent's template have a second length, of the value alone: 00
    // 80 for 128 bytes. The modulus has a template of five bytes, and writing there would run past
    // its end.
    if (data.size() > 7) {
        data[7] = static_cast<uint8_t>(value.size() >> 8);
        data[8] = static_cast<uint8_t>(value.size());
    }
    return data + value;
}

// Drops at most one zero byte, such as the one that keeps a number positive in a signed encoding:
// 129 bytes that begin with 00 become 128. An empty number stays empty.
Blob WithoutLeadingZero(const Blob& number) {
    return !number.empty() && number[0] == 0x00 ? number.slice(1, number.size() - 1) : number;
}

void CheckRSASize(size_t bits, SizeRange sizes, const std::string& where) {
    if (bits < sizes.min) throw SmartcardException("key size too small", where);
    if (bits > sizes.max) throw SmartcardException("key size too large", where);
    // Reached only within the range: 1028 bits lie between 1024 and 2048 but make no whole number
    // of bytes.
    if (bits % 8 != 0) throw SmartcardException("bad key size", where);
}

}  // namespace

ACOSzrProfile::ACOSzrProfile(ACOS& os) : ACOSzrProfile(os, kCorporate) {
    Load();
}

// Leaves the loading to the constructors that call it, since a virtual call made from here would
// not reach the override of a derived class.
ACOSzrProfile::ACOSzrProfile(ACOS& os, const Model& model) : zrProfile(os), os_(os), model_(model) {}

ACOSklvdProfile::ACOSklvdProfile(ACOS& os) : ACOSzrProfile(os, kKlvd) {
    Load();
}

void ACOSzrProfile::Load() {
    const Guard guard(*this);
    // Comes before the application is selected, because asking the card moves it to the master
    // file or to the EC application. It also settles ecApplication_, which is tested below.
    SupportsECC();
    if (model_.mayBeMissing) {
        if (!TolerateAnswers([this] { SelectApplication(); })) return;  // A card without the profile.
        // A card with the EC application as well is the profile with two applications.
        if (ecApplication_ == 1) return;
    } else {
        // This application has to be there: if it can't be selected, the exception leaves the
        // constructor and no token is made.
        SelectApplication();
    }
    // The directory has to be read before the keys, which are made from its entries.
    ReadDirectory();
    AddPins<ACOSPIN>(kUserPin, kSoPin, hex2blob(model_.aid));
    LoadKeys();
}

void ACOSzrProfile::SelectApplication() {
    os_.SelectApp(hex2blob(model_.aid));
}

void ACOSzrProfile::ResetSecurityState() {
    const Guard guard(*this);
    // The card keeps each application's logins while another is selected: only a reset ends them.
    SCardToken::ResetSecurityState();
    // The reset leaves the card outside the profile's application, and the commands that follow
    // expect to find its records.
    SelectApplication();
}

// Asks the card until it has an answer, then gives the kept one without a command. While it asks,
// it moves the card away from the selected application, so the caller has to select its own
// afterwards, as Load does.
bool ACOSzrProfile::SupportsECC() {
    const Lock lock(lock_);
    // -1 stands for a question not yet answered, 0 and 1 for the answers.
    if (ecSupport_ != -1) return ecSupport_ == 1;
    // What the card answers is kept; a card that fails either question is told, and asked again by the next call.
    const bool flagged = ReadOr(
        [this] {
            os_.SelectMasterFile();
            const Blob version = os_.ReadBinary(kVersionFile);
            // The flag is the fourteenth byte, so a file of 13 bytes or fewer counts as having
            // none.
            return version.size() > kECFlagOffset && version[kECFlagOffset] == kECFlag;
        },
        [] { return false; });  // Then the EC application tells.
    // The EC application is not looked for in this case, so ecApplication_ is not set, and Load
    // goes on with the corporate profile for a flagged card.
    if (flagged) {
        ecSupport_ = 1;
        return true;
    }
    const bool hasApplication = ReadOr(
        [this] {
            os_.SelectApp(hex2blob(ACOS::kECApplication));
            return true;
        },
        [] { return false; });
    // The application answers both questions at once: whether EC keys are supported, and whether
    // they live in an application of their own.
    ecSupport_ = ecApplication_ = hasApplication ? 1 : 0;
    return hasApplication;
}

const KeyLimits& ACOSzrProfile::GetKeyLimits() {
    return SupportsECC() ? model_.ecCardLimits : model_.rsaCardLimits;
}

std::unique_ptr<IKey> ACOSzrProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    // The zeros are the usage, number and index of a key that is not on the card yet. MakeRSAKey
    // makes it, as ACOSzrECCProfile has its own class for such keys.
    if (kind == KeyKind::Private) return MakeRSAKey(0, 0, 0);
    if (kind == KeyKind::PrivateEC) return tulnew<ACOSECKey>(*this);
    if (kind == KeyKind::Secret) return tulnew<zrProfileBlockCipherKey>(*this);
    return nullptr;
}

std::unique_ptr<IKey> ACOSzrProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<ACOSKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

std::unique_ptr<IKey> ACOSzrProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                    size_t index) {
    if (keyType == CKK_EC) return tulnew<ACOSECKey>(*this, usage, keyReference, static_cast<int32_t>(index));
    // A type that is neither EC nor RSA gives no key rather than an exception.
    return keyType == CKK_RSA ? MakeRSAKey(usage, keyReference, index) : nullptr;
}

uint16_t ACOSzrProfile::NewKeyReference(const ProfileDirectoryEntry& entry) const {
    // A key number is also a file id, so it must not be the number of any record either.
    std::set<uint16_t> used{kUserPin, kSoPin, entry.infoRecord};
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry known = GetDirectoryEntry(index);
        used.insert({known.infoRecord, known.valueRecord});
    }
    // Takes the lowest number that is not in use: if the entries name 0x81 and 0x82, the new key
    // gets 0x83. Entries marked FailedWrite count like the others, so their numbers are passed
    // over.
    for (uint16_t number = kFirstKeyNumber; number != kNoKeyNumber; ++number) {
        if (!used.contains(number)) return number;
    }
    throw SmartcardException("No free key slot available.", "ACOSzrProfile::GetFreeKeyDF");
}

bool ACOSzrProfile::HoldsUnlistedFile(uint16_t number) const {
    // Asked only of numbers that no entry names, in the records' DF.
    if (AcosSelect(GetCardAccess(), number) == sw::FileNotFound) return false;
    // The card looks in the DFs above too, and may have found a file of the master file and gone there; an answer that
    // says neither may come from anywhere. Until the card is back, whatever comes next, a cleanup too, selects the
    // records' DF first. A number whose file is in doubt is passed over.
    awayFromRecords_ = true;
    ReturnToRecords();
    return true;
}

void ACOSzrProfile::SelectRecordFile() {
    // Costs no command unless HoldsUnlistedFile has left the card in doubt, so it can stand before
    // each write to the directory.
    if (awayFromRecords_) ReturnToRecords();
}

void ACOSzrProfile::ReturnToRecords() const {
    // Application 0 is the model's own, which differs between the corporate and the Klvd profile;
    // the other one has the same name for all.
    os_.SelectApp(hex2blob(CurrentApplication() == 0 ? model_.aid : ACOS::kECApplication));
    // Cleared only after the selection has worked. If SelectApp throws, the flag stays set and the
    // next SelectRecordFile tries again.
    awayFromRecords_ = false;
}

std::string ACOSzrProfile::Where(std::string_view operation) const {
    return WhereText(model_.className, operation);
}

void ACOSzrProfile::SendKeyCommand(const Blob& command, std::string_view error, std::string_view where) {
    Require(GetCardAccess().SendAPDU(command), error, where);
}

size_t ACOSzrProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                         size_t bits) {
    const std::string where = Where("GenerateKeyPair");
    // Checked before StoreKeyPair is called, so that a bad size is refused before a record is
    // written or a number used up.
    CheckRSASize(bits, model_.rsaBits, where);
    // Sends nothing by itself: StoreKeyPair chooses the number and calls it back.
    const KeyInstaller generate = [&](uint16_t keyNumber) {
        GenerateOnCard(keyNumber, bits / 8, InstallHeader(kRSAInstallHeader, keyNumber, bits / 8),
                       "Write RSA Key Install Header failed", where);
    };
    return StoreKeyPair(privateInfo, publicInfo, generate);
}

size_t ACOSzrProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        size_t bits) {
    const std::string where = Where("GenerateECCKeyPair");
    // The first row that covers the size wins. 200 bits fall into the corporate row from 192 to
    // 255 and give a 192-bit key; the rows of the EC application cover one size each, so there 200
    // finds none and throws.
    const auto size = std::find_if(model_.ecSizes.begin(), model_.ecSizes.end(),
                                   [&](const ECSize& row) { return bits >= row.minBits && bits <= row.maxBits; });
    if (size == model_.ecSizes.end()) throw SmartcardException(model_.ecSizeError, where);
    const KeyInstaller generate = [&](uint16_t keyNumber) {
        Blob header = InstallHeader(model_.ecInstallHeader, keyNumber, size->fieldBits / 8);
        header[kCurveByte] = size->curveByte;
        // The file takes both coordinates, twice the field's bytes: 192 / 4 = 48 for 192 bits,
        // while the install header above names 192 / 8 = 24.
        GenerateOnCard(keyNumber, size->fieldBits / 4, header, "Write ECC Key Install Header failed", where);
    };
    return StoreKeyPair(privateInfo, publicInfo, generate);
}

// Makes the EF for the public key first, then installs the key's header, links the two and has the
// card generate the pair. The link needs the file and the header under the same number, so the
// order must stay.
void ACOSzrProfile::GenerateOnCard(uint16_t keyNumber, size_t publicKeySize, const Blob& header,
                                   std::string_view headerError, std::string_view where) {
    try {
        os_.CreateEF(keyNumber, static_cast<uint16_t>(publicKeySize), false);
    } catch (const SmartcardException& error) {
        // Left by an attempt that ended, with the card pulled, before its number was kept; the card writes the EF anew.
        if (error.code() != sw::FileExists) throw;
    }
    SendKeyCommand(header, headerError, where);
    SendKeyCommand(KeyLink(keyNumber), "Write Key Link Public Key failed", where);
    SendKeyCommand(GenerateCommand(keyNumber), "Generate Keypair failed", where);
    // The card itself has just written the public key into this file, so bytes cached under the
    // number before would be stale.
    CacheRecord(keyNumber, {});
}

size_t ACOSzrProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                       const Blob& modulus, const Blob& d, const Blob& e) {
    constexpr auto kWhere = "ACOSzrProfile::ImportRSAKeyPair";
    // Counts bits, not bytes, so a modulus of 129 bytes with a leading zero still has 1024 bits
    // and passes. The two checks below leave exactly that size.
    const size_t bits = Integer::FromOctetString(modulus).BitLength();
    if (bits < kRSABits) throw SmartcardException("key size too small", kWhere);
    if (bits > kRSABits) throw SmartcardException("key size too large", kWhere);
    if (!IsAcosPublicExponent(e)) throw SmartcardException("bad public exponent", kWhere);
    // The card takes the modulus as long as the key, as its install header says.
    const Blob n = Integer::FromOctetString(modulus).GetOctetString(kRSABits / 8);
    // A sign byte would make the exponent 129 bytes long and be counted in the lengths that
    // KeyValueData sets.
    const Blob exponent = WithoutLeadingZero(d);

    // Writes the public part as a record first, then sends the header, the private exponent, the
    // link and the modulus, all under one number. An error at any step throws and leaves the rest
    // unsent.
    const KeyInstaller install = [&](uint16_t keyNumber) {
        CreateRecord(keyNumber, n, static_cast<uint16_t>(n.size()), false);
        ISCardAccess& card = GetCardAccess();
        const Blob header = InstallHeader(kRSAInstallHeader, keyNumber, n.size());
        // The command was built whole, but SendAPDU takes header and data apart: bytes 0 to 3 are
        // the header, byte 4 is the length, which is left out, and the data starts at 5.
        Require(card.SendAPDU(header.slice(0, 4), header.slice(5, header.size() - 5)),
                "Write RSA Key Install Header failed", kWhere);
        Require(card.SendAPDU(hex2blob(kInstallData), KeyValueData(kPrivateExponent, keyNumber, exponent)),
                "Write RSA Key failed", kWhere);
        SendKeyCommand(KeyLink(keyNumber), "Write Key Link Public Key failed", kWhere);
        Require(card.SendAPDU(hex2blob(kInstallData), KeyValueData(kModulus, keyNumber, n)), "Write RSA Key failed",
                kWhere);
    };
    return StoreKeyPair(privateInfo, publicInfo, install);
}

Blob ACOSzrProfile::ReadPublicKeyObj(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    // The record holds the bare modulus, as ImportRSAKeyPair writes it.
    return AcosRSAPublicKey(ReadRecord(keyReference));
}

Blob ACOSzrProfile::ReadECPublicPoint(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    // The card keeps X and Y alone, 48 bytes for 192 bits. The 04 of an uncompressed point is put
    // in front, and GetPublicKey takes it off again when it works out the curve.
    return Blob{0x04} + ReadRecord(keyReference);
}

size_t ACOSzrProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) {
    // Refused before anything is written, so a wrong algorithm uses up no number.
    if (info.cipherName != "DES" && info.cipherName != "TripleDES") {
        throw SmartcardException("wrong algorithm id", "ACOSzrProfile::ImportSecretKey");
    }
    const KeyInstaller install = [&](uint16_t valueRecord) {
        // The key is stored as a plain value and not installed as a key of the card: HostCipher
        // reads it back, and the host does the ciphering.
        CreateRecord(valueRecord, value, static_cast<uint16_t>(value.size()), true);
    };
    return StoreSecretKey(info, KeepingNumberOnRefusal(Type::SecretKey, install));
}

std::unique_ptr<IBlockCipher> ACOSzrProfile::HostCipher(uint16_t keyReference, std::string_view where) {
    // The directory, not the key list, so that a key stored since loading is found too.
    const std::vector<size_t> keys = FindEntries(Type::SecretKey);
    const auto index = std::find_if(keys.begin(), keys.end(),
                                    [&](size_t key) { return GetDirectoryEntry(key).valueRecord == keyReference; });
    // Entries without a value carry kNoRecord, so a search for that number could match one of
    // them; it is refused even if it was found.
    if (keyReference == kNoRecord || index == keys.end()) throw SmartcardException("wrong key ID", where);

    const BlockCipherKeyInfoRecord info = ReadBlockCipherKeyInfo(*index);
    Blob key = ReadRecord(keyReference);
    // The record may be longer than the key, and the info tells how much of it counts: of 24 bytes
    // with a keyLength of 16 the first 16 are used.
    if (key.size() > info.keyLength) key.resize(info.keyLength);
    std::unique_ptr<IBlockCipher> cipher = BlockCipherReg::CreateBlockCipher(info.cipherName);
    cipher->Import(key);
    // The cipher has its key by now, so this copy is wiped before its memory is given back.
    Wipe(key.data(), key.size());
    return cipher;
}

Blob ACOSzrProfile::Encrypt(uint16_t keyReference, const Blob& data) {
    return CipherOneBlock(keyReference, data, true);
}

Blob ACOSzrProfile::Decrypt(uint16_t keyReference, const Blob& data) {
    return CipherOneBlock(keyReference, data, false);
}

// Handles the first block of the data and no more: with blocks of 8 bytes, 24 bytes of data give 8
// back, and fewer than 8 throw. The key is read through HostCipher at each call and is not kept
// between calls.
Blob ACOSzrProfile::CipherOneBlock(uint16_t keyReference, const Blob& data, bool encrypt) {
    const std::string where = encrypt ? "ACOSzrProfile::Encrypt" : "ACOSzrProfile::Decrypt";
    const std::unique_ptr<IBlockCipher> cipher = HostCipher(keyReference, where);
    Blob block(cipher->GetBlockSize());
    if (data.size() < block.size()) throw SmartcardException("wrong data length", where);
    encrypt ? cipher->Encrypt(data.data(), block.data()) : cipher->Decrypt(data.data(), block.data());
    return block;
}

void ACOSzrProfile::DeleteRecord(uint16_t number) {
    // The card deletes no file: the record stays, and the entry that names it keeps it from reuse.
    CacheRecord(number, {});
}

void ACOSzrProfile::DeleteFiles(const ProfileDirectoryEntry& entry) {
    DeleteRecord(entry.infoRecord);
    DeleteRecord(entry.valueRecord);
    ProfileDirectoryEntry marker = entry;
    marker.type = Type::FailedWrite;
    // Takes a free place in the directory, as the failed object has no entry of its own. From then
    // on NewKeyReference finds the numbers there.
    SetDirectoryEntry(GetFreeRecNr(), marker);
}

void ACOSzrProfile::RestoreObj(size_t index, const ProfileDirectoryEntry& entry, const Blob& /*info*/,
                               const Blob& /*value*/) {
    // Only the entry has to be written back, since deleting left the files as they were; that is
    // why the info and the value go unused. The card must be in the records' DF for the write.
    SelectRecordFile();
    SetDirectoryEntry(index, entry);
}

// Wraps an installer so that a failure doesn't lose the number: part of a file may already be on
// the card under it, and the next key must not get the same one.
zrProfile::KeyInstaller ACOSzrProfile::KeepingNumberOnRefusal(ProfileObjectType type, KeyInstaller install) {
    return [this, type, install = std::move(install)](uint16_t number) {
        try {
            install(number);
        } catch (const Exception&) {
            try {
                // No info record is named, only the number under which the value was to be
                // written.
                DeleteFiles({type, true, kNoRecord, number});
            } catch (const Exception&) {
                // The card's refusal is the error to report.
            }
            // Stands outside the inner handler, so it passes on the installer's exception and not
            // one from DeleteFiles.
            throw;
        }
    };
}

void ACOSzrProfile::DeleteObj(size_t index) {
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    // Nothing is left to delete in a free or already marked entry, and the token's own info must
    // stay.
    if (entry.type == Type::Free || entry.type == Type::TokenInfo || entry.type == Type::FailedWrite) return;
    RequireUnchanged(index);
    SelectRecordFile();
    ProfileDirectoryEntry marker = entry;
    marker.type = Type::FailedWrite;
    // The marker is written before the lists are changed. If the card fails here, the exception
    // leaves the key or certificate listed, in step with the directory.
    SetDirectoryEntry(index, marker);
    if (entry.type == Type::PrivateKey || entry.type == Type::SecretKey) RemoveKey(index);
    if (entry.type == Type::Certificate) RemoveCertificate(index);
}

std::unique_ptr<IKey> ACOSKey::Clone() const {
    return tulnew<ACOSKey>(*this);
}

void ACOSKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSKey::ManageSecurityEnvironment";
    const std::string_view environment = AcosRSAEnvironment(usage);
    // An empty environment means that the usage has no counterpart on the card, so nothing is
    // sent.
    if (environment.empty()) throw SmartcardException("usage not supported", kWhere);
    // EnterProfile is called first, so that the environment is set in the application that holds
    // the key; a key number means nothing in another one.
    SendAcosEnvironment(EnterProfile().GetCardAccess(), environment, keyNumber_, kWhere);
}

std::unique_ptr<IKey> ACOSzrRSAKey::Clone() const {
    return tulnew<ACOSzrRSAKey>(*this);
}

ACOSECKey::ACOSECKey(SCardToken& token, int32_t usage, uint16_t keyReference, int32_t index)
    : ACOSECKey("ACOSECKey", kCorporateCurves, kCorporateEnvironment, token, usage, keyReference, index) {}

// Lets ACOSzrECCKey bring its own name, curves and environment; the constructor above passes the
// corporate ones.
ACOSECKey::ACOSECKey(const char* className, std::span<const TokenCurve> curves, std::string_view environment,
                     SCardToken& token, int32_t usage, uint16_t keyReference, int32_t index)
    : ECTokenKey(className, token, usage, keyReference, index), curves_(curves), environment_(environment) {}

std::unique_ptr<IKey> ACOSECKey::Clone() const {
    return tulnew<ACOSECKey>(*this);
}

ACOSzrProfile& ACOSECKey::GetACOSProfile() const {
    auto* profile = dynamic_cast<ACOSzrProfile*>(&token_);
    // The public key can be read only through this profile's records, so another token is refused
    // here, while signing works without the profile.
    if (!profile) throw SmartcardException("bad token.", WhereText(className_, "GetPublicKey()"));
    profile->EnterApplication(GetApplication());
    return *profile;
}

void ACOSECKey::ManageSecurityEnvironment(int32_t usage) {
    const std::string where = WhereText(className_, "ManageSecurityEnvironment");
    if (usage != key_usage::Sign) throw SmartcardException("usage not supported", where);
    // A token of another family has no such profile; the environment is then sent without entering
    // an application.
    if (zrProfile* profile = FindProfile()) profile->EnterApplication(GetApplication());
    SendAcosEnvironment(token_.GetCardAccess(), environment_, keyNumber_, where);
}

void ACOSECKey::Generate(IRNGAlg* /*generator*/) {
    // The generator goes unused, as the card makes the pair with its own random numbers.
    GeneratePair(CKK_EC, WhereText(className_, "Generate"));
}

IKey* ACOSECKey::GetPublicKey() const {
    // A key once read is kept and given again without a command. A failed read keeps nothing, so
    // the next call asks the card anew.
    if (publicKey_) return publicKey_.get();
    return ReadOr(
        [&]() -> IKey* {
            const Blob point = GetACOSProfile().ReadECPublicPoint(static_cast<uint16_t>(keyNumber_));
            const auto curve = std::find_if(curves_.begin(), curves_.end(),
                                            [&](const TokenCurve& row) { return (point.size() - 1) * 4 == row.bits; });
            // A size that no row has gives no public key, like a failed read, rather than an
            // exception.
            if (curve == curves_.end()) return nullptr;
            auto key = KeyReg::CreateKey("ECDSA");
            key->SetParam(KeyParam::CurveParameters, ECPGroup(curve->name)->Export());
            key->SetParam(KeyParam::PublicKey, point);
            return KeepPublicKey(std::move(key));
        },
        []() -> IKey* { return nullptr; });
}

Blob ACOSECKey::SignData(const Blob& hash) {
    // Another family's token that makes such a key is an ACOS card too.
    return Perform(key_usage::Sign, [&] { return dynamic_cast<ACOS&>(GetCardOS()).ComputeDigitalSignatureHash(hash); });
}

ACOSzrECCKey::ACOSzrECCKey(ACOSzrECCProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : ACOSECKey("ACOSzrECCKey", kECApplicationCurves, kECApplicationEnvironment, profile, usage, keyReference, index) {}

std::unique_ptr<IKey> ACOSzrECCKey::Clone() const {
    return tulnew<ACOSzrECCKey>(*this);
}

// Takes the steps itself, and their order matters: the guard holds the card for the whole
// sequence, GetACOSProfile enters the key's application, and only there do the PIN and the
// environment count for the signature.
Blob ACOSzrECCKey::SignData(const Blob& hash) {
    const SCardToken::Guard guard(GetProfile());
    ACOSzrProfile& profile = GetACOSProfile();
    // Without a kept PIN the signature relies on an earlier login in this application.
    if (!pinValue_.empty()) VerifyPIN(pinValue_);
    ManageSecurityEnvironment(key_usage::Sign);
    return profile.GetACOS().ComputeDigitalSignatureHash(hash);
}

// The base constructor called here loads nothing, so both applications are read in this one. It
// ends with the EC application selected, as current_ says.
ACOSzrECCProfile::ACOSzrECCProfile(ACOS& os) : ACOSzrProfile(os, kTwoApplications) {
    const Guard guard(*this);
    ReadDirectory();
    AddPins<ACOSzrECCPIN>(kUserPin, kSoPin);
    // The keys are loaded in one pass for each application, because MakeProfileKey makes RSA keys
    // only while the main one is current and EC keys only while the other is.
    Select(kMain);
    LoadKeys();
    Select(kEC);
    LoadKeys();
    // Whatever EF 0005 says, the card has just shown its EC application.
    ecSupport_ = ecApplication_ = 1;
}

void ACOSzrECCProfile::Select(Application application) {
    GetACOS().SelectApp(hex2blob(ACOS::ZrApplication(application)));
    // Set after the selection, so that a failed one leaves current_ at the last application that
    // was really reached.
    current_ = application;
}

void ACOSzrECCProfile::SelectMainApplication() {
    Select(kMain);
}

void ACOSzrECCProfile::SelectECCApplication() {
    Select(kEC);
}

void ACOSzrECCProfile::EnterApplication(uint8_t application) {
    // A number other than kMain is taken as the EC application. If it is already current no
    // command is sent, which is right only as long as current_ agrees with the card.
    const Application wanted = application == kMain ? kMain : kEC;
    if (wanted != current_) Select(wanted);
}

ProfileDirectoryEntry ACOSzrECCProfile::GetECCDirectoryEntry(size_t index) const {
    return GetApplicationEntry(kEC, index);
}

void ACOSzrECCProfile::ResetSecurityState() {
    const Guard guard(*this);
    SCardToken::ResetSecurityState();
    // Select and not EnterApplication: current_ still has the old value after the reset, so the
    // latter would see no change and send nothing.
    Select(current_);
}

std::unique_ptr<IKey> ACOSzrECCProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    if (kind == KeyKind::PrivateEC) return tulnew<ACOSzrECCKey>(*this);
    return ACOSzrProfile::NewKey(kind);
}

// The base class reads the directory of whichever application is selected, so it is called once in
// each. The EC application is selected at the end, and a caller who needs the main one has to
// select it again, as the constructor does.
void ACOSzrECCProfile::ReadDirectory() {
    Select(kMain);
    ACOSzrProfile::ReadDirectory();
    Select(kEC);
    ACOSzrProfile::ReadDirectory();
}

void ACOSzrECCProfile::ListCertificates() {
    const Application current = current_;
    Select(kMain);
    ListApplicationCertificates();
    Select(kEC);
    ListApplicationCertificates();
    // Goes back to where the caller was, since both applications have been selected in turn.
    EnterApplication(current);
}

std::unique_ptr<IKey> ACOSzrECCProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                       size_t index) {
    // An RSA entry in the EC application, or an EC entry in the main one, gives no key.
    if (current_ == kMain && keyType == CKK_RSA) return MakeRSAKey(usage, keyReference, index);
    if (current_ == kEC && keyType == CKK_EC) {
        return tulnew<ACOSzrECCKey>(*this, usage, keyReference, static_cast<int32_t>(index));
    }
    return nullptr;
}

std::unique_ptr<IKey> ACOSzrECCProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<ACOSzrRSAKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

size_t ACOSzrECCProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                            const PublicKeyInfoRecord& publicInfo, size_t bits) {
    // The base class works in the selected application, and RSA pairs belong in the main one.
    return In(kMain, [&] { return ACOSzrProfile::GenerateRSAKeyPair(privateInfo, publicInfo, bits); });
}

size_t ACOSzrECCProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                           const PublicKeyInfoRecord& publicInfo, size_t bits) {
    // EC pairs go to the other application, whose install template and sizes the model holds.
    return In(kEC, [&] { return ACOSzrProfile::GenerateECKeyPair(privateInfo, publicInfo, bits); });
}

size_t ACOSzrECCProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                          const PublicKeyInfoRecord& publicInfo, const Blob& modulus, const Blob& d,
                                          const Blob& e) {
    return In(kMain, [&] { return ACOSzrProfile::ImportRSAKeyPair(privateInfo, publicInfo, modulus, d, e); });
}

size_t ACOSzrECCProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) {
    // Secret keys are kept in the main application, so Encrypt and Decrypt below have to look
    // there as well: HostCipher finds a key by its number in the directory.
    return In(kMain, [&] { return ACOSzrProfile::ImportSecretKey(info, value); });
}

Blob ACOSzrECCProfile::Encrypt(uint16_t keyReference, const Blob& data) {
    return In(kMain, [&] { return ACOSzrProfile::Encrypt(keyReference, data); });
}

Blob ACOSzrECCProfile::Decrypt(uint16_t keyReference, const Blob& data) {
    return In(kMain, [&] { return ACOSzrProfile::Decrypt(keyReference, data); });
}

bool DetectACOSzrProfile(ISCardOS& os) {
    // IsExactly shuts out a class derived from ACOS. The profile type then separates this profile
    // from the one with two applications, which asks for another value.
    return IsExactly<ACOS>(os) && os.GetTokenProfileType() == TokenProfileType::Corporate;
}

std::unique_ptr<SCardToken> CreateACOSzrProfile(ISCardOS& os) {
    return tulnew<ACOSzrProfile>(RequireCardOS<ACOS>(os, "ACOSzrProfile"));
}

bool DetectACOSklvdProfile(ISCardOS& os) {
    // Tested first, so that another kind of card is not sent the selection below.
    if (!IsExactly<ACOS>(os)) return false;
    try {
        // This profile is recognized by its application alone. A successful probe leaves it
        // selected.
        os.SelectApp(hex2blob(ACOS::kKlvdApplication));
        return true;
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateACOSklvdProfile(ISCardOS& os) {
    // The constructor loads the directory, PINs and keys, so errors of the card come out of this
    // call.
    return tulnew<ACOSklvdProfile>(RequireCardOS<ACOS>(os, "ACOSklvdProfile"));
}

bool DetectACOSzrECCProfile(ISCardOS& os) {
    return IsExactly<ACOS>(os) && os.GetTokenProfileType() == TokenProfileType::AcosZrRsaEcc;
}

std::unique_ptr<SCardToken> CreateACOSzrECCProfile(ISCardOS& os) {
    return tulnew<ACOSzrECCProfile>(RequireCardOS<ACOS>(os, "ACOSzrECCProfile"));
}

}  // namespace tul
