#include "lib/tokens/zr/cardos/cardos_zr_keys.h"

#include "lib/cards/token/cipher_dialect.h"
#include "lib/tokens/zr/cardos/cardos_zr_profile.h"

namespace tul {
namespace {

// An indicator byte before the cryptogram; the card undoes the chaining of the block that holds the padding.
constexpr CipherDialect kDialect{.cryptogramOffset = 1,
                                 .deciphering = CipherDialect::Deciphering::WithChainedPaddingBlock};

}  // namespace

CardOSzrKey::CardOSzrKey(const char* className, CardOSzrProfile& profile, int32_t usage, uint16_t keyReference,
                         int32_t index)
    : zrProfileKey(profile, usage, keyReference, index), className_(className) {}

void CardOSzrKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    auto& profile = static_cast<CardOSzrProfile&>(GetProfile());
    const TransactionGuard transaction(profile.GetCardAccess());
    profile.SelectRecordFile();
    profile.SelectKeyDF(static_cast<uint16_t>(keyNumber_));
    profile.SetCipherEnvironment(std::string(className_) + "::ManageSecurityEnvironment");
}

std::unique_ptr<IKey> M4zrKey::Clone() const {
    return tulnew<M4zrKey>(*this);
}

std::unique_ptr<IKey> V4zrKey::Clone() const {
    return tulnew<V4zrKey>(*this);
}

CardOSBlockCipher::CardOSBlockCipher(CardOSzrProfile& profile) : zrProfileBlockCipher(profile, kDialect) {}

CardOSBlockCipher::CardOSBlockCipher(CardOSzrProfile& profile, uint16_t keyReference, size_t index)
    : zrProfileBlockCipher(profile, keyReference, index, kDialect) {}

std::unique_ptr<IBlockCipher> CardOSBlockCipher::Clone() const {
    return tulnew<CardOSBlockCipher>(*this);
}

}  // namespace tul
