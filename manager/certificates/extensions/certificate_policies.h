#pragma once

#include <map>

#include "manager/certificates/extensions/extension.h"

/// The certificatePolicies extension, in the order of the OIDs and critical by default.
class zrCertificatePolicies : public zrVirtualExt {
public:
    zrCertificatePolicies();

    bool IsEmpty() const override { return policies_.empty(); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    /// The DER of the qualifiers, or no bytes, by the contents octets of the policy's OID.
    std::map<tul::Blob, tul::Blob> policies_;
};
