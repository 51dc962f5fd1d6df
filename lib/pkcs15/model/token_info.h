#pragma once

#include <utility>
#include <vector>

#include "lib/pkcs15/model/path.h"

namespace tul {

class BERCoder;

struct PKCS15AlgorithmInfo {
    Blob reference;
    Blob algorithm;
    Blob parameters;  ///< A whole element, such as 05 00.
    Blob supportedOperations;
    Blob objId;
    Blob algRef;
};

/// The content of EF TokenInfo. Fields are contents octets (see fields.h).
struct PKCS15TokenInfo {
    Blob version;
    Blob serialNumber;
    Blob manufacturerID;
    Blob label;
    Blob tokenflags;
    std::vector<std::pair<Blob, Blob>> seInfo;  ///< The number of each security environment, and its owner's OID.
    bool hasRecordInfo = false;                 ///< Whether the record lengths are written.
    Blob oDFRecordLength;
    Blob prKDFRecordLength;
    Blob puKDFRecordLength;
    Blob sKDFRecordLength;
    Blob cDFRecordLength;
    Blob dODFRecordLength;
    Blob aODFRecordLength;
    std::vector<PKCS15AlgorithmInfo> supportedAlgorithms;
    Blob issuerId;
    Blob holderId;
    Blob lastUpdate;
    PKCS15ReferencedValue lastUpdateReference;  ///< Written only without lastUpdate.
    Blob preferredLanguage;

    /// Reads up to the first fault, and never throws.
    void Import(const Blob& der);
    /// Throws if an algorithm's parameters are not an element.
    Blob Export() const;

private:
    void ImportElement(const BERCoder& element);
    void ImportRecordInfo(const BERCoder& lengths);
    void ImportAlgorithms(const BERCoder& algorithms);
    Blob ExportRecordInfo() const;
    Blob ExportAlgorithms() const;
};

}  // namespace tul
