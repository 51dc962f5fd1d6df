// FinEIDToken: the two key files and their objects.

#include "lib/core/conversions.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/tokens/fineid/fineid_token.h"
#include "lib/tokens/fineid/fineid_token_key.h"

namespace tul {

using fineid::KeyNumber;

namespace {

constexpr auto kCreateKeyFile = "80ae0000";

constexpr auto kGenerateKeyPair = "80a10001";
/// Ends the data for the signature key. Some applets don't know it.
constexpr uint8_t kSignatureKeyOption = 0x03;
constexpr StatusWord kUnknownOption = 0x6AA7;

// BIT STRINGs, each with its count of unused bits in front.
constexpr auto kAuthenticationUsage = "0264";  // decrypt, sign, unwrap
// Bits count from the top of the first byte. Six unused bits at the end leave bits 0 to 9, and
// 0x40 in the second byte sets bit 9.
constexpr auto kSignatureUsage = "060040";     // non-repudiation
constexpr auto kExecute = "0520";

constexpr auto kImportWhere = "FinEIDToken::ImportRSAKeyPair";

uint8_t PinId(KeyNumber key) {
    return static_cast<uint8_t>(key);
}

/// The control parameters of a key pair's file: a file of one byte, its id, and the key's PIN for both its access
/// conditions.
Blob KeyFileParameters(KeyNumber key) {
    const Blob body = hex2blob("80020001820101") + Blob{0x83, 0x02} + short2blob(fineid::KeyFileOf(key)) +
                      Blob{0x86, 0x02, PinId(key), PinId(key)};
    // The body is 7 + 2 + 2 + 4 = 15 bytes, so its length fits the single byte after the tag 0x62.
    return Blob{0x62, static_cast<uint8_t>(body.size())} + body;
}

bool NamesPin(const PKCS15PrivateKeyObject& object, KeyNumber key) {
    return !object.authId.empty() && object.authId.front() == PinId(key);
}

bool NamesSignatureKey(const Blob& label) {
    // The match is case-sensitive and may lie anywhere: "my signature key" names it, "Signature"
    // does not.
    return AsText(label).find("signature") != std::string_view::npos;
}

}  // namespace

bool FinEIDToken::IsGuardedByUserPin(const PKCS15PrivateKeyObject& key) {
    return NamesPin(key, KeyNumber::Authentication);
}

std::unique_ptr<IKey> FinEIDToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    PKCS15KeyInfo info = GetKeyInfo(object);
    // The PIN that guards the entry decides the usage, in place of what GetKeyInfo set: only the
    // key behind the user PIN may decrypt as well.
    info.usage = IsGuardedByUserPin(object) ? key_usage::Sign | key_usage::Decrypt : key_usage::Sign;
    info.bits = fineid::kKeyBits;
    return tulnew<FinEIDTokenKey>(*this, info);
}

void FinEIDToken::CreateEF() {
    const auto create = [&](KeyNumber key) {
        const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kCreateKeyFile), KeyFileParameters(key));
        Require(status,
                status == sw::NotEnoughMemory ? "not enough memory." : "error create EF. Perhaps not enough memory",
                "FinEIDToken::CreateEF");
    };
    const Guard guard(*this);
    // Each file is created in the directory selected at that moment, so the application comes
    // first for the authentication key and the signature directory is selected between the two
    // calls.
    SelectPKCS15Application();
    create(KeyNumber::Authentication);
    GetCardOS().SelectFile(SelectType::DF, fineid::kSignatureDirectory);
    create(KeyNumber::Signature);
}

std::shared_ptr<PKCS15PrivateKeyObject> FinEIDToken::FindKeyObject(KeyNumber key) const {
    return prKDF_.FindByPath(fineid::KeyPath(key));
}

void FinEIDToken::GenerateOnCard(KeyNumber key) {
    const bool signs = key == KeyNumber::Signature;
    const Blob header = hex2blob(kGenerateKeyPair);
    const Blob data = short2blob(fineid::kKeyBits) + Blob{PinId(key), PinId(key)};
    SelectDirectory(signs);
    // The option goes out first for the signature key, and only the status for an unknown option
    // brings a second try without it. Another refusal goes straight to Require.
    StatusWord status = GetCardAccess().SendAPDU(header, signs ? data + Blob{kSignatureKeyOption} : data);
    if (status == kUnknownOption) status = GetCardAccess().SendAPDU(header, data);
    Require(status, "Generate key pair failed", "FinEIDToken::GenerateKeyPair");
}

// The card generates keys of one fixed size, so the requested bits are ignored. With no entries
// and a plain label the first call makes the authentication key; once that exists, the next call
// makes the signature key whatever its label says, and a third replaces the signature key.
void FinEIDToken::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& /*publicAttributes*/,
                                  size_t /*bits*/) {
    const Guard guard(*this);
    RequireKeyDirectories();
    const Blob label = privateAttributes.GetAttribute(CKA_LABEL);
    const Blob iD = privateAttributes.GetAttribute(CKA_ID);
    const bool signs = NamesSignatureKey(label) || FindKeyObject(KeyNumber::Authentication);
    const KeyNumber key = signs ? KeyNumber::Signature : KeyNumber::Authentication;

    const auto object = FindKeyObject(key);
    if (!object) {
        // With nothing to replace, the key comes first, so a failed generation leaves no entry
        // behind.
        GenerateOnCard(key);
        return AddPrivateKeyObject(label, iD, key);
    }

    // The entry goes first, because it can be put back and the old key can't.
    const PKCS15PrivateKeyObject old = *object;
    const IKey* oldKey = FindKeyOfEntry(*object);
    ChangeInDirectory(DirectoryKind::PrKDF, *object, BuildPrivateKeyObject(label, iD, key));
    try {
        GenerateOnCard(key);
    } catch (...) {
        pkcs15::Tolerate([&] { ChangeInDirectory(DirectoryKind::PrKDF, *object, old); });
        throw;
    }
    // Reached only when the card holds the new key, so a failed generation does not replace the
    // old token key.
    ReplaceTokenKey(oldKey, *object);
}

size_t FinEIDToken::ImportRSAKeyPair(const AttributeList& privateAttributes, const AttributeList& /*publicAttributes*/,
                                     const Blob& p, const Blob& q, const Blob& d) {
    const Guard guard(*this);
    RequireKeyDirectories();
    const Blob label = privateAttributes.GetAttribute(CKA_LABEL);
    // The label alone chooses here; an existing authentication key does not turn this into an
    // import of the signature key, as it would in GenerateKeyPair.
    const KeyNumber key = NamesSignatureKey(label) ? KeyNumber::Signature : KeyNumber::Authentication;

    // The card would notice another size only after the import has begun to overwrite its key.
    RSAKeyParts parts = ComputeRSACRTParams(p, q, d);
    // Rounds up to whole bytes, so a modulus with a few leading zero bits still counts as full
    // size: 2047 bits become 2054 / 8 * 8 = 2048.
    parts.modulusBits = (parts.modulusBits + 7) / 8 * 8;
    if (parts.modulusBits != fineid::kKeyBits) {
        throw SmartcardException("Import key pair failed: bad key size", kImportWhere);
    }
    SelectDirectory(key == KeyNumber::Signature);
    GetApplet().ImportRSAKeyPair(
        parts,
        {.accessRule = PinId(key), .plain = true, .publicPartWhere = kImportWhere, .secretPartWhere = kImportWhere});

    const auto objects = prKDF_.GetObjects();
    // Returns the index of the key's entry. Entries are matched by PIN, and an entry that exists
    // is kept; only its token key is replaced.
    for (size_t index = 0; index < objects.size(); ++index) {
        if (!NamesPin(*objects[index], key)) continue;
        // The old token key may have read the old public key.
        ReplaceTokenKey(FindKeyOfEntry(*objects[index]), *objects[index]);
        return index;
    }
    AddPrivateKeyObject(label, privateAttributes.GetAttribute(CKA_ID), key);
    // The list was taken before the addition, so its size serves as the new entry's index.
    return objects.size();
}

PKCS15PrivateKeyObject FinEIDToken::BuildPrivateKeyObject(const Blob& label, const Blob& iD, KeyNumber key) {
    using Flags = PKCS15CommonKeyAttributes;
    const bool signs = key == KeyNumber::Signature;

    PKCS15PrivateKeyObject object;
    object.label = label;
    object.MarkPrivate(PinId(key));
    if (signs) object.userConsent = {0x01};
    object.accessControlRules = {{hex2blob(kExecute), {{PinId(key)}, PKCS15SecurityCondition::Kind::AuthId}}};
    object.iD = iD;
    object.usage = hex2blob(signs ? kSignatureUsage : kAuthenticationUsage);
    object.SetAccessFlag(Flags::kSensitive | Flags::kNeverExtractable, true);
    object.SetAccessFlag(Flags::kAlwaysSensitive, signs);
    object.keyReference = {0x00};
    object.path().efidOrPath = fineid::KeyPath(key);
    object.modulusLength = short2blob(fineid::kKeyBits);
    object.keyInfoReference = {0x01};
    return object;
}

void FinEIDToken::AddPrivateKeyObject(const Blob& label, const Blob& iD, KeyNumber key) {
    const PKCS15PrivateKeyObject object = BuildPrivateKeyObject(label, iD, key);
    // The card's directory is written first, so that a failed write adds no token key.
    AddToDirectory(DirectoryKind::PrKDF, object.Export());
    AddTokenKey(MakeTokenKey(object));
}

}  // namespace tul
