/*
 * Presents a TrustSign card as a token with one private key, its PINs and a certificate entry for
 * each application found on it. The constructor walks the application table and gives the key, the
 * certificate entry and the DF the same index, on which later lookups rest. Keys get their public
 * half from the modulus file or the certificate, and select their DF before they set the security
 * environment. Data objects are read on first use and kept, while writing certificates and
 * generating keys are refused.
 */
#include "lib/tokens/acos/acos_trust_profile.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/os/card_os_kind.h"
#include "lib/cards/token/token_algorithms.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/math/ec/ecp_group.h"
#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/tokens/acos/acos_pins.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"

namespace tul {
namespace {

constexpr uint16_t kModulus = 0xB001;
constexpr uint16_t kSerialNumber = AcosTrustProfile::kDataObjects[0].fileId;
constexpr size_t kSerialNumberSize = 8;
// Both applications' keys go by this number, so it can't tell them apart; the DF that is current
// when the environment is set does.
constexpr uint8_t kKey = 0x88;
constexpr int32_t kFallbackKeySize = 1024;

Blob PathOf(uint16_t df) {
    return short2blob(df);
}

}  // namespace

AcosTrustProfile::AcosTrustProfile(ACOS& os) : ACOSFileProfile(os) {
    const TransactionGuard transaction(GetCardAccess());
    for (size_t number = 0; number < std::size(kApplications); ++number) {
        const Application& application = kApplications[number];
        // A DF that is missing ends the constructor, not just this round: what was added before
        // stays, and neither later applications nor the serial number are read.
        if (!Selects(application.df)) return;
        auto key = tulnew<ACOSTrustKey>(*this, application.usage, kKey, static_cast<int32_t>(number));
        for (const ApplicationPin& pin : application.pins) {
            pins_.push_back(tulnew<AcosTrustPIN>(*this, pin.kind, pin.flags, pin.reference, PathOf(application.df)));
            // The application's first PIN is the one that guards its key. It is recognised by its
            // address, so the loop must take `pin` by reference; a copy would never match.
            if (&pin == application.pins.data()) key->SetPIN(*pins_.back());
        }
        // Gives the key away, so its PIN has to be set before this.
        AddTokenKey(std::move(key));
        // An entry for a missing certificate too, so that entry n stays that of key n.
        certificates_.push_back({application.usage, ReadCertificateFile(application.certificate)});
    }
    if (Selects(kSerialNumber, false)) {
        serialNumber_ = ReadEF(kSerialNumber);
        // Makes the length eight whatever the file holds: five bytes gain three zeros at the end,
        // and twelve lose their last four.
        serialNumber_.resize(kSerialNumberSize, 0x00);
    }
}

Blob AcosTrustProfile::ReadCertificateFile(uint16_t fileId) {
    // The strict form of Selects: an answer of 9001 counts as no file, unlike for the
    // application's DF.
    return Selects(fileId, false) ? CertificateIn(ReadEF(fileId)) : Blob();
}

Blob AcosTrustProfile::GetSerialNumber() {
    return serialNumber_.empty() ? SCardToken::GetSerialNumber() : serialNumber_;
}

std::unique_ptr<IKey> AcosTrustProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    const TransactionGuard transaction(GetCardAccess());
    if (kind == KeyKind::Private) return tulnew<ACOSTrustKey>(*this, 0, 0, 0);
    // The card makes no keys: on this token an EC key has no public key, no size and no generation.
    if (kind == KeyKind::PrivateEC) return tulnew<ACOSECKey>(*this);
    // Other kinds of key give null, which the caller has to expect.
    return nullptr;
}

void AcosTrustProfile::WriteCertificate(const Blob& /*certificate*/, const IKey* /*key*/) {
    throw SmartcardException("Unsupported function", "AcosTrustProfile::WriteCertificate");
}

void AcosTrustProfile::ResetSecurityState() {
    // The card keeps each application's PINs while another is selected: only a reset ends them.
    GetCardAccess().ResetCard();
    GetACOS().SelectMasterFile();
    const TransactionGuard transaction(GetCardAccess());
    Select(kMasterFileId, "error select file", "SCardOS::SelectFile");
}

int32_t AcosTrustProfile::GetFreeMemory() {
    const TransactionGuard transaction(GetCardAccess());
    GetACOS().SelectMasterFile();
    // A refusal gives -1, so that unknown can be told from a card with 0 bytes free.
    if (GetCardAccess().SendAPDU(hex2blob(ACOS::kGetFreeMemory)) != sw::Ok) return -1;
    const Blob answer = GetCardAccess().GetResponse();
    // The high byte comes first: 12 34 gives 18 * 256 + 52 = 4660.
    return answer.size() < 2 ? -1 : answer[0] * 256 + answer[1];
}

Blob AcosTrustProfile::GetDataObj(size_t index) {
    const Guard guard(*this);
    const TransactionGuard transaction(GetCardAccess());
    // Selected even for an object already kept or an index out of range, so a card without this DF
    // throws for any index.
    Select(kDecryptionDF, "error select file", "AcosTrustProfile::GetDataObj");
    if (index >= kDataObjectCount) return {};
    std::optional<Blob>& object = dataObjects_[index];
    // No value means not read yet; an empty one means that the file is missing or holds nothing
    // but zeros, and is kept so that the card isn't asked again. An exception while reading leaves
    // it unset, and the next call tries once more. Of 41 42 00 00, the bytes 41 42 are kept.
    if (!object) {
        const uint16_t file = kDataObjects[index].fileId;
        object = Selects(file, false) ? ReadEF(file) : Blob();
        while (!object->empty() && object->back() == 0x00) object->pop_back();
    }
    return *object;
}

ACOSTrustKey::ACOSTrustKey(AcosTrustProfile& profile, int32_t usage, int32_t keyNumber, int32_t application)
    : ACOSFileKey(profile, usage, keyNumber, application) {
    if (IsEC()) emsaName_ = "EMSA1";
}

std::unique_ptr<IKey> ACOSTrustKey::Clone() const {
    return tulnew<ACOSTrustKey>(*this);
}

int32_t ACOSTrustKey::GetParam(KeyParam id) const {
    if (id == KeyParam::KeySize || id == KeyParam::EncodedLength) return GetKeySize();
    if (id == KeyParam::Kind) return static_cast<int32_t>(IsEC() ? KeyKind::PrivateEC : KeyKind::Private);
    return ACOSFileKey::GetParam(id);
}

int32_t ACOSTrustKey::GetKeySize() const {
    if (!IsEC()) return ACOSFileKey::GetKeySize();
    // A certificate that can't be read tells no size; a card that failed to give it is told.
    return ReadOr(
        [this] {
            // The size of an EC key is the bit length of its group's order, so a P-256 certificate
            // gives 256. Without a public key the fallback size is told.
            const IKey* key = GetPublicKey();
            return key ? static_cast<int32_t>(
                             ECPGroup(key->GetBlobParam(KeyParam::CurveParameters))->GetOrder().BitLength())
                       : kFallbackKeySize;
        },
        [] { return kFallbackKeySize; });
}

IKey* ACOSTrustKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    AcosTrustProfile& profile = GetTrustProfile();
    return ReadOr(
        [&] {
            const SCardToken::Guard guard(profile);
            // The modulus file is found in the application that is current, so the key's own is
            // selected first. PublicKeyIn has its own way back to the certificate; the outer one
            // also covers a failure of this selection.
            profile.GetACOS().SelectApp(
                hex2blob(IsEC() ? AcosTrustProfile::kSignatureAid : AcosTrustProfile::kDecryptionAid));
            // The EC key is known only by its certificate.
            return IsEC() ? TokenKey::GetPublicKey() : PublicKeyIn(kModulus);
        },
        [&] { return TokenKey::GetPublicKey(); });
}

Blob ACOSTrustKey::GetCertificate() const {
    // The constructor adds a certificate entry for every key, so the index fits both lists; an
    // index outside them gives an empty certificate.
    if (index_ < 0 || static_cast<size_t>(index_) >= token_.GetCertificateCount()) return {};
    return token_.GetCertificate(static_cast<size_t>(index_)).value;
}

void ACOSTrustKey::Generate(IRNGAlg* /*generator*/) {
    throw SmartcardException("Unsupported Function", "ACOSTrustKey::Generate");
}

void ACOSTrustKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSTrustKey::ManageSecurityEnvironment";
    std::string_view environment = AcosRSAEnvironment(usage);
    if (usage == key_usage::Sign && IsEC()) environment = kAcosECSignEnvironment;
    // Refused before the card is touched: SendAcosEnvironment writes the key number into the
    // template and can't take an empty one.
    if (environment.empty()) throw SmartcardException("usage not supported", kWhere);
    // The key is known only in its own DF.
    AcosSelects(GetTrustProfile().GetCardAccess(), AcosTrustProfile::kApplications[IsEC() ? 0 : 1].df);
    SendAcosEnvironment(GetTrustProfile().GetCardAccess(), environment, keyNumber_, kWhere);
}

std::unique_ptr<IAlgorithm> ACOSTrustKey::CreateAlgorithm(AlgorithmMode mode) const {
    // Just signing with an EC key needs an algorithm of its own. It gets a clone of the key, so it
    // doesn't depend on how long this object lives.
    if (mode != AlgorithmMode::Sign || !IsEC()) return ACOSFileKey::CreateAlgorithm(mode);
    return tulnew<TokenSignECCAlg>(CloneKey());
}

Blob ACOSTrustKey::SignData(IEMSAAlg& encoder) {
    if (!IsEC()) return ACOSFileKey::SignData(encoder);
    Blob hash;
    // An EC key signs the bare hash, so what the encoder has gathered is taken out and handed on
    // without RSA padding.
    encoder.Read(hash, 0);
    return SignData(hash);
}

Blob ACOSTrustKey::SignData(const Blob& hash) {
    if (!IsEC()) return ACOSFileKey::SignData(hash);
    return Perform(key_usage::Sign, [&] { return GetTrustProfile().GetACOS().ComputeDigitalSignatureHash(hash); });
}

bool DetectAcosTrustProfile(ISCardOS& os) {
    if (!IsExactly<ACOS>(os)) return false;
    try {
        ISCardAccess& card = os.GetCardAccess();
        // The selections run from left to right and stop at the first that decides. A card that
        // has the EDU.CARD directory as well is not taken for a TrustSign card.
        return AcosSelects(card, AcosTrustProfile::kSignatureDF) &&
               AcosSelects(card, AcosTrustProfile::kDecryptionDF) && !AcosSelects(card, ACOSeduProfile::kDirectory);
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateAcosTrustProfile(ISCardOS& os) {
    return tulnew<AcosTrustProfile>(RequireCardOS<ACOS>(os, "AcosTrustProfile"));
}

}  // namespace tul
