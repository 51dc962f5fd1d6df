#pragma once

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/token/on_card_secret_key.h"
#include "lib/cards/token/token.h"

namespace tul {

/// A secret key that is stored through the key object itself: it gets its description as KeyParam::KeyInfo and then
/// its value, as KeyParam::RawKey or from Generate. With KeyParam::Pin set, it verifies the user PIN before each use of
/// the card.
class DescribedSecretKey : public OnCardSecretKey {
public:
    using OnCardSecretKey::SetParam;
    void SetParam(KeyParam id, const Blob& value) override;
    // Cipher and KeySize come from the description, and throw without one.
    int32_t GetParam(KeyParam id) const override;
    /// Also KeyInfo, the description.
    void GetParam(KeyParam id, Blob& value) const override;

    void Derive(const Blob& secret, const Blob& parameters) override;
    std::unique_ptr<IAlgorithm> CreateEncAlg() const override;
    std::unique_ptr<IAlgorithm> CreateDecAlg() const override;

protected:
    DescribedSecretKey(const char* className, IToken& token) : OnCardSecretKey(className), token_(token) {}

    void VerifyPinValue() const;

    IToken& token_;
    Blob keyInfoData_;

private:
    BlockCipherKeyInfoRecord KeyInfoForParameter() const;
};

}  // namespace tul
