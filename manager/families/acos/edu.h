#pragma once

#include "lib/tokens/acos/acos_edu_profile.h"
#include "manager/families/generic/token.h"

// The ACOS EDU.CARD layout: two RSA keys, each with a certificate slot of its own, and three data areas. The keys are
// the card's; the manager writes the certificates and the areas.

namespace manager {

class ACOSeduToken : public GenericToken {
public:
    static constexpr char kProfileName[] = "ACOSeduToken";

    explicit ACOSeduToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    tul::ACOSeduProfile& GetEduProfile() const { return GetCardTokenAs<tul::ACOSeduProfile>(); }

    /// A node for each area that holds data, under the area's number.
    bool ReadDataObjects() override;
    /// Every PIN goes to the card.
    bool NeedsPinVerify(const Blob& /*pin*/) override { return true; }

    /// The slot of the key with that number.
    static size_t SlotOf(const tul::IKey& key);

protected:
    /// That of the key's own slot, when it holds one.
    std::optional<size_t> FindCertificateIndex(const tul::IKey& key) override;
    ContainerNode* AddContainer(size_t keyIndex, std::optional<size_t> certificateIndex) override;
    /// An empty slot has no node.
    void AddFolderCertificate(size_t certificateIndex) override;
};

/// The certificate in a key's slot.
class ACOSeduCertificate : public GenericCertificate {
public:
    ACOSeduCertificate(ACOSeduToken& token, size_t slot, bool inContainer);

    /// Empties the slot; a refusal is the command's failure.
    void DeleteObject() override;

private:
    size_t slot_;
};

/// A key of the card, named by its slot. A new certificate replaces the one in the slot in one write.
class ACOSeduContainer : public GenericContainer {
public:
    ACOSeduContainer(ACOSeduToken& token, size_t keyIndex);

    void CreatePublicNodes(std::optional<size_t> certificateIndex) override;
    Blob GetName() override;

    /// Nothing is emptied: the write replaces the certificate, and a refused write keeps it.
    bool DeleteCertificate(KeyPair& /*pair*/) override { return true; }
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    ACOSeduToken& token_;
};

/// One of the three areas: "EF_ZMR", "EF_Admin" and "EF_User".
class ACOSeduData : public DataNode {
public:
    ACOSeduData(ACOSeduToken& token, size_t area);

    bool SetValue(const Blob& value) override;
    /// Overwrites the area with zeros.
    void DeleteObject() override;

private:
    bool IsPrivate() override { return false; }
    Blob ReadValue() override { return token_.GetEduProfile().GetData(area_); }
    void WriteValue(const Blob& value) override { token_.GetEduProfile().UpdateData(area_, value); }

    ACOSeduToken& token_;
    size_t area_;
};

}  // namespace manager
