// ATRList.ini in both its forms, and settings.ini.

#include "platform/settings.h"

#include "fuzz/target.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "platform/ini_text.h"
#include "tests/support/sandbox.h"

namespace fuzz {
namespace {

using platform::kProductKey;
using tul::CardOSReg;

void ReadCardList(const test::Sandbox& sandbox, std::string_view text) {
    const std::string path = sandbox.Write("ATRList.ini", text);
    // XML is tried first and the INI reader gets only what that one refuses, so a single input can
    // reach either parser.
    if (!CardOSReg::ReadUserCardsXML(path)) CardOSReg::ReadUserCardsINI(path);
    // An empty argument asks for the first card, and each card found is the key to the next, until
    // none comes back.
    for (auto card = CardOSReg::NextCard({}); card; card = CardOSReg::NextCard(*card)) CardOSReg::GetCardName(*card);
    // The card list is reached through static calls and outlasts this function, so each reading
    // ends with a document that has no cards.
    CardOSReg::ReadUserCardsXML(sandbox.Write("empty.xml", "<cards/>"));
}

void ReadSettings(const test::Sandbox& sandbox, std::string_view text) {
    sandbox.Write("settings.ini", text);
    platform::NumberSetting("LogFile_mode");

    platform::IniText ini(text);
    const auto other = ini.Find(kProductKey, "CARD_TABLES");
    // The last line of the input is the value to set. Without a newline rfind gives npos, which
    // wraps to 0 when 1 is added, so the whole text is the value; after a final newline the value
    // is empty.
    const std::string_view value = text.substr(text.rfind('\n') + 1);
    // A value that Set refuses leaves nothing to compare.
    if (!ini.Set(kProductKey, "PROFILE", value)) return;
    // The text is parsed afresh, so the checks see what a later reader of the file would, not the
    // state of the edited object.
    const platform::IniText written(ini.Text());
    Check(written.Find(kProductKey, "PROFILE") == value, "a value reads back as it was set");
    Check(written.Find(kProductKey, "CARD_TABLES") == other, "setting one value leaves the others");
}

void Run(const tul::Blob& input) {
    // Made on the first run and shared by all later ones, which write the same file names again.
    static const test::Sandbox sandbox;
    ReadCardList(sandbox, tul::AsText(input));
    ReadSettings(sandbox, tul::AsText(input));
}

// The last seed ends in the line "value", so ReadSettings changes its PROFILE from 1 to that word.
Seeds MakeSeeds() {
    return {
        tul::Blob("# A card\nName = Java Card\r\nHistoricalbytes=4a434f50\n"),
        tul::Blob("<?xml version=\"1.0\"?><!-- A card --><cards><card a='&#65;'><name>Java Card</name>"
                  "<historicalbytes><![CDATA[4a434f50]]></historicalbytes></card></cards>"),
        tul::Blob("; A comment\n[" + std::string(kProductKey) + "]\nCARD_TABLES = \" full\"\nLogFile_mode=0x10\n" +
                  "PROFILE=1\n[Other]\nvalue"),
    };
}

}  // namespace

Target SettingsTarget() {
    return {"settings", Run, MakeSeeds};
}

}  // namespace fuzz
