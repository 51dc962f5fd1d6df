/*
 * Turns the typed answers into distinguished name text and supplies the blank trimming and e-mail
 * character check that the subject page shares. SubjectText trims each value before it escapes it,
 * so blank answers drop out.
 */
#include "manager/certificates/requests/subject.h"

#include <algorithm>
#include <utility>

#include "lib/core/asn_util.h"

namespace tulGUI {
namespace {

std::string Escaped(std::string_view value) {
    std::string text;
    for (const char character : value) {
        // The backslash keeps a special character part of the value instead of letting it act as
        // syntax of the name.
        if (tul::AsnUtil::kSpecialCharacters.find(character) != std::string_view::npos) text += '\\';
        text += character;
    }
    return text;
}

}  // namespace

std::string SubjectText(const SubjectFields& fields) {
    // The order here is the order in the name. With both names blank, cn is a single space, which
    // trimming empties, so the part is left out.
    const std::pair<const char*, std::string> parts[] = {
        {"e=", fields.email},       {"cn=", fields.firstName + ' ' + fields.surname},
        {"ou=", fields.department}, {"o=", fields.organization},
        {"l=", fields.city},        {"st=", fields.state},
        {"c=", fields.country}};

    std::string text;
    for (const auto& [label, typed] : parts) {
        const std::string value = TrimBlanks(typed);
        if (value.empty()) continue;
        if (!text.empty()) text += ',';
        text += label + Escaped(value);
    }
    return text;
}

std::string TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == text.npos) return {};
    // A non-space exists here, so the second search succeeds: "  ab " gives first 2, last 3 and
    // length 2.
    return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

bool HasOnlyEmailCharacters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("-.@_").find(c) != std::string_view::npos;
    });
}

}  // namespace tulGUI
