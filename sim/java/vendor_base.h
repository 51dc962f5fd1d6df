#pragma once

#include "sim/java/applets.h"

namespace sim::java {

/// What all of the vendor's applets have: personalisation, the information commands, the reset of the logins, the
/// probe for a PIN's tries and the transport of long commands. They have no record files.
class VendorBase : public Applet {
public:
    static constexpr uint8_t kCardPin = 0x73;

    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    enum Instruction : uint8_t {
        kDeleteKey = 0xA0,
        kGenerateKeyPair = 0xA1,
        kImportRsaKey = 0xA5,
        kImportSecretKey = 0xA6,
    };

    VendorBase(Host host, const Dialect& dialect);

    /// Makes the PINs and files that the rest of the personalisation command asks for. It is called until it succeeds.
    virtual void Personalise(uint8_t layout, size_t memory, Cursor& in) = 0;
    bool IsPersonalised() const { return personalised_; }
    void EndPersonalisation() { personalised_ = true; }

    /// The limits of the length, the tries, 00 and the counted value. With `fieldSize`, the value is filled up with FF.
    static Pin TakePinBlock(Cursor& in, std::optional<size_t> fieldSize = {});
    /// The key in an import command, which must name `pin` as its guard.
    static SecretKey SecretKeyFrom(const Command& command, uint8_t pin);
    /// Refuses with `sw::NoMemory` what is too much for the card.
    void RequireMemory(size_t size) const;

    /// No file is found before personalisation.
    Answer SelectFile(const Command& command);
    /// The answer of a command that names a PIN and has no values; nothing for a real RESET RETRY COUNTER.
    std::optional<Answer> ProbeTries(const Command& command);
    /// Keeps an answer to be fetched in parts, and gives the status that announces it.
    Answer AnswerInParts(Bytes answer);

    const Profile& CardProfile() const { return host_.profile; }

private:
    Answer PersonaliseOnce(const Command& command);
    Answer GetInformation(const Command& command);
    Answer PutLongCommand(const Command& command);
    Answer GetLongAnswer(const Command& command);

    Host host_;
    bool personalised_ = false;
    Bytes longCommand_;
    Bytes longAnswer_;
};

}  // namespace sim::java
