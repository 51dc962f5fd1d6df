#pragma once

#include <optional>
#include <string>

#include "lib/core/blob.h"
#include "manager/certificates/field.h"
#include "manager/certificates/name_tables.h"

/// The name of a CRL distribution point: general names, or a name relative to the CRL's issuer.
class zrDistributionPointName {
public:
    bool IsAbsent() const { return encoding_.empty(); }

    /// Takes the DER of a DistributionPointName.
    void Set(const tul::Blob& element) { encoding_ = element; }
    const tul::Blob& GetEncoding() const { return encoding_; }

    /// A relative name as the DER of a Name; nothing for any other form.
    std::optional<tul::Blob> GetRelativeName() const;

    // These show nothing for an absent name or an unknown form, and throw for malformed general names.
    std::string GetText(const std::string& prefix, NameLanguage language) const;
    void AddFieldRows(int level, zrFieldRows& rows) const;

private:
    bool HasTag(uint8_t tag) const { return !IsAbsent() && encoding_.front() == tag; }

    tul::Blob encoding_;
};
