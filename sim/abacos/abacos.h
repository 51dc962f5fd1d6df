#pragma once

#include <set>

#include "sim/core/application.h"

namespace sim::abacos {

/// Life-cycle bytes of ISO 7816-4 (tag 8A). A file's security attributes hold from activation on.
enum class LifeCycle : uint8_t { Initialisation = 0x03, Operational = 0x05 };

/// A PIN object (PUT DATA C8). Its control bytes (tag 85) are the retry counter, the reference, FF, the shortest and
/// the longest value; its rules (tag AB) are expanded security attributes for VERIFY and CHANGE REFERENCE DATA.
struct PinObject {
    uint8_t maxTries = 3;
    uint8_t triesLeft = 3;
    uint8_t minLength = 4;
    uint8_t maxLength = 16;
    Bytes value{};
    Bytes rules{};
    /// Presented as an ISO 9564 format-2 block; the value holds the digits as text.
    bool format2 = false;

    void Persist(Archive& archive) { archive(maxTries, triesLeft, minLength, maxLength, value, rules, format2); }
};

/// A key object (PUT DATA C7): attributes (tag 85), rules (tag AB), parameters (tag 87) and, once generated or
/// imported, the RSA key.
struct KeyObject {
    Bytes attributes{};
    Bytes rules{};
    Bytes parameters{};
    std::optional<RsaKey> rsa{};

    void Persist(Archive& archive) { archive(attributes, rules, parameters, rsa); }
};

/// What ABACOS keeps about a file besides its content; for a DF also its objects.
struct Node {
    LifeCycle lifeCycle = LifeCycle::Operational;
    /// The compact security attributes (the value of tag 8C).
    Bytes access{};
    /// A DF's memory for its objects (tag C1), and how much of it they take.
    size_t reserved = 0;
    size_t used = 0;
    /// The 13 bytes of tag 87 of each security environment (PUT DATA 7B): byte 6 names the PIN whose presentation
    /// is user authentication in it, byte 4 a second such PIN and byte 11 a key.
    std::map<uint8_t, Bytes> environments{};
    std::map<uint8_t, PinObject> pins{};
    /// By the reference of tag 83, such as 82.
    std::map<uint8_t, KeyObject> keys{};

    void Persist(Archive& archive) { archive(lifeCycle, access, reserved, used, environments, pins, keys); }
};

/// The production data of the chip, as GET DATA 93 gives it, and its serial number.
struct Chip {
    Bytes productionData{};
    Bytes serialNumber{};
};

/// ABACOS: ISO 7816-9 file creation with the FCP in a 6F template, files that are created in the initialisation state
/// and activated, compact attributes for files, PINs, security environments and keys as PUT DATA objects with expanded
/// attributes, RSA key generation and import, and raw RSA through PERFORM SECURITY OPERATION 80 86 with the key of
/// the current DF.
class Abacos : public Application {
public:
    explicit Abacos(Chip chip);

    Node& NodeOf(const File& file) { return nodes_[Files().PathOf(file)]; }

    void EndSession() override;
    Logins HeldLogins() const override { return verified_; }
    void Persist(Archive& archive) override;

protected:
    Bytes Describe(const File& file) const override;

private:
    struct FoundPin {
        Bytes directory;
        PinObject* pin = nullptr;
    };

    // file_commands.cpp
    Answer ReadFile(const Command& command);
    Answer UpdateFile(const Command& command);
    Answer CreateAbacosFile(const Command& command);
    Answer SelectFile(const Command& command);
    Answer DeleteAbacosFile(const Command& command);
    Answer Activate(const Command& command);
    Answer GetData(const Command& command);
    /// The current EF, or else the current DF. After a SELECT that failed there is none.
    File& CurrentFile();
    void DemandOn(const File& file, uint8_t bit);

    // security_commands.cpp
    Answer PutData(const Command& command);
    void PutEnvironment(Node& node, const TlvList& object);
    void PutPin(Node& node, const TlvList& object);
    void PutKey(Node& node, const TlvList& object);
    Answer VerifyPin(const Command& command);
    Answer ChangePin(const Command& command);
    Answer Generate(const Command& command);
    Answer Compute(const Command& command);
    FoundPin FindPin(uint8_t reference);
    void Present(const FoundPin& found, ByteView value);
    void Assign(PinObject& pin, ByteView value);
    void DemandRules(const Bytes& directory, const Bytes& rules, const Command& command);
    KeyObject& KeyOfCurrentDf(uint8_t reference);

    /// Whether a PIN that the environment names, looked for from this DF upward, has been presented.
    bool Authenticated(Bytes directory, uint8_t environment);

    Chip chip_;
    std::map<Bytes, Node> nodes_{};
    /// The PINs presented in this session, by the DF that holds them and their reference.
    Logins verified_{};
    /// A SELECT that failed leaves no file that DELETE FILE or ACTIVATE FILE could mean.
    bool selectionLost_ = false;
};

}  // namespace sim::abacos
