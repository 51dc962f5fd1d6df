/*
 * Holds what basicConstraints says about a certificate: whether it is a CA and how long a path may
 * follow.
 */
#pragma once

#include "manager/certificates/extensions/extension.h"

/// The basicConstraints extension.
class zrBasicConstraints : public zrVirtualExt {
public:
    zrBasicConstraints();

    bool IsEmpty() const override { return empty_; }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    const NamePair& Kind() const;
    /// Empty for an end entity that has no path length.
    std::string PathLengthText(NameLanguage language) const;

    static constexpr int32_t kNoPathLength = -1;

    // A flag of its own, since an end entity decoded from 30 00 has the same ca_ and pathLength_
    // as a new object.
    bool empty_ = true;
    bool ca_ = false;
    int32_t pathLength_ = kNoPathLength;
};
