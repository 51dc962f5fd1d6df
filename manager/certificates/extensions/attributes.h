#pragma once

#include <map>

#include "manager/certificates/extensions/extension.h"

/// The subjectDirectoryAttributes extension, in the order of the OIDs. Its GetName is empty.
class zrAttributes : public zrVirtualExt {
public:
    zrAttributes();

    bool IsEmpty() const override { return attributes_.empty(); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    /// The DER of the values, by the contents octets of the type's OID.
    std::map<tul::Blob, tul::Blob> attributes_;
};
