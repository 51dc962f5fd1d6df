#include "lib/tokens/acos/acos_edu_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/core/certificate.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"
#include "tests/lib/tokens/acos/edu_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"
#include "tests/support/sweep.h"

namespace tul {
namespace {

using test::AcosReader;
using test::CardErrorOf;
using test::ErrorOf;
namespace edu = sim::acos::edu;

struct EduCard {
    explicit EduCard(bool magic = true, bool open = true)
        : c([&] {
              auto made = sim::acos::MakeBlankCard({.verifyP1 = 0x20});
              magic ? sim::acos::IssueEdu(*made) : sim::acos::IssueFreshEdu(*made);
              return made;
          }()) {
        if (open) Reopen();
    }

    ACOSeduProfile& Reopen() {
        token.reset();
        ACOS& os = c.Reopen();
        EXPECT_TRUE(DetectACOSeduProfile(os));
        token = std::make_unique<ACOSeduProfile>(os);
        return *token;
    }

    /// Runs the operation on the card as it was at `start`, with each fault at each of its commands in turn, and hands
    /// `check` the fault's name and what the operation threw ("no error" when it ran whole).
    void FailEachCommand(const sim::Bytes& start, const std::function<void()>& operation,
                         const std::function<void(std::string_view fault, const std::string& error)>& check) {
        for (const auto& [name, fault] : test::CardFaults()) {
            bool struck = true;
            for (size_t command = 0; struck; ++command) {
                SCOPED_TRACE(std::string(name) + " at command " + std::to_string(command));
                c.card.Restore(start);
                Reopen();
                struck = false;
                c.card.InjectAfter(command, [&, fault = fault](const auto& execute) {
                    struck = true;
                    return fault(execute);
                });
                const std::string error = ErrorOf(operation);
                c.card.ClearFaults();
                check(name, error);
            }
        }
    }

    /// Puts that store on the card, over both of its files.
    void Store(const Blob& store) {
        for (const uint16_t file : {edu::kStoreFront, edu::kStoreBack}) {
            const size_t at = file == edu::kStoreFront ? 0 : edu::kStorePartSize;
            c.card.Acos()
                .Files()
                .Find({edu::kDirectory, file})
                ->content.assign(store.begin() + static_cast<ptrdiff_t>(at),
                                 store.begin() + static_cast<ptrdiff_t>(at + edu::kStorePartSize));
        }
    }

    /// The key of that certificate slot (0 or 1).
    TokenKey& Key(size_t slot) { return test::KeyOfSlot(*token, slot); }

    Blob Stored(uint16_t file) {
        const sim::Bytes& content = c.card.Acos().Files().Find({edu::kDirectory, file})->content;
        return Blob(content.begin(), content.end());
    }

    test::Sandbox sandbox;
    AcosReader c;
    std::unique_ptr<ACOSeduProfile> token;
};

TEST(ACOSeduProfile, ReplacesACertificateInItsKeysSlotOnlyWhenTheCardHasTakenIt) {
    EduCard card;
    ACOSeduProfile& token = card.Reopen();
    ASSERT_EQ(token.GetTokenKeyCount(), 2U);
    ASSERT_EQ(token.GetCertificateCount(), 2U);
    const Blob demo = token.GetCertificate(0).value;
    EXPECT_EQ(card.Key(0).GetCertificate(), demo);
    EXPECT_TRUE(card.Key(1).GetCertificate().empty());
    // Each public key is in the key's own file: the second key has no certificate to take it from.
    ASSERT_NE(card.Key(1).GetPublicKey(), nullptr);
    EXPECT_EQ(card.Key(0).GetPublicKey()->GetBlobParam(KeyParam::Modulus),
              Certificate("X509", demo).CreatePublicKey()->GetBlobParam(KeyParam::Modulus));
    card.Key(0).SetParam(KeyParam::Pin, Blob(sim::acos::kUserPin));
    test::ExpectSignsAndDecrypts(card.Key(0), test::OpenSslKey::FromCertificate(demo));

    // Into the second key's slot, found by the certificate's public key.
    const test::OpenSslKey second = test::PublicHalfOf(card.Key(1));
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("for key 2");
    EXPECT_EQ(ErrorOf([&] { token.WriteCertificate(certificate, nullptr); }),
              "could not match certificate to a ACOS.edu key");
    const int32_t free = token.GetFree();
    token.WriteCertificate(certificate, &card.Key(1));
    EXPECT_EQ(token.GetFree(), free - static_cast<int32_t>(certificate.size()));
    card.Reopen();
    EXPECT_EQ(card.Key(1).GetCertificate(), certificate);
    EXPECT_EQ(card.Key(0).GetCertificate(), demo);
    EXPECT_EQ(card.token->GetFree(), free - static_cast<int32_t>(certificate.size()));

    // Too large for the store, or refused by the card: memory and card keep the old one.
    const Blob before = card.Stored(edu::kStoreFront) + card.Stored(edu::kStoreBack);
    const Blob tooLarge(static_cast<size_t>(card.token->GetFree()) + certificate.size() + 1, 0x30);
    EXPECT_EQ(ErrorOf([&] { card.token->WriteCertificate(tooLarge, &card.Key(1)); }),
              "the certificate is too large for the ACOS.edu");
    card.sandbox.Set("ACOS_EDU_ACCESS_CODE", "0102030405060708");
    EXPECT_EQ(ErrorOf([&] { card.token->WriteCertificate(Blob{}, &card.Key(1)); }),
              "login to change the certificates failed");
    EXPECT_EQ(card.token->GetCertificate(1).value, certificate);
    EXPECT_EQ(card.Stored(edu::kStoreFront) + card.Stored(edu::kStoreBack), before);
    card.sandbox.Set("ACOS_EDU_ACCESS_CODE", edu::kAccessCode);

    // An empty certificate empties the slot.
    card.token->WriteCertificate(Blob{}, &card.Key(1));
    EXPECT_EQ(card.token->GetFree(), free);
    card.Reopen();
    EXPECT_TRUE(card.Key(1).GetCertificate().empty());
}

TEST(ACOSeduProfile, KeepsEachCertificateWholeWhereverTheCardFailsOrIsPulled) {
    EduCard card;
    const Blob demo = card.token->GetCertificate(0).value;
    const Blob second = test::OpenSslKey::Rsa(1024).Certificate("second");
    const Blob longer = test::OpenSslKey::Rsa(2048).Certificate("longer");
    // With it in slot 2, the store has no room for a second copy of it beside the longer one.
    const Blob large = test::OpenSslKey::Rsa(3072).Certificate("large");
    ASSERT_GT(longer.size() + 2 * large.size(), 2 * edu::kStorePartSize);
    const Blob none;
    const struct {
        const char* name;
        Blob first, second;
        size_t slot;
        Blob written;
        // What each slot may show after a pull: the old certificate, the new one, or, where the slot changes or slot 2
        // moves without room for a copy, none.
        std::vector<Blob> mayShow[2];
    } kCases[] = {
        {"second replaced", demo, second, 1, longer, {{demo}, {second, longer}}},
        {"second emptied", demo, second, 1, none, {{demo}, {second, none}}},
        {"first replaced, second moved", demo, second, 0, longer, {{demo, none, longer}, {second}}},
        {"first emptied, second moved", demo, second, 0, none, {{demo, none}, {second}}},
        {"first written behind nothing", none, second, 0, demo, {{none, demo}, {second, none}}},
        {"first replaced, second too large to copy", demo, large, 0, longer, {{demo, none, longer}, {large, none}}},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        card.Reopen();
        card.token->WriteCertificate(row.first, &card.Key(0));
        card.token->WriteCertificate(row.second, &card.Key(1));
        const sim::Bytes start = card.c.card.Snapshot();
        // The store as a write that nobody interrupts leaves it.
        card.Reopen();
        card.token->WriteCertificate(row.written, &card.Key(row.slot));
        const Blob whole = card.Stored(edu::kStoreFront) + card.Stored(edu::kStoreBack);

        const auto write = [&] { card.token->WriteCertificate(row.written, &card.Key(row.slot)); };
        // Whether the failure left the other slot's certificate as it was.
        bool otherKept = false;
        const auto again = test::OncePerCard(card.c.card, [&] {
            card.Reopen();
            return test::RunAgain{write, [&] {
                                      // The write done again leaves the store as if nothing had happened, unless the
                                      // other slot was lost.
                                      ACOSeduProfile& token = card.Reopen();
                                      EXPECT_EQ(token.GetCertificate(row.slot).value, row.written);
                                      if (otherKept) {
                                          EXPECT_EQ(card.Stored(edu::kStoreFront) + card.Stored(edu::kStoreBack),
                                                    whole);
                                      }
                                  }};
        });
        for (const test::Failure& failure : test::Failures()) {
            SCOPED_TRACE(failure.name);
            test::FailAtEveryCommand(
                card.c.card, failure,
                [&] {
                    card.c.card.Restore(start);
                    card.Reopen();
                },
                write,
                [&](bool written, const std::string& /*lastDone*/) {
                    ACOSeduProfile& token = card.Reopen();
                    for (size_t slot = 0; slot < 2; ++slot) {
                        EXPECT_THAT(row.mayShow[slot], testing::Contains(token.GetCertificate(slot).value)) << slot;
                    }
                    if (written) {
                        EXPECT_EQ(token.GetCertificate(row.slot).value, row.written);
                    }
                    EXPECT_EQ(
                        token.GetFree() + token.GetCertificate(0).value.size() + token.GetCertificate(1).value.size(),
                        2 * edu::kStorePartSize - 8 - edu::kTrailer.size() / 2);
                    otherKept = token.GetCertificate(1 - row.slot).value == (row.slot == 0 ? row.second : row.first);
                },
                {}, again);
        }
    }
}

TEST(ACOSeduProfile, ShowsWhatTheCardHoldsWhenItTakesNoMoreWrites) {
    EduCard card;
    const Blob demo = card.token->GetCertificate(0).value;
    const Blob second = test::OpenSslKey::Rsa(1024).Certificate("second");
    const Blob longer = test::OpenSslKey::Rsa(2048).Certificate("longer");
    card.token->WriteCertificate(second, &card.Key(1));
    const sim::Bytes start = card.c.card.Snapshot();
    const struct {
        const char* name;
        size_t slot;
        Blob written;
    } kCases[] = {{"second replaced", 1, longer}, {"first replaced", 0, longer}, {"first emptied", 0, Blob{}}};
    for (const auto& row : kCases) {
        // The card takes so many updates and refuses every one after them, those that would give the old store back
        // too.
        test::Sweep sweep;
        bool refused = true;
        for (size_t taken = 0; refused; ++taken) {
            sweep.Run(
                [&] { return std::string(row.name) + ", " + std::to_string(taken) + " updates taken"; },
                [&] {
                    refused = false;
                    card.c.card.Restore(start);
                    card.Reopen();
                    size_t left = taken;
                    card.c.card.InjectOn(
                        "00d6",
                        [&](const auto& execute) -> std::optional<sim::Bytes> {
                            refused = left == 0;
                            if (refused) return sim::fault::Status(sw::MemoryFailure)(execute);
                            --left;
                            return execute();
                        },
                        1000);
                    const std::string error =
                        CardErrorOf([&] { card.token->WriteCertificate(row.written, &card.Key(row.slot)); });
                    card.c.card.ClearFaults();
                    if (!refused) return;
                    EXPECT_EQ(error, "update binary error, ACOS::UpdateBinary, 6581");
                    const Blob shown[] = {card.token->GetCertificate(0).value, card.token->GetCertificate(1).value};
                    const int32_t free = card.token->GetFree();
                    card.Reopen();
                    EXPECT_EQ(card.token->GetCertificate(0).value, shown[0]);
                    EXPECT_EQ(card.token->GetCertificate(1).value, shown[1]);
                    EXPECT_EQ(card.token->GetFree(), free);
                });
            card.c.card.ClearFaults();
        }
    }
}

TEST(ACOSeduProfile, OpensOnlyAStoreWhoseHeaderItKnows) {
    EduCard card;
    const Blob demo = card.token->GetCertificate(0).value;
    const Blob trailer = hex2blob(edu::kTrailer);
    // Slot 2 holds a DER element that takes all the room left.
    const size_t rest = 2 * edu::kStorePartSize - 8 - demo.size() - trailer.size();
    const Blob filler = hex2blob("0482") + short2blob(static_cast<uint16_t>(rest - 4)) + Blob(rest - 4, 0x00);
    const auto store = [&](std::string_view start, size_t second) {
        Blob header = hex2blob(start);
        header += Blob{static_cast<uint8_t>(demo.size()), static_cast<uint8_t>(demo.size() >> 8)};
        header += Blob{static_cast<uint8_t>(second), static_cast<uint8_t>(second >> 8)};
        header += Blob{static_cast<uint8_t>(trailer.size()), 0x00};
        return header + demo + filler + trailer;
    };
    const struct {
        const char* name;
        Blob store;
        const char* error;
    } kCases[] = {
        {"version 2", store("ed02", rest), "ACOS.edu certificate file version not supported"},
        {"lengths past the trailer", store("ed01", rest + 1), "ACOS.edu certificate header information inconsistent"},
        {"lengths up to the trailer", store("ed01", rest), "no error"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        card.Store(row.store);
        EXPECT_EQ(ErrorOf([&] { card.Reopen(); }), row.error);
    }
    // The full store: the certificate of slot 2 goes back into the room that it leaves, and not a byte more.
    EXPECT_EQ(card.token->GetFree(), 0);
    EXPECT_EQ(card.token->GetCertificate(1).value, filler);
    card.token->WriteCertificate(Blob{}, &card.Key(1));
    EXPECT_EQ(card.token->GetFree(), static_cast<int32_t>(rest));
    EXPECT_EQ(ErrorOf([&] { card.token->WriteCertificate(filler + Blob{0x00}, &card.Key(1)); }),
              "the certificate is too large for the ACOS.edu");
    card.token->WriteCertificate(filler, &card.Key(1));
    EXPECT_EQ(card.token->GetFree(), 0);
    card.Reopen();
    EXPECT_EQ(card.token->GetCertificate(1).value, filler);
    EXPECT_EQ(card.token->GetCertificate(0).value, demo);
}

TEST(ACOSeduProfile, SetsUpTheStoreOfAFreshCardAndTakesACertificateAtOnce) {
    EduCard card(false, false);
    const sim::Bytes fresh = card.c.card.Snapshot();
    const struct {
        const char* refused;
        const char* error;
    } kRefusals[] = {
        {"00202087", "login to change certificates failed, ACOSeduProfile::Init(), 6982"},
        {"80243085", "setting private key PIN 1 failed, ACOSeduProfile::Init(), 6982"},
        {"80243086", "setting private key PIN 2 failed, ACOSeduProfile::Init(), 6982"},
    };
    for (const auto& row : kRefusals) {
        SCOPED_TRACE(row.refused);
        card.c.card.Restore(fresh);
        card.c.card.InjectOn(row.refused, sim::fault::Status(sw::SecurityNotSatisfied));
        EXPECT_EQ(CardErrorOf([&] { card.Reopen(); }), row.error);
        card.c.card.ClearFaults();
    }

    card.c.card.Restore(fresh);
    card.Reopen();
    EXPECT_EQ(card.Stored(edu::kStoreFront).slice(0, 8), hex2blob("ED01000000000000"));
    EXPECT_TRUE(card.token->GetCertificate(0).value.empty());
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("for key 1");
    card.token->WriteCertificate(certificate, &card.Key(0));
    card.Reopen();
    EXPECT_EQ(card.Key(0).GetCertificate(), certificate);
    // The private-key PINs now hold the initial PIN.
    const Blob initial = hex2blob(edu::kInitialPin) + Blob(4, 0xFF);
    for (const char* pin : {"80243085", "80243086"}) EXPECT_EQ(card.c.Send(pin, initial + initial), sw::Ok) << pin;

    // A card that forgets the access code once DF A3 is left, as the PINs are set from there, still takes the header.
    card.c.card.Restore(fresh);
    card.c.card.InjectOn(
        "00a4000c023f00",
        [&](const auto& execute) -> std::optional<sim::Bytes> {
            sim::Bytes answer = execute();
            test::AcosOf(card.c.card).SecurityOf(edu::kDirectory).verified.erase(edu::kAccessCodePin);
            return answer;
        },
        100);
    EXPECT_EQ(CardErrorOf([&] { card.Reopen(); }), "no error");
    card.c.card.ClearFaults();
    EXPECT_EQ(card.Stored(edu::kStoreFront).slice(0, 8), hex2blob("ED01000000000000"));
}

TEST(ACOSeduProfile, OpensAFreshCardPulledWhileItIsSetUpWithThePinsOfTheIssuer) {
    EduCard card(false, false);
    const sim::Bytes fresh = card.c.card.Snapshot();
    card.Reopen();
    const std::set<std::string> pins = test::AcosPins(card.c.card);
    ACOS* os = nullptr;
    // Pulled at every command, and again at every command of the setting up that the next opening does from there. The
    // check opens the card again itself, which is what a user does after such a pull: nothing more is run again.
    std::function<void(const sim::Bytes&, int)> sweep = [&](const sim::Bytes& from, int pulls) {
        test::PullAtEveryCommand(
            card.c.card,
            [&] {
                card.c.card.Restore(from);
                card.token.reset();
                os = &card.c.Reopen();
                EXPECT_TRUE(DetectACOSeduProfile(*os));
            },
            [&] { card.token = std::make_unique<ACOSeduProfile>(*os); },
            [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
                const sim::Bytes torn = card.c.card.Snapshot();
                if (pulls > 1 && card.Stored(edu::kStoreFront)[0] != 0xED) sweep(torn, pulls - 1);
                card.c.card.Restore(torn);
                // Set up or fresh still: never a store whose keys open to the transport value, nor a try lost.
                EXPECT_EQ(ErrorOf([&] { card.Reopen(); }), "no error");
                EXPECT_EQ(test::AcosPins(card.c.card), pins);
                EXPECT_EQ(card.Stored(edu::kStoreFront).slice(0, 8), hex2blob("ED01000000000000"));
            });
    };
    sweep(fresh, 2);
}

TEST(ACOSeduProfile, ChangesBothUserPinsOrNeitherWhereverTheCardFails) {
    EduCard card;
    const Blob oldPin(sim::acos::kUserPin), newPin("654321");
    const sim::Bytes start = card.c.card.Snapshot();
    const std::set<std::string> before = test::AcosPins(card.c.card);
    card.token->ChangeUserPin(oldPin, newPin);
    const std::set<std::string> after = test::AcosPins(card.c.card);
    ASSERT_NE(before, after);
    card.FailEachCommand(
        start, [&] { card.token->ChangeUserPin(oldPin, newPin); },
        [&](std::string_view name, const std::string& error) {
            const std::set<std::string> pins = test::AcosPins(card.c.card);
            if (error == "no error") {
                EXPECT_EQ(pins, after);
            } else if (name != "pulled") {
                // Each try that the card counted is given back by the value that it took.
                EXPECT_TRUE(pins == before || pins == after) << testing::PrintToString(pins);
            } else {
                // A card that has gone can't take the old PIN back: each PIN holds the old value or the new one.
                for (const std::string& pin : pins) EXPECT_TRUE(before.contains(pin) || after.contains(pin)) << pin;
            }
        });
}

TEST(ACOSeduProfile, UnblocksBothUserPinsWhenAnUnblockThatTheCardFailedIsRunAgain) {
    EduCard card;
    const Blob soPin(sim::acos::kSoPin), newPin("654321");
    const sim::Bytes start = card.c.card.Snapshot();
    card.token->UnlockUserPin(soPin, newPin);
    const std::set<std::string> unblocked = test::AcosPins(card.c.card);
    card.FailEachCommand(
        start, [&] { card.token->UnlockUserPin(soPin, newPin); },
        [&](std::string_view fault, const std::string& error) {
            // A PIN whose command the card fails is set once more, so that one value logs in to both keys; a card
            // that has gone keeps those that it had taken.
            if (fault != "pulled") {
                EXPECT_EQ(error, "no error");
            }
            if (error != "no error") {
                // The unblock asks for no old value: the same one again ends both PINs on the new value.
                card.Reopen();
                card.token->UnlockUserPin(soPin, newPin);
            }
            EXPECT_EQ(test::AcosPins(card.c.card), unblocked);
            card.token->VerifyUserPin(newPin);
        });
}

TEST(ACOSeduProfile, TellsOfAnUnblockThatTheCardFailsTwiceAtOneCommand) {
    // The PIN whose command fails again is not set, and the caller hears of it: only an unblock that ran whole
    // reports none, and the same unblock again ends both PINs on the new value.
    EduCard card;
    const Blob soPin(sim::acos::kSoPin), newPin("654321");
    const sim::Bytes start = card.c.card.Snapshot();
    card.token->UnlockUserPin(soPin, newPin);
    const std::set<std::string> unblocked = test::AcosPins(card.c.card);
    size_t failed = 0;
    for (size_t command = 0;; ++command) {
        SCOPED_TRACE(command);
        card.c.card.Restore(start);
        card.Reopen();
        bool struck = false;
        for (const size_t at : {command, command + 1}) {
            card.c.card.InjectAfter(at, [&](const auto& /*execute*/) {
                struck = true;
                return std::optional(sim::Hex("6F00"));
            });
        }
        const std::string error = CardErrorOf([&] { card.token->UnlockUserPin(soPin, newPin); });
        card.c.card.ClearFaults();
        if (!struck) break;
        if (error == "no error") {
            EXPECT_EQ(test::AcosPins(card.c.card), unblocked);
            continue;
        }
        ++failed;
        card.Reopen();
        card.token->UnlockUserPin(soPin, newPin);
        EXPECT_EQ(test::AcosPins(card.c.card), unblocked);
    }
    EXPECT_GT(failed, 0u);
}

TEST(ACOSeduProfile, WritesDataAreasWithinTheirLimitsAndRefusesTheSOPin) {
    EduCard card;
    // EF_ZMR is read only after the access code.
    EXPECT_EQ(card.token->GetDataObjectCount(), 2U);
    EXPECT_TRUE(card.token->GetDataObject(0).empty());
    // EF_User is written after a user PIN.
    card.token->VerifyUserPin(Blob(sim::acos::kUserPin));
    const struct {
        size_t kind;
        size_t size;
        const char* error;
    } kCases[] = {
        {2, 21, "bad object size"}, {3, 1, "bad object size"}, {0, 501, "bad object size"}, {2, 20, "no error"}};
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.size);
        EXPECT_EQ(ErrorOf([&] { card.token->UpdateData(row.kind, Blob(row.size, 0x5A)); }), row.error);
    }
    card.Reopen();
    EXPECT_EQ(card.token->GetDataObject(2), Blob(20, 0x5A));
    // A shorter value leaves nothing of the longer one behind it.
    card.token->VerifyUserPin(Blob(sim::acos::kUserPin));
    const Blob shorter = Blob("short") + Blob(15, 0x00);
    card.token->UpdateData(2, Blob("short"));
    EXPECT_EQ(card.token->GetDataObject(2), shorter);
    card.Reopen();
    EXPECT_EQ(card.token->GetDataObject(2), shorter);
    card.token->VerifyUserPin(Blob(sim::acos::kUserPin));
    card.token->DeleteObj(2);
    EXPECT_EQ(card.token->GetDataObject(2), Blob(20, 0x00));
    EXPECT_TRUE(card.token->GetDataObject(3).empty());
    EXPECT_EQ(ErrorOf([&] { card.token->DeleteObj(3); }), "bad object id");
    EXPECT_EQ(ErrorOf([&] { card.token->VerifySOPin(Blob{"12345678"}); }),
              "the SO PIN can not be verified on ACOS.edu cards");
    // A wrong PIN stops at the first user PIN.
    card.c.Sent();
    EXPECT_NE(ErrorOf([&] { card.token->VerifyUserPin(Blob{"999999"}); }), "no error");
    EXPECT_THAT(card.c.Sent("002020"), testing::ElementsAre(testing::StartsWith("00202083")));
    // A key checks its PIN before it refuses to be made.
    card.Key(0).SetParam(KeyParam::Pin, Blob{"999999"});
    EXPECT_NE(ErrorOf([&] { card.Key(0).Generate(nullptr); }), "function not supported");
    card.Key(0).SetParam(KeyParam::Pin, Blob(sim::acos::kUserPin));
    EXPECT_EQ(ErrorOf([&] { card.Key(0).Generate(nullptr); }), "function not supported");
    card.c.card.InjectOn("00a4000002dfa3", sim::fault::Status(0x6A82));
    EXPECT_EQ(CardErrorOf([&] { card.token->ResetSecurityState(); }),
              "could not change to ACOS.edu profile directory, SCardOS::SelectDataPath, 6a82");
}

TEST(ACOSeduProfile, KeepsADataAreaOldOrNewWhenTheCardRefusesAPieceOfIt) {
    EduCard card;
    const auto write = [&](const Blob& value) {
        // EF_Admin takes writes after the access code, which a certificate write presents.
        card.token->WriteCertificate(card.token->GetCertificate(0).value, &card.Key(0));
        card.token->UpdateData(1, value);
    };
    write(Blob(300, 0x11));
    const sim::Bytes start = card.c.card.Snapshot();
    const Blob old = card.Reopen().GetDataObject(1);
    const Blob value = Blob(400, 0x22) + Blob(100, 0x00);
    ASSERT_EQ(old.size(), value.size());

    const auto again = test::OncePerCard(card.c.card, [&] {
        card.Reopen();
        return test::RunAgain{[&] { write(Blob(400, 0x22)); },
                              [&] { EXPECT_EQ(card.Reopen().GetDataObject(1), value); }};
    });
    for (const test::Failure& failure : {test::kCardError, test::kMemoryFailure}) {
        const auto begin = [&] {
            card.c.card.Restore(start);
            card.Reopen();
        };
        test::FailAtEveryCommand(
            card.c.card, failure, begin, [&] { write(Blob(400, 0x22)); },
            [&](bool written, const std::string& /*lastDone*/) {
                const Blob found = card.Reopen().GetDataObject(1);
                EXPECT_TRUE(found == old || found == value) << blob2hex(found);
                if (written) {
                    EXPECT_EQ(found, value);
                }
            },
            {}, again);
    }
}

// A data area that the card fails to give (6F00, 6581, a pull) is told when the token is read: it would show empty,
// and a write after it would take the place of what it holds. One that the card refuses shows empty.
TEST(ACOSeduProfile, TellsAFailureInTheReadOfADataArea) {
    constexpr auto kSelectAdmin = "00a40000020006";
    EduCard card;
    // EF_Admin takes writes after the access code, which a certificate write presents.
    card.token->WriteCertificate(card.token->GetCertificate(0).value, &card.Key(0));
    card.token->UpdateData(1, Blob(300, 0x11));
    ASSERT_FALSE(card.Reopen().GetDataObject(1).empty());
    for (const test::Failure& failure : test::Failures()) {
        card.c.card.InjectOn(kSelectAdmin, failure.Fault());
        EXPECT_EQ(test::DeviceFailureOf([&] { card.Reopen(); }), "device failure") << failure.name;
        card.c.card.ClearFaults();
    }
    card.c.card.InjectOn(kSelectAdmin, sim::fault::Status(0x6982));
    EXPECT_TRUE(card.Reopen().GetDataObject(1).empty());
}

TEST(ACOSeduProfile, ClearsWholeAnAreaThatItCouldNotRead) {
    EduCard card;
    // The card shows and takes EF_ZMR only after its access code, which a certificate write presents.
    const auto openStore = [&] { card.token->WriteCertificate(card.token->GetCertificate(0).value, &card.Key(0)); };
    openStore();
    card.token->UpdateData(0, Blob("new ZMR"));
    card.Reopen();
    EXPECT_TRUE(card.token->GetDataObject(0).empty());
    EXPECT_EQ(CardErrorOf([&] { card.token->DeleteObj(0); }), "update binary error, ACOS::UpdateBinary, 6982");
    EXPECT_EQ(card.Stored(edu::kZmr).slice(0, 7), Blob("new ZMR"));
    openStore();
    card.token->DeleteObj(0);
    EXPECT_EQ(card.Stored(edu::kZmr), Blob(500, 0x00));
}

}  // namespace
}  // namespace tul
