#pragma once

#include "manager/families/java/item_data.h"
#include "manager/families/pkcs15/token.h"

// PKCS#15 on Java cards, in our own layout and in that of IAS-ECC.

namespace manager {

/// It offers a new profile only while the SO PIN is blocked, because erasing a Java card asks for no PIN; never on a
/// card in the AET layout, whose free memory it asks the layout for.
class PKCS15JCOPtzToken : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "PKCS15JCOPToken";

    /// Throws unless the library token is a tul::PKCS15JCOPToken.
    explicit PKCS15JCOPtzToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
};

class PKCS15JCOPItemData : public JCOPItemData {
public:
    PKCS15JCOPItemData(tzObject& node, ObjectTree& tree);

protected:
    std::vector<std::string> GetRsaKeySizes(int32_t cardType) override;
    std::unique_ptr<PrivateKeyTest> MakePrivateKeyTest(tul::IKey& key) override;
    bool NeedsAppletSelected() const override { return true; }

private:
    bool IsIAS() const;
};

/// SHA1, SHA256 and no hash.
struct IASTestPrivateKeyDlg : PrivateKeyTest {
    explicit IASTestPrivateKeyDlg(const tul::IKey& key)
        : PrivateKeyTest(key, {.hashes = {hash_choice::kSha1, hash_choice::kSha256, hash_choice::kNoHash}}) {}
};

}  // namespace manager
