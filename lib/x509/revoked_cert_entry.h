#pragma once

#include <string>

#include "lib/core/date.h"
#include "lib/x509/x509_extension.h"

namespace tul {

/// One entry of a CRL as a record.
struct RevokedCertEntry {
    /// Extensions that the record already holds stay, unless the entry has one with the same OID.
    void ImportFromBlob(const Blob& der);
    Blob ExportToBlob() const;
    /// The contents octets of the serial number.
    Blob GetSerialNumber() const;

    std::string serialNumber;  ///< The contents octets in hexadecimal.
    uint32_t reasonCode = 0;   ///< Only read from an entry: on export the reasonCode extension carries the reason.
    Date revocationDate;
    ExtensionMap extensions;
};

}  // namespace tul
