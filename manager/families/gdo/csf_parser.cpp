/*
 * Turns the text of a command-sequence script into card commands. CsfParser feeds a file line by
 * line to CmdParser, which keeps the current field and the open statement between lines and hands
 * a statement out only when the next section header or the end arrives. CsfStatement then joins
 * its fields into one command in hexadecimal. Names are looked for anywhere in a line, so the
 * order of the tests decides what a line means.
 */
#include "manager/families/gdo/csf_parser.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace manager::csf {
namespace {

// Compared before the line is lower-cased, hence in capitals; the names below are compared
// afterwards and must be lower case.
constexpr std::string_view kEndMarker = "END_OF_FILE";
constexpr std::string_view kTransmit = "[transmit]";
/// In the order in which they are looked for: of several on a line, the last found wins.
constexpr std::string_view kKeys[] = {"cla", "ins", "p1", "p2", "lc", "data", "le", "resp", "rlen", "sw1", "sw2"};
constexpr std::string_view kFileKey = "file";
constexpr std::string_view kSections[] = {"[include]", "[puredata]", "[reset]", "[transmit]"};
constexpr std::string_view kAnyByte = "xx";
constexpr size_t kByteTokenLength = 4;

}  // namespace

bool CsfStatement::BuildApdu(std::string& apdu, std::string& response, std::string& comment) {
    if (fields_[Section] != kTransmit) return false;
    for (const Field field : {Cla, Ins, P1, P2}) {
        if (fields_[field].empty()) fields_[field] = "00";
    }
    const std::string& data = fields_[Data];
    if (data.empty()) {
        // Without data the command has no Lc byte, even if the script wrote one.
        fields_[Lc].clear();
    } else {
        // Two digits make a byte: cla=000h, ins=0a4h and data=03fh 000h give the data "3f00", Lc
        // "02" and the command "00a40000023f00". From 256 bytes on the length has three digits
        // ("100"), which CsfRunner refuses.
        char length[32];
        std::snprintf(length, sizeof length, "%02zX", data.size() / 2);
        fields_[Lc] = length;
    }
    apdu = fields_[Cla] + fields_[Ins] + fields_[P1] + fields_[P2] + fields_[Lc] + data + fields_[Le];
    comment = fields_[Comment];
    response = fields_[Resp];
    return true;
}

bool CmdParser::ParseLine(std::string line, CsfStatement& out) {
    if (line == kEndMarker) {
        out = statement_;
        statement_.Clear();
        return false;
    }
    // The comment is cut off first: it keeps its capitals, and a key name or a zero in it is not
    // taken for input.
    StripComment(line);
    ToLower(line);
    DetectKey(line);
    ExtractValue(line);
    if (!DetectSection(line)) return true;
    if (statement_.Get(CsfStatement::Section).empty()) {
        statement_[CsfStatement::Comment] = comment_;
        BeginStatement();
        return true;
    }
    // This header ends one statement and opens the next, which gets the latest comment read, such
    // as one on the line above.
    out = statement_;
    statement_.Clear();
    statement_[CsfStatement::Comment] = comment_;
    BeginStatement();
    return false;
}

void CmdParser::StripComment(std::string& line) {
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) return;
    comment_ = line.substr(semicolon + 1);
    line.resize(semicolon);
}

void CmdParser::ToLower(std::string& line) {
    std::transform(line.begin(), line.end(), line.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
}

// key_ outlives the line, so a line that names no key goes on filling the last field, as data over
// several lines does. "rlen" also contains "le", but is looked for later and wins.
void CmdParser::DetectKey(const std::string& line) {
    for (size_t code = 0; code < std::size(kKeys); ++code) {
        if (line.find(kKeys[code]) == std::string::npos) continue;
        key_ = static_cast<int>(code) + 1;
        if (code == 0 && statement_.Get(CsfStatement::Comment).empty()) statement_[CsfStatement::Comment] = comment_;
    }
    // "file" contains "le", and a path may contain other key names, so this test comes last.
    if (line.find(kFileKey) != std::string::npos) key_ = CsfStatement::File;
}

// Takes the nearest "xx" or "0" and erases what it took, until neither is left. "data=03fh 000h"
// adds "3f" and then "00"; as all four characters go, the inner zeros don't start bytes of their
// own.
void CmdParser::ExtractValue(std::string line) {
    if (key_ < 0) return;
    if (key_ == CsfStatement::File) return ExtractFileName(line);
    std::string& field = statement_[static_cast<CsfStatement::Field>(key_)];
    for (;;) {
        const size_t any = line.find(kAnyByte);
        const size_t byte = line.find('0');
        if (any == std::string::npos && byte == std::string::npos) return;
        if (byte == std::string::npos || (any != std::string::npos && any < byte)) {
            field += kAnyByte;
            line.erase(any, kAnyByte.size());
        } else {
            const std::string token = line.substr(byte, kByteTokenLength);
            field += token.substr(1, 2);
            line.erase(byte, token.size());
        }
    }
}

void CmdParser::ExtractFileName(const std::string& line) {
    std::string& file = statement_[CsfStatement::File];
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.find(kFileKey) == std::string::npos) {
        file.clear();
        return;
    }
    const size_t start = line.find_first_not_of(" \t", equals + 1);
    file = start == std::string::npos ? std::string() : line.substr(start);
}

bool CmdParser::DetectSection(const std::string& line) {
    bool found = false;
    for (const std::string_view section : kSections) {
        if (line.find(section) == std::string::npos) continue;
        pendingSection_ = section;
        found = true;
    }
    return found;
}

void CmdParser::BeginStatement() {
    statement_[CsfStatement::Section] = std::exchange(pendingSection_, {});
}

bool CsfParser::Open(const std::string& path) {
    if (file_.is_open()) file_.close();
    // Drops the end-of-file state that an earlier script left.
    file_.clear();
    file_.open(std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str())));
    return file_.is_open();
}

bool CsfParser::ReadLine(std::string& line) {
    if (!file_.is_open() || !std::getline(file_, line)) return false;
    // Text mode drops the carriage return of CR LF on one system and not on the other.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool CsfParser::NextStatement(CsfStatement& out) {
    for (;;) {
        std::string line;
        // The end of the file is passed on as the end marker, which brings out the last statement;
        // the call after that gets an empty one and returns false.
        if (!ReadLine(line)) line = kEndMarker;
        if (!parser_.ParseLine(line, out)) break;
    }
    return !out.Get(CsfStatement::Section).empty();
}

bool CsfParser::NextTransmit(CsfStatement& out, std::string& apdu, std::string& response, std::string& comment) {
    apdu.clear();
    response.clear();
    comment.clear();
    CsfStatement statement;
    for (;;) {
        const bool found = NextStatement(statement);
        if (found) statement.BuildApdu(apdu, response, comment);
        // Copied after BuildApdu, so that the caller sees the filled header bytes and the new Lc.
        out = statement;
        if (!found) return false;
        if (statement.Get(CsfStatement::Section) == kTransmit) return true;
    }
}

}  // namespace manager::csf
