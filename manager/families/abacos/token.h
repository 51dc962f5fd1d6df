#pragma once

#include "lib/tokens/abacos/abacos_p15_token.h"
#include "manager/families/pkcs15/item_data.h"
#include "manager/families/pkcs15/token.h"

// Our PKCS#15 application on ABACOS cards.

namespace manager {

/// Also shows what the card tells of its chip. The card's other applications may be selected, so reading and
/// generating select ours first.
class ABACOSToken : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "PAVCARD ABACOS P15";

    /// Throws unless the library token is a tul::ABACOSP15Token, and if the chip can't be asked.
    explicit ABACOSToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }

    bool ReadContainers() override;
    bool ReadCertificates() override;
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;

private:
    void AddChipParams();
    bool SelectApplication();
};

/// Creates a profile after erasing the card with its card PIN, and generates RSA keys of the token's offered sizes.
class ABACOSItemData : public PKCS15GenItemData {
public:
    ABACOSItemData(tzObject& node, ObjectTree& tree) : PKCS15GenItemData(node, tree) {}

protected:
    KeyAlgorithmTable GetKeyPairAlgorithms() override { return OfferedKeyPairs(tul::ABACOSP15Token::kKeyLimits); }
    bool CreateTokenProfile() override;
};

}  // namespace manager
