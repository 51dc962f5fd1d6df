#pragma once

#include "manager/shell/nodes/object.h"

namespace manager {

/// A certificate, which the tree shows under its subject. Showing and exporting it are always enabled, and they are its
/// context menu until a subclass sets another. It has no rows until a subclass adds them.
class CertificateNode : public tzObject {
public:
    Blob GetValue() override { return value_; }

protected:
    /// Bytes that are no certificate give a node without subject, issuer and serial number.
    CertificateNode(tzToken& token, Blob value);

    /// For a certificate that has been replaced in place. The rows follow with the next AddCertificateParams.
    void SetCertificate(Blob value);
    /// Appends "Issuer", "Subject" and "Serial Number".
    void AddCertificateParams();
    /// Appends an entry to the context menu.
    void AddPopupEntry(MenuEntry entry);
    /// After login, a certificate of a container may be registered, and one of the folder deleted.
    void AddPlaceCommands(bool inContainer);

private:
    Blob value_;
    std::string issuer_;
    std::string serialNumber_;
};

}  // namespace manager
