/*
 * Sets up a PIN and a key for each entry of a fixed application table, without asking the card
 * which of them exist. The certificates are read when they are counted, by selecting the
 * applications in turn and reading their files. A key finds its certificate by comparing usage
 * bits, not by application or file. Detection and certificate reading share Selects, which leaves
 * the application selected on the card when it succeeds.
 */
#include "lib/tokens/netkey/etrust_token.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/tokens/netkey/netkey_layout.h"

namespace tul {
namespace {

using namespace netkey;

bool Selects(ISCardOS& os, std::string_view application) {
    try {
        // The selection outlasts the call, and ReadCertificate depends on it: it names a file by
        // its identifier alone.
        os.SelectApp(hex2blob(application));
        return true;
    } catch (const SmartcardException& error) {
        // No such application: neither its certificates nor the token, where detection asks.
        if (IsDeviceFailure(error)) throw;
        return false;
    }
}

}  // namespace

eTrustKey::eTrustKey(SCardToken& token, int32_t usage, uint8_t reference, Blob application)
    : TcosKey(token, usage, reference, std::move(application), "eTrustKey") {}

std::unique_ptr<IKey> eTrustKey::Clone() const {
    return tulnew<eTrustKey>(*this);
}

Blob eTrustKey::GetCertificate() const {
    // The keys of DF02 and DF03 take only their own application's certificate, never the signature key's.
    const int32_t usage = usage_ == key_usage::Sign ? usage_ : usage_ & ~key_usage::Sign;
    // A key for signing and decryption is compared by decryption alone, a pure signature key by
    // signing. The first entry that shares a bit wins, so the order of the file table matters.
    for (size_t i = 0; i < token_.GetCertificateCount(); ++i) {
        // A copy, so that moving the value out leaves the token's own entry intact.
        CertificateEntry entry = token_.GetCertificate(i);
        if (entry.kind & usage) return std::move(entry.value);
    }
    return {};
}

eTrustToken::eTrustToken(ISCardOS& os) : SCardToken(os) {
    for (const EtrustApplication& application : kEtrustApplications) {
        const Blob aid = hex2blob(application.name);
        pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, application.keyUsage, kEtrustPin, aid));
        auto key = tulnew<eTrustKey>(*this, application.keyUsage, application.keyReference, aid);
        // The PIN just added belongs to the same application as the key, so the two must be made
        // in the same pass.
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
    // An empty key, with no usage, reference or application yet.
    return tulnew<eTrustKey>(*this, 0, 0, Blob());
}

void eTrustToken::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("function not supported.", "eTrustToken::WriteCertificate");
}

size_t eTrustToken::GetCertificateCount() {
    const Guard guard(*this);
    return CountCertificatesOnce([&] {
        ISCardOS& os = GetCardOS();
        std::string_view selected;
        bool selectable = false;
        for (const EtrustCertificateFile& file : kEtrustCertificateFiles) {
            // Neighbouring files of one application share a single selection. If that fails,
            // selectable stays false and they are passed over until the application changes.
            if (file.application != selected) {
                selected = file.application;
                selectable = Selects(os, selected);
            }
            if (selectable) ReadCertificate(file.kind, file.id);
        }
    });
}

void eTrustToken::ReadCertificate(int32_t usage, uint16_t fileId) {
    // A file that is missing or unreadable gives no entry.
    TolerateAnswers([&] {
        Blob certificate = GetCardOS().ReadBinary(fileId);
        // The usage stored here is what eTrustKey::GetCertificate compares with; an empty file is
        // left out, so it cannot match in place of a later one.
        if (!certificate.empty()) certificates_.push_back({usage, std::move(certificate)});
    });
}

bool DetecteTrustToken(ISCardOS& os) {
    // Checked before anything is sent, so a card with another operating system keeps its current
    // selection.
    if (typeid(os) != typeid(TCOS2)) return false;
    return Selects(os, kEtrustThirdApplication);
}

std::unique_ptr<SCardToken> CreateeTrustToken(ISCardOS& os) {
    return tulnew<eTrustToken>(os);
}

}  // namespace tul
