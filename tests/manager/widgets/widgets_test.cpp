#include <gtest/gtest.h>

#include "manager/widgets/file_dialogs.h"
#include "manager/widgets/text.h"
#include "tests/support/errors.h"

namespace widgets {
namespace {

TEST(WidgetText, ShowsCardBytesAsUtf8OrElseAsLatin1) {
    EXPECT_EQ(FromCardBytes("Gr\xC3\xBCn"), L"Gr\u00FCn");
    EXPECT_EQ(FromCardBytes("Gr\xFCn"), L"Gr\u00FCn");
}

TEST(WidgetText, SendsTypedTextAsUtf8AndNamesAsLatin1) {
    EXPECT_EQ(ToCardBytes(L"\u00FC\u20AC\U0001F511"), tul::hex2blob("c3bce282acf09f9491"));
    EXPECT_EQ(ToCardBytes(""), tul::Blob());
    EXPECT_EQ(ToLatin1(L"Gr\u00FCn"), "Gr\xFCn");
    EXPECT_EQ(ToLatin1(L"\u20AC"), std::nullopt);
}

TEST(FileFilter, MatchesAnyCaseAndNamesWithoutADot) {
    EXPECT_EQ(CaseInsensitiveFilter("Keys (*.p12)|*.p12;*.PFX|All (*.*)|*.*").utf8_string(),
              "Keys (*.p12)|*.[pP]12;*.[pP][fF][xX]|All (*.*)|*");
    EXPECT_EQ(CaseInsensitiveFilter("*.cer").utf8_string(), "*.[cC][eE][rR]");
}

}  // namespace
}  // namespace widgets
