/*
 * Answers the manager's prompts from queues and callbacks that a test fills beforehand, and keeps
 * what was asked for the test to look at afterwards. A prompt with a queue stores its request,
 * then calls Next, which goes through Open and takes the front answer; prompts without one call
 * Open themselves. Open ties them together: it checks the flag that the progress window sets and
 * runs whileOpen, so a new prompt has to reach it exactly once.
 */
#include "tests/manager/scripted_prompts.h"

#include <gmock/gmock.h>

namespace test {

using namespace manager;
using tul::Blob;

ScriptedPrompts::~ScriptedPrompts() {
    EXPECT_EQ(confirmations.size() + texts.size() + choices.size() + files.size() + pins.size() + pinChanges.size() +
                  profiles.size() + newData.size() + dataValues.size() + keyChoices.size() + secretKeys.size(),
              0u)
        << "answers that nothing has asked for";
}

void ScriptedPrompts::Open() {
    EXPECT_FALSE(inProgress_) << "a prompt under the progress window";
    if (whileOpen) whileOpen();
}

void ScriptedPrompts::Show(std::string message) {
    Open();
    messages_.push_back(std::move(message));
}

void ScriptedPrompts::ShowValue(const Blob& shown, std::string window) {
    Open();
    value = shown;
    valueWindow = std::move(window);
}

template <class Answer>
std::optional<Answer> ScriptedPrompts::Next(std::deque<Answer>& answers) {
    // Open comes before the check for an empty queue, so a prompt that ends up cancelled still
    // counts as open, and whileOpen can even queue the answer that is taken next.
    Open();
    if (answers.empty()) return std::nullopt;
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

void ScriptedPrompts::ShowProgressWindow(const std::string& title, int /*seconds*/) {
    progress.push_back(title);
    inProgress_ = true;
}

bool ScriptedPrompts::AskYesOrNo(const std::string& caption, const std::string& question) {
    // Not through Show, which would call Open a second time besides Next.
    messages_.push_back(caption + ": " + question);
    return Next(confirmations).value_or(false);
}

Blob ScriptedPrompts::AskText(const TextQuestion& question) {
    textQuestion = question;
    const std::optional<std::string> text = Next(texts);
    // The preset stands in for a missing answer; a queued empty string is an answer and comes back
    // empty.
    if (!text && takesPresets) return question.preset;
    return Blob(text.value_or(""));
}

std::optional<size_t> ScriptedPrompts::AskChoice(const std::string&, const std::string&,
                                                 const std::vector<std::string>&) {
    return Next(choices);
}

std::optional<std::string> ScriptedPrompts::ChooseFile(const std::string&, const std::string&) {
    return Next(files);
}

void ScriptedPrompts::RunRequestWizard(tul::IKey& key, bool requiresSurname) {
    Open();
    surnameRequired = requiresSurname;
    if (requestWizard) requestWizard(key);
}

std::optional<Blob> ScriptedPrompts::RunSelfSignWizard(tul::IKey& key, bool requiresSurname, bool asksAlternativeName) {
    Open();
    surnameRequired = requiresSurname;
    alternativeNameAsked = asksAlternativeName;
    return selfSignWizard ? selfSignWizard(key) : std::nullopt;
}

std::optional<Blob> ScriptedPrompts::AskPin(const PinRequest& request) {
    pinRequest = request;
    const std::optional<std::string> pin = Next(pins);
    if (!pin) return std::nullopt;
    // OK waits for the finger, whatever has been typed.
    if (request.mode == manager::PinEntryMode::Biometric && request.generator) return AcceptPin(request, Blob(*pin));
    return Blob(*pin);
}

std::optional<PinChange> ScriptedPrompts::AskPinChange(const PinChangeRequest& request) {
    pinChangeRequest = request;
    return Next(pinChanges);
}

std::optional<ProfileEntries> ScriptedPrompts::AskProfile(const ProfileForm& form) {
    ProfileEntries entries = form.InitialEntries();
    // The rows are recorded before anything is typed, so profileRows shows the form's initial
    // entries.
    profileRows = form.Rows(entries);
    if (profileForm) profileForm(form);
    const auto type = Next(profiles);
    if (!type) return std::nullopt;
    (*type)(entries);
    EXPECT_TRUE(form.Check(entries).AllMet()) << "the profile dialog would not accept these entries";
    // Each variant changes a fresh copy of the typed entries, so variants do not add up and the
    // returned entries stay as typed.
    for (size_t variant = 0; variant < profileVariants.size(); ++variant) {
        ProfileEntries changed = entries;
        profileVariants[variant].first(changed);
        EXPECT_EQ(form.Check(changed).AllMet(), profileVariants[variant].second) << "variant " << variant;
    }
    return entries;
}

std::optional<NewDataObject> ScriptedPrompts::AskNewData() {
    return Next(newData);
}

std::optional<DataValue> ScriptedPrompts::AskDataValue(const DataUpdateRequest& request) {
    dataUpdateRequest = request;
    return Next(dataValues);
}

std::optional<KeyChoice> ScriptedPrompts::AskKeyPair(const KeyPairRequest& request) {
    return AskSecretKeySize(request.table);
}

std::optional<KeyChoice> ScriptedPrompts::AskSecretKeySize(const KeyAlgorithmTable& table) {
    keyTable = table;
    auto choice = Next(keyChoices);
    // The callback is asked only when the queue is empty; if it gives no choice either, the prompt
    // is cancelled.
    if (!choice && chooseKey) choice = chooseKey(table);
    if (!choice) return std::nullopt;
    // The choice names an algorithm, while the result also needs its index in the table. An
    // unoffered parameter fails the test but still goes back to the caller; an unoffered name
    // fails it and cancels.
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].name != choice->first) continue;
        EXPECT_THAT(table[i].parameters, testing::Contains(choice->second));
        return KeyChoice{i, choice->first, choice->second};
    }
    ADD_FAILURE() << choice->first << " is not offered";
    return std::nullopt;
}

std::optional<SecretKeyEntry> ScriptedPrompts::AskSecretKey(const SecretKeyRequest& request) {
    secretKeyRequest = request;
    const auto entry = Next(secretKeys);
    // With neither a queued entry nor a callback, the empty entry goes back, which cancels the
    // prompt.
    return entry || !enterSecretKey ? entry : enterSecretKey(request);
}

void ScriptedPrompts::TestPrivateKey(PrivateKeyTest& test) {
    Open();
    if (privateKeyTest) privateKeyTest(test);
}

void ScriptedPrompts::TestSecretKey(tul::IKey& key) {
    Open();
    if (secretKeyTest) secretKeyTest(key);
}

}  // namespace test
