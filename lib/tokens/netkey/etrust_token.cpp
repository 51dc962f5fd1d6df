#include "lib/tokens/netkey/etrust_token.h"

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/tokens/netkey/netkey_layout.h"

namespace tul {
namespace {

constexpr std::string_view kSignatureApplication = netkey::kSignatureApplication;
constexpr auto kSecondApplication = "df02";
constexpr auto kThirdApplication = "df03";
constexpr uint8_t kPinReference = 0x81;

constexpr int32_t kSecondUsage = 2;
constexpr int32_t kThirdUsage = 8;

struct Application {
    std::string_view name;
    int32_t keyUsage;  ///< Also the PIN's flags.
    uint8_t keyReference;
};
constexpr Application kApplications[] = {
    {kSignatureApplication, key_usage::Sign, 0x81},
    {kSecondApplication, key_usage::Sign | kSecondUsage, 0x80},
    {kThirdApplication, key_usage::Sign | kThirdUsage, 0x80},
};

}  // namespace

eTrustKey::eTrustKey(SCardToken& token, int32_t usage, uint8_t reference, Blob application)
    : TcosKey(token, usage, reference, std::move(application), "eTrustKey") {}

std::unique_ptr<IKey> eTrustKey::Clone() const {
    return tulnew<eTrustKey>(*this);
}

Blob eTrustKey::GetCertificate() const {
    // The keys of DF02 and DF03 take only their own application's certificate, never the signature key's.
    const int32_t usage = usage_ == key_usage::Sign ? usage_ : usage_ & ~key_usage::Sign;
    for (size_t i = 0; i < token_.GetCertificateCount(); ++i) {
        CertificateEntry entry = token_.GetCertificate(i);
        if (entry.kind & usage) return std::move(entry.value);
    }
    return {};
}

eTrustToken::eTrustToken(ISCardOS& os) : SCardToken(os) {
    for (const Application& application : kApplications) {
        const Blob aid = hex2blob(application.name);
        pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, application.keyUsage, kPinReference, aid));
        auto key = tulnew<eTrustKey>(*this, application.keyUsage, application.keyReference, aid);
        key->SetPIN(*pins_.back());
        keys_.push_back(std::move(key));
    }
}

Blob eTrustToken::GetSerialNumber() {
    const TransactionGuard transaction(GetCardAccess());
    return ReadTcosSerialNumber(GetCardOS());
}

std::unique_ptr<IKey> eTrustToken::NewKey(KeyKind /*kind*/) {
    const Lock lock(lock_);
    return tulnew<eTrustKey>(*this, 0, 0, Blob());
}

void eTrustToken::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("function not supported.", "eTrustToken::WriteCertificate");
}

size_t eTrustToken::GetCertificateCount() {
    const Guard guard(*this);
    return CountCertificatesOnce([&] {
        ISCardOS& os = GetCardOS();
        const auto inApplication = [&](std::string_view name, const std::function<void()>& reads) {
            try {
                os.SelectApp(hex2blob(name));
            } catch (const SmartcardException&) {
                return;
            }
            reads();
        };
        inApplication(kSecondApplication, [&] { ReadCertificate(kSecondUsage, 0x8220); });
        inApplication(kThirdApplication, [&] { ReadCertificate(kThirdUsage, 0x8320); });
        inApplication(kSignatureApplication, [&] {
            ReadCertificate(key_usage::Sign, 0xC000);
            ReadCertificate(key_usage::Agree, 0xC00E);
        });
    });
}

void eTrustToken::ReadCertificate(int32_t usage, uint16_t fileId) {
    try {
        Blob certificate = GetCardOS().ReadBinary(fileId);
        if (!certificate.empty()) certificates_.push_back({usage, std::move(certificate)});
    } catch (const Exception&) {
        // Missing or unreadable: no entry.
    }
}

bool DetecteTrustToken(ISCardOS& os) {
    if (typeid(os) != typeid(TCOS2)) return false;
    try {
        os.SelectApp(hex2blob(kThirdApplication));
        return true;
    } catch (const SmartcardException&) {
        return false;
    }
}

std::unique_ptr<SCardToken> CreateeTrustToken(ISCardOS& os) {
    return tulnew<eTrustToken>(os);
}

}  // namespace tul
