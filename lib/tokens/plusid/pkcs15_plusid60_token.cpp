/*
 * Runs the PKCS#15 application of a plusID device: the token finds and lists objects, and its key
 * class points the device at one key pair. File selection is state that both share on the device,
 * so an operation selects its way down from the MF and holds a Guard where other selections could
 * come between its steps. New objects follow one path: select the object DF, making it if needed,
 * probe for a free file id, let the device or the base class write the value, then list it in the
 * directories. For a key pair, the number that the probe yields ties together its two files, its
 * key reference and its directory entries.
 */
#include "lib/tokens/plusid/pkcs15_plusid60_token.h"

#include <typeinfo>

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {
namespace {

using pkcs15::LastFileId;
using pkcs15::Tolerate;
using pkcs15::UnlessGone;

constexpr uint16_t kFilesPerKind = PlusID60OS::kFilesPerKind;
constexpr uint16_t kPublicKeyDistance = PlusID60OS::kPublicKeyDistance;
constexpr uint8_t kUserPinId = installed_pkcs15::kUserAuthId;

PlusID60OS& RequirePlusID(ISCardOS& os) {
    auto* plusID = dynamic_cast<PlusID60OS*>(&os);
    if (!plusID) throw SmartcardException("wrong card OS", "PKCS15PlusID60Token");
    return *plusID;
}

// Relative to the application DF: file C063 gives the four bytes 20 01 C0 63.
Blob InObjectDF(uint16_t fileId) {
    return short2blob(PlusID60OS::kObjectDF) + short2blob(fileId);
}

}  // namespace

bool DetectPKCS15PlusID60Token(ISCardOS& os) {
    // An exact match, so a class derived from PlusID60OS is not detected, although RequirePlusID
    // would accept it.
    if (typeid(os) != typeid(PlusID60OS)) return false;
    try {
        return os.GetTokenProfileType() == TokenProfileType::PKCS15;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreatePKCS15PlusID60Token(ISCardOS& os) {
    return tulnew<PKCS15PlusID60Token>(RequirePlusID(os));
}

PKCS15PlusID60Token::PKCS15PlusID60Token(PlusID60OS& os) : PKCS15Token(os, kLayout), os_(os) {
    const Guard guard(*this);
    SelectPKCS15Application();
    // Virtual calls made from here reach this class's overrides; from the base constructor they
    // would not, and os_ would not be bound yet.
    ReadPKCS15Structure();
}

std::unique_ptr<IKey> PKCS15PlusID60Token::NewKey(KeyKind kind) {
    if (kind == KeyKind::Secret) return nullptr;
    // The smallest RSA size only fills the field until the key is given its real one.
    return tulnew<PKCS15PlusID60TokenKey>(*this, PKCS15KeyInfo{.bits = PlusID60OS::kKeyLimits.rsaBits->min});
}

void PKCS15PlusID60Token::ResetSecurityState() {
    const Guard guard(*this);
    os_.LogoutEveryone();
}

// Starting at the MF makes the result independent of whatever was selected before.
void PKCS15PlusID60Token::SelectPKCS15Application() {
    os_.SelectMF();
    os_.SelectDF(PlusID60OS::kPKCS15DF, 1);
}

void PKCS15PlusID60Token::SelectObjectDF() {
    SelectPKCS15Application();
    os_.SelectDF(PlusID60OS::kObjectDF, 1);
}

void PKCS15PlusID60Token::SelectObjectDFToWrite() {
    SelectPKCS15Application();
    try {
        os_.SelectDF(PlusID60OS::kObjectDF, 1);
    } catch (const SmartcardException& error) {
        // Only a missing DF may lead to its creation; after any other error the DF may well exist.
        if (!pkcs15::IsMissingFile(error)) throw;
        os_.CreateObjectDF();
        os_.ActivateFile();
    }
}

void PKCS15PlusID60Token::VerifyUserPin(const Blob& pin) {
    const Guard guard(*this);
    os_.LoginUser(pin);
}

void PKCS15PlusID60Token::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.ChangeUserPinAfterMatch(oldPin, newPin, "PKCS15PlusID60Token::ChangeUserPin");
}

void PKCS15PlusID60Token::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.UnlockUserPIN(soPin, newPin);
}

void PKCS15PlusID60Token::ChangeSOPin(const Blob& oldPin, const Blob& newPin) {
    const Guard guard(*this);
    os_.ChangeAdminPin(oldPin, newPin);
}

std::unique_ptr<IKey> PKCS15PlusID60Token::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // Pair numbers start at 0, so an object without a reference is taken as the second pair, with
    // the files C061 and C041.
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<PKCS15PlusID60TokenKey>(*this, info);
}

Blob PKCS15PlusID60Token::ReadFileOrThrow(const Blob& path, const ReadEnough& /*end*/) {
    const Guard guard(*this);
    return ReadDirectoryBody(path);
}

// Takes no Guard itself: a selection by someone else between these steps would make the read hit
// another file.
Blob PKCS15PlusID60Token::ReadDirectoryBody(const Blob& path) {
    SelectPKCS15Application();
    os_.SelectDFPath(path);
    return os_.ReadBinary(path);
}

Blob PKCS15PlusID60Token::ReadListedCertificate(const PKCS15CertificateObject& object) {
    return ReadDirectoryBody(object.valuePath());
}

void PKCS15PlusID60Token::ResetDirectoryFile(const Blob& path) {
    const Guard guard(*this);
    // Only the last id of the path counts; the file is made anew directly in the application DF.
    const Blob fileId = LastFileId(path);
    SelectPKCS15Application();
    UnlessGone([&] { os_.DeleteEF(fileId); });
    os_.CreateEF(fileId, 0, false);
}

// The returned id holds only in the DF that this leaves selected, so use it before anything else
// is selected.
Blob PKCS15PlusID60Token::SelectParentOf(const Blob& path) {
    SelectPKCS15Application();
    os_.SelectDFPath(path);
    return LastFileId(path);
}

// Probes by selecting, in the DF that is current, so the caller must have selected the object DF.
// Nothing is reserved: until a file is created, a second call returns the same id. From C060 it
// tries C060 to C07F.
uint16_t PKCS15PlusID60Token::FindFreeFID(uint16_t start) {
    for (uint16_t fileId = start; fileId - start < kFilesPerKind; ++fileId) {
        try {
            os_.SelectEF(fileId, 1);
        } catch (const SmartcardException& error) {
            // Any other status does not prove the id free and ends the search. The new exception
            // keeps the text, place and code, but not a derived type.
            if (error.code() == sw::FileNotFound) return fileId;
            throw SmartcardException(error.what(), error.where(), error.code());
        }
    }
    throw LogicalException("not enough file handles for this file type", "PKCS15PlusID60Token::FindFreeFID");
}

Blob PKCS15PlusID60Token::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    SelectObjectDFToWrite();
    // Every kind but DODF draws from the certificate range. With 0080 and 0081 taken, a new
    // certificate gets the path 2001 0082.
    const PKCS15Layout::Place place = kind == DirectoryKind::DODF ? layout_.data : layout_.certificates;
    return InObjectDF(FindFreeFID(place.firstEF));
}

void PKCS15PlusID60Token::StorePair(PKCS15KeyPair pair, uint16_t privateFile) {
    // The public file's id follows from the private one's: C063 gives C043. Only private ids are
    // probed.
    pair.publicKey.path().efidOrPath = InObjectDF(static_cast<uint16_t>(privateFile - kPublicKeyDistance));
    StoreKeyPair(pair);
}

void PKCS15PlusID60Token::GenerateKeyPair(const AttributeList& privateAttributes,
                                          const AttributeList& /*publicAttributes*/, size_t bits) {
    const Guard guard(*this);
    // Checked first, so that no key is made on the device that could not be listed afterwards.
    RequireKeyDirectories();
    SelectObjectDFToWrite();
    const uint16_t privateFile = FindFreeFID(PlusID60OS::kFirstPrivateKeyFile);
    // Fits a byte, being at most 31: FindFreeFID stays within 32 ids of the first.
    const auto number = static_cast<uint8_t>(privateFile - PlusID60OS::kFirstPrivateKeyFile);
    os_.GenerateRSAKeyPair(number, bits);
    // Both halves get the name from the private attributes; the public ones are ignored here,
    // unlike on import.
    const AttributeList name = NameOnly(privateAttributes);
    StorePair(DescribeGeneratedKeyPair(
                  name, name, {.keyReference = {number}, .path = InObjectDF(privateFile), .pinId = kUserPinId}, bits),
              privateFile);
}

void PKCS15PlusID60Token::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                              const AttributeList& publicAttributes, const Blob& p, const Blob& q,
                                              const Blob& d, const Blob& e) {
    const Guard guard(*this);
    RequireKeyDirectories();
    // Computed before the object DF is touched, so that key parts refused here leave the device as
    // it was.
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    SelectObjectDFToWrite();
    const uint16_t privateFile = FindFreeFID(PlusID60OS::kFirstPrivateKeyFile);
    const auto number = static_cast<uint8_t>(privateFile - PlusID60OS::kFirstPrivateKeyFile);
    os_.ImportRSAKeyPair(number, parts);
    StorePair(DescribeImportedKeyPair(privateAttributes, publicAttributes,
                                      {.keyReference = {number}, .path = InObjectDF(privateFile), .pinId = kUserPinId},
                                      parts.modulusBits),
              privateFile);
}

void PKCS15PlusID60Token::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeletePuKey");
    // Must precede the erasure: a refusal after it would leave an entry whose file is gone.
    RequireUnchanged(DirectoryKind::PuKDF);
    EraseValue(key->valuePath());
    // The entry goes last, so that a failed erasure leaves it to be found when the deletion is
    // repeated.
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

void PKCS15PlusID60Token::DeleteAll() {
    const Guard guard(*this);
    // The directory files are numbered by the ODF's tags, as the kinds are. A directory that has gone from the card
    // goes from the token, even if the deletion fails at the next.
    os_.ClearPKCS15DF([this](installed_pkcs15::Directory emptied) {
        ForgetObjects(static_cast<DirectoryKind>(static_cast<uint8_t>(emptied)));
    });
}

// The key

std::unique_ptr<IKey> PKCS15PlusID60TokenKey::Clone() const {
    return tulnew<PKCS15PlusID60TokenKey>(*this);
}

PKCS15PlusID60Token& PKCS15PlusID60TokenKey::GetPlusIDToken(std::string_view where) const {
    auto* token = dynamic_cast<PKCS15PlusID60Token*>(&GetToken());
    if (!token) throw LogicalException("PlusID Key does not refer to plusid token and OS", where);
    return *token;
}

void PKCS15PlusID60TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    PKCS15PlusID60Token& token = GetPlusIDToken("PKCS15PlusID60TokenKey::ManageSecurityEnvironment");
    PlusID60OS& os = token.GetPlusID();
    os.SetKeyReference(GetReferenceByte());
    os.SetRSAKeyStrength(static_cast<size_t>(GetParam(KeyParam::KeySize)));
    // Selected last, so that the object DF is current when the key operation follows.
    token.SelectObjectDF();
}

void PKCS15PlusID60TokenKey::VerifyPIN(const Blob& pin) {
    // The login is the device's, not this key's, and is the same one that the token's
    // VerifyUserPin makes.
    GetPlusIDToken("PKCS15PlusID60TokenKey::VerifyPIN").GetPlusID().LoginUser(pin);
}

Blob PKCS15PlusID60TokenKey::ReadCertificate() const {
    return GetPlusIDToken("PKCS15PlusID60TokenKey::GetCertificate").ReadEF(GetCertificatePath());
}

std::unique_ptr<IKey> PKCS15PlusID60TokenKey::ReadPublicKey() const {
    PKCS15PlusID60Token& token = GetPlusIDToken("PKCS15PlusID60TokenKey::GetPublicKey");
    token.SelectObjectDF();
    // Read by the key's number alone, without consulting the PuKDF, so the object DF must be
    // current.
    const BERCoder key = BERCoder::Decode(token.GetPlusID().ReadPublicKeyObj(GetReferenceByte()));
    return MakeRSAPublicKey(key[0].getValue(), key[1].getValue());
}

}  // namespace tul
