/*
 * Runs eight sessions that search, log in and sign without pause while the main thread pulls and
 * returns the card and plugs a second reader in and out. Two shared counters, of signatures and of
 * failures, let the main thread pace itself by what the workers have met. A round may fail only
 * with a code from the list of effects, and a separate thread waits for slot events until the
 * module is finalised.
 */
#include <thread>

#include "tests/pkcs11/module_fixture.h"
#include "tests/support/waiting.h"

namespace test {
namespace {

using ManyThreads = ModuleTest;

/// A call fails with one of the first three while the card is out. After that a session is revived without the login,
/// the operation and the private objects that it had on the earlier card.
constexpr CK_RV kEffectsOfRemoval[] = {CKR_DEVICE_REMOVED, CKR_TOKEN_NOT_PRESENT, CKR_SESSION_HANDLE_INVALID,
                                       CKR_USER_NOT_LOGGED_IN, CKR_OPERATION_NOT_INITIALIZED};

TEST_F(ManyThreads, SignAndSearchWhileTheCardAndAReaderComeAndGo) {
    constexpr int kThreads = 8, kPulls = 30;
    Start("pkcs15");
    std::vector<std::unique_ptr<Pkcs11Session>> sessions;
    sessions.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) sessions.push_back(std::make_unique<Pkcs11Session>(Module()));
    const Pkcs11Session& first = *sessions.front();
    first.Login(kUserPin);
    const OpenSslKey publicKey = CertifiedKey(first);
    const CK_OBJECT_HANDLE certificate = first.Find({{CKA_CLASS, CKO_CERTIFICATE}});
    const CK_OBJECT_HANDLE key = first.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});

    std::atomic<int> signatures = 0, removals = 0;
    const auto work = [&](const Pkcs11Session& session, const tul::Blob& message) {
        // The handle was found before the first pull, so this also requires that a certificate
        // keeps its handle when the card returns.
        EXPECT_THAT(session.FindAll({{CKA_CLASS, CKO_CERTIFICATE}}), testing::ElementsAre(certificate));
        // Sessions of one application share the login, so another thread may have logged in first.
        const CK_RV login = ResultOf([&] { session.Login(kUserPin); });
        if (login != CKR_USER_ALREADY_LOGGED_IN) RequireOk(login);
        EXPECT_TRUE(publicKey.Verifies("SHA256", message, session.Sign({CKM_SHA256_RSA_PKCS}, key, message)));
        ++signatures;
    };
    // Blocks in the module until C_Finalize ends the wait with an error, which is why the join
    // comes after that call.
    std::thread waiter([] {
        CK_SLOT_ID slot;
        while (C_WaitForSlotEvent(0, &slot, nullptr) == CKR_OK) continue;
    });
    {
        // Leaving this block asks each worker to stop and joins it, so none is inside the module
        // when it is finalised.
        std::vector<std::jthread> threads;
        threads.reserve(sessions.size());
        for (const auto& session : sessions) {
            threads.emplace_back([&](const std::stop_token& stop) {
                for (int round = 0; !stop.stop_requested(); ++round) {
                    const tul::Blob message(std::to_string(*session) + "/" + std::to_string(round));
                    const CK_RV result = ResultOf([&] { work(*session, message); });
                    if (result == CKR_OK) continue;
                    EXPECT_THAT(kEffectsOfRemoval, testing::Contains(result));
                    ++removals;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        // Each of the eight threads has at most one round under way, so nine more counts prove
        // that at least one round began after the wait did.
        const auto awaitMore = [](const std::atomic<int>& count) {
            EXPECT_TRUE(Eventually([&, before = count.load()] { return count > before + kThreads; }));
        };
        for (int pull = 0; pull < kPulls && !HasFailure(); ++pull) {
            awaitMore(signatures);
            pull % 2 == 0 ? reader.Plug("second") : reader.Unplug("second");
            reader.Remove();
            // On every third pull the card returns at once, so that a call can span the whole
            // removal.
            if (pull % 3 != 0) awaitMore(removals);
            reader.Reinsert();
        }
    }
    EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    waiter.join();
}

}  // namespace
}  // namespace test
