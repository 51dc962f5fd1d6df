#include "pkcs11/families/acos/acos_edu_token.h"

#include <functional>
#include <string>

#include "sim/acos/acos_card.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/sweep.h"

namespace test {
namespace {

using testing::ElementsAre;

class AcosEduFamily : public TokenTest {
protected:
    std::vector<std::string> CertificateLabels() {
        std::vector<std::string> labels;
        for (const CK_OBJECT_HANDLE certificate : session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}})) {
            labels.push_back(std::string(tul::AsText(session->Get(certificate, CKA_LABEL))));
        }
        return labels;
    }
};

TEST_F(AcosEduFamily, StoresACertificateInTheSlotOfItsKeyAndFreesItAgain) {
    Open("acos-edu");
    CK_TOKEN_INFO info;
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_EQ(Unpadded(info.label), "ACOS EDU.CARD");
    EXPECT_EQ(Unpadded(info.manufacturerID), "");
    EXPECT_THAT(Unpadded(info.serialNumber), testing::StrCaseEq(std::string(sim::acos::kSerialNumber)));
    EXPECT_EQ(info.flags, CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    // It tells no free memory and asks the card for none, so a card that refuses GET DATA does not fail the call.
    EXPECT_EQ(info.ulFreePublicMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(info.ulFreePrivateMemory, CK_UNAVAILABLE_INFORMATION);
    card->ForgetCommands();
    card->InjectOn("80fa", sim::fault::Status(0x6D00));
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_THAT(card->Commands(), testing::Not(testing::Contains(testing::StartsWith("80fa"))));
    constexpr CK_ULONG kSigns = CKF_HW | CKF_SIGN | CKF_VERIFY;
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
                                      {CKM_RSA_PKCS, 512, 1024, kSigns | CKF_ENCRYPT | CKF_DECRYPT},
                                      {CKM_SHA1_RSA_PKCS, 512, 1024, kSigns},
                                      {CKM_MD5_RSA_PKCS, 512, 1024, kSigns},
                                      {CKM_MD2_RSA_PKCS, 512, 1024, kSigns},
                                      // The card pads what it signs and unpads what it deciphers.
                                      {CKM_RSA_X_509, 512, 1024, CKF_HW | CKF_VERIFY | CKF_ENCRYPT},
                                  }));
    EXPECT_THAT(CertificateLabels(), ElementsAre("certificate 0"));
    // Random bytes are the library's own.
    card->ForgetCommands();
    CK_BYTE random[8];
    RequireOk(C_GenerateRandom(*session, random, sizeof random));
    EXPECT_THAT(card->Commands(), testing::IsEmpty());
    const CK_OBJECT_HANDLE firstKey = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "key id 0"}});
    const OpenSslKey demo =
        OpenSslKey::FromCertificate(session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_VALUE));
    EXPECT_TRUE(demo.Verifies("SHA1", kMessage, session->Sign({CKM_SHA1_RSA_PKCS}, firstKey, kMessage)));
    EXPECT_EQ(C_DestroyObject(*session, firstKey), CKR_FUNCTION_NOT_SUPPORTED);
    // A certificate takes a change and keeps what the card has.
    const CK_OBJECT_HANDLE listed = session->Find({{CKA_CLASS, CKO_CERTIFICATE}});
    EXPECT_EQ(Set(listed, {{CKA_LABEL, "renamed"}}), CKR_OK);
    EXPECT_EQ(tul::AsText(session->Get(listed, CKA_LABEL)), "certificate 0");
    EXPECT_EQ(C_DestroyObject(*session, session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "key id 0"}})),
              CKR_FUNCTION_NOT_SUPPORTED);

    // A certificate for no key of the card is stored nowhere.
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_CERTIFICATE},
                         {CKA_TOKEN, true},
                         {CKA_CERTIFICATE_TYPE, CKC_X_509},
                         {CKA_VALUE, SampleRsaKey().Certificate("no key")}}),
              CKR_OBJECT_HANDLE_INVALID);

    // One for the second key goes into its slot, and a second one replaces it.
    const OpenSslKey second = RsaKeyOf(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "key id 1"}}));
    const tul::Blob certificate = second.Certificate("first for key 1", &SampleRsaKey());
    const CK_OBJECT_HANDLE written = WriteCertificate(certificate, "any");
    EXPECT_EQ(tul::AsText(session->Get(written, CKA_ID)), "key id 1");
    const tul::Blob replacement = second.Certificate("second for key 1", &SampleRsaKey());
    WriteCertificate(replacement, "any");
    EXPECT_THAT(CertificateLabels(), testing::UnorderedElementsAre("certificate 0", "certificate 1"));
    Reinsert();
    const CK_OBJECT_HANDLE stored = session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "key id 1"}});
    EXPECT_EQ(session->Get(stored, CKA_VALUE), replacement);

    // A write that the card refuses is the device's failure.
    card->InjectOn("00d6", sim::fault::Status(0x6581));
    EXPECT_EQ(C_DestroyObject(*session, stored), CKR_DEVICE_ERROR);
    RequireOk(C_DestroyObject(*session, stored));
    Reinsert();
    EXPECT_THAT(CertificateLabels(), ElementsAre("certificate 0"));
}

// A card that refuses a write of its certificate store, and then the old store too, holds the store as the write left
// it: the token lists each slot's certificate as a new reading of the card does, also where the card could not be read
// after the first write and gave the store that it holds at the next one.
TEST_F(AcosEduFamily, ShowsTheCertificatesThatTheCardHoldsWhenItTakesNoMoreWrites) {
    Open("acos-edu");
    const tul::Blob ownId("key id 0");
    const auto certificateFor = [&](const char* id, const std::string& name, const OpenSslKey& issuer) {
        return RsaKeyOf(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}})).Certificate(name, &issuer);
    };
    // Slot 2 holds one too, which moves when slot 1 changes, and is too large for the store to hold a copy of it.
    WriteCertificate(certificateFor("key id 1", std::string(64, '2'), OpenSslKey::Rsa(4096)), "any");
    const tul::Blob written = certificateFor("key id 0", "a name longer than that of the demo key", SampleRsaKey());
    const sim::Bytes start = card->Snapshot();
    const std::pair<const char*, std::function<CK_RV()>> writes[] = {
        {"replaced", [&] { return ResultOf([&] { WriteCertificate(written, "any"); }); }},
        // A certificate that the card no longer holds, as the session read anew after a failure shows, is not there to
        // be destroyed again.
        {"destroyed",
         [&] {
             const auto own = session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, ownId}});
             return own.empty() ? CKR_OBJECT_HANDLE_INVALID : C_DestroyObject(*session, own.front());
         }},
    };
    const sim::Fault refuse = sim::fault::Status(sim::sw::MemoryFailure);
    for (const auto& [name, write] : writes) {
        // The card takes so many updates and refuses every one after them, those that would give the old store back
        // too; or every command after them, so that the store can't be read either, until it works again and refuses
        // the same write at its first update.
        for (const bool readsToo : {false, true}) {
            Sweep sweep;
            bool refused = true;
            for (size_t taken = 0; refused; ++taken) {
                sweep.Run(
                    [&] {
                        return std::string(name) + ", " + std::to_string(taken) + " updates taken" +
                               (readsToo ? ", every command refused after them" : "");
                    },
                    [&] {
                        refused = false;
                        card->Restore(start);
                        Reinsert();
                        size_t left = taken;
                        card->InjectOn(
                            "00d6",
                            [&](const auto& execute) -> std::optional<sim::Bytes> {
                                refused = left == 0;
                                if (refused) return refuse(execute);
                                --left;
                                return execute();
                            },
                            1000);
                        card->InjectOn(
                            "",
                            [&](const auto& execute) -> std::optional<sim::Bytes> {
                                return readsToo && refused ? refuse(execute) : execute();
                            },
                            100000);
                        CK_RV result = write();
                        card->ClearFaults();
                        if (!refused) return;
                        if (readsToo) {
                            card->InjectOn("00d6", refuse);
                            result = write();
                            card->ClearFaults();
                        }
                        EXPECT_NE(result, CKR_OK);
                        const auto shown = Certificates();
                        Reinsert();
                        EXPECT_EQ(Certificates(), shown);
                    });
                card->ClearFaults();
            }
        }
    }
}

TEST_F(AcosEduFamily, AnswersEachPinCallWithItsCode) {
    Open("acos-edu");
    // Any failure of a change is the function's; a verification that the card refuses counts as a wrong PIN, and one
    // that the card fails is the device's failure.
    EXPECT_EQ(C_SetPIN(*session, Input("99999999"), 8, Input("87654321"), 8), CKR_FUNCTION_FAILED);
    RequireOk(C_Logout(*session));
    card->InjectOn("0020", sim::fault::Status(0x6A88));
    EXPECT_EQ(ResultOf([&] { session->Login(kUserPin); }), CKR_PIN_INCORRECT);
    card->InjectOn("0020", sim::fault::Status(0x6F00));
    EXPECT_EQ(ResultOf([&] { session->Login(kUserPin); }), CKR_DEVICE_ERROR);

    // The SO logs in with any value, and the card hears of it only at C_InitPIN; there is no SO PIN to change.
    card->ForgetCommands();
    session->Login("any value", CKU_SO);
    EXPECT_EQ(C_SetPIN(*session, Input("12345678"), 8, Input("87654321"), 8), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_THAT(card->Commands(), testing::IsEmpty());
}

}  // namespace
}  // namespace test
