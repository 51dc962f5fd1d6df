#pragma once

#include <string>
#include <vector>

// The texts in this file are English. They are UTF-8 where that is valid, else ISO 8859-1, as the bytes on cards are.

/// A line of a field's details. Line feeds inside the text begin lines without indentation.
struct zrFieldRow {
    int level = 0;  ///< The depth of indentation.
    std::string text;

    bool operator==(const zrFieldRow&) const = default;
};

using zrFieldRows = std::vector<zrFieldRow>;

enum class zrFieldKind {
    Version = 0,
    SerialNumber = 1,
    Issuer = 3,
    Subject = 4,
    NotBefore = 5,
    NotAfter = 6,
    PublicKeyAlgorithm = 7,
    CriticalExtension = 8,
    Extension = 9,
    SignatureAlgorithm = 10,
    Fingerprint = 11,
    Base64 = 12,
};

/// One field of a certificate as the viewer lists it.
struct zrCertField {
    std::string name;
    std::string value;  ///< Short enough for the list.
    zrFieldRows rows;
    zrFieldKind kind = zrFieldKind::Version;
};
