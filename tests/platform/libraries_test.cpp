/*
 * Checks that libraries load by absolute path only, that a missing file or function gives null,
 * and that the process finds its own binary.
 */
#include "platform/libraries.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <filesystem>

#include "platform/process.h"
#include "tests/support/locations.h"

namespace platform {
namespace {

TEST(Libraries, AreLoadedByAbsolutePathOnly) {
    Dl_info crypto{};
    // Asks the loader where the libcrypto of this process lies, so no path is fixed here.
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&OPENSSL_version_major), &crypto));
    // The bare name is refused although that library is already loaded.
    EXPECT_EQ(Libraries::Get().Load(std::filesystem::path(crypto.dli_fname).filename()), nullptr);
    EXPECT_EQ(Libraries::Get().Load("/no/such/library.so"), nullptr);

    const auto library = Libraries::Get().Load(crypto.dli_fname);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Find<unsigned()>("OPENSSL_version_major")(), OPENSSL_version_major());
    EXPECT_EQ(library->Find<void()>("NoSuchFunction"), nullptr);
}

TEST(Process, KnowsItsOwnBinary) {
    EXPECT_EQ(OwnBinaryPath(), std::filesystem::canonical(test::BuildPath("tests/foundation_tests")));
}

}  // namespace
}  // namespace platform
