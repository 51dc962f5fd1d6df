#pragma once

#include "manager/certificates/bitset.h"
#include "manager/certificates/extensions/distribution_point_name.h"
#include "manager/certificates/extensions/extension.h"

/// One point of a cRLDistributionPoints or freshestCRL extension, not the whole value. Its GetName is empty.
class zrDistributionPoint : public zrVirtualExt {
public:
    zrDistributionPoint();

    bool IsEmpty() const override { return name_.IsAbsent() && !HasReasons() && !crlIssuer_; }
    bool HasReasons() const { return !zrBitsetIsEmpty(reasons_); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    zrDistributionPointName name_;
    zrBitset reasons_;
    std::optional<tul::BERCoder> crlIssuer_;  ///< GeneralNames under their IMPLICIT tag.
};
