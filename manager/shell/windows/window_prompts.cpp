/*
 * Puts the program's questions and messages to the user in windows over parent_. Messages and
 * captions are translated here, so callers pass them untranslated. A cancelled question comes back
 * as an empty Blob, false or nullopt, not as an exception. The busy cursor and the progress window
 * each have one call to start and one to end them.
 */
#include "manager/shell/windows/window_prompts.h"

#include <wx/choicdlg.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "manager/certificates/windows/certificate_wizards.h"
#include "manager/certificates/windows/export_dialog.h"
#include "manager/certificates/windows/viewer_dialog.h"
#include "manager/libext/catalogue.h"
#include "manager/shell/progress_library.h"
#include "manager/shell/windows/texts.h"
#include "manager/widgets/file_dialogs.h"
#include "manager/widgets/message_boxes.h"
#include "manager/widgets/pictures.h"

namespace manager {

void WindowPrompts::ShowError(const std::string& text) {
    widgets::ErrorBox(parent_, Translated(text), _("Error"));
}

void WindowPrompts::Inform(const std::string& caption, const std::string& text) {
    widgets::InformationBox(parent_, Translated(text), Translated(caption));
}

bool WindowPrompts::AskYesOrNo(const std::string& caption, const std::string& question) {
    return widgets::QuestionBox(parent_, Translated(question), Translated(caption));
}

tul::Blob WindowPrompts::AskText(const TextQuestion& question) {
    wxTextEntryDialog dialog(parent_, Translated(question.message), Translated(question.caption),
                             widgets::FromCardBytes(question.preset),
                             wxTextEntryDialogStyle | (question.masked ? wxTE_PASSWORD : 0));
    // Cancelling gives the same empty Blob as confirming an empty field, so a caller cannot tell
    // the two apart.
    if (dialog.ShowModal() != wxID_OK) return {};
    wxString text = dialog.GetValue();
    tul::Blob answer = widgets::ToCardBytes(text);
    if (question.masked) {
        // A secret stays only in the answer, which wipes itself. The dialog keeps its own copy, which an equally long
        // text overwrites in place.
        const wxString blanks(wxUniChar(' '), text.length());
        dialog.SetValue(blanks);
        // Writing through the iterators changes the characters of this string itself. Assigning a
        // new string could release the old buffer with the secret still in it.
        for (auto character = text.begin(); character != text.end(); ++character) *character = ' ';
    }
    return answer;
}

std::optional<size_t> WindowPrompts::AskChoice(const std::string& caption, const std::string& message,
                                               const std::vector<std::string>& choices) {
    wxArrayString shown;
    for (const std::string& choice : choices) shown.Add(Translated(choice));
    const int index = wxGetSingleChoiceIndex(Translated(message), Translated(caption), shown, parent_);
    // The index is negative if the user cancels. Otherwise it also fits `choices`, since `shown`
    // was filled in the same order: the second entry gives 1.
    return index < 0 ? std::nullopt : std::optional<size_t>(index);
}

std::optional<std::string> WindowPrompts::ChooseFile(const std::string& message, const std::string& filter) {
    // The filter is translated as a whole, so a translation has to keep its '|' separators and its
    // patterns.
    const std::optional<wxString> path = widgets::ChooseFileToOpen(parent_, {Translated(message), Translated(filter)});
    return path ? std::optional(widgets::ToUtf8(*path)) : std::nullopt;
}

void WindowPrompts::ShowCertificate(const tul::Blob& certificate) {
    const tulGUI::CertShowDialog dialog(parent_, _("Certificate"), zrCert(certificate));
}

void WindowPrompts::ExportCertificate(const tul::Blob& certificate) {
    tulGUI::CertificatExportDialog(parent_, _("Export Certificate"), widgets::SidePicture(), certificate).ShowModal();
}

void WindowPrompts::RunRequestWizard(tul::IKey& key, bool surnameRequired) {
    tulGUI::RequestConstKey wizard(parent_, _("Certificate Request"), widgets::SidePicture(), true, key);
    wizard.SetSurnameRequired(surnameRequired);
    // The result of Run is dropped, so unlike with RunSelfSignWizard the caller does not learn
    // whether the user finished.
    wizard.Run();
}

std::optional<tul::Blob> WindowPrompts::RunSelfSignWizard(tul::IKey& key, bool surnameRequired,
                                                          bool askAlternativeName) {
    tulGUI::SelfSignCertConstKey wizard(parent_, _("Self signed Certificate"), widgets::SidePicture(),
                                        askAlternativeName, key);
    wizard.SetSurnameRequired(surnameRequired);
    // The certificate is fetched only after Run has reported success.
    return wizard.Run() ? std::optional(wizard.GetCertificate()) : std::nullopt;
}

void WindowPrompts::BeginBusyCursor() {
    // wxWidgets counts these calls: after two of them, the normal cursor returns only with the
    // second EndBusyCursor.
    wxBeginBusyCursor();
}

void WindowPrompts::EndBusyCursor() {
    wxEndBusyCursor();
}

void WindowPrompts::ShowProgressWindow(const std::string& title, int seconds) {
    // The middle of the parent, in screen coordinates if it is a top-level window: at (100, 50)
    // with a size of 800 by 600 this gives (500, 350).
    const wxPoint centre = parent_->GetPosition() + parent_->GetSize() / 2;
    // The qualification is needed, since the bare name would find this member function instead of
    // the free one.
    manager::ShowProgressWindow(Translate(title), Translate("Please wait..."), seconds, centre.x, centre.y);
}

void WindowPrompts::CloseProgressWindow() {
    manager::CloseProgressWindow();
}

}  // namespace manager
