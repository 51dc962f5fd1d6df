// PIVToken: proving things to the card, and having it compute.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/core/conversions.h"
#include "lib/os/des.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/piv/piv_os.h"
#include "lib/tokens/piv/piv_token.h"
#include "lib/tokens/vendor_applet/vendor_applet.h"

namespace tul {
namespace {

using namespace piv;

constexpr auto kGeneralAuthenticate = "0087";
constexpr size_t kPieceSize = 249;
constexpr uint8_t kTemplateTag = 0x7C;
constexpr uint8_t kChallengeTag = 0x81;
constexpr uint8_t kResponseTag = 0x82;

// Only our own applet has these.
constexpr uint8_t kKeyReferenceTag = 0x83;
using iso7816::kEncipher;

constexpr auto kInvalidChallenge = "Invalid challenge response";

Blob AuthenticateHeader(uint8_t algorithm, uint8_t reference) {
    return hex2blob(kGeneralAuthenticate) + Blob{algorithm, reference};
}

// Unwraps two levels and returns the first inner value: 7C 0A 82 08 and eight bytes give those
// eight bytes. The inner tag is not compared, so the same code serves challenges and responses.
std::optional<Blob> FirstValueOfTemplate(ByteView answer) {
    auto outer = TakeTLV(answer);
    if (!outer || outer->tag != kTemplateTag) return std::nullopt;
    const auto inner = TakeTLV(outer->value);
    if (!inner) return std::nullopt;
    return Blob(inner->value);
}

void RequireAdminKey(const Blob& key, std::string_view where) {
    if (!des::IsTripleDESKey(key)) throw SmartcardException("wrong TripleDES key", where);
}

int32_t CardTypeOf(const ISCardOS& os) {
    if (const auto* javaCard = dynamic_cast<const JavaCardOS*>(&os)) return javaCard->GetCardType();
    const auto* pivOS = dynamic_cast<const PivOS*>(&os);
    return pivOS ? pivOS->GetCardType() : java_type::Unknown;
}

}  // namespace

// The administrator

void PIVToken::SetAdminKey(const Blob& key) {
    RequireAdminKey(key, "PIVToken::SetAdminKey");
    const Lock lock(lock_);
    adminKey_ = key;
}

Blob PIVToken::GetChallenge() {
    const Guard guard(*this);
    const auto request = [&](uint8_t reference) {
        // The empty challenge element, 7C 02 81 00 in full, asks the card to supply a challenge.
        return GetCardAccess().SendAPDU(AuthenticateHeader(algorithm::TripleDES, reference),
                                        MakeTLV(kTemplateTag, MakeTLV(kChallengeTag, {})));
    };
    StatusWord status = request(challengeReference_);
    if (!sw::IsSuccessOrMoreData(status)) {
        status = request(reference::Administration);
        // The reference that worked is remembered, so later calls need one command instead of two.
        // It is kept only on success; a refusal by both changes nothing.
        if (sw::IsSuccessOrMoreData(status)) challengeReference_ = reference::Administration;
    }
    // An answer that is not such a template gives an empty Blob; AuthenticateAdministrator refuses
    // it by size, and GetRandom stops on it.
    return FirstValueOfTemplate(GetResponseData(status)).value_or(Blob());
}

void PIVToken::AuthenticateAdministrator(const Blob& key) {
    constexpr auto kWhere = "PIVToken::AuthenticateAdministrator";
    RequireAdminKey(key, kWhere);
    const Guard guard(*this);
    // The answer below fits this challenge alone, so nothing that asks for another one, such as
    // GetRandom, may come between them.
    const Blob challenge = GetChallenge();
    if (challenge.size() < des::kBlockSize) throw SmartcardException(kInvalidChallenge, kWhere);

    // One DES block of 8 bytes is used, even if the card sends a longer challenge.
    const Blob response = des::EncryptEcb(key, challenge.slice(0, des::kBlockSize));
    // The key length picks the algorithm: 16 bytes are two DES keys, and the other length that
    // passed the check means three.
    const uint8_t cipher = key.size() == 2 * des::kBlockSize ? algorithm::TwoKeyTripleDES : algorithm::TripleDES;
    Require(GetCardAccess().SendAPDU(AuthenticateHeader(cipher, reference::Administration),
                                     MakeTLV(kTemplateTag, MakeTLV(kResponseTag, response))),
            "Authentication failed", kWhere);
}

Blob PIVToken::GetRandom(size_t size) {
    const Guard guard(*this);
    Blob random;
    // Joins whole challenges and cuts off the excess: for 20 bytes from 8-byte challenges it asks
    // three times, has 24 and drops 4. A size of 0 sends nothing.
    while (random.size() < size) {
        const Blob challenge = GetChallenge();
        // Without this, a card that gives no challenge would keep the loop running for good. The
        // result is then shorter than asked, so callers must check its size.
        if (challenge.empty()) break;
        random += challenge;
    }
    if (random.size() > size) random.resize(size);
    return random;
}

// PINs

int32_t PIVToken::GetRetries(uint8_t reference) {
    const Guard guard(*this);
    auto* javaCard = dynamic_cast<JavaCardOS*>(&GetCardOS());
    // -1 means that the count is not known, as distinct from 0 tries left.
    return javaCard ? javaCard->GetPinRetryCounter(reference) : -1;
}

SizeRange PIVToken::GetUserPinLengths() {
    return UserPinLengths(CardTypeOf(GetCardOS()));
}

// Private keys

Blob PIVToken::GeneralAuth(KeyId key, const Blob& data) {
    const Guard guard(*this);
    const Blob header = AuthenticateHeader(AlgorithmOf(key), ReferenceOf(key));
    // The empty response element asks the card to fill it in. A 256-byte block becomes 260 bytes
    // with its header, 262 with the empty element and 266 with the outer header, so it goes out as
    // pieces of 249 and 17.
    const Blob request = MakeTLV(kTemplateTag, MakeTLV(kChallengeTag, data) + MakeTLV(kResponseTag, {}));
    CollectedResponse answer =
        Collect(SendInPieces(GetCardAccess(), ChainedHeader(header), header, request, kPieceSize));
    Require(answer.status, "GENERAL AUTHENTICATE failed", "PIVToken::GeneralAuth");
    // Still wrapped in its template; callers take the value out with GetAuthResult.
    return std::move(answer.data);
}

Blob PIVToken::GetAuthResult(const Blob& answer) {
    // An answer without the template is taken to be the bare result. An empty one stays empty,
    // which SignHash reports as a failure.
    return FirstValueOfTemplate(answer).value_or(answer);
}

// Secret keys

KeyId PIVToken::FindFreeSecretKeyId() const {
    for (const KeyId id : kSecretKeyIds) {
        if (!secretKeyIds_.contains(id)) return id;
    }
    return 0;
}

int32_t PIVToken::ImportSecretKey(const BlockCipherKeyInfoRecord& keyInfo, const Blob& value) {
    constexpr auto kWhere = "PIVToken::ImportSecretKey";
    const Guard guard(*this);
    const uint8_t type = VendorApplet::GetSecretKeyType(GetCardOS(), keyInfo.cipherName, value.size(), kWhere);
    const KeyId id = FindFreeSecretKeyId();
    // The card tells keys apart by their reference alone.
    const auto sharesReference = [&](KeyId used) { return ReferenceOf(used) == ReferenceOf(id); };
    // An id that is free as a whole can still share its reference with a used one of another
    // algorithm, and importing it would then write over that key.
    if (std::any_of(secretKeyIds_.begin(), secretKeyIds_.end(), sharesReference)) {
        throw SmartcardException("import secret key error", kWhere);
    }
    VendorApplet::ImportSecretKey(GetCardOS(), ReferenceOf(id), type, value, kWhere);
    // Marked as used only after the import, so one that throws leaves the id free.
    secretKeyIds_.insert(id);
    return id;
}

void PIVToken::AddSecretKey(std::unique_ptr<BlockCipherToken> cipher) {
    AddTokenKey(tulnew<BlockCipherTokenKey>(*this, std::move(cipher)));
}

std::unique_ptr<BlockCipherToken> PIVToken::CreateBlockCipher() {
    return tulnew<BlockCipherToken>(*this);
}

StatusWord PIVToken::SetCipherKey(KeyId key) {
    // The status goes back unchecked because the callers differ: Encrypt tries another command on
    // a refusal, Decrypt throws.
    return GetCardAccess().SendAPDU(hex2blob(iso7816::kSetCipherKey),
                                    MakeTLV(kKeyReferenceTag, Blob{ReferenceOf(key)}));
}

Blob PIVToken::Encrypt(KeyId key, const Blob& data) {
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    try {
        // Data is sent only if the key was accepted. The response must be fetched before another
        // command replaces it. A refusal of either command leads on to GeneralAuth below.
        if (sw::IsSuccess(SetCipherKey(key)) && sw::IsSuccess(card.SendAPDU(hex2blob(kEncipher), data))) {
            return card.GetResponse();
        }
    } catch (const SmartcardException&) {
        // The standard's command may work all the same.
    }
    return GetAuthResult(GeneralAuth(key, data));
}

Blob PIVToken::Decrypt(KeyId key, const Blob& data) {
    constexpr auto kWhere = "PIVToken::Decrypt";
    const Guard guard(*this);
    const StatusWord status = SetCipherKey(key);
    // There is no second way as in Encrypt, so a refusal ends here; a card that lacks the
    // instruction gets its own message.
    Require(status, status == sw::InstructionNotSupported ? "unsupported function" : "MSE failure", kWhere);
    Require(GetCardAccess().SendAPDU(hex2blob(iso7816::kDecipher), data), "decipher error", kWhere);
    return GetCardAccess().GetResponse();
}

}  // namespace tul
