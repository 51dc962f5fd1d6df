#include "manager/libext/csp_token_key.h"

#include <algorithm>

#include "lib/cards/encoding/card_values.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/byte_reader.h"
#include "lib/core/exceptions.h"
#include "manager/libext/csp_algorithms.h"
#include "manager/libext/csp_token.h"

namespace tul {
namespace {

namespace capi = platform::capi;

/// The bytes of a little-endian number, big-endian.
Blob Reversed(ByteView bytes) {
    Blob number(bytes);
    std::reverse(number.begin(), number.end());
    return number;
}

/// A public key blob: a header of 8 bytes, a magic of 4, then the bit length and the public exponent, 4 little-endian
/// bytes each, then the modulus, little-endian.
std::unique_ptr<IKey> PublicKeyFromBlob(const Blob& blob) {
    constexpr char kWhere[] = "CSPTokenKey::GetPubKey";
    ByteReader in(blob, [] { throw SmartcardException("bad public key", "CSPTokenKey::GetPubKey"); });
    in.Skip(8 + 4);
    const uint32_t bits = static_cast<uint32_t>(blob2uint(Reversed(in.View(4))));
    const Blob exponent = Reversed(in.View(4));
    if (bits == 0) throw SmartcardException("bad public key", kWhere);
    // A provider's word on the length is checked against what it gave.
    const Blob modulus = Reversed(in.View(bits / 8));
    return MakeRSAPublicKey(modulus, exponent);
}

[[noreturn]] void Unknown() {
    throw KeyException("unknown parameter id", "CSPTokenKey::SetParam");
}

}  // namespace

CSPTokenKey::CSPTokenKey(CSPTokenState& token, Ref<CSPTokenState> hold, std::string container, uint32_t keySpec)
    : token_(token), hold_(std::move(hold)), container_(std::move(container)), keySpec_(keySpec) {}

CSPTokenKey::CSPTokenKey(CSPTokenState& token, std::string container, uint32_t keySpec)
    : CSPTokenKey(token, Ref<CSPTokenState>(&token), std::move(container), keySpec) {}

CSPTokenKey::CSPTokenKey(CSPToken& token, std::string container, uint32_t keySpec)
    : CSPTokenKey(token.GetState(), std::move(container), keySpec) {}

std::unique_ptr<CSPTokenKey> CSPTokenKey::Listed(CSPTokenState& token, std::string container) {
    return std::unique_ptr<CSPTokenKey>(new CSPTokenKey(token, nullptr, std::move(container), capi::kKeyExchange));
}

CSPTokenKey::~CSPTokenKey() = default;

const capi::Calls& CSPTokenKey::GetCalls() const {
    return token_.GetCalls();
}

std::unique_ptr<CSPTokenKey> CSPTokenKey::CloneKey() const {
    auto copy = std::make_unique<CSPTokenKey>(token_, container_, keySpec_);
    if (publicKey_) copy->publicKey_.reset(dynamic_cast<ISignatureKey*>(publicKey_->Clone().release()));
    return copy;
}

void CSPTokenKey::Import(const Blob&) {
    throw KeyException("Not supported", "CSPTokenKey::Import");
}

Blob CSPTokenKey::Export(KeyExportType type) const {
    return PublicKey().Export(type);
}

void CSPTokenKey::SetParam(KeyParam id, std::string_view text) {
    if (id != KeyParam::Encoding && id != KeyParam::Hash) Unknown();
    PublicKey().SetParam(id, text);
}

void CSPTokenKey::SetParam(KeyParam, int32_t) {
    Unknown();
}

void CSPTokenKey::SetParam(KeyParam id, const Blob& value) {
    if (id == KeyParam::Pin) return VerifyPIN(value);
    if (id != KeyParam::Encoding) Unknown();
    PublicKey().SetParam(id, value);
}

int32_t CSPTokenKey::GetParam(KeyParam id) const {
    if (id == KeyParam::Usage) return key_usage::Sign | key_usage::Decrypt;
    if (id == KeyParam::Kind) return static_cast<int32_t>(KeyKind::Private);
    return PublicKey().GetParam(id);
}

void CSPTokenKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Certificate) {
        value = GetCertificate();
        return;
    }
    PublicKey().GetParam(id, value);
}

capi::Handle CSPTokenKey::GetContext() const {
    if (context_) return context_.get();
    capi::Handle context = 0;
    const std::string path = token_.GetReaderPath() + container_;
    if (!GetCalls().CryptAcquireContextA(&context, path.c_str(), token_.GetProviderName().c_str(),
                                         capi::kProviderRsaFull, capi::kSilent)) {
        throw SmartcardException("CryptAcquireContext failed", "CSPTokenKey::GetContext");
    }
    context_ = CSPHandle::Context(GetCalls(), context);
    return context;
}

std::optional<capi::Handle> CSPTokenKey::TryUserKey(uint32_t keySpec) const {
    capi::Handle key = 0;
    if (!GetCalls().CryptGetUserKey(GetContext(), keySpec, &key)) return std::nullopt;
    return key;
}

capi::Handle CSPTokenKey::GetKeyHandle() const {
    if (key_) return key_.get();
    auto key = TryUserKey(keySpec_);
    if (!key) {
        keySpec_ = keySpec_ == capi::kSignature ? capi::kKeyExchange : capi::kSignature;
        key = TryUserKey(keySpec_);
        if (!key) throw SmartcardException("CryptGetUserKey failed", "CSPTokenKey::GetKeyHandle");
    }
    key_ = CSPHandle::Key(GetCalls(), *key);
    return *key;
}

bool CSPTokenKey::IsEmptyContainer() const {
    if (key_) return false;
    const auto key = TryUserKey(keySpec_);
    if (key) key_ = CSPHandle::Key(GetCalls(), *key);
    return !key;
}

ISignatureKey& CSPTokenKey::PublicKey() const {
    if (publicKey_) return *publicKey_;
    constexpr char kWhere[] = "CSPTokenKey::GetPubKey";
    const capi::Handle key = GetKeyHandle();
    uint32_t size = 0;
    if (!GetCalls().CryptExportKey(key, 0, capi::kPublicKeyBlob, 0, nullptr, &size)) {
        throw SmartcardException("CryptExportKey failed", kWhere);
    }
    Blob blob(size);
    if (!GetCalls().CryptExportKey(key, 0, capi::kPublicKeyBlob, 0, blob.data(), &size)) {
        throw SmartcardException("CryptExportKey failed", kWhere);
    }
    blob.resize(std::min<size_t>(size, blob.size()));

    std::unique_ptr<IKey> publicKey = PublicKeyFromBlob(blob);
    if (!dynamic_cast<ISignatureKey*>(publicKey.get())) throw SmartcardException("RSA ist not ISignatureKey", kWhere);
    publicKey_.reset(dynamic_cast<ISignatureKey*>(publicKey.release()));
    return *publicKey_;
}

IKey* CSPTokenKey::GetPublicKey() const {
    return &PublicKey();
}

int32_t CSPTokenKey::GetKeySize() const {
    return PublicKey().GetParam(KeyParam::ModulusSize);
}

void CSPTokenKey::Generate(IRNGAlg*) {
    constexpr char kWhere[] = "CSPTokenKey::Generate";
    const capi::Calls& calls = GetCalls();
    const std::string& provider = token_.GetProviderName();

    bool acquired = static_cast<bool>(context_);
    if (!acquired) {
        capi::Handle context = 0;
        acquired = calls.CryptAcquireContextA(&context, container_.c_str(), provider.c_str(), capi::kProviderRsaFull,
                                              capi::kSilent);
        if (acquired) context_ = CSPHandle::Context(calls, context);
    }
    if (acquired) {
        capi::Handle existing = 0;
        if (calls.CryptGetUserKey(context_.get(), capi::kKeyExchange, &existing)) {
            calls.CryptDestroyKey(existing);
            key_.reset();
            context_.reset();
            throw SmartcardException("Key exists", kWhere);
        }
    } else {
        capi::Handle context = 0;
        if (platform::CryptoApi::Get().GetLastError() != capi::kErrorBadKeySet ||
            !calls.CryptAcquireContextA(&context, container_.c_str(), provider.c_str(), capi::kProviderRsaFull,
                                        capi::kNewKeySet)) {
            throw SmartcardException("CryptAcquireContext failed", kWhere);
        }
        context_ = CSPHandle::Context(calls, context);
    }

    capi::Handle key = 0;
    if (!calls.CryptGenKey(context_.get(), capi::kKeyExchange, 0, &key)) {
        throw SmartcardException("CryptGenKey failed", kWhere);
    }
    publicKey_.reset();
    keySpec_ = capi::kKeyExchange;
    key_ = CSPHandle::Key(calls, key);
}

void CSPTokenKey::Derive(const Blob&, const Blob&) {
    throw KeyException("not supported", "CSPTokenKey::Derive");
}

std::unique_ptr<IAlgorithm> CSPTokenKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode == AlgorithmMode::Decrypt) return std::make_unique<CSPDecAlg>(*this);
    if (mode == AlgorithmMode::Sign) return std::make_unique<CSPSignAlg>(*this);
    return PublicKey().CreateAlgorithm(mode);
}

std::unique_ptr<IAlgorithm> CSPTokenKey::CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const {
    return PublicKey().CreateAlgorithm(mode, parameter);
}

Factory<IKey> CSPTokenKey::GetCreatePointer() const {
    return PublicKey().GetCreatePointer();
}

void CSPTokenKey::SetEMSA(std::unique_ptr<IEMSAAlg> encoder) {
    PublicKey().SetEMSA(std::move(encoder));
}

IEMSAAlg& CSPTokenKey::GetEMSA() {
    return PublicKey().GetEMSA();
}

const IEMSAAlg& CSPTokenKey::GetEMSA() const {
    return PublicKey().GetEMSA();
}

Blob CSPTokenKey::GetCertificate() const {
    const capi::Handle key = GetKeyHandle();
    uint32_t size = 0;
    if (!GetCalls().CryptGetKeyParam(key, capi::kKeyParamCertificate, nullptr, &size, 0)) return {};
    Blob certificate(size);
    if (!GetCalls().CryptGetKeyParam(key, capi::kKeyParamCertificate, certificate.data(), &size, 0)) {
        throw SmartcardException("CryptGetKeyParam failed", "CSPTokenKey::ReadCertificate");
    }
    certificate.resize(std::min<size_t>(size, certificate.size()));
    return certificate;
}

void CSPTokenKey::WriteCertificate(const Blob& certificate) const {
    if (!GetCalls().CryptSetKeyParam(GetKeyHandle(), capi::kKeyParamCertificate, certificate.data(), 0)) {
        throw SmartcardException("CryptSetKeyParam failed", "CSPTokenKey::WriteCertificate");
    }
}

ITokenPIN& CSPTokenKey::GetPIN() {
    return token_.GetUserPin();
}

void CSPTokenKey::VerifyPIN(const Blob& value) {
    const Blob pin = value + Blob{0x00};
    if (!GetCalls().CryptSetProvParam(GetContext(), capi::kParamKeyExchangePin, pin.data(), 0)) {
        throw SmartcardException("CryptSetProvParam failed", "CSPTokenKey::VerifyPin");
    }
}

Blob CSPTokenKey::SignData(IEMSAAlg&) {
    throw KeyException("not supported", "CSPTokenKey::SignData");
}

Blob CSPTokenKey::SignData(const Blob&) {
    throw KeyException("not supported", "CSPTokenKey::SignData");
}

Blob CSPTokenKey::DecryptData(const Blob& cryptogram) {
    return CSPDecAlg(*this).Process(cryptogram);
}

Blob CSPTokenKey::AgreeKey(const Blob&) {
    throw KeyException("not supported", "CSPTokenKey::AgreeKey");
}

}  // namespace tul
