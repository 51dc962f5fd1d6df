// What every PKCS#15 family that can be written to has to do.

#include "tests/lib/tokens/pkcs15_card.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::Named;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// Every TEST_P body below runs once per card family of the suites instantiated at the end of the
// file. The fixture is itself a PKCS15Card built from that family, so the bodies use its token,
// its card and helpers such as Reopen and Inventory as their own members.
class WritablePKCS15Token : public testing::TestWithParam<test::CardFamily>, public test::PKCS15Card {
protected:
    WritablePKCS15Token() : PKCS15Card(GetParam()) {}
};

// Writes one object of each kind, notes the Inventory and compares it with that of a reopened
// token. What the first token merely remembered but did not store would be absent from the second
// listing.
TEST_P(WritablePKCS15Token, KeepsEveryKindOfObject) {
    const OpenSslKey imported = OpenSslKey::Rsa(2048);
    const Blob certificate = imported.Certificate("imported");
    // The two halves get different labels on purpose: some families store one label for the pair,
    // others one for each half, and the check of the public key's label after reopening tells
    // these apart.
    token->GenerateKeyPair(Named("generated", "g"), Named("its public half"), 2048);
    ImportKeyPair(imported, Named("imported", "i"));
    token->WriteCertificate(certificate, Blob("i"), {});
    token->WriteData(Blob("open"), Blob("application"), Blob("for all"), false);
    // 600 bytes are more than the 256 that a short response APDU can carry, so this value also
    // covers reading in several pieces.
    token->WriteData(Blob("closed"), {}, Blob(600, 0x77), true);
    // An object without a value still counts as an object: it is the third one in the count of
    // data objects at the end.
    token->WriteData(Blob("empty"), {}, {}, false);
    const auto written = Inventory();

    Reopen();
    EXPECT_EQ(Inventory(), written);
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->label, Blob(Family().labelsPairsAsOne ? "generated" : "its public half"));
    EXPECT_EQ(token->GetPKCS15CertObj(0)->label, Blob("i"));
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->FindTokenKey(Blob("i"))->GetCertificate(), certificate);
    EXPECT_EQ(token->ReadEF(DataPath(0)), Blob("for all"));
    EXPECT_EQ(token->ReadEF(DataPath(1)), Blob(600, 0x77));
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 3u);

    // The card made this key, so there is no copy of it outside to test against. Its peer is
    // therefore built from the public half that the token hands out, while the imported pair is
    // tested against the very key it came from.
    const PKCS15TokenKey& generated = *token->FindTokenKey(Blob("g"));
    for (const auto& [iD, peer] : {std::pair("g", test::PublicHalfOf(generated)), std::pair("i", imported)}) {
        EXPECT_EQ(token->FindTokenKey(Blob(iD))->GetKeySize(), 2048);
        test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob(iD)), peer);
    }
}

TEST_P(WritablePKCS15Token, EnciphersWithSecretKeysAfterReopening) {
    // Returning here lets the test pass for families without secret keys; it is not reported as
    // skipped.
    if (!GetParam().hasSecretKeys) return;
    const auto vectors = test::CipherVectors();
    // Both loops ask this one filter, so a vector whose key was never imported is never looked up
    // later. With desOnly set, the AES vectors drop out of both.
    const auto offered = [&](const test::CipherVector& vector) {
        return !GetParam().desOnly || vector.cipher != "AES";
    };
    for (const auto& vector : vectors) {
        // The cipher's name is also the name given to the key, and the loop after reopening finds
        // the key by it.
        if (offered(vector)) ImportSecretKey(vector.cipher, hex2blob(vector.key), vector.cipher);
    }

    Reopen();
    for (const auto& vector : vectors) {
        if (offered(vector)) test::ExpectEnciphers(*token->FindSecretTokenKey(Blob(vector.cipher)), vector);
    }
}

// Two tokens share one card here. The older one still holds its first listing while the newer one
// replaces everything, so each change that the older one tries would hit an object of the other
// program if it trusted that listing.
TEST_P(WritablePKCS15Token, DestroysNothingThatAnotherProgramHasWritten) {
    Fill();
    // Moving the token keeps its listing as it was read before the changes. Opening it again would
    // show it the new state, and nothing would be stale.
    const std::unique_ptr<PKCS15Token> stale = std::move(token);
    token = test::OpenToken<PKCS15Token>();
    token->VerifyUserPin(Blob(GetParam().userPin));
    // The new objects take the slot and the files of the old ones.
    token->DeleteAll();
    const OpenSslKey theirs = OpenSslKey::Rsa(1024);
    ImportKeyPair(theirs, Named("theirs", "t"));
    token->GenerateKeyPairBySize(1024);
    token->WriteCertificate(Blob("their certificate"), Blob("t"), {});
    token->WriteData(Blob("theirs"), {}, Blob("their value"), false);
    const auto written = Inventory();

    // The path comes from the old listing, so the update and the deletion below aim at a file that
    // may by now hold the other program's value.
    const Blob path = stale->GetPKCS15DataObj(0)->valuePath();
    const std::function<void()> writes[] = {
        [&] { stale->GenerateKeyPairBySize(1024); },
        [&] { stale->ChangePrivKeyLabel(Blob("k"), Blob("ours")); },
        [&] { stale->DeletePrKey(Blob("k")); },
        [&] { stale->UpdateCertificate(Blob("ours"), Blob("k"), nullptr); },
        [&] { stale->DeleteCertificate(Blob("k")); },
        [&] { stale->UpdateData(path, Blob("ours, and longer"), nullptr, true); },
        [&] { stale->DeleteData(path); },
        [&] { stale->DeleteAll(); },
    };
    // Comparing the exact message matters: a plain card error, such as a missing file, would also
    // stop the write but would not show that the change was noticed.
    for (const auto& write : writes) EXPECT_EQ(ErrorOf(write), "the card was changed by another program.");
    EXPECT_EQ(Inventory(), written);
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("t")), theirs);

    // Adding an object is allowed even from the stale token, since it replaces nothing. The result
    // must hold both programs' data: one object of theirs and one of ours make 2.
    stale->WriteData(Blob("ours"), {}, Blob("added"), false);
    EXPECT_EQ(Reopen().GetPKCS15DataObjCount(), 2u);
}

// Each of the four ways to write a value must turn down an oversized one by itself, before the
// card hears of it.
TEST_P(WritablePKCS15Token, RefusesValuesWhoseSizeWouldWrap) {
    Fill();
    // 0x10000 + 5 is 65541 bytes. Cut to 16 bits, that length becomes 5, so a wrapped size would
    // pass as a tiny value and be written in part.
    const Blob huge(0x10000 + 5);
    // The path is looked up before the command log is cleared, so that nothing sent for it can be
    // mistaken for a command of the refused writes.
    const Blob path = DataPath();
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(huge, {}, {}); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->UpdateCertificate(huge, Blob("k"), nullptr); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->WriteData({}, {}, huge, false); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->UpdateData(path, huge, nullptr, true); }), "not enough memory.");
    // An empty log shows that the size is checked first. A check after the first command could
    // leave a new file or a changed directory behind.
    EXPECT_THAT(card.Commands(), IsEmpty());
}

TEST_P(WritablePKCS15Token, KeepsItsCertificateListInStep) {
    // Collects the values in index order through the general certificate interface, not through
    // the PKCS#15 objects. ElementsAre then checks the order as well as the contents.
    const auto listed = [&] {
        std::vector<Blob> values;
        for (size_t i = 0; i < token->GetCertificateCount(); ++i) values.push_back(token->GetCertificate(i).value);
        return values;
    };
    // Certificates, since some layouts list nothing else from their CDF.
    const Blob first = test::SmallKey(1).Certificate("first");
    const Blob second = test::SmallKey(2).Certificate("second");
    // The same key under a name three characters shorter than "second", so that the update
    // replaces a longer value with a shorter one.
    const Blob changed = test::SmallKey(2).Certificate("2nd");
    token->WriteCertificate(first, Blob("1"), {});
    EXPECT_THAT(listed(), ElementsAre(first));
    token->WriteCertificate(second, Blob("2"), {});
    token->UpdateCertificate(changed, Blob("2"), nullptr);
    EXPECT_THAT(listed(), ElementsAre(first, changed));
    token->DeleteCertificate(Blob("1"));
    EXPECT_THAT(listed(), ElementsAre(changed));
    // Deleting the same iD twice is an error and not a silent success, which also shows that the
    // first deletion removed the entry from the token's own list.
    EXPECT_EQ(ErrorOf([&] { token->DeleteCertificate(Blob("1")); }), "Cert iD not found");

    // The shorter value leaves the end of the longer one in the file on some cards: the list reads it anew.
    Reopen();
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 1u);
    // The whole Blob is compared, so bytes left over from the longer certificate would make this
    // fail even though the new certificate stands at the front.
    EXPECT_EQ(token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()), changed);
    EXPECT_THAT(listed(), ElementsAre(changed));
}

// Follows one data object from public to private. ResetSecurityState takes the login away, so each
// read after it shows what the card gives without a PIN.
TEST_P(WritablePKCS15Token, HidesDataThatBecomePrivate) {
    token->WriteData(Blob("note"), {}, Blob("value"), false);
    token->ResetSecurityState();
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("value"));

    AttributeList attributes = Named("secret note");
    attributes.SetBoolAttribute(CKA_PRIVATE, true);
    // The object expression of a call is evaluated before its arguments since C++17, so Reopen has
    // already replaced the token when DataPath asks it for the path.
    Reopen().UpdateDataAttributes(DataPath(), attributes);
    token->ResetSecurityState();
    // The card now refuses the file, and ReadEF reports that as an empty value instead of
    // throwing. The read after the next Reopen shows that the value itself was kept.
    EXPECT_THAT(token->ReadEF(DataPath()), IsEmpty());

    EXPECT_TRUE(Reopen().GetPKCS15DataObj(0)->IsPrivate());
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("value"));
}

// A value whose file is not there, or that the card refuses before the PIN, holds nothing; one that the card fails to
// give is no empty value.
TEST_P(WritablePKCS15Token, PassesOnAValueThatTheCardFailsToRead) {
    WriteCertificate(Blob("certificate"), "c", "certificate");
    token->WriteData(Blob("note"), {}, Blob("value"), false);
    // Each fault is paired with the outcome expected of ReadEF: an empty string for an empty
    // value, "error" for an exception of whatever text.
    const std::pair<sim::Fault, std::string> cases[] = {
        {sim::fault::Status(sw::FileNotFound), ""},
        {sim::fault::Status(sw::SecurityNotSatisfied), ""},
        {sim::fault::Status(sw::NoDiagnosis), "error"},
        {sim::fault::Pull(), "error"},
    };
    for (const bool certificate : {true, false}) {
        for (const auto& [fault, outcome] : cases) {
            // A fresh token for each case, since the case before may have ended with a pulled
            // card.
            Reopen();
            // The path must be known before the fault is set, so that the fault meets the READ
            // BINARY of ReadEF and not one sent while looking for the object.
            const Blob path = certificate ? token->GetPKCS15CertObj(0)->valuePath() : DataPath();
            card.InjectOn("00b0", fault);  // READ BINARY
            Blob value;
            const std::string error = ErrorOf([&] { value = token->ReadEF(path); });
            card.ClearFaults();
            // Value and exception are folded into one string to fit the table. The real message is
            // streamed along, so a failed case still tells which error came.
            EXPECT_EQ(error == "no error" ? blob2hex(value) : "error", outcome) << certificate << ", " << error;
        }
    }
    EXPECT_EQ(Reopen().ReadEF(DataPath()), Blob("value"));
}

// A token key is found by the iD of its private key. Renaming the public half to "p" leaves it
// under "k"; renaming the private half moves it to "q".
TEST_P(WritablePKCS15Token, RenamesATokenKeyOnlyWithItsPrivateKey) {
    Fill();
    // This copies the object itself, not a pointer to it, so the updates below cannot change what
    // is compared at the end.
    const auto before = *token->GetPKCS15PrKeyObj(0);
    token->UpdatePuKeyInfo(Blob("k"), Named("public", "p"));
    EXPECT_TRUE(token->FindTokenKey(Blob("k")));
    // The object's own iD as the argument, as the module passes it.
    token->UpdatePrKeyInfo(token->GetPKCS15PrKeyObj(0)->iD, Named("private", "q"));
    EXPECT_TRUE(token->FindTokenKey(Blob("q")));

    // Only label and iD are replaced in the copy. Comparing the whole exported object then shows
    // that the update kept the other fields, such as the key's reference, as they were.
    auto expected = before;
    expected.label = Blob("private");
    expected.iD = Blob("q");
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObj(0)->Export(), expected.Export());
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->iD, Blob("p"));
}

// Runs two rounds over the same checks: first each object by its own call, then DeleteAll. Both
// must empty the listing, the reopened listing and the files.
TEST_P(WritablePKCS15Token, DeletesObjectsOneByOneOrAllAtOnce) {
    const auto deleteEach = [&] {
        // The object and the key are fetched before the deletion and used after it, so
        // DeleteKeyPair must not destroy them while a caller still holds them.
        const auto publicKey = token->GetPKCS15PuKeyObj(0);
        const IKey& key = token->GetTokenKey(0);
        token->DeleteKeyPair(Blob("k"));
        EXPECT_EQ(publicKey->iD, Blob("k"));  // Both are still there for those who hold them.
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
        token->DeleteCertificate(Blob("k"));
        token->DeleteData(DataPath());
        // This leaves the lambda alone, not the test: the checks after the call still run.
        if (!GetParam().hasSecretKeys) return;
        const Blob reference = SecretKeyName();
        if (GetParam().deletesSecretKeys) {
            token->DeleteSecretKey(reference);
        } else {
            // Such a family reports that there is nothing to delete, and the key stays; the list
            // of kept lines below expects it.
            EXPECT_EQ(ErrorOf([&] { token->DeleteSecretKey(reference); }), "Data Object not found");
        }
    };
    const auto deleteAll = [&] {
        // With no free memory left, deleting everything must get by without creating or enlarging
        // a file. Otherwise a full card could never be emptied.
        Application().Files().SetFreeMemory(0);
        token->DeleteAll();
    };
    // The order of the rounds matters. Secret keys that survive the first round are still there
    // when the second one fills the card again, and DeleteAll then has to remove them too.
    for (const bool oneByOne : {true, false}) {
        Fill();
        // A card that keeps its secret keys deletes them only all at once, with the rest.
        std::vector<std::string> kept;
        // Works out beforehand which Inventory lines remain. A kept secret key shows up twice, as
        // the object and as the token key with the same iD; in the other cases nothing may remain.
        if (oneByOne && GetParam().hasSecretKeys && !GetParam().deletesSecretKeys) {
            const Blob secret = token->GetPKCS15SecretKeyObj(0)->iD;
            for (const std::string& line : Inventory()) {
                if (line.starts_with("secret key ") || line == "token key " + blob2hex(secret)) kept.push_back(line);
            }
        }
        // The paths are taken down now, because after the deletion no object is left to name them.
        const Blob values[] = {token->GetPKCS15CertObj(0)->valuePath(), DataPath()};
        oneByOne ? deleteEach() : deleteAll();
        EXPECT_EQ(Inventory(), kept);
        EXPECT_EQ(token->GetCertificateCount(), 0u);

        Reopen();
        EXPECT_EQ(Inventory(), kept);
        EXPECT_THAT(Application().Keys(), IsEmpty());
        for (const Blob& path : values) {
            // Selects the application anew for each path, so that a failed read cannot influence
            // where the next one starts.
            token->SelectPKCS15Application();
            // An empty listing alone would also result from removing just the entries. The failing
            // read shows that the value's file went as well.
            EXPECT_THROW(token->GetCardOS().ReadBinary(path), SmartcardException);
        }
    }
}

// Lets the card refuse one object during DeleteAll. What is still on the card must stay listed,
// the listing must agree with that of a reopened token, and a second DeleteAll must finish the
// work.
TEST_P(WritablePKCS15Token, ListsWhatTheCardRefusesToDeleteAll) {
    // Counts the Inventory lines of private keys, to be compared with the keys that the card
    // really holds.
    const auto privateKeys = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.starts_with("private"); });
    };
    // Each row deletes what goes before the refused object, so that the refusal falls on it: the certificate's file
    // goes first, then the data object's file, then the first key; or, where the keys go first, the keys, then the
    // certificate's file, then the data object's.
    struct Row {
        const char* refused;
        // The three flags say what the loop deletes before it sets the fault, not what DeleteAll
        // is expected to delete.
        bool keysGone;
        bool certificateGone;
        bool dataGone;
    };
    // With keys erased first, the "data" row removes keys and certificate beforehand, so the first
    // 00e4 that DeleteAll sends is for the data object's file. In the other order the "data" row
    // has to remove just the certificate.
    const std::vector<Row> rows = GetParam().erasesKeysFirst ? std::vector<Row>{{"key", false, false, false},
                                                                                {"certificate", true, false, false},
                                                                                {"data", true, true, false}}
                                                             : std::vector<Row>{{"certificate", false, false, false},
                                                                                {"data", false, true, false},
                                                                                {"key", false, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refused);
        // Comparing with a string_view compares the text. Two plain char pointers would be
        // compared by address.
        const bool refusingKey = row.refused == std::string_view("key");
        Fill();
        // The card's own keys too, which deleting everything deletes.
        while (row.keysGone && token->GetPKCS15PrKeyObjCount() > 0) {
            // Takes index 0 each time, since every deletion shortens the list; the loop ends when
            // the count reaches 0.
            token->DeleteKeyPair(token->GetPKCS15PrKeyObj(0)->iD);
        }
        if (row.certificateGone) token->DeleteCertificate(Blob("k"));
        if (row.dataGone) token->DeleteData(DataPath());
        // A family may name a separate command for the refusal. When that pointer is null, the
        // command that deletes its keys is the one refused.
        const char* keyRefusal = GetParam().keyRefusal ? GetParam().keyRefusal : GetParam().keyDeletion;
        card.InjectOn(refusingKey ? keyRefusal : "00e4", sim::fault::Status(sw::SecurityNotSatisfied));
        const auto before = Inventory();
        EXPECT_NE(ErrorOf([&] { token->DeleteAll(); }), "no error");
        const auto listed = Inventory();
        EXPECT_THAT(listed, Not(IsEmpty()));
        // A refused key may be either half of the pair, whichever the card refuses first.
        if (!refusingKey) {
            EXPECT_THAT(listed, testing::Contains(testing::StartsWith(row.refused)));
        }
        // One that goes on past the refusal has deleted the others.
        if (!GetParam().refusalEndsDeleteAll) {
            // At least two lines must have gone. From 6 lines before, the bound is 5, so at most 4
            // may be left: losing a single object would not prove that the deletion went on.
            EXPECT_LT(listed.size(), before.size() - 1);
        }
        Reopen();
        // The token that met the refusal must already show the state of the card, not the one it
        // had hoped to reach.
        EXPECT_EQ(Inventory(), listed);
        // A key that no entry named could never be found or erased.
        EXPECT_EQ(static_cast<size_t>(privateKeys(listed)), HeldKeys().size());

        // Without the fault, the same call removes the rest. This also leaves an empty card for
        // the next row.
        card.ClearFaults();
        token->DeleteAll();
        EXPECT_THAT(Reopen().GetTokenKeyCount(), 0u);
        EXPECT_THAT(Inventory(), IsEmpty());
    }
}

// The counterpart for single deletions: when the card refuses one, the object must remain listed,
// both at once and after reopening.
TEST_P(WritablePKCS15Token, KeepsListingAnObjectWhoseDeletionTheCardRefuses) {
    const char* keyRefusal = GetParam().keyRefusal ? GetParam().keyRefusal : GetParam().keyDeletion;
    const struct {
        // The kind doubles as the start of the Inventory line that must still be there, so it has
        // to match the wording of Inventory.
        const char* kind;
        const char* refused;
        std::function<void()> deletion;
    } rows[] = {
        {"certificate", "00e4", [&] { token->DeleteCertificate(Blob("k")); }},
        {"data", "00e4", [&] { token->DeleteData(DataPath()); }},
        {"private key", keyRefusal, [&] { token->DeleteKeyPair(Blob("k")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        Fill();
        card.InjectOn(row.refused, sim::fault::Status(sw::SecurityNotSatisfied));
        EXPECT_NE(ErrorOf(row.deletion), "no error");
        // The fault is lifted before listing, so that Inventory and Reopen do not run into it
        // themselves.
        card.ClearFaults();
        const auto listed = Inventory();
        EXPECT_THAT(listed, testing::Contains(testing::StartsWith(row.kind)));
        Reopen();
        EXPECT_EQ(Inventory(), listed);
        token->DeleteAll();
    }
}

// Breaks off the deletion of a key pair and of a certificate, adds new objects and then repeats
// the deletions. These must not fail, and must not take away what was written in between.
TEST_P(WritablePKCS15Token, FinishesInterruptedDeletionsAndSparesWhatCameSince) {
    Fill();
    // The deletion has to throw because the card goes away after the given command. Reopen then
    // starts from whatever that command left on the card.
    const auto interrupt = [&](std::string_view command, const std::function<void()>& deletion) {
        card.InjectOn(command, sim::fault::PullAfterwards());
        EXPECT_THROW(deletion(), SmartcardException);
        Reopen();
    };
    interrupt(GetParam().keyDeletion, [&] { token->DeleteKeyPair(Blob("k")); });
    interrupt("00e4", [&] { token->DeleteCertificate(Blob("k")); });
    // The new key and certificate may take up places that the broken deletions freed. If an old
    // entry still pointed there, deleting "k" again would destroy them.
    WriteKey(1);
    WriteCertificate(Blob("new"), "1", {});

    token->DeleteKeyPair(Blob("k"));
    token->DeleteCertificate(Blob("k"));
    ASSERT_EQ(Reopen().GetPKCS15PrKeyObjCount(), 1u);
    // Signing proves that the key itself survived; a listed entry could also point to a key that
    // is gone.
    test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("1")), test::SmallKey(1));
    EXPECT_EQ(token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()), Blob("new"));
}

/// Our applications on native card OSes: their updates leave what their attribute lists do not name as it is.
class NativePKCS15Token : public WritablePKCS15Token {};

// Sends updates whose attribute list names nothing relevant and compares the exported objects
// before and after. A missing attribute has to mean "leave it", not "reset it to the default".
TEST_P(NativePKCS15Token, ChangesOnlyTheAttributesThatAnUpdateNames) {
    ImportKeyPair(test::SmallKey(), Named("key", "k"));
    WriteCertificate(test::SmallKey().Certificate("first"), "k", "certificate");
    token->WriteData(Blob("note"), Blob("application"), Blob("value"), true);
    // The certificate is made private first, so that a flag falling back to public would show up
    // in the comparison.
    AttributeList certificateAttributes = Named("certificate");
    certificateAttributes.SetBoolAttribute(CKA_PRIVATE, true);
    token->UpdateCertificateAttributes(Blob("k"), certificateAttributes);
    const auto listed = [&] {
        return std::vector<Blob>{token->GetPKCS15PrKeyObj(0)->Export(), token->GetPKCS15PuKeyObj(0)->Export(),
                                 token->GetPKCS15CertObj(0)->Export()};
    };
    const auto before = listed();

    // CKA_TOKEN says merely that an object lives on the token, which is true of all objects here,
    // so this list asks for no change.
    AttributeList unrelated;
    unrelated.SetBoolAttribute(CKA_TOKEN, true);
    token->UpdatePrKeyInfo(Blob("k"), unrelated);
    token->UpdatePuKeyInfo(Blob("k"), unrelated);
    token->UpdateCertificateAttributes(Blob("k"), unrelated);
    token->UpdateDataAttributes(DataPath(), unrelated);
    // This call changes the value and passes attributes as well. The new value must arrive while
    // label, application name and privacy stay.
    token->UpdateData(DataPath(), Blob("longer value"), &unrelated, true);

    Reopen();
    EXPECT_EQ(listed(), before);
    const auto object = token->GetPKCS15DataObj(0);
    EXPECT_TRUE(object->IsPrivate());
    EXPECT_EQ(object->label, Blob("note"));
    EXPECT_EQ(object->applicationName, Blob("application"));
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("longer value"));
    // The flag in the directory is one thing, the access to the file another: without a login the
    // new value must still be withheld.
    token->ResetSecurityState();
    EXPECT_TRUE(token->ReadEF(DataPath()).empty());
}

// The token key rests on the private key object. It has to stay usable in the token at hand and
// after reopening, when no public key object is left to read.
TEST_P(NativePKCS15Token, KeepsThePrivateKeyOfADeletedPublicKey) {
    ImportKeyPair(test::SmallKey(), Named("k", "k"));
    token->DeletePuKey(Blob("k"));
    EXPECT_TRUE(token->FindTokenKey(Blob("k")));
    Reopen();
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 0u);
    const PKCS15TokenKey* key = token->FindTokenKey(Blob("k"));
    ASSERT_TRUE(key);
    test::ExpectSignsAndDecrypts(*key, test::SmallKey());
}

// Using a key can leave a directory other than the application selected. Each write here comes
// right after a signature, so it must select its own place instead of relying on the last one.
TEST_P(NativePKCS15Token, WritesIntoTheApplicationWhicheverDFAKeyLeftSelected) {
    ImportKeyPair(test::SmallKey(), Named("k", "k"));
    ImportKeyPair(test::SmallKey(1), Named("other", "o"));
    WriteCertificate(Blob("first"), "k", "certificate");
    token->WriteData(Blob("note"), {}, Blob("value"), false);
    // Uses key "k" and then runs the write at once, with no Reopen in between that would reset the
    // selection.
    const auto afterSigning = [&](const std::function<void()>& write) {
        test::ExpectSignsAndDecrypts(*token->FindTokenKey(Blob("k")), test::SmallKey());
        write();
    };
    // 14 bytes replace the 5 of "value", so the update cannot simply overwrite the old contents in
    // place.
    afterSigning([&] { token->UpdateData(DataPath(), Blob("a longer value"), nullptr, true); });
    afterSigning([&] { token->UpdateCertificate(Blob("a longer certificate"), Blob("k"), nullptr); });
    // The deleted key is not the one just used, so the selection left by signing with "k" does not
    // lead to it.
    afterSigning([&] { token->DeletePrKey(Blob("o")); });

    Reopen();
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("a longer value"));
    EXPECT_EQ(token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()), Blob("a longer certificate"));
    EXPECT_FALSE(token->FindTokenKey(Blob("o")));
    afterSigning([&] { token->DeleteAll(); });
    EXPECT_EQ(Reopen().GetTokenKeyCount(), 0u);
    EXPECT_THAT(Inventory(), IsEmpty());
}

// Runs just the tests declared with NativePKCS15Token; those of its base class belong to the
// suites at the end of the file. The empty first argument leaves the test names without a prefix.
INSTANTIATE_TEST_SUITE_P(, NativePKCS15Token,
                         testing::Values(test::AbacosFamily(), test::TimeCOSPKCS15Families()[0],
                                         test::TimeCOSPKCS15Families()[1]),
                         test::kFamilyName);

/// Our applications on native card OSes, as their files stand on the card.
struct NativeLayout {
    test::CardFamily family;
    /// Whether a directory file but the AODF starts with the length of its DER.
    bool lengthPrefixed;
    /// Whether the card keeps secret keys.
    bool keepsSecretKeys;
    /// Whether TokenInfo is of ISO 7816-15. Cards personalised with the text "1.0" for its version rely on it.
    bool standardTokenInfo;
    /// Whether a public key's object has the key reference of its private key.
    bool publicKeyHasReference;
};

// Holds the card as a member instead of inheriting from it, so the test reaches token and helpers
// through rig.
class NativePKCS15Files : public testing::TestWithParam<NativeLayout> {
protected:
    test::PKCS15Card rig{GetParam().family};
};

// Writes objects through the token, then reads the files straight from the simulated card with
// separate decoders. An error made alike in the token's writing and reading would go unnoticed by
// the tests that merely reopen.
TEST_P(NativePKCS15Files, HoldTheASN1OfISO7816_15) {
    using sim::pkcs15::Directory;
    rig.token->GenerateKeyPair(Named("generated", "g"), Named("generated", "g"), 1024);
    rig.ImportKeyPair(test::SmallKey(), Named("imported", "i"));
    test::ExpectGeneratedPairObjects(rig.Reopen(), GetParam().publicKeyHasReference);
    rig.WriteCertificate(test::SmallKey().Certificate("imported"), "i", "certificate");
    rig.token->WriteData(Blob("open"), Blob("application"), Blob("value"), false);
    rig.token->WriteData(Blob("closed"), {}, Blob("hidden"), true);
    // 24 bytes are the three 8-byte keys of Triple DES.
    if (GetParam().keepsSecretKeys) rig.ImportSecretKey("TripleDES", Blob(24, 0x3C), "secret");

    sim::File* application = rig.Application().Files().FindByName(sim::Hex("A000000063504B43532D3135"));
    ASSERT_NE(application, nullptr);
    const sim::Bytes& tokenInfo = test::FileAt(*application, sim::Hex("5032")).content;
    if (GetParam().standardTokenInfo) {
        EXPECT_NO_THROW(sim::iso7816_15::DecodeTokenInfo(tokenInfo));
    } else {
        // A layout with its own form of TokenInfo must be turned down by the strict decoder. This
        // keeps the form from changing unnoticed.
        EXPECT_THROW(sim::iso7816_15::DecodeTokenInfo(tokenInfo), sim::iso7816_15::Malformed);
    }
    const auto directories = test::ReadDirectories(*application, GetParam().lengthPrefixed);
    // A directory that was not found counts as 0 here, whereas at() alone would throw.
    const auto count = [&](Directory kind) { return directories.contains(kind) ? directories.at(kind).size() : 0; };
    EXPECT_EQ(count(Directory::PrivateKeys), 2u);
    EXPECT_EQ(count(Directory::PublicKeys), 2u);
    EXPECT_EQ(count(Directory::Certificates), 1u);
    EXPECT_EQ(count(Directory::Data), 2u);
    EXPECT_EQ(count(Directory::SecretKeys), GetParam().keepsSecretKeys ? 1u : 0u);
    EXPECT_GE(count(Directory::Pins), 1u);
    // Keys, certificates and data lie in files of their own on these cards.
    for (const Directory kind :
         {Directory::PrivateKeys, Directory::PublicKeys, Directory::Certificates, Directory::Data}) {
        for (const auto& entry : directories.at(kind)) EXPECT_TRUE(entry.value.has_value());
    }
}

// The flags follow the order of the fields. AbacosFamily has just the last one set, the key
// reference in the public key's object; both TimeCOS layouts have the other three set and that one
// not.
INSTANTIATE_TEST_SUITE_P(, NativePKCS15Files,
                         testing::Values(NativeLayout{test::AbacosFamily(), false, false, false, true},
                                         NativeLayout{test::TimeCOSPKCS15Families()[0], true, true, true, false},
                                         NativeLayout{test::TimeCOSPKCS15Families()[1], true, true, true, false}),
                         [](const auto& info) { return std::string(info.param.family.name); });

// A suite runs once for each family in its list, and the prefixes keep the test names of the lists
// apart. The TimeCOS families of the native suites are in their list here too, so they also run
// the general tests.
INSTANTIATE_TEST_SUITE_P(PKCS15, WritablePKCS15Token, testing::ValuesIn(test::PKCS15Families()), test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(TimeCOSPKCS15, WritablePKCS15Token, testing::ValuesIn(test::TimeCOSPKCS15Families()),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(StarcosPKCS15, WritablePKCS15Token, testing::ValuesIn(test::StarcosPKCS15Families()),
                         test::kFamilyName);
INSTANTIATE_TEST_SUITE_P(CardOSPKCS15, WritablePKCS15Token, testing::ValuesIn(test::CardOSPKCS15Families()),
                         test::kFamilyName);

}  // namespace
}  // namespace tul
