/*
 * Parses a certificate once, when it is set, and keeps the subject as the node's label and the
 * issuer and serial number as text. The property rows are copies of that text, so they show a
 * replaced certificate only after AddCertificateParams has run again. The menu helpers extend the
 * context menu that the constructor sets.
 */
#include "manager/shell/nodes/certificate.h"

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/text.h"
#include "manager/certificates/distinguished_name.h"

namespace manager {

CertificateNode::CertificateNode(tzToken& token, Blob value) : tzObject(TypeName::Certificate, &token) {
    SetCertificate(std::move(value));
    SetPopupMenu({{Command::ShowCertificate, "Show Certificate"}, {Command::ExportCertificate, "Export Certificate"}});
    Enable({Command::ShowCertificate, Command::ExportCertificate}, When::Always);
}

void CertificateNode::SetCertificate(Blob value) {
    value_ = std::move(value);
    // Cleared first, so that bytes that fail to parse leave no text of the previous certificate.
    // After a failure part-way, the fields set before it stay.
    SetLabel(issuer_ = serialNumber_ = "");
    Attempt([this] {
        const tul::Certificate certificate("X509", value_);
        SetLabel(tul::Latin1ToUtf8(UncutNameText(certificate.GetBlobParam(tul::CertParam::SubjectDER))));
        issuer_ = tul::Latin1ToUtf8(UncutNameText(certificate.GetBlobParam(tul::CertParam::IssuerDER)));
        serialNumber_ = tul::blob2hex(certificate.GetBlobParam(tul::CertParam::SerialNumber));
    });
}

void CertificateNode::AddCertificateParams() {
    SetParam("Issuer", issuer_);
    // The qualified call takes the stored subject even if a subclass overrides GetLabel.
    SetParam("Subject", tzObject::GetLabel());
    SetParam("Serial Number", serialNumber_);
}

void CertificateNode::AddPopupEntry(MenuEntry entry) {
    Menu menu = tzObject::GetPopupMenu();
    menu.push_back(std::move(entry));
    SetPopupMenu(std::move(menu));
}

void CertificateNode::AddPlaceCommands(bool inContainer) {
    if (inContainer) {
        AddPopupEntry({Command::RegisterCertificate, "Register Certificate"});
        Enable({Command::RegisterCertificate, Command::RegisterCertificateForMachine}, When::LoggedIn);
    } else {
        const MenuEntry deletion{Command::Delete, "&Delete Certificate"};
        AddPopupEntry(deletion);
        SetTokenMenu({deletion});
    }
    // This holds for both places, though only a certificate outside a container gets a menu entry
    // for it here.
    Enable({Command::Delete}, When::LoggedIn);
}

}  // namespace manager
