/*
 * Holds the three optional parts of the extension; with none of them the model is empty, so
 * nothing is shown or encoded.
 */
#pragma once

#include "manager/certificates/extensions/extension.h"

/// The authorityKeyIdentifier extension.
class zrKeyIdentifier : public zrVirtualExt {
public:
    zrKeyIdentifier();

    bool IsEmpty() const override { return keyIdentifier_.empty() && !issuer_ && serialNumber_.empty(); }

private:
    void Parse(const tul::BERCoder& value) override;
    tul::BERCoder Build() const override;
    std::string Text(const std::string& prefix, NameLanguage language) const override;
    zrFieldRows Rows(int level) const override;

    // One level deeper than in the base class, which puts the bytes below the issuer heading in
    // Rows.
    zrFieldRow HexRow(int level) const override { return zrVirtualExt::HexRow(level + 1); }

    tul::Blob keyIdentifier_;
    std::optional<tul::BERCoder> issuer_;  ///< GeneralNames under their IMPLICIT tag.
    tul::Blob serialNumber_;
};
