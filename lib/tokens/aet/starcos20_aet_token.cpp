/*
 * Runs a PKCS#15 application on a StarCOS20 card: it recognises the card, reads the directories on
 * construction, and creates, imports and erases RSA keys. A new pair passes through three steps: a
 * free key number is chosen, the card writes the key under it, and StoreKeyPair records the
 * objects that name it. GenerateKeyPair and ImportRSAKeyPairCRT hold one Guard over all three, so
 * the number can't be given away in between. The helpers select the application themselves before
 * they touch key entries.
 */
#include "lib/tokens/aet/starcos20_aet_token.h"

#include <typeinfo>

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/tokens/aet/starcos20_aet_token_key.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "lib/tokens/starcos/starcos_tokens.h"

namespace tul {
namespace {

constexpr aet::PackedForm kForm{.cut = aet::TableCut::LeadingTlvs,
                                .certificateWhere = "PKCS15StarCOS20AETToken::WriteCertificate",
                                .dataWhere = "PKCS15StarCOS20AETToken::WriteData",
                                .flagNamesFile = true};

}  // namespace

bool DetectPKCS15StarCOS20AETToken(ISCardOS& os) {
    try {
        // The class is compared first, so a card OS of another class is never asked for its
        // profile.
        return typeid(os) == typeid(StarCOS20) && os.GetTokenProfileType() == TokenProfileType::PKCS15;
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreatePKCS15StarCOS20AETToken(ISCardOS& os) {
    return starcos::CreateOn<PKCS15StarCOS20AETToken, StarCOS20>(os, "CreatePKCS15StarCOS20AETToken");
}

// An exception from the selection or the reading leaves the constructor, so no half-read token
// comes into being.
PKCS15StarCOS20AETToken::PKCS15StarCOS20AETToken(StarCOS20& os) : PackedValues(os, kLayout), os_(os) {
    const Guard guard(*this);
    os_.SelectApp(applicationId_);
    ReadPKCS15Structure();
}

const aet::PackedForm& PKCS15StarCOS20AETToken::Form() const {
    return kForm;
}

Blob PKCS15StarCOS20AETToken::ReadPart(uint16_t file, uint16_t offset, uint16_t length) {
    // The card's reads take signed lengths; a value of 32 KiB or more can't lie in these files anyway.
    if (offset > INT16_MAX || length > INT16_MAX) return {};
    // Both casts keep the value, since the test above lets through 0x7FFF at most; 0x8000 would
    // turn negative.
    return os_.ReadBinaryPart(file, static_cast<int16_t>(offset), static_cast<int16_t>(length));
}

uint16_t PKCS15StarCOS20AETToken::ValueFileSize(uint16_t file) {
    // The size is asked by file id alone, so the application has to be the selected directory.
    SelectPKCS15Application();
    return static_cast<uint16_t>(os_.GetFileSize(short2blob(file)));
}

int32_t PKCS15StarCOS20AETToken::GetFreePrivateMemory() {
    const Guard guard(*this);
    return os_.GetFreeMemoryOfDF(aet::kPrivateValues);
}

void PKCS15StarCOS20AETToken::ResetSecurityState() {
    const Guard guard(*this);
    os_.SelectMasterFile();
    SelectPKCS15Application();
}

// PINs

std::unique_ptr<ITokenPIN> PKCS15StarCOS20AETToken::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                            size_t /*index*/) {
    // Guards the index below: a reference of {0x00, 0x81} gives 0x81, a one-byte reference gives
    // no PIN at all.
    if (pin.pinReference.size() < 2) return nullptr;
    const PinKind kind = label == Blob(aet::kSOPinLabel) ? PinKind::SO : PinKind::User;
    return tulnew<StarCOS20PIN>(*this, kind, pin_flag::All, pin.pinReference[1], applicationId_);
}

int32_t PKCS15StarCOS20AETToken::GetUserPinRetries() {
    return RetriesOf(GetUserPin());
}

int32_t PKCS15StarCOS20AETToken::GetSOPinRetries() {
    return RetriesOf(GetSOPin());
}

int32_t PKCS15StarCOS20AETToken::RetriesOf(const ITokenPIN& pin) {
    const Guard guard(*this);
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    // A PIN that is no SCardPIN has no reference to ask the card about, hence -1.
    return onCard ? os_.GetKeyInfo(onCard->GetReference()) : -1;
}

// Keys

std::unique_ptr<IKey> PKCS15StarCOS20AETToken::NewKey(KeyKind kind) {
    // Kinds other than Secret and Private give null, so a caller has to test the result.
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    if (kind != KeyKind::Private) return nullptr;
    return tulnew<PKCS15StarCOS20TokenKey>(
        *this, PKCS15KeyInfo{.bits = starcos::kRSAKeyBits, .certificatePath = short2blob(aet::kPublicValues)});
}

std::unique_ptr<IKey> PKCS15StarCOS20AETToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    if (object.keyReference.size() < 2) return nullptr;
    PKCS15KeyInfo info = KeyInfoOf(object);
    info.usage = aet::TokenKeyUsage(object);
    // Replaces what KeyInfoOf filled in: the path names the file that the certificates share, so
    // it can't tell one certificate from another.
    info.certificatePath = short2blob(aet::kPublicValues);
    return tulnew<PKCS15StarCOS20TokenKey>(*this, info);
}

void PKCS15StarCOS20AETToken::RequireKeySize(size_t bits, std::string_view operation) const {
    if (bits != starcos::kRSAKeyBits) Fail("key size not supported", operation);
}

void PKCS15StarCOS20AETToken::GenerateKeyPair(const AttributeList& privateAttributes,
                                              const AttributeList& publicAttributes, size_t bits) {
    const Guard guard(*this);
    // Checked before a number is chosen, so a refused size leaves the card as it was.
    RequireKeySize(bits, "GenerateKeyPair");
    const uint8_t number = FreeKeyNumber();
    // Selected again so that the write doesn't depend on what the search for a number left
    // selected.
    SelectPKCS15Application();
    WriteKeyOrFreeNumber([&] { os_.GenerateKeyPair(bits, number); }, number);
    // The objects follow the key: a failed write throws before this, and no object names a key
    // that isn't there. The reference has two bytes, {0x00, number}, because MakeTokenKey makes no
    // key from a shorter one.
    StoreKeyPair(
        aet::DescribeKeyPair(privateAttributes, publicAttributes, {0x00, number}, bits, aet::KeyOrigin::Generated));
}

void PKCS15StarCOS20AETToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                                  const AttributeList& publicAttributes, const Blob& p, const Blob& q,
                                                  const Blob& d, const Blob& e) {
    const Guard guard(*this);
    // The primes serve to work out the modulus and its size. The card is later given the modulus,
    // d and the public exponent, not the CRT values.
    const RSAKeyParts key = ComputeRSACRTParams(p, q, d, e);
    RequireKeySize(key.modulusBits, "ImportRSAKeyPairCRT");
    if (key.publicExponent.size() > starcos::kMaxExponentSize)
        Fail("public exponent size not supported", "ImportRSAKeyPairCRT");

    const uint8_t number = FreeKeyNumber();
    SelectPKCS15Application();
    WriteKeyOrFreeNumber(
        [&] { os_.WriteRSAPrivateKey(key.modulusBits, number, key.UnsignedModulus(), d, key.publicExponent); }, number);
    StoreKeyPair(aet::DescribeKeyPair(privateAttributes, publicAttributes, {0x00, number}, key.modulusBits,
                                      aet::KeyOrigin::Imported));
}

uint8_t PKCS15StarCOS20AETToken::FreeKeyNumber() {
    SelectPKCS15Application();
    return aet::FreeKeyNumber(os_, starcos::kFirstKeyNumber, [this](uint8_t start) { return FindFreeKeyRef(start); });
}

void PKCS15StarCOS20AETToken::WriteKeyOrFreeNumber(const std::function<void()>& write, uint8_t number) {
    try {
        write();
    } catch (...) {
        // Tolerate keeps a failed clearing from taking the place of the write's own error, which
        // the rethrow passes on unchanged.
        pkcs15::Tolerate([&] { ClearKeyEntry(number); });
        throw;
    }
}

void PKCS15StarCOS20AETToken::ClearKeyEntry(uint8_t number) {
    SelectPKCS15Application();
    aet::ClearKeyEntry(os_, number);
}

void PKCS15StarCOS20AETToken::EraseKey(const PKCS15KeyObject& key) {
    // A reference that yields no byte is passed over without an error, and no entry is cleared.
    if (const auto number = ReferenceByte(key.keyReference)) ClearKeyEntry(*number);
}

void PKCS15StarCOS20AETToken::DeleteAll() {
    const Guard guard(*this);
    // The objects go first: if the clearing below breaks off, no object is left naming an emptied
    // entry.
    PackedValues::DeleteAll();
    SelectPKCS15Application();
    aet::ClearKeyEntries(os_, starcos::kFirstKeyNumber);
}

void PKCS15StarCOS20AETToken::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    // The public key's entry is found through the private key's object; one without a counterpart
    // in the PuKDF is an error, not a deletion already done.
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeleteKey");
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

}  // namespace tul
