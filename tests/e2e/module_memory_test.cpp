// It needs the release build, because the sanitizers keep a heap of their own. The card is in the process for speed.

#include <malloc.h>

#include "tests/pkcs11/module_fixture.h"

namespace test {
namespace {

using ModuleMemory = ModuleTest;

TEST_F(ModuleMemory, DoesNotGrowOverTwentyThousandSignatures) {
    sim::Card& card = Start("pkcs15");
    const Pkcs11Session session(Module());
    session.Login(kUserPin);
    const CK_OBJECT_HANDLE key = session.Find({{CKA_CLASS, CKO_PRIVATE_KEY}});
    const auto heapAfter = [&](size_t signatures) {
        for (size_t i = 0; i < signatures; ++i) {
            session.Sign({CKM_SHA256_RSA_PKCS}, key, tul::AsBytes("message"));
            card.ForgetCommands();
        }
        const auto heap = mallinfo2();
        return heap.uordblks + heap.hblkhd;
    };
    constexpr size_t kSignatures = 20'000;
    const size_t before = heapAfter(100);
    EXPECT_LT(heapAfter(kSignatures), before + kSignatures);
}

}  // namespace
}  // namespace test
