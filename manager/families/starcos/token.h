#pragma once

#include "lib/os/starcos/starcos20_layout.h"
#include "manager/families/pkcs15/data.h"
#include "manager/families/pkcs15/token.h"
#include "manager/families/zr/token.h"

// StarCOS cards: SPK 2.x and 3.0 with the zr profile, 3.0 with our PKCS#15 application or in the AET layout, and 2.x in
// the AET layout. None of them keeps secret keys, and all make RSA keys alone.

namespace manager {

inline constexpr char kStarCOS30ZrToken[] = "StarCOS30ZrToken";
inline constexpr char kStarCOS20ZrToken[] = "StarCOS20ZrToken";
inline constexpr char kFreeMemoryRow[] = "Free Card Memory (in Bytes)";

/// A zr token on a StarCOS card. Another algorithm than exactly "RSA" gives no container and leaves the error text as
/// it was.
template <const char* kName>
class StarcosZrToken : public RenewableZrToken<kName> {
public:
    explicit StarcosZrToken(std::unique_ptr<tul::IToken> cardToken) : RenewableZrToken<kName>(std::move(cardToken)) {
        this->Enable({Command::GenerateSecretKey, Command::StoreSecretKey}, When::Never);
        this->Enable({Command::ChangeSOPin}, When::Always);
    }

    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override {
        return algorithm == "RSA" ? qvToken::GenerateKeyPair(algorithm, parameter) : nullptr;
    }
};

/// STARCOS 3.0 with the zr profile. Its free memory is that which the card had when the token was opened.
class StarCOS30ZrToken : public StarcosZrToken<kStarCOS30ZrToken> {
public:
    explicit StarCOS30ZrToken(std::unique_ptr<tul::IToken> cardToken) : StarcosZrToken(std::move(cardToken)) {
        FreezeParam(kFreeMemoryRow);
    }
};

/// StarCOS SPK 2.x with the zr profile. It shows no free memory, and takes SO PINs of 4 to 8 characters whatever the
/// card says.
class StarCOS20ZrToken : public StarcosZrToken<kStarCOS20ZrToken> {
public:
    explicit StarCOS20ZrToken(std::unique_ptr<tul::IToken> cardToken) : StarcosZrToken(std::move(cardToken)) {
        SetParam(kFreeMemoryRow, "");
        soPinLimits_ = {tul::starcos::kZrPinLengths.min, tul::starcos::kZrPinLengths.max};
    }
};

/// PKCS#15 on STARCOS 3.0, in our layout or in the AET one. Only ours can be made anew by this manager. Its free
/// memory is that which the card had when the token was opened.
class PKCS15StarCOS30Token : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "PKCS15StarCOS30Token";

    /// Throws unless the library token is a PKCS#15 token.
    explicit PKCS15StarCOS30Token(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }

    /// "RSA" alone, by a new key of the library token that gets the cached PIN to present.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
};

/// PKCS#15 on StarCOS SPK 2.x in the AET layout, whose values lie packed in shared files: the data objects reach them
/// through the token alone. The serial number is shown in hexadecimal.
class PKCS15StarCOS20Token : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "PKCS15StarCOS20Token";

    /// Throws unless the library token is a tul::PKCS15StarCOS20AETToken.
    explicit PKCS15StarCOS20Token(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }

protected:
    std::unique_ptr<DataNode> MakeData(DataObject object) override;
};

/// A data object of the StarCOS 2.x AET layout, read, written and deleted by its object, never by its path. Its value
/// is not cut to the length that the object records.
class PKCS15StarCOS20Data : public PKCS15Data {
public:
    using PKCS15Data::PKCS15Data;

    void DeleteObject() override;

protected:
    Blob ReadValue() override;
    void WriteValue(const Blob& value) override;
};

}  // namespace manager
