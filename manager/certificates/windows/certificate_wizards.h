#pragma once

#include "lib/core/blob.h"
#include "manager/certificates/requests/generation.h"
#include "manager/certificates/windows/wizard.h"

namespace tulGUI {

class PageAltName;
class PageKeyUsage;
class PageSaveP10;
class PageUser2;
class PageValidate;

/// What both certificate wizards share: the pages for subject, alternative name and key usage, and the rule that
/// moving forward checks a page and Finish generates the result.
class RequestVirtual : public tulWizard {
public:
    void SetSurnameRequired(bool required);

    /// Runs the wizard modally. True if the user finished it, which they can only do once the result exists.
    bool Run();

protected:
    RequestVirtual(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap, bool withAltNamePage);

    /// Makes the result. After a failure, which it reports to the user, the wizard stays on its last page.
    virtual bool Generate() = 0;

    /// Creates a page at the end of the chain.
    template <typename Page>
    Page* AppendPage() {
        auto* page = new Page(*this);
        Chain(*page);
        return page;
    }

    PageKeyUsage& KeyUsagePage() const { return *keyUsagePage_; }

    /// The answers on the shared pages.
    Applicant GetApplicant() const;

private:
    void Chain(PageVirtual& page);
    PageVirtual& CurrentPage() const { return *static_cast<PageVirtual*>(GetCurrentPage()); }
    void OnPageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    PageVirtual* lastPage_ = nullptr;
    PageUser2* userPage_;
    PageAltName* altNamePage_;  ///< Null if the wizard has none.
    PageKeyUsage* keyUsagePage_;
};

/// Writes a PKCS#10 request, signed with `key`, to a file. The key must outlive the wizard.
class RequestConstKey : public RequestVirtual {
public:
    RequestConstKey(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap, bool withAltNamePage,
                    tul::IKey& key);

private:
    bool Generate() override;

    PageSaveP10* saveP10Page_;
    tul::IKey& key_;
};

/// Makes a certificate for `key` that is signed with it. The key must outlive the wizard.
class SelfSignCertConstKey : public RequestVirtual {
public:
    SelfSignCertConstKey(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap, bool withAltNamePage,
                         tul::IKey& key);

    /// The DER of the certificate once Run has returned true; empty before.
    tul::Blob GetCertificate() const { return certificate_; }

private:
    bool Generate() override;

    PageValidate* validatePage_;
    tul::IKey& key_;
    tul::Blob certificate_;
};

}  // namespace tulGUI
