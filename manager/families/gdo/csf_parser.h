#pragma once

#include <array>
#include <fstream>
#include <string>

// CardOS command-sequence files (.csf): card commands with the answers that the card must give, in sections such as
//
//     ; select the master file
//     [transmit]
//     cla=000h
//     ins=0a4h
//     data=03fh 000h
//
// Each byte is written as "0", two hexadecimal digits and one more character; "xx" stands for any status byte.

namespace manager::csf {

/// One statement of a script: its section and up to thirteen fields, each a text of lower-case hexadecimal digits
/// unless said otherwise.
class CsfStatement {
public:
    /// The index of a field is also the code under which the parser fills it.
    enum Field : size_t {
        Section,  ///< "[include]", "[puredata]", "[reset]" or "[transmit]"; empty for no statement
        Cla,
        Ins,
        P1,
        P2,
        Lc,  ///< Replaced by the length of the data when the command is built.
        Data,
        Le,  ///< Empty for no Le byte.
        Resp,
        Rlen,
        Sw1,  ///< "xx" takes any status word.
        Sw2,
        Comment,  ///< As written.
        File,     ///< Of an "[include]".
        FieldCount,
    };

    virtual ~CsfStatement() = default;

    void Clear() { fields_ = {}; }
    const std::string& Get(Field field) const { return fields_[field]; }
    std::string& operator[](Field field) { return fields_[field]; }

    /// For a "[transmit]" only: gives empty header bytes the value 00, replaces Lc by the length of the data, and
    /// puts out the command, the expected response and the comment.
    bool BuildApdu(std::string& apdu, std::string& response, std::string& comment);

private:
    std::array<std::string, FieldCount> fields_;
};

/// Turns lines, one at a time, into statements. It reports no errors: what it does not know it passes over.
class CmdParser {
public:
    virtual ~CmdParser() = default;

    /// False when `out` holds a statement that is complete: at a header that ends one, and at the end marker.
    bool ParseLine(std::string line, CsfStatement& out);

private:
    void StripComment(std::string& line);
    static void ToLower(std::string& line);
    void DetectKey(const std::string& line);
    void ExtractValue(std::string line);
    void ExtractFileName(const std::string& line);
    bool DetectSection(const std::string& line);
    void BeginStatement();

    CsfStatement statement_;
    std::string comment_;
    int key_ = -1;
    std::string pendingSection_;
};

/// Reads the statements of one file.
class CsfParser {
public:
    virtual ~CsfParser() = default;

    bool Open(const std::string& path);
    /// False at the end, or when no file is open. A carriage return before the line feed is not part of the line.
    bool ReadLine(std::string& line);
    /// False at the end of the script.
    virtual bool NextStatement(CsfStatement& out);
    /// The next "[transmit]" statement and its command; the other kinds send nothing and are passed over.
    bool NextTransmit(CsfStatement& out, std::string& apdu, std::string& response, std::string& comment);

private:
    CmdParser parser_;
    std::ifstream file_;
};

}  // namespace manager::csf
