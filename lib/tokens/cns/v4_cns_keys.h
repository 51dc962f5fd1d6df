#pragma once

#include "lib/cards/token/described_secret_key.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"

namespace tul {

class V4CNSProfile;

/// An RSA key of the CNS profile on CardOS V4: the card's authentication key in the MF (index -1), which takes the
/// CNS PIN of the MF, or a key of the vendor application, which takes the signature PIN.
class V4CNSKey : public CardOSzrKey {
public:
    explicit V4CNSKey(V4CNSProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0);

    std::unique_ptr<IKey> Clone() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    ITokenPIN& GetPIN() override;
    /// "BSO_Kpri" for the authentication key.
    Blob GetKeyReference() const override;
    /// For the authentication key, EF.C_Carta if it holds a certificate; else empty.
    Blob GetCertificate() const override;
    /// From the card; none if it has none.
    IKey* GetPublicKey() const override;
    /// The authentication key is generated in the MF, after the key's PIN, unless the card has it already.
    void Generate(IRNGAlg* generator) override;

    bool IsAuthenticationKey() const { return index_ < 0; }
    /// Reads the public half from the card again when it is next needed, once the card's key has changed.
    void ForgetPublicKey() { publicKey_.reset(); }

protected:
    V4CNSKey(const char* className, V4CNSProfile& profile, int32_t usage, uint16_t keyReference, int32_t index);

    V4CNSProfile& GetCNSProfile() const;
};

/// The authentication key of the Siemens layout, which takes the token's first PIN.
class V4SiemensCNSKey : public V4CNSKey {
public:
    V4SiemensCNSKey(V4CNSProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
        : V4CNSKey("V4SiemensCNSKey", profile, usage, keyReference, index) {}

    std::unique_ptr<IKey> Clone() const override;
    ITokenPIN& GetPIN() override;
};

/// One of the card's own TripleDES keys: a row of the layout. A new value can be written any number of times; the card
/// never ciphers with them for the host.
using CNSSystemKeyRow = CNSKey;

/// The cipher of such a key. It reports "TripelDES", which keeps it out of the lookups of stored TripleDES keys.
class CNSSystemCipher : public OnCardBlockCipher {
public:
    CNSSystemCipher(V4CNSProfile& profile, const CNSSystemKeyRow& row);

    std::unique_ptr<IBlockCipher> Clone() const override;
    /// Writes the value in the key's DF; the caller has verified the PIN that the card asks for.
    void SetRawKey(const Blob& key) override;

protected:
    Blob EncryptOnCard(const Blob& data) const override;
    Blob DecryptOnCard(const Blob& data) const override;

private:
    V4CNSProfile& profile_;
    const CNSSystemKeyRow& row_;
};

/// The key object of a card key, which is in no directory.
class CNSSystemKey : public DescribedSecretKey {
public:
    CNSSystemKey(V4CNSProfile& profile, const CNSSystemKeyRow& row);

    std::unique_ptr<IKey> Clone() const override;
    using DescribedSecretKey::GetParam;
    /// DirectoryIndex is -1.
    int32_t GetParam(KeyParam id) const override;
    /// Verifies the user PIN with the key's PIN value first, if it has one.
    void SetRawKey(const Blob& key) override;

private:
    V4CNSProfile& profile_;
};

}  // namespace tul
