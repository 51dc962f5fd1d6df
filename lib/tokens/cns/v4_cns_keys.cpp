/*
 * Puts the keys of the V4 CNS profile on top of the CardOS zr key. The authentication key gets its
 * own handling of security environment, PIN, certificate, public key and generation, while other
 * keys fall through to the base class in those methods. The system keys are exposed as secret keys
 * that can only be written: a raw key passes the PIN check in CNSSystemKey, then CNSSystemCipher
 * stores it on the card, and its encryption and decryption refuse.
 */
#include "lib/tokens/cns/v4_cns_keys.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/tokens/cns/v4_cns_profile.h"

namespace tul {
V4CNSKey::V4CNSKey(V4CNSProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : V4CNSKey("V4CNSKey", profile, usage, keyReference, index) {}

V4CNSKey::V4CNSKey(const char* className, V4CNSProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : CardOSzrKey(className, profile, usage, keyReference, index) {}

std::unique_ptr<IKey> V4CNSKey::Clone() const {
    return tulnew<V4CNSKey>(*this);
}

V4CNSProfile& V4CNSKey::GetCNSProfile() const {
    return static_cast<V4CNSProfile&>(GetProfile());
}

// The transaction spans the selection and both commands, because the second command relies on the
// file and environment that the earlier steps left current on the card.
void V4CNSKey::ManageSecurityEnvironment(int32_t usage) {
    if (!IsAuthenticationKey()) return CardOSzrKey::ManageSecurityEnvironment(usage);
    constexpr auto kWhere = "V4CNSKey::ManageSecurityEnvironment";
    V4CNSProfile& profile = GetCNSProfile();
    ISCardAccess& card = profile.GetCardAccess();
    const TransactionGuard transaction(card);
    profile.GetCardOS().SelectMasterFile();
    // The environment of the MF in P2.
    const Blob set = hex2blob("002203") + Blob{cns_key_objects::kSecurityEnvironment};
    if (!sw::IsSuccess(card.SendAPDU(set))) throw SmartcardException("MSE failure (Mode SET)", kWhere);
    Require(card.SendAPDU(cardos_mse::SetKey(cardos_mse::kCipher, static_cast<uint8_t>(keyNumber_))),
            "MSE failure (Mode RESTORE)", kWhere);
}

ITokenPIN& V4CNSKey::GetPIN() {
    return IsAuthenticationKey() ? GetCNSProfile().GetUserPin() : GetCNSProfile().GetSignaturePin();
}

Blob V4CNSKey::GetKeyReference() const {
    return IsAuthenticationKey() ? Blob(cns_key_objects::kName) : CardOSzrKey::GetKeyReference();
}

Blob V4CNSKey::GetCertificate() const {
    if (!IsAuthenticationKey()) return CardOSzrKey::GetCertificate();
    try {
        Blob content = GetCNSProfile().ReadFile(CNSFileOf(CNSObject::CardCertificate));
        // The import serves only as a parse check and its result is dropped; the caller gets the
        // file's bytes as read.
        Certificate("X509").Import(content);
        return content;
    } catch (const Exception& error) {
        // A file that holds no certificate gives none; a card that failed to give it may hold one.
        if (IsDeviceFailure(error)) throw;
        return {};
    }
}

// The parsed key is cached and lent to the caller, so a pointer from here must not be used after
// Generate resets the cache. A null result is not cached: the next call asks the card again.
IKey* V4CNSKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    try {
        V4CNSProfile& profile = GetCNSProfile();
        Blob encoded;
        if (IsAuthenticationKey()) {
            if (!profile.HasAuthenticationKeyStrictly()) return nullptr;
            encoded = profile.ReadAuthenticationPublicKey();
        } else {
            encoded = profile.ReadPublicKeyObj(static_cast<uint16_t>(keyNumber_));
        }
        // Both sources must give one BER object whose first two children are the RSA values, in
        // the order that MakeRSAPublicKey takes them.
        const BERCoder key = BERCoder::Decode(encoded);
        return KeepPublicKey(MakeRSAPublicKey(key[0].getValue(), key[1].getValue()));
    } catch (const Exception& error) {
        // A public half that the card does not hold, or that does not parse, is none; a card that failed to give it
        // may hold one.
        if (IsDeviceFailure(error)) throw;
        return nullptr;
    }
}

// For the authentication key the generator goes unused. The check for an existing key comes before
// the PIN, so that refusal happens without presenting a PIN.
void V4CNSKey::Generate(IRNGAlg* generator) {
    constexpr auto kWhere = "V4CNSKey::Generate";
    if (!IsAuthenticationKey()) return CardOSzrKey::Generate(generator);
    V4CNSProfile& profile = GetCNSProfile();
    if (profile.HoldsAuthenticationKey()) throw SmartcardException("key exists already.", kWhere);
    profile.GetUserPin().VerifyPin(pinValue_);
    profile.GenerateAuthenticationKeyPair();
    // Reached only once the pair exists; if generation throws, the old usage and cached public key
    // stay.
    usage_ = key_usage::Sign | key_usage::Decrypt;
    // Without this, GetPublicKey would go on returning the public half cached earlier.
    publicKey_.reset();
}

std::unique_ptr<IKey> V4SiemensCNSKey::Clone() const {
    return tulnew<V4SiemensCNSKey>(*this);
}

// PIN 0 of the token serves every key here, with no distinction for the authentication key.
ITokenPIN& V4SiemensCNSKey::GetPIN() {
    return token_.GetPIN(0);
}

CNSSystemCipher::CNSSystemCipher(V4CNSProfile& profile, const CNSSystemKeyRow& row)
    : OnCardBlockCipher("V4CNSBlockCipher", {}, {}), profile_(profile), row_(row) {
    keyInfo_.label = row.name;
    keyInfo_.cipherName = "TripelDES";
    keyInfo_.keyLength = row.size;
}

std::unique_ptr<IBlockCipher> CNSSystemCipher::Clone() const {
    return tulnew<CNSSystemCipher>(*this);
}

// The row's directory is selected first because the write below passes only a key number; the
// guard is held across both steps. A row with a nonzero smAlgorithm goes through SetSMKey, one
// with zero through InstallKey.
void CNSSystemCipher::SetRawKey(const Blob& key) {
    const SCardToken::Guard guard(profile_);
    profile_.SelectDirectory(row_.dfs);
    if (row_.smAlgorithm) {
        profile_.GetV4CardOS().SetSMKey(row_.number, key, row_.smAlgorithm);
    } else {
        profile_.InstallKey(row_.number, key);
    }
}

Blob CNSSystemCipher::EncryptOnCard(const Blob& /*data*/) const {
    // Refuse has to throw, as no value is returned after it.
    Refuse("Encrypt");
}

Blob CNSSystemCipher::DecryptOnCard(const Blob& /*data*/) const {
    Refuse("Decrypt");
}

CNSSystemKey::CNSSystemKey(V4CNSProfile& profile, const CNSSystemKeyRow& row)
    : DescribedSecretKey("V4CNSBlockCipherKey", profile), profile_(profile) {
    auto cipher = tulnew<CNSSystemCipher>(profile, row);
    // The key info is exported before the move below, which leaves the local pointer empty.
    keyInfoData_ = cipher->GetKeyInfo().Export();
    CipherComponent().Set(std::move(cipher));
}

std::unique_ptr<IKey> CNSSystemKey::Clone() const {
    return tulnew<CNSSystemKey>(*this);
}

// Every system key reports the authentication key's directory index, whatever its row.
int32_t CNSSystemKey::GetParam(KeyParam id) const {
    if (id == KeyParam::DirectoryIndex) return V4CNSProfile::kAuthenticationKeyIndex;
    return DescribedSecretKey::GetParam(id);
}

void CNSSystemKey::SetRawKey(const Blob& key) {
    VerifyPinValue();
    GetBlockCipher().SetRawKey(key);
}

}  // namespace tul
