/*
 * Walks through the wizards for certificate requests and self-signed certificates, page by page,
 * with both good and bad input. As with other modal windows, the steps are registered first and
 * Run then carries them out, returning true if the wizard was finished. Each refused step leaves
 * the wizard on its page and adds a message, so the list of messages read later tells which inputs
 * were turned down and in what order. What the wizards produce is checked with openssl.
 */
#include <gmock/gmock.h>
#include <wx/checkbox.h>

#include <filesystem>

#include "manager/certificates/certificate.h"
#include "manager/certificates/requests/date_text.h"
#include "manager/certificates/windows/certificate_wizards.h"
#include "manager/widgets/pictures.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/manager/window_test.h"

namespace tulGUI {
namespace {

using test::Click;
using test::Controls;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;

// Positions among the text fields of the first page. On later pages the count starts again at 0.
constexpr size_t kSurname = 1;
constexpr size_t kEmail = 2;
constexpr size_t kOrganization = 4;

void Fill(wxDialog& wizard, size_t field, const std::string& text) {
    // SetValue sends a text event like typing does, and the wizard relies on such events to enable
    // its button.
    Controls<wxTextCtrl>(wizard).at(field)->SetValue(wxString::FromUTF8(text));
}

bool CanGoOn(wxDialog& wizard) {
    return wizard.FindWindow(wxID_FORWARD)->IsEnabled();
}

// Also finishes the wizard, since the last page uses the same button.
void Next(wxDialog& wizard) {
    test::ExpectNothingClipped(wizard);
    Click(wizard, wxID_FORWARD);
}

class Wizard : public test::WindowTest {
protected:
    // The name is relative to the workbench's folder, where the tool is run.
    std::string PrintRequest(const std::string& name) const {
        return bench_.OpenSsl("req -inform DER -verify -noout -text -nameopt utf8,sep_semi_plus_space,sname -in " +
                              name);
    }

    test::Workbench bench_;
    tul::Key key_ = bench_.NewKey("RSA");
};

TEST_F(Wizard, ChecksEachPageOfARequestBeforeItGoesOn) {
    InNextDialog([&](wxDialog& wizard) {
        EXPECT_FALSE(CanGoOn(wizard));
        Fill(wizard, kSurname, "  ");
        EXPECT_FALSE(CanGoOn(wizard));
        // The ř lies outside Latin-1 and is refused, whereas the ü of the next name lies within it
        // and passes.
        Fill(wizard, kSurname, "Dvořák");
        Next(wizard);
        EXPECT_THAT(TakeMessages(), ElementsAre(HasSubstr("\"Dvořák\" holds a character")));
        Fill(wizard, kSurname, "Müller");
        Fill(wizard, kOrganization, "A, B");
        Fill(wizard, kEmail, " m@example.org");
        Next(wizard);
        EXPECT_THAT(TakeMessages(), ElementsAre("Unexpected character in the input-field!"));
        Fill(wizard, kEmail, "m_1-a.b@example.org");
        Next(wizard);

        EXPECT_FALSE(CanGoOn(wizard));
        Fill(wizard, 0, "other");
        Next(wizard);

        // The second click drops DecipherOnly again, so the request ends up with Key Agreement
        // alone.
        Click(wizard, static_cast<int>(KeyUsageBit::DecipherOnly));
        Click(wizard, static_cast<int>(KeyUsageBit::KeyAgreement));
        Next(wizard);

        EXPECT_FALSE(CanGoOn(wizard));
        Click(wizard, wxID_BACKWARD);
        Next(wizard);
        Fill(wizard, 0, bench_.Path("no/folder"));
        Next(wizard);
        Click(wizard, wxID_BACKWARD);  // Going back checks nothing.
        Next(wizard);
        // A folder of two characters is left to the write, which finds none.
        Fill(wizard, 0, "q9/req");
        Next(wizard);
        EXPECT_FALSE(std::filesystem::exists("q9"));
        // The question is not answered with yes, so the wizard stays and the old content survives,
        // as checked after the run.
        Fill(wizard, 0, bench_.Write("old.p10", "old"));
        Next(wizard);
        std::filesystem::create_symlink("/proc/version", bench_.Path("locked.p10"));
        Fill(wizard, 0, bench_.Path("locked"));
        Next(wizard);
        std::filesystem::create_symlink("/dev/full", bench_.Path("full.p10"));
        Fill(wizard, 0, bench_.Path("full"));
        Next(wizard);
        // One message for each refused name, in order: the missing folder, q9/req, old, locked and
        // full. Just old.p10 brings up a question.
        EXPECT_THAT(TakeMessages(), ElementsAre("The specified path was not found!", "Cannot write into file!",
                                                HasSubstr("old.p10 exists already"), "Cannot write into file!",
                                                "Cannot write into file!"));
        Fill(wizard, 0, bench_.Path("Grüße"));
        Next(wizard);
    });
    // The flag before the key adds the page for the alternative name, which is the second one
    // here.
    RequestConstKey wizard(nullptr, "Certificate Request", widgets::SidePicture(), true, key_);
    wizard.SetSurnameRequired(true);
    ASSERT_TRUE(wizard.Run());

    EXPECT_EQ(bench_.Read("old.p10"), "old");
    // The two blanks before Key Agreement show that no other usage precedes it on its line.
    EXPECT_THAT(PrintRequest("Grüße.p10"),
                AllOf(HasSubstr("verify OK"), HasSubstr("O=A, B; CN=Müller; emailAddress=m_1-a.b@example.org\n"),
                      HasSubstr("othername"), HasSubstr("  Key Agreement\n")));
}

TEST_F(Wizard, MakesASelfSignedCertificateOnceTheDatesAreSound) {
    InNextDialog([&](wxDialog& wizard) {
        Fill(wizard, kSurname, "Doe");
        Next(wizard);

        EXPECT_FALSE(Controls<wxCheckBox>(wizard).back()->IsEnabled());
        // Some usages are ticked from the start: Data Encipherment is gone after its one click,
        // and two that were not clicked appear in the certificate. Digital Signature remains in
        // spite of its click.
        Click(wizard, static_cast<int>(KeyUsageBit::DigitalSignature));
        Click(wizard, static_cast<int>(KeyUsageBit::DataEncipherment));
        Next(wizard);

        // The first three pairs are refused and the wizard stays on the page. Equal dates count as
        // "until" being too early; one day later is enough, so the fourth pair finishes the
        // wizard.
        for (const auto& [from, until] :
             {std::pair{"x", "1.1.2031"}, {"1.1.2030", "x"}, {"1.1.2030", "1.1.2030"}, {"1.1.2030", "2.1.2030"}}) {
            Fill(wizard, 0, from);
            Fill(wizard, 1, until);
            Next(wizard);
        }
    });
    SelfSignCertConstKey wizard(nullptr, "Self signed Certificate", widgets::SidePicture(), false, key_);
    ASSERT_TRUE(wizard.Run());

    EXPECT_THAT(TakeMessages(), ElementsAre("Error with date \"from\"entry", "Error with date \"until\"entry",
                                            "Date 'until' is earlier than date 'from'"));
    bench_.Write("own.cer", tul::AsText(wizard.GetCertificate()));
    EXPECT_THAT(
        bench_.OpenSsl("x509 -in own.cer -noout -text"),
        AllOf(HasSubstr("Jan  2 00:00:00 2030"), HasSubstr(" Digital Signature, Non Repudiation, Key Encipherment\n")));
}

TEST_F(Wizard, StaysOpenIfTheKeyCannotSign) {
    tul::Key publicKey("RSA");
    // With just the public half imported, the pages can be filled in but the signing at the end
    // fails.
    publicKey.Import(key_.Export(tul::KeyExportType::Public));
    InNextDialog([](wxDialog& wizard) {
        // The surname is not required in this wizard, so empty pages pass and the third step is
        // the one that tries to sign.
        for (int page = 0; page < 3; ++page) Next(wizard);
        EXPECT_TRUE(wizard.IsModal());
        // The dates proposed.
        auto from = ParseDateText(Controls<wxTextCtrl>(wizard).at(0)->GetValue().utf8_string());
        ASSERT_TRUE(from);
        EXPECT_EQ(Controls<wxTextCtrl>(wizard).at(1)->GetValue().utf8_string(), FormatDateText(from->AddYears(2)));
    });
    SelfSignCertConstKey wizard(nullptr, "Self signed Certificate", widgets::SidePicture(), false, publicKey);
    EXPECT_FALSE(wizard.Run());
    EXPECT_THAT(TakeMessages(), ElementsAre("Error signing the certificate"));
    EXPECT_TRUE(wizard.GetCertificate().empty());
}

TEST_F(Wizard, WorksFromTheKeyboard) {
    // Atomic because the keyboard steps wait on it while the window's event handler raises it.
    std::atomic<int> pagesShown = 0;
    AtTheKeyboard([&](const test::Desktop& desktop) {
        // A button acts a moment after its key, so each page is waited for.
        const auto fillPage = [&](const std::string& keys) {
            // Read before the keys are sent; otherwise a page that appears at once would be missed
            // and the wait would fail.
            const int before = pagesShown;
            desktop.Press(keys);
            EXPECT_TRUE(test::Eventually([&] { return pagesShown > before; })) << keys;
        };
        fillPage("J o Return Tab D o e Return");  // The first Return comes while the surname is missing.
        fillPage("x Return");
        // Ticks the first and the third usage, which are Digital Signature and Key Encipherment in
        // the result.
        fillPage("space Tab Tab space alt+n");
        desktop.Type(bench_.Path("typed"));
        // Two Tabs lead from the name to the formats, and one step down selects Base64, which is
        // why the file is decoded before it is printed.
        desktop.Press("Tab Tab Down alt+f");
    });
    RequestConstKey wizard(nullptr, "Certificate Request", widgets::SidePicture(), true, key_);
    wizard.Bind(wxEVT_WIZARD_PAGE_SHOWN, [&](wxWizardEvent&) { ++pagesShown; });
    wizard.SetSurnameRequired(true);
    ASSERT_TRUE(wizard.Run());

    bench_.OpenSsl("base64 -d -in typed.p10 -out typed.der");
    EXPECT_THAT(PrintRequest("typed.der"),
                AllOf(HasSubstr("CN=Jo Doe\n"), HasSubstr(" Digital Signature, Key Encipherment\n")));
}

}  // namespace
}  // namespace tulGUI
