#pragma once

#include <functional>

#include "lib/cards/token/token_calls.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/pkcs15/native_token_key.h"
#include "lib/pkcs15/pkcs15_record_token.h"

namespace tul {

/// The PKCS#15 application that our STARCOS 3.0 installer writes. Each directory is a record file of one object a
/// record; a deleted object leaves a free record, which begins with 00 00 and is used again. Certificates are EFs of
/// DF 4304 and data objects EFs of DF 4444, numbered after the records that describe them. A key pair with the number
/// nn is the public-key EF 0Enn and the private-key EF 0Fnn of the key DF 5678, tied together by a record of its
/// EF_KEYD. The card keeps no secret keys.
class PKCS15StarCOS30Token : public PKCS15RecordToken {
public:
    /// The keys that the module offers. The key files take only those of starcos30::kKeyLimits.
    static constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{512, 2048},
                                          .offeredRSABits = starcos30::kOfferedRSABits};
    /// The card keeps no secret key, so the token generates none, not even one that would stay off the card.
    static constexpr TokenCalls kRefusedCalls = call::GenerateKey;
    /// The key DF's name.
    static constexpr std::string_view kKeyApplicationAid = starcos30::kKeyDF.aid;

    /// Reads the card; throws if the application can't be selected.
    explicit PKCS15StarCOS30Token(StarCOS30& os);

    /// Resets the card, and selects the MF and then the application.
    void ResetSecurityState() override;
    /// An RSA key or, for KeyKind::Secret, a DES key; null for any other kind.
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// From 768 to 2048 bits, in steps of 8. The pair signs and decrypts, whatever usage is asked for.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// With its file and that file's EF_KEYD record, unless a private key that the card uses with them is listed:
    /// that of its pair, another program's of the same iD, or any other key with a file that the record names. The
    /// deletion of the last of them then takes them.
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    /// SEQUENCE { INTEGER n, INTEGER e } of a public-key EF of the key DF.
    Blob ReadPublicKey(uint16_t fileId);

    /// Also empties EF_KEYD.
    void DeleteAll() override;
    /// Of the secret key whose object names that path, which another program's personalisation has listed, or of the
    /// listed key with that key reference.
    void UpdateBlockCipherKeyInfo(const Blob& path, const BlockCipherKeyInfoRecord& record) override;

protected:
    /// A value's file id is the base of its kind and the number of its record, from 1.
    static constexpr uint16_t kCertificateFileBase = 0x0100;
    static constexpr uint16_t kDataFileBase = 0x4401;
    static constexpr PKCS15Layout kLayout{.className = "PKCS15StarCOS30Token",
                                          .certificates = {starcos30::kCertificateDF.id, kCertificateFileBase + 1},
                                          .data = {starcos30::kDataDF.id, kDataFileBase + 1},
                                          .publicKeyFiles = true,
                                          .shortPaths = {.certificates = "DeleteAll", .data = "DeleteAll"},
                                          .pinLengthsByPosition = true,
                                          .sizesOnlyValues = true,
                                          .keepsAbsentAttributes = true,
                                          .secretKeys = PKCS15Layout::SecretKeys::NotSupported};

    /// Only a PIN whose label is exactly "SO-PIN" is the security officer's.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;

    // A record holds an object's DER; a free one begins with 00 00.
    Blob ReadDirectoryRecord(uint8_t number) override;
    void UpdateDirectoryRecord(uint8_t number, const Blob& record) override;
    void AppendDirectoryRecord(uint8_t number, const Blob& record) override;
    Blob ObjectOfRecord(const Blob& record) const override;
    Blob RecordOf(uint8_t /*number*/, const Blob& der) const override { return der; }
    /// Zeros as long as the record.
    Blob FreedRecord(const Blob& record) const override { return Blob(record.size(), 0x00); }

    void DeleteEF(const Blob& fileId) override;
    /// An EF of the value's DF whose number follows the first free record of its directory.
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    /// The private-key EF and the EF_KEYD record of its pair, and the public-key EF unless an object still names it:
    /// the card uses a key only while both files are there. A key at another path is EraseKeyElsewhere. A secret key,
    /// which only another program lists, is its EF in a DF of the application.
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    void SelectKeyApplication();
    /// The number of the first record of the selected record file that is free or missing, from 1 to 21.
    uint8_t FirstFreeRecord();

    /// Whether an object other than that one has a key file of the number.
    bool IsKeyNumberListed(const PKCS15KeyObject& other, uint8_t number) const;
    /// Whether an object other than that one names the key file of the key DF.
    bool IsKeyFileListed(const PKCS15KeyObject& other, uint16_t keyFile) const;
    /// Whether a key object other than that one, private, public or secret, has a path that `taken` takes.
    bool IsKeyPathListed(const PKCS15KeyObject& other, const std::function<bool(const Blob&)>& taken) const;
    /// Whether a key object other than that one names a file of that id, at whatever path.
    bool IsKeyFileNamed(const PKCS15KeyObject& other, uint16_t keyFile) const;
    /// A key that another program put at a path outside the pairs of the key DF: its EF and the EF_KEYD record that
    /// names the file, and for a private key also the public-key EF that the record names where no object does. The
    /// record stays while another listed key has a file that it names, and with it the EF of a public key.
    void EraseKeyElsewhere(const PKCS15KeyObject& key, bool isPublic);
    /// The lowest key number that no key's object uses, for both files of a new pair.
    uint8_t NewKeyNumber();
    /// Creates the two key files of the key DF, which `fill` completes: the private-key EF is selected for it. If
    /// anything fails, the files and their EF_KEYD record are removed again.
    void WriteKeyFiles(uint8_t number, size_t modulusBytes, std::string_view where,
                       const std::function<void(const starcos30::KeyFileCommands&)>& fill);
    /// Lists a pair that is on the card; if that fails, it is removed from the card again.
    void RegisterKeyPair(PKCS15KeyPair pair, uint8_t number);
};

/// The key of the PKCS#15 token on STARCOS 3.0.
class PKCS15StarCOS30TokenKey : public NativePKCS15TokenKey {
public:
    using NativePKCS15TokenKey::NativePKCS15TokenKey;

    std::unique_ptr<IKey> Clone() const override;
    /// Selects the key DF and chooses the key by its number, whatever the use.
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    /// From the public-key EF of the pair.
    std::unique_ptr<IKey> ReadPublicKey() const override;
    bool IsOfFamily(const PKCS15Token& token) const override;
    std::string_view GenerationPlace() const override { return "PKCS15StarCOS30Token::Generate"; }
};

/// True for a card OS of exactly the class StarCOS30 whose card has the application that our installer writes.
bool DetectPKCS15StarCOS30Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePKCS15StarCOS30Token(ISCardOS& os);

}  // namespace tul
