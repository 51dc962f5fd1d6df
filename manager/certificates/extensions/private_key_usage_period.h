/*
 * Holds the period in which a private key may be used, as two independent optional dates.
 */
#pragma once

#include "lib/core/date.h"
#include "manager/certificates/extensions/extension.h"

/// The privateKeyUsagePeriod extension.
class zrPrivateKeyUsagePeriod : public zrVirtualExt {
public:
    zrPrivateKeyUsagePeriod();

    bool IsEmpty() const override { return !notBefore_ && !notAfter_; }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // No value means that the extension sets no limit at this end.
    std::optional<tul::Date> notBefore_;
    std::optional<tul::Date> notAfter_;
};
