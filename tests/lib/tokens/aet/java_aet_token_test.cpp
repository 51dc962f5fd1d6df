// The AET layout on a Java card, as its issuer leaves it, opened anew after each change.

#include "lib/tokens/aet/java_aet_token.h"

#include "lib/cards/status_words.h"
#include "lib/pkcs15/pkcs15_token_key.h"

#include "sim/java/aet_applet.h"
#include "sim/java/java_card.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/aet/shared_files.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace tul {
namespace {

using sim::java::AetApplet;
using test::ErrorOf;
using test::OpenSslKey;

constexpr auto kUserPin = "123456";
// Eight characters, the longest PIN that the tests below get accepted. Nine are refused for either
// PIN before a command is sent.
constexpr auto kSoPin = "12345678";

// The one text serves as label and as ID, so a test can find an object by either. Where the two
// must differ, test::Named is called with both.
AttributeList Named(const std::string& label) {
    return test::Named(label, label);
}

/// The card's answer to a SELECT, with no size in it.
sim::Fault WithoutTheSize() {
    return [](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
        // The command runs first and only its answer is changed, so the card's state is that of a
        // normal SELECT. Turning the tag 80 of the first pair 80 02 into 81 keeps every length, so
        // the answer still parses but no longer names a size. An answer without that pair passes
        // unchanged.
        sim::Bytes answer = execute();
        const sim::Bytes sizeTag{0x80, 0x02};
        const auto found = std::search(answer.begin(), answer.end(), sizeTag.begin(), sizeTag.end());
        if (found != answer.end()) *found = 0x81;
        return answer;
    };
}

// Tests change the card either through the token or straight in the simulated applet. What was
// changed in the applet is seen by the token only after Reopen, which reads the card again.
class JavaAET : public test::IssuedAetCard<P15JCOPAETToken> {
protected:
    JavaAET() : IssuedAetCard("java-aet", kUserPin) {}

    // The cast is unchecked, so this holds only while the application found under AetApplet's type
    // is that applet.
    AetApplet& Applet() { return static_cast<AetApplet&>(Installed<AetApplet>()); }
    template <class Applet>
    sim::Application& Installed() {
        return test::Installed<Applet>(rig.card);
    }

    /// The card as its issuer leaves it with an SKDF: "Demo secret key", the applet's TripleDES key 15.
    void IssueWithSecretKey() {
        // The snapshot replaces the whole content of the card, so the token that has read the old
        // one is dropped first and Reopen makes one that knows the SKDF.
        token.reset();
        rig.card.Restore(sim::java::IssueJavaAet({.secretKey = true})->Snapshot());
        Reopen();
    }

    // Both halves get the same label and ID. The attributes of the public half are passed as well,
    // though no public key object comes of an import.
    void Import(const OpenSslKey& key, const std::string& label) {
        token->ImportRSAKeyPairCRT(Named(label), Named(label), key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                                   key.Number("d"), key.Number("e"));
    }
};

TEST_F(JavaAET, OpensTheIssuedCard) {
    EXPECT_EQ(token->GetProfileName(), "Java Card AET");
    // The simulated chip's serial number 1a2b3c4d, shown as the text of its bytes.
    EXPECT_EQ(token->GetTokenInfo()->serialNumber, Blob(blob2hex(hex2blob("1a2b3c4d"))));
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    // The expected figure stops at 0xFFFF: with 70000 bytes free in the applet, the token would
    // have to report 65535.
    EXPECT_EQ(token->GetFreePublicMemory(),
              static_cast<int32_t>(std::min<size_t>(Applet().Files().FreeMemory(), 0xFFFF)));
    EXPECT_EQ(token->GetFreePrivateMemory(), token->GetFreePublicMemory());
    for (const sim::Fault& unclear : {sim::fault::Cut(1), sim::fault::Status(0x6a88)}) {
        // The 2 lets the fault meet both getters below, as each asks the card itself. An answer
        // that cannot be read gives -1, which is distinct from a full card's 0.
        rig.card.InjectOn("00ca0102", unclear, 2);
        EXPECT_EQ(token->GetFreePublicMemory(), -1);
        EXPECT_EQ(token->GetFreePrivateMemory(), -1);
    }
    token->VerifySOPin(Blob(kSoPin));

    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    PKCS15TokenKey& demo = Key("Demo key");
    EXPECT_EQ(demo.GetKeySize(), 2048);
    const Blob certificate = demo.GetCertificate();
    // Forgetting the commands of opening and of reading the certificate leaves just those of the
    // key's use to be counted.
    rig.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(demo, OpenSslKey::FromCertificate(certificate));
    // A 2048-bit cryptogram after its padding indicator: 255 bytes chained, and the 2 left.
    EXPECT_EQ(rig.card.CountCommands("102a8086ff"), 1u);
    // By ISO 7816-4 the class byte 10 says that more of the chain follows, and 00 marks its last
    // command. Both counts being 1 shows that the cryptogram was sent once, in two parts.
    EXPECT_EQ(rig.card.CountCommands("002a808602"), 1u);
    // The same operations are checked once more against the public key that the token itself
    // tells, which must therefore agree with the certificate.
    test::ExpectSignsAndDecrypts(demo, test::PublicHalfOf(demo));

    // A key whose exponent the card does not tell has the usual one.
    Reopen();
    // The reply is a success without data, so the token cannot take it for a refusal and has to
    // fill in 65537, the bytes 01 00 01.
    rig.card.InjectOn("803a0002", sim::fault::Reply({0x90, 0x00}));
    EXPECT_EQ(Key("Demo key").GetBlobParam(KeyParam::PublicKey), hex2blob("010001"));
}

TEST_F(JavaAET, KeepsWhatIsWrittenAndSignsWithEachKeyAsItself) {
    const OpenSslKey imported = OpenSslKey::Rsa(2048);
    Import(imported, "imported");
    token->GenerateKeyPair(Named("generated"), Named("generated"), 1024);
    const Blob certificate = imported.Certificate("imported");
    token->WriteCertificate(certificate, Blob("imported"), {});
    token->WriteData(Blob("open"), Blob("app"), Blob("for all"), false);
    // 300 bytes, and the 700 of the update below, exceed the 255 that a short command carries, so
    // these values must be put together from several writes and reads.
    token->WriteData(Blob("closed"), {}, Blob(300, 0x5A), true);

    // Half of the demo pair goes; a value grows and its object becomes private.
    token->DeletePuKey(Blob("Demo key"));
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, Blob("now closed"));
    attributes.SetBoolAttribute(CKA_PRIVATE, true);
    // The value grows from the 7 bytes of "for all" to 700. The path is taken from the object at
    // index 0 before the update, since the change of its entry also changes its index.
    token->UpdateData(token->GetPKCS15DataObj(0)->valuePath(), Blob(700, 0x6B), &attributes, true);
    const Blob renewed = imported.Certificate("renewed");
    token->UpdateCertificate(renewed, Blob("imported"), nullptr);

    Reopen();
    // The three are the demo key, the imported and the generated one. Deleting the demo pair's
    // public half does not cost the token its private key.
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetPKCS15PuKeyObjCount(), 1u);  // an imported key has none
    EXPECT_EQ(Key("imported").GetCertificate(), renewed);
    // The grown entry has moved behind the others.
    EXPECT_EQ(token->ReadEF(token->GetPKCS15DataObj(1)->valuePath()), Blob(700, 0x6B));
    EXPECT_EQ(token->GetPKCS15DataObj(1)->label, Blob("now closed"));
    EXPECT_TRUE(token->GetPKCS15DataObj(1)->IsPrivate());
    EXPECT_EQ(token->ReadEF(token->GetPKCS15DataObj(0)->valuePath()), Blob(300, 0x5A));
    for (size_t data = 0; data < 2; ++data) {
        const auto object = token->GetPKCS15DataObj(data);
        // Both objects must carry the same flags and PIN reference, whether written as private or
        // made so later: 06c0 are the flags and 82 is the authId. A public object has 0640
        // instead, without the top bit.
        EXPECT_EQ(blob2hex(object->flags + object->authId), "06c082") << data;
    }
    EXPECT_TRUE(Applet().HasPublicKey(1));
    // The demo pair has reference 0. Its public half must be gone from the applet too, and not
    // just from the directory, while its private half still signs below.
    EXPECT_FALSE(Applet().HasPublicKey(0));

    // Each key is checked against its own public half, so a mixed-up key reference would show as a
    // signature that does not verify.
    test::ExpectSignsAndDecrypts(Key("imported"), imported);
    test::ExpectSignsAndDecrypts(Key("generated"), test::PublicHalfOf(Key("generated")));
    test::ExpectSignsAndDecrypts(Key("Demo key"), OpenSslKey::FromCertificate(Key("Demo key").GetCertificate()));
}

TEST_F(JavaAET, DescribesANewPairByTheLayoutsFields) {
    token->GenerateKeyPair(Named("private half"), test::Named("public half", "private half"), 1024);
    Reopen();
    // Index 0 is the issued demo pair, so the new pair is at 1 in both directories.
    const auto privateKey = token->GetPKCS15PrKeyObj(1);
    const auto publicKey = token->GetPKCS15PuKeyObj(1);
    EXPECT_EQ(privateKey->label, Blob("private half"));
    EXPECT_EQ(publicKey->label, Blob("public half"));
    // The ID ties the halves together: the public one carries the ID "private half" though its
    // label differs.
    EXPECT_EQ(publicKey->iD, Blob("private half"));
    // The fields are joined in a fixed order without separators, and an empty one leaves no trace.
    // The private key has no native field, so its access flags 03b8 follow the usage directly,
    // while the public key shows 00 there. The last two are the key reference 01, as the demo pair
    // holds 0, and 0400 for 1024 bits.
    const auto fields = [](const PKCS15PrivateKeyObject& key) {
        return blob2hex(key.flags + key.authId + key.usage + key.native + key.accessFlags + key.keyReference +
                        key.modulusLength);
    };
    EXPECT_EQ(fields(*privateKey),
              "06c0"
              "82"
              "067400"
              "03b8"
              "01"
              "0400");
    EXPECT_EQ(fields(*publicKey),
              "0640"
              "82"
              "068b00"
              "00"
              "0308"
              "01"
              "0400");
}

TEST_F(JavaAET, GivesNoKeyToAnObjectWithoutKeyReference) {
    PKCS15PrivateKeyObject bare = *token->GetPKCS15PrKeyObj(0);
    bare.iD = Blob("bare");
    bare.label = Blob("bare");
    // A missing reference must not be read as 0, for that is the demo key's, and the bare object
    // would then sign with a key that is not its own.
    bare.keyReference.clear();
    sim::File& directory = *Applet().Files().Find({0x4402});
    // The new entry goes right behind the leading objects, as a reader stops at the first 00. The
    // 00 after it ends the list again.
    const Blob content = CutToLeadingObjects(directory.content) + bare.Export() + Blob{0x00};
    // The copy overwrites the front of the file and does not resize it, so the content must fit
    // into the size the directory already has.
    std::copy(content.begin(), content.end(), directory.content.begin());
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), 2u);
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
}

TEST_F(JavaAET, ReadsAValueWhosePathStartsAtTheMasterFile) {
    const Blob certificate = Key("Demo key").GetCertificate();
    PKCS15CertificateObject moved = *token->GetPKCS15CertObj(0);
    moved.path().efidOrPath = hex2blob("3fff") + moved.valuePath();
    sim::File& directory = *Applet().Files().Find({0x4404});
    const Blob content = moved.Export() + Blob{0x00};
    // The old entry is cleared before the copy, so that the moved one is the only object left in
    // the directory.
    std::fill(directory.content.begin(), directory.content.end(), 0x00);
    std::copy(content.begin(), content.end(), directory.content.begin());
    Reopen();
    // The path is kept as the directory states it, with its prefix. Reading through it must still
    // reach the same file, which the comparison with the certificate read at the start shows.
    EXPECT_EQ(token->GetPKCS15CertObj(0)->valuePath(), hex2blob("3fff43024301"));
    EXPECT_EQ(Key("Demo key").GetCertificate(), certificate);
}

TEST_F(JavaAET, RelabelsAPublicKeyOnAFullCardOrKeepsItsObject) {
    // The longer label needs a larger PuKDF, for which a full card has no room.
    const Blob label(2000, 'L');
    const Blob demo("Demo key");
    const Blob before = token->GetPKCS15PuKeyObj(0)->Export();
    const size_t room = Applet().Files().FreeMemory();
    Applet().Files().SetFreeMemory(0);
    EXPECT_THROW(token->ChangePubKeyLabel(demo, label), SmartcardException);
    // The refused change must leave no mark in the token's own list, and the next check asks the
    // same of the card.
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->Export(), before);
    EXPECT_EQ(Reopen().GetPKCS15PuKeyObj(0)->Export(), before);

    // With room, the PuKDF grows by 256 bytes, or to just what it needs where that is more.
    Applet().Files().SetFreeMemory(room);
    const auto fileSize = [&] { return Applet().Files().Find({0x4403})->content.size(); };
    const size_t issued = fileSize();
    // The new label makes the file a little too small: replacing the 8 characters of "Demo key",
    // the entry comes to issued + 42 bytes, plus what its longer length fields take. That is
    // within 256 bytes of growth, so the file gets the full step.
    token->ChangePubKeyLabel(demo, Blob(issued - before.size() + 50, 'L'));
    EXPECT_EQ(fileSize(), issued + 256);
    token->ChangePubKeyLabel(demo, label);
    const size_t grown = fileSize();
    // The 2000-character label needs more than another step of 256, so the file becomes exactly
    // the entry and the one 00 that ends the list.
    EXPECT_EQ(grown, token->GetPKCS15PuKeyObj(0)->Export().size() + 1);
    EXPECT_EQ(Reopen().GetPKCS15PuKeyObj(0)->label, label);

    // A file whose selection tells no size is written as it is.
    rig.card.InjectOn("00a40000024403", WithoutTheSize());
    rig.card.ForgetCommands();
    token->ChangePubKeyLabel(demo, Blob(100, 'S'));
    // 80e2 is the command that resizes a file. The shorter label fits into the grown file, so the
    // change succeeds without it and the size stays.
    EXPECT_EQ(rig.card.CountCommands("80e2"), 0u);
    EXPECT_EQ(fileSize(), grown);
}

TEST_F(JavaAET, GivesBackTheRoomOfAGrowthThatFails) {
    // The first grows the certificate's file, the second the PuKDF past its spare room.
    const Blob demo("Demo key");
    // The lambdas reach the token through the fixture, so after each Reopen they work on the new
    // one.
    const std::pair<const char*, std::function<void()>> growths[] = {
        {"certificate", [&] { token->UpdateCertificate(Blob(1000, 0x5A), demo, nullptr); }},
        {"directory", [&] { token->ChangePubKeyLabel(demo, Blob(600, 'L')); }},
    };
    // The listing takes in both entries and the certificate's bytes, so it would show a changed
    // path or length as well as a changed value.
    const auto listing = [&] {
        return blob2hex(token->GetPKCS15PuKeyObj(0)->Export() + token->GetPKCS15CertObj(0)->Export() +
                        token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()));
    };
    const sim::Bytes issued = rig.card.Snapshot();
    for (const auto& [name, grow] : growths) {
        rig.card.ForgetCommands();
        // A first run without faults tells how many commands the growth takes. The loop then lets
        // each of them fail in turn, every time from the same issued card.
        grow();
        const size_t commands = rig.card.CountCommands();
        size_t failures = 0;
        for (size_t command = 0; command < commands; ++command) {
            SCOPED_TRACE(std::string(name) + ", command " + std::to_string(command));
            rig.card.Restore(issued);
            Reopen();
            const std::string before = listing();
            const size_t room = Applet().Files().FreeMemory();
            rig.card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure));
            const bool failed = ErrorOf(grow) != "no error";
            // The fault is removed before the checks, as it could otherwise strike the commands of
            // Reopen when the growth never reached it.
            rig.card.ClearFaults();
            // Where the growth gets over the failed command it has succeeded, and the room and the
            // listing may rightly differ from before.
            if (!failed) continue;
            ++failures;
            // The room is compared before Reopen, so it is the failed operation itself that must
            // give it back and not the next opening.
            EXPECT_EQ(Applet().Files().FreeMemory(), room);
            Reopen();
            EXPECT_EQ(listing(), before);
        }
        // Without this the test would also pass if no fault had ever made the growth fail.
        EXPECT_GT(failures, 0u) << name;
        rig.card.Restore(issued);
        Reopen();
    }
}

TEST_F(JavaAET, NamesTheCommandThatTheCardRefuses) {
    const Blob demo("Demo key");
    // 256 bytes and the padding indicator need two commands, which is why this one action serves
    // both the row of the chained command and that of the last.
    const auto decipher = [&] { token->Decipher(Blob(256, 0x5A)); };
    const struct {
        const char* command;
        uint16_t status;
        std::function<void()> action;
        const char* error;
    } refusals[] = {
        {"00a40000024403", 0x6a82, [&] { token->ChangePubKeyLabel(demo, Blob("other")); },
         "error select file, P15JCOPAETToken::SelectFile, 6a82"},
        {"80e0", 0x6a84, [&] { token->WriteData(Blob("data"), {}, Blob("1"), false); },
         "error create file, P15JCOPAETToken::CreateEF, 6a84"},
        {"80e2", 0x6a84, [&] { token->ChangePubKeyLabel(demo, Blob(2000, 'L')); },
         "Generate key pair failed, P15JCOPAETToken::ResizeEF, 6a84"},
        {"80e4", 0x6982, [&] { token->DeleteCertificate(demo); }, "error create file, P15JCOPAETToken::DeleteEF, 6982"},
        {"8038", 0x6a80, [&] { token->GenerateKeyPairBySize(1024); },
         "Generate key pair failed, P15JCOPAETToken::GenerateKeyPair, 6a80"},
        {"0046", 0x6a84, [&] { token->GenerateKeyPairBySize(1024); },
         "Generate key pair failed, P15JCOPAETToken::GenerateKeyPair, 6a84"},
        {"80e0ae09", 0x6a84, [&] { Import(test::SmallKey(1), "imported"); },
         "Import key pair failed, PKCS15JCOPToken::ImportRSAKeyPairCRT, 6a84"},
        {"803c", 0x6a80, [&] { Import(test::SmallKey(1), "imported"); },
         "Import key pair failed, JavaCardzrProfileToken::ImportRSAKeyPair, 6a80"},
        {"8039", 0x6982, [&] { token->DeletePrKey(demo); },
         "delete key pair failed, JavaCardzrProfileToken::DeletePrivateKeyObj, 6982"},
        {"102a8086", 0x6884, decipher, "Command chaining not supported, P15JCOPAETToken::Decipher, 6884"},
        {"002a8086", 0x6a80, decipher, "Sign error, FinEIDOS::Decipher, 6a80"},
    };
    // Only the token is opened anew between the rows, and the card keeps what a refused action
    // left on it. The demo objects must therefore outlast every row, which they do because their
    // own deletions are among those refused.
    for (const auto& [command, status, action, error] : refusals) {
        rig.card.InjectOn(command, sim::fault::Status(status));
        EXPECT_EQ(test::CardErrorOf(action), error) << command;
        rig.card.ClearFaults();
        Reopen();
    }
}

TEST_F(JavaAET, NamesTheOperationThatFindsNoObjectOrAShortPath) {
    // The closing 0 stands where a refusal by the card has its status word. An unknown path of
    // full length counts as an object not found, whereas 4302 alone, without a file in it, is a
    // wrong path.
    const std::pair<std::function<void()>, const char*> refusals[] = {
        {[&] { token->UpdateCertificate({}, Blob("none"), nullptr); },
         "Cert iD not found, PKCS15JCOPToken::UpdateCertificate, 0"},
        {[&] { token->DeleteCertificate(Blob("none")); }, "Cert iD not found, PKCS15JCOPToken::DeleteCertificate, 0"},
        {[&] { token->UpdateData(hex2blob("43024499"), Blob("1"), nullptr, true); },
         "Data Object not found, PKCS15JCOPToken::UpdateData, 0"},
        {[&] { token->DeleteData(hex2blob("4302")); }, "Wrong path, PKCS15JCOPToken::DeleteData, 0"},
        {[&] { token->DeletePrKey(Blob("none")); }, "Key iD not found, PKCS15JCOPToken::DeletePrKey, 0"},
        {[&] { token->DeletePuKey(Blob("none")); }, "Key iD not found, PKCS15JCOPToken::DeletePrKey, 0"},
    };
    for (const auto& [refused, error] : refusals) EXPECT_EQ(test::CardErrorOf(refused), error);
}

TEST(JavaAETDetection, TakesAJavaCardWithAnotherPKCS15ApplicationOnly) {
    const std::pair<const char*, bool> cards[] = {{"java-aet", true},    {"java-aet-records", false},
                                                  {"pkcs15", false},     {"fineid", false},
                                                  {"blank-java", false}, {"starcos3-blank", false}};
    for (const auto& [kind, detected] : cards) {
        test::StarcosRig rig(kind);
        const auto os = rig.Reconnect<ISCardOS>();
        // The card must be recognised as some card OS first, or a false answer below would say
        // nothing about the detection.
        ASSERT_TRUE(os) << kind;
        EXPECT_EQ(DetectP15JCOPAETToken(*os), detected) << kind;
    }
}

TEST_F(JavaAET, LeavesNoKeyInTheTransferFile) {
    // The file is looked up at each call, since an import may create or resize it and a pointer
    // kept from before could be stale.
    const auto transferFile = [&] { return Installed<AetApplet>().Files().Find({0xAE09, 0xAE09}); };
    Import(OpenSslKey::Rsa(1024), "first");
    ASSERT_TRUE(transferFile());
    // The file stays on the card after the import with its size unchanged, and every byte of it
    // must be 00.
    EXPECT_EQ(transferFile()->content, sim::Bytes(transferFile()->content.size(), 0x00));

    // A larger key grows the file, and a refused import wipes it too.
    rig.card.InjectOn("803c", sim::fault::Status(0x6985));
    EXPECT_EQ(ErrorOf([&] { Import(OpenSslKey::Rsa(2048), "second"); }), "Import key pair failed");
    EXPECT_EQ(transferFile()->content, sim::Bytes(transferFile()->content.size(), 0x00));
    // The demo key and the first import remain. The refused one must not have left an entry.
    EXPECT_EQ(Reopen().GetTokenKeyCount(), 2u);
}

TEST_F(JavaAET, SendsNoEmptyPinToTheCard) {
    rig.card.ForgetCommands();
    EXPECT_THROW(token->VerifyUserPin({}), Exception);
    EXPECT_THROW(token->VerifySOPin({}), Exception);
    EXPECT_EQ(ErrorOf([&] { token->ChangeUserPin(Blob(kUserPin), {}); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->ChangeSOPin({}, Blob(kSoPin)); }), "wrong PIN length");
    // By ISO 7816-4 a VERIFY without data asks for the state of the PIN and presents none, so an
    // empty PIN could pass for a login. It has to be refused before any command.
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    EXPECT_EQ(rig.card.CountCommands("0024"), 0u);

    test::SimulatedReader withPad(sim::PinPad::Mode::Direct);
    // The second reader gets a copy of this card's content, so the only difference is its PIN pad.
    withPad.Insert(sim::java::MakeBlankCard({})).Restore(rig.card.Snapshot());
    const auto padded = test::OpenToken<P15JCOPAETToken>();
    withPad.Pad().Type(kUserPin);
    // With a pad, the same empty PIN means that it is typed there.
    padded->VerifyUserPin({});
    // Writing a private object shows that the login took place, since an unverified PIN would make
    // it throw.
    padded->WriteData(Blob("needs the login"), {}, Blob("1"), true);
}

TEST_F(JavaAET, RefusesALongPinBeforeAnyCommandWithThePlaceOfItsOperation) {
    const Blob nine("123456789");
    // Each PIN of an operation is tried alone as the long one, so a check of just the first
    // argument or just the second would be noticed. The place in the error is part of what is
    // compared.
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[&] { token->VerifyUserPin(nine); }, "SCardPIN::VerifyPin"},
        {[&] { token->ChangeUserPin(Blob(kUserPin), nine); }, "SCardPIN::VerifyPin"},
        {[&] { token->UnlockUserPin(Blob(kSoPin), nine); }, "P15JCOPAETToken::UnlockUserPin"},
        {[&] { token->UnlockUserPin(nine, Blob(kUserPin)); }, "P15JCOPAETToken::UnlockUserPin"},
        {[&] { token->VerifySOPin(nine); }, "P15JCOPAETToken::VerifySOPin"},
        {[&] { token->ChangeSOPin(Blob(kSoPin), nine); }, "P15JCOPAETToken::ChangeSOPin"},
    };
    for (const auto& [refused, where] : refusals) {
        rig.card.ForgetCommands();
        EXPECT_EQ(test::CardErrorOf<PinLenRangeException>(refused), "wrong PIN length, " + where + ", 0");
        EXPECT_EQ(rig.card.CountCommands("0020") + rig.card.CountCommands("0024"), 0u) << where;
    }
}

TEST_F(JavaAET, PresentsAWrongPinOfTheKeyOnceForEachUse) {
    // The wrong PIN is set on a clone, so the token's own key keeps its parameters.
    const auto key = Key("Demo key").Clone();
    key->SetParam(KeyParam::Hash, "SHA256");
    key->SetParam(KeyParam::Pin, "654321");
    EXPECT_THROW(Algorithm(*key, AlgorithmMode::Sign).Process(Blob("signed")), InvalidPinException);
    // The counter goes from 3 to 2 and then to 1. A use that repeated its failed login would take
    // two tries at once and, done twice, block the PIN.
    EXPECT_EQ(token->GetUserPinRetries(), 2);
    EXPECT_THROW(Algorithm(*key, AlgorithmMode::Decrypt).Process(Blob(256, 0x01)), InvalidPinException);
    EXPECT_EQ(token->GetUserPinRetries(), 1);
}

TEST_F(JavaAET, CountsABlockedPinAsNoTriesLeft) {
    for (int i = 0; i < 3; ++i) EXPECT_THROW(token->VerifyUserPin(Blob("654321")), Exception);
    EXPECT_EQ(token->GetUserPinRetries(), 0);
    token->UnlockUserPin(Blob(kSoPin), Blob(kUserPin));
    rig.card.ForgetCommands();
    EXPECT_EQ(Reopen().GetUserPinRetries(), 3);
    // The count covers the opening and the question that follows it: together they ask the card
    // for the retry counter once.
    EXPECT_EQ(rig.card.CountCommands("8034000303"), 1u);
    // A refusal that comes with data tells nothing.
    rig.card.InjectOn("8034", sim::fault::Reply({0x03, 0x02, 0x00, 0x6a, 0x88}));
    EXPECT_EQ(token->GetUserPinRetries(), -1);
}

TEST_F(JavaAET, ErasesEveryObjectAndItsKeys) {
    token->GenerateKeyPairBySize(1024);
    token->WriteData(Blob("open"), {}, Blob("1"), false);
    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15PuKeyObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15CertObjCount() + token->GetPKCS15DataObjCount(), 0u);
    EXPECT_FALSE(Applet().HasPublicKey(0));
    EXPECT_FALSE(Applet().HasPublicKey(1));
    token->GenerateKeyPairBySize(1024);
    // Reference 0 is given out again, which shows that the erasure freed the demo key's place and
    // the search for a free one starts at the front.
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->keyReference, Blob({0x00}));
    // The first value of each kind goes to its first file.
    token->WriteCertificate(test::SmallKey(1).Certificate("first"), Blob("first"), {});
    token->WriteData(Blob("first"), {}, Blob("1"), false);
    EXPECT_EQ(token->GetPKCS15CertObj(0)->valuePath(), hex2blob("43024301"));
    EXPECT_EQ(token->GetPKCS15DataObj(0)->valuePath(), hex2blob("43024401"));
}

// The SKDF is read and listed, but none of its keys becomes a key of the token.
TEST_F(JavaAET, ListsTheSecretKeysOfTheSkdfButUsesNone) {
    IssueWithSecretKey();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObj(0)->iD, Blob("Demo secret key"));
    // The secret key is listed by this ID, yet the search for a usable key finds none under it.
    EXPECT_EQ(token->FindSecretTokenKey(Blob("Demo secret key")), nullptr);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    // The addresses are compared, so the single token key is the demo pair itself and not a second
    // object for the secret key.
    EXPECT_EQ(&token->GetTokenKey(0), &Key("Demo key"));
}

// Erasing takes the key pairs, certificates and data objects, and leaves the secret keys and their SKDF as they are.
TEST_F(JavaAET, KeepsTheSecretKeysOfTheSkdfThroughAnErasure) {
    IssueWithSecretKey();
    ASSERT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    // The entry and the key value are taken before the erasure, as a count alone would miss a
    // secret key that was rewritten or emptied.
    const Blob described = token->GetPKCS15SecretKeyObj(0)->Export();
    const auto held = Applet().SecretKeyAt(AetApplet::kSecretKey);
    ASSERT_TRUE(held.has_value());

    token->DeleteAll();
    Reopen();
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15CertObjCount(), 0u);
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), 1u);
    // A failed EXPECT does not end the test, so without this condition an erased list would be
    // read at index 0.
    if (token->GetPKCS15SecretKeyObjCount() > 0) {
        EXPECT_EQ(token->GetPKCS15SecretKeyObj(0)->Export(), described);
    }
    const auto kept = Applet().SecretKeyAt(AetApplet::kSecretKey);
    EXPECT_TRUE(kept.has_value() && kept->value == held->value);
}

TEST_F(JavaAET, ErasesEachPrivateKeyWithItsPublicHalfAndEachDirectoryFromItsLastObject) {
    token->GenerateKeyPairBySize(1024);
    token->GenerateKeyPairBySize(1024);
    // Its public key is left without a private one.
    token->DeletePrKey(token->GetPKCS15PrKeyObj(1)->iD);
    token->WriteData(Blob("first"), {}, Blob("1"), false);
    token->WriteData(Blob("second"), {}, Blob("2"), false);
    token->WriteCertificate(test::SmallKey(1).Certificate("second"), Blob("second"), {});
    rig.card.ForgetCommands();
    token->DeleteAll();
    std::vector<std::string> deleted;
    for (const std::string& command : rig.card.Commands()) {
        if (command.starts_with("8039") || command.starts_with("80e4")) deleted.push_back(command);
    }
    // After 8039 comes 02 for a private key or 00 for a public one, then the reference. So pair 2
    // goes first, then pair 0, each private half before its public one, and the lone public key 1
    // last. The files follow, certificates before data objects, and in each directory the higher
    // file first: 4302 before 4301, 4402 before 4401.
    EXPECT_THAT(deleted, testing::ElementsAre("80390202", "80390002", "80390200", "80390000", "80390001",
                                              "80e40000024302", "80e40000024301", "80e40000024402", "80e40000024401"));
}

TEST_F(JavaAET, KeepsTheSecretKeysWhenItErasesEverything) {
    // If the issued card lists no secret key, an SKDF is added, so the test always has something
    // that the erasure could wrongly take.
    if (token->GetPKCS15SecretKeyObjCount() == 0) {
        test::AddIssuersSkdf(Applet().Files(), AetApplet::kUserPin);
        Reopen();
    }
    const size_t secretKeys = token->GetPKCS15SecretKeyObjCount();
    ASSERT_GT(secretKeys, 0u);
    token->GenerateKeyPairBySize(1024);
    token->WriteData(Blob("open"), {}, Blob("1"), false);
    token->DeleteAll();
    // The count is checked in the token that did the erasing and, after Reopen, as the card tells
    // it.
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), secretKeys);
    Reopen();
    EXPECT_EQ(token->GetPKCS15SecretKeyObjCount(), secretKeys);
    EXPECT_EQ(token->GetPKCS15PrKeyObjCount() + token->GetPKCS15DataObjCount(), 0u);
}

TEST_F(JavaAET, EndsTheErasureWhereTheCardRefusesAndKeepsWhatStaysListed) {
    token->GenerateKeyPairBySize(1024);
    token->WriteCertificate(test::SmallKey(1).Certificate("second"), Blob("second"), {});
    const size_t keys = token->GetPKCS15PrKeyObjCount();
    const size_t certificates = token->GetPKCS15CertObjCount();
    // The last private key goes first; with the keys gone, the last certificate.
    for (const char* refused : {"8039", "80e4"}) {
        SCOPED_TRACE(refused);
        rig.card.InjectOn(refused, sim::fault::Status(sw::SecurityNotSatisfied));
        EXPECT_THROW(token->DeleteAll(), SmartcardException);
        Reopen();
        EXPECT_EQ(token->GetPKCS15PrKeyObjCount(), std::string_view(refused) == "8039" ? keys : 0u);
        EXPECT_EQ(token->GetPKCS15CertObjCount(), certificates);
        EXPECT_EQ(Applet().HasPublicKey(1), std::string_view(refused) == "8039");
    }
    // With no fault left, the same call finishes what the refused ones began, so an erasure cut
    // short can simply be repeated.
    token->DeleteAll();
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObjCount() + token->GetPKCS15CertObjCount(), 0u);
}

}  // namespace
}  // namespace tul
