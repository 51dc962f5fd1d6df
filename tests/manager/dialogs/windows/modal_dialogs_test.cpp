/*
 * Drives the dialogs behind ModalDialogs through their controls or the keyboard, and checks both
 * what they show and what they return. A test first queues a handler with InNextDialog, or
 * keystrokes with AtTheKeyboard, and only then calls the method that opens the dialog, since that
 * call does not return until the dialog has ended. Handlers address controls by their position
 * among those of the same type, so a new or moved row in a dialog shifts the numbers used here.
 * Messages raised meanwhile are collected and fetched afterwards with TakeMessages.
 */
#include "manager/dialogs/windows/modal_dialogs.h"

#include <gmock/gmock.h>
#include <wx/listctrl.h>
#include <wx/wx.h>

#include <filesystem>

#include "lib/crypto/register_algorithms.h"
#include "lib/tables/card_tables.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "manager/dialogs/csp_info.h"
#include "manager/dialogs/key_tests.h"
#include "manager/dialogs/pkcs11_info.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/dialogs/windows/dialog.h"
#include "tests/manager/window_test.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"

namespace manager {
namespace {

using test::Click;
using test::Controls;
using testing::ElementsAre;
using tul::Blob;

// The index counts the text controls alone, from 0, so labels, lists and check boxes between them
// do not matter. An index past the last control throws from at() instead of reading a wild
// pointer.
wxTextCtrl& Field(const wxDialog& dialog, size_t index) {
    return *Controls<wxTextCtrl>(dialog).at(index);
}

// In wxWidgets, SetSelection changes the entry without sending an event, so the event that a
// user's choice would cause is sent by hand; without it the dialog would not react. The event
// carries no entry number, so a handler has to ask the control for its selection.
void Choose(wxDialog& dialog, size_t list, int entry) {
    wxChoice* box = Controls<wxChoice>(dialog).at(list);
    box->SetSelection(entry);
    wxCommandEvent event(wxEVT_CHOICE, box->GetId());
    box->ProcessWindowEvent(event);
}

class ModalDialogsTest : public test::WindowTest {
protected:
    // The key has 1024 bits, which fixes the size of its results: 128 bytes, or 256 hexadecimal
    // digits, as the key test below expects.
    ModalDialogsTest() {
        tul::RegisterAlgorithms();
        rsa_.Import(test::OpenSslKey::Rsa(1024).PrivateKeyInfo());
    }
    // Runs after each test, so that a card PIN remembered during one does not carry over into the
    // next.
    ~ModalDialogsTest() override { ForgetCardPin(); }

    ModalDialogs dialogs_{nullptr};
    tul::Key rsa_;
    // The two algorithms share no parameter, so a result shows whether the parameter list was
    // refilled when the algorithm changed.
    const KeyAlgorithmTable table_{{"RSA", {"1024", "2048"}}, {"ECC", {"ANSIp192r1", "ANSIp256r1"}}};
    // The entries typed for this form sit on its lower limits: "card" has the four characters of
    // cardPinLength, "87654321" the eight of the shortest SO PIN and "1234" the four of the
    // shortest user PIN.
    const CreateProfileDlg form_{{.profiles = {kCorporateProfile, kCnsProfile, kPivProfile},
                                  .serialMaxLength = 16,
                                  .cardPinLength = 4,
                                  .soPin = {8, 10},
                                  .userPin = {4, 8},
                                  .offerCnsPackage = true,
                                  .checkSerialNumber = true}};
    const ACzrCreateProfileDlg acosForm_{
        {.profiles = {kCorporateProfile, "corporate profile(RSA and ECC)"}, .serialMaxLength = 16, .soPin = {6, 8}}};
    // The first pair of limits is for the SO PIN and the second for the user PIN, so a PIN of four
    // digits suits the user but not the SO.
    const FtCreateProfileDlg timecosForm_{{kPkcs15Profile}, {6, 8}, {4, 8}};
    const PlusID60CreateProfileDlg plusIdForm_{{kCorporateProfile, kPkcs15Profile}};
};

TEST_F(ModalDialogsTest, EachDialogFitsItsControlsAndEndsOnEscape) {
    TestPrivateKeyDlg keyTest(rsa_);
    // The openers run one after another in the loop below, each with a handler of its own. The
    // label "A & B" is there because wxWidgets takes an ampersand in a label as the mark of a
    // shortcut key, which can alter the text and its width.
    const std::function<void()> openers[] = {
        [&] { EXPECT_FALSE(dialogs_.AskPin({})); },
        [&] { EXPECT_FALSE(dialogs_.AskPinChange({.choice = PinChoice::GlobalOrLocal})); },
        [&] { EXPECT_FALSE(dialogs_.AskProfile(form_)); },
        [&] { EXPECT_FALSE(dialogs_.AskProfile(acosForm_)); },
        [&] { EXPECT_FALSE(dialogs_.AskProfile(timecosForm_)); },
        [&] { EXPECT_FALSE(dialogs_.AskProfile(plusIdForm_)); },
        [&] { EXPECT_FALSE(dialogs_.AskNewData()); },
        [&] { EXPECT_FALSE(dialogs_.AskDataValue({.label = "A & B", .offersFile = true})); },
        [&] { dialogs_.ExportData("Export Data Value", {}); },
        [&] { EXPECT_FALSE(dialogs_.AskKeyPair({table_})); },
        [&] { EXPECT_FALSE(dialogs_.AskSecretKeySize(table_)); },
        [&] { EXPECT_FALSE(dialogs_.AskSecretKey(SecretKeyDlg())); },
        [&] { EXPECT_FALSE(dialogs_.AskSecretKey(FtSecretKeyDlg(tul::TimeCOSP15Token::kKeyLimits))); },
        [&] { dialogs_.TestPrivateKey(keyTest); },
        [&] { dialogs_.TestSecretKey(rsa_); },
        [&] { dialogs_.ShowCspInfo({}); },
        [&] { dialogs_.ShowPkcs11Info(Pkcs11Info()); },
        [&] { dialogs_.ShowSupportedOs(); },
    };
    for (const auto& open : openers) {
        InNextDialog([](wxDialog& dialog) {
            // Names the dialog in a failure message, since the same handler serves all the
            // openers.
            SCOPED_TRACE(dialog.GetTitle().utf8_string());
            test::ExpectNothingClipped(dialog);
            // wxDialog turns Escape into a cancel when it arrives as a char hook event. The key
            // code is set through the public member, as wxKeyEvent has no setter for it.
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            dialog.ProcessWindowEvent(escape);
            // Ending a modal dialog clears its modal state at once, although the opening call
            // returns only after this handler has finished, so the state can be checked here.
            EXPECT_FALSE(dialog.IsModal());
        });
        open();
    }
}

TEST_F(ModalDialogsTest, LogsInFromTheKeyboardOnceThePinIsLongEnough) {
    AtTheKeyboard([](const test::Desktop& desktop) {
        desktop.Type("123");
        // The first Return comes after three characters, one short of the minimum, and must leave
        // the dialog open. The 4 then completes "1234", and the second Return accepts it.
        desktop.Press("Return 4 Return");
    });
    EXPECT_EQ(dialogs_.AskPin({.limits = {4, 8}}), Blob("1234"));
}

TEST_F(ModalDialogsTest, OffersItsOkOnlyForAPinOfTheAllowedLength) {
    InNextDialog([](wxDialog& dialog) {
        const wxWindow& ok = *dialog.FindWindow(wxID_OK);
        // One character below the minimum of four and one above the maximum of eight. The eight
        // characters entered afterwards are accepted, which shows that the upper limit is
        // inclusive.
        for (const char* text : {"123", "123456789"}) {
            Field(dialog, 0).SetValue(text);
            EXPECT_FALSE(ok.IsEnabled()) << text;
        }
        Field(dialog, 0).SetValue("12345678");
        EXPECT_TRUE(ok.IsEnabled());
        Click(dialog, wxID_OK);
    });
    EXPECT_EQ(dialogs_.AskPin({.limits = {4, 8}}), Blob("12345678"));
}

TEST_F(ModalDialogsTest, HidesEveryPinAsItIsTyped) {
    // A callback for the signature PIN gives the key test dialog a PIN field, at position 3. This
    // one accepts whatever it is given, as the test looks only at how the field is displayed.
    PrivateKeyTest signing(rsa_, {.hashes = {}, .verifySignaturePin = [](const Blob&) {}});
    const struct {
        std::function<void()> open;
        // The positions of the fields that must be masked. A PIN change has three: the old PIN,
        // the new one and its repetition.
        std::vector<size_t> pinFields;
    } dialogs[] = {
        {[&] { dialogs_.AskPin({}); }, {0}},
        {[&] { dialogs_.AskPinChange({}); }, {0, 1, 2}},
        {[&] { dialogs_.TestPrivateKey(signing); }, {3}},
    };
    for (const auto& [open, pinFields] : dialogs) {
        InNextDialog([&pinFields](wxDialog& dialog) {
            SCOPED_TRACE(dialog.GetTitle().utf8_string());
            for (const size_t field : pinFields) EXPECT_TRUE(Field(dialog, field).HasFlag(wxTE_PASSWORD)) << field;
        });
        open();
    }
}

TEST_F(ModalDialogsTest, FillsInAProfileFromTheKeyboard) {
    AtTheKeyboard([](const test::Desktop& desktop) {
        // Each tab moves to the next field: card PIN, SO PIN and its repetition, user PIN and its
        // repetition, serial number, label. The profile is left as it stands, so the first one
        // offered is expected in the result.
        desktop.Type("card\t87654321\t87654321\t1234\t1234\t42\tLabel");
        desktop.Press("Return");
    });
    const auto entries = dialogs_.AskProfile(form_);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->IsProfile(kCorporateProfile));
    EXPECT_EQ(entries->Text(ProfileField::CardPin), "card");
    EXPECT_EQ(entries->Text(ProfileField::Label), "Label");
}

TEST_F(ModalDialogsTest, TakesAnAcosProfileWithTheTransportPinUnseen) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_TRUE(Field(dialog, 0).HasFlag(wxTE_PASSWORD));
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled());
        // The focus has to start in the transport PIN, because the typing in the second half of
        // this test begins there without a tab. This handler leaves the dialog unaccepted, so the
        // call below returns no entries.
        EXPECT_EQ(wxWindow::FindFocus(), &Field(dialog, 0));
    });
    EXPECT_FALSE(dialogs_.AskProfile(acosForm_));

    AtTheKeyboard([](const test::Desktop& desktop) {
        // The order is transport PIN, SO PIN and its repetition, serial number, label. No user PIN
        // is typed for this form.
        desktop.Type("a1b2c3d4e5f60718\t87654321\t87654321\tACME-7\tOffice");
        desktop.Press("Return");
    });
    const auto entries = dialogs_.AskProfile(acosForm_);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->IsProfile(kCorporateProfile));
    EXPECT_EQ(entries->Text(ProfileField::TransportPin), "a1b2c3d4e5f60718");
    EXPECT_EQ(entries->Text(ProfileField::SOPin), "87654321");
    EXPECT_EQ(entries->Text(ProfileField::SerialNumber), "ACME-7");
    EXPECT_EQ(entries->Text(ProfileField::Label), "Office");
}

TEST_F(ModalDialogsTest, TakesAPlusIdProfileWithTheDevicesSerialNumberUntilTheBoxIsCleared) {
    InNextDialog([](wxDialog& dialog) {
        wxWindow& ok = *dialog.FindWindow(id::Accept);
        EXPECT_TRUE(ok.IsEnabled());
        // While the device's own serial number is used, its field is locked and the focus goes to
        // the label in field 1. OK is enabled from the start, so the label may stay empty.
        EXPECT_FALSE(Field(dialog, 0).IsEnabled());
        EXPECT_EQ(wxWindow::FindFocus(), &Field(dialog, 1));
        // This click clears the box. The serial number field opens, still empty, and OK is
        // disabled until it holds something valid.
        Click(dialog, 111);
        EXPECT_TRUE(Field(dialog, 0).IsEnabled());
        EXPECT_FALSE(ok.IsEnabled());
        // Seventeen characters are too many. That the length is at fault, and not the letters,
        // shows in "ser-42", which is no hexadecimal number either and is accepted.
        Field(dialog, 0).SetValue("0123456789abcdefg");
        EXPECT_FALSE(ok.IsEnabled());
        Field(dialog, 0).SetValue("ser-42");
        Field(dialog, 1).SetValue("Mine");
        test::ExpectNothingClipped(dialog);
        Click(dialog, id::Accept);
    });
    const auto entries = dialogs_.AskProfile(plusIdForm_);
    ASSERT_TRUE(entries);
    EXPECT_FALSE(entries->IsChecked(ProfileField::UseHardwareSerial));
    EXPECT_EQ(entries->Text(ProfileField::SerialNumber), "ser-42");
    EXPECT_EQ(entries->Text(ProfileField::Label), "Mine");
}

TEST_F(ModalDialogsTest, TakesATimeCOSProfileWhosePinsAreLongEnoughWithAnyLabel) {
    InNextDialog([](wxDialog& dialog) {
        wxWindow& ok = *dialog.FindWindow(id::Accept);
        EXPECT_FALSE(ok.IsEnabled());
        EXPECT_EQ(wxWindow::FindFocus(), &Field(dialog, 0));
        // Fields 0 and 1 are the SO PIN and its repetition, 2 and 3 the user PIN and its
        // repetition. "1234" is within the user PIN's limits of 4 to 8 but below the SO PIN's
        // minimum of 6, so replacing the first two is enough to enable OK.
        for (size_t index = 0; index < 4; ++index) Field(dialog, index).SetValue("1234");
        EXPECT_FALSE(ok.IsEnabled()) << "four digits are too few for the SO PIN";
        Field(dialog, 0).SetValue("123456");
        Field(dialog, 1).SetValue("123456");
        EXPECT_TRUE(ok.IsEnabled());
        test::ExpectNothingClipped(dialog);
        Click(dialog, id::Accept);
    });
    const auto entries = dialogs_.AskProfile(timecosForm_);
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->Text(ProfileField::SOPin), "123456");
    EXPECT_EQ(entries->Text(ProfileField::UserPin), "1234");
    EXPECT_EQ(entries->Text(ProfileField::Label), "");
}

TEST_F(ModalDialogsTest, AProfilesRowsFollowTheChoice) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled());
        EXPECT_TRUE(Controls<wxCheckBox>(dialog).empty());
        // Entry 1 is the CNS profile, which brings two check boxes that the corporate profile does
        // not have. The controls are looked up again after each choice, since the rows depend on
        // it.
        Choose(dialog, 0, 1);
        EXPECT_EQ(Controls<wxCheckBox>(dialog).size(), 2u);
        test::ExpectNothingClipped(dialog);
        Choose(dialog, 0, 2);
        // With the PIV profile chosen, the seventh text field holds a secret and must be masked.
        EXPECT_TRUE(Field(dialog, 6).HasFlag(wxTE_PASSWORD));
    });
    dialogs_.AskProfile(form_);
}

TEST_F(ModalDialogsTest, TellsWhichPinIsToBeChanged) {
    InNextDialog([](wxDialog& dialog) {
        // SetSelection sends no event for a radio box either, so the result depends on the dialog
        // reading the box itself. The second button stands for the local PIN.
        Controls<wxRadioBox>(dialog).at(0)->SetSelection(1);
        Field(dialog, 0).SetValue("old");
        // The umlaut takes two bytes in UTF-8, so the PIN has three characters but four bytes: 6E
        // 65 C3 BC. The result below must hold those bytes unchanged.
        Field(dialog, 1).SetValue(wxString::FromUTF8("neü"));
        // The repetition is still empty and differs from the new PIN, which keeps OK disabled.
        EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
        Field(dialog, 2).SetValue(Field(dialog, 1).GetValue());
        Click(dialog, wxID_OK);
    });
    const auto change = dialogs_.AskPinChange({.choice = PinChoice::UserPinOrPin2});
    ASSERT_TRUE(change);
    EXPECT_EQ(change->oldPin, Blob("old"));
    EXPECT_EQ(change->newPin, Blob("neü"));
    EXPECT_TRUE(change->isLocalPinChosen);
}

TEST_F(ModalDialogsTest, NewDataStaysOpenUntilItsDigitsAreValid) {
    InNextDialog([](wxDialog& dialog) {
        Field(dialog, 0).SetValue("label");
        // The "g" is no hexadecimal digit, so the first click on Accept only raises a message.
        // "4100" then gives the two bytes 0x41 and 0x00, the second of which shows that a zero
        // byte does not cut the value short.
        Field(dialog, 2).SetValue("4g");
        // Together these two clicks make the object private and have its value read as
        // hexadecimal.
        Click(dialog, id::FirstChoice);
        Click(dialog, id::ThirdChoice);
        Click(dialog, id::Accept);
        Field(dialog, 2).SetValue("4100");
        Click(dialog, id::Accept);
    });
    const auto object = dialogs_.AskNewData();
    ASSERT_TRUE(object);
    EXPECT_THAT(TakeMessages(), ElementsAre(kInvalidHexData));
    EXPECT_EQ(object->label, Blob("label"));
    EXPECT_EQ(object->value, (Blob{0x41, 0x00}));
    EXPECT_TRUE(object->isPrivate);

    // The value is taken as text unless "Hexadecimal" is chosen.
    InNextDialog([](wxDialog& dialog) {
        Field(dialog, 2).SetValue("4g");
        Click(dialog, id::Accept);
    });
    EXPECT_EQ(dialogs_.AskNewData().value().value, Blob("4g"));
}

TEST_F(ModalDialogsTest, SwitchingToAsciiNeverChangesAValue) {
    // Each row pairs a value with what the field shows after the switch to ASCII. The byte 0xE4
    // appears as the single character "ä", while the value with a zero byte stays in hexadecimal.
    const std::pair<Blob, const char*> cases[] = {
        {Blob("J/\r\n"), "J/\r\n"}, {{0x41, 0xE4}, "Aä"}, {{0x41, 0x00, 0x4A}, "41004A"}};
    for (const auto& row : cases) {
        InNextDialog([&](wxDialog& dialog) {
            Click(dialog, id::SecondChoice);
            EXPECT_EQ(Field(dialog, 0).GetValue().utf8_string(), row.second);
            Click(dialog, id::Accept);
        });
        // Accepting without an edit must give back the very bytes passed in, including the line
        // break and the byte above 0x7F.
        EXPECT_EQ(dialogs_.AskDataValue({.label = "data", .value = row.first}).value().Bytes(), row.first);
    }
    // Of the three values, just one raises a message, and it is fetched here so that it is not
    // counted with those of the next dialog.
    EXPECT_EQ(TakeMessages().size(), 1u);

    InNextDialog([](wxDialog& dialog) {
        Field(dialog, 0).SetValue("4g");
        Click(dialog, id::SecondChoice);
        Click(dialog, id::Accept);
    });
    // The dialog was accepted, so the outer result exists; it is the bytes within that are absent,
    // since "4g" could not be read as hexadecimal. The two clicks raise a single message between
    // them.
    EXPECT_EQ(dialogs_.AskDataValue({.label = "data"}).value().Bytes(), std::nullopt);
    EXPECT_THAT(TakeMessages(), ElementsAre(kInvalidHexData));
}

TEST_F(ModalDialogsTest, TakesAValueFromAFileOnlyIfThatCanBeRead) {
    const test::TempFolder folder;
    InNextDialog([&](wxDialog& dialog) {
        Click(dialog, id::SecondChoice);  // a loaded file shows in hexadecimal whatever was chosen
        // With a file on offer, field 0 takes the path. The list is built before the loop starts,
        // so both files exist by the time the first path is tried. The absent file and the empty
        // one each raise a message and leave the dialog open for the next path.
        for (const std::string& path :
             {folder.Path("absent"), folder.Write("empty", ""), folder.Write("full", "new")}) {
            Field(dialog, 0).SetValue(path);
            Click(dialog, id::Accept);
        }
    });
    EXPECT_EQ(dialogs_.AskDataValue({.label = "data", .value = Blob("old"), .offersFile = true}).value().Bytes(),
              Blob("new"));
    EXPECT_THAT(TakeMessages(), ElementsAre("File Save Error", kInvalidHexData));
}

TEST_F(ModalDialogsTest, ExportAsksBeforeReplacingAndReportsAFailure) {
    const test::TempFolder folder;
    const std::string path = folder.Write("value", "old");
    InNextDialog([&](wxDialog& dialog) {
        Field(dialog, 0).SetValue(path);
        // The answer to the question about replacing is not yet yes, so the file must keep its old
        // content and the dialog must stay open for the second attempt.
        Click(dialog, id::Accept);
        EXPECT_EQ(folder.Read("value"), "old");
        answer_ = wxID_YES;
        Click(dialog, id::Accept);
    });
    dialogs_.ExportData("Export", Blob("new"));
    EXPECT_EQ(folder.Read("value"), "new");
    using std::filesystem::perms;
    // The comparison is exact: the owner may read and write, and nobody else has access, even
    // though the file existed before the export.
    EXPECT_EQ(std::filesystem::status(path).permissions(), perms::owner_read | perms::owner_write);
    EXPECT_THAT(TakeMessages(), testing::Each(path + " already exists. \nDo you wish to replace it?"));

    // No path is entered this time, so the export has nowhere to write and reports the failure.
    InNextDialog([](wxDialog& dialog) { Click(dialog, id::Accept); });
    dialogs_.ExportData("Export", Blob("new"));
    EXPECT_THAT(TakeMessages(), ElementsAre("File Save Error"));
}

TEST_F(ModalDialogsTest, TheParametersFollowAnAlgorithmButNotAPurpose) {
    const auto chooseSecondOfEach = [](wxDialog& dialog) {
        // The parameter in list 1 is chosen before the entry in list 0, so that the effect of the
        // latter on the former shows. In the reverse order both calls below would return the
        // second parameter.
        Choose(dialog, 1, 1);
        Choose(dialog, 0, 1);
        Click(dialog, id::Accept);
    };
    InNextDialog(chooseSecondOfEach);
    // Choosing ECC refilled the parameters and dropped the earlier selection, so the first curve
    // is returned. The 1 is the position of the chosen entry.
    EXPECT_THAT(dialogs_.AskKeyPair({table_}).value(), testing::FieldsAre(1, "ECC", "ANSIp192r1"));

    InNextDialog(chooseSecondOfEach);
    // A purpose has no parameters of its own, so the second size stays selected: "1024", not
    // "512".
    EXPECT_THAT(
        dialogs_.AskKeyPair(KeyPairRequest::ForPurposes("Key usage", {"Sign", "Bind"}, {"512", "1024"})).value(),
        testing::FieldsAre(1, "Bind", "1024"));
}

TEST_F(ModalDialogsTest, ASecretKeyMustFitItsCipher) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled());
        // Sixteen hexadecimal digits make the eight bytes "12345678". They do not fit the cipher
        // selected at first, which raises the message, but do fit DES, chosen next; the key itself
        // need not be entered again.
        Field(dialog, 0).SetValue("3132333435363738");
        Click(dialog, id::Accept);
        Choose(dialog, 0, 1);
        Click(dialog, id::Accept);
    });
    EXPECT_THAT(dialogs_.AskSecretKey(SecretKeyDlg()).value(), testing::FieldsAre("DES", Blob("12345678")));
    EXPECT_THAT(TakeMessages(), ElementsAre("Wrong Keysize"));
}

TEST_F(ModalDialogsTest, AnAesKeyHasSixteenTwentyFourOrThirtyTwoBytes) {
    InNextDialog([](wxDialog& dialog) {
        EXPECT_TRUE(Field(dialog, 0).HasFlag(wxTE_PASSWORD));
        Choose(dialog, 0, 1);
        // Forty digits are 20 bytes, which lies between the allowed 16 and 24 and is refused.
        // Sixty-four digits are 32 bytes, each 0x11, and are accepted.
        Field(dialog, 0).SetValue(std::string(40, '1'));
        Click(dialog, id::Accept);
        Field(dialog, 0).SetValue(std::string(64, '1'));
        Click(dialog, id::Accept);
    });
    EXPECT_THAT(dialogs_.AskSecretKey(FtSecretKeyDlg(tul::TimeCOSP15Token::kKeyLimits)).value(),
                testing::FieldsAre("AES", Blob(32, 0x11)));
    EXPECT_THAT(TakeMessages(), ElementsAre("Wrong Keysize"));
}

TEST_F(ModalDialogsTest, ShowsTheResultsOfAKeyTest) {
    TestPrivateKeyDlg keyTest(rsa_);
    InNextDialog([](wxDialog& dialog) {
        Field(dialog, 0).SetValue("text");
        Click(dialog, id::Accept);
        Click(dialog, id::Third);
        // The 128 bytes that a 1024-bit key produces, written as two digits each. Field 2 must
        // then hold the text that went in.
        EXPECT_EQ(Field(dialog, 1).GetValue().length(), 256u);
        EXPECT_EQ(Field(dialog, 2).GetValue(), "text");
        EXPECT_EQ(Field(dialog, 5).GetValue(), "True");
    });
    dialogs_.TestPrivateKey(keyTest);
}

TEST_F(ModalDialogsTest, SignsNothingAfterAWrongSignaturePin) {
    // Stands in for a card that rejects the PIN. The exception repeats the PIN it received, so the
    // message checked at the end also proves that what was typed in field 3 arrived unchanged.
    PrivateKeyTest keyTest(rsa_, {.hashes = {}, .verifySignaturePin = [](const Blob& pin) {
                                      throw tul::InvalidPinException("wrong PIN " + tul::blob2string(pin), "");
                                  }});
    InNextDialog([](wxDialog& dialog) {
        EXPECT_FALSE(dialog.FindWindow(id::Accept)->IsEnabled());
        Field(dialog, 3).SetValue("99");
        Click(dialog, id::Third);
        // The PIN is checked before the key is used, so after the exception the result field
        // remains empty.
        EXPECT_EQ(Field(dialog, 6).GetValue(), "");
    });
    dialogs_.TestPrivateKey(keyTest);
    EXPECT_THAT(TakeMessages(), ElementsAre("wrong PIN 99"));
}

TEST_F(ModalDialogsTest, ListsAllKnownCards) {
    InNextDialog([](wxDialog& dialog) {
        const wxListCtrl& list = *Controls<wxListCtrl>(dialog).at(0);
        // KnownCards has an unsigned size, whereas the list counts in int; ssize keeps the
        // comparison signed. The next check shows that the rows follow the table's order, with the
        // historical bytes in the second column.
        EXPECT_EQ(list.GetItemCount(), std::ssize(tul::KnownCards()));
        EXPECT_EQ(list.GetItemText(0, 1).utf8_string(), tul::KnownCards()[0].historicalBytes);
        // The columns fill the table, which leaves no empty header beside them.
        EXPECT_EQ(list.GetColumnWidth(0) + list.GetColumnWidth(1), list.GetClientSize().x);
    });
    dialogs_.ShowSupportedOs();
}

}  // namespace
}  // namespace manager
