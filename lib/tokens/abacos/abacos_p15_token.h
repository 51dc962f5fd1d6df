#pragma once

#include <functional>

#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/token/key_limits.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

/// The PKCS#15 application that our installer puts on ABACOS cards. Each object has a file of its own in the
/// application, named by its class and a number from 0 to 127 that all classes share: a key pair the key DF A080 + n,
/// a data object the EF A200 + n, a certificate the EF A400 + n. Its paths are file ids. A directory file holds its
/// objects and nothing else, and an empty directory has no file, since the card makes none without content. It has no
/// secret keys.
class ABACOSP15Token : public PKCS15Token {
public:
    /// RSA keys of the sizes that the card generates; the manager offers the two ends.
    static constexpr auto kOfferedRSABits = OfferedEnds(ABACOS::kRSAKeySizes);
    static constexpr KeyLimits kKeyLimits{.rsaBits = ABACOS::kRSAKeySizes, .offeredRSABits = kOfferedRSABits};

    /// Reads the card; throws if the application or its TokenInfo can't be read.
    explicit ABACOSP15Token(ABACOS& os);

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void ResetSecurityState() override;
    int32_t GetUserPinRetries() override;
    int32_t GetSOPinRetries() override;
    SizeRange GetUserPinLengths() override { return ABACOS::kPinLengths; }
    SizeRange GetSOPinLengths() override { return ABACOS::kPinLengths; }

    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// The public key has no file: only its object goes.
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;

    ABACOS& GetABACOS() const { return os_; }

protected:
    // A data object's file that can't be deleted is passed over, as one that was never made.
    static constexpr PKCS15Layout kLayout{.className = "ABACOSP15Token",
                                          .valuePathSize = {2, 2},
                                          .erasure = {.certificates = PKCS15Layout::Refusal::Ends,
                                                      .data = PKCS15Layout::Refusal::GoesOn,
                                                      .keys = PKCS15Layout::Refusal::Ends},
                                          .sizesOnlyValues = true,
                                          .keepsAbsentAttributes = true,
                                          .bareDirectoryFiles = true,
                                          .secretKeys = PKCS15Layout::SecretKeys::NotOnThisToken};

    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;

    void ResetDirectoryFile(const Blob& path) override;

    /// The file of the lowest free object number.
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    /// Files are created in their initialisation state and activated once they are written.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// No file for empty content.
    void CreateFileFor(const Blob& fileId, const FileImage& file) override;
    void UpdateEF(const Blob& fileId, const Blob& content) override;
    void DeleteEF(const Blob& fileId) override;
    /// The key DF, with both halves of the pair.
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    /// The lowest number that no object has and whose file of that class is not on the card. Throws if there is none.
    uint8_t FindFreeObjectNumber(uint8_t objectClass);
    /// Runs `install`, which makes the key DF; if that fails, the DF goes again.
    void InstallKey(uint16_t keyDF, const std::function<void()>& install);

    ABACOS& os_;
};

/// A PIN of the ABACOS application. A change is a VERIFY of the old value and then the new one alone.
class ABACOSP15TokenPIN : public SCardPIN {
public:
    ABACOSP15TokenPIN(SCardToken& token, PinKind kind, uint8_t reference, Blob path);
    std::unique_ptr<ITokenPIN> Clone() const override;
};

/// A key pair of the ABACOS application: the private key of its key DF, which is selected for each use.
class ABACOSP15TokenKey : public PKCS15TokenKey {
public:
    ABACOSP15TokenKey(ABACOSP15Token& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Selects the key DF; the same for every use.
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    /// From the key DF.
    std::unique_ptr<IKey> ReadPublicKey() const override;

private:
    ABACOSP15Token& GetABACOSToken() const;
};

/// True for an ABACOS card whose PKCS#15 application can be selected.
bool DetectABACOSP15Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreateABACOSP15Token(ISCardOS& os);

}  // namespace tul
