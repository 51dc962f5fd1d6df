#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/cards/device_failure.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/os/card_os_kind.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/acos/acos_edu_settings.h"
#include "lib/tokens/acos/acos_pins.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"

namespace tul {
namespace {

// The public key of key 8n is in EF 000n.
constexpr uint8_t kFirstKey = ACOSeduProfile::kKeys[0].number;
constexpr int32_t kKeyFileBase = 0x80;
constexpr uint16_t KeyFileOf(int32_t keyNumber) {
    return static_cast<uint16_t>(keyNumber - kKeyFileBase);
}
// The two halves of the certificate store, which the slots fill one after the other.
constexpr uint16_t kStoreFiles[] = {0x0003, 0x0004};

constexpr size_t kHeaderSize = 8;
constexpr uint8_t kMagic = 0xED;
constexpr uint8_t kVersion = 1;
constexpr size_t kLengthAt[] = {2, 4};
constexpr size_t kTrailerLengthAt = 6;

constexpr auto kInit = "ACOSeduProfile::Init()";
constexpr auto kWrite = "ACOSeduProfile::WriteCertificate";

/// The header's lengths are two bytes, least significant first.
size_t LengthAt(const Blob& header, size_t at) {
    return LittleEndianAt(header, at, 2);
}

void SetLengthAt(Blob& header, size_t at, size_t length) {
    SetLittleEndianAt(header, at, 2, static_cast<uint32_t>(length));
}

/// The initial PIN, filled to the PIN field.
Blob InitialPinField() {
    return FilledPin(AcosEduInitialPin(), ACOS::kPinFieldBytes, 0xFF);
}

/// VERIFY of the access code, which opens the store for writing.
void OpenStore(ISCardAccess& card, std::string_view error, std::string_view where) {
    Blob code = AcosEduAccessCode();
    const StatusWord status = card.SendAPDU(hex2blob("00202087"), code);
    Wipe(code.data(), code.size());
    if (status != sw::Ok && status != sw::OkAlternative) throw SmartcardException(error, where, status);
}

/// Where the two certificate slots of a store lie, by its header: slot 1 right after it, slot 2 after slot 1.
struct Layout {
    std::array<size_t, 2> at;
    std::array<size_t, 2> length;

    explicit Layout(const Blob& store)
        : at{kHeaderSize, kHeaderSize + LengthAt(store, kLengthAt[0])},
          length{LengthAt(store, kLengthAt[0]), LengthAt(store, kLengthAt[1])} {}

    size_t EndOf(size_t slot) const { return at[slot] + length[slot]; }
};

bool SamePublicKey(const IKey& one, const IKey& other) {
    return one.GetBlobParam(KeyParam::Modulus) == other.GetBlobParam(KeyParam::Modulus) &&
           one.GetBlobParam(KeyParam::PublicKey) == other.GetBlobParam(KeyParam::PublicKey);
}

}  // namespace

ACOSeduProfile::ACOSeduProfile(ACOS& os) : ACOSFileProfile(os) {
    Init();
}

void ACOSeduProfile::SelectDataPath() {
    Select(kDirectory, "could not change to ACOS.edu profile directory", "SCardOS::SelectDataPath");
}

void ACOSeduProfile::Init() {
    const Guard guard(*this);
    ACOS& os = GetACOS();
    SelectDataPath();
    for (const uint16_t file : kStoreFiles) capacity_ += os.GetEFSize(file);
    Blob store = ReadStore();
    if (store.size() < kHeaderSize) throw LogicalException("ACOS.edu certificate store too small", kInit);
    if (store[0] == kMagic) {
        Load(std::move(store));
    } else {
        // A fresh card: the private-key PINs moved from the transport value, then an empty store. The header comes
        // last, so that a card pulled before it is fresh again, and not a store whose keys open to the transport value.
        // A wrong access code is told before any PIN is tried; it is given again right before the header, as the card
        // may have dropped it when DF A3 was selected anew.
        header_ = Blob{kMagic, kVersion, 0, 0, 0, 0, 0, 0};
        ISCardAccess& card = GetCardAccess();
        constexpr auto kLoginFailed = "login to change certificates failed";
        OpenStore(card, kLoginFailed, kInit);
        card.SendAPDU(hex2blob(iso7816::kSelectFileNoResponse), short2blob(kMasterFileId));
        card.SendAPDU(hex2blob(iso7816::kSelectFileNoResponse), short2blob(kDirectory));
        const char* errors[] = {"setting private key PIN 1 failed", "setting private key PIN 2 failed"};
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            const auto change = [&](const Blob& from) {
                Blob values = from + InitialPinField();
                const StatusWord status = card.SendAPDU(hex2blob(kAcosSetPinValue) + Blob{kKeys[i].keyPin}, values);
                Wipe(values.data(), values.size());
                return status;
            };
            StatusWord status = change(AcosEduTransportValue());
            // One that an earlier run moved before the card was pulled: the initial PIN gives back the try.
            if (sw::IsWrongPin(status)) status = change(InitialPinField());
            if (status != sw::Ok && status != sw::OkAlternative) throw SmartcardException(errors[i], kInit, status);
        }
        OpenStore(card, kLoginFailed, kInit);
        os.UpdateBinary(kStoreFiles[0], header_, 0);
        std::copy(header_.begin(), header_.end(), store.begin());
        free_ = static_cast<int32_t>(store.size() - kHeaderSize);
        certificates_.assign(2, {key_usage::Sign | key_usage::Decrypt, {}});
        stored_ = std::move(store);
    }

    for (const KeyRow& row : kKeys) {
        pins_.push_back(tulnew<ACOSeduPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, row.userPin));
    }
    // What the card answers ends the search, and the keys found so far stay.
    TolerateAnswers([&] {
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            if (!Selects(KeyFileOf(kKeys[i].number))) continue;
            auto key = tulnew<ACOSeduKey>(*this, key_usage::Sign | key_usage::Decrypt, kKeys[i].number,
                                          static_cast<int32_t>(i) + ACOSeduKey::kFirstSlot);
            key->SetPIN(*pins_[i]);
            AddTokenKey(std::move(key));
        }
    });
    for (size_t kind = 0; kind < kDataKinds; ++kind) {
        // An area that can't be read, such as one that the card shows only after its access code, is empty.
        TolerateAnswers([&] { data_[kind] = os.ReadBinary(kDataAreas[kind].fileId); });
    }
}

void ACOSeduProfile::Load(Blob store) {
    Blob header = store.slice(0, kHeaderSize);
    const Blob body = store.slice(kHeaderSize, store.size() - kHeaderSize);
    if (header[1] != kVersion) throw LogicalException("ACOS.edu certificate file version not supported", kInit);
    const size_t first = LengthAt(header, kLengthAt[0]);
    const size_t second = LengthAt(header, kLengthAt[1]);
    const size_t trailer = LengthAt(header, kTrailerLengthAt);
    if (first + second + trailer > body.size()) {
        throw LogicalException("ACOS.edu certificate header information inconsistent", kInit);
    }
    // A slot holds the certificate at its start. One that a write left without its first byte is empty, and bytes
    // after a certificate are free room that the next write clears.
    const Layout layout(store);
    std::vector<CertificateEntry> certificates;
    for (size_t slot = 0; slot < layout.at.size(); ++slot) {
        Blob certificate = CertificateIn(store.slice(layout.at[slot], layout.length[slot]));
        SetLengthAt(header, kLengthAt[slot], certificate.size());
        certificates.push_back({key_usage::Sign | key_usage::Decrypt, std::move(certificate)});
    }
    free_ = static_cast<int32_t>(body.size() - trailer - certificates[0].value.size() - certificates[1].value.size());
    trailer_ = body.slice(body.size() - trailer, trailer);
    header_ = std::move(header);
    certificates_ = std::move(certificates);
    stored_ = std::move(store);
}

std::unique_ptr<IKey> ACOSeduProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    if (kind == KeyKind::Private) return tulnew<ACOSeduKey>(*this, 0, 0, 0);
    // The card makes no keys: on this token an EC key has no public key, no size and no generation.
    if (kind == KeyKind::PrivateEC) return tulnew<ACOSECKey>(*this);
    return nullptr;
}

std::optional<size_t> ACOSeduProfile::FindKeyOf(const Blob& certificate) {
    const Lock lock(lock_);
    const std::unique_ptr<IKey> wanted = Certificate("X509", certificate).CreatePublicKey();
    for (size_t index = 0; index < keys_.size(); ++index) {
        const auto* known = dynamic_cast<const ACOSeduKey*>(keys_[index].get());
        const IKey* publicKey = known ? known->GetPublicKey() : nullptr;
        if (publicKey && SamePublicKey(*publicKey, *wanted)) return index;
    }
    return {};
}

Blob ACOSeduProfile::Store(const Blob& header, const std::array<Blob, 2>& slots, int32_t free) const {
    return header + slots[0] + slots[1] + Blob(static_cast<size_t>(free), 0x00) + trailer_;
}

Blob ACOSeduProfile::ReadStore() {
    Blob store;
    for (const uint16_t file : kStoreFiles) store += GetACOS().ReadBinary(file);
    return store;
}

void ACOSeduProfile::Put(Blob& onCard, size_t at, const Blob& bytes, size_t front) {
    for (size_t done = 0; done < bytes.size();) {
        const size_t offset = at + done;
        const bool inFront = offset < front;
        const size_t count = std::min(bytes.size() - done, inFront ? front - offset : bytes.size() - done);
        GetACOS().UpdateBinary(kStoreFiles[inFront ? 0 : 1], bytes.slice(done, count),
                               static_cast<uint16_t>(inFront ? offset : offset - front));
        std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(done), count,
                    onCard.begin() + static_cast<ptrdiff_t>(offset));
        done += count;
    }
}

void ACOSeduProfile::PutChanges(Blob& onCard, const Blob& goal, size_t from, size_t to, size_t front,
                                std::pair<size_t, size_t> kept) {
    // Runs of changed bytes, joined across short gaps, which cost less than another command.
    constexpr size_t kGap = 16;
    const auto writable = [&](size_t i) { return i < kept.first || i >= kept.second; };
    for (size_t i = from; i < to; ++i) {
        if (!writable(i) || goal[i] == onCard[i]) continue;
        size_t end = i + 1;
        for (size_t j = end; j < to && j < end + kGap && writable(j); ++j) {
            if (goal[j] != onCard[j]) end = j + 1;
        }
        Put(onCard, i, goal.slice(i, end - i), front);
        i = end - 1;
    }
}

void ACOSeduProfile::Rewrite(Blob onCard, const Blob& store, size_t front) {
    // A card may be pulled at any command. The header moves the slots in one command, and the first byte of a
    // certificate goes last, so that each slot holds its old certificate, its new one or, for a moment, none.
    const Layout now(onCard);
    const Layout then(store);
    const size_t room = store.size() - LengthAt(store, kTrailerLengthAt);
    if (onCard.size() != store.size() || now.EndOf(1) > room) {
        throw LogicalException("ACOS.edu certificate header information inconsistent", kWrite);
    }
    std::array<Blob, 2> shown;
    std::array<Blob, 2> wanted;
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        shown[slot] = CertificateIn(onCard.slice(now.at[slot], now.length[slot]));
        wanted[slot] = store.slice(then.at[slot], then.length[slot]);
    }
    // Slot 2 changes, or moves when slot 1 changes its length. Where it shows a certificate, its new content goes
    // into free room first, and a header that points there, with slot 1 reaching up to it, makes it current; slot 1
    // still shows its certificate, whose bytes stay, or nothing once its first byte is cleared. Without the room for
    // a copy, or behind an empty slot 1, slot 2 too shows nothing until the end.
    const size_t stage = std::max(now.EndOf(1), then.EndOf(1));
    const bool moves = shown[1] != wanted[1] || now.at[1] != then.at[1];
    const bool staged =
        moves && !shown[1].empty() && !wanted[1].empty() && now.length[0] > 0 && stage + wanted[1].size() <= room;
    const std::array<bool, 2> changing{shown[0] != wanted[0], moves && !staged};

    // Each changing slot shows nothing until the end: its first byte, where it lies now and where it will lie, is
    // cleared first and written last.
    std::vector<size_t> held;
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        if ((changing[slot] || shown[slot].empty()) && now.length[slot] > 0) held.push_back(now.at[slot]);
    }
    for (size_t slot = 0; slot < shown.size(); ++slot) {
        if (changing[slot] && !wanted[slot].empty()) held.push_back(then.at[slot]);
    }
    for (const size_t at : held) {
        if (onCard[at] != 0x00) Put(onCard, at, Blob{0x00}, front);
    }
    std::pair<size_t, size_t> kept{0, 0};
    if (staged) {
        Put(onCard, stage, wanted[1], front);
        Blob header = store.slice(0, kHeaderSize);
        SetLengthAt(header, kLengthAt[0], stage - kHeaderSize);
        PutChanges(onCard, header, 0, kHeaderSize, front);
        kept = {stage, stage + wanted[1].size()};
    }
    Blob goal = store;
    for (const size_t at : held) goal[at] = 0x00;
    PutChanges(onCard, goal, kHeaderSize, store.size(), front, kept);
    // The header, in one command with the first byte behind it when nothing else is missing: so slot 2 comes to the
    // start of an emptied slot 1 whole.
    const bool onlyFirstMissing =
        std::all_of(held.begin(), held.end(), [&](size_t at) { return at == kHeaderSize || onCard[at] == store[at]; });
    PutChanges(onCard, store, 0, onlyFirstMissing ? kHeaderSize + 1 : kHeaderSize, front);
    // The bytes held back; the starts of the certificates last.
    for (const bool starts : {false, true}) {
        for (const size_t at : held) {
            const bool isStart = at == then.at[0] || at == then.at[1];
            if (isStart == starts && onCard[at] != store[at]) Put(onCard, at, Blob{store[at]}, front);
        }
    }
    PutChanges(onCard, store, 0, store.size(), front);
}

void ACOSeduProfile::WriteCertificate(const Blob& certificate, const IKey* key) {
    const Guard guard(*this);
    const auto* eduKey = dynamic_cast<const ACOSeduKey*>(key);
    if (!eduKey && !certificate.empty()) {
        if (const std::optional<size_t> index = FindKeyOf(certificate)) {
            eduKey = dynamic_cast<const ACOSeduKey*>(keys_[*index].get());
        }
    }
    if (!eduKey) throw SmartcardException("could not match certificate to a ACOS.edu key", kWrite);
    const int32_t slot = eduKey->GetParam(KeyParam::DirectoryIndex);
    if (slot != 1 && slot != 2) throw LogicalException("illegal certificate index referenced", kWrite);

    // A copy, which becomes the store in memory only once the card holds it.
    std::array<Blob, 2> slots{certificates_.at(0).value, certificates_.at(1).value};
    Blob& target = slots[static_cast<size_t>(slot - 1)];
    const int64_t free = static_cast<int64_t>(target.size()) + free_ - static_cast<int64_t>(certificate.size());
    if (free < 0) throw LogicalException("the certificate is too large for the ACOS.edu", kWrite);
    target = certificate;
    Blob header = header_;
    SetLengthAt(header, kLengthAt[slot - 1], certificate.size());
    if (header[0] != kMagic) throw LogicalException("certificate file format not supported", kWrite);
    if (header[1] != kVersion) throw LogicalException("certificate file version not supported", kWrite);

    const Blob store = Store(header, slots, static_cast<int32_t>(free));
    ACOS& os = GetACOS();
    const auto front = static_cast<size_t>(os.GetEFSize(kStoreFiles[0]));
    const auto back = static_cast<size_t>(os.GetEFSize(kStoreFiles[1]));
    if (store.size() != front + back) {
        throw LogicalException("the certificate data size does not match the available storage space", kWrite);
    }
    // What the card holds now, which a failed write may have left unknown.
    const Blob before = stored_.empty() ? ReadStore() : stored_;
    stored_.clear();
    OpenStore(GetCardAccess(), "login to change the certificates failed", kWrite);
    try {
        Rewrite(before, store, front);
    } catch (const Exception&) {
        // A card that refused a command takes the old store back, and is shown as that store: read anew where an
        // earlier write left it unknown, it need not be the one in memory. One that refuses that too is shown as it is.
        try {
            try {
                Rewrite(ReadStore(), before, front);
                Load(before);
            } catch (const Exception&) {
                // Refused or failed again: shown as the card now holds the store. The write's own failure is told.
                Load(ReadStore());
            }
        } catch (const Exception&) {
            // Not even read, as where it is gone: the write's own failure is told, and the next write reads the store
            // anew. It holds each certificate whole or not at all.
        }
        throw;
    }
    stored_ = store;

    header_ = header;
    free_ = static_cast<int32_t>(free);
    certificates_[static_cast<size_t>(slot - 1)].value = certificate;
}

void ACOSeduProfile::VerifyUserPin(const Blob& pin) {
    const Lock lock(lock_);
    try {
        for (const auto& userPin : pins_) userPin->VerifyPin(pin);
    } catch (const Exception&) {
        // A login that fails at the second key's PIN leaves neither verified: selecting the directory again would
        // keep the first. The failure of the login is the one told.
        try {
            GetCardAccess().ResetCard();
            SelectDataPath();
        } catch (const Exception&) {
            // A clean-up after the login's error, which is the one told.
        }
        throw;
    }
}

void ACOSeduProfile::ChangeUserPin(const Blob& oldPin, const Blob& newPin) {
    const Lock lock(lock_);
    // The user logs in to both keys with one value.
    std::vector<ITokenPIN*> pins;
    for (const auto& pin : pins_) pins.push_back(pin.get());
    ChangeEachInTurn(pins, oldPin, newPin);
}

void ACOSeduProfile::UnlockUserPin(const Blob& soPin, const Blob& newPin) {
    const Lock lock(lock_);
    // The keys' PINs take the new value in turn, and one that has taken it can't be given the old one back: each is
    // set again where the card fails it, so that one value still logs in to both keys.
    for (const auto& userPin : pins_) SetAgainIfTheCardFails([&] { userPin->UnlockPin(*userPin, soPin, newPin); });
}

void ACOSeduProfile::VerifySOPin(const Blob& /*pin*/) {
    throw SmartcardException("the SO PIN can not be verified on ACOS.edu cards", "ACOSeduProfile::ChangeSOPin");
}

void ACOSeduProfile::ChangeSOPin(const Blob& /*oldPin*/, const Blob& /*newPin*/) {
    throw SmartcardException("the SO PIN can not be changed on ACOS.edu cards", "ACOSeduProfile::ChangeSOPin");
}

size_t ACOSeduProfile::GetDataObjectCount() const {
    return static_cast<size_t>(
        std::count_if(data_.begin(), data_.end(), [](const Blob& data) { return !data.empty(); }));
}

Blob ACOSeduProfile::GetDataObject(size_t kind) const {
    return kind < kDataKinds ? data_[kind] : Blob();
}

void ACOSeduProfile::UpdateData(size_t kind, const Blob& value) {
    const Guard guard(*this);
    if (kind >= kDataKinds || value.size() > kDataAreas[kind].limit) {
        throw SmartcardException("bad object size", "ACOSeduProfile::UpdateData");
    }
    // The area keeps its size: zeros follow the value, so that nothing of a longer one stays behind it.
    ACOS& os = GetACOS();
    Blob content = value;
    content.resize(std::max(content.size(), static_cast<size_t>(os.GetEFSize(kDataAreas[kind].fileId))), 0x00);
    pkcs15::OverwriteOrRestore(data_[kind], content,
                               [&](const Blob& bytes) { os.UpdateBinary(kDataAreas[kind].fileId, bytes, 0); });
    data_[kind] = std::move(content);
}

void ACOSeduProfile::DeleteObj(size_t kind) {
    const Guard guard(*this);
    if (kind >= kDataKinds) throw SmartcardException("bad object id", "ACOSeduProfile::DeleteObj");
    UpdateData(kind, Blob());
}

void ACOSeduProfile::GenerateKeyPair() {
    throw SmartcardException("function not supported", "ACOSeduProfile::GenerateKeyPair");
}

std::unique_ptr<IKey> ACOSeduKey::Clone() const {
    return tulnew<ACOSeduKey>(*this);
}

void ACOSeduKey::Generate(IRNGAlg* /*generator*/) {
    // A wrong PIN is told first.
    VerifyPIN(pinValue_);
    ACOSeduProfile::GenerateKeyPair();
}

Blob ACOSeduKey::GetCertificate() const {
    const size_t slot = static_cast<size_t>(keyNumber_ - kFirstKey);
    if (keyNumber_ < kFirstKey || slot >= token_.GetCertificateCount()) return {};
    return token_.GetCertificate(slot).value;
}

IKey* ACOSeduKey::GetPublicKey() const {
    return PublicKeyIn(KeyFileOf(keyNumber_));
}

void ACOSeduKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSKey::ManageSecurityEnvironment";
    const std::string_view environment = AcosRSAEnvironment(usage);
    if (environment.empty()) throw SmartcardException("usage not supported", kWhere);
    SendAcosEnvironment(GetFileProfile().GetCardAccess(), environment, keyNumber_, kWhere);
}

bool DetectACOSeduProfile(ISCardOS& os) {
    if (!IsExactly<ACOS>(os)) return false;
    try {
        return AcosSelects(os.GetCardAccess(), ACOSeduProfile::kDirectory);
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

std::unique_ptr<SCardToken> CreateACOSeduProfile(ISCardOS& os) {
    return tulnew<ACOSeduProfile>(RequireCardOS<ACOS>(os, "ACOSeduProfile"));
}

}  // namespace tul
