#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/core/key.h"
#include "manager/dialogs/dialogs.h"

namespace manager {

struct TextQuestion {
    std::string caption;
    std::string message;
    bool masked = false;
    tul::Blob preset = {};
};

/// Everything that a command shows or asks, each modally over the main window. Texts are given in English, and are
/// translated where they are shown.
class Prompts {
public:
    virtual ~Prompts() = default;

    /// The dialogs for PINs, profiles, data, keys and information.
    virtual Dialogs& GetDialogs() = 0;

    virtual void ShowError(const std::string& text) = 0;
    virtual void Inform(const std::string& caption, const std::string& text) = 0;
    void ShowInfo(const std::string& text) { Inform("Info", text); }
    /// True for Yes.
    virtual bool AskYesOrNo(const std::string& caption, const std::string& question) = 0;
    bool Confirm(const std::string& question) { return AskYesOrNo("Confirm", question); }

    /// One line, as UTF-8; empty if the user cancels.
    virtual tul::Blob AskText(const TextQuestion& question) = 0;
    virtual std::optional<size_t> AskChoice(const std::string& caption, const std::string& message,
                                            const std::vector<std::string>& choices) = 0;
    /// The path of a file to read. The filter has pairs of description and patterns: "Texts|*.txt|All|*.*".
    virtual std::optional<std::string> ChooseFile(const std::string& message, const std::string& filter) = 0;

    // These two take the DER of a certificate.
    virtual void ShowCertificate(const tul::Blob& certificate) = 0;
    virtual void ExportCertificate(const tul::Blob& certificate) = 0;

    /// The wizard writes the request to a file, and reports its own failures.
    virtual void RunRequestWizard(tul::IKey& key, bool surnameRequired) = 0;
    /// The DER of the certificate; nothing if the user cancels. With `askAlternativeName` the wizard has the page of
    /// the subject's alternative name.
    virtual std::optional<tul::Blob> RunSelfSignWizard(tul::IKey& key, bool surnameRequired,
                                                       bool askAlternativeName) = 0;

private:
    friend class BusyCursor;
    friend class ProgressWindow;

    /// These nest.
    virtual void BeginBusyCursor() = 0;
    virtual void EndBusyCursor() = 0;
    virtual void ShowProgressWindow(const std::string& title, int seconds) = 0;
    virtual void CloseProgressWindow() = 0;
};

/// Shows the busy cursor until the end of the scope. Ask nothing meanwhile.
class BusyCursor {
public:
    explicit BusyCursor(Prompts& prompts) : prompts_(prompts) { prompts_.BeginBusyCursor(); }
    ~BusyCursor() { prompts_.EndBusyCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    Prompts& prompts_;
};

/// Shows the busy cursor and the progress window until the end of the scope, the window for that many seconds at most.
/// It stays on top, so ask nothing meanwhile.
class ProgressWindow {
public:
    static constexpr int kDefaultSeconds = 50;

    explicit ProgressWindow(Prompts& prompts, int seconds = kDefaultSeconds,
                            const std::string& title = "token operation in progress")
        : prompts_(prompts), busy_(prompts) {
        prompts_.ShowProgressWindow(title, seconds);
    }
    ~ProgressWindow() { prompts_.CloseProgressWindow(); }

private:
    Prompts& prompts_;
    BusyCursor busy_;
};

}  // namespace manager
