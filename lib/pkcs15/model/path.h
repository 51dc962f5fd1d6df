#pragma once

#include "lib/core/blob.h"

namespace tul {

/// A file, or a stretch of one.
struct PKCS15Path {
    Blob efidOrPath;  ///< One file id, or several one after the other.
    Blob index;       ///< The offset into the file.
    Blob length;

    /// Changes nothing if the input is not a path, and never throws.
    void Import(const Blob& der);
    Blob Export() const;
};

// The structures below are CHOICEs of which only the path is supported. Each is coded as a bare path.

struct PKCS15ReferencedValue {
    PKCS15Path path;

    void Import(const Blob& der) { path.Import(der); }
    Blob Export() const { return path.Export(); }
};

struct PKCS15ObjectValue {
    PKCS15ReferencedValue referencedValue;

    void Import(const Blob& der) { referencedValue.Import(der); }
    Blob Export() const { return referencedValue.Export(); }
};

struct PKCS15PathOrObjects {
    PKCS15Path path;
    bool hasPath = false;  ///< Set by every Import, also one that finds no path.

    void Import(const Blob& der) {
        hasPath = true;
        path.Import(der);
    }
    Blob Export() const { return path.Export(); }
};

}  // namespace tul
