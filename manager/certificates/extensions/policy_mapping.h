/*
 * Keeps policy mappings as an ordered list of OID pairs, filled either by decoding or by
 * AddMapping.
 */
#pragma once

#include <vector>

#include "manager/certificates/extensions/extension.h"

/// The policyMappings extension.
class zrPolicyMapping : public zrVirtualExt {
public:
    zrPolicyMapping();

    bool IsEmpty() const override { return mappings_.empty(); }

    /// Takes the contents octets of two OIDs.
    void AddMapping(const tul::Blob& issuer, const tul::Blob& subject) { mappings_.push_back({issuer, subject}); }

private:
    // The policy of the issuing CA's domain and the one in the subject's domain that it counts as
    // equivalent to.
    struct Mapping {
        tul::Blob issuer;
        tul::Blob subject;
    };

    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // Repeated pairs are kept, each with its own place.
    std::vector<Mapping> mappings_;
};
