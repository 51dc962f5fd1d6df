/*
 * Checks that the store keeps one record for each pair of scope and certificate, replaces it when
 * added again, and refuses a name that would break the record.
 */
#include "platform/certificate_store.h"

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace platform {
namespace {

TEST(CertificateStore, KeepsOneRecordForEachCertificateAndScope) {
    const test::Sandbox root;
    CertificateStore& store = CertificateStore::Get();
    const uint8_t first[] = {0x30, 0x01, 0x00}, second[] = {0x30, 0x01, 0x01};
    // Spaces at the ends, an equals sign and a letter outside ASCII must all come back unchanged.
    const KeyProviderInfo old{"old", "Provider"}, renewed{" Schlüssel=1 ", "", 24, 0, KeyProviderInfo::kSignature};

    ASSERT_TRUE(store.Add(Scope::User, first, old));
    ASSERT_TRUE(store.Add(Scope::User, second, old));
    ASSERT_TRUE(store.Add(Scope::User, first, renewed));
    // A line break could pass for a further field. The lookup below shows that the refusal leaves
    // the earlier record alone.
    EXPECT_FALSE(store.Add(Scope::User, first, {"a\nProviderName=forged"}));
    EXPECT_EQ(store.Find(Scope::User, first), renewed);
    EXPECT_EQ(store.Find(Scope::Machine, first), std::nullopt);

    EXPECT_TRUE(store.Remove(Scope::User, first));
    EXPECT_FALSE(store.Remove(Scope::User, first));
    EXPECT_EQ(store.Find(Scope::User, second), old);
}

}  // namespace
}  // namespace platform
