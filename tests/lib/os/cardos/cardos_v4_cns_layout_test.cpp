#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"

namespace tul {
namespace {

// The control parameters that the CNS installer has always sent: a plain EF or DF that anyone may use, with the size
// and the id filled in, and the record EF of the authentication key.
std::string Expected(const CNSFile& file) {
    if (file.object == CNSObject::AuthenticationKey) return "62198002012c82010583023f018501008609000000000000000000";
    const std::string size = blob2hex(short2blob(file.size));
    const std::string id = blob2hex(short2blob(file.id));
    if (file.kind == CNSFileKind::DF)
        return "62198102" + size + "820138" + "8302" + id + "8501008609000000000000000000";
    return "62198002" + size + "820101" + "8302" + id + "8501008609000000000000000000";
}

TEST(CNSLayout, CreatesEachFileWithTheControlParametersThatTheCardHasAlwaysHad) {
    size_t files = 0;
    for (const auto rows : {CNSDirectories(), CNSElementaryFiles()}) {
        for (const CNSFile& file : rows) {
            SCOPED_TRACE(blob2hex(DirectoryPath(file)) + " " + blob2hex(short2blob(file.id)));
            EXPECT_EQ(blob2hex(CNSControlParameters(file)), Expected(file));
            ++files;
        }
    }
    EXPECT_EQ(files, 9u + 21u);
    EXPECT_EQ(CNSElementaryFiles().size(), 21u);
}

}  // namespace
}  // namespace tul
