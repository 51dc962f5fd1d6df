/*
 * Drives the module through its C interface against simulated readers and cards, and checks what a
 * client sees while the module is initialised and finalised and while readers, cards and the
 * reader service come and go. Start puts in a card of the named kind and leaves the module
 * initialised; tests that need no card call C_Initialize themselves. The module notices changes of
 * the readers in the background, so a test polls with Eventually, waits for a slot event or steps
 * the monitor with HeldLooks before it asserts. The last tests make the card, the driver or the
 * settings differ and compare what the token then offers.
 */
#include <algorithm>
#include <future>

#include "lib/core/conversions.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "sim/iso/iso_card.h"
#include "tests/pkcs11/module_fixture.h"
#include "tests/support/card_faults.h"
#include "tests/support/held_looks.h"
#include "tests/support/iso_token.h"
#include "tests/support/troubled_service.h"
#include "tests/support/waiting.h"

namespace test {
namespace {

using testing::ElementsAre;
using LifeCycle = ModuleTest;
using Slots = ModuleTest;

// The count goes in as the room, 8, and comes back as the number of slots, to which the vector is
// then cut. More than 8 slots would fail in RequireOk.
std::vector<CK_SLOT_ID> SlotIds(bool tokenPresent = false) {
    std::vector<CK_SLOT_ID> ids(8);
    CK_ULONG count = ids.size();
    RequireOk(C_GetSlotList(tokenPresent, ids.data(), &count));
    ids.resize(count);
    return ids;
}

/// Returns when a monitor of the readers has heard of it, and so, about then, have those of the module.
void StopService(SimulatedReader& reader) {
    // The observer is registered before the service stops; otherwise the removal could pass before
    // anyone listened.
    EventQueue events;
    const auto observer = ListReaders();
    observer->NotifyEvent(events);
    reader.StopService();
    EXPECT_EQ(events.Next(), tul::SlotEvent::ReaderRemoved);
}

// Asks through a legacy function that has this one answer once the module is initialised. Unlike a
// trial C_Initialize, it leaves the count of initialisations alone.
bool IsInitialized() {
    return C_GetFunctionStatus(0) == CKR_FUNCTION_NOT_PARALLEL;
}

TEST_F(LifeCycle, DescribesItselfBeforeItIsInitialised) {
    CK_INFO info;
    ASSERT_EQ(C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(Unpadded(info.manufacturerID), "quorrelvantix gmbh");
    EXPECT_EQ(Unpadded(info.libraryDescription), "qv PKCS#11 module");
    EXPECT_EQ(info.flags, 0u);
    // Folds a version into one number: 2.11 becomes 211, and the library's 4.9 becomes 409. The
    // vendor list below carries the same 4 and 9 at the end of its version.
    EXPECT_EQ(info.cryptokiVersion.major * 100 + info.cryptokiVersion.minor, 211);
    EXPECT_EQ(info.libraryVersion.major * 100 + info.libraryVersion.minor, 409);
    EXPECT_EQ(Module().version.major * 100 + Module().version.minor, 211);
    EXPECT_EQ(Module().C_WaitForSlotEvent, &C_WaitForSlotEvent);

    VendorFunctionList* vendor = nullptr;
    ASSERT_EQ(QVGetFunctionList(&vendor), CKR_OK);
    // Clients compiled against the header find the functions by their offsets, so the size and the
    // place of a member in the middle are pinned. A member added or moved would show here.
    EXPECT_EQ(uint32_t{vendor->size}, 120u);
    EXPECT_EQ(offsetof(VendorFunctionList, SetPIN2), 48u);
    EXPECT_THAT(vendor->version, ElementsAre(1, 2, 4, 9));
    EXPECT_STREQ(vendor->comment, "");
    // Eleven characters is the length of what __DATE__ expands to.
    EXPECT_EQ(std::string_view(vendor->buildDate).size(), 11u);
    EXPECT_EQ(vendor->CloseProfile, &CloseProfile);
    EXPECT_EQ(vendor->QVAddUserdefinedCards, &QVAddUserdefinedCards);
    EXPECT_EQ(QVSetAlwaysShowPrivateObjects(CK_TRUE), CKR_GENERAL_ERROR);
    const char* xml = nullptr;
    ASSERT_EQ(vendor->QVGetSupportedFamilies(&xml), CKR_OK);
    EXPECT_THAT(xml, testing::HasSubstr("JCOP"));

    CK_SLOT_INFO slot;
    // The argument is judged before the state: a null pointer is refused as such even though the
    // module is not initialised, and only a sound call hears of the latter.
    EXPECT_EQ(C_GetSlotInfo(kSlot, nullptr), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(C_GetSlotInfo(kSlot, &slot), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(LifeCycle, ChangesNothingOnArgumentsThatItRefuses) {
    // The standard wants pReserved to be null, so any address will do to spoil it, here that of
    // the structure itself. C_Finalize below refuses any argument but null.
    CK_C_INITIALIZE_ARGS reserved{.pReserved = &reserved};
    // As a conformance suite does that runs all its checks in one process, each initialising and finalising.
    for (int check = 0; check < 2; ++check) {
        EXPECT_EQ(C_Initialize(&reserved), CKR_ARGUMENTS_BAD);
        EXPECT_FALSE(IsInitialized());
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        // A refused C_Finalize must not take back the initialisation, or the one after it would
        // find nothing to finalise.
        EXPECT_EQ(C_Finalize(&reserved), CKR_ARGUMENTS_BAD);
        EXPECT_TRUE(IsInitialized());
        ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
        EXPECT_FALSE(IsInitialized());
    }
    EXPECT_EQ(C_GetFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(LifeCycle, CountsRepeatedInitialisationsButNotFailedOnes) {
    EXPECT_EQ(C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    // Without the service C_Initialize fails, and that attempt must not count.
    reader.StopService();
    EXPECT_EQ(C_Initialize(nullptr), CKR_FUNCTION_FAILED);
    reader.StartService();

    // The count goes 1, 2, 1, 0. The second call reports CKR_CRYPTOKI_ALREADY_INITIALIZED and is
    // counted all the same, so the first C_Finalize leaves the module running and the second ends
    // it. Had the failed attempt counted, the module would still be initialised at the end.
    EXPECT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    EXPECT_TRUE(IsInitialized());
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    EXPECT_FALSE(IsInitialized());
}

TEST_F(LifeCycle, LetsGoOfTheCardWhenFinalised) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    ASSERT_EQ(C_Finalize(nullptr), CKR_OK);
    // A connection left open would still hold the card after the client had finished with the
    // module.
    EXPECT_EQ(reader.OpenConnections(), 0u);

    // Initialised again, so that the old handle itself is judged. Otherwise the answer would only
    // be that the module is not initialised.
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(C_Logout(session), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(Slots, FollowTheReadersWhateverTheirNames) {
    const std::string longName(100, 'r');
    // Plugged in beside the fixture's own reader, yet a single slot is listed: a reader of this
    // name gets none. The next reader therefore becomes slot 2.
    reader.Plug("iTarrow Reader1 00 00");
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_THAT(SlotIds(), ElementsAre(1));

    reader.Plug(longName);
    reader.Insert(longName, PrepareCard(FindCardKind("pkcs15"), sandbox.Path()));
    // This reader came after C_Initialize, so its slot appears only once the module has noticed
    // it.
    ASSERT_TRUE(Eventually([] { return SlotIds().size() == 2; }));
    EXPECT_THAT(SlotIds(/*tokenPresent=*/true), ElementsAre(2));
    CK_SLOT_INFO info;
    ASSERT_EQ(C_GetSlotInfo(2, &info), CKR_OK);
    // The description holds 64 characters, so a longer name is cut to 61 and three dots. The
    // manufacturer below holds 32, which leaves 29 and the dots.
    EXPECT_EQ(Unpadded(info.slotDescription), longName.substr(0, 61) + "...");
    EXPECT_EQ(info.flags, CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    EXPECT_EQ(Unpadded(info.manufacturerID), longName.substr(0, 29) + "...");
    EXPECT_EQ(info.hardwareVersion.major * 100 + info.hardwareVersion.minor, 1);
    EXPECT_EQ(info.firmwareVersion.major * 100 + info.firmwareVersion.minor, 1);

    CK_SLOT_ID one;
    // Room for one slot where there are two: the call fails but sets the count to the 2 that are
    // needed.
    CK_ULONG count = 1;
    EXPECT_EQ(C_GetSlotList(CK_FALSE, &one, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);

    const Pkcs11Session session(Module());
    // The session is on slot 2, which has the only token, so closing those of slot 1 must leave it
    // open.
    EXPECT_EQ(C_CloseAllSessions(1), CKR_OK);
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
    reader.Unplug(longName);
    ASSERT_TRUE(Eventually([] { return SlotIds().size() == 1; }));
    EXPECT_EQ(C_GetSlotInfo(2, &info), CKR_SLOT_ID_INVALID);
    EXPECT_EQ(C_Logout(session), CKR_SESSION_HANDLE_INVALID);
}

// A client that keeps its slots, as Firefox does, must learn from C_GetSlotInfo that the token has gone, or it asks for
// a PIN that no card can take.
TEST_F(Slots, StayEmptyWhileTheServiceIsStoppedAndGetTheirTokensBack) {
    Start("pkcs15");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    StopService(reader);
    CK_SLOT_ID changed = 0;
    // Ends also when the slots vanish, so that the assertion below shows the wrong list instead of
    // a mere timeout. A successful C_WaitForSlotEvent takes the event and writes the slot to
    // `changed`.
    ASSERT_TRUE(Eventually(
        [&] { return SlotIds().empty() || C_WaitForSlotEvent(CKF_DONT_BLOCK, &changed, nullptr) == CKR_OK; }));
    EXPECT_THAT(SlotIds(), ElementsAre(kSlot));
    EXPECT_EQ(changed, kSlot);
    EXPECT_THAT(SlotIds(/*tokenPresent=*/true), testing::IsEmpty());
    CK_SLOT_INFO info;
    ASSERT_EQ(C_GetSlotInfo(kSlot, &info), CKR_OK);
    // The slot stays and lacks only CKF_TOKEN_PRESENT, from which a client learns that the token
    // has gone.
    EXPECT_EQ(info.flags, CKF_REMOVABLE_DEVICE | CKF_HW_SLOT);
    EXPECT_EQ(ResultOf(TokenInfo), CKR_TOKEN_NOT_PRESENT);
    // The first use of the session tells that the device was removed; the next finds the handle
    // invalid.
    EXPECT_EQ(ResultOf([&] { session.Login(kUserPin); }), CKR_DEVICE_REMOVED);
    EXPECT_EQ(ResultOf([&] { session.Login(kUserPin); }), CKR_SESSION_HANDLE_INVALID);

    reader.StartService();
    ASSERT_TRUE(Eventually([] { return SlotIds(/*tokenPresent=*/true) == std::vector<CK_SLOT_ID>{kSlot}; }));
    // The token is back but the login is not: the state is public, and the user has to log in
    // anew.
    EXPECT_EQ(session.State(), CKS_RW_PUBLIC_SESSION);
    session.Login(kUserPin);
}

TEST_F(Slots, LoseAReaderThatWasUnpluggedWhileTheServiceWasStopped) {
    reader.Plug("second");
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    EXPECT_THAT(SlotIds(), ElementsAre(1, 2));
    StopService(reader);
    reader.Unplug("second");
    // With the service stopped the unplugging goes unnoticed, so both slots stay listed. Slot 2
    // goes only when the service runs again without that reader.
    EXPECT_THAT(SlotIds(), ElementsAre(1, 2));
    reader.StartService();
    EXPECT_TRUE(Eventually([] { return SlotIds() == std::vector<CK_SLOT_ID>{1}; }));
}

TEST_F(Slots, ReportAnEventOnceAndEndTheWaitWhenFinalised) {
    ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slot = 0;
    // Flags of 0 make the call block, so it gets a thread of its own. That thread writes `slot`,
    // which may be read only after the future is ready.
    const auto wait = [&] { return std::async(std::launch::async, C_WaitForSlotEvent, 0, &slot, nullptr); };

    auto first = wait();
    reader.Insert(sim::iso::MakeCard());
    ASSERT_EQ(first.wait_for(test::kWaitLimit), std::future_status::ready);
    EXPECT_EQ(first.get(), CKR_OK);
    EXPECT_EQ(slot, kSlot);
    // The waiting call has consumed the event of the insertion, so there is none left to report.
    EXPECT_EQ(C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);

    auto second = wait();
    // Shows that the second call really waits, before C_Finalize has to wake it. Were it not
    // woken, get() would not return.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(second.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

// A card put back and pulled before the reader's monitor looks again is a slot event all the same, and the session
// opened on it meanwhile is gone.
TEST_F(Slots, ReportACardThatCameAndWentBetweenTwoLooks) {
    // Made before Start, so that the monitor is held from its first look on.
    HeldLooks looks;
    Start("pkcs15");
    looks.AwaitMonitor(1);
    reader.Remove();
    looks.LetLook();
    looks.AwaitMonitor(2);
    CK_SLOT_ID slot = 0;
    // Takes the event of the first removal, so that the one reported further down can come only
    // from the card that was put back and pulled.
    ASSERT_EQ(C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);

    // Both happen between the monitor's second and third look. It finds the reader empty each
    // time, so comparing presence alone would miss the card.
    reader.Reinsert();
    const Pkcs11Session session(Module());
    reader.Remove();
    looks.LetLook();
    looks.AwaitMonitor(3);
    EXPECT_EQ(C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
    EXPECT_EQ(slot, kSlot);
    EXPECT_NE(ResultOf([&] { session.State(); }), CKR_OK);
}

TEST_F(Slots, ShowAnUnknownCardAsATokenWithoutFlagsAndPauseForItOnlyOnce) {
    Start("blank-java");
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(Unpadded(info.label), "");
    EXPECT_EQ(info.ulFreePublicMemory, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(Unpadded(info.serialNumber), "");
    const std::vector<CK_ULONG> limits{info.ulMaxSessionCount, info.ulSessionCount, info.ulMaxRwSessionCount,
                                       info.ulMaxPinLen, info.ulMinPinLen};
    // In the order of the vector: at most 100 sessions, none open, at most 10 of them read-write,
    // and a PIN of 4 to 10 characters.
    EXPECT_THAT(limits, ElementsAre(100, 0, 10, 10, 4));
    // The fixture's clock adds up what the module sleeps. Failing to recognise the card takes at
    // least a second of it, and the failed session after it must add nothing.
    const auto paused = clock.Slept();
    EXPECT_GE(paused, std::chrono::seconds(1));

    EXPECT_EQ(ResultOf([] { Pkcs11Session{Module()}; }), CKR_TOKEN_NOT_RECOGNIZED);
    EXPECT_EQ(clock.Slept(), paused);

    reader.Remove();
    EXPECT_EQ(ResultOf(TokenInfo), CKR_TOKEN_NOT_PRESENT);
    reader.Reinsert();
    TokenInfo();
    // A card put in again is examined again and costs the same pause: had the first taken one
    // second, the total would now be two.
    EXPECT_EQ(clock.Slept(), 2 * paused);
}

// A card that fails or is pulled while its token is read may hold that token whole: the caller hears of the failure,
// where a card that no family knows is shown as a token without flags. Neither a shorter listing nor another family's
// token stands in for it, and the next call reads the card again.
TEST_F(Slots, TellACardThatFailsWhileItsTokenIsReadAndReadItAgainAfterwards) {
    // What a logged-in client sees of the token: its label and model, each object's class and id, and each
    // certificate's value; or the code of the call that failed.
    static constexpr CK_OBJECT_CLASS kCertificate = CKO_CERTIFICATE;
    // Gives the listing only if all calls succeeded. One cut short by a failure is replaced by the
    // code, so a partial listing can never be mistaken for a whole one.
    const auto listingOrFailure = [this] {
        std::string listing;
        const CK_RV result = ResultOf([&] {
            CK_TOKEN_INFO info;
            RequireOk(C_GetTokenInfo(kSlot, &info));
            listing = Unpadded(info.label) + "/" + Unpadded(info.model);
            const Pkcs11Session session(Module());
            session.Login(userPin);
            for (const CK_OBJECT_HANDLE object : session.FindAll({})) {
                const tul::Blob type = session.Get(object, CKA_CLASS);
                listing += "; " + tul::blob2hex(type) + " " + tul::blob2hex(session.Get(object, CKA_ID));
                // The class arrives as the raw bytes of a CK_OBJECT_CLASS, so it is compared with
                // the constant's own bytes, whatever the byte order.
                if (type ==
                    tul::Blob(tul::ByteView(reinterpret_cast<const uint8_t*>(&kCertificate), sizeof kCertificate))) {
                    // A hash keeps the failure messages short and still differs if the
                    // certificate's bytes are damaged.
                    listing += " " + std::to_string(
                                         std::hash<std::string_view>()(tul::AsText(session.Get(object, CKA_VALUE))));
                }
            }
        });
        return result == CKR_OK ? listing : "failed " + std::to_string(result);
    };
    for (const std::string_view kind : {"java-aet-records", "starcos3"}) {
        SCOPED_TRACE(kind);
        sim::Card& card = Start(kind);
        // Cleared so that `sent` holds the commands of the listing alone, without those of the
        // start.
        card.ForgetCommands();
        const std::string whole = listingOrFailure();
        ASSERT_FALSE(whole.starts_with("failed")) << whole;
        // One semicolon stands for one object. With at least three, a listing that lost some
        // differs visibly from the whole.
        ASSERT_GE(std::count(whole.begin(), whole.end(), ';'), 3) << whole;
        const std::vector<std::string> sent = card.Commands();
        ExpectWholeOrToldAtEachCommand(card, sent, listingOrFailure, whole);
        // A reader driver's own results are as small as the card's status words, and are no answer of the card.
        test::TroubledService service(reader);
        for (const test::DriverFailure& failure : test::DriverFailures()) {
            for (size_t command = 0; command < sent.size() && !HasFailure(); ++command) {
                SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
                // Makes the module read the token anew, so that the failure meets the same
                // sequence of commands as in `sent`.
                reader.Reinsert();
                // The number of commands let through before the trouble: with 0 the first one
                // fails, with 3 the fourth.
                service.passing = command;
                service.transmits = failure.transmits;
                const std::string listing = listingOrFailure();
                service.passing = 0;
                service.transmits.clear();
                // The whole listing is accepted too, as the module may get over the failure.
                // Anything else has to be CKR_DEVICE_ERROR.
                if (listing != whole) {
                    EXPECT_EQ(listing, "failed " + std::to_string(CKR_DEVICE_ERROR));
                }
                // The card was not reinserted here, so this fails if the module kept anything of
                // the failed reading.
                EXPECT_EQ(listingOrFailure(), whole);
            }
        }
        // Initialisations are counted, and the next kind begins with its own Start.
        RequireOk(C_Finalize(nullptr));
    }
}

struct PinPadSlot : ModuleTest {
    PinPadSlot() : ModuleTest(sim::PinPad::Mode::Direct) {}
};

TEST_F(PinPadSlot, OffersThePadOnlyIfTheSettingsSaySo) {
    Start("pkcs15");
    EXPECT_FALSE(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH);
    sandbox.Set("USE_PINPAD", "1");
    // The setting was changed after the token had been read; a reinserted card is read anew under
    // it.
    reader.Reinsert();
    EXPECT_TRUE(TokenInfo().flags & CKF_PROTECTED_AUTHENTICATION_PATH);
}

// After a login at the pad the module holds no PIN to give the card again: only a token that offers the pad goes on
// without one, and only while the login lasts.
TEST_F(PinPadSlot, UsesAKeyAfterALoginAtThePadOnlyWhereThePadIsOffered) {
    Start("pkcs15");
    const tul::Blob message("to be signed");
    // The order matters: the setting stays once made, so the round without the offer has to come
    // first.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        if (offered) {
            sandbox.Set("USE_PINPAD", "1");
            reader.Reinsert();
        }
        const Pkcs11Session session(Module());
        // The digits are given to the pad beforehand. The null PIN in C_Login then sends the
        // module to the pad, and that succeeds in both rounds; only the signature tells them
        // apart.
        reader.Pad().Type(std::string(kUserPin));
        ASSERT_EQ(C_Login(session, CKU_USER, nullptr, 0), CKR_OK);
        const CK_OBJECT_HANDLE key = session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
        EXPECT_EQ(ResultOf([&] { session.Sign({CKM_RSA_PKCS}, key, message); }),
                  offered ? CKR_OK : CKR_USER_NOT_LOGGED_IN);
        ASSERT_EQ(C_Logout(session), CKR_OK);
        const tul::Blob certificate = OpenSslKey::Rsa(1024).Certificate("someone");
        // After the logout even the token that offers the pad must refuse to write, since the
        // login at the pad has ended.
        EXPECT_EQ(ResultOf([&] {
                      session.Create({{CKA_CLASS, CKO_CERTIFICATE},
                                      {CKA_TOKEN, true},
                                      {CKA_CERTIFICATE_TYPE, CKC_X_509},
                                      {CKA_VALUE, certificate}});
                  }),
                  CKR_USER_NOT_LOGGED_IN);
    }
}

}  // namespace
}  // namespace test
