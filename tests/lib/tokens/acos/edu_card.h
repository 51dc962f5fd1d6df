#pragma once

#include "lib/tokens/acos/acos_edu_profile.h"
#include "tests/lib/tokens/writable_card.h"

namespace test {

/// The EDU.CARD as its issuer hands it out, with the user PIN in two places.
CardFamily EduFamily();

/// The key whose certificate the store keeps in that slot (0 or 1), wherever the token lists it.
tul::TokenKey& KeyOfSlot(tul::ACOSeduProfile& token, size_t slot);

/// Its two keys are the issuer's: the card writes only their certificates and its three data files.
class EduCard : public WritableCard {
public:
    explicit EduCard(const CardFamily& family) : WritableCard(family) { ReopenAs(token); }

    tul::ACOSeduProfile& Reopen() override { return ReopenAs(token); }
    /// The certificate of each key slot and each data file.
    std::vector<std::string> Inventory() override;
    void Fill() override;
    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    /// Refused: the card takes no keys.
    void WriteKey(size_t number) override;

    std::unique_ptr<tul::ACOSeduProfile> token;
};

}  // namespace test
