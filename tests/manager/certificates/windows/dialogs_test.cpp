/*
 * Drives the certificate viewer and the export dialog the way a user would, on a certificate that
 * the workbench makes with openssl. Each test first hands over the steps to carry out in the next
 * dialog and then opens it, because the opening call returns only when the dialog is done. Message
 * boxes are collected on the way and compared afterwards with TakeMessages, and answer_ sets the
 * reply they get. Exported files are read back with openssl or decoded here.
 */
#include <gmock/gmock.h>
#include <wx/app.h>
#include <wx/radiobut.h>

#include <cstdlib>
#include <filesystem>

#include "lib/core/ber_coder.h"
#include "manager/certificates/windows/export_dialog.h"
#include "manager/certificates/windows/viewer_dialog.h"
#include "manager/widgets/pictures.h"
#include "tests/manager/certificates/workbench.h"
#include "tests/manager/window_test.h"
#include "tests/support/errors.h"

namespace tulGUI {
namespace {

using test::Click;
using test::Controls;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;

class CertificateDialog : public test::WindowTest {
protected:
    static constexpr wxWindowID kFinished = 100;

    // Parses der_ anew on each call, so a test can alter the bytes before it opens the viewer.
    void View() { CertShowDialog(nullptr, "Certificate", zrCert(der_)); }
    void Export() { CertificatExportDialog(nullptr, "Export Certificate", widgets::SidePicture(), der_).ShowModal(); }

    // The first text control is the detail text in the viewer and the file name in the export
    // dialog.
    static wxTextCtrl& Text(wxDialog& dialog) { return *Controls<wxTextCtrl>(dialog).at(0); }
    static wxListCtrl& List(wxDialog& dialog) { return *Controls<wxListCtrl>(dialog).at(0); }

    test::Workbench bench_;
    // Has to follow bench_, which makes it. The same call leaves every.cer in the folder, and the
    // export test compares against that file.
    tul::Blob der_ = bench_.CertificateWithEveryExtension();
};

TEST_F(CertificateDialog, ViewerListsTheFieldsAndDetailsTheSelectedOne) {
    InNextDialog([](wxDialog& dialog) {
        test::ExpectNothingClipped(dialog);
        wxListCtrl& list = List(dialog);
        const auto iconOf = [&](const char* name) {
            wxListItem item;
            item.SetId(list.FindItem(-1, name));
            item.SetMask(wxLIST_MASK_IMAGE);
            list.GetItem(item);
            return item.GetImage();
        };
        EXPECT_THAT((std::vector{iconOf("Issuer"), iconOf("Key Usage"), iconOf("1.2.3.4"), iconOf("Fingerprint(MD5)"),
                                 iconOf("Valid not before"), iconOf("Valid not after")}),
                    ElementsAre(-1, 0, 1, 2, 3, 4));
        // The organization holds a comma, so it is shown in quotes to remain one part of the name.
        EXPECT_EQ(list.GetItemText(3, 1).utf8_string(), "cn=Every Extension, o=\"Müller, Meier und Söhne\", c=DE");
        EXPECT_EQ(list.GetItemText(list.FindItem(-1, "Public Key Algorithm"), 1), "ECC(256)");

        // The text is filled before the test selects a row, so the viewer opens with a detail on
        // show.
        EXPECT_EQ(Text(dialog).GetValue(), "3\n");
        list.SetItemState(list.FindItem(-1, "Freshest CRL(Delta CRL DP)"), wxLIST_STATE_SELECTED,
                          wxLIST_STATE_SELECTED);
        EXPECT_EQ(Text(dialog).GetValue(), " Full Name\n  URI\n   http://delta.example.org\n");
    });
    View();
}

TEST_F(CertificateDialog, ViewerOpensAsThePreviousOneWasClosed) {
    InNextDialog([](wxDialog& dialog) {
        dialog.Move(40, 50);
        List(dialog).SetColumnWidth(0, 321);
        dialog.Close();
    });
    View();
    InNextDialog([](wxDialog& dialog) {
        // Whether a position includes the window's frame depends on how far the window manager has got, and on a
        // busy machine it may show the window where it likes before it takes the position asked for.
        constexpr int kFrame = 30;
        const auto arrived = [&] {
            const wxPoint at = dialog.GetPosition();
            return std::abs(at.x - 40) <= kFrame && std::abs(at.y - 50) <= kFrame;
        };
        // Yield lets pending window events through; without it the position could not change while
        // this waits.
        EXPECT_TRUE(test::Eventually([&] { return wxTheApp->Yield(true), arrived(); }));
        // Repeats what was waited for, because a failure here prints the coordinates.
        EXPECT_NEAR(dialog.GetPosition().x, 40, kFrame);
        EXPECT_NEAR(dialog.GetPosition().y, 50, kFrame);
        EXPECT_EQ(List(dialog).GetColumnWidth(0), 321);
    });
    View();
}

TEST_F(CertificateDialog, ViewerReportsACertificateWithoutAFieldList) {
    tul::BERCoder certificate = tul::BERCoder::Decode(der_);
    // The path leads to the start of the validity period: the signed part, its fifth element, and
    // the first time in it. The structure stays decodable and just the date makes no sense, so a
    // message takes the place of the viewer.
    certificate[0][4][0].setValue(tul::AsBytes("no date"));
    der_ = certificate.Export();
    View();
    EXPECT_THAT(TakeMessages(), ElementsAre("Unknow coding!"));
}

TEST_F(CertificateDialog, ExportsEachFormatSoThatOpenSslReadsIt) {
    // Each command ends in the certificate as PEM, so all three can be compared with the same
    // print of every.cer.
    const std::pair<ExportFormat, const char*> readers[] = {
        {ExportFormat::Der, "x509 -inform DER -in out.cer"},
        {ExportFormat::Base64, "base64 -d -A -in out.cer | openssl x509 -inform DER"},
        {ExportFormat::Pkcs7, "pkcs7 -inform DER -in out.p7b -print_certs | openssl x509"}};
    for (const auto& reader : readers) {
        // Two of the formats write out.cer, and a file left from the round before would bring up
        // the question about replacing it.
        std::filesystem::remove(bench_.Path("out.cer"));
        InNextDialog([&](wxDialog& dialog) {
            test::ExpectNothingClipped(dialog);
            Text(dialog).SetValue(bench_.Path("out"));
            // The format values double as the ids of their controls. The name was typed without an
            // extension, and the format decides whether out.cer or out.p7b is written.
            Click(dialog, static_cast<wxWindowID>(reader.first));
            Click(dialog, kFinished);
            EXPECT_FALSE(dialog.IsModal());
        });
        Export();
        EXPECT_EQ(bench_.OpenSsl(reader.second), bench_.OpenSsl("x509 -in every.cer"));
        if (reader.first == ExportFormat::Base64) {  // One line and nothing more.
            EXPECT_THAT(bench_.Read("out.cer"), MatchesRegex("[A-Za-z0-9+/]+=*"));
        }
    }
    const tul::BERCoder bundle = tul::BERCoder::Decode(bench_.Bytes("out.p7b"));
    EXPECT_EQ(tul::blob2hex(bundle[0].Export()), "06092a864886f70d010702");
    const tul::BERCoder& signedData = bundle[1][0];
    // Version, digest algorithms, content, certificates and signers. The bundle just carries the
    // certificate: version 1, no digest algorithm, a content type without content, and an empty
    // set of signers.
    ASSERT_EQ(signedData.getSize(), 5u);
    EXPECT_EQ(tul::blob2hex(signedData[0].Export() + signedData[1].Export() + signedData[2].Export()),
              "0201013100300b06092a864886f70d010701");
    EXPECT_EQ(signedData[3][0].Export(), der_);
    EXPECT_EQ(tul::blob2hex(signedData[4].Export()), "3100");
}

TEST_F(CertificateDialog, ExportAsksBeforeItReplacesAFile) {
    const std::string path = bench_.Write("old.cer", "old");
    const std::string question = path + " exists already.\nDo you want to replace it?";
    InNextDialog([&](wxDialog& dialog) {
        // With no name entered this does nothing, not even a message, as the two questions
        // expected at the end show.
        Click(dialog, kFinished);
        Text(dialog).SetValue("a.der");
        // Choosing a format swaps the extension of the name already typed: a.der becomes a.p7b and
        // then a.cer.
        for (const auto& [format, name] : {std::pair{ExportFormat::Pkcs7, "a.p7b"}, {ExportFormat::Base64, "a.cer"}}) {
            Click(dialog, static_cast<wxWindowID>(format));
            EXPECT_EQ(Text(dialog).GetValue(), name);
        }
        Text(dialog).SetValue(bench_.Path("old.p7b"));
        Click(dialog, static_cast<wxWindowID>(ExportFormat::Der));
        Click(dialog, kFinished);
        // The question was not answered with yes, so the dialog stays open for another name and
        // the file is untouched.
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_EQ(bench_.Read("old.cer"), "old");
        answer_ = wxID_YES;
        Click(dialog, kFinished);
    });
    Export();
    EXPECT_THAT(TakeMessages(), ElementsAre(question, question));
    EXPECT_EQ(bench_.Bytes("old.cer"), der_);
}

TEST_F(CertificateDialog, ExportReportsAFileThatCannotBeWritten) {
    // The link's target opens but refuses the data. Although the name exists, the single message
    // expected below shows that no question is asked for it.
    std::filesystem::create_symlink("/dev/full", bench_.Path("full.cer"));
    for (const char* name : {"no/folder.cer", "full.cer"}) {
        InNextDialog([&](wxDialog& dialog) {
            Text(dialog).SetValue(bench_.Path(name));
            Click(dialog, kFinished);
        });
        Export();
        EXPECT_THAT(TakeMessages(), ElementsAre("Error on creating the file!")) << name;
    }

    // A file that not even root may write.
    std::filesystem::create_symlink("/proc/version", bench_.Path("locked.cer"));
    InNextDialog([&](wxDialog& dialog) {
        Text(dialog).SetValue(bench_.Path("locked.cer"));
        Click(dialog, kFinished);
        EXPECT_TRUE(dialog.IsModal());
    });
    // The yes gets past the question about replacing, so that the failure to write comes next.
    answer_ = wxID_YES;
    Export();
    EXPECT_THAT(TakeMessages(), ElementsAre(HasSubstr("locked.cer exists already"), "Cannot write into file!"));
}

TEST_F(CertificateDialog, BothWorkFromTheKeyboard) {
    AtTheKeyboard([&](const test::Desktop& desktop) {
        desktop.Type(bench_.Path("typed"));
        // The focus starts in the name field. Going back one control reaches the formats, and two
        // steps down select the third, hence typed.p7b.
        desktop.Press("shift+Tab Down Down alt+f");
    });
    Export();
    EXPECT_TRUE(std::filesystem::exists(bench_.Path("typed.p7b")));

    // Each sequence has to end by closing the viewer, with Escape or with Return on the control
    // that two Tabs reach.
    for (const char* keys : {"Down Escape", "Tab Tab Return"}) {
        AtTheKeyboard([=](const test::Desktop& desktop) { desktop.Press(keys); });
        View();
    }
}

}  // namespace
}  // namespace tulGUI
