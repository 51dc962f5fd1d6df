#pragma once

#include <map>
#include <vector>

#include "manager/certificates/extensions/extension.h"

/// The authorityInfoAccess extension.
class zrAuthorityInformationAccess : public zrVirtualExt {
public:
    zrAuthorityInformationAccess();
    /// Decodes the value at once.
    explicit zrAuthorityInformationAccess(const tul::Blob& der);

    bool IsEmpty() const override { return caIssuers_.empty() && ocsp_.empty() && otherMethods_.empty(); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // Each location is a GeneralName.
    std::vector<tul::BERCoder> caIssuers_;
    std::vector<tul::BERCoder> ocsp_;
    std::multimap<tul::Blob, tul::BERCoder> otherMethods_;  ///< By the contents octets of the method's OID.
};
