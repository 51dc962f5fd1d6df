#pragma once

#include <string>
#include <string_view>

namespace tulGUI {

/// The answers on the subject page as typed, in ISO 8859-1.
struct SubjectFields {
    std::string firstName;
    std::string surname;
    std::string email;
    std::string department;
    std::string organization;
    std::string city;
    std::string state;
    std::string country;
};

/// The distinguished name of the fields that are not blank, as text for AsnUtil::dn_to_asn. Each value becomes exactly
/// one part of the name, whatever characters it holds.
std::string SubjectText(const SubjectFields& fields);

/// Removes spaces, and no other white space, from both ends.
std::string TrimBlanks(std::string_view text);

/// True if there are only ASCII letters, digits and "-.@_".
bool HasOnlyEmailCharacters(std::string_view text);

}  // namespace tulGUI
