// What every family that can be written to has to do, whatever its layout. Its row is in the list of that layout.

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>

#include "tests/lib/tokens/acos/edu_card.h"
#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/gdo/gdo_card.h"
#include "tests/lib/tokens/piv/writable_piv_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/sweep.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::IsEmpty;
using testing::Not;
using Write = test::WritableCard::Write;

struct Row {
    const char* name;
    std::function<std::unique_ptr<test::WritableCard>()> make;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

template <class Card>
std::vector<Row> RowsOf(const std::vector<test::CardFamily>& families) {
    std::vector<Row> rows;
    rows.reserve(families.size());
    for (const auto& family : families) rows.push_back({family.name, [=] { return std::make_unique<Card>(family); }});
    return rows;
}

class WritableToken : public testing::TestWithParam<Row> {
protected:
    /// Runs the write on the card of the snapshot, after `hinder`. It must either fail and change nothing, or show in a
    /// new token too. Returns whether it failed.
    bool FailsCleanly(const Write& write, const sim::Bytes& snapshot, const std::function<void()>& hinder) {
        rig->card.Restore(snapshot);
        rig->Reopen();
        const auto before = rig->Inventory();
        const size_t keysBefore = rig->HeldKeys().size();
        rig->card.ForgetCommands();
        hinder();
        const size_t memoryBefore = rig->Application().Files().FreeMemory();

        const bool failed = ErrorOf(write.run) != "no error";
        commandsOfWrite = rig->card.CountCommands();
        rig->card.ClearFaults();
        // A card ends a chain when it refuses a piece, but this one never saw the piece. GET CHALLENGE ends it too.
        test::Send(rig->card, "0084000008");
        const auto listed = rig->Inventory();
        rig->Reopen();
        EXPECT_EQ(rig->Inventory(), listed);
        EXPECT_EQ(listed == before, failed);
        if (failed) {
            const size_t keysHeld = rig->HeldKeys().size();
            EXPECT_GE(keysHeld, keysBefore);
            EXPECT_LE(keysHeld, keysBefore + write.keysLeft);
            EXPECT_LE(memoryBefore, rig->Application().Files().FreeMemory() + write.mayLeave);
        }
        return failed;
    }

    size_t commandsOfWrite = 0;
    const std::unique_ptr<test::WritableCard> rig = GetParam().make();
};

TEST_P(WritableToken, KeepsEarlierObjectsWhenTheCardIsFull) {
    rig->Fill();
    const sim::Bytes filled = rig->card.Snapshot();
    for (const Write& write : rig->GrowingWrites()) {
        SCOPED_TRACE(write.name);
        // With more and more room, the write gets further before it fails.
        size_t room = 0;
        while (FailsCleanly(write, filled, [&] { rig->Application().Files().SetFreeMemory(room); })) {
            ASSERT_LT(room += 100, 3000u);
        }
        if (!rig->Family().writesDirectoriesInPlace) {
            EXPECT_GT(room, 0u);
        }
    }
}

TEST_P(WritableToken, KeepsEarlierObjectsWhicheverCommandFails) {
    rig->Fill();
    const sim::Bytes filled = rig->card.Snapshot();
    for (const Write& write : rig->GrowingWrites()) {
        ASSERT_FALSE(FailsCleanly(write, filled, [] {})) << write.name;
        const size_t count = commandsOfWrite;
        test::Sweep sweep;
        for (size_t command = 0; command < count; ++command) {
            sweep.Run([&] { return std::string(write.name) + ", command " + std::to_string(command); },
                      [&] {
                          FailsCleanly(write, filled,
                                       [&] { rig->card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure)); });
                      });
            rig->card.ClearFaults();
        }
    }
}

TEST_P(WritableToken, ChangesAndUnblocksItsPins) {
    SCardToken* token = &rig->Reopen();
    const Blob wrong("000000");
    token->ChangeUserPin(Blob(rig->Family().userPin), Blob("654321"));
    token->VerifyUserPin(Blob("654321"));
    // A wrong PIN ends the login, after which such a card tells the tries.
    if (rig->Family().hidesTriesOfAVerifiedPin) {
        EXPECT_THROW(token->VerifyUserPin(wrong), InvalidPinException);
    }
    for (int32_t left = token->GetUserPinRetries(); left > 0; --left) {
        EXPECT_THROW(token->VerifyUserPin(wrong), InvalidPinException);
        EXPECT_EQ(token->GetUserPinRetries(), left - 1);
    }
    // A token that does not tell its tries left, or not while the PIN is verified, meets the block as it comes.
    const bool toldEveryTry = token->GetUserPinRetries() == 0;
    for (int32_t tries = 0; !toldEveryTry && tries < 16; ++tries) {
        try {
            token->VerifyUserPin(wrong);
        } catch (const PinLockedException&) {
            break;
        } catch (const InvalidPinException&) {
        }
    }
    EXPECT_THROW(token->VerifyUserPin(Blob("654321")), PinLockedException);

    // Where the SO PIN stays, another one is the wrong one.
    const bool changesSOPin = rig->Family().changesSOPin;
    if (changesSOPin) token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321"));
    const Blob soPin(changesSOPin ? "87654321" : test::kSoPin);
    const Blob wrongSoPin(changesSOPin ? test::kSoPin : "87654321");
    EXPECT_THROW(token->UnlockUserPin(wrongSoPin, wrong), InvalidPinException);
    token->UnlockUserPin(soPin, Blob(rig->Family().userPin));
    rig->Reopen();
}

/// What may be lost all the same is in docs/pulled-cards.md.
class PulledToken : public WritableToken {
protected:
    using Set = std::set<std::string>;

    static Set Without(Set set, const Set& others) {
        for (const std::string& other : others) set.erase(other);
        return set;
    }

    Set PrivateKeys() { return rig->HeldKeys(); }
    Set Pins() { return rig->HeldPins(); }

    Set Objects() {
        rig->Reopen();
        const std::vector<std::string> lines = rig->Inventory();
        return {lines.begin(), lines.end()};
    }

    /// Fails the card as `failure` says at each command of `write`, started on the card of the snapshot. `check` is
    /// told whether the write has reported success. After a failure that the write told, `again`, if given, says what
    /// to run once more on the card as the failure left it (see `test::RunAgain`).
    void FailAtEveryCommand(const sim::Bytes& snapshot, const std::function<void()>& write,
                            const std::function<void(bool)>& check, const std::function<test::RunAgain()>& again = {}) {
        test::FailAtEveryCommand(
            rig->card, failure, [&] { Begin(snapshot); }, write,
            [&](bool succeeded, const std::string& /*lastDone*/) {
                EXPECT_EQ(ErrorOf([&] { check(succeeded); }), "no error");
            },
            [&](const std::string& /*lastDone*/) {
                // What the token that met the failure shows of a card that stayed in the reader.
                std::vector<std::string> shown;
                const std::string error = failure.pulls ? "" : ErrorOf([&] { shown = rig->Inventory(); });
                return error + testing::PrintToString(shown);
            },
            again);
    }

    /// Changes and unblocks the PINs, pulling the card at each command.
    void SweepPinChanges() {
        const sim::Bytes fresh = rig->card.Snapshot();
        // A card that unblocks only a blocked PIN starts that change with one.
        sim::Bytes blocked = fresh;
        if (rig->UnblocksOnlyBlockedPins()) {
            Begin(fresh);
            for (int tries = 0; tries < 16 && ErrorOf([&] { token->VerifyUserPin(Blob("000000")); }) != "PIN locked";) {
                ++tries;
            }
            blocked = rig->card.Snapshot();
        }
        std::vector<Write> changes = {
            {"user PIN", [&] { token->ChangeUserPin(Blob(rig->Family().userPin), Blob("654321")); }}};
        if (rig->Family().changesSOPin) {
            changes.push_back({"SO PIN", [&] { token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321")); }});
        }
        changes.push_back({"unblock", [&] { token->UnlockUserPin(Blob(test::kSoPin), Blob("654321")); }});
        for (const Write& change : changes) {
            SCOPED_TRACE(change.name);
            const sim::Bytes& start = std::string_view(change.name) == "unblock" ? blocked : fresh;
            Begin(start);
            const Set before = Pins();
            change.run();
            const Set after = Pins();
            ASSERT_NE(after, before);
            // The card as the last failure left it, and whether every place holds the old PIN there.
            sim::Bytes left;
            bool holdsTheOld = false;
            const auto check = [&](bool succeeded) {
                left = rig->card.Snapshot();
                const Set found = Pins();
                holdsTheOld = !succeeded && found == before;
                if (succeeded) {
                    EXPECT_EQ(found, after);
                }
                // A card that keeps a PIN in two places changes them one after the other.
                EXPECT_EQ(found.size(), before.size())
                    << testing::PrintToString(found) << testing::PrintToString(before);
                EXPECT_THAT(Without(Without(found, before), after), IsEmpty());
                // Where the card refused a command, the places that the change had set already take the old value back,
                // so that one value opens them all; an unblock knows no old value to set back.
                if (!failure.pulls && std::string_view(change.name) != "unblock") {
                    EXPECT_TRUE(found == before || found == after)
                        << testing::PrintToString(found) << testing::PrintToString(before);
                }
                // Where every place holds one value, it logs in to a new token: the new user PIN once the change
                // is whole, else the old one, but after an unblock that a blocked PIN did not get.
                const bool changesUserPin = std::string_view(change.name) != "SO PIN";
                const bool wasBlocked = std::string_view(change.name) == "unblock" && rig->UnblocksOnlyBlockedPins();
                std::optional<std::string_view> logsIn;
                if (found == after) logsIn = changesUserPin ? "654321" : rig->Family().userPin;
                if (found == before && !wasBlocked) logsIn = rig->Family().userPin;
                rig->reader.Reinsert();
                const auto opened = test::Downcast<SCardToken>(test::OpenAnyToken());
                if (!logsIn) return;
                if (rig->Family().beforeLogin) rig->Family().beforeLogin(*opened);
                EXPECT_EQ(ErrorOf([&] { opened->VerifyUserPin(Blob(*logsIn)); }), "no error") << *logsIn;
            };
            // Where the failure left the old PIN, its user changes it once more, as a healthy card takes it.
            FailAtEveryCommand(start, change.run, check, [&] {
                if (!holdsTheOld) return test::RunAgain();
                Begin(left);
                return test::RunAgain{change.run, [&] { EXPECT_EQ(Pins(), after); }};
            });
        }
    }

    void Begin(const sim::Bytes& snapshot) {
        rig->card.Restore(snapshot);
        token = &rig->Reopen();
    }

    /// Runs each object write of a filled card, pulling the card at each command. On a card that `takesKeys`, a new
    /// key is written after each, and must not end a key that the card still holds.
    void SweepObjectWrites(bool takesKeys) {
        rig->Fill();
        if (takesKeys) rig->WriteKey(1);
        const sim::Bytes filled = rig->card.Snapshot();
        const Set keys = PrivateKeys();
        const Set objects = Objects();
        // Where keys have fixed places, even a new one ends another.
        Set displaced;
        if (takesKeys) {
            rig->WriteKey(2);
            displaced = Without(keys, PrivateKeys());
            ASSERT_LT(displaced.size(), keys.size());
        }

        std::vector<Write> writes = rig->GrowingWrites();
        for (const Write& write : rig->OtherWrites()) writes.push_back(write);
        for (const Write& write : writes) {
            SCOPED_TRACE(write.name);
            Begin(filled);
            write.run();
            const size_t keysWhenDone = PrivateKeys().size();
            const Set ended = Without(keys, PrivateKeys());
            ASSERT_EQ(ended.size(), write.keysEnded - write.keysKept);
            const Set done = Objects();
            const Set untouched = Without(objects, Without(objects, done));
            // Those that the card keeps until the next key takes their place.
            Set kept;
            if (write.keysKept) {
                // One new key for each, where new keys take the places of deleted ones.
                for (size_t number = 2; number < 2 + write.keysKept; ++number) rig->WriteKey(number);
                kept = Without(Without(Without(keys, ended), displaced), PrivateKeys());
                ASSERT_EQ(kept.size(), write.keysKept);
            }

            // The last run's card as the failure left it, what it shows and the private keys that it holds.
            sim::Bytes left;
            Set found;
            size_t keysLeft = 0;
            const size_t keysAdded = keysWhenDone + ended.size() - keys.size();
            const Set added = Without(done, objects);
            const Set deleted = Without(objects, done);
            // What a healthy write leaves on the card as the failure left it: a write that adds objects adds them to
            // what shows, even where the failure left them shown already; one that changes an object leaves the others
            // as they show; a deletion leaves nothing of what it deletes. Each changes no more of the others than a
            // healthy write changes on the filled card.
            const auto checkAgain = [&] {
                const Set written = Objects();
                const Set shown = Without(found, objects);
                const auto told = [&] {
                    return "new after the failure: " + testing::PrintToString(shown) +
                           "\nafter the write again: " + testing::PrintToString(Without(written, found));
                };
                EXPECT_LE(PrivateKeys().size(), keysLeft + keysAdded);
                // Whether the card shows an object of the kind and with the value of this line: its kind is what a line
                // tells before the first number, its value what follows " = ".
                const auto shape = [](const std::string& line) {
                    const size_t value = line.find(" = ");
                    return line.substr(0, line.find_first_of("0123456789")) +
                           (value == std::string::npos ? "" : line.substr(value));
                };
                const auto showsLike = [&](const Set& lines, const std::string& line) {
                    return std::any_of(lines.begin(), lines.end(),
                                       [&](const std::string& other) { return shape(other) == shape(line); });
                };
                if (!rig->KeepsOtherEntries() &&
                    (!Without(untouched, found).empty() || found.size() < std::min(objects.size(), done.size()))) {
                    // A directory rewritten whole that a pull cut short may have lost the entries of others; the write
                    // again need not bring them back, and loses no more of them. Where keys have fixed places, its key
                    // may take the place of one that is no longer listed. What an adding write adds shows all the same.
                    EXPECT_THAT(Without(Without(untouched, Without(untouched, found)), written), IsEmpty()) << told();
                    if (done.size() > objects.size()) {
                        for (const std::string& line : added)
                            EXPECT_TRUE(showsLike(written, line)) << line << "\n" << told();
                    }
                    return;
                }
                EXPECT_THAT(Without(Without(Without(Without(keys, ended), displaced), kept), PrivateKeys()), IsEmpty());
                if (done.size() > objects.size()) {
                    // What the failure left shown may be taken over, or be written again the same.
                    const size_t healthy = found.size() + done.size() - objects.size();
                    EXPECT_THAT(Without(Without(Without(found, written), shown), deleted), IsEmpty()) << told();
                    EXPECT_LE(written.size(), healthy) << told();
                    EXPECT_GE(written.size() + shown.size(), healthy) << told();
                    // And what it writes is of a kind that a healthy write adds, with the value that it adds.
                    for (const std::string& line : Without(written, found)) {
                        EXPECT_TRUE(showsLike(added, line)) << line << "\n" << told();
                    }
                } else if (done.size() == objects.size()) {
                    // An object that the failure left neither old nor new may have lost what the write keeps of it; a
                    // value may go to another place than the file that the failure left.
                    if (Without(shown, added).empty()) {
                        for (const std::string& line : Without(added, written)) {
                            const size_t value = line.find(" = ");
                            const auto holds = [&](const std::string& other) {
                                return value != std::string::npos && other.ends_with(line.substr(value));
                            };
                            EXPECT_TRUE(std::any_of(written.begin(), written.end(), holds)) << line << "\n" << told();
                        }
                    }
                    EXPECT_EQ(written.size(), found.size()) << told();
                    EXPECT_LE(Without(found, written).size(), added.size()) << told();
                } else {
                    EXPECT_LE(Without(written, found).size(), added.size()) << told();
                    EXPECT_EQ(Without(deleted, written), deleted) << told();
                    EXPECT_LE(Without(found, written).size(), deleted.size()) << told();
                }
            };
            // A write that a failure leaves without room to run it again is given nothing to run again (see
            // `Write::runsAgain`).
            const auto runAgain = [&] {
                rig->card.Restore(left);
                rig->Reopen();
                // A write is run again only on what shows still.
                if (write.shows ? !write.shows() : write.deletes && Without(deleted, found).size() == deleted.size()) {
                    return test::RunAgain();
                }
                return test::RunAgain{write.again ? write.again : write.run, checkAgain};
            };
            FailAtEveryCommand(
                filled, write.run,
                [&](bool succeeded) {
                    left = rig->card.Snapshot();
                    // A card that refused a command is still there, and the token shows what it holds.
                    if (!failure.pulls) {
                        const std::vector<std::string> shown = rig->Inventory();
                        rig->Reopen();
                        EXPECT_EQ(shown, rig->Inventory());
                    }
                    found = Objects();
                    keysLeft = PrivateKeys().size();
                    // A card that answered may have had the object put in another place, or named anew.
                    if (succeeded && failure.pulls) {
                        EXPECT_EQ(found, done);
                    }
                    if (succeeded) {
                        EXPECT_EQ(found.size(), done.size());
                        EXPECT_EQ(PrivateKeys().size(), keysWhenDone);
                        EXPECT_EQ(Without(keys, PrivateKeys()), ended);
                    }
                    if (!rig->RewritesDirectories()) {
                        EXPECT_THAT(Without(untouched, found), IsEmpty());
                    }
                    if (write.keepsObjects) {
                        EXPECT_EQ(found.size(), objects.size());
                    }
                    EXPECT_THAT(Without(Without(keys, ended), PrivateKeys()), IsEmpty());
                    if (!takesKeys) return;

                    rig->WriteKey(2);
                    EXPECT_THAT(Without(Without(Without(Without(keys, ended), displaced), kept), PrivateKeys()),
                                IsEmpty());
                    if (displaced.empty()) {
                        EXPECT_THAT(Without(Objects(), found), Not(IsEmpty()));
                    }
                },
                write.runsAgain ? std::function<test::RunAgain()>(runAgain) : nullptr);
        }
    }

    SCardToken* token = nullptr;
    test::Failure failure = test::kPull;
};

TEST_P(PulledToken, KeepsItsOtherKeysAndTakesANewOne) {
    SweepObjectWrites(true);
}

TEST_P(PulledToken, HasTheOldPinsOrTheNewOnesWithAllTheirTries) {
    SweepPinChanges();
}

// The same, with a card that fails one command and answers the others; each failure a test of its own, to spread them.
TEST_P(PulledToken, KeepsItsOtherKeysWhenTheCardFailsACommand) {
    failure = test::kCardError;
    SweepObjectWrites(true);
}

TEST_P(PulledToken, KeepsItsOtherKeysWhenTheCardsMemoryFails) {
    failure = test::kMemoryFailure;
    SweepObjectWrites(true);
}

TEST_P(PulledToken, HasTheOldPinsOrTheNewOnesWhenTheCardFailsACommand) {
    failure = test::kCardError;
    SweepPinChanges();
}

TEST_P(PulledToken, HasTheOldPinsOrTheNewOnesWhenTheCardsMemoryFails) {
    failure = test::kMemoryFailure;
    SweepPinChanges();
}

/// For a card whose keys cannot be written: its PINs and its other objects.
class PulledPins : public PulledToken {};

TEST_P(PulledPins, HasTheOldPinsOrTheNewOnesWithAllTheirTries) {
    SweepPinChanges();
}

TEST_P(PulledPins, KeepsItsKeysAndOtherObjects) {
    SweepObjectWrites(false);
}

TEST_P(PulledPins, HasTheOldPinsOrTheNewOnesWhenTheCardFailsACommand) {
    failure = test::kCardError;
    SweepPinChanges();
}

TEST_P(PulledPins, HasTheOldPinsOrTheNewOnesWhenTheCardsMemoryFails) {
    failure = test::kMemoryFailure;
    SweepPinChanges();
}

TEST_P(PulledPins, KeepsItsKeysAndOtherObjectsWhenTheCardFailsACommand) {
    failure = test::kCardError;
    SweepObjectWrites(false);
}

TEST_P(PulledPins, KeepsItsKeysAndOtherObjectsWhenTheCardsMemoryFails) {
    failure = test::kMemoryFailure;
    SweepObjectWrites(false);
}

const auto kPKCS15 = testing::ValuesIn(RowsOf<test::PKCS15Card>(test::PKCS15Families()));
const auto kFinEID = testing::ValuesIn(
    RowsOf<test::FinEIDCard>({test::FinEIDFamily("Jcop", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41)})}));
const auto kZr = testing::ValuesIn(RowsOf<test::ZrCard>(test::ZrFamilies()));
const auto kCardOSPKCS15 = testing::ValuesIn(RowsOf<test::PKCS15Card>(test::CardOSPKCS15Families()));
const auto kTimeCOSPKCS15 = testing::ValuesIn(RowsOf<test::PKCS15Card>(test::TimeCOSPKCS15Families()));
const auto kStarcosPKCS15 = testing::ValuesIn(RowsOf<test::PKCS15Card>(test::StarcosPKCS15Families()));
const auto kAet = testing::ValuesIn(RowsOf<test::PKCS15Card>(test::AetFamilies()));
const auto kCardOSZr = testing::ValuesIn(RowsOf<test::ZrCard>(test::CardOSZrFamilies()));
const auto kStarcosZr = testing::ValuesIn(RowsOf<test::ZrCard>(test::StarcosZrFamilies()));
const auto kCardOSECZr = testing::ValuesIn(RowsOf<test::ZrCard>({test::CardOSM4ECZrFamily()}));
const auto kAcosZr = testing::ValuesIn(RowsOf<test::ZrCard>(test::AcosZrFamilies()));
const auto kGdo = testing::ValuesIn(RowsOf<test::GdoCard>({test::GdoFamily()}));
const auto kCardOSCns = testing::ValuesIn(RowsOf<test::ZrCard>({test::CardOSCnsFamily()}));
const auto kAcosEdu = testing::ValuesIn(RowsOf<test::EduCard>({test::EduFamily()}));
const auto kCnsApplet = testing::ValuesIn(RowsOf<test::ZrCard>(test::CnsAppletFamilies()));

INSTANTIATE_TEST_SUITE_P(PKCS15, WritableToken, kPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(FinEID, WritableToken, kFinEID, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Zr, WritableToken, kZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSPKCS15, WritableToken, kCardOSPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(TimeCOSPKCS15, WritableToken, kTimeCOSPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosPKCS15, WritableToken, kStarcosPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Aet, WritableToken, kAet, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSZr, WritableToken, kCardOSZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosZr, WritableToken, kStarcosZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSECZr, WritableToken, kCardOSECZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(AcosZr, WritableToken, kAcosZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Gdo, WritableToken, kGdo, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSCns, WritableToken, kCardOSCns, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(AcosEdu, WritableToken, kAcosEdu, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CnsApplet, WritableToken, kCnsApplet, test::kFamilyName);

INSTANTIATE_TEST_SUITE_P(PKCS15, PulledToken, kPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(FinEID, PulledToken, kFinEID, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Zr, PulledToken, kZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSPKCS15, PulledToken, kCardOSPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(TimeCOSPKCS15, PulledToken, kTimeCOSPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosPKCS15, PulledToken, kStarcosPKCS15, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Aet, PulledToken, kAet, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSZr, PulledToken, kCardOSZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosZr, PulledToken, kStarcosZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSECZr, PulledToken, kCardOSECZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSCns, PulledToken, kCardOSCns, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CnsApplet, PulledToken, kCnsApplet, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(AcosZr, PulledToken, kAcosZr, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Gdo, PulledToken, kGdo, test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(PIV, PulledToken, testing::ValuesIn(RowsOf<test::PIVCard>(test::PIVFamilies())),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(PlusID, PulledToken, testing::ValuesIn(RowsOf<test::PKCS15Card>({[] {
                             // Its ODF takes no write: a directory that changes is made anew in its file.
                             test::CardFamily family = test::PlusIdFamily("PlusID", test::InstallPlusIdPKCS15);
                             family.losesOtherEntries = true;
                             return family;
                         }()})),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(PlusIDZr, PulledToken,
                         testing::ValuesIn(RowsOf<test::ZrCard>({test::PlusIdFamily("PlusIDZr",
                                                                                    test::InstallPlusIdZr)})),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(AcosEdu, PulledPins, kAcosEdu, test::kFamilyName);

}  // namespace
}  // namespace tul
