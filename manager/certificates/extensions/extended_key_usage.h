#pragma once

#include <vector>

#include "manager/certificates/extensions/extension.h"

/// The extKeyUsage extension.
class zrExtendedKeyUsage : public zrVirtualExt {
public:
    zrExtendedKeyUsage();

    bool IsEmpty() const override { return purposes_.empty(); }

    /// The name for the contents octets of a purpose's OID; empty for a purpose that has none.
    static std::string PurposeName(const tul::Blob& oid, NameLanguage language);

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    std::vector<tul::Blob> purposes_;
};
