#pragma once

#include <deque>
#include <optional>

#include "sim/core/application.h"

namespace sim::plusid {

/// Life-cycle bytes of ISO 7816-4 (tag 8A). A file's rules hold from activation on.
enum class LifeCycle : uint8_t { Creation = 0x01, Operational = 0x05 };

/// What the sensor makes of the next finger.
enum class Fingerprint { Match, NoMatch, NoTemplates };

/// What the device keeps about a file besides its content.
struct Node {
    LifeCycle lifeCycle = LifeCycle::Operational;
    uint8_t descriptor = 0;
    /// The expanded security attributes (the value of tag AB).
    Bytes rules{};
    /// Of a data file, its objects by tag.
    std::map<uint32_t, Bytes> objects{};
    /// Of a key file, the key; of a public key file only its modulus and exponent.
    std::optional<RsaKey> key{};

    void Persist(Archive& archive) { archive(lifeCycle, descriptor, rules, objects, key); }
};

/// The plusID device: files with expanded security attributes in their FCP, created in the creation state and then
/// activated; data objects in EF C11C and C11D of DF C0B0; the administrator PIN 00 and the user PIN 01, whose record
/// in EF C001 the administrator rewrites; a fingerprint sensor whose results a test scripts; and RSA keys in files
/// C040 + n (public) and C060 + n (private), used by GENERAL AUTHENTICATE.
///
/// In two-factor mode a matching finger gives a session PIN, which is then the user PIN until logout. In three-factor
/// mode the user PIN counts only after a matching finger in the same session.
class PlusId : public Application {
public:
    PlusId();

    Node& NodeOf(const File& file) { return nodes_[Files().PathOf(file)]; }
    /// The results of the next fingers, in order. Without one the sensor waits for ever: the command fails 6F00.
    void ScriptFingers(std::initializer_list<Fingerprint> results) { fingers_.insert(fingers_.end(), results); }
    /// The result of every finger beyond those scripted, kept with the card: a user at hand for clients that run on
    /// their own.
    void PresentEveryFinger(Fingerprint result) { everyFinger_ = result; }
    /// 2 or 3, as data object 5F8306 holds it plus 2.
    int FactorMode();

    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    Bytes Describe(const File& file) const override;

private:
    // file_commands.cpp
    Answer SelectFile(const Command& command);
    Answer ReadFile(const Command& command);
    Answer UpdateFile(const Command& command);
    Answer CurrentFileInformation(const Command& command);
    Answer CreatePlusIdFile(const Command& command);
    Answer DeletePlusIdFile(const Command& command);
    Answer Activate(const Command& command);
    Answer GetData(const Command& command);
    Answer PutData(const Command& command);
    File& CurrentFile();
    /// Refuses with `sw::NotAuthorised` unless the file is in its creation state or its rules allow the command.
    void Demand(const File& file, const Command& command, uint8_t operation = 0);
    void PutUserPinRecord(ByteView record);

    // security_commands.cpp
    Answer VerifyPin(const Command& command);
    Answer Logout(const Command& command);
    Answer ChangePin(const Command& command);
    Answer ResetUserPin(const Command& command);
    Answer MatchFinger(const Command& command);
    Answer Generate(const Command& command);
    Answer Authenticate(const Command& command);
    void PutKey(File& file, ByteView object);
    File& KeyFile(uint16_t base, uint8_t reference);

    std::map<Bytes, Node> nodes_{};
    std::deque<Fingerprint> fingers_{};
    std::optional<Fingerprint> everyFinger_{};
    /// In two-factor mode, the PIN that the last matching finger gave.
    Bytes sessionPin_{};
    bool fingerMatched_ = false;
    bool selectionLost_ = false;
};

}  // namespace sim::plusid
