#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "sim/acos/acos_card.h"
#include "sim/core/application.h"
#include "sim/core/iso7816_15.h"
#include "sim/java/java_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace test {

/// A family of cards that can be written to.
struct CardFamily {
    const char* name;
    std::function<std::unique_ptr<sim::Card>()> makeBlankCard;
    /// Gives the card in the reader its PINs and its empty directories.
    void (*install)();
    /// The user PIN that `install` gives it.
    std::string_view userPin = kUserPin;
    /// What holds the card's files and keys.
    sim::Application& (*application)(sim::Card& card);
    const char* tables = "full";
    bool hasSecretKeys = true;
    /// Whether it deletes a secret key. Else the key stays, and so does its entry.
    bool deletesSecretKeys = true;
    /// Whether DeleteSecretKey names the key by its path. Else by its key reference.
    bool deletesSecretKeysByPath = false;
    /// Of the secret-key ciphers DES, TripleDES and AES, the first two alone.
    bool desOnly = false;
    size_t maxRsaBits = 2048;
    /// Of the labels that make the writes of a filled card grow; a card whose records hold one object each has room
    /// for less.
    size_t longLabel = 300;
    /// The start of the command that deletes a key.
    const char* keyDeletion = "80a0";
    /// The start of the command whose refusal keeps a key on the card, where it is not keyDeletion: a card that deletes
    /// the file selected, a key's as a directory's, refuses the selection of the key's DF.
    const char* keyRefusal = nullptr;
    /// Whether deleting everything ends there where the card refuses to delete a certificate, a data object or a key.
    /// Else it goes on with the next object. Either way it ends with the card's error, and what stays on the card stays
    /// listed.
    bool refusalEndsDeleteAll = true;
    /// Whether deleting everything takes the keys first, from the last, and then the certificates and data objects.
    /// Else it takes the certificates, the data objects, then the keys.
    bool erasesKeysFirst = false;
    /// Whether a generated pair's public key takes the label of the private key's attributes.
    bool labelsPairsAsOne = false;
    /// Whether a PIN that holds tells no tries, but only that it holds.
    bool hidesTriesOfAVerifiedPin = false;
    /// Runs after the installation.
    void (*adapt)(sim::Application& application) = nullptr;
    /// For a card that keeps its keys and PINs elsewhere than in the keys and PINs of `application`: what it holds
    /// (see `WritableCard::HeldKeys` and `HeldPins`).
    std::set<std::string> (*heldKeys)(sim::Card& card) = nullptr;
    std::set<std::string> (*heldPins)(sim::Card& card) = nullptr;
    /// The room that a key write which fails may keep: a key-description record, which the next key takes.
    size_t keyRecordSize = 0;
    /// Whether the card refuses to unblock a PIN that is not blocked.
    bool unblocksOnlyBlockedPins = false;
    /// Whether its SO PIN can be changed. Where it cannot, the card checks it only when it unblocks the user PIN.
    bool changesSOPin = true;
    /// Whether the card deletes no file and no key: a failed write keeps the room of the files it has made, and a
    /// deleted key stays on the card, unlisted.
    bool deletesNothing = false;
    /// For such a card: whether a new key takes the number of a deleted one, which the card holds until then.
    bool reusesKeyNumbers = false;
    /// The private keys that the card is issued with, which deleting everything deletes too.
    size_t issuedKeys = 0;
    /// Whether its directories are files of a fixed size, written in place: a change that stays within them needs no
    /// more of the card's memory.
    bool writesDirectoriesInPlace = false;
    /// Whether a pull while a directory is rewritten may cost it the entries of other objects (see "What can be lost"
    /// in docs/pulled-cards.md). Every other layout keeps them, whichever command the card is pulled at.
    bool losesOtherEntries = false;
    /// For a card that the tables do not know: the family under which ATRList.ini lists it.
    const char* listedAs = nullptr;
    /// Runs before each login of the user: on a device that asks for a finger first, the user's.
    void (*beforeLogin)(tul::SCardToken& token) = nullptr;
};

inline const auto kFamilyName = [](const auto& row) { return row.param.name; };

template <class Applet>
sim::Application& Installed(sim::Card& card) {
    return static_cast<sim::java::JavaCard&>(card).InstalledApplet(Applet::kAid);
}

CardFamily JavaFamily(const char* name, const sim::java::Profile& profile, const char* tables = "full",
                      void (*install)() = InstallJavaPKCS15);

// For the families on CardOS chips, which keep keys and PINs as objects of their DFs.
sim::Application& CardOSChip(sim::Card& card);
/// Of each key object that is not a secret key: its DF, its number and the value of its first part (the modulus, the
/// prime p or the EC private value), unless it holds no key yet.
std::set<std::string> CardOSChipKeys(sim::Card& card);
std::set<std::string> CardOSChipPins(sim::Card& card);

// For the families on ACOS cards, which keep keys and PINs in the security state of their DFs.
sim::acos::AcosApplication& AcosOf(sim::Card& card);
/// Of each PIN: its DF, its reference, its value and its tries.
std::set<std::string> AcosPins(sim::Card& card);
/// Of each PIN of a TCOS card: its reference as the card keeps it, in two hexadecimal digits so that the entries sort
/// as the references do, its value and its tries.
std::set<std::string> TcosPins(sim::Card& card);

/// A blank STARCOS 3.0 card that the installer personalises. It keeps keys and PINs in record files, and has no secret
/// keys.
CardFamily StarcosFamily(const char* name, void (*install)());
sim::Application& NativeApplication(sim::Card& card);
/// Of each private-key file 0Fnn: its path and its first record, unless that holds no prime yet.
std::set<std::string> StarcosKeys(sim::Card& card);
/// The records of each PIN file 0012 and counter file 0016, by path.
std::set<std::string> StarcosPins(sim::Card& card);

/// A STARCOS 2.x card, blank or as `makeCard` issues it. It numbers its keys and PINs across the card, keeps its
/// files to the end and has no secret keys.
CardFamily Starcos2Family(const char* name, std::unique_ptr<sim::Card> (*makeCard)(), void (*install)());
/// Of each RSA key that holds one: its number and its body, or the modulus that the card generated.
std::set<std::string> Starcos2Keys(sim::Card& card);
/// Of each PIN: its number, its value and its tries.
std::set<std::string> Starcos2Pins(sim::Card& card);

/// A plusID device with the layout of `install`, in three-factor mode: the user is at hand with a finger that matches,
/// and presents it before each login. It has no secret keys.
CardFamily PlusIdFamily(const char* name, void (*install)());

/// A newly personalised card in the reader. The class of its layout holds its token, with the user logged in.
class WritableCard {
public:
    struct Write {
        const char* name;
        std::function<void()> run;
        /// The bytes of the card's memory that may stay in use if it fails.
        size_t mayLeave = 0;
        /// How many private keys of a filled card it deletes or replaces.
        size_t keysEnded = 0;
        /// Of those, how many the card keeps until the next key takes their place.
        size_t keysKept = 0;
        /// How many keys it may leave on the card, unlisted, if it fails after the card made them: on a card that
        /// deletes no key, the next key takes their place.
        size_t keysLeft = 0;
        /// It changes objects and deletes none: whatever command fails, the card holds each object, old or new.
        bool keepsObjects = false;
        /// It deletes what it acts on: once that no longer shows, there is nothing to run it again on.
        bool deletes = false;
        /// For a write that acts on an object of the filled card: whether the token shows that object, so that a user
        /// can run the write again on it.
        std::function<bool()> shows;
        /// Whether a failure leaves the card with room to run it again.
        bool runsAgain = true;
        /// What its user runs once more after a failure, where that is not `run`: a write that the next one meets
        /// the remains of.
        std::function<void()> again;
    };

    virtual ~WritableCard() = default;

    /// Takes the card out, puts it back and logs in to a new token, unless the user PIN is blocked.
    virtual tul::SCardToken& Reopen() = 0;
    sim::Application& Application() { return family_.application(card); }
    const CardFamily& Family() const { return family_; }

    /// What the card itself holds, listed or not: each RSA or EC private key by its place and a value that tells it
    /// from any other, such as its modulus or point.
    std::set<std::string> HeldKeys();
    /// Each PIN's value and tries, as the card holds them.
    std::set<std::string> HeldPins();

    /// One line for each object, with its value, and for each token key.
    virtual std::vector<std::string> Inventory() = 0;
    /// Writes one object of each kind.
    virtual void Fill() = 0;
    /// Every way of adding to a filled card. Each needs more room than the card's files have.
    virtual std::vector<Write> GrowingWrites() = 0;
    /// The other ways of changing a filled card: in place, and by deleting.
    virtual std::vector<Write> OtherWrites() = 0;
    /// Writes one more private key: SmallKey(number), on a card that can import it.
    virtual void WriteKey(size_t number) = 0;
    bool UnblocksOnlyBlockedPins() const { return family_.unblocksOnlyBlockedPins; }
    size_t KeyRecordSize() const { return family_.keyRecordSize; }
    /// Whether the layout has files that list several objects and are rewritten as a whole.
    virtual bool RewritesDirectories() const { return false; }
    /// Whether a write that a failure cut short, run again, finds every other object as it was, whatever command the
    /// failure came at: nothing that it rewrites may have lost another object's entry.
    virtual bool KeepsOtherEntries() const { return false; }

    Sandbox sandbox;
    /// The pause before a device is asked again (a plusID device's, after a failed command) takes no time.
    InstantClock clock;
    SimulatedReader reader;
    sim::Card& card;

protected:
    explicit WritableCard(const CardFamily& family);

    // For a write that deletes so many private keys, on a card that may delete none: `Write::keysEnded` and
    // `Write::keysKept`.
    size_t KeysEnded(size_t deleted) const;
    size_t KeysKept(size_t deleted) const;
    /// `Write::keysLeft` of a key's generation or import: on a card that deletes no key, one that it has made or taken
    /// in part before a later command fails stays there until the next key takes its number.
    size_t KeysLeft() const { return family_.reusesKeyNumbers ? 1 : 0; }

    template <class Token>
    Token& ReopenAs(std::unique_ptr<Token>& token) {
        token.reset();
        reader.Reinsert();
        token = OpenToken<Token>();
        try {
            if (family_.beforeLogin) family_.beforeLogin(*token);
            token->VerifyUserPin(tul::Blob(family_.userPin));
        } catch (const tul::PinLockedException&) {
            // A test that blocks the PIN goes on without a login.
        }
        return *token;
    }

    CardFamily family_;
};

/// 1024 bits, and the same in every test.
const OpenSslKey& SmallKey(size_t number = 0);
inline constexpr std::string_view kAesKey = "2b7e151628aed2a6abf7158809cf4f3c";
/// The smallest curve that the Java cards generate keys on.
inline constexpr size_t kECBits = 160;

/// A published example of each cipher that cards have, in ECB and in hexadecimal.
struct CipherVector {
    std::string cipher, key, plain, enciphered;
};
std::vector<CipherVector> CipherVectors();
/// Expects the secret key on a card to be the vector's, and to keep its value to itself.
void ExpectEnciphers(const tul::IKey& key, const CipherVector& vector);

/// The file at a path of file ids below `directory`.
sim::File& FileAt(sim::File& directory, sim::ByteView path);
/// The entries of each directory that the ODF of an application names, as ISO 7816-15 reads them. Each value that an
/// entry names in a file of its own has to be there. A card whose directory files but the AODF start with the length
/// of their DER is `lengthPrefixed`. Directories that the ODF names but the card does not hold yet are left out.
std::map<sim::pkcs15::Directory, std::vector<sim::iso7816_15::Entry>> ReadDirectories(sim::File& application,
                                                                                      bool lengthPrefixed);
/// Expects the private key on a card to sign for the peer, and to decrypt what that encrypts.
void ExpectSignsAndDecrypts(const tul::IKey& key, const OpenSslKey& peer);
OpenSslKey PublicHalfOf(const tul::IKey& key);

}  // namespace test
