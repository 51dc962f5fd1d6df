#pragma once

#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "tests/lib/tokens/writable_card.h"

namespace test {

/// The PKCS#15 families that can be written to. A new one adds a row, and has to pass every life-cycle test.
std::vector<CardFamily> PKCS15Families();
/// Those on CardOS chips, whose simulation keeps keys as objects of their DFs: the HiPath layout on V4.
std::vector<CardFamily> CardOSPKCS15Families();
/// ABACOS cards with the application of our installer.
CardFamily AbacosFamily();
/// Those on TimeCOS and Feitian cards, whose layouts are one.
std::vector<CardFamily> TimeCOSPKCS15Families();
/// The layout of our STARCOS 3.0 installer, whose records hold one object each.
std::vector<CardFamily> StarcosPKCS15Families();
/// The AET layouts on STARCOS 2.x and on Java cards, whose values share two files.
std::vector<CardFamily> AetFamilies();
CardFamily IASFamily(const char* name, const sim::java::Profile& profile, bool ofOtherMaker = false);

class PKCS15Card : public WritableCard {
public:
    explicit PKCS15Card(const CardFamily& family) : WritableCard(family) { ReopenAs(token); }

    tul::PKCS15Token& Reopen() override { return ReopenAs(token); }
    std::vector<std::string> Inventory() override;
    void Fill() override;
    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    void WriteKey(size_t number) override;
    bool RewritesDirectories() const override { return family_.losesOtherEntries; }
    bool KeepsOtherEntries() const override { return !family_.losesOtherEntries; }

    tul::Blob DataPath(size_t index = 0) { return token->GetPKCS15DataObj(index)->valuePath(); }
    /// What DeleteSecretKey names the first secret key by.
    tul::Blob SecretKeyName() const {
        const auto key = token->GetPKCS15SecretKeyObj(0);
        return family_.deletesSecretKeysByPath ? key->valuePath() : key->keyReference;
    }
    /// Changes a data object as the module does: by its path, or by the object where several share a file.
    void UpdateData(const tul::PKCS15DataObject& object, const tul::Blob& value, const tul::AttributeList* attributes,
                    bool writeValue);
    /// The data object that `Fill` writes, wherever the card lists it.
    const tul::PKCS15DataObject& FilledData() const;
    std::shared_ptr<const tul::PKCS15DataObject> FindFilledData() const;
    /// For `Write::shows`: whether the token lists the private key, public key or certificate of that id that `Fill`
    /// writes, its data object, or a secret key.
    enum class Filled { Key, PublicKey, Certificate, Data, SecretKey };
    std::function<bool()> Showing(Filled what, const tul::Blob& iD = tul::Blob("k")) const;
    virtual void ImportKeyPair(const OpenSslKey& key, const tul::AttributeList& attributes);
    virtual void WriteCertificate(const tul::Blob& certificate, std::string_view iD, std::string_view label);
    void ImportSecretKey(const std::string& cipher, const tul::Blob& value, std::string_view label);
    /// AES, or TripleDES on a card without it, and a key for it.
    std::string SecretCipher() const;
    tul::Blob SecretValue() const;

    std::unique_ptr<tul::PKCS15Token> token;
};

/// CKA_LABEL and, unless it is empty, CKA_ID.
tul::AttributeList Named(std::string_view label, std::string_view iD = {});

/// The DER of a certificate object (iD and label the path's bytes) or of a data object whose value is at `path`, as
/// another program may have listed it.
tul::Blob ValueObjectAt(bool certificate, const tul::Blob& path);

/// Checks the objects of the token's first key pair, generated with 1024 bits, against what our layouts on native card
/// OSes write: a private, sensitive key that never left the card, and its public half, readable by all. Where the
/// layout says so, the public key of every pair, imported ones too, has the private key's reference.
void ExpectGeneratedPairObjects(const tul::PKCS15Token& token, bool publicKeyHasReference);

}  // namespace test
