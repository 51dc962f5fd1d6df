/*
 * Covers the path of a CSF script from text to card: CsfParser splits the file into statements,
 * CsfStatement builds the command as hex digits, and CsfRunner sends the commands in order and
 * logs them with PINs and keys masked. The parser and builder tests need no card, while CsfRun
 * runs whole scripts on a simulated one and inspects the commands received, the error text and the
 * log. A run ends at the first statement that fails, so what the card received shows how far it
 * came.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "lib/core/exceptions.h"
#include "manager/families/gdo/csf_runner.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace manager::csf {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

/// The statements of a script, each as its section and the fields that are set, "name=value" apart.
std::vector<std::string> Statements(const test::Sandbox& sandbox, const std::string& text) {
    const std::string path = sandbox.Path("script.csf");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the parser opens it. Binary mode keeps the line ends as the case wrote them.
    std::ofstream(path, std::ios::binary) << text;
    CsfParser parser;
    EXPECT_TRUE(parser.Open(path));
    std::vector<std::string> statements;
    // Indexed by CsfStatement::Field, so the order must follow that enum. Entry 0 is blank because
    // the section is printed without a name.
    static constexpr const char* kNames[] = {"",   "cla",  "ins",  "p1",  "p2",  "lc",      "data",
                                             "le", "resp", "rlen", "sw1", "sw2", "comment", "file"};
    for (CsfStatement statement; parser.NextStatement(statement);) {
        std::string line = statement.Get(CsfStatement::Section);
        for (size_t field = 1; field < CsfStatement::FieldCount; ++field) {
            const std::string& value = statement.Get(static_cast<CsfStatement::Field>(field));
            // A field that is set but empty looks the same as one never set.
            if (!value.empty()) line += std::string(" ") + kNames[field] + "=" + value;
        }
        statements.push_back(line);
    }
    return statements;
}

TEST(CsfParser, ReadsKeysSectionsAndCommentsAsTheyAreWritten) {
    const test::Sandbox sandbox;
    // Values are written as three digits and an h, and lose the first digit: "0a4h" becomes a4. A
    // line yields one key, so "sw1=090h sw2=000h" gives sw2=9000, with both values gathered under
    // it. A comment ahead of a header belongs to the statement that follows and keeps its leading
    // blank. File names are lowercased and lose the blanks before them, but not those after.
    const struct {
        const char* name;
        std::string script;
        std::vector<std::string> statements;
    } cases[] = {
        {"nothing", "; only a comment\n\n", {}},
        {"the example",
         "; select the master file\n[transmit]\ncla=000h\nins=0a4h\np1=000h\np2=000h\ndata=03fh 000h\n"
         "; read four bytes\n[transmit]\nins=0b0h\nle=004h\nresp=011h 022h 033h 044h\nsw1=xx\n",
         {"[transmit] cla=00 ins=a4 p1=00 p2=00 data=3f00 comment= select the master file",
          "[transmit] ins=b0 le=04 resp=11223344 sw1=xx comment= read four bytes"}},
        {"one key a line, continued data, keys inside others",
         "  [TRANSMIT] ; Capitals\r\nsw1=090h sw2=000h\r\ndata=03fh 000h\r\n   001h\r\nrlen=004h\r\nfile=Base.csf\r\n",
         {"[transmit] data=3f0001 rlen=04 sw2=9000 comment= Capitals file=base.csf"}},
        {"a header after a semicolon is comment", "[reset]\n; [transmit]\n", {"[reset]"}},
        {"a comment after the header, taken at cla",
         "[transmit]\n; first\ncla=000h\n",
         {"[transmit] cla=00 comment= first"}},
        {"values before any key, and a file name after blanks",
         "000h 0ffh\n[include]\nfile = \t Base.csf \n",
         {"[include] file=base.csf "}},
        {"the end marker ends a statement",
         "[reset]\nEND_OF_FILE\nend_of_file\n[puredata]\ndata=001h\n",
         {"[reset]", "[puredata] data=01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Statements(sandbox, c.script), c.statements);
    }
}

TEST(CsfStatement, BuildsTheCommandWithItsOwnLength) {
    CsfStatement statement;
    std::string apdu, response, comment;
    statement[CsfStatement::Section] = "[reset]";
    // A reset has no command to send, which is reported by false.
    EXPECT_FALSE(statement.BuildApdu(apdu, response, comment));
    statement[CsfStatement::Section] = "[transmit]";
    statement[CsfStatement::Lc] = "05";
    statement[CsfStatement::Data] = "3f00";
    ASSERT_TRUE(statement.BuildApdu(apdu, response, comment));
    // The written length 05 is ignored: 3f00 is two bytes, hence 02. Header bytes that were never
    // set count as 00.
    EXPECT_EQ(apdu, "00000000023f00");
    statement[CsfStatement::Data] = std::string(600, 'a');
    statement.BuildApdu(apdu, response, comment);
    // 600 digits are 300 bytes, or 12C in hex. The length then takes three digits instead of two,
    // beginning after the eight digits of the header.
    EXPECT_EQ(apdu.substr(8, 3), "12C");
    statement[CsfStatement::Data].clear();
    statement.BuildApdu(apdu, response, comment);
    // Without data there is no length at all, although Lc still holds 05.
    EXPECT_EQ(apdu, "00000000");
}

class CsfRun : public testing::Test, public test::CardBench {
protected:
    CsfRun() : CardBench("gdo") { sandbox.Set("CARD_TABLES", "full"); }

    /// Runs the script on the card; the error text, or "no error".
    std::string Run(const std::string& script) {
        std::ofstream(sandbox.Path("run.csf"), std::ios::binary) << script;
        CsfParser parser;
        EXPECT_TRUE(parser.Open(sandbox.Path("run.csf")));
        const auto os = test::OpenAnyCardOS();
        // Opening the card sends commands of its own, so the list is cleared afterwards and holds
        // only what the script sent.
        card->ForgetCommands();
        return test::ErrorOf([&] { CsfRunner(os->GetCardAccess(), LogPath()).Run(parser); });
    }
    std::string LogPath() const { return sandbox.Path("CardOSInit.log"); }
    std::string Log() const {
        std::ifstream file(LogPath(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), {});
        // Carriage returns are dropped so that the expectations can be written with plain line
        // feeds.
        std::erase(text, '\r');
        return text;
    }
};

// The length byte decides how much is hidden: in 0020008104313233340, 04 covers eight digits, and
// the odd 0 behind them stays visible. If the length cannot be read, everything after it is
// hidden. Commands such as SELECT are shown in full.
TEST(CsfRunner, MasksTheDataOfEachCommandThatCarriesAPinOrKey) {
    const struct {
        const char* apdu;
        const char* shown;
    } cases[] = {
        {"0020008104313233340", "0020008104********0"},  // VERIFY, with what follows the data
        {"002400810831323334353637383900", "0024008108****************3900"},
        {"002C008104313233343", "002C008104********3"},
        {"00DA010203aabbcc", "00DA010203******"},
        {"80da0102024142", "80da010202****"},
        {"00200081zz3132", "00200081zz****"},  // no length: all that follows
        {"0020008131", "0020008131"},
        {"00a4000c023f00", "00a4000c023f00"},
        {"002201b6", "002201b6"},
    };
    for (const auto& [apdu, shown] : cases) EXPECT_EQ(CsfRunner::Masked(apdu), shown) << apdu;
}

// The reset sends nothing, and its cla of 80 does not carry over to the VERIFY, which goes out
// with 00. The "xx" lets the script go on whatever the card says to the PIN. The serial number
// then differs from the expected 00, so the last SELECT is never sent.
TEST_F(CsfRun, SendsTheScriptUpToTheFailedCheckAndLogsItWithoutPins) {
    const std::string script =
        "; the master file\r\n[transmit]\r\nins=0a4h\r\np2=00ch\r\ndata=03fh\r\n 000h\r\n"
        "[reset]\r\ncla=080h\r\n"
        "; a PIN that may be wrong\r\n[transmit]\r\nins=020h\r\np2=081h\r\ndata=031h 032h 033h 034h\r\nsw1=xx\r\n"
        "; the serial number\r\n[transmit]\r\nins=0cah\r\np1=001h\r\np2=081h\r\nle=000h\r\nresp=000h\r\n"
        "; never sent\r\n[transmit]\r\nins=0a4h\r\n";
    EXPECT_EQ(Run(script), "resp2 != resp \n the serial number");
    EXPECT_THAT(card->Commands(), ElementsAre("00a4000c023f00",
                                              "0020008104"
                                              "31323334",
                                              "00ca018100"));
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("i :\t 1\ncmd: 00a4000c023f00\nsw1 :\t \nsw2 :\t \nSW1SW2 :\t 9000\n"));
    // The number counts commands, not statements: the reset in between did not use up 2.
    EXPECT_THAT(log, HasSubstr("i :\t 2\ncmd: 0020008104********\nsw1 :\t xx\n"));
    EXPECT_THAT(log, HasSubstr("i :\t 3\ncmd: 00ca018100\n"));
    EXPECT_THAT(log, HasSubstr("resp: 00\nresp2: "));
    EXPECT_THAT(log, Not(HasSubstr("31323334")));
    struct stat status {};
    ASSERT_EQ(stat(LogPath().c_str(), &status), 0);
    // The mask strips the file type bits. Only the owner may read or write the log.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(CsfRun, NamesTheStatementWhoseStatusIsWrongWithItsComment) {
    // The written status is only logged: 6a82 fails though it is what the script expects.
    const std::string script = "; no such file\n[transmit]\nins=0a4h\np2=00ch\ndata=012h 034h\nsw1=06ah\nsw2=082h\n";
    EXPECT_EQ(Run(script), "00a4000c021234\n no such file");
    EXPECT_THAT(Log(), HasSubstr("sw1 :\t 6a\nsw2 :\t 82\nSW1SW2 :\t 6a82\n"));
    // The masking applies to the error text as well. With no comment in the script, nothing
    // follows the line feed.
    EXPECT_EQ(Run("[transmit]\nins=0dah\np2=081h\ndata=011h 022h\n"), "00da008102****\n");
    // Either byte as "xx" takes any status word, and 9001 passes as 9000 does.
    EXPECT_EQ(Run("[transmit]\nins=0a4h\np2=00ch\ndata=012h 034h\nsw2=xx\n"), "no error");
    card->InjectOn("00a4", sim::fault::Status(0x9001));
    EXPECT_EQ(Run("[transmit]\nins=0a4h\np2=00ch\ndata=03fh 000h\n"), "no error");
    card->ClearFaults();
}

TEST_F(CsfRun, StopsUnsentAtAStatementThatWouldNotBeTheCommandWritten) {
    std::string tooLong = "; too long\n[transmit]\nins=0d6h\ndata=";
    // 256 bytes are one more than a single length byte can express.
    for (int i = 0; i < 256; ++i) tooLong += "0aah ";
    // In the second case "03fh 00" leaves the three digits 3f0, which count as one whole byte, so
    // the command reads 00a4000c013f0 and is not sent. An empty error means that the exact text is
    // not compared.
    const struct {
        const char* name;
        std::string script;
        std::string error;
    } cases[] = {
        {"more than 255 bytes", "[transmit]\nins=0a4h\np2=00ch\ndata=03fh 000h\n" + tooLong + "\n", ""},
        {"a cut byte", "; cut\n[transmit]\nins=0a4h\np2=00ch\ndata=03fh 00\n", "00a4000c013f0\n cut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = Run(c.script);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        // "no error" contains no line feed, so this also proves that the run failed.
        EXPECT_THAT(error, HasSubstr("\n"));
        // The first case sends its valid SELECT before it stops, the second sends nothing.
        EXPECT_LE(card->Commands().size(), 1u);
        for (const std::string& command : card->Commands()) EXPECT_EQ(command, "00a4000c023f00");
    }
    // Neither of these sections leads to a command, and passing over them is not an error.
    EXPECT_EQ(Run("[reset]\n[puredata]\ndata=001h\n"), "no error");
    EXPECT_THAT(card->Commands(), IsEmpty());
}

}  // namespace
}  // namespace manager::csf
