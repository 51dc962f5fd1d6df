/*
 * Reads and changes the PKCS#15 application of an ABACOS card. The constructor selects the
 * application and reads its directories; later operations select it again, because files are
 * addressed by ids inside it and other steps move the selection. A new object first gets a number
 * from FindFreeObjectNumber, which MakeABACOSKeyFID turns into a file id. For a key pair the key
 * DF is made next and the directory entries follow. A key finds its DF again through its
 * reference, which is that same number.
 */
#include "lib/tokens/abacos/abacos_p15_token.h"

#include <bitset>
#include <typeinfo>

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/abacos/abacos_hal.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {
namespace {

using pkcs15::kFileIdSize;
using pkcs15::LastFileId;
using pkcs15::Tolerate;
using pkcs15::UnlessGone;

constexpr uint8_t kKeyClass = abacos_class::kKey;
constexpr size_t kObjectNumbers = abacos_class::kNumbers;
constexpr uint8_t kUserPinId = installed_pkcs15::kUserAuthId;

// Stops a token from being built on another card OS: the pointer form of the cast gives null,
// which becomes a SmartcardException.
ABACOS& RequireABACOS(ISCardOS& os) {
    auto* abacos = dynamic_cast<ABACOS*>(&os);
    if (!abacos) throw SmartcardException("wrong card OS", "ABACOSP15Token");
    return *abacos;
}

/// The bits of a number without the 00 in front of it.
size_t BitsOf(const Blob& number) {
    // Counts whole bytes and drops at most one leading 00. A prime of 129 bytes that starts with
    // 00 gives 8 * 128 = 1024, as does one of 128 bytes without it. The test for empty comes first
    // because front() needs an element; an empty number gives 0.
    return 8 * (number.size() - (!number.empty() && number.front() == 0x00 ? 1 : 0));
}

}  // namespace

bool DetectABACOSP15Token(ISCardOS& os) {
    try {
        // The exact type is compared, so a class derived from ABACOS is not accepted. The profile
        // is asked for only after that test, which spares other cards the query.
        return typeid(os) == typeid(ABACOS) && os.GetTokenProfileType() == TokenProfileType::PKCS15;
    } catch (const std::exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateABACOSP15Token(ISCardOS& os) {
    return tulnew<ABACOSP15Token>(RequireABACOS(os));
}

// The guard spans both steps, and the selection comes first because the structure is read from
// inside the application.
ABACOSP15Token::ABACOSP15Token(ABACOS& os) : PKCS15Token(os, kLayout), os_(os) {
    const Guard guard(*this);
    SelectPKCS15Application();
    ReadPKCS15Structure();
}

// A blank key starts with the smallest RSA size that the card generates. Null tells the caller
// that there are no secret keys.
std::unique_ptr<IKey> ABACOSP15Token::NewKey(KeyKind kind) {
    if (kind == KeyKind::Secret) return nullptr;
    return tulnew<ABACOSP15TokenKey>(*this, PKCS15KeyInfo{.bits = kKeyLimits.rsaBits->min});
}

void ABACOSP15Token::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting the MF alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    // The application is no longer selected after this, which is why the other operations select
    // it themselves.
    os_.SelectMF();
}

int32_t ABACOSP15Token::GetUserPinRetries() {
    const Guard guard(*this);
    SelectPKCS15Application();
    return os_.GetUserPinTries();
}

int32_t ABACOSP15Token::GetSOPinRetries() {
    const Guard guard(*this);
    SelectPKCS15Application();
    return os_.GetSOPinTries();
}

// The label alone decides the kind: "SO PIN" gives the SO PIN, "User PIN" the user PIN. The search
// is case-sensitive.
std::unique_ptr<ITokenPIN> ABACOSP15Token::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                   size_t /*index*/) {
    const PinKind kind = AsText(label).find("SO") != std::string_view::npos ? PinKind::SO : PinKind::User;
    return tulnew<ABACOSP15TokenPIN>(*this, kind, *ReferenceByte(pin.pinReference), applicationId_);
}

std::unique_ptr<IKey> ABACOSP15Token::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // An entry without a reference is taken as key number 1, so its key DF is A080 + 1 = A081.
    if (object.keyReference.empty()) info.reference = 1;
    return tulnew<ABACOSP15TokenKey>(*this, info);
}

// An empty directory is one without a file, so deleting the file empties it, and a file that is
// already gone is no error.
void ABACOSP15Token::ResetDirectoryFile(const Blob& path) {
    const Guard guard(*this);
    SelectPKCS15Application();
    UnlessGone([&] { DeleteEF(LastFileId(path)); });
}

// Looks in the directories first and then on the card. With a key DF A080 and a certificate A401,
// the numbers 0 and 1 are used; for a data object the search then probes A202 and returns 2 if no
// such file exists. The public key directory isn't marked, because a generated or imported public
// key has the path of its private key.
uint8_t ABACOSP15Token::FindFreeObjectNumber(uint8_t objectClass) {
    std::bitset<kObjectNumbers> used;
    const auto mark = [&](const auto& directory) {
        for (const auto& object : directory.GetObjects()) {
            // An object without a file id of its own has no number.
            if (object->valuePath().size() == kFileIdSize) used.set(ABACOSKeyNumber(blob2short(object->valuePath())));
        }
    };
    mark(cDF_);
    mark(dODF_);
    mark(prKDF_);
    mark(sKDF_);
    // Another program may have taken a number since the directories were read: its file is there.
    ISCardAccess& card = os_.GetCardAccess();
    for (size_t number = 0; number < kObjectNumbers; ++number) {
        if (used.test(number)) continue;
        const uint16_t fileId = MakeABACOSKeyFID(objectClass, static_cast<uint8_t>(number));
        // Selected anew for each probe, since a probe that finds a key DF moves into it and the
        // next id would be looked up there.
        SelectPKCS15Application();
        if (pkcs15::FindsNoFile([&] {
                objectClass == kKeyClass ? ABACOSHAL::SelectDF(card, fileId) : ABACOSHAL::SelectEF(card, fileId);
            })) {
            // Leaves the application selected, so that the caller can create its file there.
            SelectPKCS15Application();
            return static_cast<uint8_t>(number);
        }
    }
    Fail("not enough memory.", "FindFreeObjectNumber");
}

// Key pairs don't come through here: they take their number directly from FindFreeObjectNumber.
// With number 3 a data object gets the path A2 03, a certificate A4 03.
Blob ABACOSP15Token::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    const uint8_t objectClass = kind == DirectoryKind::DODF ? abacos_class::kData : abacos_class::kCertificate;
    return short2blob(MakeABACOSKeyFID(objectClass, FindFreeObjectNumber(objectClass)));
}

void ABACOSP15Token::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    os_.CreateTransparentEF(blob2short(fileId), size, isPrivate);
}

void ABACOSP15Token::CreateFileFor(const Blob& fileId, const FileImage& file) {
    if (!file.content.empty()) PKCS15Token::CreateFileFor(fileId, file);
}

// Empty content has no file, as CreateFileFor made none, so there is nothing to select. Otherwise
// the file is activated only after the write, which ends its initialisation state.
void ABACOSP15Token::UpdateEF(const Blob& fileId, const Blob& content) {
    if (content.empty()) return;
    ISCardAccess& card = os_.GetCardAccess();
    ABACOSHAL::SelectEF(card, blob2short(fileId));
    ABACOSHAL::UpdateBinary(card, content, 0);
    ABACOSHAL::Activate(card);
}

// DeleteFile names no file and acts on the selected one, so the selection must come directly
// before it. A missing file is left to the caller, as ResetDirectoryFile does with UnlessGone.
void ABACOSP15Token::DeleteEF(const Blob& fileId) {
    ISCardAccess& card = os_.GetCardAccess();
    ABACOSHAL::SelectEF(card, blob2short(fileId));
    ABACOSHAL::DeleteFile(card);
}

// A key DF that is already gone counts as erased, so its directory entry can still be removed.
void ABACOSP15Token::EraseKey(const PKCS15KeyObject& key) {
    ISCardAccess& card = os_.GetCardAccess();
    SelectPKCS15Application();
    UnlessGone([&] {
        ABACOSHAL::SelectDF(card, blob2short(key.valuePath()));
        ABACOSHAL::DeleteFile(card);
    });
}

void ABACOSP15Token::InstallKey(uint16_t keyDF, const std::function<void()>& install) {
    try {
        install();
    } catch (...) {
        // A key DF that is left half made would hold its memory until its number came round again.
        Tolerate([&] {
            // The failed installation may have stopped inside the new DF, so the way to it starts
            // from the application again.
            SelectPKCS15Application();
            ABACOSHAL::SelectDF(os_.GetCardAccess(), keyDF);
            ABACOSHAL::DeleteFile(os_.GetCardAccess());
        });
        // Passes on the error of the installation; Tolerate keeps a failed clean-up from taking
        // its place.
        throw;
    }
}

// The directories are required before the card is changed, and the entries are stored only once
// the pair exists. With number 5 the key DF is A085, the reference 05 and the path A0 85.
void ABACOSP15Token::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& /*publicAttributes*/,
                                     size_t bits) {
    const Guard guard(*this);
    RequireKeyDirectories();
    const uint8_t number = FindFreeObjectNumber(kKeyClass);
    const uint16_t keyDF = MakeABACOSKeyFID(kKeyClass, number);
    InstallKey(keyDF, [&] { os_.GenerateRSAKeyPair(keyDF, static_cast<uint16_t>(bits)); });
    // Both keys are named by the private key's attributes.
    const AttributeList name = NameOnly(privateAttributes);
    // The public key is used from the key DF of the pair: it has the private key's reference and path.
    StoreKeyPair(DescribeGeneratedKeyPair(
        name, name, {.keyReference = {number}, .path = short2blob(keyDF), .pinId = kUserPinId}, bits));
}

// Unlike a generated pair, each half keeps its own attributes. The key size is the sum of both
// primes: 1024 + 1024 gives 2048.
void ABACOSP15Token::ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                         const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    const Guard guard(*this);
    RequireKeyDirectories();
    const uint8_t number = FindFreeObjectNumber(kKeyClass);
    const uint16_t keyDF = MakeABACOSKeyFID(kKeyClass, number);
    InstallKey(keyDF, [&] { os_.ImportRSAKeyPair(keyDF, p, q, d, e); });
    StoreKeyPair(DescribeImportedKeyPair(privateAttributes, publicAttributes,
                                         {.keyReference = {number}, .path = short2blob(keyDF), .pinId = kUserPinId},
                                         BitsOf(p) + BitsOf(q)));
}

// Finds the public entry that belongs to the private one and removes it from its directory alone.
// The key DF stays, because the private key is still used from it.
void ABACOSP15Token::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeletePuKey");
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

// The PIN

namespace {

// SetValue makes a change send the new PIN alone, so the old one has to be verified before it.
PinScheme ABACOSPinScheme() {
    PinScheme scheme;
    scheme.limits = ABACOS::kPinLengths;
    scheme.changeMethod = PinChangeMethod::SetValue;
    return scheme;
}

}  // namespace

ABACOSP15TokenPIN::ABACOSP15TokenPIN(SCardToken& token, PinKind kind, uint8_t reference, Blob path)
    : SCardPIN(token, kind, pin_flag::All, reference, std::move(path), ABACOSPinScheme()) {}

std::unique_ptr<ITokenPIN> ABACOSP15TokenPIN::Clone() const {
    return tulnew<ABACOSP15TokenPIN>(*this);
}

// The key

std::unique_ptr<IKey> ABACOSP15TokenKey::Clone() const {
    return tulnew<ABACOSP15TokenKey>(*this);
}

ABACOSP15Token& ABACOSP15TokenKey::GetABACOSToken() const {
    auto* token = dynamic_cast<ABACOSP15Token*>(&GetToken());
    if (!token) {
        throw LogicalException("ABACOSP15TokenKey does not refer to ABACOS token and OS",
                               "ABACOSP15TokenKey::ManageSecurityEnvironment");
    }
    return *token;
}

// The transaction keeps other programs from moving the selection between the two steps. The DF
// comes from the reference, not from the stored path: reference 5 selects A085.
void ABACOSP15TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    ABACOSP15Token& token = GetABACOSToken();
    const TransactionGuard transaction(token.GetCardAccess());
    token.SelectPKCS15Application();
    ABACOSHAL::SelectDF(token.GetCardAccess(), MakeABACOSKeyFID(kKeyClass, GetReferenceByte()));
}

// The card returns a BER structure, whose first two elements are passed on as the numbers of the
// RSA key.
std::unique_ptr<IKey> ABACOSP15TokenKey::ReadPublicKey() const {
    ABACOSP15Token& token = GetABACOSToken();
    token.SelectPKCS15Application();
    const BERCoder key = BERCoder::Decode(token.GetABACOS().ReadPublicKeyObj(GetReferenceByte()));
    return MakeRSAPublicKey(key[0].getValue(), key[1].getValue());
}

}  // namespace tul
