/*
 * Follows the way from a card's ATR to a usable token: the historical bytes are cut out of the
 * ATR, CardOSReg finds the card OS for them, and TokenFactoryReg tries its layouts on that OS
 * until one makes a token. Both registries are static tables shared by all tests, so the fixtures
 * set them up anew, and the order in which rows are inserted decides which one wins. The later
 * tests make the card, the reader or the connection fail at chosen points, and check that a
 * failure is reported as an error and not mistaken for an unknown card.
 */
#include "lib/cards/recognition/atr.h"
#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/core/conversions.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using testing::ElementsAre;

// Behaves like ISO7816OS except for its name, by which a test can tell which factory made the OS.
struct OtherOS : ISO7816OS {
    using ISO7816OS::ISO7816OS;
    std::string GetName() override { return "other"; }
};

constexpr CardOSFactory kIso = &CreateCardOS<ISO7816OS>;
constexpr CardOSFactory kOther = &CreateCardOS<OtherOS>;

TEST(Atr, GivesItsHistoricalBytesAndNothingBeyondItsEnd) {
    // The low digit of the second byte is the number of historical bytes, the high digit announces
    // interface bytes to skip. In 3b8a80 01 these are 80 and 01, then ten bytes follow and the
    // final ff is left out. In 3bf8 eight interface bytes come first, 13 to 45, then eight
    // historical ones. An ATR that ends early gives nothing at all: 3b03 promises three bytes and
    // has two, and in 3b8280 the announced next interface byte is missing.
    const std::pair<const char*, const char*> cases[] = {
        {"3b021450", "1450"},
        {"3b8a80010102030405060708090aff", "0102030405060708090a"},
        {"3bf81300008131fe454a434f5076323431b7", "4a434f5076323431"},
        {"", ""},
        {"3b", ""},
        {"3b031450", ""},
        {"3b8280", ""},
    };
    for (const auto& [atr, historical] : cases)
        EXPECT_EQ(blob2hex(GetHistoricalBytes(hex2blob(atr))), historical) << atr;
}

TEST(Atr, NamesACardThroughItsMask) {
    EXPECT_EQ(GetCardNameByATR(hex2blob("3b6477ff806255a2")), "JCOP20");
    // Differs from the ATR above in two bytes, 77 and 55, which are 00 here; the mask must not let
    // both pass.
    EXPECT_EQ(GetCardNameByATR(hex2blob("3b6400ff806200a200")), "");
    EXPECT_EQ(GetCardNameByATR({}), "");
}

class CardRegistry : public testing::Test {
protected:
    /// The historical bytes of the user-defined cards.
    static std::vector<std::string> UserCards() {
        std::vector<std::string> cards;
        const std::string list = CardOSReg::GetSupportedCardsXML();
        // Searches for the marker of user-defined cards; built-in ones carry internal="1" and are
        // passed over.
        for (size_t at = list.find("internal=\"0\""); at != list.npos; at = list.find("internal=\"0\"", at)) {
            // Moves to the first character after the opening tag. This also takes the next search
            // past the current marker, without which the loop would find the same card again.
            at = list.find('>', list.find("<historicalbytes", at)) + 1;
            cards.push_back(list.substr(at, list.find('<', at) - at));
        }
        return cards;
    }

    test::IsoTables tables;
    test::TempFolder folder;
};

TEST_F(CardRegistry, PrefersBuiltInCardsThenUserCardsThenTheWildcard) {
    // The two rows for "aa" settle the rule for duplicates: the first gives the factory, the last
    // the name. The row for "dd" has a name but no factory.
    CardOSReg::Insert({{{"aa", kOther, "First"}, {"aa", kIso, "Last"}, {"dd", nullptr, "Unsupported"}}});
    EXPECT_TRUE(CardOSReg::AddUserCard({"Java Card", "aa"}));
    // A user card may borrow the name of a built-in card and then gets the factory of that row,
    // here kIso. "Unsupported" is refused because its row has none to lend.
    EXPECT_TRUE(CardOSReg::AddUserCard({"Last", "bb"}));
    EXPECT_FALSE(CardOSReg::AddUserCard({"Unsupported", "cc"}));
    EXPECT_EQ(CardOSReg::GetCreatePointer("aa"), kOther);
    EXPECT_EQ(CardOSReg::GetCardName("AA"), "Last");
    // Historical bytes must match as a whole, so neither the beginning "a" nor the longer "aa00"
    // finds "aa".
    for (const char* unknown : {"", "a", "aa00", "cc", "dd"}) EXPECT_EQ(CardOSReg::GetCreatePointer(unknown), nullptr);

    // The wildcard is asked last: "bb" still gets its user-defined kIso, and only the unknown "cc"
    // falls to kOther.
    CardOSReg::Insert({{{"*", kOther, "Any"}}});
    EXPECT_EQ(CardOSReg::GetCreatePointer("bb"), kIso);
    EXPECT_EQ(CardOSReg::GetCreatePointer("cc"), kOther);
    // The walk begins and ends with nullopt. It gives "aa" once despite its two rows, and leaves
    // out "dd", which has no factory, and the user's "bb". A start that isn't registered ends it
    // at once.
    EXPECT_EQ(CardOSReg::NextCard(std::nullopt), "*");
    EXPECT_EQ(CardOSReg::NextCard("*"), "aa");
    EXPECT_EQ(CardOSReg::NextCard("aa"), std::nullopt);
    EXPECT_EQ(CardOSReg::NextCard("00"), std::nullopt);

    // A later definition replaces the card, and a family's name goes before a card's.
    EXPECT_TRUE(CardOSReg::AddUserCard({"First", "BB"}));
    EXPECT_EQ(CardOSReg::GetCreatePointer("bb"), kOther);
    EXPECT_EQ(CardOSReg::GetCardName("bb"), "First");
    // "First" now names both a family with kIso and a card with kOther. Adding the user card again
    // shows that the family is preferred.
    CardOSReg::InsertFamilies({{{"First", kIso}}});
    EXPECT_TRUE(CardOSReg::AddUserCard({"First", "bb"}));
    EXPECT_EQ(CardOSReg::GetCreatePointer("bb"), kIso);
}

TEST_F(CardRegistry, ListsWhatIsRegisteredNowAndKeepsEarlierLists) {
    const std::string start = "<?xml version=\"1.0\" encoding=\"utf8\"?>\r<root>\r";
    // Keeps the bare pointer across the changes below. The text behind it must stay both valid and
    // unchanged, which the comparison at the end of the test checks.
    const char* earlier = CardOSReg::GetSupportedCardsXML();
    // The name holds characters that XML reserves, so it must come out as &lt;, &amp; and &gt;.
    CardOSReg::Insert({{{"bb", kIso, "<G&D>"}}});
    CardOSReg::AddUserCard({"Java Card", "aa"});

    const std::string builtIn = "\t<card internal=\"1\">\r\t\t<name>&lt;G&amp;D&gt;</name>\r";
    const std::string added = "\t<card internal=\"0\">\r\t\t<name>Java Card</name>\r";
    EXPECT_EQ(CardOSReg::GetSupportedCardsXML(), start + builtIn +
                                                     "\t\t<historicalbytes>bb</historicalbytes>\r\t</card>\r" + added +
                                                     "\t\t<historicalbytes>aa</historicalbytes>\r\t</card>\r</root>");
    EXPECT_EQ(earlier, start + "</root>");
    // This list holds families only; the cards inserted and added above don't appear in it.
    EXPECT_EQ(CardOSReg::GetSupportedFamiliesXML(), start + "\t<card>\r\t\t<name>Java Card</name>\r\t</card>\r</root>");
}

TEST_F(CardRegistry, SkipsTheBrokenLinesOfAnIniFile) {
    CardOSReg::AddUserCard({"Java Card", "00"});
    // Only 0A and 0b are taken. 01 comes before any name, 02 is commented out and the key of 03 is
    // in lower case. 0b still belongs to the name above it, as neither the unreadable nor the
    // blank line ends an entry. Spaces around the equals sign do no harm, but one at the end of
    // the name or a tab before it makes the name unknown, which loses 07 and 04. 05 has an empty
    // name, and 06 follows an overlong line.
    const std::string path = folder.Write("ATRList.ini",
                                          "Historicalbytes=01\n"
                                          "[cards]\n"
                                          " Name = Java Card\r\n"
                                          "Historicalbytes=0A\r\n"
                                          "#Historicalbytes=02\n"
                                          "historicalbytes=03\n"
                                          "\xff\xfe nonsense\n\n"
                                          "Historicalbytes = 0b\n"
                                          "Name=Java Card \nHistoricalbytes=07\n"
                                          "Name=\tJava Card\nHistoricalbytes=04\n"
                                          "Name=\nHistoricalbytes=05\n"
                                          "Name=Java Card\n" +
                                              std::string(1000, 'x') + "\nHistoricalbytes=06\n");
    // The XML reader must refuse this text without touching the list, since "00" is still expected
    // after the INI reader has run. The INI reader adds to the user cards and does not replace
    // them.
    EXPECT_FALSE(CardOSReg::ReadUserCardsXML(path));
    EXPECT_TRUE(CardOSReg::ReadUserCardsINI(path));
    EXPECT_THAT(UserCards(), ElementsAre("00", "0a", "0b"));
    EXPECT_FALSE(CardOSReg::ReadUserCardsINI(folder.Path("missing")));
    EXPECT_FALSE(CardOSReg::ReadUserCardsINI(""));
}

TEST_F(CardRegistry, ReplacesUserCardsOnlyFromWellFormedXml) {
    CardOSReg::AddUserCard({"Java Card", "00"});
    // Entries count from the first card element on, whatever their own tag is: "early" is passed
    // over and "late" is taken. In between, an entry without bytes, one with markup inside its
    // name and one with an unknown name are skipped. 0A is stored in lower case.
    const std::string xml = R"(<?xml version="1.0"?><list>
        <early><name>Java Card</name><historicalbytes>01</historicalbytes></early>
        <card><name>Java Card</name><historicalbytes>0A</historicalbytes></card>
        <card><name>Java Card</name></card>
        <card><name><b>Java Card</b></name><historicalbytes>02</historicalbytes></card>
        <card><name>Unknown</name><historicalbytes>03</historicalbytes></card>
        <late><name>Java Card</name><historicalbytes>0b</historicalbytes></late></list>)";
    // The first 200 characters contain the complete entry for 0A, yet none of it may be used,
    // because the document is cut off. The earlier card "00" must remain.
    EXPECT_FALSE(CardOSReg::ReadUserCardsXML(folder.Write("cut", xml.substr(0, 200))));
    EXPECT_THAT(UserCards(), ElementsAre("00"));
    EXPECT_TRUE(CardOSReg::ReadUserCardsXML(folder.Write("whole", xml)));
    EXPECT_THAT(UserCards(), ElementsAre("0a", "0b"));
}

template <char kName>
struct NamedToken : test::IsoToken {
    explicit NamedToken(ISCardOS& os) : IsoToken(os) {
        // Stands for a layout whose detection succeeds but whose token can't be made.
        if (kName == '!') throw SmartcardException("wrong OS type", "NamedToken");
    }
    // Joins the layout's letter and the name of the OS, so that one string such as "bISO7816OS"
    // shows both choices.
    std::string GetProfileName() override { return kName + GetCardOS().GetName(); }
};

/// A layout that is on every card with the file `kFile`. Looking for another file throws.
template <char kName, uint16_t kFile = sim::iso::kLongFile>
constexpr TokenFactoryRow kLayout{
    [](ISCardOS& os) { return !os.ReadBinary(kFile).empty(); },
    [](ISCardOS& os) -> std::unique_ptr<SCardToken> { return std::make_unique<NamedToken<kName>>(os); }};

class TokenCreation : public testing::Test {
protected:
    TokenCreation() {
        // Removes the layouts that an earlier test may have left in the shared table.
        TokenFactoryReg::Clear();
        // Makes the simulated card known by its historical bytes; without this row no card OS, and
        // so no ordinary layout, would be found for it.
        CardOSReg::AddUserCard({test::IsoTables::kFamily, std::string(sim::iso::kHistoricalBytes)});
    }
    // The body runs before the members are destroyed, so the reader can still be asked. It holds
    // each test of this fixture to leaving no connection open.
    ~TokenCreation() override { EXPECT_EQ(reader.OpenConnections(), 0u); }

    std::string Recognised() {
        // The system and the slot are temporaries that end with this statement, so the token has
        // to keep alive what it needs for the commands below.
        const auto token = test::ListReaders()->GetSlotByName(reader.kName)->CreateToken();
        EXPECT_EQ(reader.TransactionDepth(), 0u);
        // A token counts as recognised only if it can also work with the card, which this
        // verification shows.
        if (token) token->VerifyUserPin(Blob("123456"));
        return token ? token->GetProfileName() : "none";
    }

    test::IsoTables tables;
    test::SimulatedReader reader;
    sim::Card& card = reader.Insert(sim::iso::MakeCard());
};

TEST_F(TokenCreation, TriesLayoutsInTableOrder) {
    EXPECT_EQ(Recognised(), "none");
    // A row without a detection matches nothing, and the 'a' row behind it is not reached either.
    TokenFactoryReg::Insert({{{nullptr, kLayout<'c'>.create}, kLayout<'a'>}});
    EXPECT_EQ(Recognised(), "none");
    // Both 'b' and 'a' would match the card; the one that stands first in the table wins.
    TokenFactoryReg::Insert({{{[](ISCardOS&) { return false; }, kLayout<'c'>.create}, kLayout<'b'>, kLayout<'a'>}});
    EXPECT_EQ(Recognised(), "bISO7816OS");
    // The table inserted last prevails over the one before it, although the same detection also
    // succeeds there.
    TokenFactoryReg::Insert({{{kLayout<'b'>.detect, kLayout<'c'>.create}}});
    EXPECT_EQ(Recognised(), "cISO7816OS");
    reader.Remove();
    EXPECT_EQ(Recognised(), "none");
}

TEST_F(TokenCreation, FallsBackToTheLastResortAfterAnyFailure) {
    // Once a detection has succeeded the choice is made: the failed creation does not pass the
    // card on to 'a'.
    TokenFactoryReg::Insert({{kLayout<'!'>, kLayout<'a'>}});
    EXPECT_EQ(Recognised(), "none");
    TokenFactoryReg::Clear();
    TokenFactoryReg::Insert({{kLayout<'x', 0x7777>, kLayout<'a'>}});  // a detection that throws
    EXPECT_EQ(Recognised(), "none");
    // The last resort brings its own card OS, hence "other" in the name. It therefore also works
    // below, after the registry of card OSes has been cleared.
    TokenFactoryReg::SetLastResort({kOther, kLayout<'z'>});
    EXPECT_EQ(Recognised(), "zother");

    CardOSReg::Clear();
    EXPECT_EQ(Recognised(), "zother");
    // The last resort is detected like any other layout. Its file is not on the card, the
    // detection throws, and nothing is left to try.
    TokenFactoryReg::SetLastResort({kOther, kLayout<'z', 0x7777>});
    EXPECT_EQ(Recognised(), "none");
}

/// Meets a card failure in its detection, which then finds nothing, where `kDetectFails`; else in its creation, and
/// makes the token of `kLayout<'a'>`.
template <bool kDetectFails>
constexpr TokenFactoryRow kMeetsAFailure{[](ISCardOS& os) {
                                             // The row ignores the status of this command, so the
                                             // failure can be noticed only by the code that runs
                                             // the detection.
                                             if (kDetectFails) os.GetCardAccess().SendAPDU(hex2blob("80ca000000"));
                                             return !kDetectFails && kLayout<'a'>.detect(os);
                                         },
                                         [](ISCardOS& os) -> std::unique_ptr<SCardToken> {
                                             // A token may take a card's failure of a command that it can do without.
                                             os.GetCardAccess().SendAPDU(hex2blob("80ca000000"));
                                             return kLayout<'a'>.create(os);
                                         }};

/// Meets a failure of the reader that no command brings back, as a detection that resets the card may.
constexpr TokenFactoryRow kReaderFails{[](ISCardOS&) -> bool {
                                           throw SmartcardException(
                                               "reset error", "PCSCAccess::ResetCard",
                                               static_cast<uint32_t>(ReaderResult::CommunicationError));
                                       },
                                       kLayout<'a'>.create};

// A probe that the card or the reader failed can't tell what the card holds, whatever the row made of it; a token that
// is made has judged what its own reading met.
TEST_F(TokenCreation, TellsAFailedProbeButNotWhatAMadeTokenTookInStride) {
    // The last field holds either the profile name of the token or the text of the error,
    // whichever the case must end with.
    const struct {
        const char* name;
        TokenFactoryRow row;
        std::string recognised;
    } rows[] = {
        {"failed probe", kMeetsAFailure<true>, "card failure, PCSCAccess::SendCard, 6f00"},
        {"token made", kMeetsAFailure<false>, "aISO7816OS"},
        // The last resort would stand in for a token that the card could not show.
        {"failed reset", kReaderFails, "reset error, PCSCAccess::ResetCard, 80100013"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TokenFactoryReg::Clear();
        // A layout that fits and a last resort that fits both stand ready. If a failed probe were
        // taken for a plain "no", the result would be "bISO7816OS" or "zother" instead of the
        // error.
        TokenFactoryReg::Insert({{row.row, kLayout<'b'>}});
        TokenFactoryReg::SetLastResort({kOther, kLayout<'z'>});
        card.InjectOn("80ca", sim::fault::Status(0x6F00));
        std::string recognised;
        const std::string error = test::CardErrorOf([&] { recognised = Recognised(); });
        EXPECT_EQ(error == "no error" ? recognised : error, row.recognised);
        // The case with the failed reset never sends 80ca, so its planned answer would otherwise
        // still be waiting on the card.
        card.ClearFaults();
    }
}

/// The card OS of a card that holds the application of `sim::iso`; a card that refuses its selection is another.
std::unique_ptr<ISCardOS> CreateProbingOS(std::unique_ptr<ISCardAccess> access) {
    auto os = CreateCardOS<ISO7816OS>(std::move(access));
    // Any status but success gives nullptr, 6F00 as much as 6A82. The factory does not tell them
    // apart; CreateCardOS on the slot must still report the first as an error and take the second
    // as "not this card".
    if (os->GetCardAccess().SendAPDU("00a40400", sim::iso::kApplicationId) != sw::Ok) return nullptr;
    return os;
}

// A card that failed the probe, or went, may be of the card OS all the same: only its refusal says that it is not.
TEST_F(TokenCreation, TellsACardThatFailsWhileItsCardOSIsMade) {
    // A built-in card goes before the user card that the fixture added for the same historical
    // bytes, so the probing factory is the one in use.
    CardOSReg::Insert({{{sim::iso::kHistoricalBytes, &CreateProbingOS, "Probed"}}});
    // The first case runs the command unchanged, which shows that the probe succeeds when nothing
    // is wrong. The others differ in who failed: the card refuses, the card breaks down, or the
    // card is gone.
    const struct {
        const char* name;
        sim::Fault fault;
        std::string made;
    } cases[] = {
        {"answers", [](const auto& execute) { return std::optional(execute()); }, "ISO7816OS"},
        {"not this card", sim::fault::Status(0x6A82), "none"},
        {"6F00", sim::fault::Status(0x6F00), "card failure, PCSCAccess::SendCard, 6f00"},
        {"6581", sim::fault::Status(0x6581), "card failure, PCSCAccess::SendCard, 6581"},
        {"pulled", sim::fault::Pull(), "PCSC driver failed, PCSCAccess::SendCard, 80100069"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto slot = test::ListReaders()->GetSlotByName(reader.kName);
        card.InjectOn("00a4", row.fault);
        std::string made;
        const std::string error = test::CardErrorOf([&] {
            const auto os = slot->CreateCardOS();
            made = os ? os->GetName() : "none";
        });
        EXPECT_EQ(error == "no error" ? made : error, row.made);
        card.ClearFaults();
        // The "pulled" case leaves the reader empty, so the card is put back before the next
        // round.
        reader.Reinsert();
    }
    // A card that went between the look into the reader and the connection: no command has met it.
    struct PulledBeforeConnection : platform::ReaderService {
        explicit PulledBeforeConnection(platform::ReaderService& readers) : readers(readers) {}
        platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override {
            return readers.EstablishContext();
        }
        // Only the connection fails. The context still comes from the simulated reader, so the
        // slot shows a card right up to the attempt to open it.
        platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string&) override {
            return {ReaderResult::RemovedCard};
        }

        platform::ReaderService& readers;
        // Declared after the reference to the real service, which must be set before this object
        // takes over as the service.
        platform::Replacement<platform::ReaderService> installed{*this};
    } pulled(reader);
    EXPECT_EQ(test::CardErrorOf([&] { test::ListReaders()->GetSlotByName(reader.kName)->CreateCardOS(); }),
              "could not connect to card, PCSCAccess::Open, 80100069");
}

/// Counts the connections that the library asks for.
struct CountedConnections : platform::ReaderService {
    explicit CountedConnections(platform::ReaderService& readers) : readers(readers) {}
    platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override {
        return readers.EstablishContext();
    }
    platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string& name) override {
        // Counts before forwarding, so attempts that fail are included.
        ++count;
        return readers.Connect(name);
    }

    platform::ReaderService& readers;
    size_t count = 0;
    platform::Replacement<platform::ReaderService> installed{*this};
};

// No other program gets between the commands of a detection, and a reader without a card is not opened.
TEST_F(TokenCreation, DetectsUnderTheCardsTransactionAndOpensNoEmptyReader) {
    std::vector<size_t> depths;
    // Listens in on READ BINARY (00b0), which the detections use: it notes how many transactions
    // are open during the command and then runs it as usual. kForever keeps it in place for all
    // the reads of this test.
    card.InjectOn(
        "00b0",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            depths.push_back(reader.TransactionDepthInCommand());
            return execute();
        },
        sim::Card::kForever);
    // Takes the collected depths and leaves the list empty, so each check covers one recognition
    // only.
    const auto transactions = [&] { return std::exchange(depths, {}); };
    TokenFactoryReg::Insert({{kLayout<'a'>}});
    TokenFactoryReg::SetLastResort({kOther, kLayout<'z'>});
    EXPECT_EQ(Recognised(), "aISO7816OS");
    // The check for a non-empty list is needed because Each also accepts a list without elements.
    // A depth of 1 means that the read ran inside exactly one transaction.
    EXPECT_THAT(transactions(), testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(1u)));
    // Without a known card OS the last resort is used, and its detection must hold the transaction
    // as well.
    CardOSReg::Clear();
    EXPECT_EQ(Recognised(), "zother");
    EXPECT_THAT(transactions(), testing::AllOf(testing::Not(testing::IsEmpty()), testing::Each(1u)));

    // The card that any reader seems to hold in the table of every card, when it does not say which it holds.
    CardOSReg::Insert({{{"*", kIso, "Any"}}});
    CountedConnections connections(reader);
    reader.Remove();
    // The wildcard, layout 'a' and the last resort would all accept a card, so "none" with no
    // connection counted shows that the empty reader is noticed before it is opened.
    EXPECT_EQ(Recognised(), "none");
    EXPECT_EQ(connections.count, 0u);
}

}  // namespace
}  // namespace tul
