/*
 * Runs the modal wizards that make a certificate request or a self-signed certificate. The base
 * constructor appends the shared pages and the derived one then adds its own, which thereby
 * becomes the last. OnPageChanging checks the page being left and, on the last one, calls Generate
 * before the wizard may close; OnPageChanged then prepares the page that appears. Generate
 * collects the shared answers through GetApplicant, and its failure vetoes the step.
 */
#include "manager/certificates/windows/certificate_wizards.h"

#include <wx/intl.h>

#include "manager/certificates/windows/alt_name_page.h"
#include "manager/certificates/windows/key_usage_page.h"
#include "manager/certificates/windows/messages.h"
#include "manager/certificates/windows/save_page.h"
#include "manager/certificates/windows/subject_page.h"
#include "manager/certificates/windows/validity_page.h"
#include "manager/widgets/text.h"

namespace tulGUI {

// The initialisers run in the order of declaration. lastPage_ must stay declared before the pages,
// because Chain reads it while they are being created.
RequestVirtual::RequestVirtual(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap,
                               bool withAltNamePage)
    : tulWizard(parent, wxID_ANY, title, bitmap, wxDefaultPosition),
      userPage_(AppendPage<PageUser2>()),
      altNamePage_(withAltNamePage ? AppendPage<PageAltName>() : nullptr),
      keyUsagePage_(AppendPage<PageKeyUsage>()) {
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &RequestVirtual::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &RequestVirtual::OnPageChanging, this);
}

void RequestVirtual::Chain(PageVirtual& page) {
    if (lastPage_) wxWizardPageSimple::Chain(lastPage_, &page);
    lastPage_ = &page;
    // The sizer lets the wizard take the size of its largest page, so it need not grow between
    // pages.
    GetPageAreaSizer()->Add(&page);
}

void RequestVirtual::SetSurnameRequired(bool required) {
    userPage_->SetRequired(PageUser2::Surname, required);
}

bool RequestVirtual::Run() {
    return RunWizard(userPage_);
}

Applicant RequestVirtual::GetApplicant() const {
    Applicant applicant;
    applicant.subject = userPage_->GetSubjectName();
    applicant.email = userPage_->GetEmail();
    // Without this page the alternative name keeps its default.
    if (altNamePage_) applicant.alternativeName = widgets::ToUtf8(altNamePage_->GetAlternativeName());
    // The result is ignored: a request without any key usage is accepted.
    keyUsagePage_->GetKeyUsage(applicant.keyUsage);
    return applicant;
}

void RequestVirtual::OnPageChanged(wxWizardEvent&) {
    CurrentPage().UpdateNextButton();
    CurrentPage().SetFocus();
    // The toolkit would bring the order of Tab steps up to date in its next idle moment, after the keys typed ahead:
    // they would pass over the Back button that this page has enabled.
    OnInternalIdle();
}

void RequestVirtual::OnPageChanging(wxWizardEvent& event) {
    // While the wizard is not on screen, a page change is neither checked nor taken for Finish.
    if (!IsShown()) return;
    // The page being left may have disabled Next, as the save page does with an empty file name.
    // PageKeyUsage never sets the button itself, so it would stay disabled after a step back.
    EnableNextButton(true);
    // A step back is never refused, so incomplete answers don't hold the user on a page.
    if (!event.GetDirection()) return;

    PageVirtual& page = CurrentPage();
    // Generate runs only after the last page has passed its own check, and once for each attempt
    // to finish.
    if (!page.ValidatePage()) {
        event.Veto();
        page.SetFocus();
    } else if (&page == lastPage_ && !Generate()) {
        event.Veto();
    }
}

RequestConstKey::RequestConstKey(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap,
                                 bool withAltNamePage, tul::IKey& key)
    : RequestVirtual(parent, title, bitmap, withAltNamePage), saveP10Page_(AppendPage<PageSaveP10>()), key_(key) {}

bool RequestConstKey::Generate() {
    try {
        // The answers are read afresh on each attempt, so changes made after a failure take
        // effect.
        WriteRequest(GetApplicant(), key_, widgets::ToUtf8(saveP10Page_->GetFileName()), saveP10Page_->IsBase64());
        return true;
    } catch (...) {
        // The wizard shows the error and stays open.
        ShowError(this, _("Cannot write into file!"));
        return false;
    }
}

SelfSignCertConstKey::SelfSignCertConstKey(wxWindow* parent, const wxString& title, const wxBitmapBundle& bitmap,
                                           bool withAltNamePage, tul::IKey& key)
    : RequestVirtual(parent, title, bitmap, withAltNamePage), validatePage_(AppendPage<PageValidate>()), key_(key) {
    using enum KeyUsageBit;
    // Checking a box from code sends no event, so ChoiceAfterClick does not correct this preset.
    // It must obey the forced signature by itself and therefore includes DigitalSignature.
    for (const auto bit : {DigitalSignature, NonRepudiation, KeyEncipherment, DataEncipherment}) {
        KeyUsagePage().SetBitChecked(bit, true);
    }
    // These two exclude every other usage, which doesn't go with a signature that any usage
    // implies.
    for (const auto bit : {EncipherOnly, DecipherOnly}) KeyUsagePage().EnableBit(bit, false);
    KeyUsagePage().SetSignatureForced(true);
}

bool SelfSignCertConstKey::Generate() {
    try {
        // If this throws, certificate_ keeps its former value, which is empty unless an earlier
        // attempt succeeded.
        certificate_ = MakeSelfSignedCertificate(GetApplicant(), key_, validatePage_->GetNotBefore(),
                                                 validatePage_->GetNotAfter());
        return true;
    } catch (...) {
        // The wizard shows the error and stays open.
        ShowError(this, _("Error signing the certificate"));
        return false;
    }
}

}  // namespace tulGUI
