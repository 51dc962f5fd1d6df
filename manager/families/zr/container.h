#pragma once

#include "manager/families/zr/nodes.h"

namespace manager {

/// A container record, which names up to two private keys and the certificate of each.
class qvContainer : public ContainerNode {
public:
    /// Reads the record, or throws. It has no children yet.
    qvContainer(qvToken& token, size_t index);

    /// Makes the nodes of the public keys and the certificates, as far as they can be read. A certificate that has
    /// just been written under the first key is shown as it was written.
    void CreatePublicNodes(const std::optional<StoredCertificate>& written = std::nullopt);
    void CreatePrivateKeyNodes() override;

    /// Whether it names the certificate at that index of the selected application.
    bool HoldsCertificate(size_t index) const;

    Blob GetName() override { return Blob(info_.name); }
    bool IsDefault() const override { return info_.isDefault == 1; }
    bool SetDefault() override;
    bool ChangeLabel(const Blob& label) override;

    bool DeleteCertificate(KeyPair& pair) override;
    /// If the card refuses the certificate, it gets back the one that DeleteCertificate has just taken from the pair.
    bool WriteCertificate(KeyPair& pair, const Blob& certificate, CertificateOrigin origin) override;

    void DeleteObject() override;

private:
    size_t NumberOf(const KeyPair& pair) { return static_cast<size_t>(&pair - GetPairs().data()); }
    void Adopt(tul::ContainerInfoRecord info);
    /// Changes the record on the card, and then the node.
    void Update(const std::function<void(tul::ContainerInfoRecord&)>& change);
    void AttachCertificate(KeyPair& pair, const StoredCertificate& certificate);
    void ForgetDeletedObjects();

    const RecordHandle record_;
    tul::ContainerInfoRecord info_;
    std::optional<StoredCertificate> displaced_;
};

}  // namespace manager
