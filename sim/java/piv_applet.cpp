/*
 * Combines two command sets in one applet: the vendor's file and PIN commands from `VendorBase`,
 * and the standard PIV commands in `edge_`. The constructor routes each shared instruction to one
 * or the other, mostly by the PIN reference in P2. Secret keys are a third part: a key is imported
 * after the PIN, chosen with MANAGE SECURITY ENVIRONMENT, and then used by PERFORM SECURITY
 * OPERATION. The keys are persistent, while the choice ends with the session.
 */
#include "sim/java/piv_applet.h"

namespace sim::java {
namespace {

// Values of P1 when the administration key is imported; they decide which key length is accepted.
enum KeyLength : uint8_t { kThreeKeys = 0x00, kTwoKeys = 0x01 };

constexpr uint8_t kImportAdministrationKey = 0xB2;
constexpr uint8_t kLayout = 0x05;
constexpr size_t kPinField = 8;
/// How the import of a secret key names the PIN.
constexpr uint8_t kPinNumber = 0x01;
constexpr uint8_t kPaddingMark = 0x80;

size_t BlockSize(const SecretKey& key) {
    return key.cipher == Cipher::Aes ? 2 * kDesBlockSize : kDesBlockSize;
}

}  // namespace

PivApplet::PivApplet(Host host) : VendorBase(host, {.memory = 0}) {
    On(cla::Iso, ins::Select, &PivApplet::SelectApplicationOrMaster);
    // The card PIN and the PUK are the applet's own; an erasure presents the card PIN.
    On(cla::Iso, ins::Verify, [this](const Command& command) {
        return command.p2 == piv::kPuk || command.p2 == kCardPin ? Verify(command) : edge_.Process(command);
    });
    On(cla::Iso, ins::ChangeReferenceData, [this](const Command& command) {
        // Here just the PUK is the applet's own; a change of the card PIN goes to `edge_`, unlike
        // its verification above.
        return command.p2 == piv::kPuk ? ChangeReferenceData(command) : edge_.Process(command);
    });
    On(cla::Iso, ins::ResetRetryCounter, [this](const Command& command) {
        // An answer from `ProbeTries` is final; without one, the command is an ordinary reset for
        // `edge_`.
        const std::optional<Answer> tries = ProbeTries(command);
        return tries ? *tries : edge_.Process(command);
    });
    // Takes the command by value because it may rewrite P2: with P1 and P2 both 00, `edge_` sees
    // the administration key's reference.
    On(cla::Iso, ins::GeneralAuthenticate, [this](Command command) {
        if (command.P1P2() == 0) command.p2 = piv::kAdministrationKey;
        return edge_.Process(command);
    });
    On(cla::Iso, ins::ManageSecurityEnvironment, &PivApplet::ChooseSecretKey);
    On(cla::Iso, ins::PerformSecurityOperation, &PivApplet::UseSecretKey);
    On(cla::Proprietary, kImportAdministrationKey, &PivApplet::ImportAdministrationKey);
    On(cla::Proprietary, kImportSecretKey, &PivApplet::ImportSecretKey);
}

// Reads the user PIN, the PUK and the card PIN in this order. Everything is parsed and the memory
// checked before the first PIN is added, so a refusal at any of these steps leaves the PIN store
// as it was.
void PivApplet::Personalise(uint8_t layout, size_t memory, Cursor& in) {
    Require(layout == kLayout, sw::WrongParameters);
    const Pin user = TakePinBlock(in, kPinField);
    const Pin puk = TakePinBlock(in, kPinField);
    const Pin card = TakePinBlock(in);
    in.ExpectEnd();
    RequireMemory(memory);

    PinStore().Add(piv::kPin, user);
    PinStore().Add(piv::kPuk, puk);
    PinStore().Add(kCardPin, card);
    Files().SetFreeMemory(memory);
}

Answer PivApplet::OnSelect() {
    EndSession();
    return piv::CardEdge::Properties();
}

// The applet's own AID selects it afresh, which ends the logins. Otherwise only the master file
// passes, and with P1 00; another AID or file identifier gets `FileNotFound`.
Answer PivApplet::SelectApplicationOrMaster(const Command& command) {
    if (command.p1 == select_by::Name && AnswersTo(command.data)) return OnSelect();
    Require(command.p1 == 0 && command.data == BigEndian16(kMasterFile), sw::FileNotFound);
    return SelectFile(command);
}

Answer PivApplet::ImportAdministrationKey(const Command& command) {
    Require((command.p1 == kThreeKeys || command.p1 == kTwoKeys) && command.p2 == piv::kAdministrationKey,
            sw::WrongParameters);
    PinStore().Demand(Access::After({piv::kPuk}));
    Cursor in(command.data);
    // The data are a zero byte, a length and the key: 18 bytes for two DES keys (1 + 1 + 16), 26
    // for three.
    in.Expect({0});
    const SecretKey key{Cipher::Des, in.TakeCounted()};
    in.ExpectEnd();
    Require(key.value.size() == (command.p1 == kTwoKeys ? 2 : 3) * kDesBlockSize, sw::WrongData);
    PutKey(piv::kAdministrationKey, {.secret = key});
    return {};
}

Answer PivApplet::ImportSecretKey(const Command& command) {
    PinStore().Demand(Access::After({piv::kPin}));
    // P1 is the reference, and importing to one in use replaces its key. If that reference is
    // chosen at the time, the next operation uses the new key, since `chosen_` holds the reference
    // and not the key.
    secretKeys_[command.p1] = SecretKeyFrom(command, kPinNumber);
    return {};
}

Answer PivApplet::ChooseSecretKey(const Command& command) {
    Require(command.p1 == mse::Set && command.p2 == mse::Confidentiality, sw::WrongParameters);
    // Dropped before the data are read, so after a failed choice no key is chosen, rather than the
    // previous one.
    chosen_.reset();
    const auto reference = static_cast<uint8_t>(TlvList(command.data).Number(mse::SecretKeyTag, 1));
    // `UseSecretKey` looks the key up with `[]`, which would insert an empty key for an unknown
    // reference.
    Require(secretKeys_.contains(reference), sw::ReferenceNotFound);
    chosen_ = reference;
    return {};
}

/// ECB with ISO 9797-1 padding method 2, which the applet adds and removes.
Answer PivApplet::UseSecretKey(const Command& command) {
    Require(command.P1P2() == pso::Encipher || command.P1P2() == pso::Decipher, sw::WrongParameters);
    Require(chosen_.has_value(), sw::ConditionsNotMet);
    PinStore().Demand(Access::After({piv::kPin}));
    const SecretKey& key = secretKeys_[*chosen_];

    if (command.P1P2() == pso::Encipher) {
        // Padding is always added. For AES, 20 bytes get the mark and 16 - 1 - 4 = 11 zeros, 32 in
        // all; 16 bytes get the mark and 15 zeros, a whole extra block.
        const Bytes zeros(BlockSize(key) - 1 - command.data.size() % BlockSize(key));
        return Ecb(key.cipher, Direction::Encrypt, key.value, Join({command.data, Bytes{kPaddingMark}, zeros}));
    }
    Bytes plain = Ecb(key.cipher, Direction::Decrypt, key.value, command.data);
    while (!plain.empty() && plain.back() == 0) plain.pop_back();
    // The size difference is the number of zeros removed. It must stay below a block, because the
    // mark takes up one byte of the padding: with AES, 15 zeros before the end pass and 16 are
    // refused.
    Require(!plain.empty() && plain.back() == kPaddingMark && command.data.size() - plain.size() < BlockSize(key),
            sw::WrongData);
    plain.pop_back();
    return plain;
}

// The base class and `edge_` keep session state of their own, so both must be told.
void PivApplet::EndSession() {
    VendorBase::EndSession();
    edge_.EndSession();
    chosen_.reset();
}

void PivApplet::Persist(Archive& archive) {
    VendorBase::Persist(archive);
    archive(secretKeys_);
}

}  // namespace sim::java
