#pragma once

#include <string_view>

#include "lib/core/blob.h"

enum class ExportFormat {
    Der = 0,
    Base64 = 1,  ///< One line, without armour.
    Pkcs7 = 2,   ///< A SignedData that holds only the certificate.
};

/// ".cer" or ".p7b": the import tells the formats apart by it.
std::string_view ExtensionOf(ExportFormat format);

/// The content of the file for a DER certificate.
tul::Blob EncodeForExport(const tul::Blob& certificate, ExportFormat format);
