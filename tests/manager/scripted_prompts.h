#pragma once

#include <deque>
#include <functional>

#include "manager/dialogs/key_tests.h"
#include "manager/shell/prompts.h"

namespace test {

/// A user without a display. Each prompt takes the next answer of its kind, and is cancelled if there is none. The test
/// fails if an answer is left over, or if something is asked under the progress window.
class ScriptedPrompts : public manager::Prompts, public manager::Dialogs {
public:
    ~ScriptedPrompts() override;

    // The answers.
    std::deque<bool> confirmations;
    std::deque<std::string> texts;
    /// Whether a text question with no answer left takes what it offers, as a user who presses OK does.
    bool takesPresets = false;
    std::deque<size_t> choices;
    std::deque<std::string> files;
    std::deque<std::string> pins;
    std::deque<manager::PinChange> pinChanges;
    /// What is typed into the profile dialog. The test fails unless that meets the form's rules.
    std::deque<std::function<void(manager::ProfileEntries&)>> profiles;
    /// Changes to what is typed there, each with whether the dialog takes the entries so changed.
    std::vector<std::pair<std::function<void(manager::ProfileEntries&)>, bool>> profileVariants;
    /// Looks at the profile dialog before anything is typed.
    std::function<void(const manager::ProfileForm&)> profileForm;
    std::deque<manager::NewDataObject> newData;
    std::deque<manager::DataValue> dataValues;
    /// For key pairs and secret keys: a name and a parameter. The test fails unless they are offered.
    std::deque<std::pair<std::string, std::string>> keyChoices;
    std::deque<manager::SecretKeyEntry> secretKeys;
    /// Where no answer of their kind is left: a choice among the offered algorithms and sizes, and a secret key for
    /// what the dialog offers.
    std::function<std::optional<std::pair<std::string, std::string>>(const manager::KeyAlgorithmTable&)> chooseKey;
    std::function<std::optional<manager::SecretKeyEntry>(const manager::SecretKeyRequest&)> enterSecretKey;

    // What is done with a key, if anything.
    std::function<void(tul::IKey&)> requestWizard;
    std::function<std::optional<tul::Blob>(tul::IKey&)> selfSignWizard;
    std::function<void(manager::PrivateKeyTest&)> privateKeyTest;
    std::function<void(tul::IKey&)> secretKeyTest;

    /// Runs while any prompt is open: the moment to pull a card.
    std::function<void()> whileOpen;

    // What was last asked or shown.
    manager::TextQuestion textQuestion;
    manager::PinRequest pinRequest;
    manager::PinChangeRequest pinChangeRequest;
    std::vector<manager::ProfileRow> profileRows;
    manager::DataUpdateRequest dataUpdateRequest;
    manager::KeyAlgorithmTable keyTable;
    manager::SecretKeyRequest secretKeyRequest;
    /// The certificate or the data value that was shown or exported, and the window that took it.
    tul::Blob value;
    std::string valueWindow;
    bool surnameRequired = false;
    /// Whether the last self-signed certificate's wizard asked for an alternative name.
    bool alternativeNameAsked = false;

    /// The title of each progress window.
    std::vector<std::string> progress;

    /// The message boxes since the last call, as "Error: text", "Info: text" and "Confirm: question".
    std::vector<std::string> TakeMessages() { return std::exchange(messages_, {}); }

    Dialogs& GetDialogs() override { return *this; }
    void ShowError(const std::string& text) override { Show("Error: " + text); }
    void Inform(const std::string& caption, const std::string& text) override { Show(caption + ": " + text); }
    bool AskYesOrNo(const std::string& caption, const std::string& question) override;
    tul::Blob AskText(const manager::TextQuestion& question) override;
    std::optional<size_t> AskChoice(const std::string&, const std::string&, const std::vector<std::string>&) override;
    std::optional<std::string> ChooseFile(const std::string& message, const std::string& filter) override;
    void ShowCertificate(const tul::Blob& certificate) override { ShowValue(certificate, "certificate viewer"); }
    void ExportCertificate(const tul::Blob& certificate) override { ShowValue(certificate, "certificate export"); }
    void RunRequestWizard(tul::IKey& key, bool requiresSurname) override;
    std::optional<tul::Blob> RunSelfSignWizard(tul::IKey& key, bool requiresSurname, bool asksAlternativeName) override;

    std::optional<tul::Blob> AskPin(const manager::PinRequest& request) override;
    std::optional<manager::PinChange> AskPinChange(const manager::PinChangeRequest& request) override;
    std::optional<manager::ProfileEntries> AskProfile(const manager::ProfileForm& form) override;
    std::optional<manager::NewDataObject> AskNewData() override;
    std::optional<manager::DataValue> AskDataValue(const manager::DataUpdateRequest& request) override;
    void ExportData(const std::string& /*title*/, const tul::Blob& data) override { ShowValue(data, "data export"); }
    std::optional<manager::KeyChoice> AskKeyPair(const manager::KeyPairRequest& request) override;
    std::optional<manager::KeyChoice> AskSecretKeySize(const manager::KeyAlgorithmTable& table) override;
    std::optional<manager::SecretKeyEntry> AskSecretKey(const manager::SecretKeyRequest& request) override;
    void TestPrivateKey(manager::PrivateKeyTest& test) override;
    void TestSecretKey(tul::IKey& key) override;
    void ShowCspInfo(const manager::CSPInfo&) override { Open(); }
    void ShowPkcs11Info(const manager::Pkcs11Info&) override { Open(); }
    void ShowSupportedOs() override { Open(); }

private:
    void BeginBusyCursor() override {}
    void EndBusyCursor() override {}
    void ShowProgressWindow(const std::string& title, int seconds) override;
    void CloseProgressWindow() override { inProgress_ = false; }

    void Open();
    void Show(std::string message);
    void ShowValue(const tul::Blob& shown, std::string window);
    template <class Answer>
    std::optional<Answer> Next(std::deque<Answer>& answers);

    std::vector<std::string> messages_;
    bool inProgress_ = false;
};

}  // namespace test
