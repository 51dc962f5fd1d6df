#include "manager/libext/csp_token.h"

#include <algorithm>

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "manager/libext/csp_system.h"

namespace tul {
namespace {

namespace capi = platform::capi;

constexpr char kPathPrefix[] = "\\\\.\\";
/// The kind of every certificate entry of this token.
constexpr int32_t kCertificateKind = 11;

/// A text that the provider gives, up to its first zero.
std::string TextOf(const Blob& value) {
    const std::string_view text = AsText(value);
    return std::string(text.substr(0, text.find('\0')));
}

}  // namespace

CSPTokenState::CSPTokenState(CSPSlot& slot)
    : slot_(&slot),
      calls_(slot.GetCSPSystem().GetCalls()),
      readerPath_(kPathPrefix + slot.GetReaderName() + "\\"),
      providerName_(slot.GetCSPName()) {
    capi::Handle context = 0;
    if (calls_.CryptAcquireContextA(&context, readerPath_.c_str(), providerName_.c_str(), capi::kProviderRsaFull,
                                    capi::kSilent)) {
        context_ = CSPHandle::Context(calls_, context);
    } else if (platform::CryptoApi::Get().GetLastError() != capi::kErrorBadKeySet) {
        throw SmartcardException("CryptAcquireContext failed", "CSPToken::CSPToken");
    }
    BuildContainerList();
}

void CSPTokenState::BuildContainerList() {
    if (!context_) return;
    const auto query = [&](uint32_t parameter, uint32_t flags) -> std::optional<uint32_t> {
        uint32_t size = 0;
        if (!calls_.CryptGetProvParam(context_.get(), parameter, nullptr, &size, flags)) return std::nullopt;
        return size;
    };
    const auto read = [&](uint32_t parameter, uint32_t size, uint32_t flags) -> std::optional<std::string> {
        Blob value(size);
        if (!calls_.CryptGetProvParam(context_.get(), parameter, value.data(), &size, flags)) return std::nullopt;
        value.resize(std::min<size_t>(size, value.size()));
        return TextOf(value);
    };

    std::string defaultName;
    if (const auto size = query(capi::kParamUniqueContainer, 0)) {
        const auto name = read(capi::kParamUniqueContainer, *size, 0);
        if (!name) throw SmartcardException("CryptGetProvParam failed", "CSPToken::BuildContainerList");
        defaultName = *name;
    }

    // A provider may start again from the top instead of ending its list.
    std::vector<std::string> names;
    for (auto size = query(capi::kParamEnumContainers, capi::kFirst); size;
         size = query(capi::kParamEnumContainers, 0)) {
        const auto name = read(capi::kParamEnumContainers, *size, names.empty() ? capi::kFirst : 0);
        if (!name || (!names.empty() && *name == names.front())) break;
        names.push_back(*name);
    }

    const bool isPath = defaultName.starts_with(kPathPrefix);
    if (!defaultName.empty() && !isPath && std::find(names.begin(), names.end(), defaultName) == names.end()) {
        names.push_back(defaultName);
    }
    containers_ = std::move(names);
    keys_.resize(containers_.size());
    userPins_.resize(containers_.size());
    soPins_.resize(containers_.size());
}

CSPToken::CSPToken(CSPSlot& slot) : state_(MakeRef<CSPTokenState>(slot)) {}

IKey& CSPToken::GetTokenKey(size_t index) {
    return state_->Key(index);
}

CSPTokenKey& CSPTokenState::Key(size_t index) {
    const Lock lock(lock_);
    if (index >= containers_.size()) throw OutOfRangeException("wrong parameter", "CSPToken::GetKey");
    if (!keys_[index]) keys_[index] = CSPTokenKey::Listed(*this, containers_[index]);
    return *keys_[index];
}

ITokenPIN& CSPToken::GetPIN(size_t index) {
    return state_->GetPIN(index);
}

ITokenPIN& CSPTokenState::GetPIN(size_t index) {
    const Lock lock(lock_);
    auto& key = Key(index / 2);
    const bool isUserPin = index % 2 == 0;
    auto& pin = (isUserPin ? userPins_ : soPins_)[index / 2];
    if (!pin) pin = std::make_unique<CSPTokenPIN>(key, isUserPin ? PinKind::User : PinKind::SO);
    return *pin;
}

ITokenPIN& CSPTokenState::FirstPin(PinKind kind, const char* missing, const char* where) {
    for (size_t index = 0; index < 2 * GetContainerCount(); ++index) {
        ITokenPIN& pin = GetPIN(index);
        if (Serves(pin.GetKind(), kind)) return pin;
    }
    throw SmartcardException(missing, where);
}

ITokenPIN& CSPTokenState::GetUserPin() {
    return FirstPin(PinKind::User, "user pin not found", "CSPToken::GetUserPin");
}

ITokenPIN& CSPTokenState::GetSOPin() {
    return FirstPin(PinKind::SO, "so pin not found", "CSPToken::GetSOPin");
}

void CSPToken::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    GetUserPin().UnlockPin(GetSOPin(), soPin, newPin);
}

CertificateEntry CSPToken::GetCertificate(size_t index) {
    const Lock lock(state_->GetLock());
    return {.kind = kCertificateKind, .value = state_->Key(index).GetCertificate()};
}

std::unique_ptr<IKey> CSPToken::GetKeyByCertificate(const Blob& certificate) {
    const tul::Key wanted(Certificate("X509", certificate).CreatePublicKey());
    const Blob modulus = wanted.GetBlobParam(KeyParam::Modulus);
    const Blob exponent = wanted.GetBlobParam(KeyParam::PublicKey);
    for (size_t index = 0; index < GetTokenKeyCount(); ++index) {
        // The token's lock guards its lists, not the provider's calls.
        CSPTokenKey& key = state_->Key(index);
        if (key.IsEmptyContainer()) continue;
        if (key.GetBlobParam(KeyParam::Modulus) == modulus && key.GetBlobParam(KeyParam::PublicKey) == exponent) {
            return key.Clone();
        }
    }
    return nullptr;
}

Blob CSPToken::GetRandom(size_t size) {
    Blob random(size);
    const CSPHandle& context = state_->GetContext();
    if (!context || !GetCalls().CryptGenRandom(context.get(), static_cast<uint32_t>(size), random.data())) {
        throw SmartcardException("CryptGenRandom failed", "CSPToken::GetRandom");
    }
    return random;
}

std::string CSPToken::GetProfileName() {
    const Lock lock(state_->GetLock());
    CSPSlot& slot = state_->GetSlot();
    if (slot.GetReaderName() == CSPSystem::kTpmReader) return "TPM";
    if (profileName_.empty()) {
        const auto names = platform::CryptoApi::Get().CardNamesForATR(slot.GetATR());
        if (!names) throw SmartcardException("SCardListCards failed", "CSPSlot::GetCSP");
        if (!names->empty()) profileName_ = names->front();
    }
    return profileName_;
}

std::unique_ptr<IKey> CSPToken::NewKey(KeyKind kind) {
    if (kind != KeyKind::Private) return nullptr;
    return std::make_unique<CSPTokenKey>(*this, GetReaderPath() + createUUID());
}

std::unique_ptr<IKey> CSPToken::WriteKey(const IKey&) {
    throw SmartcardException("function not supported.", "CSPToken::WriteKey");
}

void CSPToken::WriteCertificate(const Blob& certificate, const IKey* key) {
    constexpr char kWhere[] = "CSPToken::WriteCertificate";
    const Lock lock(state_->GetLock());
    if (!key) throw SmartcardException("Key not specified", kWhere);
    const auto* own = dynamic_cast<const CSPTokenKey*>(key);
    if (!own) throw SmartcardException("Wrong key type", kWhere);
    own->WriteCertificate(certificate);
}

}  // namespace tul
