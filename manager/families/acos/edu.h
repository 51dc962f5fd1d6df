#pragma once

#include "lib/tokens/acos/acos_edu_profile.h"
#include "manager/families/generic/shaped.h"

// The ACOS EDU.CARD layout: two RSA keys, each with a certificate slot of its own, and three data areas. The keys are
// the card's; the manager writes the certificates and the areas.

namespace manager {

class ACOSeduToken : public ShapedToken {
public:
    static constexpr char kProfileName[] = "ACOSeduToken";

    explicit ACOSeduToken(std::unique_ptr<tul::IToken> cardToken);

    tul::ACOSeduProfile& GetEduProfile() const { return GetCardTokenAs<tul::ACOSeduProfile>(); }

    /// A node for each area that holds data, under the area's number.
    bool ReadDataObjects() override;
    std::unique_ptr<CertificateNode> MakeCertificate(size_t slot, bool inContainer) override;

    /// The slot of the key with that number.
    static size_t SlotOf(const tul::IKey& key);

protected:
    size_t CertificatePlaceOf(const tul::IKey& key) const override { return SlotOf(key); }
    std::unique_ptr<ShapedContainer> MakeContainer(size_t keyIndex) override;
};

/// The certificate in a key's slot.
class ACOSeduCertificate : public ShapedCertificate {
public:
    ACOSeduCertificate(ACOSeduToken& token, size_t slot, bool inContainer);

    /// Empties the slot; a refusal is the command's failure.
    void DeleteObject() override;

private:
    size_t slot_;
};

/// A key of the card, named by its slot. A new certificate replaces the one in the slot in one write.
class ACOSeduContainer : public ShapedContainer {
public:
    ACOSeduContainer(ACOSeduToken& token, size_t keyIndex) : ShapedContainer(token, keyIndex), token_(token) {}

    /// Nothing is emptied: the write replaces the certificate, and a refused write keeps it.
    bool DeleteCertificate(KeyPair& /*pair*/) override { return true; }
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

private:
    ACOSeduToken& token_;
};

/// One of the three areas: "EF_ZMR", "EF_Admin" and "EF_User".
class ACOSeduData : public ShapedData {
public:
    ACOSeduData(ACOSeduToken& token, size_t area);

    bool SetValue(const Blob& value) override;
    /// Overwrites the area with zeros.
    void DeleteObject() override;

private:
    Blob ReadValue() override { return token_.GetEduProfile().GetDataObject(area_); }
    void WriteValue(const Blob& value) override { token_.GetEduProfile().UpdateData(area_, value); }

    ACOSeduToken& token_;
};

}  // namespace manager
