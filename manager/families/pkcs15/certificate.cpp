#include "manager/families/pkcs15/certificate.h"

#include <optional>

#include "lib/pkcs15/object_values.h"
#include "manager/families/pkcs15/token.h"
#include "manager/libext/display_text.h"
#include "platform/clock.h"

namespace manager {
namespace {

// Another program may be busy with a card that has just been inserted.
constexpr int kReadAttempts = 2;
constexpr std::chrono::milliseconds kPauseAfterAttempt{500};

}  // namespace

PKCS15Certificate::PKCS15Certificate(PKCS15GenToken& token, CertificateObject object, bool inContainer,
                                     const Blob& written)
    : CertificateNode(token, Blob()), token_(token), object_(std::move(object)) {
    Read(written);
    AddPlaceCommands(inContainer);
}

Blob PKCS15Certificate::ReadValue() const {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        if (Blob value = tul::pkcs15::ReadValue(*token_.GetProfile(), *object_); !value.empty()) return value;
        platform::Clock::Get().Sleep(kPauseAfterAttempt);
    }
    return {};
}

void PKCS15Certificate::Read(const Blob& written) {
    std::optional<Blob> value = Attempt([this] { return std::optional(ReadValue()); });
    // A card that failed to give back what it has just taken still holds it; one that answers that it holds no value
    // is taken at its word.
    SetCertificate(value ? std::move(*value) : written);
    SetParam("Label", GetLabel());
    SetParam("ID", BlobToDisplayText(object_->iD));
    AddCertificateParams();
}

void PKCS15Certificate::DeleteObject() {
    token_.RequireCachedPin();
    token_.GetProfile()->DeleteCertificateEntry(*object_);
}

CertificateObject StoreCertificate(PKCS15GenToken& token, const Blob& certificate, const Blob& iD, const Blob& label) {
    tul::PKCS15Token& card = *token.GetProfile();
    token.RequireCachedPin();
    card.WriteCertificate(certificate, iD, label);
    return card.GetPKCS15CertObj(card.GetPKCS15CertObjCount() - 1);
}

}  // namespace manager
