/*
 * Stands for a private key that stays on the card: signing, deciphering and key agreement become
 * card commands, while verifying, encrypting and exporting use a public key built from the
 * certificate. That public key is created on first need, cached, and given the key's encoding,
 * hash, padding and derivator names. The usage bits decide which algorithms may be created and
 * which of the token's PINs guards the key. Card operations run through Perform, which sets the
 * security environment and, if the first attempt gives nothing, verifies the PIN and tries again.
 */
#include "lib/cards/token/token_key.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_algorithms.h"
#include "lib/core/certificate.h"

namespace tul {
namespace {

constexpr auto kCertificateType = "X509";
constexpr auto kCreateAlgorithm = "TokenKey::CreateAlgorithm";
constexpr auto kSetParam = "TokenKey::SetParam";
constexpr auto kGetParam = "TokenKey::GetParam";
constexpr auto kNotSupported = "function not supported.";
// In bits, the answer of GetKeySize when there is no certificate or it cannot be read.
constexpr int32_t kUnknownKeySize = 1024;

[[noreturn]] void RefuseAlgorithm() {
    throw SmartcardException("unsupported algorithm", kCreateAlgorithm);
}

}  // namespace

TokenKey::TokenKey(SCardToken& token, int32_t usage, int32_t keyNumber)
    : token_(token), usage_(usage), keyNumber_(keyNumber) {}

// The cached public key is not copied, so a copy builds its own from the certificate. The token
// and the PIN are shared with the original and must outlive both. A new parameter field has to be
// added to this list, or the algorithms, which work on clones, lose it.
TokenKey::TokenKey(const TokenKey& other)
    : token_(other.token_),
      usage_(other.usage_),
      keyNumber_(other.keyNumber_),
      familyValue_(other.familyValue_),
      keySizeHint_(other.keySizeHint_),
      pinValue_(other.pinValue_),
      emsaName_(other.emsaName_),
      paddingName_(other.paddingName_),
      derivatorName_(other.derivatorName_),
      hashName_(other.hashName_),
      pin_(other.pin_) {}

ISCardOS& TokenKey::GetCardOS() const {
    return token_.GetCardOS();
}

std::unique_ptr<TokenKey> TokenKey::CloneKey() const {
    return std::unique_ptr<TokenKey>(dynamic_cast<TokenKey*>(Clone().release()));
}

IKey* TokenKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    const Blob certificate = GetCertificate();
    // The null is not cached, so a certificate that turns up later is found by the next call.
    if (certificate.empty()) return nullptr;
    return KeepPublicKey(Certificate(kCertificateType, certificate).CreatePublicKey());
}

IKey* TokenKey::KeepPublicKey(std::unique_ptr<IKey> key) const {
    // Hands over the names that were set before the public key existed; SetParam passes on later
    // ones. Usage decides which: Sign and Decrypt together (3) give encoding, hash and padding,
    // but no derivator. The key is stored last, so if it refuses a name nothing is cached.
    if (usage_ & key_usage::Sign) {
        key->SetParam(KeyParam::Encoding, emsaName_);
        key->SetParam(KeyParam::Hash, hashName_);
    }
    if (usage_ & key_usage::Decrypt) key->SetParam(KeyParam::Padding, paddingName_);
    if (usage_ & key_usage::Agree) key->SetParam(KeyParam::Derivator, derivatorName_);
    publicKey_ = std::move(key);
    return publicKey_.get();
}

int32_t TokenKey::GetKeySize() const {
    // An unreadable certificate, or a key without a modulus, tells no size; a card that failed to give it is told.
    return ReadOr(
        [this] {
            const IKey* key = GetPublicKey();
            // Rounds up to whole bytes: a modulus of 2047 bits gives 2054 / 8 = 256 bytes, hence
            // 2048, and one of 1024 bits stays 1024.
            return key ? (key->GetParam(KeyParam::ModulusSize) + 7) / 8 * 8 : kUnknownKeySize;
        },
        [] { return kUnknownKeySize; });
}

Blob TokenKey::Export(KeyExportType type) const {
    constexpr auto kWhere = "TokenKey::Export";
    if (type == KeyExportType::Private) throw SmartcardException("unexpectet Parameter", kWhere);
    if (type == KeyExportType::Secret) throw SmartcardException(kNotSupported, kWhere);
    // The remaining types are answered by the public key.
    if (const IKey* key = GetPublicKey()) return key->Export(type);
    throw SmartcardException("no public key.", kWhere);
}

void TokenKey::Generate(IRNGAlg* /*generator*/) {
    throw SmartcardException(kNotSupported, "TokenKey::Generate");
}

void TokenKey::Derive(const Blob& /*input*/, const Blob& /*parameters*/) {
    throw SmartcardException(kNotSupported, "TokenKey::Derive");
}

Factory<IKey> TokenKey::GetCreatePointer() const {
    const IKey* key = GetPublicKey();
    // The factory makes keys of the public key's class, not card keys.
    return key ? key->GetCreatePointer() : nullptr;
}

// Maps an id to the field that holds its text, so that setting and reading share one table. Null
// means that the parameter is not one of these names.
std::string TokenKey::*TokenKey::NameOf(KeyParam id) {
    switch (id) {
        case KeyParam::Padding:
            return &TokenKey::paddingName_;
        case KeyParam::Derivator:
            return &TokenKey::derivatorName_;
        case KeyParam::Encoding:
            return &TokenKey::emsaName_;
        case KeyParam::Hash:
            return &TokenKey::hashName_;
        default:
            return nullptr;
    }
}

IKey& TokenKey::PublicKeyForParameter(const char* where) const {
    if (IKey* key = GetPublicKey()) return *key;
    throw KeyException("Unknown parameter id", where);
}

void TokenKey::SetParam(KeyParam id, std::string_view text) {
    const auto name = NameOf(id);
    // Other texts continue as bytes, which is how a PIN given as text reaches pinValue_.
    if (!name) return SetParam(id, Blob(text));
    this->*name = text;
    // This may read and parse the certificate. If that throws, the name is already stored here,
    // and KeepPublicKey applies it once the public key can be built.
    if (IKey* key = GetPublicKey()) key->SetParam(id, text);
}

void TokenKey::SetParam(KeyParam id, int32_t value) {
    switch (id) {
        case KeyParam::KeySize:
        case KeyParam::ModulusSize:
            // Kept apart from the size that GetKeySize works out from the public key.
            keySizeHint_ = value;
            break;
        case KeyParam::FamilyValue:
            familyValue_ = value;
            break;
        case KeyParam::Usage:
            // Usage and key number can be filled in only while they are 0; a later value is
            // ignored without an error, so a key with usage 1 stays at 1 when 2 is set.
            if (usage_ == 0) usage_ = value;
            break;
        case KeyParam::KeyNumber:
            if (keyNumber_ == 0) keyNumber_ = value;
            break;
        default:
            PublicKeyForParameter(kSetParam).SetParam(id, value);
    }
}

void TokenKey::SetParam(KeyParam id, const Blob& value) {
    if (id == KeyParam::Pin) {
        pinValue_ = value;
    } else {
        PublicKeyForParameter(kSetParam).SetParam(id, value);
    }
}

int32_t TokenKey::GetParam(KeyParam id) const {
    switch (id) {
        case KeyParam::KeySize:
            return GetKeySize();
        case KeyParam::FamilyValue:
            return familyValue_;
        case KeyParam::Usage:
            return usage_;
        case KeyParam::Kind:
            return static_cast<int32_t>(KeyKind::Private);
        case KeyParam::EncodedLength:
            // TokenSignAlg resets its encoder to this length. A key of 2048 bits gives 2040, one
            // byte less than the modulus.
            return GetParam(KeyParam::KeySize) - 8;
        default:
            return PublicKeyForParameter(kGetParam).GetParam(id);
    }
}

void TokenKey::GetParam(KeyParam id, Blob& value) const {
    // The names come from this key's own fields, so reading them needs no certificate.
    if (const auto name = NameOf(id)) {
        value = Blob(this->*name);
    } else if (id == KeyParam::Certificate) {
        value = GetCertificate();
    } else if (id == KeyParam::CertificateSubject) {
        const Blob der = GetCertificate();
        // A key without a certificate gives an empty subject instead of an error.
        value = der.empty() ? Blob() : Certificate(kCertificateType, der).GetBlobParam(CertParam::SubjectDER);
    } else {
        PublicKeyForParameter(kGetParam).GetParam(id, value);
    }
}

void TokenKey::RequireUsage(int32_t usage) const {
    // One common bit is enough.
    if (!(usage_ & usage)) RefuseAlgorithm();
}

IKey& TokenKey::PublicKeyForAlgorithm() const {
    if (IKey* key = GetPublicKey()) return *key;
    throw SmartcardException("no public key", kCreateAlgorithm);
}

std::unique_ptr<IAlgorithm> TokenKey::CreateAlgorithm(AlgorithmMode mode) const {
    switch (mode) {
        case AlgorithmMode::Sign:
            RequireUsage(key_usage::Sign);
            // The algorithm owns a clone, so parameters set on this key afterwards do not reach an
            // algorithm already created.
            return tulnew<TokenSignAlg>(CloneKey());
        case AlgorithmMode::Decrypt:
            RequireUsage(key_usage::Decrypt);
            return tulnew<TokenDecAlg>(CloneKey());
        case AlgorithmMode::Encrypt:
            // The usage bits describe the private key, so encrypting, which its public key does,
            // is allowed where the card may decipher.
            RequireUsage(key_usage::Decrypt);
            return PublicKeyForAlgorithm().CreateAlgorithm(mode);
        default:
            RefuseAlgorithm();
    }
}

std::unique_ptr<IAlgorithm> TokenKey::CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const {
    if (mode != AlgorithmMode::Verify) RefuseAlgorithm();
    RequireUsage(key_usage::Sign);
    return PublicKeyForAlgorithm().CreateAlgorithm(mode, parameter);
}

ISignatureKey& TokenKey::GetVerifyKey() const {
    // The cast of a null pointer is null, so a key without a certificate ends in the same
    // exception as one of the wrong kind.
    if (auto* key = dynamic_cast<ISignatureKey*>(GetPublicKey())) return *key;
    throw SmartcardException("it isn't a signature key.", "TokenKey::GetVerifyKey");
}

void TokenKey::SetEMSA(std::unique_ptr<IEMSAAlg> encoder) {
    // The encoder goes to the public key alone; TokenSignAlg creates its own from the Encoding
    // parameter.
    GetVerifyKey().SetEMSA(std::move(encoder));
}

IEMSAAlg& TokenKey::GetEMSA() {
    return GetVerifyKey().GetEMSA();
}

const IEMSAAlg& TokenKey::GetEMSA() const {
    return GetVerifyKey().GetEMSA();
}

ITokenPIN& TokenKey::GetPIN() {
    // Takes the first PIN whose flags share a bit with the usage and remembers it: for usage 1,
    // flags 2 are passed over and flags 3 match. A PIN already found or set by SetPIN skips the
    // search.
    for (size_t index = 0; !pin_ && index < token_.GetPINCount(); ++index) {
        ITokenPIN& pin = token_.GetPIN(index);
        if (pin.GetFlags() & usage_) pin_ = &pin;
    }
    if (!pin_) throw SmartcardException("pin not defined", "TokenKey::VerifyPIN");
    return *pin_;
}

void TokenKey::SetPIN(ITokenPIN& pin) {
    if (!(pin.GetFlags() & usage_)) throw SmartcardException("bad pin usage", "TokenKey::SetPIN");
    pin_ = &pin;
}

void TokenKey::VerifyPIN(const Blob& value) {
    GetPIN().VerifyPin(value);
}

Blob TokenKey::Perform(int32_t usage, const std::function<Blob()>& operation) {
    return PerformWithPin([&] {
        // Part of the attempt, so the environment is set again after the PIN has been verified.
        ManageSecurityEnvironment(usage);
        return operation();
    });
}

Blob TokenKey::PerformWithPin(const Blob& pin, const std::function<Blob()>& attempt) {
    // One Guard spans both attempts and the PIN check, so the verified state is used within the
    // same transaction.
    const SCardToken::Guard guard(token_);
    try {
        // Tried without the PIN first, since the card may still hold it as verified. An empty
        // result counts as a failure here.
        if (Blob result = attempt(); !result.empty()) return result;
    } catch (const Exception&) {
        // Most likely the card has forgotten the PIN, as another program's logout makes it. Any other error comes
        // again.
    }
    VerifyPIN(pin);
    // This result is final: it is returned even when empty, and its exception reaches the caller.
    // The PIN is thus verified at most once for each call.
    return attempt();
}

Blob TokenKey::SignData(IEMSAAlg& encoder) {
    // The card OS reads the encoder out, so each attempt gets a copy.
    return Perform(key_usage::Sign, [&] { return GetCardOS().ComputeDigitalSignature(*encoder.Clone()); });
}

Blob TokenKey::SignData(const Blob& hash) {
    return Perform(key_usage::Sign, [&] { return GetCardOS().ComputeDigitalSignature(hash); });
}

Blob TokenKey::DecryptData(const Blob& cryptogram) {
    // The block is returned as the card OS gives it; TokenDecAlg removes the padding where
    // NeedsUnpad asks for it.
    return Perform(key_usage::Decrypt, [&] { return GetCardOS().Decipher(cryptogram); });
}

Blob TokenKey::AgreeKey(const Blob& input) {
    return Perform(key_usage::Agree, [&] { return GetCardOS().AgreeKey(input); });
}

void TokenKey::ResetCard() {
    // Selects no file afterwards, unlike SCardToken::ResetSecurityState.
    token_.GetCardAccess().ResetCard();
}

}  // namespace tul
