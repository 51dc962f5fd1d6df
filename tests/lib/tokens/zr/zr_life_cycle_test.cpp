// What every family with the zr profile has to do.

#include <algorithm>
#include <set>

#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/zr_card.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::OpenSslKey;
using test::SmallKey;
using testing::ElementsAre;
using testing::IsEmpty;
using Type = ProfileObjectType;

// Each test takes its family from GetParam() and works through the inherited `token` and `card`.
// Reopen() puts a token read anew from the card in place of the old one. A check before it
// therefore sees what the writing token believes, and a check after it sees what the card really
// holds.
class WritableZrToken : public testing::TestWithParam<test::CardFamily>, public test::ZrCard {
protected:
    WritableZrToken() : ZrCard(GetParam()) {}

    // Asks the simulated application and not the token, so the figure also counts space that no
    // directory entry accounts for.
    size_t FreeMemory() { return Application().Files().FreeMemory(); }
    /// Runs each change on the card as it is now, and then fails the card at each of the change's commands: the card
    /// read anew holds each object, old or new, and the new ones if the change succeeded. After a failure that it told,
    /// the change runs once more on the card read anew, while that shows what it acts on, and leaves the new ones.
    void ExpectsOldOrNewAtEveryFailure(const std::vector<Write>& changes) {
        // The state that the caller has prepared is the start of each run below. The snapshot
        // brings back the card's side of it, and `before` is what the token shows of it.
        const sim::Bytes filled = card.Snapshot();
        const auto before = Inventory();
        for (const Write& change : changes) {
            SCOPED_TRACE(change.name);
            // Restore() and Reopen() go together: restoring the card alone would leave the token
            // with what it has read of the change before.
            card.Restore(filled);
            Reopen();
            change.run();
            Reopen();
            const auto done = Inventory();
            // The card's own container may be the default already.
            if (done == before) continue;
            // With A and B before and A and B' after, the set holds A, B and B'. An inventory line
            // carries the object's content, so a value that is half old and half new gives a line
            // that is not in the set.
            const std::set<std::string> either = [&] {
                std::set<std::string> lines(before.begin(), before.end());
                lines.insert(done.begin(), done.end());
                return lines;
            }();

            // Most failures give the card its old records back: the change runs again once on each card that they
            // leave.
            const auto again = test::OncePerCard(card, [&] {
                // The token must be read anew before `shows` is asked, because `shows` looks the
                // object up through the token and would otherwise answer from before the failure.
                Reopen();
                if (change.shows && !change.shows()) return test::RunAgain();
                return test::RunAgain{change.run, [&] {
                                          Reopen();
                                          EXPECT_EQ(Inventory(), done);
                                      }};
            });
            for (const test::Failure& failure : {test::kCardError, test::kMemoryFailure}) {
                // Puts card and token back before each failing run, so that the damage of one
                // failure is not carried into the next.
                const auto begin = [&] {
                    card.Restore(filled);
                    Reopen();
                };
                test::FailAtEveryCommand(
                    card, failure, begin, change.run,
                    [&](bool succeeded, const std::string&) {
                        Reopen();
                        std::vector<std::string> found;
                        // A card that cannot be read after the failure is reported here with the
                        // text of its error. The assertion leaves just this callback, and the
                        // remaining commands are still tried.
                        ASSERT_EQ(ErrorOf([&] { found = Inventory(); }), "no error");
                        // The loop below would accept an inventory that has lost a line, since the
                        // lines left are all known. The count catches that, and it is why the
                        // changes passed in may neither add nor remove objects.
                        EXPECT_EQ(found.size(), before.size());
                        for (const std::string& line : found) EXPECT_TRUE(either.contains(line)) << line;
                        // Old lines would pass the check above, but a change that reported success
                        // must have left the new ones.
                        if (succeeded) {
                            EXPECT_EQ(found, done);
                        }
                    },
                    {}, change.runsAgain ? again : nullptr);
            }
        }
    }
};

TEST_P(WritableZrToken, KeepsEveryKindOfObject) {
    const size_t bits = GetParam().maxRsaBits;
    const OpenSslKey peer = OpenSslKey::Rsa(static_cast<unsigned>(bits));
    const Blob certificate = peer.Certificate("imported");
    const size_t generated = GenerateKeyPair("generated", bits);
    const size_t imported = ImportKeyPair(peer, "imported");
    // The key is handed over with the certificate, which ties the two together: the label becomes
    // "certificate to imported", and the key gives the certificate back as a parameter below.
    token->WriteCertificate(certificate, &KeyAt(imported));
    const size_t open = WriteData("open", Blob("for all"));
    const size_t closed = WriteData("closed", Blob(600, 0x77), true);
    // An empty value is a case of its own: it must be listed and read back as empty, without an
    // error.
    const size_t empty = WriteData("empty", {});
    const auto written = Inventory();

    Reopen();
    // `written` comes from the token that did the writing, so equality shows that its own picture
    // and the card's content agree.
    EXPECT_EQ(Inventory(), written);
    EXPECT_EQ(token->ReadData(closed), Blob(600, 0x77));
    EXPECT_THAT(token->ReadData(empty), IsEmpty());
    EXPECT_EQ(token->ReadCertificateInfo(First(Type::Certificate)).label, "certificate to imported");
    EXPECT_EQ(KeyAt(imported).GetBlobParam(KeyParam::Certificate), certificate);
    // The generated pair has no certificate and must say so with an empty value, not with the one
    // that belongs to the imported pair.
    EXPECT_THAT(KeyAt(generated).GetBlobParam(KeyParam::Certificate), IsEmpty());
    EXPECT_EQ(KeyAt(generated).GetParam(KeyParam::KeySize), static_cast<int32_t>(bits));
    test::ExpectSignsAndDecrypts(KeyAt(generated), test::PublicHalfOf(KeyAt(generated)));
    test::ExpectSignsAndDecrypts(KeyAt(imported), peer);

    // Without a verified PIN the object written as private must be refused, while the open one
    // still reads.
    Reopen().ResetSecurityState();
    EXPECT_EQ(token->ReadData(open), Blob("for all"));
    EXPECT_THROW(token->ReadData(closed), SmartcardException);
}

TEST_P(WritableZrToken, EnciphersWithSecretKeysAfterReopening) {
    // A family without secret keys passes here without a check.
    if (!GetParam().hasSecretKeys) return;
    for (const auto& vector : test::CipherVectors()) {
        if (GetParam().desOnly && vector.cipher == std::string("AES")) continue;
        const size_t index = ImportSecretKey(vector.cipher, hex2blob(vector.key), vector.cipher);
        // Checked twice: first with the key as the import left it in the token, then with the key
        // as a new token finds it on the card.
        test::ExpectEnciphers(KeyAt(index), vector);
        Reopen();
        test::ExpectEnciphers(KeyAt(index), vector);
    }
}

TEST_P(WritableZrToken, MovesDataOnlyWhenTheyGrow) {
    // Leaves a free entry in front of the note's own. The growing update below must take this
    // entry, which is how the test can tell a move from a rewrite in place.
    const size_t hole = WriteData("deleted", Blob("x"));
    const size_t first = WriteData("note", Blob("short"), true);
    token->DeleteObj(hole);

    // The note grows from 5 bytes to 300 and so moves to `hole`. The two values of 3 bytes after
    // it fit and keep the index. A caller must therefore go on with the index that UpdateData
    // returns.
    const size_t moved = token->UpdateData(first, Blob(300, 0x11), true);
    EXPECT_EQ(moved, hole);
    EXPECT_EQ(token->UpdateData(moved, Blob("abc"), true), moved);
    // A value of the length just stored stays in the record that the longer one made.
    EXPECT_EQ(token->UpdateData(moved, Blob("xyz"), true), moved);
    EXPECT_EQ(Reopen().ReadData(moved), Blob("xyz"));
    // The record still has its 300 bytes while the value read from it has 3, so the value's length
    // does not follow from the record's size.
    EXPECT_EQ(token->ReadRecord(token->GetDirectoryEntry(moved).valueRecord).size(), 300u);
    // The label and the private mark have to move along with the value.
    EXPECT_EQ(token->ReadDataInfo(moved).label, "note");
    EXPECT_TRUE(token->GetDirectoryEntry(moved).isPrivate);
    // The entry that the note has left is no data object any more, and both reading and updating
    // it must fail.
    EXPECT_EQ(ErrorOf([&] { token->ReadData(first); }), "wrong object type.");
    EXPECT_EQ(ErrorOf([&] { std::ignore = token->UpdateData(first, {}, true); }), "bad object type.");
}

TEST_P(WritableZrToken, ReportsAFullDirectoryAndLosesNothing) {
    Fill();
    while (token->FindEntries(Type::Free).size() > 1) token->WriteContainer({});
    // One entry is free now and a key pair needs two, so the generation must fail. The keys are
    // counted on the card before it, so that a key made and then left behind would show at the
    // end.
    const size_t keys = Application().Keys().size();
    EXPECT_EQ(ErrorOf([&] { GenerateKeyPair("needs two entries"); }), "no free record.");
    // Takes the last free entry, so that from here on even a write that needs a single one has no
    // room.
    token->WriteContainer({});
    const auto before = Inventory();
    const size_t memory = FreeMemory();

    for (const Write& write : GrowingWrites()) {
        // Left out because a data object can grow in a full directory, as the end of this test
        // shows.
        if (write.name == std::string("grow data")) continue;
        EXPECT_EQ(ErrorOf(write.run), "no free record.") << write.name;
    }
    Reopen();
    // The inventory alone would miss a file or a key that a refused write has left without an
    // entry, so memory and keys are compared too.
    EXPECT_EQ(Inventory(), before);
    EXPECT_EQ(FreeMemory(), memory);
    EXPECT_EQ(Application().Keys().size(), keys);

    // The value grows from the 5 bytes that Fill() wrote, with no second entry to move to.
    const size_t data = token->UpdateData(First(Type::Data), Blob("needs no further entry"), true);
    EXPECT_EQ(token->ReadData(data), Blob("needs no further entry"));
    token->DeleteObj(data);
    // The deletion frees the one entry there is, so the next object must get the same index.
    EXPECT_EQ(WriteData("fits again", Blob("value")), data);
}

TEST_P(WritableZrToken, RefusesValuesWhoseSizeWouldWrap) {
    const size_t data = WriteData("data", Blob("value"));
    // The size is 65541. Cut to 16 bits it would be 5, exactly the length of "value", and the
    // update would seem to fit the record that is already there.
    const Blob huge(0x10000 + 5);
    // Clears the log after the setup, so that the empty log at the end proves that each refusal
    // comes before the first command is sent.
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(huge, nullptr); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { WriteData("huge", huge); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { std::ignore = token->UpdateData(data, huge, false); }), "not enough memory.");
    EXPECT_THAT(card.Commands(), IsEmpty());
}

TEST_P(WritableZrToken, KeepsItsCertificateListInStep) {
    // Reads the list through the same token, without Reopen(), so each write, update and deletion
    // has to keep it current by itself.
    const auto listed = [&] {
        std::vector<Blob> values;
        for (size_t i = 0; i < token->GetCertificateCount(); ++i) values.push_back(token->GetCertificate(i).value);
        return values;
    };
    token->WriteCertificate(Blob("first"), Blob("1"), {});
    EXPECT_THAT(listed(), ElementsAre(Blob("first")));
    token->WriteCertificate(Blob("second"), Blob("2"), {});
    token->UpdateCertificate(*token->FindCertificate(Blob("2")), Blob("SECOND"));
    EXPECT_THAT(listed(), ElementsAre(Blob("first"), Blob("SECOND")));
    // The second certificate moves up to position 0, so a position in this list does not outlive a
    // deletion. Its id "2" still finds it.
    token->DeleteObj(*token->FindCertificate(Blob("1")));
    EXPECT_THAT(listed(), ElementsAre(Blob("SECOND")));
    EXPECT_EQ(Reopen().GetCertificate(0).kind, 20);

    // A certificate written without a key gets "unknown" as both its id and its label, and is
    // found by that id.
    token->WriteCertificate(Blob("third"), nullptr);
    const CertificateInfoRecord keyless = token->ReadCertificateInfo(*token->FindCertificate(Blob("unknown")));
    EXPECT_EQ(keyless.label, "unknown");
    EXPECT_EQ(keyless.usage, 20u);
}

TEST_P(WritableZrToken, DeletesObjectsOneByOneOrAllAtOnce) {
    const auto blank = Inventory();
    // Taken once, before both rounds. The second round starts on what the first one left, so it
    // may not add a further loss of memory.
    const size_t memory = FreeMemory();
    const auto deleteEach = [&] {
        // Visits free entries as well, and those that an earlier step has just freed, so DeleteObj
        // must accept an empty place without an error.
        for (size_t index = 0; index < zrProfile::kEntryCount; ++index) token->DeleteObj(index);
    };
    for (const auto& erase : std::initializer_list<std::function<void()>>{deleteEach, [&] { token->DeleteAll(); }}) {
        Fill();
        // A public key without a private half, which a deletion that goes by pairs would leave
        // behind.
        token->WritePublicKey({}, Blob("stored alone"));
        ASSERT_EQ(token->GetCertificateCount(), 1u);
        // The checks after this run twice, on the token that deleted and on one read anew, so its
        // own lists must be emptied as well as the card.
        erase();
        EXPECT_EQ(Inventory(), blank);
        EXPECT_EQ(token->GetCertificateCount(), 0u);

        Reopen();
        EXPECT_EQ(Inventory(), blank);
        EXPECT_THAT(Application().Keys(), IsEmpty());
        // A card may keep a key's freed description record for the next key, and one that deletes no file keeps the
        // emptied files for the next objects.
        EXPECT_LE(FreeMemory(), memory);
        if (!Family().deletesNothing) {
            EXPECT_LE(memory, FreeMemory() + KeyRecordSize());
        }
    }
}

TEST_P(WritableZrToken, DeletesTheRightPublicKeyAmongEqualIds) {
    // Both pairs bear the empty name, so a search by name or id could hit the wrong public half.
    // The unchanged inventory and the working key show that the first pair is whole.
    const size_t kept = ImportKeyPair(SmallKey(), "");
    const auto before = Inventory();
    token->DeleteKeyPair(GenerateKeyPair(""));
    EXPECT_EQ(Inventory(), before);
    test::ExpectSignsAndDecrypts(KeyAt(kept), SmallKey());
    // DeleteKeyPair wants the entry of the private key and refuses that of the public one.
    EXPECT_EQ(ErrorOf([&] { token->DeleteKeyPair(First(Type::PublicKey)); }), "wrong record number.");
}

TEST_P(WritableZrToken, DoesNotOverwriteWhatAnotherProgramHasAdded) {
    // Read before the import, so this token still takes the entries that the new pair will fill
    // for free ones.
    auto stale = test::OpenToken<zrProfile>();
    const size_t index = ImportKeyPair(SmallKey(), "theirs");
    const auto before = Inventory();

    // The helpers work through `token`, so the swap makes them write with the outdated one. The
    // token that did the import is then in `stale` and is closed before the card is read anew.
    std::swap(token, stale);
    EXPECT_EQ(ErrorOf([&] { GenerateKeyPair("ours"); }), "the card was changed by another program.");
    EXPECT_EQ(ErrorOf([&] { WriteData("ours", {}); }), "the card was changed by another program.");
    stale.reset();
    Reopen();
    EXPECT_EQ(Inventory(), before);
    test::ExpectSignsAndDecrypts(KeyAt(index), SmallKey());
}

TEST_P(WritableZrToken, LeavesAloneWhatAnotherProgramHasPutInAnObjectsPlace) {
    const size_t key = ImportKeyPair(SmallKey(), "old");
    const size_t data = WriteData("old", Blob("value"));
    // Opened while the old objects are there, so it knows them at the two indexes that the other
    // token fills anew below.
    auto stale = test::OpenToken<zrProfile>();
    token->DeleteKeyPair(key);
    token->DeleteObj(data);
    // The new objects must land on the old indexes, or the outdated token would meet free entries
    // instead. The key's place gets the same key under another name, the data's place an object of
    // another type.
    ASSERT_EQ(ImportKeyPair(SmallKey(), "new"), key);
    ASSERT_EQ(token->WriteContainer({}), data);
    const auto before = Inventory();

    const std::function<void()> writes[] = {
        [&] { stale->UpdatePrivateKeyInfo(key, {}); }, [&] { stale->DeleteObj(key); }, [&] { stale->DeleteObj(data); },
        [&] { std::ignore = stale->UpdateData(data, {}, false); }, [&] { stale->DeleteAll(); }};
    // Relabelling, deleting one object, rewriting and deleting all must each notice the change,
    // also where the type at the index is still the expected one.
    for (const auto& write : writes) EXPECT_EQ(ErrorOf(write), "the card was changed by another program.");
    stale.reset();
    Reopen();
    EXPECT_EQ(Inventory(), before);
    test::ExpectSignsAndDecrypts(KeyAt(key), SmallKey());
}

/// Every family of the profile, those on ACOS cards, CNS layouts and plusID devices too.
class EveryZrToken : public WritableZrToken {};

TEST_P(EveryZrToken, HoldsAChangedObjectOldOrNewWhenTheCardRefusesAPieceOfItsRecord) {
    Fill();
    // Records that take several commands each.
    const size_t data = WriteData("long", Blob(300, 0x11), true);
    // The value shrinks from 300 bytes to 200, so it stays in its record and `data` names the same
    // object in each run.
    std::vector<Write> changes = {
        {"rewrite data", [&] { std::ignore = token->UpdateData(data, Blob(200, 0x22), true); }}};
    // Deletions are left out: they change the number of inventory lines, which the check requires
    // to stay the same.
    for (const Write& write : OtherWrites()) {
        if (write.keepsObjects) changes.push_back(write);
    }
    ExpectsOldOrNewAtEveryFailure(changes);
}

/// The CardOS families make a record that outgrows its file anew, and take a software key whole.
class CardOSZrToken : public WritableZrToken {};

// A record that outgrows its file goes into a larger one made in its place. A card that fails a command between the
// deletion and the new file gets the old file back; one that fails a piece of the new record after the first gets the
// old record back at its start, and what follows that is not read as part of it.
TEST_P(CardOSZrToken, HoldsAGrownObjectOldOrNewWhenTheCardRefusesAPieceOfItsLargerFile) {
    Fill();
    const size_t certificate = First(Type::Certificate);
    const size_t key = First(Type::PrivateKey);
    const Blob longer = OpenSslKey::Rsa(2048).Certificate("longer");
    // A certificate that is no longer than the old one would fit its file, and the case this test
    // is about would not arise.
    ASSERT_GT(longer.size(), token->ReadCertificate(certificate).size());
    const auto relabelled = test::KeyNamed<PrivateKeyInfoRecord>(std::string(400, 'L'));
    const std::vector<Write> changes = {
        {"replace certificate by a longer one", [&] { token->UpdateCertificate(certificate, longer); }},
        {"relabel key beyond its room", [&] { token->UpdatePrivateKeyInfo(key, relabelled); }}};
    const sim::Bytes filled = card.Snapshot();
    const auto before = Inventory();
    for (const Write& change : changes) {
        SCOPED_TRACE(change.name);
        card.ForgetCommands();
        change.run();
        // Counted before the failures are tried: it shows that each of the two changes does go
        // through a new file, once, and is no rewrite in place.
        EXPECT_EQ(card.CountCommands("00e4"), 1u) << "a file made anew";
        card.Restore(filled);
        Reopen();
    }
    ExpectsOldOrNewAtEveryFailure(changes);

    // A pulled card can be given nothing back: it may lose the grown object, whose file the token then cannot read,
    // but it opens, and the others read as before.
    for (const Write& change : changes) {
        SCOPED_TRACE(change.name);
        const auto begin = [&] {
            card.Restore(filled);
            Reopen();
        };
        test::PullAtEveryCommand(card, begin, change.run, [&](bool, const std::string&) {
            // Opening has to succeed wherever the card was pulled, even where a single object can
            // no longer be read.
            ASSERT_EQ(ErrorOf([&] { Reopen(); }), "no error");
            std::vector<std::string> found;
            // One unreadable object makes the whole inventory throw. There is then no list to
            // compare, and opening was the check.
            if (ErrorOf([&] { found = Inventory(); }) != "no error") return;
            const std::set<std::string> kept(found.begin(), found.end());
            // The limit of one also fits a finished change: the changed object's old line is
            // missing there, because its new line differs. A second missing line would mean that
            // another object was hit.
            EXPECT_LE(std::ranges::count_if(before, [&](const std::string& line) { return !kept.contains(line); }), 1);
        });
    }
}

// By its primes and exponents.
TEST_P(CardOSZrToken, WritesASoftwareKeyUnderOneNewNameThatSignsAndDecrypts) {
    const auto software = [](const OpenSslKey& key) {
        auto made = KeyReg::CreateKey("RSA");
        for (const auto& [param, name] : {std::pair{KeyParam::Modulus, "n"},
                                          {KeyParam::PublicKey, "e"},
                                          {KeyParam::PrivateKey, "d"},
                                          {KeyParam::PrimeP, "rsa-factor1"},
                                          {KeyParam::PrimeQ, "rsa-factor2"}}) {
            made->SetParam(param, key.SignedNumber(name));
        }
        return made;
    };
    const size_t bits = GetParam().maxRsaBits;
    // Families limited to 1024 bits must refuse a longer key with a message that names their
    // limit.
    if (bits < 2048) {
        EXPECT_EQ(ErrorOf([&] { token->WriteKey(*software(OpenSslKey::Rsa(2048))); }),
                  "key size > 1024 bit not supported");
    }
    const OpenSslKey peer = OpenSslKey::Rsa(static_cast<unsigned>(bits));
    // WriteKey adds the key to the token's list by itself, so the count grows by one without
    // Reopen().
    const size_t keys = token->GetTokenKeyCount();
    const auto written = token->WriteKey(*software(peer));
    EXPECT_EQ(token->GetTokenKeyCount(), keys + 1);
    test::ExpectSignsAndDecrypts(*written, peer);

    // The index leads to the private record, and GetPublicKeyRecNr goes from there to the public
    // one. Both halves must carry the same new name as label and id.
    const auto index = static_cast<size_t>(written->GetParam(KeyParam::DirectoryIndex));
    const PrivateKeyInfoRecord privateInfo = token->ReadPrivateKeyInfo(index);
    const PublicKeyInfoRecord publicInfo = token->ReadPublicKeyInfo(token->GetPublicKeyRecNr(index));
    // A UUID written as text has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(privateInfo.label.size(), 36u) << "a UUID";
    EXPECT_EQ(privateInfo.id, Blob(privateInfo.label));
    EXPECT_EQ(publicInfo.label, privateInfo.label);
    EXPECT_EQ(publicInfo.id, privateInfo.id);
    Reopen();
    test::ExpectSignsAndDecrypts(KeyAt(index), peer);
}

// GoogleTest runs a TEST_P for the suite it names and not for suites derived from it. A family
// listed under EveryZrToken alone therefore gets just that suite's own test.
INSTANTIATE_TEST_SUITE_P(Zr, WritableZrToken, testing::ValuesIn(test::ZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSZr, WritableZrToken, testing::ValuesIn(test::CardOSZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSZr, CardOSZrToken, testing::ValuesIn(test::CardOSZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosZr, WritableZrToken, testing::ValuesIn(test::StarcosZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(Zr, EveryZrToken, testing::ValuesIn(test::ZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSZr, EveryZrToken, testing::ValuesIn(test::CardOSZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSECZr, EveryZrToken, testing::Values(test::CardOSM4ECZrFamily()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosZr, EveryZrToken, testing::ValuesIn(test::StarcosZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(AcosZr, EveryZrToken, testing::ValuesIn(test::AcosZrFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSCns, EveryZrToken, testing::Values(test::CardOSCnsFamily()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CnsApplet, EveryZrToken, testing::ValuesIn(test::CnsAppletFamilies()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(PlusIDZr, EveryZrToken, testing::Values(test::PlusIdFamily("PlusIDZr", test::InstallPlusIdZr)),
                         test::kFamilyName);

}  // namespace
}  // namespace tul
