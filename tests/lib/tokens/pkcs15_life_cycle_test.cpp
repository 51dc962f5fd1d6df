// What every PKCS#15 family that can be written to has to do. A new family adds a row at the end.

#include "tests/lib/tokens/pkcs15_card.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::Named;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::IsEmpty;

const Blob kMessage("to be signed");
const Blob kSecretKey = hex2blob("2b7e151628aed2a6abf7158809cf4f3c");

const OpenSslKey& SmallKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

class WritableToken : public testing::TestWithParam<test::PKCS15Family>, public test::PKCS15Card {
protected:
    struct Write {
        const char* name;
        std::function<void()> run;
    };

    WritableToken() : PKCS15Card(GetParam()) {}

    /// One object of each kind.
    void Fill() {
        ImportKeyPair(SmallKey(), Named("key", "k"));
        token->WriteCertificate(SmallKey().Certificate("first"), Blob("k"), Blob("certificate"));
        token->WriteData(Blob("data"), Blob("application"), Blob("value"), false);
        if (GetParam().hasSecretKeys) ImportSecretKey("AES", kSecretKey, "s");
    }

    Blob DataPath(size_t index = 0) { return token->GetPKCS15DataObj(index)->valuePath(); }

    /// Every way of adding to a filled card. Each needs more room than its directory has.
    std::vector<Write> GrowingWrites() {
        const std::string label(300, 'L');
        const Blob value(1000, 0x5A);
        const AttributeList relabelled = Named(label);
        AttributeList hidden = relabelled;
        hidden.SetBoolAttribute(CKA_PRIVATE, true);
        BlockCipherKeyInfoRecord record;
        record.label = label;

        std::vector<Write> writes = {
            {"generate", [=, this] { token->GenerateKeyPair(Named(label, "n"), relabelled, 1024); }},
            {"import", [=, this] { ImportKeyPair(SmallKey(), Named(label, "n")); }},
            {"relabel key", [=, this] { token->ChangePrivKeyLabel(Blob("k"), Blob(label)); }},
            {"rename key", [=, this] { token->UpdatePrKeyInfo(Blob("k"), Named(label, "n")); }},
            {"write certificate", [=, this] { token->WriteCertificate(value, Blob("n"), Blob(label)); }},
            {"update certificate", [=, this] { token->UpdateCertificate(value, Blob("k"), &relabelled); }},
            {"write data", [=, this] { token->WriteData(Blob(label), {}, value, true); }},
            {"grow data", [=, this] { token->UpdateData(DataPath(), value, &relabelled, true); }},
            {"shrink data", [=, this] { token->UpdateData(DataPath(), Blob("v"), &relabelled, true); }},
            {"hide data", [=, this] { token->UpdateDataAttributes(DataPath(), hidden); }},
        };
        if (!GetParam().hasSecretKeys) return writes;
        writes.push_back({"import secret key", [=, this] { ImportSecretKey("AES", kSecretKey, label); }});
        writes.push_back({"relabel secret key", [=, this] {
                              token->UpdateBlockCipherKeyInfo(token->GetPKCS15SecretKeyObj(0)->keyReference, record);
                          }});
        return writes;
    }

    /// Runs the write on the card of the snapshot, after `hinder`. It must either fail and change nothing, or show in a
    /// new token too. Returns whether it failed.
    bool FailsCleanly(const Write& write, const sim::Bytes& snapshot, const std::function<void()>& hinder) {
        card.Restore(snapshot);
        Reopen();
        const auto before = Inventory();
        const size_t keysBefore = Application().Keys().size();
        card.ForgetCommands();
        hinder();
        const size_t memoryBefore = Application().Files().FreeMemory();

        const bool failed = ErrorOf(write.run) != "no error";
        commandsOfWrite = card.CountCommands();
        card.ClearFaults();
        const auto listed = Inventory();
        Reopen();
        EXPECT_EQ(Inventory(), listed);
        EXPECT_EQ(listed == before, failed);
        if (failed) {
            EXPECT_EQ(Application().Keys().size(), keysBefore);
            // The PrKDF may have grown for the half of a pair that was taken back.
            EXPECT_LE(memoryBefore, Application().Files().FreeMemory() + 300);
        }
        return failed;
    }

    size_t commandsOfWrite = 0;
};

TEST_P(WritableToken, KeepsEveryKindOfObject) {
    const OpenSslKey imported = OpenSslKey::Rsa(2048);
    const Blob certificate = imported.Certificate("imported");
    token->GenerateKeyPair(Named("generated", "g"), Named("its public half"), 2048);
    ImportKeyPair(imported, Named("imported", "i"));
    token->WriteCertificate(certificate, Blob("i"), {});
    token->WriteData(Blob("open"), Blob("application"), Blob("for all"), false);
    token->WriteData(Blob("closed"), {}, Blob(600, 0x77), true);
    token->WriteData(Blob("empty"), {}, {}, false);
    const auto written = Inventory();

    Reopen();
    EXPECT_EQ(Inventory(), written);
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->label, Blob("its public half"));
    EXPECT_EQ(token->GetPKCS15CertObj(0)->label, Blob("i"));
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->FindTokenKey(Blob("i"))->GetCertificate(), certificate);
    EXPECT_EQ(token->ReadEF(DataPath(0)), Blob("for all"));
    EXPECT_EQ(token->ReadEF(DataPath(1)), Blob(600, 0x77));
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 3u);

    const PKCS15TokenKey& generated = *token->FindTokenKey(Blob("g"));
    const auto publicHalf = OpenSslKey::FromRsaPublicKey(generated.GetBlobParam(KeyParam::Modulus),
                                                         generated.GetBlobParam(KeyParam::PublicKey));
    for (const auto& [iD, peer] : {std::pair("g", publicHalf), std::pair("i", imported)}) {
        PKCS15TokenKey& key = *token->FindTokenKey(Blob(iD));
        EXPECT_EQ(key.GetKeySize(), 2048);
        key.SetParam(KeyParam::Hash, "SHA256");
        EXPECT_TRUE(peer.Verifies("SHA256", kMessage, Algorithm(key, AlgorithmMode::Sign).Process(kMessage)));
        EXPECT_EQ(Algorithm(key, AlgorithmMode::Decrypt).Process(peer.Encrypt(kMessage)), kMessage);
    }
}

TEST_P(WritableToken, EnciphersWithSecretKeysAfterReopening) {
    if (!GetParam().hasSecretKeys) return;
    const struct {
        std::string cipher, key, plain, enciphered;
    } vectors[] = {
        {"DES", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"TripleDES", "0123456789abcdeffedcba9876543210", "0000000000000000", "08d7b4fb629d0885"},
        {"AES", blob2hex(kSecretKey), "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
    };
    for (const auto& vector : vectors) ImportSecretKey(vector.cipher, hex2blob(vector.key), vector.cipher);

    Reopen();
    for (const auto& vector : vectors) {
        const auto key = token->FindSecretTokenKey(Blob(vector.cipher))->Clone();
        key->SetParam(KeyParam::Mode, "ECB");
        key->SetParam(KeyParam::Padding, "NOPAD");
        EXPECT_EQ(key->GetTextParam(KeyParam::Cipher), vector.cipher);
        EXPECT_EQ(key->GetParam(KeyParam::KeySize) * 2u, vector.key.size());
        EXPECT_EQ(blob2hex(Algorithm(*key, AlgorithmMode::Encrypt).Process(hex2blob(vector.plain))), vector.enciphered);
        EXPECT_EQ(blob2hex(Algorithm(*key, AlgorithmMode::Decrypt).Process(hex2blob(vector.enciphered))), vector.plain);
        EXPECT_EQ(ErrorOf([&] { key->GetBlobParam(KeyParam::RawKey); }), "function not supported");
    }
}

TEST_P(WritableToken, KeepsEarlierObjectsWhenTheCardIsFull) {
    Fill();
    const sim::Bytes filled = card.Snapshot();
    for (const Write& write : GrowingWrites()) {
        SCOPED_TRACE(write.name);
        // With more and more room, the write gets further before it fails.
        size_t room = 0;
        while (FailsCleanly(write, filled, [&] { Application().Files().SetFreeMemory(room); })) {
            ASSERT_LT(room += 100, 3000u);
        }
        EXPECT_GT(room, 0u);
    }
}

TEST_P(WritableToken, KeepsEarlierObjectsWhicheverCommandFails) {
    Fill();
    const sim::Bytes filled = card.Snapshot();
    for (const Write& write : GrowingWrites()) {
        ASSERT_FALSE(FailsCleanly(write, filled, [] {})) << write.name;
        const size_t count = commandsOfWrite;
        for (size_t command = 0; command < count && !HasFailure(); ++command) {
            SCOPED_TRACE(std::string(write.name) + ", command " + std::to_string(command));
            FailsCleanly(write, filled, [&] { card.InjectAfter(command, sim::fault::Status(sw::MemoryFailure)); });
        }
    }
}

TEST_P(WritableToken, RefusesValuesWhoseSizeWouldWrap) {
    Fill();
    const Blob huge(0x10000 + 5);
    const Blob path = DataPath();
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(huge, {}, {}); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->UpdateCertificate(huge, Blob("k"), nullptr); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->WriteData({}, {}, huge, false); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->UpdateData(path, huge, nullptr, true); }), "not enough memory.");
    EXPECT_THAT(card.Commands(), IsEmpty());
}

TEST_P(WritableToken, KeepsItsCertificateListInStep) {
    const auto listed = [&] {
        std::vector<Blob> values;
        for (size_t i = 0; i < token->GetCertificateCount(); ++i) values.push_back(token->GetCertificate(i).value);
        return values;
    };
    token->WriteCertificate(Blob("first"), Blob("1"), {});
    EXPECT_THAT(listed(), ElementsAre(Blob("first")));
    token->WriteCertificate(Blob("second"), Blob("2"), {});
    token->UpdateCertificate(Blob("2nd"), Blob("2"), nullptr);
    EXPECT_THAT(listed(), ElementsAre(Blob("first"), Blob("2nd")));
    token->DeleteCertificate(Blob("1"));
    EXPECT_THAT(listed(), ElementsAre(Blob("2nd")));
    EXPECT_EQ(ErrorOf([&] { token->DeleteCertificate(Blob("1")); }), "Cert iD not found");

    Reopen();
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 1u);
    EXPECT_EQ(token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()), Blob("2nd"));
}

TEST_P(WritableToken, HidesDataThatBecomePrivate) {
    token->WriteData(Blob("note"), {}, Blob("value"), false);
    token->ResetSecurityState();
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("value"));

    AttributeList attributes = Named("secret note");
    attributes.SetBoolAttribute(CKA_PRIVATE, true);
    Reopen().UpdateDataAttributes(DataPath(), attributes);
    token->ResetSecurityState();
    EXPECT_THAT(token->ReadEF(DataPath()), IsEmpty());

    EXPECT_TRUE(Reopen().GetPKCS15DataObj(0)->IsPrivate());
    EXPECT_EQ(token->ReadEF(DataPath()), Blob("value"));
}

TEST_P(WritableToken, RenamesATokenKeyOnlyWithItsPrivateKey) {
    Fill();
    const auto before = *token->GetPKCS15PrKeyObj(0);
    token->UpdatePuKeyInfo(Blob("k"), Named("public", "p"));
    EXPECT_TRUE(token->FindTokenKey(Blob("k")));
    // The object's own iD as the argument, as the module passes it.
    token->UpdatePrKeyInfo(token->GetPKCS15PrKeyObj(0)->iD, Named("private", "q"));
    EXPECT_TRUE(token->FindTokenKey(Blob("q")));

    auto expected = before;
    expected.label = Blob("private");
    expected.iD = Blob("q");
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObj(0)->Export(), expected.Export());
    EXPECT_EQ(token->GetPKCS15PuKeyObj(0)->iD, Blob("p"));
}

TEST_P(WritableToken, DeletesObjectsOneByOneOrAllAtOnce) {
    const auto deleteEach = [&] {
        const auto publicKey = token->GetPKCS15PuKeyObj(0);
        const IKey& key = token->GetTokenKey(0);
        token->DeleteKeyPair(Blob("k"));
        EXPECT_EQ(publicKey->iD, Blob("k"));  // Both are still there for those who hold them.
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
        token->DeleteCertificate(Blob("k"));
        token->DeleteData(DataPath());
        if (GetParam().hasSecretKeys) token->DeleteSecretKey(token->GetPKCS15SecretKeyObj(0)->keyReference);
    };
    const auto deleteAll = [&] {
        Application().Files().SetFreeMemory(0);
        token->DeleteAll();
    };
    for (const auto& erase : std::initializer_list<std::function<void()>>{deleteEach, deleteAll}) {
        Fill();
        const Blob values[] = {token->GetPKCS15CertObj(0)->valuePath(), DataPath()};
        erase();
        EXPECT_THAT(Inventory(), IsEmpty());
        EXPECT_EQ(token->GetCertificateCount(), 0u);

        Reopen();
        EXPECT_THAT(Inventory(), IsEmpty());
        EXPECT_THAT(Application().Keys(), IsEmpty());
        for (const Blob& path : values) {
            token->SelectPKCS15Application();
            EXPECT_THROW(token->GetCardOS().ReadBinary(path), SmartcardException);
        }
    }
}

TEST_P(WritableToken, ChangesAndUnblocksItsPins) {
    const Blob wrong("000000");
    token->ChangeUserPin(Blob(test::kUserPin), Blob("654321"));
    token->VerifyUserPin(Blob("654321"));
    for (int32_t left = token->GetUserPinRetries(); left > 0; --left) {
        EXPECT_THROW(token->VerifyUserPin(wrong), InvalidPinException);
        EXPECT_EQ(token->GetUserPinRetries(), left - 1);
    }
    EXPECT_THROW(token->VerifyUserPin(Blob("654321")), PinLockedException);

    token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321"));
    EXPECT_THROW(token->UnlockUserPin(Blob(test::kSoPin), wrong), InvalidPinException);
    token->UnlockUserPin(Blob("87654321"), Blob(test::kUserPin));
    Reopen();
}

const test::PKCS15Family kFamilies[] = {
    test::JavaFamily("Tarn", {}, "default"),
    test::JavaFamily("JcopT0", {.historicalBytes = sim::Hex(sim::java::chip::kJcop41), .protocol = sim::Protocol::T0}),
};

INSTANTIATE_TEST_SUITE_P(PKCS15, WritableToken, testing::ValuesIn(kFamilies),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace tul
