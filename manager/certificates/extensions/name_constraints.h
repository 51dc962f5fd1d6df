/*
 * Holds the name constraints of a certificate as two lists of subtrees, permitted and excluded,
 * behind the hooks for parsing, building and display that the extension base class declares.
 */
#pragma once

#include <vector>

#include "manager/certificates/extensions/extension.h"

struct GeneralSubtree {
    tul::BERCoder base;  ///< A GeneralName.
    int32_t minimum = 0;
    // Without a value there is no upper bound, which differs from a stored 0.
    std::optional<int32_t> maximum;
};

/// The nameConstraints extension, critical by default.
class zrNameConstrain : public zrVirtualExt {
public:
    zrNameConstrain();

    bool IsEmpty() const override { return permitted_.empty() && excluded_.empty(); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    static GeneralSubtree DecodeSubtree(const tul::BERCoder& element);
    static tul::BERCoder EncodeSubtree(const GeneralSubtree& subtree);
    static std::string SubtreeText(const std::string& prefix, const GeneralSubtree& subtree, NameLanguage language);
    static void AddSubtreeRows(int level, const GeneralSubtree& subtree, zrFieldRows& rows);

    // By the standard, a name inside an excluded subtree is refused even if a permitted one covers
    // it too.
    std::vector<GeneralSubtree> permitted_;
    std::vector<GeneralSubtree> excluded_;
};
