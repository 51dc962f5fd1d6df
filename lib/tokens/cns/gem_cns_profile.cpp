#include "lib/tokens/cns/gem_cns_profile.h"
#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/os/card_os_kind.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/des.h"
#include "lib/os/encoded_block.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"
#include "lib/tokens/zr/zr_profile_pin.h"

namespace tul {
namespace {

constexpr size_t kPinField = cns_applet_layout::kPinField;
constexpr uint8_t kAdminKeyReference = cns_applet_layout::kAdminKeyReference;
constexpr uint16_t kSignatureKeyFile = cns_applet_layout::kSignatureKey.publicKeyFile;
constexpr uint16_t kDecryptionKeyFile = cns_applet_layout::kDecryptionKey.publicKeyFile;
constexpr uint16_t kReservedFileId = 0xFFFF;
constexpr uint8_t kKeyReferenceTag = 0x83;
/// Room for an info record to grow, as the other zr cards leave it.
constexpr size_t kRoomToGrow = 192;
/// The numbers of the card maker's objects, which no new key pair takes.
constexpr uint16_t kMakersNumbers[] = {cns_applet_layout::kSignatureKey.number,
                                       cns_applet_layout::kDecryptionKey.number,
                                       cns_applet_layout::kDecipheringSecretKey,
                                       cns_applet_layout::kAuthenticationKey,
                                       8,
                                       cns_applet_layout::ObjectNumberOf(cns_applet_layout::kUserPin),
                                       cns_applet_layout::ObjectNumberOf(cns_applet_layout::kSoPin)};

PinScheme CnsPinScheme(PinKind kind) {
    PinScheme scheme{.emptyPinWhere = "zrProfilePIN::CheckPinLength",
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0xFF, .padTo = kPinField},
                     .changeMethod = PinChangeMethod::OneCommand,
                     .pinPadChange = PinPadChange::EitherEmpty};
    // To VERIFY, 6984 is no more than a refusal. A change that the card refuses for another reason is told as a
    // failed verification, as for VERIFY.
    scheme.verify.status.unusableMeansLocked = false;
    scheme.change.status.failure = kVerifyStatus.failure;
    scheme.verify.where = "GemCNSProfile::VerifyPin";
    scheme.change.where = kind == PinKind::User ? "GemCNSProfile::ChangeUserPin" : "GemCNSProfile::ChangeSOPin";
    scheme.verify.selection = PinSelection::None;
    scheme.change.selection = PinSelection::None;
    scheme.setValue.selection = PinSelection::None;
    return scheme;
}

/// The PINs of DF 1400, which the card verifies in that DF.
class CNSAppletPIN : public zrProfilePIN {
public:
    CNSAppletPIN(GemCNSProfile& profile, PinKind kind, int32_t flags, uint8_t reference)
        : zrProfilePIN(profile, kind, flags, reference, {}, CnsPinScheme(kind)), profile_(profile) {
        // Whatever the token information says, a longer PIN would be cut to the field.
        scheme_.limits.max = std::min(scheme_.limits.max, kPinField);
    }

    std::unique_ptr<ITokenPIN> Clone() const override { return tulnew<CNSAppletPIN>(*this); }
    void VerifyPin(const Blob& pin) override {
        const SCardToken::Guard guard(profile_);
        profile_.SelectRecordFile();
        zrProfilePIN::VerifyPin(pin);
        Keep(pin);
    }
    void ChangePin(const Blob& oldPin, const Blob& newPin) override {
        const SCardToken::Guard guard(profile_);
        profile_.SelectRecordFile();
        zrProfilePIN::ChangePin(oldPin, newPin);
        Keep(newPin);
    }
    /// RESET RETRY COUNTER with the unblocking PIN and the new one, which the card takes only for a blocked PIN.
    void UnlockPin(ITokenPIN& /*authPin*/, const Blob& authValue, const Blob& newPin) override {
        static constexpr PinCommand kUnblock{.header = "002c00",
                                             .status = {.failure = "change pin failure", .mayNotBeLocked = true},
                                             .where = "GemCNSProfile::UnlockUserPin",
                                             .selection = PinSelection::None};
        // The reader's pad would put what is typed into the first field: a field of pad bytes would cost a try of
        // the PUK, or set a blank PIN.
        if (authValue.empty() || newPin.empty()) throw PinLenRangeException("wrong PIN length", kUnblock.where);
        const SCardToken::Guard guard(profile_);
        const TransactionGuard transaction(profile_.GetCardAccess());
        const Blob data = CheckedField(authValue, kUnblock) + CheckedField(newPin, kUnblock);
        profile_.SelectRecordFile();
        Send(kUnblock, data);
        Keep(newPin);
    }

private:
    /// A kept PIN that the card no longer takes would cost a try at each later use.
    void Keep(const Blob& pin) {
        if (GetKind() == PinKind::User) profile_.KeepUserPin(pin);
    }

    GemCNSProfile& profile_;
};

/// The value after the tag and the two bytes that follow it, if the record has that tag and more than `minimum` bytes.
Blob RecordValue(const Blob& record, uint8_t tag, size_t minimum) {
    if (record.size() <= minimum || record[0] != tag) return {};
    return unsigned2integer(record.slice(3, record.size() - 3));
}

[[noreturn]] void NotOnTheApplet(const char* operation) {
    throw SmartcardException("function not supported", std::string("GemCNSProfile::") + operation);
}

}  // namespace

GemCNSProfile::GemCNSProfile(ISCardOS& os) : GemCNSProfile(os, cns_applet::Gemalto) {
    Load();
}

GemCNSProfile::GemCNSProfile(ISCardOS& os, const CNSAppletModel& model)
    : zrProfile(os), commands_(os.GetCardAccess(), model) {}

TarnCNSProfile::TarnCNSProfile(ISCardOS& os) : GemCNSProfile(os, cns_applet::Tarn) {
    Load();
}

void GemCNSProfile::Load() {
    const Guard guard(*this);
    if (!TolerateAnswers([this] { commands_.SelectApplet(); })) return;  // No applet, so nothing to load.
    SelectRecordFile();
    ReadDirectory();
    LoadKeys();
    pins_.push_back(
        tulnew<CNSAppletPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, cns_applet_layout::kUserPin.reference));
    pins_.push_back(tulnew<CNSAppletPIN>(*this, PinKind::SO, pin_flag::Unblocks, cns_applet_layout::kSoPin.reference));
}

void GemCNSProfile::ResetSecurityState() {
    const Guard guard(*this);
    cachedUserPin_.clear();
    GetCardAccess().ResetCard();
    commands_.SelectApplet();
}

int32_t GemCNSProfile::GetKeyUsage(const AttributeList& attributes) const {
    const bool marked = attributes.GetBoolAttribute(CKA_SIGN) || attributes.GetBoolAttribute(CKA_DECRYPT);
    return marked ? zrProfile::GetKeyUsage(attributes) : key_usage::Sign;
}

std::unique_ptr<IKey> GemCNSProfile::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return tulnew<GemCNSKey>(*this);
    return nullptr;
}

std::unique_ptr<IKey> GemCNSProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                    size_t index) {
    if (keyType != CKK_RSA) return nullptr;
    return tulnew<GemCNSKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

void GemCNSProfile::SetAdminKey(const Blob& key) {
    if (!des::IsTripleDESKey(key)) throw SmartcardException("wrong TripleDES key", "GemCNSProfile::SetAdminKey");
    adminKey_ = key;
}

void GemCNSProfile::Authenticate() {
    if (adminKey_.empty()) throw SmartcardException("no administration key", "GemCNSProfile::Authenticate");
    commands_.ExternalAuthenticate(adminKey_, kAdminKeyReference);
}

size_t GemCNSProfile::CountKeys(const std::function<bool(int32_t)>& reference) {
    const Lock lock(lock_);
    size_t count = 0;
    for (const auto& key : keys_) {
        if (dynamic_cast<const GemCNSKey*>(key.get()) && reference(key->GetParam(KeyParam::KeyNumber))) ++count;
    }
    return count;
}

bool GemCNSProfile::HasBSOSignKey() {
    return CountKeys([](int32_t reference) { return reference == kSignatureKey; }) != 0;
}

bool GemCNSProfile::HasBSODecryptKey() {
    return CountKeys([](int32_t reference) { return reference == kDecryptionKey; }) != 0;
}

size_t GemCNSProfile::CountOtherKeys() {
    return CountKeys([](int32_t reference) { return reference != kSignatureKey && reference != kDecryptionKey; });
}

uint16_t GemCNSProfile::GetPublicKeyEF(uint16_t keyReference) {
    if (keyReference == kSignatureKey) return kSignatureKeyFile;
    if (keyReference == kDecryptionKey) return kDecryptionKeyFile;
    return cns_applet_layout::PublicKeyFileOf(static_cast<uint8_t>(keyReference & 0xFF));
}

void GemCNSProfile::SelectRecordFile() {
    commands_.SelectRecordFile();
}

Blob GemCNSProfile::ReadRecord(uint16_t number) {
    if (number == 0) return {};
    const Lock lock(lock_);
    if (Blob cached = GetCachedRecord(number); !cached.empty()) return cached;
    const TransactionGuard transaction(GetCardAccess());
    SelectRecordFile();
    const int32_t size = commands_.GetEFSize(number);
    Blob content = size > 0 ? commands_.ReadBinary(static_cast<size_t>(size)) : Blob();
    CacheRecord(number, content);
    return content;
}

void GemCNSProfile::WriteRecordAt(uint16_t number, const Blob& data, uint16_t offset) {
    commands_.UpdateBinary(number, data, offset);
}

void GemCNSProfile::CreateRecord(uint16_t number, const Blob& content, uint16_t size, bool isPrivate) {
    if (number == 0) return;
    const Guard guard(*this);
    if (size == 0) size = static_cast<uint16_t>(std::min<size_t>(content.size() + kRoomToGrow, 0xFFFE));
    SelectRecordFile();
    // A write that a pulled card cut short may have left the file, which no entry names.
    pkcs15::OverLeftover([&] { commands_.CreateEF(number, size, isPrivate); },
                         [&] {
                             DeleteRecord(number);
                             commands_.CreateEF(number, size, isPrivate);
                         });
    commands_.UpdateBinary(number, content, 0);
}

void GemCNSProfile::RestoreUserPin() {
    if (!cachedUserPin_.empty()) GetUserPin().VerifyPin(Blob(cachedUserPin_));
}

void GemCNSProfile::DeleteRecord(uint16_t number) {
    const Guard guard(*this);
    CacheRecord(number, {});
    pkcs15::UnlessNotFound([&] {
        SelectRecordFile();
        try {
            commands_.DeleteEF(number);
        } catch (const SmartcardException& error) {
            if (error.code() != sw::ConditionsNotSatisfied) throw;
            // The applet takes the deletion once it is selected anew, which forgets the user PIN.
            commands_.SelectApplet();
            SelectRecordFile();
            try {
                commands_.DeleteEF(number);
            } catch (const Exception&) {
                RestoreUserPin();
                throw;
            }
            RestoreUserPin();
        }
    });
}

void GemCNSProfile::DeletePrivateKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    // The generation of a card maker's pair needs its key objects again.
    if (making_ == keyReference) return EmptyPublicKeyFile(keyReference);
    SelectRecordFile();
    // A deletion that a failure cut short after the card had removed the key leaves nothing of it to remove.
    pkcs15::UnlessGone([&] { commands_.DeletePrivateKey(static_cast<uint8_t>(keyReference)); });
    DeleteRecord(GetPublicKeyEF(keyReference));
}

void GemCNSProfile::DeletePublicKeyObj(uint16_t keyReference) {
    DeleteRecord(GetPublicKeyEF(keyReference));
}

bool GemCNSProfile::KeepsOnDeleteAll(size_t index) {
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (entry.type == ProfileObjectType::PrivateKey || entry.type == ProfileObjectType::PublicKey) {
        return entry.valueRecord == kSignatureKey || entry.valueRecord == kDecryptionKey;
    }
    if (entry.type != ProfileObjectType::Container) return false;
    // Only a missing record says the container has no name. Any other failure of its read stops the deletion, or the
    // container of a CNS key pair would be deleted over a card error.
    try {
        const std::string name = ReadContainerInfo(index).name;
        return name == "Signature Key Pair" || name == "Decryt Key Pair";
    } catch (const SmartcardException& error) {
        if (!pkcs15::IsMissingFile(error)) throw;
        return false;
    } catch (const Exception&) {
        // A record that does not parse names no CNS key pair.
        return false;
    }
}

uint16_t GemCNSProfile::GetFreeKeyDF(uint16_t exclude) const {
    std::set<uint16_t> used = reserved_;
    used.insert({1, kSignatureKeyFile, kDecryptionKeyFile, exclude});
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        if (entry.type != ProfileObjectType::Free) used.insert({entry.infoRecord, entry.valueRecord});
    }
    for (uint16_t number = 1; number != kReservedFileId; ++number) {
        if (!used.contains(number)) return number;
    }
    throw SmartcardException("No free key slot available.", "GemCNSProfile::GetFreeKeyDF");
}

ProfileDirectoryEntry GemCNSProfile::MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize,
                                                        size_t valueSize) const {
    if (type != ProfileObjectType::PrivateKey && type != ProfileObjectType::PublicKey) {
        return zrProfile::MakeDirectoryEntry(type, isPrivate, infoSize, valueSize);
    }
    const uint16_t info = GetFreeKeyDF(0);
    reserved_.insert(std::begin(kMakersNumbers), std::end(kMakersNumbers));
    const uint16_t value = GetFreeKeyDF(info);
    reserved_.clear();
    return {type, isPrivate, info, value};
}

Blob GemCNSProfile::ReadPublicKeyObj(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    SelectRecordFile();
    commands_.SelectFile(SelectType::EF, GetPublicKeyEF(keyReference));
    const Blob modulus = RecordValue(commands_.ReadRecord(1), 0x10, 128);
    const Blob exponent = RecordValue(commands_.ReadRecord(2), 0x11, 3);
    return ber::Sequence(ber::UnsignedInteger(modulus), ber::UnsignedInteger(exponent)).Export();
}

bool GemCNSProfile::HoldsKeyIn(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    SelectRecordFile();
    try {
        commands_.SelectFile(SelectType::EF, GetPublicKeyEF(keyReference));
        return !commands_.ReadRecord(1).empty();
    } catch (const SmartcardException& error) {
        // The profile's writer makes the file without records, and a deletion of the key takes the file: neither holds
        // a key. Any other error, the card's failures among them, says nothing of what is there.
        if (error.code() != sw::FileNotFound && error.code() != sw::RecordNotFound) throw;
        return false;
    }
}

void GemCNSProfile::EmptyPublicKeyFile(uint16_t keyReference) {
    const cns_applet_layout::KeyPair& pair =
        keyReference == kSignatureKey ? cns_applet_layout::kSignatureKey : cns_applet_layout::kDecryptionKey;
    DeleteRecord(pair.publicKeyFile);
    // A deletion that the applet takes only once selected anew forgets the authentication.
    Authenticate();
    SelectRecordFile();
    commands_.CreateKeyEF(pair.publicKeyFile, cns_applet_layout::kPublicKeyFileSize, pair.publicKeyFileMessaging);
}

size_t GemCNSProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                         size_t bits) {
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyReference) {
        InstallNewKeyPair(keyReference,
                          [&] { commands_.GenerateRSAKeyPair(static_cast<uint8_t>(keyReference), bits); });
    });
}

size_t GemCNSProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                       const Blob& modulus, const Blob& d, const Blob& e) {
    // The public-key file needs the exponent, which the private-key objects do not hold.
    if (e.empty()) throw SmartcardException("wrong key", "GemCNSProfile::ImportRSAKeyPair");
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyReference) {
        InstallNewKeyPair(keyReference, [&] {
            commands_.PutPrivkeyOCIs(static_cast<uint8_t>(keyReference), modulus, d);
            commands_.WritePublicKeyFile(GetPublicKeyEF(keyReference), modulus, e);
        });
    });
}

size_t GemCNSProfile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo,
                                          const PublicKeyInfoRecord& publicInfo, const Blob& p, const Blob& q,
                                          const Blob& d, const Blob& e) {
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyReference) {
        InstallNewKeyPair(keyReference,
                          [&] { commands_.ImportRSAKeyPair(static_cast<uint8_t>(keyReference), p, q, d, e); });
    });
}

void GemCNSProfile::InstallNewKeyPair(uint16_t keyReference, const std::function<void()>& install) {
    // Each part of the pair goes on its own, as far as the install came.
    const auto removeParts = [&] {
        const auto quietly = [](const std::function<void()>& remove) {
            try {
                remove();
            } catch (const Exception&) {
                // A clean-up after the error that is on its way.
            }
        };
        quietly([&] {
            SelectRecordFile();
            commands_.DeletePrivateKey(static_cast<uint8_t>(keyReference));
        });
        quietly([&] { DeleteRecord(GetPublicKeyEF(keyReference)); });
    };
    Authenticate();
    try {
        // A pair whose write a pulled card cut short leaves its public-key file, which no entry names.
        pkcs15::OverLeftover(install, [&] {
            removeParts();
            install();
        });
    } catch (const Exception&) {
        // The card's first error is the one to report.
        removeParts();
        throw;
    }
}

size_t GemCNSProfile::GenerateKeyPair(uint8_t keyReference) {
    const std::string where = std::string(commands_.Model().className) + "::GenerateKeyPair()";
    if (keyReference != kSignatureKey && keyReference != kDecryptionKey) {
        throw SmartcardException("wrong key reference", where);
    }
    const Guard guard(*this);
    // A listed key is renewed. One there that the directory names not, written by another program or by a generation
    // that the card's removal cut short, may exist nowhere else.
    const bool listed = CountKeys([&](int32_t reference) { return reference == keyReference; }) != 0;
    if (!listed && HoldsKeyIn(keyReference)) throw SmartcardException("The card holds this key pair already.", where);
    const bool signs = keyReference == kSignatureKey;
    PrivateKeyInfoRecord privateInfo;
    PublicKeyInfoRecord publicInfo;
    privateInfo.label = publicInfo.label = signs ? "RSA BSO_Kpri Sign" : "RSA BSO_Kpri Decrypt";
    privateInfo.id = publicInfo.id = Blob(createUUID());
    privateInfo.keyType = publicInfo.keyType = CKK_RSA;
    privateInfo.attributes.SetBoolAttribute(signs ? CKA_SIGN : CKA_DECRYPT, true);
    const auto install = [&](uint16_t) {
        Authenticate();
        // The text names key 3 whichever key it is, as callers expect it.
        commands_.GenerateIntoKeyObjects(keyReference, GetPublicKeyEF(keyReference),
                                         " Generate the RSA key, id = 0x03, pub_EF = 0x1003", where);
    };
    making_ = keyReference;
    try {
        const size_t index = StoreKeyPair(privateInfo, publicInfo, install, keyReference);
        making_.reset();
        return index;
    } catch (...) {
        making_.reset();
        throw;
    }
}

void GemCNSProfile::Erase_Profile(const Blob& key) {
    const Guard guard(*this);
    commands_.SelectApplet();
    SelectRecordFile();
    commands_.ExternalAuthenticate(key, kAdminKeyReference);
    DeleteProfileFiles();
    // The DF may still hold files that no entry names.
    pkcs15::UnlessGone([&] { commands_.DeleteRecordDF(); });
}

void GemCNSProfile::DeleteProfileFiles() {
    DeleteRecord(kDecryptionKeyFile);
    DeleteRecord(kSignatureKeyFile);
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        switch (entry.type) {
            case ProfileObjectType::Free:
                break;
            case ProfileObjectType::PrivateKey:
            case ProfileObjectType::PublicKey:
                DeleteRecord(GetPublicKeyEF(entry.valueRecord));
                DeleteRecord(entry.infoRecord);
                break;
            case ProfileObjectType::Container:
            case ProfileObjectType::TokenInfo:
                DeleteRecord(entry.infoRecord);
                break;
            default:
                if (entry.valueRecord != 0) DeleteRecord(entry.valueRecord);
                DeleteRecord(entry.infoRecord);
        }
    }
    DeleteRecord(1);
    keys_.clear();
}

size_t GemCNSProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& /*info*/, const Blob& /*value*/) {
    NotOnTheApplet("ImportSecretKey");
}

Blob GemCNSProfile::Encrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    NotOnTheApplet("Encrypt");
}

Blob GemCNSProfile::Decrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    NotOnTheApplet("Decrypt");
}

GemCNSKey::GemCNSKey(GemCNSProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : zrProfileKey(profile, usage, keyReference, index) {}

std::unique_ptr<IKey> GemCNSKey::Clone() const {
    return tulnew<GemCNSKey>(*this);
}

int32_t GemCNSKey::GetParam(KeyParam id) const {
    return id == KeyParam::KeyNumber ? keyNumber_ : zrProfileKey::GetParam(id);
}

void GemCNSKey::Generate(IRNGAlg* generator) {
    const bool signs = keyNumber_ == GemCNSProfile::kSignatureKey;
    if (!signs && keyNumber_ != GemCNSProfile::kDecryptionKey) {
        // A key of no usage signs, and its record says so, as the token reads it again.
        if (usage_ == 0) usage_ = key_usage::Sign;
        return zrProfileKey::Generate(generator);
    }
    usage_ = signs ? key_usage::Sign : key_usage::Decrypt;
    GeneratePair(CKK_RSA, "GemCNSKey::Generate", [this](const PrivateKeyInfoRecord&, const PublicKeyInfoRecord&) {
        return GetCNSProfile().GenerateKeyPair(static_cast<uint8_t>(keyNumber_));
    });
}

GemCNSProfile& GemCNSKey::GetCNSProfile() const {
    return static_cast<GemCNSProfile&>(GetProfile());
}

void GemCNSKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "GemCNSKey::ManageSecurityEnvironment";
    GemCNSProfile& profile = GetCNSProfile();
    ISCardAccess& card = profile.GetCardAccess();
    const TransactionGuard transaction(card);
    profile.SelectRecordFile();
    const bool deciphers = usage == key_usage::Decrypt;
    using cns_applet_layout::kDecipheringEnvironment;
    using cns_applet_layout::kSigningEnvironment;
    const Blob restore =
        hex2blob(iso7816::RestoreEnvironment(deciphers ? kDecipheringEnvironment : kSigningEnvironment));
    if (!sw::IsSuccess(card.SendAPDU(restore + Blob{0x00}))) {
        throw SmartcardException("MSE failure (Mode RESTORE)", kWhere);
    }
    // The key for every operation of the template, with an Le.
    const Blob set = hex2blob(iso7816::SetForEveryOperation(deciphers ? iso7816::kConfidentialityTemplate
                                                                      : iso7816::kDigitalSignatureTemplate));
    Require(card.SendAPDU(set, Blob{kKeyReferenceTag, 0x01, static_cast<uint8_t>(keyNumber_)}, 0x00),
            "MSE failure (Mode SET)", kWhere);
}

Blob GemCNSKey::Sign(const Blob& data) {
    ISCardAccess& card = GetCNSProfile().GetCardAccess();
    return Perform(key_usage::Sign, [&] {
        Require(card.SendAPDU(hex2blob(iso7816::kComputeSignature), data, static_cast<uint8_t>(GetKeySize() / 8)),
                "Sign error", "GemCNSKey::SignData");
        return card.GetResponse();
    });
}

Blob GemCNSKey::SignData(IEMSAAlg& encoder) {
    return Sign(ReadDigestInfoBlock(encoder));
}

Blob GemCNSKey::SignData(const Blob& block) {
    return Sign(block);
}

Blob GemCNSKey::DecryptData(const Blob& cryptogram) {
    ISCardAccess& card = GetCNSProfile().GetCardAccess();
    return Perform(key_usage::Decrypt, [&] {
        Require(card.SendAPDU(hex2blob(iso7816::kDecipher), Blob{0x00} + cryptogram,
                              static_cast<uint8_t>(GetKeySize() / 8)),
                "Decrypt error", "GemCNSKey::DecryptData");
        return card.GetResponse();
    });
}

namespace {

/// Whether the card has the applet with its DF 1400.
bool HasRecordFile(ISCardOS& os, const CNSAppletModel& model) {
    try {
        CNSAppletCommands commands(os.GetCardAccess(), model);
        commands.SelectApplet();
        commands.SelectRecordFile();
        return true;
    } catch (const Exception&) {
        // A probe of the recognition: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

}  // namespace

bool DetectGemCNSProfile(ISCardOS& os) {
    // Our installer writes the token information last: a card pulled before is no token yet, and takes the
    // installer again.
    return IsExactly<GemCNSOS>(os) && os.GetTokenProfileType() == TokenProfileType::GemaltoCNS;
}

bool DetectTarnCNSProfile(ISCardOS& os) {
    return HasRecordFile(os, cns_applet::Tarn);
}

std::unique_ptr<SCardToken> CreateGemCNSProfile(ISCardOS& os) {
    return tulnew<GemCNSProfile>(os);
}

std::unique_ptr<SCardToken> CreateTarnCNSProfile(ISCardOS& os) {
    return tulnew<TarnCNSProfile>(os);
}

}  // namespace tul
