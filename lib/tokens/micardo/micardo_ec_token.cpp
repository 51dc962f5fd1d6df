/*
 * Drives an EC card that holds one signing key and one key agreement key under fixed references,
 * both behind the same PIN. The certificates come from fixed files and are matched to the keys by
 * usage bits; the agreement key also takes its public key from its certificate. To sign, the hash
 * is aligned for the card and the answer is encoded anew. To agree on a secret, the card computes
 * the shared value and a software derivator turns it into the secret that the key keeps for
 * export.
 */
#include "lib/tokens/micardo/micardo_ec_token.h"

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/allocation.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/crypto/kdf/derivator.h"
#include "lib/crypto/pk/ec/ecdh_key.h"
#include "lib/math/integer.h"
#include "lib/os/encoded_block.h"
#include "lib/os/micardo/micardo_ec.h"

namespace tul {
namespace {

/// SELECT of an EF of the MF by its id, without an answer.
constexpr auto kSelectFile = "00a4020c02";
constexpr uint8_t kPinReference = 0x01;
constexpr int32_t kSignatureKey = 1;
constexpr int32_t kAgreementKey = 2;

// The usages of the certificate files. The CA certificate's belongs to no key.
constexpr int32_t kSignatureCertificate = 1;
constexpr int32_t kCaCertificate = 4;
constexpr int32_t kAgreementCertificate = 8;

// The usages are separate bits, so GetCertificate can test them with a mask. They are not key
// references: the agreement key has reference 2, but its certificate has usage 8.
struct CertificateFile {
    int32_t usage;
    std::string_view path;
};
constexpr CertificateFile kCertificateFiles[] = {
    {kCaCertificate, "c018"},
    {kSignatureCertificate, "c010"},
    {kAgreementCertificate, "c410"},
};

constexpr auto kCertificateType = "X509";

/// The file of the signature key's certificate, which a card with keys has.
constexpr std::string_view kSignatureCertificateFile = kCertificateFiles[1].path;
// The path above is taken by index, so reordering the table stops the build here instead of making
// GetTokenState look for another file.
static_assert(kCertificateFiles[1].usage == kSignatureCertificate);

/// The certificate's public point as an ECDH key.
std::unique_ptr<IKey> AgreementKeyOf(const IKey& certified) {
    auto key = tulnew<ECDHKey>();
    key->SetParam(KeyParam::CurveParameters, certified.GetBlobParam(KeyParam::CurveParameters));
    key->SetParam(KeyParam::PublicKey, certified.GetBlobParam(KeyParam::PublicKey));
    return key;
}

}  // namespace

MicardoECKey::MicardoECKey(SCardToken& token, int32_t usage, int32_t reference)
    : ECTokenKey("MicardoECKey", token, usage, reference) {}

// Only the base is copied, which leaves secret_ empty: a clone has to derive before it can export
// a secret.
MicardoECKey::MicardoECKey(const MicardoECKey& other) : ECTokenKey(other) {}

std::unique_ptr<IKey> MicardoECKey::Clone() const {
    return tulnew<MicardoECKey>(*this);
}

Blob MicardoECKey::Export(KeyExportType type) const {
    if (type == KeyExportType::Secret) {
        if (!(usage_ & key_usage::Agree)) throw SmartcardException("function not supported.", "MicardoECKey::Export");
        // Empty until Derive has succeeded once.
        return secret_;
    }
    if (type == kAgreementPublicExport) {
        // Uses the certificate that belongs to this key's usage, so the signature key's point can
        // be exported in this form too.
        const auto certified = Certificate(kCertificateType, GetCertificate()).CreatePublicKey();
        return AgreementKeyOf(*certified)->Export(KeyExportType::Public);
    }
    return ECTokenKey::Export(type);
}

int32_t MicardoECKey::GetParam(KeyParam id) const {
    if (id != KeyParam::Kind) return ECTokenKey::GetParam(id);
    if (usage_ & key_usage::Sign) return static_cast<int32_t>(KeyKind::PrivateEC);
    if (usage_ & key_usage::Agree) return static_cast<int32_t>(KeyKind::PrivateECDH);
    // Reached by a key with usage 0, such as NewKey makes.
    throw SmartcardException("bad key usage.", "MicardoECKey::GetParam");
}

void MicardoECKey::Derive(const Blob& peer, const Blob& sharedInfo) {
    constexpr uint8_t kPointMarker = 0x00;  // What the card takes in place of the uncompressed point's 04.
    if (!(usage_ & key_usage::Agree)) throw SmartcardException("function not supported.", "MicardoECKey::Derive");
    ECDHKey peerKey;
    peerKey.Import(peer);
    Blob point = peerKey.GetBlobParam(KeyParam::PublicKey);
    // The marker is written to the first byte below, so the point must have one.
    if (point.empty()) throw KeyException("bad public key", "MicardoECKey::Derive");
    // A point 04 X Y goes out as 00 X Y, with its length unchanged.
    point[0] = kPointMarker;
    const Blob shared = AgreeKey(point);
    // Assigned last, so if the agreement or the derivation throws, the earlier secret stays.
    secret_ = DerivatorReg::CreateDerivator(derivatorName_)->Derive(shared, sharedInfo);
}

Blob MicardoECKey::GetCertificate() const {
    for (size_t i = 0; i < token_.GetCertificateCount(); ++i) {
        CertificateEntry entry = token_.GetCertificate(i);
        // The CA certificate's usage 4 meets neither test, so it is never returned for a key. A
        // key with usage 0 gets an empty blob.
        if (((entry.kind & kSignatureCertificate) && (usage_ & key_usage::Sign)) ||
            ((entry.kind & kAgreementCertificate) && (usage_ & key_usage::Agree))) {
            return std::move(entry.value);
        }
    }
    return {};
}

IKey* MicardoECKey::GetPublicKey() const {
    if (!(usage_ & key_usage::Agree)) return ECTokenKey::GetPublicKey();
    if (publicKey_) return publicKey_.get();
    const Blob certificate = GetCertificate();
    // Nothing is kept in this case, so the next call looks for the certificate again.
    if (certificate.empty()) return nullptr;
    return KeepPublicKey(AgreementKeyOf(*Certificate(kCertificateType, certificate).CreatePublicKey()));
}

int32_t MicardoECKey::GetKeySize() const {
    constexpr int32_t kReportedExtraBits = 8;
    // An order of 256 bits is reported as 264.
    return static_cast<int32_t>(GetCurve()->GetOrder().BitLength()) + kReportedExtraBits;
}

Blob MicardoECKey::SignData(const Blob& hash) {
    const size_t primeBits = GetCurve()->GetModulus().BitLength();
    // Fills the prime up to whole bytes. For a 521-bit prime, 521 % 8 is 1, so the shift is 7 and
    // the length 66 bytes; for 256 bits the shift is 0 and the length 32.
    const size_t shift = primeBits % 8 == 0 ? 0 : 8 - primeBits % 8;
    const size_t length = (primeBits + 7) / 8;
    // An empty hash is signed as zero. A hash must have no more bits than the prime, or the
    // shifted value needs more than `length` bytes.
    const Integer value = hash.empty() ? Integer(0) : Integer::FromOctetString(hash);
    const Blob shifted = (value << shift).GetOctetString(length);
    return EncodePlainSignature(Perform(key_usage::Sign, [&] { return GetCardOS().ComputeDigitalSignature(shifted); }));
}

MicardoECToken::MicardoECToken(ISCardOS& os) : SCardToken(os) {
    pins_.push_back(tulnew<SCardPIN>(*this, PinKind::User, key_usage::Sign | key_usage::Agree, kPinReference));
    for (const auto& [usage, reference] :
         {std::pair{key_usage::Sign, kSignatureKey}, {key_usage::Agree, kAgreementKey}}) {
        auto key = tulnew<MicardoECKey>(*this, usage, reference);
        // The PIN has to be in pins_ before the keys are made, since both are given that same
        // object.
        key->SetPIN(*pins_.back());
        keys_.push_back(std::move(key));
    }
}

TokenState MicardoECToken::GetTokenState() {
    const TransactionGuard transaction(GetCardAccess());
    // Gives 00a4020c02c010: the last byte of the prefix is the data length, so the file id must be
    // exactly two bytes.
    const Blob select = hex2blob(kSelectFile) + hex2blob(kSignatureCertificateFile);
    return sw::IsSuccess(GetCardAccess().SendAPDU(select)) ? TokenState::HasKeys : TokenState::NoKeys;
}

std::unique_ptr<IKey> MicardoECToken::NewKey(KeyKind /*kind*/) {
    const Lock lock(lock_);
    return tulnew<MicardoECKey>(*this, 0, 0);
}

void MicardoECToken::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("function not supported.", "MicardoECToken::WriteCertificate");
}

size_t MicardoECToken::GetCertificateCount() {
    const Guard guard(*this);
    return CountCertificatesOnce([&] {
        for (const CertificateFile& file : kCertificateFiles) {
            Blob certificate = GetCardOS().ReadBinary(file.path);
            // Files that read as empty are skipped, so an index into certificates_ need not match
            // the table; callers have to go by the usage.
            if (!certificate.empty()) certificates_.push_back({file.usage, std::move(certificate)});
        }
    });
}

bool DetectMicardoECToken(ISCardOS& os) {
    // Compares the exact type, so a class derived from Micardo20E is not accepted.
    return typeid(os) == typeid(Micardo20E);
}

std::unique_ptr<SCardToken> CreateMicardoECToken(ISCardOS& os) {
    return tulnew<MicardoECToken>(os);
}

}  // namespace tul
