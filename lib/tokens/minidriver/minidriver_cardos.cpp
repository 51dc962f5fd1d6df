#include "lib/tokens/minidriver/minidriver_cardos.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/status_words.h"
#include "lib/core/allocation.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/des.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

// The PC/SC codes of the minidriver's errors.
constexpr uint32_t kInvalidParameter = 0x80100004;  // SCARD_E_INVALID_PARAMETER
constexpr uint32_t kNoKeyContainer = 0x80100030;    // SCARD_E_NO_KEY_CONTAINER
constexpr uint32_t kWrongChv = 0x8010006B;          // SCARD_W_WRONG_CHV

constexpr uint8_t kAdministratorKey = 0x04;
/// The key of the application, the current DF.
constexpr auto kAuthenticateAdministrator = iso7816::ExternalAuthenticate(cardos_pin::kLocal | kAdministratorKey);
constexpr size_t kAdministratorKeySize = 24;
constexpr size_t kKeyAccessConditions = 7;
constexpr uint8_t kKeyValueTag = 0x8F;

/// Object 4 of the application (83), a TripleDES key for EXTERNAL AUTHENTICATE (85), used by anyone and changed by the
/// administrator (86), and the tag of its value (8F), which the 24 key bytes follow.
Blob AdministratorKeyObject() {
    return hex2blob("830200") + Blob{kAdministratorKey} + hex2blob("850803008200ffff0000860800") +
           Blob(kKeyAccessConditions, cardos_minidriver::kAdministrator) +
           Blob{kKeyValueTag, static_cast<uint8_t>(kAdministratorKeySize)};
}

using cardos_key_df::kSetEnvironment;

/// A transparent EF, and then the nine access conditions.
constexpr auto kDataFileTemplate = cardos_v4_fcp::kTransparentEF;
constexpr size_t kDataFileIdAt = cardos_v4_fcp::kFileIdAt;
// The first byte says who reads, the others who updates, deletes and the rest: 00 anyone, FF no one, and otherwise the
// number of a PIN, key or list of the card.
constexpr uint8_t kAnyone = 0x00;
constexpr uint8_t kNoOne = 0xFF;
constexpr size_t kOtherAccessConditions = 8;

constexpr size_t kContainerCountAt = 55;
constexpr uint16_t kKeyDirectories = 0xA100;
using cardos_key_df::kPublicKeyFile;
constexpr std::initializer_list<uint8_t> kKeyKinds = {1, 2};

Blob AccessOf(int32_t access) {
    switch (access) {
        case 2:
            return Blob{kNoOne} + Blob(kOtherAccessConditions, cardos_minidriver::kLoggedIn);
        case 3:
            return Blob{kAnyone} + Blob(kOtherAccessConditions, cardos_minidriver::kAdministrator);
        default:
            return Blob{kAnyone} + Blob(kOtherAccessConditions, cardos_minidriver::kLoggedIn);
    }
}

/// Runs a change in the administration phase, which it leaves again on every path. A file or key DF that is not
/// there counts as done.
template <class Change>
void ChangeUnlessMissing(CardOS_V4& os, Change change) {
    try {
        CardOSAdminPhase phase(os);
        change();
        phase.Done();
    } catch (const SmartcardException& error) {
        if (error.code() != sw::FileNotFound) throw;
    }
}

}  // namespace

MiniDriverCardOS::MiniDriverCardOS(CardOS_V4& os) : MiniDriverToken(os), os_(os) {}

uint16_t MiniDriverCardOS::KeyDirectoryIdentifier(size_t container, uint8_t kind) {
    return static_cast<uint16_t>(kKeyDirectories | kind << 4 | container);
}

void MiniDriverCardOS::SelectKeyDirectory(size_t container, uint8_t kind) {
    os_.SelectFile(SelectType::DF, KeyDirectoryIdentifier(container, kind));
}

void MiniDriverCardOS::SetKeyEnvironment() {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(hex2blob(kSetEnvironment)), "MSE failure (Mode SET)", "");
    Require(card.SendAPDU(cardos_key_df::RestoreEnvironment()), "MSE failure (Mode RESTORE)", "");
}

void MiniDriverCardOS::AuthenticateChallenge(const Blob& response) {
    const Guard guard(*this);
    SelectApplication();
    if (!sw::IsSuccess(GetCardAccess().SendAPDU(hex2blob(kAuthenticateAdministrator), response))) {
        throw MiniDriverException("AuthenticateChallenge failure", "", kWrongChv);
    }
}

void MiniDriverCardOS::ChangeAuthenticator(const Blob& newKey) {
    if (newKey.size() != kAdministratorKeySize) {
        throw MiniDriverException("ChangeAuthenticator failure", "", kInvalidParameter);
    }
    const Guard guard(*this);
    SelectApplication();
    StatusWord status = 0;
    {
        CardOSAdminPhase phase(os_);
        status = GetCardAccess().SendAPDU(hex2blob(kPutDataOci), AdministratorKeyObject() + newKey);
        phase.Done();
    }
    Require(status, "ChangeAuthenticator failure", "");
    // Putting the key ends the proof of the old one.
    AuthenticateChallenge(des::EncryptEcb(newKey, os_.GetRandom(des::kBlockSize)));
}

void MiniDriverCardOS::CreateDataFile(size_t index, uint16_t size, int32_t access) {
    const Guard guard(*this);
    SelectApplication();
    const Blob parameters = CardOS::FillTemplate(std::string(kDataFileTemplate) + blob2hex(AccessOf(access)),
                                                 short2blob(FileIdentifier(index)), size, kDataFileIdAt);
    CardOSAdminPhase phase(os_);
    os_.CreateEF(parameters);
    phase.Done();
}

void MiniDriverCardOS::DeleteFileByIndex(size_t index) {
    const Guard guard(*this);
    SelectApplication();
    CardOSAdminPhase phase(os_);
    os_.DeleteEF(FileIdentifier(index));
    phase.Done();
}

bool MiniDriverCardOS::ContainerExists(size_t index) {
    if ((index & 0xFF) >= GetCardInfo()[kContainerCountAt]) return false;
    const Guard guard(*this);
    for (const uint8_t kind : kKeyKinds) {
        // Where the card refuses the one kind, the other may be there. A card that fails a selection (65xx, 6Fxx), or
        // goes, may hold either.
        if (TolerateAnswers([&] {
                SelectApplication();
                SelectKeyDirectory(index, kind);
                SelectApplication();
            })) {
            return true;
        }
    }
    return false;
}

Blob MiniDriverCardOS::ReadPublicKey(size_t container, uint8_t kind) {
    const Guard guard(*this);
    SelectApplication();
    try {
        SelectKeyDirectory(container, kind);
        return os_.ReadPublicKeyObj(short2blob(kPublicKeyFile));
    } catch (const SmartcardException& error) {
        if (error.code() == sw::FileNotFound) throw MiniDriverException("ReadPublicKey failure", "", kNoKeyContainer);
        throw;
    }
}

size_t MiniDriverCardOS::GetKeySize(size_t container, uint8_t kind) {
    const BERCoder key = BERCoder::Decode(ReadPublicKey(container, kind));
    ByteView modulus = key[0].getValue();
    if (!modulus.empty() && modulus.front() == 0x00) modulus = modulus.subspan(1);
    return 8 * modulus.size();
}

void MiniDriverCardOS::GenerateKeyPair(size_t container, uint8_t kind, size_t bits) {
    const Guard guard(*this);
    ClearUnreadableKeyDirectory(container, kind);
    SelectApplication();
    os_.GenerateRSAKeyPair(KeyDirectoryIdentifier(container, kind), bits, {});
}

void MiniDriverCardOS::ImportKeyPair(size_t container, uint8_t kind, const Blob& p, const Blob& q,
                                     const Blob& publicExponent, const Blob& privateExponent) {
    const Guard guard(*this);
    ClearUnreadableKeyDirectory(container, kind);
    SelectApplication();
    os_.ImportRSAKeyPair(KeyDirectoryIdentifier(container, kind), p, q, privateExponent, publicExponent);
}

void MiniDriverCardOS::DeleteKeyPair(size_t container, uint8_t kind) {
    const Guard guard(*this);
    const uint16_t directory = KeyDirectoryIdentifier(container, kind);
    if (!SelectKeyDirectoryIfThere(container, kind)) return;
    // A key DF whose public key is gone still holds the private key, and goes all the same.
    ChangeUnlessMissing(os_, [&] { os_.DeleteEF(kPublicKeyFile); });
    SelectApplication();
    ChangeUnlessMissing(os_, [&] { os_.DeleteEF(directory); });
}

bool MiniDriverCardOS::SelectKeyDirectoryIfThere(size_t container, uint8_t kind) {
    try {
        SelectApplication();
        SelectKeyDirectory(container, kind);
        return true;
    } catch (const SmartcardException& error) {
        if (error.code() == sw::FileNotFound) return false;
        throw;
    }
}

void MiniDriverCardOS::ClearUnreadableKeyDirectory(size_t container, uint8_t kind) {
    if (SelectKeyDirectoryIfThere(container, kind) && LacksPublicKey()) DeleteKeyPair(container, kind);
}

bool MiniDriverCardOS::LacksPublicKey() {
    constexpr auto kWhere = "MiniDriverCardOS::LacksPublicKey";
    try {
        os_.SelectFile(SelectType::EF, kPublicKeyFile);
        try {
            os_.ReadRecordPublicKey(kWhere);
        } catch (const SmartcardException& error) {
            // A key of more than 1024 bits is kept in a transparent file, which has no records.
            if (error.code() != sw::IncompatibleFileStructure || IsReaderError(error)) throw;
            os_.ReadTransparentPublicKey(short2blob(kPublicKeyFile));
        }
        return false;
    } catch (const ASN1Exception&) {
        return true;
    } catch (const SmartcardException& error) {
        if (IsReaderError(error)) throw;
        // Code 0: the records that the card gave hold no public key.
        if (error.code() == sw::FileNotFound || error.code() == sw::RecordNotFound || error.code() == 0) return true;
        throw;
    }
}

Blob MiniDriverCardOS::Decipher(size_t container, uint8_t kind, const Blob& cryptogram) {
    const Guard guard(*this);
    SelectApplication();
    SelectKeyDirectory(container, kind);
    SetKeyEnvironment();
    return os_.Decipher(cryptogram);
}

Blob MiniDriverCardOS::SignHash(size_t container, uint8_t kind, const Blob& hash) {
    const Guard guard(*this);
    const Blob block = PKCS1SignatureBlock(hash, GetKeySize(container, kind));
    SelectApplication();
    SelectKeyDirectory(container, kind);
    SetKeyEnvironment();
    return os_.ComputeDigitalSignature(block);
}

bool DetectMiniDriverCardOS(ISCardOS& os) {
    return typeid(os) == typeid(CardOS_V4) && HasMiniDriverTables(os);
}

std::unique_ptr<SCardToken> CreateMiniDriverCardOS(ISCardOS& os) {
    auto* cardOS = dynamic_cast<CardOS_V4*>(&os);
    if (!cardOS) throw SmartcardException("no CardOS V4 card", "CreateMiniDriverCardOS");
    return tulnew<MiniDriverCardOS>(*cardOS);
}

}  // namespace tul
