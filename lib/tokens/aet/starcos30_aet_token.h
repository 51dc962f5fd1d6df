#pragma once

#include <functional>
#include <map>

#include "lib/cards/encoding/tlv.h"
#include "lib/core/certificate.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/terminated_directories.h"

namespace tul {

/// The PKCS#15 application of STARCOS 3.0 cards in the AET layout. A directory is its objects ended by 00, written in
/// place; certificates and data objects have EFs of their own in the application, from 0B01 (certificates), 0C38
/// (private data) and 0D5A (public data). A key pair with the reference kk, from 84 on, is the public-key EF
/// 0E01 + (kk - 84), the private-key EF 0F01 + (kk - 84) and two records of EF_KEYD that name them; its public key has
/// an object but no file of its own. The card keeps no secret keys: an issuer's SKDF is listed, but its keys are no
/// keys of the token, and an erasure leaves them.
class PKCS15StarCOS30AETToken : public aet::TerminatedDirectories<PKCS15Token, StripBERPadding> {
public:
    static constexpr const KeyLimits& kKeyLimits = starcos30::kKeyLimits;
    /// The key numbers of StarCOS SPK 2.x, which the layout keeps as its references here.
    static constexpr uint8_t kFirstKeyReference = starcos::kFirstKeyNumber;
    static constexpr uint16_t kFirstPublicKeyFile = 0x0E01;
    static constexpr uint16_t kFirstPrivateKeyFile = 0x0F01;

    /// The key files of a reference.
    static constexpr uint16_t PublicKeyFileOf(uint8_t reference) {
        return static_cast<uint16_t>(kFirstPublicKeyFile + (reference - kFirstKeyReference));
    }
    static constexpr uint16_t PrivateKeyFileOf(uint8_t reference) {
        return static_cast<uint16_t>(kFirstPrivateKeyFile + (reference - kFirstKeyReference));
    }
    /// The byte that names the pair in EF_KEYD and in MSE: the low byte of its public-key EF.
    static constexpr uint8_t KeyByteOf(uint8_t reference) { return static_cast<uint8_t>(PublicKeyFileOf(reference)); }

    /// Selects the application and reads it.
    explicit PKCS15StarCOS30AETToken(StarCOS30& os);

    StarCOS30& GetStarCOS() const { return os_; }

    /// Selects the MF and then the application.
    void ResetSecurityState() override;
    /// An RSA key or, for KeyKind::Secret, a DES key; null for any other kind.
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    // The tries left of the PIN, 0 when it is blocked; -1 without that PIN or where the card does not tell.
    int32_t GetUserPinRetries() override;
    int32_t GetSOPinRetries() override;
    // From the minimum and stored lengths of the PINs labelled "User Pin" and "SO Pin"; 0 where there is none.
    SizeRange GetUserPinLengths() override { return aet::PinLengthsByLabel(aODF_, aet::kUserPinLabel); }
    SizeRange GetSOPinLengths() override { return aet::PinLengthsByLabel(aODF_, aet::kSOPinLabel); }

    /// From 768 to 2048 bits, in steps of 8.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// Only the object: the pair's files go with its private key.
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;

    // The card's cryptography, for the token's keys, after their security environment.
    /// INTERNAL AUTHENTICATE: the card pads the DigestInfo itself.
    Blob ComputeDigitalSignature(const Blob& digestInfo);
    /// Of the DigestInfo of a PKCS #1 v1.5 block, else of the whole block.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder);
    /// Chained where the cryptogram takes more than one command.
    Blob Decipher(const Blob& cryptogram);
    /// The public-key EF of the key with that reference, as far as its key goes; empty if it can't be read. What is
    /// read is kept while the token is open, until the token writes or erases that key; a failed read is tried again.
    Blob ReadPublicKeyFile(uint8_t reference);

protected:
    static constexpr PKCS15Layout kLayout{.className = "PKCS15StarCOS30AETToken",
                                          .userPinId = aet::kUserAuthId,
                                          // Other programs name a value's EF by a longer path too.
                                          .valuePathSize = {0, SIZE_MAX},
                                          .pathIndexSize = 2,
                                          .erasureOrder = PKCS15Layout::ErasureOrder::KeysFromTheLast,
                                          .unknownPublicKey = "DeleteKey",
                                          .keepsAbsentAttributes = true,
                                          .secretKeys = PKCS15Layout::SecretKeys::NotSupported,
                                          .erasesSecretKeys = false};

    /// Throws where the file holds anything but a SEQUENCE, or one that it cuts short: such a TokenInfo stops the token
    /// opening. A file that the
    /// card does not give is read as empty.
    Blob ReadTokenInfoFile() override;
    /// The first id from the kind's start on that the card reports as absent.
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    // Every value lies in an EF of the application, also where another program's path names the application first.
    Blob ReadFileOrThrow(const Blob& path, const ReadEnough& end) override;
    /// Only an X.509 certificate is listed: another value throws.
    Blob ReadListedCertificate(const PKCS15CertificateObject& object) override {
        Blob value = ReadFileOrThrow(object.valuePath(), ValueEnd(object));
        Certificate("X509").Import(value);
        return value;
    }
    Blob SelectParentOf(const Blob& path) override;
    void DeleteEF(const Blob& fileId) override;

    /// "SO Pin" is the security officer's; the reference is the second byte of two, or the only one.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    /// For objects whose key reference has two bytes.
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& /*object*/) override { return nullptr; }
    /// A private key's files and its records in EF_KEYD.
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    int32_t RetriesOf(const ITokenPIN& pin);

    /// The lowest reference from 84 on that no private key has and whose two key files are both absent: a pair's
    /// files are found from its reference alone.
    uint8_t NewKeyReference();
    /// How a new pair's key files get their key.
    struct KeyFilling {
        std::string_view where;
        bool exponentThree = false;
        /// Whether the card generates the key once the files are described.
        bool generates = false;
        std::function<void(const starcos30::KeyFileCommands&)> fill;
    };
    /// Writes the pair's key files and EF_KEYD records, and lists it. If anything fails, the card is left as it was.
    void WriteKeyPair(const PKCS15KeyPair& pair, size_t modulusBytes, const KeyFilling& filling);

    StarCOS30& os_;
    std::map<uint8_t, Blob> publicKeyFiles_;  // By key reference.
};

/// True for a card OS of exactly the class StarCOS30 whose PKCS#15 application is not the one of our installer.
bool DetectPKCS15StarCOS30AETToken(ISCardOS& os);
/// Throws for a card OS that is no StarCOS30.
std::unique_ptr<SCardToken> CreatePKCS15StarCOS30AETToken(ISCardOS& os);

}  // namespace tul
