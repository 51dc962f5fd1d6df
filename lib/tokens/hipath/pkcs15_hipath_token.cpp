/*
 * Works a HiPath card on CardOS chips, whose PKCS#15 directories are kept as records and whose
 * private and secret keys each have a DF of their own. A new key pair goes through three stages:
 * NewKeyPaths picks free places, WriteKeyFiles makes the files around a callback that generates or
 * imports, and RegisterKeyPair lists the pair in the directories. A failure in the later stages
 * removes the files made before it. Changes to files and key objects run inside a
 * CardOSAdminPhase. The limit of 1024 bits decides between two ways of building keys, and the code
 * branches on it and on the chip throughout.
 */
#include "lib/tokens/hipath/pkcs15_hipath_token.h"

#include <typeinfo>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/status_words.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_pkcs15_layout.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {
namespace {

using pkcs15::kFileIdSize;
using pkcs15::LastFileId;
using pkcs15::Tolerate;

// A directory record starts with its number and one length byte; the object follows.
constexpr size_t kRecordHeaderSize = 2;

// File control parameters of the layout, not BER: the size goes at 4 and 5, the file id at the place named.
constexpr auto kDataEFTemplate = "62178002FFFF8201018302FFFF850100";
// Joined to kDataEFTemplate, whose length byte 17 (23) counts the 14 bytes after it and the nine
// of this string. Both access strings must therefore stay nine bytes long.
constexpr auto kPublicDataAccess = "86070000FFFFFF0000";
constexpr auto kPrivateDataAccess = "86070101FFFFFF0101";
constexpr size_t kDataEFIdAt = 11;
constexpr auto kKeyDFTemplate = "62208102FFFF8206382100FE00028302FFFF850301446A8609000000FFFF01010000";
constexpr auto kKeyEFTemplate = "621E8002FFFF8206052100FE00028302FFFF8501018609000101010101010101";
// Five more than kDataEFIdAt, because item 82 holds six bytes in the key templates and one in the
// data template. The DF and the EF template share this position.
constexpr size_t kKeyFileIdAt = 16;
using iso7816::kAppendRecord;
using iso7816::kCreateFile;
// The last byte 04 addresses a record by number, which goes into the third header byte. The 02 of
// kReadNextRecord asks for the next record instead and needs no number.
constexpr auto kUpdateRecord = "00DC0004";
constexpr auto kReadNextRecord = "00B20002";
constexpr auto kReadRecord = "00B20004";

/// Where a new object of a kind goes: a DF, and the first id of its files to try.
struct Place {
    uint16_t df;
    uint16_t start;
};
constexpr uint16_t kFirstObjectFile = 0x4B01;
constexpr Place kPrivateKeys{hipath::kPrivateKeys.df, kFirstObjectFile};
constexpr Place kPublicKeys{hipath::kPublicKeys.df, kFirstObjectFile};
constexpr Place kSecretKeys{hipath::kSecretKeys.df, kFirstObjectFile};
constexpr uint16_t kFirstKeyFile = 0x5501;
// A private key's path is three file ids: the DF, the key DF and the key EF. A public key's is
// two: the DF and the file.
constexpr size_t kPrivateKeyPathSize = 6;
constexpr size_t kPublicKeyPathSize = 4;
using cardos_key_df::kKeyDFSize;
constexpr uint16_t kKeyEFSize = 264;

using cardos_rsa::kMaxPrimeDifference;
constexpr size_t kMinKeyBits = cardos_rsa::kMinBits;
// Above this size the key objects are written in CRT parts, the command is extended and the key
// file is sized by LargeKeyFileSize.
constexpr size_t kMaxShortKeyBits = cardos_rsa::kMaxShortBits;
constexpr size_t kMaxKeyBits = cardos_rsa::kMaxBits;
constexpr auto kGenerate = "00468000";
/// Bytes 1 and 3 become the key reference, byte 2 the first byte of the key EF's id.
constexpr auto kGenerationData = "20FFFFFF00000018";
constexpr uint8_t kUserPinAccess = cardos_pin::kUser;
/// The eight access conditions of a key after its first: all the user PIN.
constexpr size_t kKeyAccessConditions = 8;

constexpr auto kRestoreEnvironment = "00220301";
constexpr auto kSetConfidentiality = "0022F1B8";

constexpr uint16_t kPublicKeyTemplate = 0x7F49;
constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;

/// The DF of the path, and the id after its next one: where the files of the object after it are looked for.
Place After(const Blob& path) {
    auto start = static_cast<uint16_t>(blob2short(path.slice(kFileIdSize, kFileIdSize)) + 1);
    // FFFF + 1 wraps to 0 in 16 bits; a start that equals the value for no file is replaced by 1.
    if (start == pkcs15::kNoFileId) start = 1;
    return {blob2short(path.slice(0, kFileIdSize)), start};
}

CardOS& RequireCardOS(ISCardOS& os) {
    auto* cardOS = dynamic_cast<CardOS*>(&os);
    if (!cardOS) throw SmartcardException("wrong card OS", "PKCS15HiPathToken");
    return *cardOS;
}

}  // namespace

bool DetectPKCS15HiPathToken(ISCardOS& os) {
    // The exact types are compared, so a class derived from either chip is refused, and no command
    // is sent to other chips.
    if (typeid(os) != typeid(CardOS_V4) && typeid(os) != typeid(CardOS_M4)) return false;
    if (Probe(os, std::span(&hipath::kProbe, 1)) != hipath::kProbe.profile) return false;
    try {
        // A matching probe is not enough: the master file must be selectable too.
        os.SelectFile(SelectType::MasterFile, "3f00");
        return true;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreatePKCS15HiPathToken(ISCardOS& os) {
    return tulnew<PKCS15HiPathToken>(os);
}

// The eight bytes of accessConditions_ become nine in KeyAccess. The structure is read here and
// not in a base constructor, from which a virtual call would not reach this class's overrides.
PKCS15HiPathToken::PKCS15HiPathToken(ISCardOS& os)
    : PKCS15RecordToken(os, kLayout), accessConditions_(kKeyAccessConditions, cardos_pin::kUser) {
    const Guard guard(*this);
    SelectPKCS15Application();
    ReadPKCS15Structure();
}

void PKCS15HiPathToken::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting files alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    // The reset loses the selection as well, so the application is selected again for the commands
    // that follow.
    GetCardOS().SelectFile(SelectType::MasterFile, "3f00");
    SelectPKCS15Application();
}

// Gives null for a kind other than private or secret, so the caller has to test the result.
std::unique_ptr<IKey> PKCS15HiPathToken::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return tulnew<PKCS15TokenKey>(*this, PKCS15KeyInfo());
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

std::unique_ptr<ITokenPIN> PKCS15HiPathToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                      size_t /*index*/) {
    // The card's PIN reference is the second byte; a shorter value yields no PIN object. Only the
    // exact label "SO-PIN" makes it the SO PIN.
    if (pin.pinReference.size() < 2) return nullptr;
    const PinKind kind = AsText(label) == "SO-PIN" ? PinKind::SO : PinKind::User;
    return std::make_unique<SCardPIN>(*this, kind, pin_flag::All, pin.pinReference[1], applicationId_);
}

std::unique_ptr<IKey> PKCS15HiPathToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // The directory entry may leave the reference out; the key is then used under reference 1.
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<PKCS15TokenKey>(*this, info);
}

std::unique_ptr<IKey> PKCS15HiPathToken::MakeSecretKey(const PKCS15SecretKeyObject& object) {
    constexpr uint32_t kTripleDesKeySize = 24;
    PKCS15SecretKeyInfo info = KeyInfoOf(object);
    if (object.keyReference.empty()) info.reference = 1;
    // A generic key is treated as triple DES, with 24 bytes unless the entry states its length in
    // two bytes.
    if (object.keyType == PKCS15SecretKeyObject::Type::Generic) {
        info.cipherName = "TripleDES";
        if (object.keyLen.size() != 2) info.keyLength = kTripleDesKeySize;
    }
    return tulnew<PKCS15BlockCipherKey>(*this, info);
}

CardOS& PKCS15HiPathToken::GetCardOSChip() {
    return RequireCardOS(GetCardOS());
}

// Large keys need a V4 chip whose own limits are those for 2048 bits. An M4 chip fails the cast
// and gets the short limits.
const KeyLimits& PKCS15HiPathToken::GetKeyLimits() {
    auto* v4 = dynamic_cast<CardOS_V4*>(&GetCardOS());
    const bool large = v4 && v4->GetKeyLimits().rsaBits == cardos_limits::kRSA2048.rsaBits;
    return large ? cardos_limits::kHiPathRSA2048 : cardos_limits::kHiPathShortRSA;
}

bool PKCS15HiPathToken::TakesLargeKeys() {
    return GetKeyLimits().rsaBits->max > kMaxShortKeyBits;
}

// Nine bytes: the first condition and the eight that follow it.
Blob PKCS15HiPathToken::KeyAccess() const {
    return Blob{kUserPinAccess} + accessConditions_;
}

// Starts from the application each time, so the result does not depend on which file was current.
void PKCS15HiPathToken::SelectDF(const Blob& df) {
    SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::DF, df);
}

// Plans the paths without making any file. The last entry of each directory is the guide: new
// files are sought after its ids, or from the default place if the directory is empty or the path
// too short.
PKCS15HiPathToken::KeyPaths PKCS15HiPathToken::NewKeyPaths() {
    // Asked first, so that a card on which the pair could not be listed is refused before a file
    // is made.
    RequireKeyDirectories();
    GetPuKDFPath();
    RequireUnchanged(DirectoryKind::PuKDF);
    const auto lastPath = [](const auto& directory) {
        const auto objects = directory.GetObjects();
        return objects.empty() ? Blob() : objects.back()->valuePath();
    };
    const auto freeId = [&](const Blob& df, uint16_t start) {
        const Blob id = FindFreeFileId(df, start);
        if (id.empty()) Fail("no free file id", "FindFreeFileId");
        return df + id;
    };

    Place privatePlace = kPrivateKeys;
    Blob keyFile = short2blob(kFirstKeyFile);
    if (const Blob last = lastPath(prKDF_); last.size() >= kPrivateKeyPathSize) {
        privatePlace = After(last);
        // After a key whose path ends in 55 03 the new key file is 5504. The id needs no search
        // for a free one, because the key DF around it is new.
        keyFile = Blob{last[4], static_cast<uint8_t>(last[5] + 1)};
    }
    Place publicPlace = kPublicKeys;
    if (const Blob last = lastPath(puKDF_); last.size() >= kPublicKeyPathSize) publicPlace = After(last);

    const Blob keyDirectory = freeId(short2blob(privatePlace.df), privatePlace.start);
    return {.privateKey = keyDirectory + keyFile, .publicKey = freeId(short2blob(publicPlace.df), publicPlace.start)};
}

// The callback runs with the new key DF current and creates its files there without selecting
// anything. It returns the public key, which goes into a file in another DF, hence the second
// SelectDF.
void PKCS15HiPathToken::WriteKeyFiles(const KeyPaths& paths, const std::function<Blob()>& writeKey) {
    const Blob df = paths.privateKey.slice(0, kFileIdSize);
    const Blob keyDirectory = paths.privateKey.slice(kFileIdSize, kFileIdSize);
    SelectDF(df);
    // The first selection stays outside, since nothing has to be undone if it fails. From here on
    // an error deletes the key DF; Tolerate keeps trouble in that clean-up from hiding the
    // original error, which is rethrown.
    try {
        CreateKeyDF(keyDirectory, kKeyDFSize);
        const Blob publicKey = writeKey();
        SelectDF(paths.publicKey.slice(0, kFileIdSize));
        SecureCreate(paths.publicKey.slice(kFileIdSize), publicKey);
    } catch (...) {
        // A key DF without its records would take room that nothing could ever free.
        Tolerate([&] {
            SelectDF(df);
            DeleteEF(keyDirectory);
        });
        throw;
    }
}

// Prepares the key file and empty key objects, then lets the card fill them. The data is taken by
// value because the reference and file id are written into this copy.
Blob PKCS15HiPathToken::GenerateOnCard(const KeyPaths& paths, size_t bits, Blob data) {
    constexpr auto kWhere = "PKCS15HiPathToken::GenerateRSAKeyPair";
    const uint8_t reference = paths.Reference();
    const Blob keyFile = LastFileId(paths.privateKey);
    CardOS& os = GetCardOSChip();
    if (bits > kMaxShortKeyBits) {
        os.CreateEF(keyFile, CardOS_V4::LargeKeyFileSize((bits + 7) / 8), false);
    } else {
        CreateKeyEF(keyFile, kKeyEFSize);
    }

    CardOSAdminPhase phase(os);
    if (bits > kMaxShortKeyBits) {
        const size_t bytes = (bits + 7) / 8;
        // Placeholders with the lengths of p, q, dP, dQ and qInv. For 2048 bits both halves are
        // 128 bytes; an odd size such as 129 bytes is split into 65 and 64.
        const Blob first(bytes - bytes / 2, 0xFF), second(bytes / 2, 0xFF);
        // The cast to a reference throws on another chip. GenerateKeyPair has let large sizes
        // through only where TakesLargeKeys holds, which requires a V4 chip.
        dynamic_cast<CardOS_V4&>(os).PutCrtKeyObjects(reference, {first, second, first, second, first}, KeyAccess(),
                                                      "CardOS_V4::GenerateRS2048AKeyPair");
    } else if (auto* m4 = dynamic_cast<CardOS_M4*>(&os)) {
        m4->CreatePrivkeyOCIs(reference, bits);
    } else {
        dynamic_cast<CardOS_V4&>(os).CreatePrivkeyOCIs(reference, bits);
    }

    data[1] = reference;
    data[2] = keyFile[0];
    data[3] = reference;
    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(kGenerate);
    // A 2048-bit modulus alone is 256 bytes, as much as a short answer holds, so with its tags it
    // needs the extended form.
    const StatusWord status =
        bits > kMaxShortKeyBits ? card.SendExtendedAPDU(header, data, 0) : card.SendAPDU(header, data, 0);
    // Thrown with the phase still open; leaving the function ends it.
    if (!sw::IsSuccess(status)) throw SmartcardException("Generate key pair failed", kWhere, status);
    // Copied before the phase is completed, so that a command sent at its end cannot replace the
    // answer.
    const Blob answer = card.GetResponse();
    phase.Done();
    return bits > kMaxShortKeyBits ? answer : NormalizePublicKeyTemplate(answer);
}

// Builds the objects in a different order for each size. A large key gets its CRT objects first
// and then a file with the public key template; a short one needs the file first, because the
// public key records are appended to it. Only the short form uses the private exponent.
Blob PKCS15HiPathToken::ImportOnCard(const KeyPaths& paths, const RSAKeyParts& parts, const Blob& privateExponent) {
    const uint8_t reference = paths.Reference();
    const Blob keyFile = LastFileId(paths.privateKey);
    Blob publicKey = BuildPublicKeyTemplate(parts.UnsignedModulus(), parts.publicExponent);
    CardOS& os = GetCardOSChip();
    if (parts.modulusBits > kMaxShortKeyBits) {
        {
            // The inner block ends this phase before the file is created and written, as UpdateEF
            // opens a phase of its own.
            CardOSAdminPhase phase(os);
            dynamic_cast<CardOS_V4&>(os).PutCrtKeyObjects(reference,
                                                          {parts.primeP, parts.primeQ, parts.dP, parts.dQ, parts.qInv},
                                                          KeyAccess(), "CardOS_V4::ImportRS2048AKeyPair");
            phase.Done();
        }
        os.CreateEF(keyFile, CardOS_V4::LargeKeyFileSize((parts.modulusBits + 7) / 8), false);
        UpdateEF(keyFile, publicKey);
        return publicKey;
    }

    constexpr auto kWhere = "V4zrProfile::ImportRSAKeyPair";
    CreateKeyEF(keyFile, kKeyEFSize);
    CardOSAdminPhase phase(os);
    os.AppendPublicKeyRecords(parts.modulus, parts.publicExponent, kWhere);
    os.PutShortRSAKeyObjects(reference, parts.modulus, privateExponent, KeyAccess(), kWhere);
    phase.Done();
    return publicKey;
}

// The public key is found by its file and not by a key reference, so the reference is cleared and
// the path replaced. The pair is a copy, and the caller's description stays as it was.
void PKCS15HiPathToken::RegisterKeyPair(PKCS15KeyPair pair, const KeyPaths& paths) {
    pair.publicKey.keyReference.clear();
    pair.publicKey.path().efidOrPath = paths.publicKey;
    try {
        StoreKeyPair(pair);
    } catch (...) {
        // StoreKeyPair has erased the private key.
        Tolerate([&] { EraseValue(paths.publicKey); });
        throw;
    }
}

void PKCS15HiPathToken::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                        size_t bits) {
    constexpr auto kWhere = "CardOS_V4::GenerateRSAKeyPair";
    const Guard guard(*this);
    // The sizes are checked before NewKeyPaths, so a refused request leaves no files on the card.
    if (bits < kMinKeyBits || bits > kMaxKeyBits) throw SmartcardException("bad key size", kWhere);
    if (bits > kMaxShortKeyBits && !TakesLargeKeys()) {
        throw SmartcardException("RSA Key > 1024 bit not supported", kWhere);
    }
    Blob data = hex2blob(kGenerationData);
    if (const Blob exponent = publicAttributes.GetAttribute(CKA_PUBLIC_EXPONENT); !exponent.empty()) {
        // The extended command takes the exponent as it is, the short one in the card's encoding
        // of key components. Without the attribute the data stays the eight bytes of
        // kGenerationData.
        data += bits > kMaxShortKeyBits ? exponent : CardOS::EncodeKeyComponent(exponent);
    }
    const KeyPaths paths = NewKeyPaths();
    WriteKeyFiles(paths, [&] { return GenerateOnCard(paths, bits, data); });
    // A generated pair can always sign and decrypt, whatever usage was asked for.
    RegisterKeyPair(DescribeGeneratedKeyPair(NameOnly(privateAttributes), NameOnly(publicAttributes),
                                             {.keyReference = {paths.Reference()}, .path = paths.privateKey}, bits),
                    paths);
}

void PKCS15HiPathToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                            const AttributeList& publicAttributes, const Blob& p, const Blob& q,
                                            const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    if (parts.modulusBits > kMaxShortKeyBits) {
        // The smaller length is subtracted from the larger, since a negative difference would wrap
        // to a huge unsigned number.
        const size_t difference = parts.lenP > parts.lenQ ? parts.lenP - parts.lenQ : parts.lenQ - parts.lenP;
        if (difference > kMaxPrimeDifference) throw SmartcardException("bad key size", "");
        if (!TakesLargeKeys()) {
            throw SmartcardException("RSA Key > 1024 bit not supported", "PKCS15HiPathToken::ImportRSAKeyPairCRT");
        }
        if (parts.modulusBits > kMaxKeyBits) throw SmartcardException("key size too large", "");
    }
    const KeyPaths paths = NewKeyPaths();
    // The exponent d goes along for short keys; large ones are written from the parts computed
    // above.
    WriteKeyFiles(paths, [&] { return ImportOnCard(paths, parts, d); });
    RegisterKeyPair(
        DescribeImportedKeyPair(privateAttributes, publicAttributes,
                                {.keyReference = {paths.Reference()}, .path = paths.privateKey}, parts.modulusBits),
        paths);
}

void PKCS15HiPathToken::EraseKey(const PKCS15KeyObject& key) {
    const Blob& path = key.valuePath();
    // A secret key has no key EF of its own in its path: four bytes name its DF, and erasing that
    // removes the key objects with it.
    if (dynamic_cast<const PKCS15SecretKeyObject*>(&key)) {
        if (path.size() < kPublicKeyPathSize) Fail("Wrong path", "DeletePuKey");
        return EraseValue(path.slice(0, kPublicKeyPathSize));
    }
    if (path.size() < kPrivateKeyPathSize) Fail("Wrong path", "DeletePrKey");
    // The key EF and then the key DF that holds it with the key objects.
    UnlessFileGone([&] {
        SelectDF(path.slice(0, kFileIdSize));
        GetCardOS().SelectFile(SelectType::DF, path.slice(kFileIdSize, kFileIdSize));
        DeleteEF(LastFileId(path));
    });
    EraseValue(path.slice(0, kPublicKeyPathSize));
}

// Makes one DF for the key, puts the key object into it and then lists it. The algorithm and the
// directories are checked before the card is changed.
void PKCS15HiPathToken::ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) {
    const Guard guard(*this);
    const uint8_t algorithm = CardOSSecretKeyAlgorithm(record.cipherName);
    if (algorithm == 0) throw SmartcardException("wrong algorithm id", "V4zrProfile::ImportSecretKey");
    RequireKeyDirectories();
    // Asked before the key is made, so that a card without a directory for it gets no key DF that nothing lists.
    if (!HasSKDF()) Fail("No EF(SKDF) path in ODF", "CreateSecretKeyDFEntry");

    Place place = kSecretKeys;
    if (const auto keys = sKDF_.GetObjects(); !keys.empty() && keys.back()->valuePath().size() >= kPublicKeyPathSize) {
        place = After(keys.back()->valuePath());
    }
    const Blob df = short2blob(place.df);
    const Blob keyDirectory = FindFreeFileId(df, place.start);
    if (keyDirectory.empty()) Fail("no free file id", "FindFreeFileId");
    // The low byte of the DF's id doubles as the key reference: a DF 4B07 gives reference 07.
    const uint8_t reference = keyDirectory.back();

    SelectDF(df);
    CardOS& os = GetCardOSChip();
    try {
        // The DF may have been made when the card refuses the return to the working phase.
        if (auto* m4 = dynamic_cast<CardOS_M4*>(&os)) {
            // The M4 chip takes no size for the DF, the V4 chip does.
            m4->CreateDF(keyDirectory);
        } else {
            dynamic_cast<CardOS_V4&>(os).CreateDF(keyDirectory, kKeyDFSize);
        }
        CardOSAdminPhase phase(os);
        os.PutSecretKeyObject(reference, algorithm, value, KeyAccess(), "CardOS_V4::ImportSecretKey");
        phase.Done();
    } catch (...) {
        Tolerate([&] {
            SelectDF(df);
            DeleteEF(keyDirectory);
        });
        throw;
    }
    // The path stored is the DF and the key DF, four bytes, which is the form that SetCipherKey
    // selects and EraseKey deletes.
    StoreSecretKey(DescribeSecretKey(record, {.keyReference = {reference}, .path = df + keyDirectory}));
}

void PKCS15HiPathToken::DeleteSecretKey(const Blob& path) {
    const Guard guard(*this);
    if (path.size() < kPublicKeyPathSize) Fail("Wrong path", "DeleteData");
    const auto key = sKDF_.FindByPath(path);
    // The path must belong to a listed secret key; a DF that the directory does not know is not
    // touched.
    if (!key) Fail("Data Object not found", "DeleteData");
    RemoveSecretKey(*key);
}

// Leaves the key DF current and the key chosen, so that the cipher command can follow at once. The
// environment is restored first and the key reference set in it afterwards; in the other order the
// restore would replace the reference.
void PKCS15HiPathToken::SetCipherKey(const Blob& keyPath, uint8_t keyReference, std::string_view where) {
    if (keyPath.size() < kPublicKeyPathSize) Fail("Wrong path", "SetCipherKey");
    SelectDF(keyPath.slice(0, kFileIdSize));
    GetCardOS().SelectFile(SelectType::DF, keyPath.slice(kFileIdSize, kFileIdSize));
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kRestoreEnvironment), "MSE failure (Mode RESTORE)", "");
    if (!sw::IsSuccess(card.SendAPDU(hex2blob(kSetConfidentiality), Blob{0x83, 0x01, keyReference}))) {
        throw SmartcardException("MSE failure (Mode SET)", where, 0);
    }
}

Blob PKCS15HiPathToken::Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) {
    // Held over both steps, because the cipher command depends on the DF and the environment that
    // SetCipherKey has just set.
    const Guard guard(*this);
    SetCipherKey(keyPath, keyReference, "PKCS15HiPathToken::Encrypt");
    return GetCardOSChip().Encipher(data);
}

Blob PKCS15HiPathToken::Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SetCipherKey(keyPath, keyReference, "PKCS15HiPathToken::Decrypt");
    return GetCardOSChip().Decipher(data);
}

CipherDialect PKCS15HiPathToken::GetCipherDialect() const {
    return kCardOSCipherDialect;
}

Blob PKCS15HiPathToken::ReadEF(const Blob& path) {
    const Guard guard(*this);
    // A path listed in the public key directory is read straight from its file; other paths go
    // through the base class.
    if (!puKDF_.FindByPath(path)) return PKCS15Token::ReadEF(path);
    return ReadFile(path);
}

Blob PKCS15HiPathToken::BuildPublicKeyTemplate(const Blob& modulus, const Blob& exponent) {
    try {
        return ber::Constructed(kPublicKeyTemplate, BERCoder(kModulusTag, modulus), BERCoder(kExponentTag, exponent))
            .Export();
    } catch (const std::exception&) {
        // Numbers that no template holds; no card command is sent here.
        return {};
    }
}

// Brings the card's answer into the form that ImportOnCard builds as well: 7F49 with modulus and
// exponent, both without their first byte. Strict decoding is tried first, then fixed positions.
// If neither yields both numbers, the answer is returned unchanged.
Blob PKCS15HiPathToken::NormalizePublicKeyTemplate(const Blob& answer) {
    Blob modulus, exponent;
    const auto withoutFirst = [](const Blob& value) { return value.empty() ? value : value.slice(1); };
    try {
        // This fails for a usual 1024-bit answer: the modulus with its 00 is 129 bytes, and a
        // single length byte 81 means in BER that another length byte follows.
        const BERCoder key = BERCoder::Decode(answer);
        modulus = withoutFirst(key[0].getValue());
        exponent = withoutFirst(key[1].getValue());
    } catch (const std::exception&) {
        // 7F49 L 81 L1 00 n 82 L2 00 e, each length of one byte even above 127.
        constexpr size_t kModulusAt = 6;
        // The decoding may have set the modulus before it failed at the exponent, so both start
        // empty again.
        modulus.clear();
        exponent.clear();
        if (answer.size() > kModulusAt && answer[0] == 0x7F && answer[1] == 0x49 && answer[3] == kModulusTag) {
            const size_t modulusLength = answer[4];
            // With L1 = 129 the modulus fills 6 to 133, tag 82 stands at 134, its length at 135,
            // the 00 at 136 and the exponent starts at 137.
            const size_t exponentTagAt = kModulusAt - 1 + modulusLength;
            // A length of zero would make the subtraction below wrap, and a tag position inside
            // the answer proves that the whole modulus is there.
            if (modulusLength > 0 && exponentTagAt < answer.size()) {
                modulus = answer.slice(kModulusAt, modulusLength - 1);
                const size_t exponentAt = exponentTagAt + 3;
                if (answer[exponentTagAt] == kExponentTag && exponentTagAt + 1 < answer.size()) {
                    const size_t exponentLength = answer[exponentTagAt + 1];
                    if (exponentLength > 0 && exponentAt + exponentLength - 1 <= answer.size()) {
                        exponent = answer.slice(exponentAt, exponentLength - 1);
                    }
                }
            }
        }
    }
    if (modulus.empty() || exponent.empty()) return answer;
    return BuildPublicKeyTemplate(modulus, exponent);
}

Blob PKCS15HiPathToken::ObjectOfRecord(const Blob& record) const {
    // A record of two bytes or fewer holds no object and gives an empty blob.
    return record.size() > kRecordHeaderSize ? record.slice(kRecordHeaderSize) : Blob();
}

Blob PKCS15HiPathToken::RecordOf(uint8_t number, const Blob& der) const {
    // The length byte is the length modulo 256: readers take the object's own length.
    return Blob{number, static_cast<uint8_t>(der.size())} + der;
}

// The card chooses the place of an appended record, so the number is not needed for the command.
// The block ends the phase before the status is judged.
void PKCS15HiPathToken::AppendDirectoryRecord(uint8_t /*number*/, const Blob& record) {
    StatusWord status = 0;
    {
        const CardOSAdminPhase phase(RequireCardOS(GetCardOS()));
        status = SendRecord(hex2blob(kAppendRecord), record);
    }
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Append record failed", "PKCS15HiPathToken::AppendRecord", status);
    }
}

// Reads the record after the current one, so the caller has to ask for the numbers in order. An
// empty result means that there are no more records.
Blob PKCS15HiPathToken::ReadDirectoryRecord(uint8_t number) {
    constexpr auto kWhere = "SCardOS::ReadRecord";
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(hex2blob(kReadNextRecord), {}, 0);
    if (status == sw::RecordNotFound) return {};
    const ISCardOS& os = GetCardOS();
    // Only for the exact V4 type; on another chip the status goes to the general check below.
    if (sw::HasMoreData(status) && typeid(os) == typeid(CardOS_V4)) {
        // More than a short answer holds: the record once more, by its number, as an extended command.
        Blob header = hex2blob(kReadRecord);
        header[2] = number;
        Require(card.SendExtendedAPDU(header, {}, 0), "error read record", kWhere);
        return card.GetResponse();
    }
    if (!sw::IsSuccess(status)) throw SmartcardException("error read record", kWhere, status);
    return card.GetResponse();
}

StatusWord PKCS15HiPathToken::SendRecord(const Blob& header, const Blob& record) {
    return GetCardAccess().SendAPDU(header, record);
}

void PKCS15HiPathToken::UpdateDirectoryRecord(uint8_t number, const Blob& record) {
    const CardOSAdminPhase phase(RequireCardOS(GetCardOS()));
    // The third header byte is the record number, filled in for this call.
    Blob header = hex2blob(kUpdateRecord);
    header[2] = number;
    const StatusWord status = SendRecord(header, record);
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("Update record failed", "PKCS15HiPathToken::UpdateRecord", status);
    }
}

void PKCS15HiPathToken::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    ISCardOS& os = GetCardOS();
    CardOS& cardOS = RequireCardOS(os);
    // The M4 chip builds its own parameters and is served before the template and the phase, which
    // are for the other chips.
    if (typeid(os) == typeid(CardOS_M4)) return os.CreateEF(fileId, size, isPrivate);
    const Blob parameters = CardOS::FillTemplate(
        std::string(kDataEFTemplate) + (isPrivate ? kPrivateDataAccess : kPublicDataAccess), fileId, size, kDataEFIdAt);
    const CardOSAdminPhase phase(cardOS);
    os.CreateEF(parameters);
}

void PKCS15HiPathToken::WriteNewEF(const Blob& fileId, const FileImage& file) {
    // Certificates go through SecureCreate, which removes a half-written file; other contents keep
    // the way of the base class.
    if (file.valueOf != DirectoryKind::CDF) return PKCS15Token::WriteNewEF(fileId, file);
    SecureCreate(fileId, file.content, file.isPrivate);
}

// Sends the command itself in order to tell a full card from other refusals, which callers can
// distinguish by the exception's type.
void PKCS15HiPathToken::CreateKeyDF(const Blob& fileId, uint16_t size) {
    constexpr auto kWhere = "CardOS_V4::CreateDF";
    const CardOSAdminPhase phase(GetCardOSChip());
    const StatusWord status = GetCardAccess().SendAPDU(
        hex2blob(kCreateFile), CardOS::FillTemplate(kKeyDFTemplate, fileId, size, kKeyFileIdAt));
    if (status == sw::NotEnoughMemory) throw CardOutOfMemoryException("not enough memory.", kWhere, status);
    if (!sw::IsSuccess(status))
        throw SmartcardException("cannot create DF. Perhaps not enough memory.", kWhere, status);
}

void PKCS15HiPathToken::CreateKeyEF(const Blob& fileId, uint16_t size) {
    // The size replaces the FFFF at 4 and the id the one at 16.
    const Blob parameters = CardOS::FillTemplate(kKeyEFTemplate, fileId, size, kKeyFileIdAt);
    const CardOSAdminPhase phase(GetCardOSChip());
    GetCardOS().CreateEF(parameters);
}

void PKCS15HiPathToken::SecureCreate(const Blob& fileId, const Blob& value, bool isPrivate) {
    // Outside the try: if the file cannot be created, there is nothing to delete.
    GetCardOS().CreateEF(fileId, pkcs15::FileSize(value.size()), isPrivate);
    try {
        UpdateEF(fileId, value);
    } catch (const SmartcardException& error) {
        // When the device itself has failed, a further command to delete the file would be
        // pointless, and the caller needs the original error.
        if (IsDeviceFailure(error)) throw;
        DeleteEF(fileId);
        throw SmartcardException("Could not write new EF to token", "PKCS15Token::SecureCreate()", 0);
    }
}

// Without a directory path in the ODF the value could be written but never listed, so the call
// fails before a file exists.
Blob PKCS15HiPathToken::NewValuePath(DirectoryKind kind, bool isPrivate) {
    if (!oDF_.GetEntry(kind).hasPath) {
        const bool isData = kind == DirectoryKind::DODF;
        Fail(isData ? "No EF(DODF) path in ODF" : "No EF(CDF) path in ODF", isData ? "WriteData" : "WriteCertificate");
    }
    return PKCS15Token::NewValuePath(kind, isPrivate);
}

// Writes from offset 0 in a phase of its own, so callers need not open one.
void PKCS15HiPathToken::UpdateEF(const Blob& fileId, const Blob& content) {
    const CardOSAdminPhase phase(GetCardOSChip());
    GetCardOS().UpdateBinary(fileId, content, 0);
}

// Serves for DFs too: the clean-up after a failed key passes the id of the key DF. The parent DF
// has to be current.
void PKCS15HiPathToken::DeleteEF(const Blob& fileId) {
    const CardOSAdminPhase phase(GetCardOSChip());
    GetCardOS().DeleteEF(fileId);
}

}  // namespace tul
