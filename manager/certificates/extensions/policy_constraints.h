#pragma once

#include "manager/certificates/extensions/extension.h"

/// The policyConstraints extension.
class zrPolicyConstraints : public zrVirtualExt {
public:
    zrPolicyConstraints();

    bool IsEmpty() const override { return require_ < 0 && inhibit_ < 0; }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // Numbers of certificates to skip; negative if absent.
    int32_t require_ = -1;
    int32_t inhibit_ = -1;
};
