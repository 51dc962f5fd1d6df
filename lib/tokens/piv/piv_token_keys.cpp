// PIVToken: the lists of keys and certificates, and what changes them.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/tokens/piv/piv_token.h"

namespace tul {
namespace {

using namespace piv;

constexpr uint8_t kGenerateKeyPair = 0x47;
/// A control reference template, up to the algorithm.
constexpr auto kGenerationTemplate = "ac038001";
constexpr auto kGenerateWhere = "PIVToken::GenerateKeyPair";
// Both ends of the range are containers, hence the + 1.
constexpr size_t kMaxRetiredKeys = object::LastRetiredCertificate - object::FirstRetiredCertificate + 1;
constexpr int32_t kUsage = key_usage::Sign | key_usage::Decrypt;

bool IsCertificate(const Blob& der) {
    try {
        [[maybe_unused]] const Certificate parsed("X509", der);
        return true;
    } catch (const Exception&) {
        // Bytes read already; no card command is sent here.
        return false;
    }
}

bool IsSameRSAKey(const IKey& a, const IKey& b) {
    // A key of another kind has no modulus. A card that fails to give one, or goes, may hold the key.
    return ReadOr(
        [&] {
            return a.GetBlobParam(KeyParam::Modulus) == b.GetBlobParam(KeyParam::Modulus) &&
                   a.GetBlobParam(KeyParam::PublicKey) == b.GetBlobParam(KeyParam::PublicKey);
        },
        [] { return false; });
}

// Records the values after defaults are applied: a key without an id of its own is written with
// the two bytes of its key id.
CertificateInfoRecord RecordOf(const PIVTokenKey& key, int32_t usage) {
    CertificateInfoRecord record;
    record.label = AsText(key.GetLabel());
    record.id = key.GetKeyReference();
    record.usage = usage;
    return record;
}

}  // namespace

// Loading

void PIVToken::LoadKeys() {
    const Guard guard(*this);
    for (const KeySlot& slot : kKeySlots) LoadSlot(slot);
    // ListKey adds a key's certificate along with the key, so GetCertificateCount has nothing left
    // to gather.
    certificatesListed_ = true;
    secretKeyIds_.insert(std::begin(kSecretKeyIds), std::end(kSecretKeyIds));
    for (const DataObject& row : kDataObjects) {
        if (row.optional && DataObjectExists(row.object)) dataObjects_.push_back(row.object);
    }
}

// A slot is settled when its container was read and either gave a listed key or describes none.
// Otherwise, as with a certificate that does not decode, the slot is marked: FindFreeKeySlot then
// takes it last and MayHoldKey answers true for it.
void PIVToken::LoadSlot(const KeySlot& slot) {
    // A slot that the card answers can't be read leaves the other slots of use.
    const bool settled = ReadOr(
        [&] {
            const auto container = FetchDataObject(slot.container);
            if (!container) return false;
            // RSA1024 only fills the algorithm part; PIVTokenKey::GetKeyId replaces it once the
            // public key gives a size.
            const bool listed = ListKey(MakeKeyId(slot.reference, algorithm::RSA1024), ParseKeyContainer(*container));
            return listed || !DescribesKey(*container);
        },
        [] { return false; });
    if (!settled) unreadableSlots_.insert(slot.reference);
}

void PIVToken::NoteUnlistedKeys() {
    for (const KeySlot& slot : kKeySlots) {
        if (FindKeyInSlot(slot.reference)) continue;
        // There is no ReadOr here, unlike in LoadSlot: a card failure goes up to the caller, so a
        // slot is not taken for empty because the card could not be asked. Marks are only added,
        // never removed.
        const auto container = FetchDataObject(slot.container);
        if (!container || DescribesKey(*container)) unreadableSlots_.insert(slot.reference);
    }
}

void PIVToken::LoadRetiredKeys(size_t count) {
    const Guard guard(*this);
    for (size_t index = 0; index < std::min(count, kMaxRetiredKeys); ++index) {
        const auto container = static_cast<uint8_t>(object::FirstRetiredCertificate + index);
        // A key that the card answers can't be read leaves the other keys of use.
        TolerateAnswers([&] {
            KeyData data;
            data.label = Blob("Retired Key Management Key " + std::to_string(index + 1));
            // An empty container gives an empty certificate, for which MakeKey returns null, so
            // neither the key nor its container is listed.
            data.certificate = ReadCertificate(container);
            if (ListKey(MakeKeyId(GetRetiredKeyReference(container), algorithm::RSA1024), data)) {
                retiredObjects_.push_back(container);
            }
        });
    }
}

// Returns null when no public key can be had from the data. A certificate takes precedence, and
// one that does not decode rejects the key even if a modulus and exponent are there too.
std::unique_ptr<PIVTokenKey> PIVToken::MakeKey(KeyId id, const KeyData& data) {
    auto key = tulnew<PIVTokenKey>(*this, kUsage, id);
    if (!data.certificate.empty()) {
        if (!IsCertificate(data.certificate)) return nullptr;
        key->SetCertificate(data.certificate);
    } else {
        if (data.modulus.empty() || data.publicExponent.empty()) return nullptr;
        key->SetPublicKey(data.modulus, data.publicExponent);
    }
    key->SetLabel(data.label);
    key->SetId(data.id);
    return key;
}

PIVTokenKey* PIVToken::ListKey(std::unique_ptr<PIVTokenKey> key, const Blob& certificate) {
    if (!key) return nullptr;
    if (!certificate.empty()) certificates_.push_back({kUsage, certificate});
    // The pointer is taken before the move. It stays good while the lists change, because the key
    // object itself does not move, and UnlistKey keeps it alive.
    PIVTokenKey* listed = key.get();
    keys_.push_back(std::move(key));
    return listed;
}

PIVTokenKey* PIVToken::ListKey(KeyId id, const KeyData& data) {
    return ListKey(MakeKey(id, data), data.certificate);
}

size_t PIVToken::GetCertificateCount() {
    const Lock lock(lock_);
    if (certificatesListed_) return certificates_.size();

    // Gathered in a local list first: if reading a certificate throws, certificates_ and the flag
    // stay as they were and the next call starts over.
    std::vector<CertificateEntry> certificates;
    for (const auto& key : keys_) {
        const auto* tokenKey = dynamic_cast<const TokenKey*>(key.get());
        Blob certificate = tokenKey ? tokenKey->GetCertificate() : Blob();
        if (!certificate.empty()) certificates.push_back({kUsage, std::move(certificate)});
    }
    certificates_ = std::move(certificates);
    certificatesListed_ = true;
    return certificates_.size();
}

// Finding

PIVTokenKey* PIVToken::FindKeyInSlot(uint8_t reference) const {
    for (const auto& listed : keys_) {
        auto* key = dynamic_cast<PIVTokenKey*>(listed.get());
        // Compares references, not whole ids, because the algorithm part changes once the key size
        // is known. GetKeyId may read the card to learn it.
        if (key && ReferenceOf(key->GetKeyId()) == reference) return key;
    }
    return nullptr;
}

PIVTokenKey* PIVToken::FindKeyForCertificate(const Blob& certificate) const {
    // A certificate that does not decode throws here, before WriteCertificate has sent anything
    // that changes the card.
    const auto wanted = Certificate("X509", certificate).CreatePublicKey();
    for (const auto& listed : keys_) {
        auto* key = dynamic_cast<PIVTokenKey*>(listed.get());
        if (key && IsSameRSAKey(*key, *wanted)) return key;
    }
    return nullptr;
}

KeyId PIVToken::GetKeyIdForLabel(std::string_view label, size_t bits) const {
    for (const KeySlot& slot : kKeySlots) {
        // The first slot in table order whose words occur in the label wins; 0 means that the
        // label names none.
        if (label.find(slot.labelWords) != label.npos) return MakeKeyId(slot.reference, AlgorithmForSize(bits));
    }
    return 0;
}

KeyId PIVToken::FindFreeKeySlot(uint8_t algorithm, bool& allUsed) const {
    allUsed = false;
    const KeyId first = MakeKeyId(kKeySlots[0].reference, algorithm);
    if (!FindKeySlot(first)) return 0;

    // The first pass takes only slots without a mark, the second those marked unreadable. With the
    // first slot listed, the second marked and the third free, the third is returned; once that is
    // listed too, the second is.
    for (const bool unreadable : {false, true}) {
        for (const KeySlot& slot : kKeySlots) {
            if (FindKeyInSlot(slot.reference) || unreadableSlots_.contains(slot.reference) != unreadable) continue;
            return MakeKeyId(slot.reference, algorithm);
        }
    }
    // With a key listed in each slot, the first slot is returned, and allUsed says that its key
    // would be replaced.
    allUsed = true;
    return first;
}

bool PIVToken::MayHoldKey(uint8_t reference) {
    const Guard guard(*this);
    // The marks are brought up to date first, so the answer also covers a slot whose container
    // describes a key that could not be listed.
    NoteUnlistedKeys();
    return FindKeyInSlot(reference) || unreadableSlots_.contains(reference);
}

// Writing

std::unique_ptr<IKey> PIVToken::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return tulnew<PIVTokenKey>(*this, 0, 0);
    if (kind == KeyKind::Secret) return tulnew<BlockCipherTokenKey>(*this);
    return nullptr;
}

KeyId PIVToken::ChooseKeySlot(std::string_view label, size_t bits) {
    const SizeRange sizes = GetCardOS().GetRSAKeySizeRange();
    // Only the two ends are accepted: the larger of the card's minimum and kSmallestRsaKey, and
    // the card's maximum. A size between them is refused.
    if (bits != std::max(sizes.min, kSmallestRsaKey) && bits != sizes.max) {
        throw SmartcardException("Bad key size", kGenerateWhere);
    }
    // A slot named by the label is used even if it holds a key; the search for a free one is for
    // other labels.
    if (const KeyId named = GetKeyIdForLabel(label, bits)) return named;
    NoteUnlistedKeys();
    bool allUsed = false;
    return FindFreeKeySlot(AlgorithmForSize(bits), allUsed);
}

PIVTokenKey& PIVToken::GenerateKeyPair(const PrivateKeyInfoRecord& privateRecord,
                                       const PublicKeyInfoRecord& publicRecord, size_t bits) {
    constexpr auto kFailed = "Generate key pair failed";
    const Guard guard(*this);
    const std::string& label = privateRecord.label.empty() ? publicRecord.label : privateRecord.label;
    const KeyId id = ChooseKeySlot(label, bits);
    // An id without a container is refused here, before the card is told to generate and the old
    // private key is lost.
    const uint8_t container = RequireContainer(id, kGenerateWhere);
    PIVTokenKey* oldKey = FindKeyInSlot(ReferenceOf(id));
    // Read before the container is rewritten; afterwards the old certificate could no longer be
    // fetched to find its entry in the list.
    const Blob oldCertificate = oldKey ? oldKey->GetCertificate() : Blob();

    AuthenticateAdministrator(adminKey_);
    const Blob parameters = hex2blob(kGenerationTemplate) + Blob{AlgorithmOf(id)};
    const StatusWord status =
        GetCardAccess().SendAPDU(APDUBuilder().MakeAPDU(kGenerateKeyPair, 0x00, ReferenceOf(id), parameters));
    // More data waiting counts as success: the public key can be longer than one response, and
    // GetResponseData collects the rest.
    if (!sw::HasMoreData(status)) Require(status, kFailed, kGenerateWhere);

    // From here on the slot's private key is the new one. The lists follow the slot's container, as a new reading of
    // the card would: until the container is written, it still describes the old key.
    const Blob answer = GetResponseData(status);
    KeyData data = ParsePublicKey(answer);
    data.label = Blob(label);
    data.id = privateRecord.id.empty() ? publicRecord.id : privateRecord.id;
    // Null when the answer lacks a modulus or an exponent. The container is then emptied and the
    // old key unlisted before the failure is thrown, since the old private key has gone in any
    // case.
    std::unique_ptr<PIVTokenKey> key = MakeKey(id, data);
    const Blob empty = MakePublicKeyContainer({}, {});
    const auto unlistOld = [&] {
        if (oldKey) UnlistKey(*oldKey);
        UnlistCertificate(oldCertificate);
    };
    try {
        WriteDataObjectContent(adminKey_, container,
                               key ? MakePublicKeyContainer(answer, RecordOf(*key, kUsage)) : empty);
    } catch (const Exception&) {
        const std::exception_ptr refused = std::current_exception();
        // A container that still describes the old key offers one that has gone: it is emptied where the card lets it.
        if (oldKey && key) {
            try {
                WriteDataObjectContent(adminKey_, container, empty);
                unlistOld();
            } catch (const Exception&) {
                // Then the old key stays listed, as its container names it; the caller hears of the first refusal.
            }
        }
        std::rethrow_exception(refused);
    }
    // The old key leaves before the new one is listed. FindKeyInSlot returns the first match, so
    // with both in the list it would keep finding the old one.
    unlistOld();
    if (!key) throw SmartcardException(kFailed, kGenerateWhere);
    return *ListKey(std::move(key), {});
}

void PIVToken::WriteCertificate(const Blob& certificate, const IKey* key) {
    constexpr auto kWhere = "PIVToken::WriteCertificate";
    const Guard guard(*this);
    // Cleared first, so that a failed write does not leave the key of an earlier one here.
    lastCertificateKey_ = nullptr;

    // The caller may hold a copy of the listed key.
    const auto* given = dynamic_cast<const PIVTokenKey*>(key);
    // A given key only tells the slot; the listed object is the one updated. Without a
    // PIVTokenKey, the key is found by comparing public keys.
    PIVTokenKey* listed = given ? FindKeyInSlot(ReferenceOf(given->GetKeyId())) : FindKeyForCertificate(certificate);
    // The uses of listed below rely on this throwing for id 0, which stands for no key found.
    const uint8_t container = RequireContainer(listed ? listed->GetKeyId() : 0, kWhere);

    // This may read the container, so it has to come before the write, or it could return the new
    // certificate and leave the old entry listed.
    const Blob oldCertificate = listed->GetCertificate();
    // A label or id set on the caller's copy is taken from there and reaches the card with the
    // certificate.
    const CertificateInfoRecord record = RecordOf(given ? *given : *listed, key_usage::Sign);
    WriteDataObjectContent(adminKey_, container, MakeCertificateContainer(certificate, record));

    // The lists change only once the card has accepted the container, so a refused write leaves
    // them describing the card.
    UnlistCertificate(oldCertificate);
    certificates_.push_back({key_usage::Sign, certificate});
    listed->SetCertificate(certificate);
    lastCertificateKey_ = listed;
}

// The key must be in keys_, because the search result is used without a check. It moves to
// replacedKeys_ instead of being destroyed, so pointers to it that are still held stay valid.
void PIVToken::UnlistKey(PIVTokenKey& key) {
    if (lastCertificateKey_ == &key) lastCertificateKey_ = nullptr;
    const auto entry =
        std::find_if(keys_.begin(), keys_.end(), [&](const auto& listed) { return listed.get() == &key; });
    replacedKeys_.push_back(std::move(*entry));
    keys_.erase(entry);
}

void PIVToken::UnlistCertificate(const Blob& certificate) {
    const auto entry = std::find_if(certificates_.begin(), certificates_.end(),
                                    [&](const CertificateEntry& listed) { return listed.value == certificate; });
    // A value that is not listed, such as the empty one of a key without a certificate, changes
    // nothing.
    if (entry != certificates_.end()) certificates_.erase(entry);
}

}  // namespace tul
