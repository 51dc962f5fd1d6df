/*
 * Lets code that knows only the Prompts interface question the user through windows. One parent
 * window, given at construction, serves both the prompts themselves and the Dialogs object handed
 * out by GetDialogs. The parent is not owned, so it has to outlive this object.
 */
#pragma once

#include <wx/window.h>

#include "manager/dialogs/windows/modal_dialogs.h"
#include "manager/shell/prompts.h"

namespace manager {

/// The prompts as windows over `parent`.
class WindowPrompts : public Prompts {
public:
    explicit WindowPrompts(wxWindow& parent) : parent_(&parent), dialogs_(&parent) {}

    // The reference is to a member, so it must not be used after this object is gone.
    Dialogs& GetDialogs() override { return dialogs_; }

    void ShowError(const std::string& text) override;
    void Inform(const std::string& caption, const std::string& text) override;
    bool AskYesOrNo(const std::string& caption, const std::string& question) override;
    tul::Blob AskText(const TextQuestion& question) override;
    std::optional<size_t> AskChoice(const std::string& caption, const std::string& message,
                                    const std::vector<std::string>& choices) override;
    std::optional<std::string> ChooseFile(const std::string& message, const std::string& filter) override;

    void ShowCertificate(const tul::Blob& certificate) override;
    void ExportCertificate(const tul::Blob& certificate) override;
    void RunRequestWizard(tul::IKey& key, bool surnameRequired) override;
    std::optional<tul::Blob> RunSelfSignWizard(tul::IKey& key, bool surnameRequired, bool askAlternativeName) override;

private:
    // These four are private here, so they cannot be called through a WindowPrompts, only by way
    // of the base class.
    void BeginBusyCursor() override;
    void EndBusyCursor() override;
    void ShowProgressWindow(const std::string& title, int seconds) override;
    void CloseProgressWindow() override;

    // Taken from a reference, so it is not null.
    wxWindow* parent_;
    ModalDialogs dialogs_;
};

}  // namespace manager
