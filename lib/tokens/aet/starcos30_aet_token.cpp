/*
 * Runs the AET PKCS#15 application on a StarCOS30 card, where a key pair consists of two files of
 * its own and two records in EF_KEYD. Generation and import share one path: NewKeyReference finds
 * an unused reference, and WriteKeyPair has the files created and filled, describes them in
 * EF_KEYD and stores the PKCS#15 objects last. EraseKey works back from the reference to the same
 * files and records. Public key files once read are kept in publicKeyFiles_ by reference, so code
 * that writes or erases a pair has to drop its entry there.
 */
#include "lib/tokens/aet/starcos30_aet_token.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/chaining.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/multi_tag.h"
#include "lib/os/encoded_block.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/tokens/aet/starcos30_aet_token_key.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "lib/tokens/starcos/starcos_tokens.h"

namespace tul {
namespace {

using pkcs15::FindsNoFile;
using pkcs15::kFileIdSize;
using pkcs15::Tolerate;

constexpr auto kGenerateWhere = "PKCS15StarCOS30AETToken::GenerateKeyPair";
constexpr auto kImportWhere = "PKCS15StarCOS30TokenImportRSAKeyPair";
constexpr auto kDeleteKeyWhere = "PKCS15StarCOS30AETToken::DeleteKey";
constexpr auto kDecipherWhere = "PKCS15StarCOS30AETToken::Decipher";

constexpr uint8_t kPrivateKeyRule = 0x08;
constexpr size_t kDefaultKeyBits = 1024;

constexpr uint16_t kFirstCertificateFile = 0x0B01;
constexpr uint16_t kFirstPrivateDataFile = 0x0C38;
constexpr uint16_t kFirstPublicDataFile = 0x0D5A;

constexpr auto kSignature = iso7816::kInternalAuthenticate;
constexpr uint8_t kCryptogramIndicator = 0x81;
constexpr size_t kDecipherPiece = 255;

// EF_KEYD, short identifier 1D. A free record holds 8A 01 04, one in use 8A 01 05; the card's search gives the first
// free one.
constexpr auto kSearchFreeDescription = "00A201EE0504118A010400";
constexpr auto kReadDescription = "00B2FFEC00";
constexpr auto kUpdateDescription = "00DCFFEC";
constexpr uint8_t kPrivateDescriptionTag = starcos30::kPrivateKeyDescriptionTag;
constexpr uint8_t kPublicDescriptionTag = 0x93;
// Both kinds of record carry the low byte of the public key file's id at this index. It is written
// when a record is built and compared when records are freed, so the two sides have to agree.
constexpr size_t kNamedKeyAt = 2;
constexpr uint8_t kExponentThree = starcos30::kExponentThreeForm;
constexpr size_t kLongKeyBytes = 256;
/// Records of a new key, for 2048 bits and for any other size.
constexpr auto kPrivateDescription =
    "940601000F010E01D007818180840092008A0105A1038B01077B29800100B603890141B80489021130B6058903131320B6058903132310B605"
    "8903132320A40489022313";
constexpr auto kLongPrivateDescription =
    "940604000F040E04D00881820100840092008A0105A1038B01077B29800100B603890141B80489021130B6058903131320B6058903132310"
    "B6058903132320A40489022313";
constexpr auto kPublicDescription =
    "930401000E01D00581818084008A0105A1038B01077B2A800100B80795018089021130B6089501808903131320B6089501808903132310B6"
    "089501808903132320";
constexpr auto kLongPublicDescription =
    "930401000E01D0068182010084008A0105A1038B01077B2A800100B80795018089021130B6089501808903131320B60895018089031323"
    "10B6089501808903132320";
/// The records of a deleted key, whatever its size.
constexpr auto kFreedPrivateDescription =
    "940601000F010E01D00881820100840092008A01047B29800100B603890141B80489021130B6058903131320B6058903132310B605890313"
    "2320A40489022313";
constexpr auto kFreedPublicDescription =
    "930401000E01D0068182010084008A01047B2A800100B80795018089021130B6089501808903131320B6089501808903132310B608950180"
    "8903132320";
constexpr auto kInUse = "8A0105";

uint8_t LowByte(uint16_t value) {
    return static_cast<uint8_t>(value);
}

// The file ids follow from the reference alone, so a pair's files can be found again without
// storing their ids. Callers that need just the ids pass a size of 0.
starcos30::KeyFileCommands KeyFilesOf(uint8_t reference, size_t modulusBytes, std::string_view where) {
    return starcos30::KeyFileCreation(PKCS15StarCOS30AETToken::PublicKeyFileOf(reference),
                                      PKCS15StarCOS30AETToken::PrivateKeyFileOf(reference), modulusBytes,
                                      kPrivateKeyRule, where);
}

// Fills a template for the private key's record. A modulus of 256 bytes doesn't fit the single
// byte at 12, so it has a template of its own with the size already in it, and the field for the
// exponent's form moves from 13 to 14.
Blob PrivateDescription(const starcos30::KeyFileCommands& files, size_t modulusBytes, bool exponentThree) {
    const bool isLong = modulusBytes == kLongKeyBytes;
    Blob record = starcos30::PatchedCommand(isLong ? kLongPrivateDescription : kPrivateDescription,
                                            {{4, files.privateFile}, {6, files.publicFile}});
    // For a public key file 0x0E05 this byte becomes 05, which FreeDescriptions later looks for.
    record[kNamedKeyAt] = LowByte(files.publicFile);
    // A key of 1024 bits has 128 modulus bytes and puts 0x80 here.
    if (!isLong) record[12] = static_cast<uint8_t>(modulusBytes);
    if (exponentThree) record[isLong ? 14 : 13] = kExponentThree;
    return record;
}

// Built like the private record, but it names one file instead of two. The size and the exponent's
// form therefore lie two bytes earlier, at 10 and 11, or at 12 for the long template.
Blob PublicDescription(const starcos30::KeyFileCommands& files, size_t modulusBytes, bool exponentThree) {
    const bool isLong = modulusBytes == kLongKeyBytes;
    Blob record =
        starcos30::PatchedCommand(isLong ? kLongPublicDescription : kPublicDescription, {{4, files.publicFile}});
    record[kNamedKeyAt] = LowByte(files.publicFile);
    if (!isLong) record[10] = static_cast<uint8_t>(modulusBytes);
    if (exponentThree) record[isLong ? 12 : 11] = kExponentThree;
    return record;
}

void UpdateDescription(ISCardAccess& card, uint8_t number, const Blob& record) {
    Blob header = hex2blob(kUpdateDescription);
    // The template's P1 is a placeholder; the record number replaces it in each command.
    header[apdu::kP1] = number;
    Require(card.SendAPDU(header, record), "Update KeyD Record", kDeleteKeyWhere);
}

/// The number of the first free record of EF_KEYD.
uint8_t FindFreeDescription(ISCardAccess& card, std::string_view where) {
    const StatusWord status = card.SendAPDU(kSearchFreeDescription);
    // Told apart from other failures: the search worked, but no free record is left.
    if (status == sw::EndOfFile) throw SmartcardException("maximal key number reached", where, status);
    if (!sw::IsSuccess(status) || card.GetResponse().empty()) {
        throw SmartcardException("serach record in EF_KEYD", where, status);
    }
    // The answer starts with the number of the first match. An empty answer was refused above, as
    // front() needs at least one byte.
    return card.GetResponse().front();
}

/// Frees the records in use that name the pair: where another program wrote the keys, their places need not follow
/// the references.
void FreeDescriptions(ISCardAccess& card, uint8_t namedKey) {
    const Blob inUse = hex2blob(kInUse);
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would never end.
    for (unsigned number = 1; number <= UINT8_MAX; ++number) {
        Blob read = hex2blob(kReadDescription);
        read[apdu::kP1] = static_cast<uint8_t>(number);
        // The first record that can't be read is taken as the end of the file; this ends the
        // search without an error.
        if (!sw::IsSuccess(card.SendAPDU(read))) return;
        const Blob record = card.GetResponse();
        // The size is tested before the index is used. A record that names the pair but lacks the
        // in-use mark is skipped, so free records aren't written again.
        if (record.size() <= kNamedKeyAt || record[kNamedKeyAt] != namedKey ||
            std::search(record.begin(), record.end(), inUse.begin(), inUse.end()) == record.end()) {
            continue;
        }
        // The tag picks the matching free form, and a record with another tag stays as it is. The
        // loop goes on after a hit, because the pair has a record of each kind.
        if (record[0] == kPrivateDescriptionTag) {
            UpdateDescription(card, static_cast<uint8_t>(number), hex2blob(kFreedPrivateDescription));
        } else if (record[0] == kPublicDescriptionTag) {
            UpdateDescription(card, static_cast<uint8_t>(number), hex2blob(kFreedPublicDescription));
        }
    }
}

/// The EF in the application that a value's path names. Our paths are its id alone; other programs put the
/// application's id before it, or the MF's and the application's.
Blob ApplicationFile(const Blob& path) {
    const Blob application = short2blob(pkcs15::kApplicationDF);
    const Blob fromMaster = short2blob(kMasterFileId) + application;
    // A path of the application's id and 0B01 is cut to 0B01. A bare file id has an empty parent
    // and comes back whole, as does a path through some other directory.
    const Blob parent = path.size() > kFileIdSize ? path.slice(0, path.size() - kFileIdSize) : Blob();
    return parent == application || parent == fromMaster ? pkcs15::LastFileId(path) : path;
}

}  // namespace

bool DetectPKCS15StarCOS30AETToken(ISCardOS& os) {
    return starcos::HoldsProfile<StarCOS30>(os, TokenProfileType::PKCS15AET);
}

std::unique_ptr<SCardToken> CreatePKCS15StarCOS30AETToken(ISCardOS& os) {
    return starcos::CreateOn<PKCS15StarCOS30AETToken, StarCOS30>(os, "CreatePKCS15StarCOS30AETToken");
}

PKCS15StarCOS30AETToken::PKCS15StarCOS30AETToken(StarCOS30& os) : TerminatedDirectories(os, kLayout), os_(os) {
    const Guard guard(*this);
    os_.SelectApp(applicationId_);
    ReadPKCS15Structure();
    ShowSerialNumberAsText();
}

void PKCS15StarCOS30AETToken::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting files alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    // Later commands expect the application to be selected, whatever the reset left selected.
    SelectPKCS15Application();
}

// Directories and files

Blob PKCS15StarCOS30AETToken::ReadTokenInfoFile() {
    // An empty file is no error and gives an empty Blob. Content that starts with another tag than
    // SEQUENCE throws, and a complete SEQUENCE comes back without the padding behind it.
    const Blob content = PKCS15Token::ReadTokenInfoFile();
    if (!content.empty() && content.front() != tag::Sequence) {
        throw Exception("wrong first tag", "PKCS15TokenInfo::Import");
    }
    Blob info = StripBERPadding(content);
    // Nor is a SEQUENCE that the file cuts short: the decoder's own error stops the opening.
    if (!content.empty() && info.empty()) BERCoder::Decode(content);
    return info;
}

Blob PKCS15StarCOS30AETToken::NewValuePath(DirectoryKind kind, bool isPrivate) {
    // Only data objects are split by privacy; for other directories isPrivate has no effect.
    const uint16_t start = kind != DirectoryKind::DODF ? kFirstCertificateFile
                           : isPrivate                 ? kFirstPrivateDataFile
                                                       : kFirstPublicDataFile;
    // Nor one that an entry names whose file is gone: deleting that entry would delete the new value.
    const auto named = [&](const Blob& fileId) {
        return cDF_.FindByPath(fileId) != nullptr || dODF_.FindByPath(fileId) != nullptr;
    };
    SelectPKCS15Application();
    // The start is no more than a starting point: the search may run on past the start of another
    // kind, up to kNoFileId. If an entry names 0B01 and the card holds a file 0B02, the result is
    // 0B03. The directories are asked first, which spares a selection on the card.
    for (uint16_t id = start; id != pkcs15::kNoFileId; ++id) {
        if (!named(short2blob(id)) && FindsNoFile([&] { os_.SelectFile(SelectType::EF, id); })) return short2blob(id);
    }
    Fail("no free file id", "FindFreeFileID");
}

Blob PKCS15StarCOS30AETToken::ReadFileOrThrow(const Blob& path, const ReadEnough& end) {
    // Reading and selecting both shorten the path first, so a value is found whether its entry
    // holds the bare id or the longer form.
    return PKCS15Token::ReadFileOrThrow(ApplicationFile(path), end);
}

Blob PKCS15StarCOS30AETToken::SelectParentOf(const Blob& path) {
    return PKCS15Token::SelectParentOf(ApplicationFile(path));
}

void PKCS15StarCOS30AETToken::DeleteEF(const Blob& fileId) {
    starcos30::DeleteFileWithStatus(GetCardAccess(), fileId);
}

// PINs

std::unique_ptr<ITokenPIN> PKCS15StarCOS30AETToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                            size_t /*index*/) {
    const PinKind kind = label == Blob(aet::kSOPinLabel) ? PinKind::SO : PinKind::User;
    return tulnew<P15StarCOS30PIN>(*this, kind, pin_flag::All, *ReferenceByte(pin.pinReference), applicationId_);
}

int32_t PKCS15StarCOS30AETToken::GetUserPinRetries() {
    try {
        return RetriesOf(GetUserPin());
    } catch (const Exception& error) {
        // A token without that PIN tells no tries; a failing card or reader is told.
        if (IsDeviceFailure(error)) throw;
        return -1;
    }
}

int32_t PKCS15StarCOS30AETToken::GetSOPinRetries() {
    try {
        return RetriesOf(GetSOPin());
    } catch (const Exception& error) {
        // A token without that PIN tells no tries; a failing card or reader is told.
        if (IsDeviceFailure(error)) throw;
        return -1;
    }
}

int32_t PKCS15StarCOS30AETToken::RetriesOf(const ITokenPIN& pin) {
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    if (!onCard) return -1;
    try {
        // Holds the card from the selection to the query, so that no other program can select
        // another directory in between.
        const TransactionGuard transaction(GetCardAccess());
        SelectPKCS15Application();
        return os_.GetPinRetryCounter(onCard->GetReference());
    } catch (const Exception& error) {
        if (IsDeviceFailure(error)) throw;
        // An error that is no device failure counts as unknown tries, the same answer as for a PIN
        // that isn't on the card.
        return -1;
    }
}

// Keys

std::unique_ptr<IKey> PKCS15StarCOS30AETToken::NewKey(KeyKind kind) {
    const Lock lock(lock_);
    if (kind == KeyKind::Private) {
        return tulnew<P15StarCOS30TokenKey>(*this, PKCS15KeyInfo{.bits = kDefaultKeyBits});
    }
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

std::unique_ptr<IKey> PKCS15StarCOS30AETToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    // EraseKey refuses references of this length too, so a key that couldn't be erased isn't
    // offered as a key of the token.
    if (object.keyReference.size() < 2) return nullptr;
    return tulnew<P15StarCOS30TokenKey>(*this, GetKeyInfo(object));
}

uint8_t PKCS15StarCOS30AETToken::NewKeyReference() {
    RequireKeyDirectories();
    for (unsigned candidate = kFirstKeyReference; candidate <= UINT8_MAX; ++candidate) {
        const auto reference = static_cast<uint8_t>(candidate);
        // An object in the PrKDF alone takes the reference, even if its files are gone.
        if (prKDF_.Find([&](const auto& key) { return ReferenceByte(key.keyReference) == reference; })) continue;
        const starcos30::KeyFileCommands files = KeyFilesOf(reference, 0, {});
        // Both files have to be missing. Files left without an object thus block their reference
        // and aren't overwritten by a new pair.
        if (FindsNoFile([&] { os_.SelectFile(SelectType::EF, files.publicFile); }) &&
            FindsNoFile([&] { os_.SelectFile(SelectType::EF, files.privateFile); })) {
            return reference;
        }
    }
    Fail("maximal key number reached", "GenerateKeyPair");
}

void PKCS15StarCOS30AETToken::WriteKeyPair(const PKCS15KeyPair& pair, size_t modulusBytes, const KeyFilling& filling) {
    ISCardAccess& card = GetCardAccess();
    SelectPKCS15Application();
    // Looked up before any file is created, so a full EF_KEYD ends the operation with nothing to
    // undo.
    const uint8_t record = FindFreeDescription(card, kGenerateWhere);
    const uint8_t reference = *ReferenceByte(pair.privateKey.keyReference);
    const starcos30::KeyFileCommands files = KeyFilesOf(reference, modulusBytes, filling.where);
    // A public key kept from an earlier pair under this reference would otherwise be returned for
    // the new one.
    publicKeyFiles_.erase(reference);
    bool described = false;
    starcos30::WriteKeyFiles(
        card, files,
        [&] {
            filling.fill(files);
            UpdateDescription(card, record, PrivateDescription(files, modulusBytes, filling.exponentThree));
            // Set between the two updates: from here on, a failure in the public record or in the
            // generation leaves a record in use that has to be freed.
            described = true;
            // Only the first record came from the search. The public one takes the next number,
            // which relies on records being used and freed in pairs.
            UpdateDescription(card, static_cast<uint8_t>(record + 1),
                              PublicDescription(files, modulusBytes, filling.exponentThree));
            // The records name the pair before the card fills it.
            if (filling.generates) starcos30::GenerateInKeyFiles(card, LowByte(files.publicFile), kGenerateWhere);
        },
        [&] {
            // Goes by the key named in the records and not by their numbers, so it works whether
            // one or both were written.
            if (described) FreeDescriptions(card, LowByte(files.publicFile));
        });
    // Comes after the files and records are complete, so an exception on the way there leaves no
    // object for the pair.
    StoreKeyPair(pair);
}

void PKCS15StarCOS30AETToken::GenerateKeyPair(const AttributeList& privateAttributes,
                                              const AttributeList& publicAttributes, size_t bits) {
    // Needs neither the card nor the guard, so an unsupported size fails before anything is
    // touched.
    starcos30::CheckKeySize(bits, kGenerateWhere);
    const Guard guard(*this);
    SelectPKCS15Application();
    const uint8_t reference = NewKeyReference();
    // The size changes from bits to bytes here: 2048 becomes 256, which selects the long records,
    // and 1024 becomes 128. The filling only appends the records that generation needs; the card
    // makes the key itself once EF_KEYD describes the files.
    WriteKeyPair(
        aet::DescribeKeyPair(privateAttributes, publicAttributes, {0x00, reference}, bits, aet::KeyOrigin::Generated),
        bits / 8,
        {.where = kGenerateWhere, .generates = true, .fill = [&](const starcos30::KeyFileCommands& /*files*/) {
             starcos30::AppendKeyRecords(GetCardAccess(), starcos30::GenerationRecords(), false, kGenerateWhere);
         }});
}

void PKCS15StarCOS30AETToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                                  const AttributeList& publicAttributes, const Blob& p, const Blob& q,
                                                  const Blob& d, const Blob& e) {
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    // Taken without a sign byte, because its length is used as the key size below: 257 instead of
    // 256 would miss the long records.
    const Blob modulus = parts.UnsignedModulus();
    starcos30::PublicKeyFileContent(modulus, parts.publicExponent);  // Refuses a key that the files can't hold.
    const Guard guard(*this);
    SelectPKCS15Application();
    const uint8_t reference = NewKeyReference();
    // The exponent counts as three only as the single byte 03. The filling writes the finished
    // key, so generates stays unset and the card isn't asked to make one.
    WriteKeyPair(
        aet::DescribeKeyPair(privateAttributes, publicAttributes, {0x00, reference}, parts.modulusBits,
                             aet::KeyOrigin::Imported),
        modulus.size(),
        {.where = kImportWhere,
         .exponentThree = parts.publicExponent == Blob{0x03},
         .fill = [&](const starcos30::KeyFileCommands& files) { starcos30::WriteImportedKey(os_, files, parts); }});
}

void PKCS15StarCOS30AETToken::EraseKey(const PKCS15KeyObject& key) {
    const std::optional<uint8_t> reference = ReferenceByte(key.keyReference);
    // Both conditions are checked before the first deletion, so a malformed reference changes
    // nothing on the card.
    if (!reference || key.keyReference.size() < 2) Fail("Wrong path", "DeleteKey");
    const starcos30::KeyFileCommands files = KeyFilesOf(*reference, 0, kDeleteKeyWhere);
    publicKeyFiles_.erase(*reference);
    SelectPKCS15Application();
    // A file that is already gone doesn't stop the erasure, so one that broke off halfway can be
    // repeated and still reach the records.
    pkcs15::UnlessGone([&] { DeleteEF(short2blob(files.publicFile)); });
    pkcs15::UnlessGone([&] { DeleteEF(short2blob(files.privateFile)); });
    // The records come last: while a file can't be deleted, they go on describing the pair.
    FreeDescriptions(GetCardAccess(), LowByte(files.publicFile));
}

void PKCS15StarCOS30AETToken::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeleteKey");
    // The entry was found in the directory as held in memory, so this check has to come before the
    // removal.
    RequireUnchanged(DirectoryKind::PuKDF);
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

// The card's cryptography

Blob PKCS15StarCOS30AETToken::ComputeDigitalSignature(const Blob& digestInfo) {
    const TransactionGuard transaction(GetCardAccess());
    ISCardAccess& card = GetCardAccess();
    // The command carries the digest info but no key, so the key has to be set in the card's
    // security environment beforehand.
    Require(card.SendAPDU(hex2blob(kSignature), digestInfo, 0x00), "Compute Digita Signature  failed",
            "PKCS15StarCOS30AETToken::ComputeDigitalSignature");
    return card.GetResponse();
}

Blob PKCS15StarCOS30AETToken::ComputeDigitalSignature(IEMSAAlg& encoder) {
    // The encoder supplies the finished digest info block; the signing itself is left to the
    // overload above.
    return ComputeDigitalSignature(ReadDigestInfoBlock(encoder));
}

Blob PKCS15StarCOS30AETToken::Decipher(const Blob& cryptogram) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    const Blob header = hex2blob(iso7816::kDecipher);
    // The indicator byte makes the data one longer than the cryptogram: 256 bytes become 257,
    // which go out as a chained piece of 255 and a last command with 2. With 128 bytes the 129 fit
    // into one command.
    Blob data = Blob{kCryptogramIndicator} + cryptogram;
    Require(SendLeadingPieces(card, ChainedHeader(header), data, kDecipherPiece), "Command chaining not supported",
            kDecipherWhere);
    // Sent with the plain header, not the chained one, which tells the card that this is the last
    // piece and that it can decipher.
    Require(card.SendAPDU(header, data, 0x00), "Sign error", kDecipherWhere);
    return card.GetResponse();
}

Blob PKCS15StarCOS30AETToken::ReadPublicKeyFile(uint8_t reference) {
    const Guard guard(*this);
    // Answered without a card command; the entry lasts until WriteKeyPair or EraseKey drops it.
    if (const auto known = publicKeyFiles_.find(reference); known != publicKeyFiles_.end()) return known->second;
    Blob content;
    // Only what was read is kept: a read that failed is tried again.
    const bool read = Tolerate([&] {
        SelectPKCS15Application();
        content = os_.ReadPublicKeyFile(KeyFilesOf(reference, 0, {}).publicFile);
    });
    if (read) publicKeyFiles_.emplace(reference, content);
    // Empty if the read failed, so a caller has to take an empty Blob as no public key and not as
    // an exception to come.
    return content;
}

}  // namespace tul
