#pragma once

#include <functional>

#include "manager/families/generic/token.h"
#include "manager/families/piv/nodes.h"

namespace manager {

/// A PIV card, ours or anybody's. Each certificate is in the container of its key, so the folder for others stays
/// empty.
class PIVtzToken : public GenericToken {
public:
    static constexpr char kProfileName[] = "PIVtzToken";

    /// It throws unless the library token is a tul::PIVToken, and has that list its retired keys.
    explicit PIVtzToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::PIVToken* GetProfile() const override { return &piv_; }

    bool ReadContainers() override;
    bool ReadCertificates() override;
    bool ReadDataObjects() override;
    bool ReadSecretKeys() override;

    /// Refuses: the card has no place for a certificate without its key.
    CertificateNode* AddCertificate(const Blob& certificate) override;

    /// Generates a key in the slot that the English label names, where **it replaces the old one**. Call
    /// UseAdminKey first.
    PIVContainer* GeneratePIVKeyPair(const std::string& label, size_t bits);
    /// The container whose key has been lost to a generation, even to one that failed afterwards; or null.
    ContainerNode* FindReplacedContainer() const;

    /// Takes the administration key for the writes to come, as hexadecimal text. It throws unless that is a TripleDES
    /// key.
    void UseAdminKey(const Blob& digits);
    /// Runs a write that needs that key, and only then stores the key: a mistyped one must not replace the right one.
    void Administer(const std::function<void(const Blob& key)>& write);

    // The administration key for cards of this type, as hexadecimal text in the user's own settings.
    void StoreAdminKey(const Blob& digits);
    /// Empty if none is stored.
    Blob LoadAdminKey() const;

private:
    bool IsListed(const tul::IKey& key) const;

    tul::PIVToken& piv_;
    const std::string adminKeyPath_;
    Blob adminKeyDigits_;
};

}  // namespace manager
