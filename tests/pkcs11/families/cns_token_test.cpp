/*
 * Drives the PKCS#11 module against simulated CNS cards from several makers and checks what a
 * caller gets: objects, mechanisms, result codes and, in many tests, the commands that reached the
 * card. Fixtures on a common base start a card image and share a session, a reader, scripted PIN
 * dialogs, settings and a clock. A typical test prepares this state, empties the card's command
 * log, makes one call and then compares its result with the log. Settings and direct library
 * writes are followed by a reinsertion where the token has to be read anew. Several tests open the
 * card through the library as well, so that the module's answers are checked against the card
 * itself.
 */
#include "pkcs11/families/cns/v4_cns_token.h"

#include <functional>
#include <set>

#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "platform/settings.h"
#include "sim/core/fault.h"
#include "sim/java/cns_issuer.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/scripted_prompts.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using tul::Blob;

/// That of the vendor application, as our writer leaves it.
const std::string kSignaturePin = "75296048";

// Opens no card by itself. A derived fixture calls Open in its constructor, or the test assigns
// card from Start, and this has to happen before a helper touches card or session.
class CnsToken : public TokenTest {
protected:
    /// The VERIFY commands since the last call, by their PIN reference.
    std::vector<std::string> Verifications() const {
        // Collects from the card's whole command log and has no clearing step of its own. A test
        // that wants the count for one call empties the log with ForgetCommands just before it, as
        // Sign and Decrypt do.
        std::vector<std::string> found;
        for (const std::string& command : card->Commands()) {
            // The log holds commands as hex text, so eight characters are the four header bytes:
            // "00200081" is instruction 20 with PIN reference 81. A command with another class
            // byte, such as 0c, does not match.
            if (command.starts_with("0020")) found.push_back(command.substr(0, 8));
        }
        return found;
    }
    // Looks the file up by its label, which a setting can change. Once "EF.ID_Carta" is renamed to
    // "Carta", only the new name finds it.
    CK_OBJECT_HANDLE File(std::string_view name) { return session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, name}}); }
    // The private key, its public key and the certificate share one CKA_ID, so the class is what
    // tells them apart. A search without it would match three objects.
    CK_OBJECT_HANDLE AuthenticationKey(CK_OBJECT_CLASS objectClass = CKO_PRIVATE_KEY) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_ID, "BSO_Kpri"}});
    }

    void SetSetting(std::string_view name, std::string_view value) { sandbox.Set(name, value); }

    /// The name of the container of the record key with that label, as the library reads it from the card.
    std::string ContainerNameOf(const std::string& keyLabel) {
        // Goes through the library's own profile and not through the session, so the answer is
        // what the card's records say and cannot come from objects the module holds in memory.
        auto profile = OpenToken<tul::zrProfile>();
        for (const size_t key : profile->FindEntries(tul::ProfileObjectType::PrivateKey, 1)) {
            if (profile->ReadPrivateKeyInfo(key).label != keyLabel) continue;
            const std::vector<size_t> containers = profile->FindContainers(key);
            // An empty name is returned both for a key without a container and, below, for a label
            // that no key has. Callers compare with a label that is not empty, so either case
            // fails their check. The first key with the label decides.
            return containers.empty() ? "" : profile->ReadContainerInfo(containers.front()).name;
        }
        return "";
    }

    /// What the card cannot make is refused before anything is sent to it, the checks in this order.
    void ExpectRefusedPairsBeforeAnyCommand() {
        uint8_t parameter = 1;
        struct Row {
            CK_MECHANISM mechanism;
            Attributes forPublic;
            CK_RV expected;
        };
        // Each row drops one error of the row before, which is how the order of the checks shows.
        // The first has a wrong template, a parameter and an unsupported mechanism, and the
        // template wins; the second keeps the last two, and the parameter wins; the third has only
        // the mechanism left.
        const Row rows[] = {
            {{CKM_DSA_KEY_PAIR_GEN, &parameter, 1}, {{CKA_MODULUS, "n"}}, CKR_TEMPLATE_INCONSISTENT},
            {{CKM_DSA_KEY_PAIR_GEN, &parameter, 1}, {}, CKR_MECHANISM_PARAM_INVALID},
            {{CKM_DSA_KEY_PAIR_GEN}, {}, CKR_MECHANISM_INVALID},
        };
        card->ForgetCommands();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.expected);
            EXPECT_EQ(ResultOf([&] { GeneratePair(row.mechanism, row.forPublic, {{CKA_TOKEN, true}}); }), row.expected);
        }
        // Counted once after the loop, so it covers all the rows together: a single command sent
        // by one of them fails it.
        EXPECT_EQ(card->CountCommands(), 0u);
    }

    // The dialogs take their replies from answers, front first, and note their titles in shown.
    // With answers empty a dialog counts as cancelled, which several tests use on purpose.
    ScriptedPrompts prompts;
};

// Works on the "cardos-v4-cns" image. RecordKey has to run before Sign or Decrypt, because both
// use recordKey without testing whether it is set.
class CardOSCns : public CnsToken {
protected:
    CardOSCns() { Open("cardos-v4-cns"); }

    /// A key pair of the vendor application, and the public half that OpenSSL checks its signatures with.
    CK_OBJECT_HANDLE RecordKey() {
        // The key gets the id "record", by which a test can find it again after a reinsertion.
        const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                       {{CKA_TOKEN, true}, {CKA_ID, "record"}});
        // The public half is kept outside the module, so signatures can still be checked after the
        // card was reinserted. A second call replaces it, and signatures of the earlier key would
        // then no longer verify.
        recordKey.emplace(RsaKeyOf(pair.publicKey));
        return pair.privateKey;
    }

    /// Signs with the key, and has OpenSSL check the signature.
    CK_RV Sign(CK_OBJECT_HANDLE key, std::deque<std::string> answers = {}) {
        // Replaces what an earlier call left unused, so that each signature starts with just the
        // answers given here. Without any, the first dialog is cancelled.
        prompts.answers = std::move(answers);
        prompts.shown.clear();
        card->ForgetCommands();
        // The signature is verified only once the module has returned one. A refused call leaves
        // the lambda before that, and its code is returned for the test to compare.
        return ResultOf(
            [&] { EXPECT_TRUE(recordKey->Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage))); });
    }
    // Unlike Sign, it leaves prompts.answers as they are: a test that expects a dialog fills them
    // first, or relies on their being used up. OpenSSL does the encryption in software, so the
    // card's commands logged here belong to the decryption alone.
    CK_RV Decrypt(CK_OBJECT_HANDLE key) {
        prompts.shown.clear();
        card->ForgetCommands();
        return ResultOf(
            [&] { EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, key, recordKey->Encrypt(kMessage)), kMessage); });
    }

    // Empty until RecordKey has run. It holds the public half only, enough to verify signatures
    // and to encrypt for Decrypt.
    std::optional<OpenSslKey> recordKey;
};

TEST_F(CardOSCns, ShowsTheCardsFixedObjectsBesideTheRecords) {
    CK_TOKEN_INFO info;
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_EQ(Unpadded(info.manufacturerID), "Siemens");
    EXPECT_EQ(info.flags & CKF_WRITE_PROTECTED, 0u);

    // The authentication key, with the certificate of EF.C_Carta, signs under the user PIN.
    const CK_OBJECT_HANDLE certificate = AuthenticationKey(CKO_CERTIFICATE);
    EXPECT_EQ(session->Get(certificate, CKA_LABEL), Blob("EF.C_Carta"));
    // The certificate's public key checks the signature, which proves that the certificate and the
    // private key listed under the same id belong together. No prompt may appear, since the
    // fixture's user login is all this key needs.
    const OpenSslKey certified = OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
    EXPECT_TRUE(certified.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, AuthenticationKey(), kMessage)));
    EXPECT_TRUE(prompts.shown.empty());

    // The files of the tree and of the NETLINK DF, and the card's own secret keys, none of which ciphers for us.
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_DATA}}), SizeIs(19));
    const CK_OBJECT_HANDLE smKey = session->Find({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_LABEL, "BSO_Kic"}});
    // The key is listed with its type but not as usable. The refusal below is about this key and
    // not about the mechanism, since the token does offer CKM_DES3_ECB.
    EXPECT_EQ(Number(smKey, CKA_KEY_TYPE), CKK_DES3);
    EXPECT_FALSE(Flag(smKey, CKA_ENCRYPT));
    EXPECT_EQ(ResultOf([&] { session->Encrypt({CKM_DES3_ECB}, smKey, Blob(8, 0)); }), CKR_KEY_FUNCTION_NOT_PERMITTED);
    EXPECT_EQ(C_DestroyObject(*session, certificate), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(C_DestroyObject(*session, File("EF.GDO")), CKR_ATTRIBUTE_READ_ONLY);

    // All but the authentication key are there before the login: it is the user PIN's.
    RequireOk(C_Logout(*session));
    // Only the private key disappears with the logout. The number of files stays at 19, so reading
    // the list of files needs no login.
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "BSO_Kpri"}}), IsEmpty());
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_DATA}}), SizeIs(19));

    // A file is named by the setting of its name, where there is one.
    EXPECT_EQ(session->Get(File("EF.ID_Carta"), CKA_OBJECT_ID), Blob("EF.ID_Carta"));
    // CKA_APPLICATION carries the name of the whole card profile, while label and object id carry
    // the name of the single file.
    EXPECT_EQ(session->Get(File("EF.GDO"), CKA_APPLICATION), Blob("Carta Regionale dei Servizi - CRS - CNS"));
    // The new name is looked for after a reinsertion, when the token has been read with the
    // setting in place. Label and object id both follow it, and the old label then finds nothing.
    SetSetting("EF.ID_Carta", "Carta");
    Reinsert();
    EXPECT_EQ(session->Get(File("Carta"), CKA_OBJECT_ID), Blob("Carta"));
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "EF.ID_Carta"}}), IsEmpty());
}

TEST_F(CardOSCns, TakesItsSerialNumberFromTheTokenInformationAloneEvenWhenThatHasNone) {
    CK_TOKEN_INFO info;
    {
        // The profile is opened in a block of its own so that it is closed again before the card
        // is reinserted.
        auto profile = OpenToken<tul::V4CNSProfile>();
        tul::TokenInfoRecord record = profile->ReadTokenInfo();
        RequireOk(C_GetTokenInfo(1, &info));
        // Compared before the change, to show that the module's serial number does come from this
        // record. Otherwise the empty one at the end would prove little.
        EXPECT_EQ(Unpadded(info.serialNumber), record.serialNumber);
        // The write to the record needs the user PIN on this connection too, as the session's
        // login belongs to the module.
        profile->VerifyUserPin(Blob(kUserPin));
        record.serialNumber.clear();
        profile->UpdateTokenInfo(record);
    }
    Reinsert();
    RequireOk(C_GetTokenInfo(1, &info));
    // The field has a fixed width and is padded with blanks, so an empty number is a field of
    // blanks only. A serial number taken from elsewhere on the card would show up here.
    EXPECT_EQ(Unpadded(info.serialNumber), "");
}

// The list is compared whole, so a mechanism that is added, dropped or given other flags fails the
// test. Sizes are bits in the RSA rows and bytes in the DES rows, where 16 to 24 stands for keys
// of two or three parts.
TEST_F(CardOSCns, OffersRsaUpToTheChipsPackageAndDesOnTheCard) {
    // The simulated chip has no package for longer RSA keys.
    // clang-format off
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
        {CKM_RSA_PKCS, 512, 1024, 0x62B01}, {CKM_SHA1_RSA_PKCS, 512, 1024, 0x2801},
        {CKM_SHA224_RSA_PKCS, 512, 1024, 0x2801}, {CKM_SHA256_RSA_PKCS, 512, 1024, 0x2801},
        {CKM_SHA384_RSA_PKCS, 512, 1024, 0x2801}, {CKM_SHA512_RSA_PKCS, 512, 1024, 0x2801},
        {CKM_MD5_RSA_PKCS, 512, 1024, 0x2801}, {CKM_MD2_RSA_PKCS, 512, 1024, 0x2801},
        {CKM_RSA_X_509, 512, 1024, 0x2B01}, {CKM_RSA_PKCS_KEY_PAIR_GEN, 512, 1024, 0x10001},
        {CKM_DES3_KEY_GEN, 16, 24, 0x8001}, {CKM_DES3_CBC_PAD, 16, 24, 0x301}, {CKM_DES3_CBC, 16, 24, 0x301},
        {CKM_DES3_ECB, 16, 24, 0x301}, {CKM_DES_KEY_GEN, 8, 8, 0x8001}, {CKM_DES_CBC_PAD, 8, 8, 0x301},
        {CKM_DES_CBC, 8, 8, 0x301}, {CKM_DES_ECB, 8, 8, 0x301}}));
    // clang-format on
}

TEST_F(CardOSCns, ListsTheCardsFixedObjectsBeforeTheRecords) {
    // The pair is made first and the card then read anew, so that the order comes from reading the
    // token and not from the pair having been added last to a running session.
    RecordKey();
    Reinsert();
    std::vector<std::pair<CK_ULONG, Blob>> listed;
    for (const CK_OBJECT_HANDLE object : session->FindAll({})) {
        listed.emplace_back(Number(object, CKA_CLASS), session->Get(object, CKA_LABEL));
    }
    // The authentication key's pair and certificate, the card's own secret keys, then the files of the tree.
    ASSERT_THAT(listed, SizeIs(3 + 12 + 19 + 2));
    // The first three entries belong to the authentication key, and the fourth is the first of the
    // twelve secret keys.
    EXPECT_THAT(
        std::vector(listed.begin(), listed.begin() + 4),
        ElementsAre(std::pair{CKO_PRIVATE_KEY, Blob("BSO_Kpri")}, std::pair{CKO_PUBLIC_KEY, Blob("BSO_Kpri")},
                    std::pair{CKO_CERTIFICATE, Blob("EF.C_Carta")}, std::pair{CKO_SECRET_KEY, Blob("BSO_SM_Root_Ka")}));
    // The files start at index 3 + 12 = 15 and, being 19, end at 33. The record pair takes 34 and
    // 35, the last of the 36 entries. Another fixed object on the card moves all of these numbers.
    EXPECT_EQ(listed[15], std::pair(CKO_DATA, Blob("EF.GDO")));
    EXPECT_EQ(listed[33], std::pair(CKO_DATA, Blob("EF.NKPP")));
    // The vendor application's records come last.
    EXPECT_EQ(listed[34].first, CKO_PRIVATE_KEY);
    EXPECT_EQ(listed[35].first, CKO_PUBLIC_KEY);
}

TEST_F(CardOSCns, AsksForTheSignaturePinForEachSignatureAndAfterLogoutForDecryption) {
    const CK_OBJECT_HANDLE key = RecordKey();
    // The key is not private in the sense of PKCS#11, so it stays in reach after the logout
    // further down. There the call gets as far as the signature PIN's dialog and does not end for
    // want of a login.
    EXPECT_FALSE(Flag(key, CKA_PRIVATE));

    // A wrong PIN costs a try of the signature PIN, none of the user PIN, and is asked for again.
    EXPECT_EQ(Sign(key, {"00000000"}), CKR_PIN_INCORRECT);
    // One VERIFY with reference 81, and no other: the wrong PIN is tried once and not repeated, so
    // a mistake costs a single try.
    EXPECT_THAT(Verifications(), ElementsAre("00200081"));
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_OK);
    EXPECT_THAT(prompts.shown, ElementsAre("local user PIN"));
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_OK);
    // Sign clears the list of prompts at its start, so this one belongs to the second signature.
    // The PIN that was right a moment ago is not used again for signing.
    EXPECT_THAT(prompts.shown, SizeIs(1));

    // Decryption takes the PIN of the last signature, until the user logs out.
    EXPECT_EQ(Decrypt(key), CKR_OK);
    // The PIN of the signature before was kept for decryption, so no dialog opens, although none
    // of the answers is left either.
    EXPECT_THAT(prompts.shown, IsEmpty());
    RequireOk(C_Logout(*session));
    // The logout has dropped the kept PIN. The dialog opens, finds no answer and counts as
    // cancelled, which shows that the module did ask.
    EXPECT_EQ(Decrypt(key), CKR_FUNCTION_CANCELED);
    EXPECT_THAT(prompts.shown, ElementsAre("local user PIN"));
    prompts.answers = {kSignaturePin};
    EXPECT_EQ(Decrypt(key), CKR_OK);

    // An empty PIN reaches no card.
    EXPECT_EQ(Sign(key, {""}), CKR_PIN_LEN_RANGE);
    // The log was emptied at the start of this last signature, so it shows that the empty PIN was
    // turned down before a VERIFY and cost no try.
    EXPECT_THAT(Verifications(), IsEmpty());
}

TEST_F(CardOSCns, ChangesTheSignaturePinInTheDialogAndAsksAgain) {
    const CK_OBJECT_HANDLE key = RecordKey();
    // The answers in order: the change button, then 11111111 as the present PIN with 22222222 as
    // the new one, which fails; the button again, then the right PIN with 87654321 as the new one,
    // which succeeds; and last 87654321 for the signature itself.
    EXPECT_EQ(Sign(key, {ScriptedPrompts::kChangeButton, "11111111", "22222222", ScriptedPrompts::kChangeButton,
                         kSignaturePin, "87654321", "87654321"}),
              CKR_OK);
    // Three PIN dialogs with a message after each change. The entries typed during a change are
    // not among the titles, so a failed change shows only by its message and by the PIN being
    // asked for again.
    EXPECT_THAT(prompts.shown, ElementsAre("local user PIN", "Modifica PIN di Firma Digitale fallita.",
                                           "local user PIN", "PIN di Firma Digitale Modificato.", "local user PIN"));
    // The old PIN is now wrong, so the change reached the card and was not just reported as done.
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_PIN_INCORRECT);

    // Cancelling the change asks for the PIN again; cancelling that is a cancel.
    EXPECT_EQ(Sign(key, {ScriptedPrompts::kChangeButton}), CKR_FUNCTION_CANCELED);
    EXPECT_THAT(prompts.shown, ElementsAre("local user PIN", "local user PIN"));
    // A wrong PIN leaves none for the next decryption.
    EXPECT_EQ(Sign(key, {"87654321"}), CKR_OK);
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_PIN_INCORRECT);
    // The signature with 87654321 had left a PIN that would have served here. The wrong one after
    // it removed that, so the decryption has to ask, and with no answers left it is cancelled.
    EXPECT_EQ(Decrypt(key), CKR_FUNCTION_CANCELED);
    EXPECT_THAT(prompts.shown, ElementsAre("local user PIN"));
}

// A caller asks again after a wrong PIN only: a cancel, a card that failed and a locked PIN each say so.
TEST_F(CardOSCns, TellsAWrongSignaturePinFromACancelACardErrorAndALockedPin) {
    const CK_OBJECT_HANDLE key = RecordKey();
    EXPECT_EQ(Sign(key), CKR_FUNCTION_CANCELED);
    // The failure hits a single VERIFY, so the same PIN succeeds right after it. The card's error
    // must not be reported as a wrong PIN, which would make the user doubt a correct one.
    card->InjectOn("0020", sim::fault::Status(0x6f00));
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_DEVICE_ERROR);
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_OK);
    // The number of tries is left to the card. The loop counts the refusals reported as a wrong
    // PIN and ends with the first other code, and its limit of 16 keeps it from running on if the
    // PIN never locks.
    size_t wrong = 0;
    while (wrong < 16 && Sign(key, {"00000000"}) == CKR_PIN_INCORRECT) ++wrong;
    EXPECT_GT(wrong, 0u);
    // The correct PIN is given here, so the code can only come from the lock.
    EXPECT_EQ(Sign(key, {kSignaturePin}), CKR_PIN_LOCKED);
}

/// It answers as the setting KLV_PLUGIN_RESULT says, with the PIN of KLV_PLUGIN_PIN.
int32_t ScriptedPlugin(uint8_t* pin, int32_t* length, int32_t size, int32_t, const uint8_t*, int32_t) {
    // Both settings are read at each call, so a test can change the plugin's behaviour between two
    // signatures without loading it again.
    const std::string text = tul::ReadRegistryString("KLV_PLUGIN_PIN").value_or("");
    // At most size bytes are copied and no end mark is added, but the length reported below is
    // that of the whole text. A PIN longer than the buffer is thus cut in the buffer and announced
    // at its full length.
    std::copy_n(text.begin(), std::min<size_t>(size, text.size()), pin);
    *length = static_cast<int32_t>(text.size());
    return std::stoi(tul::ReadRegistryString("KLV_PLUGIN_RESULT").value_or("1"));
}

// Replaces the platform's loader of libraries, so the plugin needs no file on disk: whatever path
// the setting names, the same scripted plugin is returned.
struct Plugins : platform::Libraries {
    struct Plugin : platform::Library {
        void* FindSymbol(const char* name) override {
            // Only the one entry point exists, and a search for another name gives null, as in a
            // real library without that symbol.
            return name == std::string_view("GetPinKLV") ? reinterpret_cast<void*>(ScriptedPlugin) : nullptr;
        }
    };
    std::unique_ptr<platform::Library> Load(const std::string&) override { return std::make_unique<Plugin>(); }

    // The replacement is tied to this member and so lasts as long as the object. A test keeps the
    // object alive while the module may still load or call the plugin.
    platform::Replacement<Libraries> installed{*this};
};

TEST_F(CardOSCns, TakesTheSignaturePinFromThePluginUnlessItLeavesItToTheUser) {
    // The handle is not kept, because the card is reinserted below and the key is found again by
    // its id. The call is still needed, as it fills recordKey for Sign.
    RecordKey();
    // Loader and setting are both in place before the reinsertion, so the token is opened with the
    // plugin already configured.
    Plugins plugins;
    SetSetting("PinInputPlugin", "/plugin.so");
    Reinsert();
    const CK_OBJECT_HANDLE stored = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "record"}});
    struct Case {
        std::string result, pin;
        std::deque<std::string> typed;
        CK_RV expected;
        size_t prompts;
    };
    // Only the result 1 has the plugin's PIN used, and then a wrong or overlong one gives an error
    // without a dialog. The result -6 hands over to the user, hence the one typed answer and the
    // one prompt. With 0 the call ends in CKR_PIN_LEN_RANGE even where the plugin supplies the
    // right PIN, as the last row shows.
    for (const Case& row :
         {Case{"1", kSignaturePin, {}, CKR_OK, 0}, Case{"1", "123456789", {}, CKR_FUNCTION_FAILED, 0},
          Case{"0", "", {}, CKR_PIN_LEN_RANGE, 0}, Case{"-1", "", {}, CKR_PIN_LEN_RANGE, 0},
          Case{"-6", "", {kSignaturePin}, CKR_OK, 1}, Case{"-7", "", {}, CKR_FUNCTION_FAILED, 0},
          Case{"1", "00000000", {}, CKR_PIN_INCORRECT, 0}, Case{"0", kSignaturePin, {}, CKR_PIN_LEN_RANGE, 0}}) {
        SCOPED_TRACE(row.result + " " + row.pin);
        SetSetting("KLV_PLUGIN_RESULT", row.result);
        SetSetting("KLV_PLUGIN_PIN", row.pin);
        EXPECT_EQ(Sign(stored, row.typed), row.expected);
        EXPECT_THAT(prompts.shown, SizeIs(row.prompts));
    }
}

TEST_F(CardOSCns, WritesTheFilesOfDF1200UnderSecureMessagingAndKeepsTheOldValueOnARefusal) {
    for (const std::string_view name : {"EF.Memoria_residua", "EF.Servizi istallati", "EF.INST FILE"}) {
        SCOPED_TRACE(name);
        const CK_OBJECT_HANDLE file = File(name);
        const Blob before = session->Get(file, CKA_VALUE);
        // Keeps the file's length and changes each byte, so the write fits and a partial one would
        // be noticed on reading back.
        Blob written = before;
        ASSERT_FALSE(written.empty());
        std::fill(written.begin(), written.end(), 0x42);
        // Emptied after the value was read and again for each file, so the secured write found
        // below has to belong to this file.
        card->ForgetCommands();
        ASSERT_EQ(Set(file, {{CKA_VALUE, written}}), CKR_OK);
        // The new keys go first, and the write is enciphered and MACed under them.
        EXPECT_THAT(card->Commands(), testing::Contains(testing::StartsWith("0cd6")));
        EXPECT_EQ(session->Get(file, CKA_VALUE), written);

        // More than the file holds.
        EXPECT_EQ(Set(file, {{CKA_VALUE, Blob(before.size() + 1, 0x43)}}), CKR_DEVICE_MEMORY);
        // The value written before is still there: a value one byte too long is refused as a whole
        // and not cut to fit.
        EXPECT_EQ(session->Get(file, CKA_VALUE), written);
    }
    EXPECT_EQ(Set(File("EF.GDO"), {{CKA_APPLICATION, "other"}}), CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(CardOSCns, GivesTheAuthenticationKeyAndItsCertificateToWhatNamesIt) {
    const OpenSslKey& replacement = SampleRsaKey();
    const Attributes key = {{CKA_CLASS, CKO_PRIVATE_KEY},
                            {CKA_TOKEN, true},
                            {CKA_ID, "BSO_Kpri"},
                            {CKA_MODULUS, replacement.Number("n")},
                            {CKA_PUBLIC_EXPONENT, replacement.Number("e")},
                            {CKA_PRIVATE_EXPONENT, replacement.Number("d")}};
    // The id is that of the card's own key, so this replaces the key instead of adding a record.
    // The three objects counted below are its private key, public key and certificate, where a
    // record would have made more.
    session->Create(key);
    const Blob replaced = replacement.Certificate("replaced");
    WriteCertificate(replaced, "BSO_Kpri");
    // Each stays listed once.
    EXPECT_THAT(session->FindAll({{CKA_ID, "BSO_Kpri"}}), SizeIs(3));
    // A change of the key has to bring the whole key.
    EXPECT_EQ(Set(AuthenticationKey(), {{CKA_LABEL, "other"}}), CKR_TEMPLATE_INCOMPLETE);
    const Attributes whole = {{CKA_MODULUS, replacement.Number("n")},
                              {CKA_PUBLIC_EXPONENT, replacement.Number("e")},
                              {CKA_PRIVATE_EXPONENT, replacement.Number("d")}};
    // Leaves out one of the three parts at a time, so none can be left to the values already on
    // the card. The card's key is replaced as a unit, and a mix of old and new parts would not
    // form a working key.
    for (const CK_ATTRIBUTE_TYPE missing : {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(Set(AuthenticationKey(), whole.Without(missing)), CKR_TEMPLATE_INCOMPLETE);
    }

    Reinsert();
    const CK_OBJECT_HANDLE certificate = AuthenticationKey(CKO_CERTIFICATE);
    // Read after the reinsertion, so the certificate and the signature below come from what the
    // card now holds and not from the session that wrote them.
    EXPECT_EQ(session->Get(certificate, CKA_VALUE), replaced);
    EXPECT_TRUE(replacement.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, AuthenticationKey(), kMessage)));
    // A generation would replace it, also where only the public template names it; the private template's name
    // comes first.
    const auto generation = [&](const Attributes& publicTemplate, const Attributes& privateTemplate) {
        return ResultOf([&] { GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, publicTemplate, privateTemplate); });
    };
    EXPECT_EQ(generation({}, {{CKA_TOKEN, true}, {CKA_LABEL, "BSO_Kpri"}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(generation({{CKA_LABEL, "BSO_Kpri"}}, {{CKA_TOKEN, true}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_EQ(generation({{CKA_ID, "BSO_Kpri"}}, {{CKA_TOKEN, true}}), CKR_ATTRIBUTE_READ_ONLY);
    // The public template names the card's key twice, by id and by label, but the private one says
    // "mine" for both and goes first. The pair therefore becomes an ordinary record, which the
    // search below finds exactly once.
    EXPECT_EQ(generation({{CKA_ID, "BSO_Kpri"}, {CKA_LABEL, "BSO_Kpri"}},
                         {{CKA_TOKEN, true}, {CKA_ID, "mine"}, {CKA_LABEL, "mine"}}),
              CKR_OK);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "mine"}}), SizeIs(1));
}

TEST_F(CardOSCns, GeneratesNoKeyOverTheCardsOwnWhileTheCardFailsItsPresenceTest) {
    // A known key is put in the card's place first, so that a signature can prove after each
    // failure that this very key is still there.
    const OpenSslKey& own = SampleRsaKey();
    session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                     {CKA_TOKEN, true},
                     {CKA_ID, "BSO_Kpri"},
                     {CKA_MODULUS, own.Number("n")},
                     {CKA_PUBLIC_EXPONENT, own.Number("e")},
                     {CKA_PRIVATE_EXPONENT, own.Number("d")}});
    const auto generate = [&] {
        return ResultOf([&] {
            GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_LABEL, "BSO_Kpri"}});
        });
    };
    // All that a refused generation sends is the presence test.
    card->ForgetCommands();
    // This run without failures gives the number of commands that the question to the card takes.
    // Generation has to be refused here, since otherwise the count would include the making of a
    // key.
    ASSERT_EQ(generate(), CKR_ATTRIBUTE_READ_ONLY);
    const size_t presenceTest = card->Commands().size();
    ASSERT_GE(presenceTest, 2u);
    // Each kind of failure is tried at each command of the presence test. With three commands the
    // indexes are 0, 1 and 2, where 0 hits the first one sent after the reinsertion.
    for (const auto& [name, fault] : CardFaults()) {
        for (size_t command = 0; command < presenceTest; ++command) {
            SCOPED_TRACE(std::string(name) + " at command " + std::to_string(command));
            Reinsert();
            card->InjectAfter(command, fault);
            // The code may differ with the kind of failure. What counts is that a question left
            // unanswered is not taken to mean that no key is present, because the generation would
            // then overwrite it.
            EXPECT_NE(generate(), CKR_OK);
            // The failure is removed before the card is read again, or it could hit the check and
            // not the generation.
            card->ClearFaults();
            Reinsert();
            EXPECT_TRUE(own.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, AuthenticationKey(), kMessage)));
        }
    }
}

// The library's reading and the module's listing each ask the card whether it holds its authentication key: a card
// that fails that question may hold the key, and is told to the caller rather than listed without its key pair and
// certificate.
TEST_F(CardOSCns, TellsACardThatFailsItsPresenceTestWhileTheTokenIsReadAndListsTheKeyAfterwards) {
    // Turns a code into text, so that a failure and a listing can be compared in the same way
    // further down.
    const auto failed = [](CK_RV result) { return "failed " + std::to_string(result); };
    // Gives either the complete listing or the failure. What was gathered before an error is
    // dropped, so a partial list cannot pass for a result. The session is closed in both cases,
    // ready for the next reinsertion.
    const auto listingOrFailure = [&] {
        std::string listing;
        const CK_RV result = ResultOf([&] {
            LogIn();
            for (const CK_OBJECT_HANDLE object : session->FindAll({{CKA_ID, "BSO_Kpri"}})) {
                // Each object adds its class in hex and one blank, so counting the blanks counts
                // the objects. The whole listing has three.
                listing += tul::blob2hex(session->Get(object, CKA_CLASS)) + " ";
            }
        });
        session.reset();
        return result == CKR_OK ? listing : failed(result);
    };
    // The module reads the card anew at the first call that needs the token.
    const auto reinsert = [this] {
        // The session goes first, since it belongs to the module's initialisation that C_Finalize
        // ends. The new initialisation comes after the reinsertion, so nothing read from the card
        // before is carried over.
        session.reset();
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        RequireOk(C_Initialize(nullptr));
    };
    reinsert();
    // The log starts right after a reinsertion, just as the injections below do. A position in
    // this log is therefore the number of commands to let through before the failure.
    card->ForgetCommands();
    const std::string whole = listingOrFailure();
    ASSERT_EQ(std::count(whole.begin(), whole.end(), ' '), 3) << whole;
    const std::vector<std::string> sent = card->Commands();
    constexpr std::string_view kPresenceTest = "00b2010400";
    for (const Failure& failure : Failures()) {
        for (size_t command = 0; command < sent.size(); ++command) {
            // Of the whole reading only the presence tests are failed, wherever they occur,
            // because both the library and the module ask.
            if (sent[command] != kPresenceTest) continue;
            SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
            reinsert();
            card->InjectAfter(command, failure.Fault());
            const std::string listing = listingOrFailure();
            card->ClearFaults();
            // The whole token, or the failure; a pulled card is seen to have gone, or gone by the next call.
            std::vector<std::string> told = {whole};
            for (const CK_RV result : failure.pulls ? std::vector<CK_RV>{CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT}
                                                    : std::vector<CK_RV>{CKR_DEVICE_ERROR}) {
                told.push_back(failed(result));
            }
            EXPECT_THAT(told, testing::Contains(listing));
            // Read once more without a failure, to show that the module does not remember the
            // failed answer and leave the key out from then on.
            reinsert();
            EXPECT_EQ(listingOrFailure(), whole);
        }
    }
}

TEST_F(CardOSCns, WritesTheCardCertificateFilledUpWithZerosAndKeepsItFromOneLongerThanItsFile) {
    // Opens the card through the library at each call, so it gives the bytes of the whole file as
    // stored, with the filling that the module's certificate object leaves out.
    const auto cardFile = [] { return OpenToken<tul::V4CNSProfile>()->ReadFile(tul::FindCNSFile("EF.C_Carta")); };
    const size_t fileSize = cardFile().size();
    const auto fake = [](size_t size) {
        // The outer length states exactly what follows the four header bytes. For a size of 1000
        // that is 996, or 03 E4 in hex. The rest is no real certificate, as only the length
        // matters here.
        Blob der{0x30, 0x82, static_cast<uint8_t>((size - 4) >> 8), static_cast<uint8_t>(size - 4)};
        der.resize(size, 0x55);
        return der;
    };
    // Fills the file to its last byte first. If the shorter certificate were written without zeros
    // behind it, the bytes 0x55 would remain and show in the comparison.
    WriteCertificate(fake(fileSize), "BSO_Kpri");
    const Blob replacement = SampleRsaKey().Certificate("shorter");
    WriteCertificate(replacement, "BSO_Kpri");
    Blob expected = replacement;
    expected.resize(fileSize);
    EXPECT_EQ(cardFile(), expected);

    // One byte more than the file holds is refused, and the comparison after it shows that nothing
    // was written before the refusal.
    EXPECT_NE(ResultOf([&] { WriteCertificate(fake(fileSize + 1), "BSO_Kpri"); }), CKR_OK);
    EXPECT_EQ(cardFile(), expected);
    Reinsert();
    // The module returns the certificate without the zeros, although the file is read whole: the
    // end is found from the certificate and not from the size of the file.
    EXPECT_EQ(session->Get(AuthenticationKey(CKO_CERTIFICATE), CKA_VALUE), replacement);

    // A card that fails to tell whether its profile is closed has not told that it is: the caller hears that it failed.
    card->InjectOn("00a401000210", sim::fault::Reply(sim::Hex("6f00")));
    EXPECT_EQ(ResultOf([&] { WriteCertificate(SampleRsaKey().Certificate("late"), "BSO_Kpri"); }), CKR_DEVICE_ERROR);
    // The file still holds the earlier certificate, so the failed question stopped the write
    // before it began.
    EXPECT_EQ(cardFile(), expected);
}

TEST_F(CardOSCns, ShowsTheCardCertificateAfterAFailedReadButNoneForAFileWithoutOne) {
    // The position in the command log at which the certificate object reads its file. It is set
    // after the first reopening, and reopen uses it only when it is given a failure.
    size_t certificateRead = 0;
    // The library reads the file as it opens the card, and the certificate object then reads it for its value.
    const auto reopen = [&](std::optional<sim::Fault> atCertificate) {
        // The order matters: the module is shut down, the card reinserted, the failure armed and
        // the log emptied before the module starts again. Log and injection count from the same
        // point, so a position found in one is valid for the other.
        session.reset();
        RequireOk(C_Finalize(nullptr));
        reader.Reinsert();
        if (atCertificate) card->InjectAfter(certificateRead, *atCertificate);
        card->ForgetCommands();
        RequireOk(C_Initialize(nullptr));
        CK_SESSION_HANDLE opened = CK_INVALID_HANDLE;
        const CK_RV result = C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &opened);
        // The session serves only to make the module open the token, and is closed so that the
        // next reopening finds none left.
        if (result == CKR_OK) RequireOk(C_CloseSession(opened));
        return result;
    };
    const auto certificates = [&] {
        LogIn();
        return session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "BSO_Kpri"}});
    };
    ASSERT_EQ(reopen(std::nullopt), CKR_OK);
    const std::vector<std::string> commands = card->Commands();
    const std::string selected = "00a4020002110100";
    const auto first = std::ranges::find(commands, selected);
    // The file is selected once by the library and once by the certificate object. The search
    // takes the second selection and goes one further, to the read itself: with the second at
    // index 40 the result is 41.
    certificateRead = std::find(std::next(first), commands.end(), selected) - commands.begin() + 1;
    ASSERT_LT(certificateRead, commands.size());

    // A failed read fails the opening, which is tried again, and the certificate is there.
    ASSERT_EQ(reopen(sim::fault::Status(0x6F00)), CKR_OK);
    EXPECT_THAT(certificates(), SizeIs(1));
    // A pulled card cannot be read by a second attempt, so here the failure reaches the caller,
    // unlike the single failed read above.
    EXPECT_EQ(reopen(sim::fault::Pull()), CKR_TOKEN_NOT_PRESENT);

    // An unwritten file is all zeros, and the card opens without a certificate.
    ASSERT_EQ(reopen(std::nullopt), CKR_OK);
    LogIn();
    // The zeros have to cover the whole file, or the end of the old certificate would stay behind
    // them. The size is taken from the card.
    const size_t fileSize = OpenToken<tul::V4CNSProfile>()->ReadFile(tul::FindCNSFile("EF.C_Carta")).size();
    WriteCertificate(Blob(fileSize, 0x00), "BSO_Kpri");
    ASSERT_EQ(reopen(std::nullopt), CKR_OK);
    EXPECT_THAT(certificates(), IsEmpty());
    // The key does not depend on its certificate and stays listed without one.
    EXPECT_NE(AuthenticationKey(), CK_INVALID_HANDLE);
}

TEST_F(CardOSCns, RenewsTheLoginBeforeAChangeOfTheAuthenticationKeyButNotForAnEmptyTemplate) {
    const CK_OBJECT_HANDLE key = AuthenticationKey();
    // Another program's reset ends the card's login.
    reader.ResetByAnotherHandle();
    card->ForgetCommands();
    // The pointer is valid and only the count is zero, so the call is a well-formed change of
    // nothing. It succeeds and costs no VERIFY, though the card's login is gone.
    CK_ATTRIBUTE none{};
    EXPECT_EQ(C_SetAttributeValue(*session, key, &none, 0), CKR_OK);
    EXPECT_THAT(Verifications(), IsEmpty());
    // A change has to bring the whole key.
    EXPECT_EQ(Set(key, {{CKA_LABEL, "renamed"}}), CKR_TEMPLATE_INCOMPLETE);
    // The template is refused, yet one VERIFY was sent: the login is renewed before the template
    // is examined. Swapping these two steps would change this count.
    EXPECT_THAT(Verifications(), SizeIs(1));
}

TEST_F(CardOSCns, InstallsASecureMessagingKeyAsTheCardAllowsAndReportsItsRefusal) {
    constexpr std::string_view kInstall = "00da016e";
    // A cached PIN that the card refuses at the renewal ends the call before the key: the caller hears of the try.
    enum class Login { None, EndedByAReset, RunOut, PinRefused };
    // Describes a state of the login, whether the card refuses the key, and what must follow: the
    // result, the number of PINs presented and the number of times the key is sent.
    struct Row {
        Login login;
        bool refused;
        CK_RV expected;
        size_t verifications;  ///< The token renews the login, then the key presents the PIN.
        long installs = 1;     ///< The key goes to the card whatever the login, which the card's own rules decide on.
    };
    const Row rows[] = {{Login::None, false, CKR_OK, 0},
                        {Login::None, true, CKR_DEVICE_ERROR, 0},
                        {Login::EndedByAReset, false, CKR_OK, 2},
                        {Login::EndedByAReset, true, CKR_DEVICE_ERROR, 2},
                        {Login::RunOut, true, CKR_DEVICE_ERROR, 0},
                        {Login::PinRefused, false, CKR_PIN_INCORRECT, 1, 0}};
    // Set before the first reinsertion, so that it applies to the login of each row.
    SetSetting("USER_PIN_TIMEOUT_SECONDS", "300");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(row.login) << " refused " << row.refused);
        Reinsert(row.login != Login::None);
        // The card has lost its login while the module still believes in it, which is the case the
        // renewal is for. The two VERIFY commands expected are the token's renewal and the key's
        // own.
        if (row.login == Login::EndedByAReset) reader.ResetByAnotherHandle();
        // One second beyond the limit of 300. The module then has no PIN to present, hence no
        // VERIFY, but the key is still sent and the card's refusal is what the caller hears.
        if (row.login == Login::RunOut) clock.Sleep(std::chrono::seconds(301));
        const CK_OBJECT_HANDLE key = session->Find({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_LABEL, "BSO_Kic"}});
        // Armed after the key was found, so the reading of the token is unaffected. The refusal
        // lasts until ClearFaults, so a repeated attempt would be refused too and would show as a
        // second install.
        if (row.refused) card->InjectOn(kInstall, sim::fault::Status(0x6982), sim::Card::kForever);
        if (row.login == Login::PinRefused) card->InjectOn("0020", sim::fault::Status(0x63C2));
        card->ForgetCommands();
        EXPECT_EQ(Set(key, {{CKA_VALUE, Blob(24, 0x5A)}}), row.expected);
        card->ClearFaults();
        const std::vector<std::string> commands = card->Commands();
        EXPECT_EQ(std::ranges::count_if(commands, [&](const std::string& c) { return c.starts_with(kInstall); }),
                  row.installs);
        EXPECT_THAT(Verifications(), SizeIs(row.verifications));
    }
}

// The card's own key is treated more strictly than its secure messaging keys: after the login has
// run out, the write is refused with CKR_USER_NOT_LOGGED_IN.
TEST_F(CardOSCns, ReplacesNoAuthenticationKeyOnceTheLoginHasRunOut) {
    SetSetting("USER_PIN_TIMEOUT_SECONDS", "300");
    Reinsert();
    clock.Sleep(std::chrono::seconds(301));
    const OpenSslKey& sample = SampleRsaKey();
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_PRIVATE_KEY},
                         {CKA_TOKEN, true},
                         {CKA_ID, "BSO_Kpri"},
                         {CKA_MODULUS, sample.Number("n")},
                         {CKA_PUBLIC_EXPONENT, sample.Number("e")},
                         {CKA_PRIVATE_EXPONENT, sample.Number("d")}}),
              CKR_USER_NOT_LOGGED_IN);
    Reinsert();
    // The certificate was not touched, so its public key still tells which private key the card
    // holds. A signature that verifies means that the old key is in place.
    const OpenSslKey certified =
        OpenSslKey::FromCertificate(session->Get(AuthenticationKey(CKO_CERTIFICATE), CKA_VALUE));
    EXPECT_TRUE(certified.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, AuthenticationKey(), kMessage)));
}

TEST_F(CardOSCns, LabelsTheRecordOfAnImportedKeysPublicHalfWithAFreshUuidWhateverTheKeysLabel) {
    const OpenSslKey& sample = SampleRsaKey();
    session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                     {CKA_TOKEN, true},
                     {CKA_ID, "labelled"},
                     {CKA_LABEL, "mine"},
                     {CKA_PRIME_1, sample.Number("rsa-factor1")},
                     {CKA_PRIME_2, sample.Number("rsa-factor2")},
                     {CKA_PUBLIC_EXPONENT, sample.Number("e")},
                     {CKA_PRIVATE_EXPONENT, sample.Number("d")}});
    // Labels are then read from the card's records and not from the object that was just created.
    Reinsert();
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "labelled"}}), CKA_LABEL),
              Blob("mine"));
    const Blob label = session->Get(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "labelled"}}), CKA_LABEL);
    EXPECT_NE(label, Blob("mine"));
    // A UUID as text has 32 hex digits and 4 hyphens. The value is new at each import, so only its
    // length can be checked, along with its being different from the key's label.
    EXPECT_EQ(label.size(), 36u);
    EXPECT_EQ(ContainerNameOf("mine"), tul::blob2string(label)) << "the container is named with the same UUID";
}

TEST_F(CardOSCns, NumbersACertificateWithoutLabelAfterThoseOnTheCardTheCardCertificateIncluded) {
    const Attributes unlabelled = {{CKA_CLASS, CKO_CERTIFICATE},
                                   {CKA_TOKEN, true},
                                   {CKA_CERTIFICATE_TYPE, CKC_X_509},
                                   {CKA_VALUE, SampleRsaKey().Certificate("unlabelled")}};
    // The number is that of the certificates already present. The card's own counts as one, so the
    // first new certificate is number 1 and the next, with two present, is number 2.
    EXPECT_EQ(session->Get(session->Create(unlabelled), CKA_LABEL), Blob("certificate 1"));
    EXPECT_EQ(session->Get(session->Create(unlabelled), CKA_LABEL), Blob("certificate 2"));
}

TEST_F(CardOSCns, MakesDESAndTripleDESKeysOnTheCardAndNoOthers) {
    struct Case {
        CK_MECHANISM_TYPE mechanism;
        std::optional<CK_ULONG> length;
        CK_RV expected;
        std::string label;
        CK_ULONG bytes;
    };
    // Without a length a triple DES key gets 24 bytes, while a stated 16 is kept. AES is refused,
    // and its row checks after the reinsertion that the refusal left no object behind.
    const Case cases[] = {{CKM_DES3_KEY_GEN, std::nullopt, CKR_OK, "TripleDES", 24},
                          {CKM_DES3_KEY_GEN, 16, CKR_OK, "TripleDES", 16},
                          {CKM_DES_KEY_GEN, std::nullopt, CKR_OK, "DES", 8},
                          {CKM_AES_KEY_GEN, std::nullopt, CKR_ARGUMENTS_BAD, "AES", 0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mechanism);
        CK_MECHANISM mechanism{row.mechanism};
        Attributes attributes =
            row.length ? Attributes{{CKA_TOKEN, true}, {CKA_VALUE_LEN, *row.length}} : Attributes{{CKA_TOKEN, true}};
        CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
        EXPECT_EQ(C_GenerateKey(*session, &mechanism, attributes.data(), attributes.size(), &key), row.expected);
    }
    Reinsert();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.mechanism);
        std::vector<CK_ULONG> lengths;
        // Both triple DES keys carry the same label, so the search can return several. The lengths
        // are gathered, and each row only asks that its own be among them.
        for (const CK_OBJECT_HANDLE key : session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_LABEL, row.label}})) {
            lengths.push_back(Number(key, CKA_VALUE_LEN));
        }
        if (row.expected == CKR_OK) {
            EXPECT_THAT(lengths, testing::Contains(row.bytes));
        } else {
            EXPECT_THAT(lengths, IsEmpty());
        }
    }
    // Each of the two keys that share the cipher's name as their label enciphers with its own value.
    const std::vector<CK_OBJECT_HANDLE> tripleDES =
        session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_LABEL, "TripleDES"}});
    // Has to hold before the two keys are used by index below.
    ASSERT_THAT(tripleDES, SizeIs(2));
    EXPECT_NE(session->Encrypt({CKM_DES3_ECB}, tripleDES[0], Blob(8, 1)),
              session->Encrypt({CKM_DES3_ECB}, tripleDES[1], Blob(8, 1)));
}

TEST_F(CardOSCns, TakesTheValueOfANewSecretKeyFromTheCard) {
    const Blob value(sim::Hex("0123456789abcdef"));
    // The reply is the eight key bytes followed by the success status 9000. It stays in force
    // until cleared, so the value is fixed however often the card is asked.
    card->InjectOn("0084", sim::fault::Reply(sim::Hex("0123456789abcdef9000")), sim::Card::kForever);
    CK_MECHANISM mechanism{CKM_DES_KEY_GEN};
    Attributes attributes{{CKA_TOKEN, true}, {CKA_LABEL, "from the card"}};
    CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
    RequireOk(C_GenerateKey(*session, &mechanism, attributes.data(), attributes.size(), &key));
    card->ClearFaults();
    // A session key of the known value, made without CKA_TOKEN. Equal ciphertexts for the same
    // block show that the generated key has this value, without reading it out of the token.
    const CK_OBJECT_HANDLE known =
        session->Create({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES}, {CKA_VALUE, value}});
    EXPECT_EQ(session->Encrypt({CKM_DES_ECB}, key, Blob(8, 1)), session->Encrypt({CKM_DES_ECB}, known, Blob(8, 1)));
}

TEST_F(CardOSCns, NamesANewPairAndItsContainerAfterItsTemplatesOrOneFreshUuid) {
    // What the two templates say and what the new pair must show. A null label means that the
    // fresh UUID is expected in its place.
    struct Row {
        Attributes forPublic;
        Attributes forPrivate;
        const char* publicLabel;  ///< Null for the UUID.
        const char* privateLabel;
        CK_ULONG bits;
    };
    // The rows also settle the size. With none given it is 1024; with 1024 in the public and 512
    // in the private template the public one wins; and where only the private template gives 512,
    // that is used.
    const Row rows[] = {
        {{}, {}, nullptr, nullptr, 1024},
        {{{CKA_LABEL, "pub"}, {CKA_MODULUS_BITS, CK_ULONG{1024}}},
         {{CKA_LABEL, "priv"}, {CKA_ID, "pair"}, {CKA_MODULUS_BITS, CK_ULONG{512}}},
         "pub",
         "priv",
         1024},
        {{{CKA_LABEL, "public only"}}, {{CKA_MODULUS_BITS, CK_ULONG{512}}}, "public only", nullptr, 512},
    };
    for (const Row& row : rows) {
        const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, row.forPublic,
                                       row.forPrivate.Without(CKA_TOKEN, Attributes::Entry{CKA_TOKEN, true}));
        const std::string label = tul::blob2string(session->Get(pair.privateKey, CKA_LABEL));
        SCOPED_TRACE(label);
        const Blob id = session->Get(pair.privateKey, CKA_ID);
        // One UUID stands in for whatever the templates leave out.
        const std::string uuid = row.privateLabel ? tul::blob2string(id) : label;
        EXPECT_EQ(uuid.size(), row.privateLabel ? 4u : 36u);
        EXPECT_EQ(label, row.privateLabel ? row.privateLabel : uuid);
        if (!row.privateLabel) {
            EXPECT_EQ(tul::blob2string(id), uuid);
        }
        EXPECT_EQ(session->Get(pair.publicKey, CKA_ID), id);
        EXPECT_EQ(tul::blob2string(session->Get(pair.publicKey, CKA_LABEL)), row.publicLabel ? row.publicLabel : uuid);
        EXPECT_EQ(session->Get(pair.publicKey, CKA_MODULUS).size() * 8, row.bits);
        // The container is named after the private key's label, so that label finds the key and is
        // also the expected name, whether it was given or is the UUID.
        EXPECT_EQ(ContainerNameOf(label), label);
    }
}

TEST_F(CardOSCns, RefusesWhatTheCardCannotMakeBeforeAnyCommandAndMakesSessionKeysInMemory) {
    ExpectRefusedPairsBeforeAnyCommand();
    uint8_t parameter = 1;
    // A parameter with a secret key mechanism gives another code than the same mistake with a key
    // pair above.
    EXPECT_EQ(ResultOf([&] { GenerateKey({CKM_DES_KEY_GEN, &parameter, 1}, {{CKA_TOKEN, true}}); }), CKR_ARGUMENTS_BAD);
    // Even one that names the authentication key.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{512}}},
                                   {{CKA_TOKEN, false}, {CKA_LABEL, "BSO_Kpri"}});
    EXPECT_FALSE(Flag(pair.privateKey, CKA_TOKEN));
    // The log was last emptied in the helper, so the count covers the refusals and the session
    // pair alike: that pair is made without the card.
    EXPECT_EQ(card->CountCommands(), 0u);
}

TEST_F(CardOSCns, ClosedProfileKeepsItsFixedObjectsAndGuardsTheNetlinkFiles) {
    {
        // Closes the profile directly on the card with the SO PIN, in a block of its own, and the
        // reinsertion after it lets the module read the new state.
        auto os = OpenCardOS<tul::CardOS_V4>();
        os->Close_CNSProfile(Blob(kSoPin));
    }
    Reinsert();
    EXPECT_FALSE(Flag(AuthenticationKey(CKO_CERTIFICATE), CKA_MODIFIABLE));
    EXPECT_FALSE(Flag(AuthenticationKey(), CKA_MODIFIABLE));
    EXPECT_EQ(Set(AuthenticationKey(), {{CKA_LABEL, "late"}}), CKR_ATTRIBUTE_READ_ONLY);
    EXPECT_FALSE(Flag(File("EF.GDO"), CKA_MODIFIABLE));
    // Closing does not lock all the files: this one stays writable, while EF.GDO just above does
    // not.
    EXPECT_TRUE(Flag(File("EF_Root_InstFile"), CKA_MODIFIABLE));
    EXPECT_EQ(ResultOf([&] { WriteCertificate(SampleRsaKey().Certificate("late"), "BSO_Kpri"); }),
              CKR_ATTRIBUTE_READ_ONLY);
    // Whatever else the template lacks.
    EXPECT_EQ(ResultOf([&] {
                  session->Create({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_TOKEN, true}, {CKA_ID, "BSO_Kpri"}});
              }),
              CKR_ATTRIBUTE_READ_ONLY);

    // Once closed, a file is written only where the card still takes it, and some only after a login.
    struct Row {
        const char* name;
        bool modifiable;
        bool loginToRead;
        bool loginToWrite;
    };
    // Covers all 19 files that the token lists. Three groups show: files that are fixed, files
    // that can be written without a login, and files that need one, some of them even for reading.
    const Row rows[] = {
        {"EF.GDO", false, false, false},
        {"EF_Root_InstFile", true, false, false},
        {"EF_CardStatus", true, false, true},
        {"EF.Dati_processore", false, false, false},
        {"EF.ID_Carta", false, false, false},
        {"EF.Dati_personali", false, false, false},
        {"EF.Dati_personali_aggiuntivi", false, false, false},
        {"EF.Memoria_residua", true, false, false},
        {"EF.Servizi istallati", true, false, false},
        {"EF.INST FILE", true, false, false},
        {"EF.DIR", false, false, false},
        {"EF.NETLINK", false, false, false},
        {"EF.NETKITA", false, false, false},
        {"EF.NKCF", false, false, false},
        {"EF.NKAF", true, false, true},
        {"EF.NKEF", true, false, true},
        {"EF.NKAP", true, true, true},
        {"EF.NKEP", true, true, true},
        {"EF.NKPP", true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Flag(File(row.name), CKA_MODIFIABLE), row.modifiable);
    }
    RequireOk(C_Logout(*session));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_OBJECT_HANDLE file = File(row.name);
        EXPECT_EQ(TryGet(file, CKA_VALUE), row.loginToRead ? CKR_USER_NOT_LOGGED_IN : CKR_OK);
        // The value is a single character, so the write may still fail for a reason of its own.
        // For that reason the writable files are checked only for not asking for a login.
        const CK_RV written = Set(file, {{CKA_VALUE, "x"}});
        if (!row.modifiable) {
            EXPECT_EQ(written, CKR_ATTRIBUTE_READ_ONLY);
        } else if (row.loginToWrite) {
            EXPECT_EQ(written, CKR_USER_NOT_LOGGED_IN);
        } else {
            EXPECT_NE(written, CKR_USER_NOT_LOGGED_IN);
        }
    }
    // The login opens them all.
    LogIn();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CK_OBJECT_HANDLE file = File(row.name);
        EXPECT_EQ(TryGet(file, CKA_VALUE), CKR_OK);
        if (row.modifiable) {
            EXPECT_NE(Set(file, {{CKA_VALUE, "x"}}), CKR_USER_NOT_LOGGED_IN);
        }
    }
}

TEST_F(CardOSCns, OpenProfileAsksNoLoginForItsFiles) {
    RequireOk(C_Logout(*session));
    // These six are the files that want a login for writing once the profile is closed. While it
    // is open, neither reading nor writing them asks for one.
    for (const std::string_view name : {"EF_CardStatus", "EF.NKAF", "EF.NKEF", "EF.NKAP", "EF.NKEP", "EF.NKPP"}) {
        SCOPED_TRACE(name);
        const CK_OBJECT_HANDLE file = File(name);
        EXPECT_EQ(TryGet(file, CKA_VALUE), CKR_OK);
        EXPECT_NE(Set(file, {{CKA_VALUE, "x"}}), CKR_USER_NOT_LOGGED_IN);
    }
}

TEST_F(CardOSCns, ClosedProfileStillTakesTheFilesOfDF1200UnderSecureMessagingWithFreshKeys) {
    {
        auto os = OpenCardOS<tul::CardOS_V4>();
        os->Close_CNSProfile(Blob(kSoPin));
    }
    Reinsert();
    for (const std::string_view name : {"EF.Memoria_residua", "EF.Servizi istallati", "EF.INST FILE"}) {
        SCOPED_TRACE(name);
        // The same three files as with the open profile. Closing must not take away this way of
        // writing, which is checked by the secured command in the log and by reading the value
        // back.
        const CK_OBJECT_HANDLE file = File(name);
        EXPECT_TRUE(Flag(file, CKA_MODIFIABLE));
        Blob written = session->Get(file, CKA_VALUE);
        ASSERT_FALSE(written.empty());
        std::fill(written.begin(), written.end(), 0x24);
        card->ForgetCommands();
        ASSERT_EQ(Set(file, {{CKA_VALUE, written}}), CKR_OK);
        EXPECT_THAT(card->Commands(), testing::Contains(testing::StartsWith("0cd6")));
        EXPECT_EQ(session->Get(file, CKA_VALUE), written);
    }
}

TEST_F(CnsToken, InitTokenWritesTheProfileOnABlankChipAndEraseProfileTakesItBackToManufacturing) {
    // The setting names the profile that C_InitToken is to write, so it is made before the chip is
    // started. No derived fixture is used, as the chip has no token to open yet.
    sandbox.Set("PROFILE", "CNS");
    card = &Start("cardos-v4");
    // C_InitToken takes the label without a length and reads 32 characters, so the text is filled
    // up with blanks to that size.
    constexpr std::string_view kLabel = "CNS made here                   ";
    RequireOk(C_InitToken(1, Input(kSoPin), kSoPin.size(), Input(kLabel)));
    CK_TOKEN_INFO info;
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_EQ(Unpadded(info.manufacturerID), "Siemens");
    {
        // The session lives in a block and is closed before the profile is erased.
        const Pkcs11Session fresh(Module());
        EXPECT_THAT(fresh.FindAll({{CKA_CLASS, CKO_DATA}}), SizeIs(19));
    }

    RequireOk(EraseProfile(1, Input(kSoPin), kSoPin.size()));
    // The phase is read from the card's operating system directly, as there is no longer a token
    // that the module could report on.
    EXPECT_EQ(dynamic_cast<tul::CardOS&>(*OpenAnyCardOS()).CheckPhase(), tul::CardOSLifeCycle::Manufacturing);
}

TEST_F(CardOSCns, FailsAnUnblockThatTheCardRefusesUnlessThePinIsBlocked) {
    RequireOk(C_Logout(*session));
    // The user is logged out first, because a token can have only one kind of user logged in at a
    // time.
    session->Login(kSoPin, CKU_SO);
    // A wrong SO PIN is a failure like any other here, once the login has taken it; a card that fails refused nothing.
    ExpectUnblockRefusals({{"00200011", 0x63C2, CKR_FUNCTION_FAILED},
                           {"00200011", 0x6983, CKR_PIN_LOCKED},
                           {"00240110", 0x6F00, CKR_DEVICE_ERROR}});
}

class CardOSCnsAtPinPad : public ModuleTest {
protected:
    CardOSCnsAtPinPad() : ModuleTest(sim::PinPad::Mode::Direct) {
        // Set before the card is started, so that the module meets the reader with its PIN pad
        // already in use.
        sandbox.Set("USE_PINPAD", "1");
        Start("cardos-v4-cns");
    }
};

TEST_F(CardOSCnsAtPinPad, ACancelledEntryCancelsTheUsersLoginButFailsThatOfTheSecurityOfficer) {
    const Pkcs11Session session(Module());
    for (const auto& [user, expected] : {std::pair{CKU_USER, CKR_FUNCTION_CANCELED}, {CKU_SO, CKR_PIN_INCORRECT}}) {
        SCOPED_TRACE(user);
        // The key press is prepared before the login, which then waits for the pad and finds the
        // cancel there. A null PIN of length 0 is how PKCS#11 asks for entry at the reader.
        reader.Pad().PressCancel();
        EXPECT_EQ(C_Login(session, user, nullptr, 0), expected);
    }
}

// Without its records the card has no token information, which the token is made from: the slot shows a card whose
// token the module does not recognise.
TEST_F(CnsToken, RecognisesNoTokenWhereTheVendorApplicationHoldsNoRecordFiles) {
    card = &Start("cardos-v4-cns-norecords");
    CK_TOKEN_INFO info{};
    // The slot's information is still given, with a label of 32 blanks. Only opening a session
    // fails, so a caller can see the card without being able to use it.
    ASSERT_EQ(C_GetTokenInfo(kSlot, &info), CKR_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.label), sizeof info.label), std::string(32, ' '));
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    EXPECT_EQ(C_OpenSession(kSlot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle), CKR_TOKEN_NOT_RECOGNIZED);
}

// Works on the "cns-siemens" image, whose token allows changes only to files of the tree and to
// the card's certificate. New objects and key pairs are refused.
class SiemensCns : public CnsToken {
protected:
    SiemensCns() { Open("cns-siemens"); }
};

TEST_F(SiemensCns, SignsWritesTheFilesOfItsTreeThroughTheCardAndRefusesEveryOtherWriteBeforeAnyCommand) {
    const CK_OBJECT_HANDLE certificate = AuthenticationKey(CKO_CERTIFICATE);
    const OpenSslKey certified = OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
    EXPECT_TRUE(certified.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, AuthenticationKey(), kMessage)));

    // Emptied after the signature, so that the loop below judges only what the two refused writes
    // have sent. A command that creates or updates something would match none of its prefixes.
    card->ForgetCommands();
    EXPECT_NE(TryCreate({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_VALUE, "x"}}), CKR_OK);
    EXPECT_NE(ResultOf([&] {
                  GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
              }),
              CKR_OK);
    for (const std::string& command : card->Commands()) {
        // Reading and selecting only.
        EXPECT_TRUE(command.starts_with("00a4") || command.starts_with("00b0") || command.starts_with("00b2") ||
                    command.starts_with("00ca") || command.starts_with("0020"))
            << command;
    }

    // The files of the tree go to the card, which keeps its keys of secure messaging to itself and stays in its
    // working phase.
    EXPECT_EQ(Set(File("EF.Memoria_residua"), {{CKA_VALUE, "new"}}), CKR_FUNCTION_FAILED);
    EXPECT_EQ(OpenCardOS<tul::CardOS_V4>()->CheckPhase(), tul::CardOSLifeCycle::Operational);
    // EF.C_Carta takes a plain write after the CNS PIN.
    const Blob renewed = SampleRsaKey().Certificate("renewed");
    WriteCertificate(renewed, "BSO_Kpri");
    // The file can be longer than the certificate, so only its beginning is compared.
    EXPECT_EQ(OpenToken<tul::V4SiemensCNSProfile>()->ReadFile(tul::FindCNSFile("EF.C_Carta")).slice(0, renewed.size()),
              renewed);
}

// Runs each of its tests once for each card image listed at the end, so an expectation here has to
// hold for both.
class GemaltoCns : public CnsToken, public testing::WithParamInterface<const char*> {
protected:
    GemaltoCns() { Open(GetParam()); }
};

TEST_P(GemaltoCns, SignsWithKey3AndGeneratesOnlyWithTheAdministrationKey) {
    CK_TOKEN_INFO info;
    RequireOk(C_GetTokenInfo(1, &info));
    EXPECT_EQ(Unpadded(info.manufacturerID), "Gemalto");
    // clang-format off
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
        {CKM_RSA_PKCS, 1024, 1536, 0x2B01}, {CKM_SHA1_RSA_PKCS, 1024, 1536, 0x2801},
        {CKM_SHA224_RSA_PKCS, 1024, 1536, 0x2801}, {CKM_SHA256_RSA_PKCS, 1024, 1536, 0x2801},
        {CKM_SHA384_RSA_PKCS, 1024, 1536, 0x2801}, {CKM_SHA512_RSA_PKCS, 1024, 1536, 0x2801},
        {CKM_MD5_RSA_PKCS, 1024, 1536, 0x2801}, {CKM_MD2_RSA_PKCS, 1024, 1536, 0x2801},
        {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 1536, 0x10001}}));
    // clang-format on
    const CK_OBJECT_HANDLE certificate = session->Find({{CKA_CLASS, CKO_CERTIFICATE}});
    const OpenSslKey certified = OpenSslKey::FromCertificate(session->Get(certificate, CKA_VALUE));
    const CK_OBJECT_HANDLE key =
        session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, session->Get(certificate, CKA_ID)}});
    EXPECT_TRUE(certified.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
    EXPECT_TRUE(certified.Verifies("SHA256", kMessage, session->Sign({CKM_SHA256_RSA_PKCS}, key, kMessage)));

    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY}, {CKA_KEY_TYPE, CKK_DES3}, {CKA_VALUE, "sixteen bytes..."}}),
              CKR_FUNCTION_NOT_SUPPORTED);
    // No size is given, and the modulus of 128 bytes checked below shows that the default is 1024
    // bits.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_ID, "new"}});
    EXPECT_EQ(session->Get(pair.publicKey, CKA_MODULUS).size(), 128u);
    EXPECT_TRUE(
        RsaKeyOf(pair.publicKey).Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, pair.privateKey, kMessage)));

    // What is no key at all counts as a missing login; a key of the wrong size fails as the card's token refuses it.
    for (const auto& [stored, expected] :
         {std::pair{"not hexadecimal", CKR_USER_NOT_LOGGED_IN}, {"3b5e0a", CKR_FUNCTION_FAILED}}) {
        SCOPED_TRACE(stored);
        // The setting is changed while the token is open and without a reinsertion. The generation
        // above succeeded and the next one fails, so the administration key is read again for each
        // generation.
        ASSERT_TRUE(
            platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", stored));
        card->ForgetCommands();
        EXPECT_EQ(ResultOf([&] { GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}}); }), expected);
        // Both kinds of bad key are noticed before the card is involved, so no try of the real
        // administration key is used up.
        EXPECT_EQ(card->CountCommands(), 0u);
    }
}

TEST_F(CnsToken, ShowsTheCardMakersPairsOfAGemaltoCardOnlyDuringALogin) {
    card = &Start("gemalto-cns-new");
    {
        // As the manager makes them.
        auto token = OpenToken<tul::GemCNSProfile>();
        // The user PIN and the administration key are both presented before the pairs are made on
        // this connection.
        token->VerifyUserPin(tul::Blob(userPin));
        token->SetAdminKey(tul::hex2blob(sim::java::cns::kAdministrationKey));
        token->GenerateKeyPair(tul::GemCNSProfile::kSignatureKey);
        token->GenerateKeyPair(tul::GemCNSProfile::kDecryptionKey);
    }
    // Reinserted without a login, so the first search shows what a caller sees before giving the
    // PIN.
    Reinsert(false);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}), IsEmpty());
    session->Login(userPin);
    const std::vector<CK_OBJECT_HANDLE> keys = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}});
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}), IsEmpty());
    // The handles were obtained during the login and are used after it. Hiding the keys from
    // searches would not be enough, as a caller may have kept them.
    for (const CK_OBJECT_HANDLE key : keys) {
        EXPECT_EQ(ResultOf([&] { session->Sign({CKM_RSA_PKCS}, key, kMessage); }), CKR_USER_NOT_LOGGED_IN);
    }
}

TEST_P(GemaltoCns, RefusesWhatTheCardCannotMakeBeforeTheAdministrationKey) {
    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", ""));
    // A call that got as far as asking for the administration key would end in
    // CKR_USER_NOT_LOGGED_IN, as in the tests below. The codes about template and mechanism show
    // that those checks come earlier.
    ExpectRefusedPairsBeforeAnyCommand();
}

TEST_P(GemaltoCns, ImportsAKeyPairAfterTheAdministrationKeyAsItGeneratesOne) {
    // Nothing has been generated since the token was opened.
    const OpenSslKey& sample = SampleRsaKey();
    // The import is the first write of this session, so it cannot profit from an administration
    // key that a generation had presented before it.
    const CK_OBJECT_HANDLE key = ImportPrivateKey(sample, true);
    EXPECT_TRUE(sample.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));

    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", ""));
    Reinsert();
    card->ForgetCommands();
    // The same import as before, now without a usable administration key, gives the code that a
    // generation gives and, as the next check shows, sends nothing.
    EXPECT_EQ(ResultOf([&] { ImportPrivateKey(sample, true, "second"); }), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(card->CountCommands(), 0u) << "the card is not touched";
}

TEST_P(GemaltoCns, EndsALoginThatHasRunOutBeforeItMissesTheAdministrationKey) {
    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", ""));
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    Reinsert();
    // Both ways of writing a pair go through the same steps, so that an import cannot treat an
    // expired login differently from a generation.
    const std::pair<const char*, std::function<void()>> writes[] = {
        {"key pair",
         [&] {
             GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}});
         }},
        {"imported key", [&] { ImportPrivateKey(SampleRsaKey(), true); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        // Within the login the key is all that is missing, and the login stands.
        EXPECT_EQ(ResultOf(write), CKR_USER_NOT_LOGGED_IN);
        // The two refusals carry the same code, so only the state of the session tells them apart:
        // here the user is still logged in, after the timeout no longer.
        EXPECT_EQ(session->State(), CKS_RW_USER_FUNCTIONS);
        clock.Sleep(std::chrono::seconds(301));
        EXPECT_EQ(ResultOf(write), CKR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(session->State(), CKS_RW_PUBLIC_SESSION);
        // Logs in again for the next kind of write, which has to start within a valid login.
        session->Login(userPin);
    }
}

// A card that fails a command of a key generation or import and each one after it, those that would take back what
// was written too, keeps the pair whole or in part: the caller hears of the failure, the session lists what the card
// holds, as a new reading does, and the write run again adds one pair beside it. A single failure, after which the
// card answers again, lets the token take the pair back, so the module's sweep of writes meets none of this.
TEST_P(GemaltoCns, ListsWhatAKeyWriteLeavesOnACardThatKeepsFailing) {
    // Taken before the first write and restored before each attempt, so that pairs left over from
    // one failure are not counted in the next.
    const sim::Bytes start = card->Snapshot();
    const struct {
        const char* what;
        std::function<void()> write;
        // What finds the new pair's keys.
        Attributes found;
    } writes[] = {
        {"key generation",
         [&] {
             GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {}, {{CKA_TOKEN, true}, {CKA_LABEL, "new"}});
         },
         {{CKA_LABEL, "new"}}},
        {"key import", [&] { ImportPrivateKey(SampleRsaKey(), true); }, {{CKA_ID, "imported"}}},
    };
    for (const auto& [what, write, found] : writes) {
        SCOPED_TRACE(what);
        // The new pairs' keys, each with its class, id and modulus.
        const auto newKeys = [&] {
            // A sorted collection that keeps duplicates: the order of the listing does not matter,
            // but a key listed twice does.
            std::multiset<std::string> keys;
            for (const CK_OBJECT_HANDLE key : session->FindAll(found)) {
                keys.insert(std::to_string(Number(key, CKA_CLASS)) + " " + tul::blob2hex(session->Get(key, CKA_ID)) +
                            " " + tul::blob2hex(session->Get(key, CKA_MODULUS)));
            }
            return keys;
        };
        // Filled by the check after each write and used again by the check after the second run,
        // so it is declared outside both.
        std::multiset<std::string> shown;
        FailAtEveryCommand(
            *card, kCardErrorFromThenOn,
            [&] {
                // The card's contents go back first and the reinsertion follows, so that the new
                // session reads the restored card.
                card->Restore(start);
                Reinsert();
            },
            write,
            [&](bool succeeded, const std::string&) {
                // Taken from the session that made the write, before the card is read again. The
                // comparison below would otherwise set two fresh readings against each other and
                // miss an object that the session had forgotten or kept too long.
                shown = newKeys();
                if (succeeded) {
                    EXPECT_THAT(shown, SizeIs(2));
                }
                Reinsert();
                EXPECT_EQ(newKeys(), shown) << "the session lists what the card holds";
            },
            [](const std::string& lastDone) { return lastDone; },
            [&] {
                return RunAgain{write, [&] {
                                    Reinsert();
                                    // The second run has to add a private and a public key to
                                    // whatever was left. If the failure left one object, three are
                                    // expected, so the remains neither block the new pair nor are
                                    // replaced by it.
                                    EXPECT_THAT(newKeys(), SizeIs(shown.size() + 2));
                                }};
            });
    }
}

INSTANTIATE_TEST_SUITE_P(, GemaltoCns, testing::Values("gemalto-cns", "tarn-cns"), [](const auto& info) {
    // The parameter is a C string, so it is made a std::string for a comparison of the text and
    // not of two addresses.
    return std::string(info.param) == "gemalto-cns" ? "Gemalto" : "Tarn";
});

}  // namespace
}  // namespace test
