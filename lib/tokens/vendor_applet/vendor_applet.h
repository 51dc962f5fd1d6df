#pragma once

#include <string_view>

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/token/key_limits.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/attribute_list.h"

namespace tul {

class JavaCardOS;

/// The curves of the applet's EC keys, in the order in which a point's size is matched.
inline constexpr TokenCurve kVendorAppletCurves[] = {
    {"SECGp112r1", 112}, {"SECGp128r1", 128}, {"SECGp160r1", 160}, {"ANSIp192r1", 192}};

/// The key commands of our own applet, which keeps private and secret keys in numbered slots whatever layout describes
/// them. The token's Guard is held around each call, and the token selects its DF first. Where the layouts report the
/// same error in different names, `where` is the name.
class VendorApplet {
public:
    /// How an RSA key is sent.
    struct KeyImport {
        uint8_t slot = 0;
        /// The last two bytes of the first command.
        uint8_t accessRule = 0x01;
        /// Each part goes as one plain command. Otherwise the secret ones go through the token's secure channel.
        bool plain = false;
        std::string_view publicPartWhere = kImportWhere;
        std::string_view secretPartWhere = kImportWhere;
    };

    /// Sends nothing.
    VendorApplet(SCardToken& token, JavaCardOS& os) : token_(token), os_(os) {}

    void Select();
    /// Selects the applet and learns from its version whether it has EC keys.
    void Open();
    /// Selects a DF of the MF, and the applet before it if another one has been selected meanwhile.
    void SelectDF(uint16_t fileId);
    /// How a layout sends the applet's reset of its security state.
    enum class ResetForm : uint8_t { WithLe, WithoutLe };
    /// Makes the applet forget every verified PIN.
    void ResetSecurityState(ResetForm form);

    /// Sends a command through the secure channel, which is opened at first and when the card refuses its MAC. If that
    /// does not work, the command goes in plain: a card whose card-manager keys have been changed can be used in no
    /// other way.
    StatusWord SendSecured(const Blob& command);

    /// Throws for a size that the applet or the card can't do.
    void CheckKeySize(size_t bits, std::string_view where) const;
    void GenerateRSAKeyPair(uint8_t slot, size_t bits);
    void ImportRSAKeyPair(const RSAKeyParts& key, const KeyImport& how);
    std::unique_ptr<IKey> ReadRSAPublicKey(uint8_t slot, std::string_view where);

    /// False also once the applet has refused to generate one.
    bool HasECKeys() const { return hasECKeys_; }
    /// The field size of the curve that the attributes name, or `bits` if they name none. Throws for a curve that the
    /// applet does not have.
    static size_t GetFieldSize(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                               size_t bits, std::string_view where);
    void GenerateECKeyPair(uint8_t slot, size_t fieldSize);
    /// 04, X and Y.
    Blob ReadECPoint(uint8_t slot);
    /// The ECDSA key on the curve that the point's size tells.
    static std::unique_ptr<IKey> MakeECPublicKey(const Blob& point, std::string_view where);

    /// The applet's code for a cipher. Throws unless the card takes a key of that cipher and size.
    static uint8_t GetSecretKeyType(ISCardOS& os, std::string_view cipherName, size_t keySize, std::string_view where);
    /// Goes in plain.
    static void ImportSecretKey(ISCardOS& os, uint8_t slot, uint8_t type, const Blob& key,
                                std::string_view where = "JavaCardzrProfileToken::ImportSecretKey");
    Blob Encrypt(uint8_t slot, const Blob& data, std::string_view where);
    Blob Decrypt(uint8_t slot, const Blob& data);

    void DeleteKey(uint8_t slot);
    StatusWord TryDeleteKey(uint8_t slot);

private:
    static constexpr std::string_view kImportWhere = "JavaCardzrProfileToken::ImportRSAKeyPair";

    ISCardAccess& Card() const { return token_.GetCardAccess(); }
    StatusWord Generate(uint8_t slot, uint8_t algorithm, size_t bits);
    StatusWord ReadPublicPart(uint8_t slot, uint8_t part);
    Blob RunCipher(uint8_t slot, std::string_view command, const Blob& data, std::string_view error,
                   std::string_view where);

    SCardToken& token_;
    JavaCardOS& os_;
    bool hasECKeys_ = false;
    bool secureChannelOpen_ = false;
};

}  // namespace tul
