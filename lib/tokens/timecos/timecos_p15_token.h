#pragma once

#include <functional>

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/timecos/timecos_family.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

class TimeCOS;

/// Our PKCS#15 application on TimeCOS/PK cards, and the base of that on Feitian cards. The directories are files of
/// the application that hold the length of their body in two bytes and then the body; every value has an EF of the
/// application, and a key pair a private-key and a public-key EF.
///
/// The user PIN goes to the card filled with FF to 8 bytes. It is unblocked with a command that the card's unblock key
/// enciphers and MACs: the setting TIMECOS_UNBLOCK_KEY, which has to be the key with which the card was personalised.
/// The SO PIN is checked by the card only as part of that command.
class TimeCOSP15Token : public PKCS15Token {
public:
    /// RSA keys of the sizes that both families' cards generate; the manager offers the two ends.
    static constexpr auto kOfferedRSABits = OfferedEnds(TimeCOSFamily::kRSAKeySizes);
    /// Secret keys of Triple-DES and AES, whose keys the manager offers in these sizes.
    static constexpr SizeRange kDES3Bytes{kTwoKeyDES3Bytes, kThreeKeyDES3Bytes};
    static constexpr auto kOfferedDES3Bytes = OfferedEnds(kDES3Bytes);
    static constexpr size_t kOfferedAESBytes[] = {16, 24, 32};
    static constexpr KeyLimits kKeyLimits{.rsaBits = TimeCOSFamily::kRSAKeySizes,
                                          .offeredRSABits = kOfferedRSABits,
                                          .des3Bytes = kDES3Bytes,
                                          .offeredDES3Bytes = kOfferedDES3Bytes,
                                          .aesBytes = SizeRange{16, 32},
                                          .offeredAESBytes = kOfferedAESBytes};

    /// What tells the TimeCOS layout from that on Feitian cards.
    struct Family {
        PKCS15Layout layout;
        /// The DF of the application that keeps the secret keys, and that their objects name as their path; 0 for
        /// the application itself.
        uint16_t secretKeyDF = 0;
        /// An SCardPIN selects the application before its commands, or else the MF.
        bool pinsInApplication;
        PinScheme pinScheme;
        /// Whether a key may have any size from 1024 to 2048 bits. Else the card has key files of these two sizes
        /// alone, and a key of another size would be made with one of them.
        bool keySizesBetween = false;
    };

    /// Reads the card; throws if the application or its ODF can't be read.
    explicit TimeCOSP15Token(ISCardOS& os);

    /// A family's own places and names, with what both families' layouts have in common: a public key in a file of
    /// its own, erasure that goes on past a refusal, and the attributes and PIN lengths as the cards keep them.
    static PKCS15Layout FamilyLayout(PKCS15Layout layout);

    /// Logs out by resetting the card, and selects the application again.
    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// Sets a new user PIN, once it is blocked, with the SO PIN.
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    /// Sends nothing: the card checks the SO PIN when it unblocks the user PIN.
    void VerifySOPin(const Blob& /*pin*/) override {}
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;
    /// -1 once there is an SO PIN: the card does not tell.
    int32_t GetSOPinRetries() override;

    bool HasSKDF() const override { return false; }
    /// Also the file of a public key.
    Blob ReadEF(const Blob& path) override;

    /// Of 1024 or 2048 bits, or of any size between where the family's card takes it.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// DES, TripleDES or AES, under a key number that no listed secret key has.
    void ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) override;
    /// The card can't delete a secret key.
    void DeleteSecretKey(const Blob& reference) override;

    Blob Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    Blob EncryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data, std::string_view cipher) override;
    Blob DecryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data, std::string_view cipher) override;

    /// The file of a public key's object, read anew.
    Blob ReadPublicKeyFile(const Blob& path) { return ReadFile(path); }

protected:
    /// Does not touch the card: the family's own constructor calls Open, once its overrides are in force.
    TimeCOSP15Token(ISCardOS& os, const Family& family);
    void Open();

    /// A body that the file does not hold whole counts as none.
    Blob BodyOfDirectoryFile(const Blob& content) const override;
    /// Only a PIN whose label is exactly "SO-PIN" is the security officer's.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& object) override;
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    Blob FindFreeFileId(const Blob& df, uint16_t start) override;
    /// A certificate's file is written by anyone who has the PIN.
    void CreateFileFor(const Blob& fileId, const FileImage& file) override;
    /// The card keeps secret keys for ever.
    void EraseKey(const PKCS15KeyObject& key) override;

    /// The files of a new pair, free and in the current DF: a private and a public key.
    struct KeyFiles {
        Blob privateKey;
        Blob publicKey;

        uint8_t Reference() const { return privateKey.back(); }
    };
    virtual KeyFiles NewKeyFiles();
    /// A free file of the DF (the application if `df` is empty) from `start` on whose path no object names: the file
    /// of an object whose deletion was cut short may be gone while the object is still listed.
    Blob FindUnnamedFile(const Blob& df, uint16_t start, const std::function<Blob(const Blob&)>& pathOf,
                         uint16_t last = pkcs15::kNoFileId - 1);
    virtual void CreateKeyFiles(const KeyFiles& files, size_t bits);
    /// Generates into the new files.
    virtual void GenerateOnCard(const KeyFiles& files, size_t bits);
    virtual void ImportOnCard(const KeyFiles& files, const RSAKeyParts& parts, const Blob& privateExponent);
    /// Selects the DF of the key files.
    virtual void SelectKeyDF() { SelectPKCS15Application(); }
    virtual Blob PathOf(const Blob& keyFile) const { return keyFile; }

    /// The card's own cipher for a secret key, which MSE has chosen. TimeCOS has none.
    virtual Blob EncipherOnCard(const Blob& data);
    /// Sends MSE for a secret key and then the card's cipher.
    Blob UseSecretKey(const Blob& keyPath, uint8_t keyReference, std::string_view cipher, bool encrypt,
                      const Blob& data);

    const Family family_;

private:
    Blob ReadODFFile() override;
    TimeCOS& GetTimeCOS();
    /// Makes the files, fills them, and lists the pair; if anything fails, the files go again.
    template <class Fill>
    void StoreNewKeyPair(size_t bits, Fill fill, const std::function<PKCS15KeyPair(const Blob&)>& describe);
    void RequireKeySize(size_t bits) const;
};

/// True for a card OS of exactly the class TimeCOS whose card holds the profile.
bool DetectTimeCOSP15Token(ISCardOS& os);
/// Whether a TimeCOS or Feitian card holds the whole application that our installer makes; false if it can't tell.
bool HoldsInstalledProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateTimeCOSP15Token(ISCardOS& os);

/// The key that enciphers and MACs the command that unblocks the user PIN: TIMECOS_UNBLOCK_KEY.
Blob TimeCOSUnblockKey();

}  // namespace tul
