#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/ber_coder.h"
#include "manager/certificates/field.h"
#include "manager/certificates/name_tables.h"

namespace tul {
struct X509Extension;
}

/// An X.509 v3 extension that can be decoded, shown and encoded.
///
/// Malformed data never throw. While the model is empty, nothing is shown, also after a failed Decode. Otherwise the
/// value is shown in hexadecimal if decoding or rendering has failed.
class zrVirtualExt {
public:
    virtual ~zrVirtualExt() = default;

    /// Reads the DER of an extension's value into the model, which keeps what came before a fault.
    void Decode(const tul::Blob& der);
    /// True once any Decode has failed.
    bool DecodeFailed() const { return decodeFailed_; }
    virtual bool IsEmpty() const = 0;

    /// The DER of the value; no bytes while the model is empty.
    tul::Blob Encode() const;
    /// The whole extension; nothing while the model is empty. Unless `critical` is given, the kind's default holds.
    std::optional<tul::X509Extension> ToX509Extension(std::optional<bool> critical = {}) const;

    std::string GetName(NameLanguage language) const { return name_[language]; }
    /// Lines that begin with the prefix. Labels are ISO 8859-1, directory names UTF-8.
    std::string GetText(const std::string& prefix, NameLanguage language) const;
    /// Appends the viewer's rows, from `level` down.
    void AddFieldRows(int level, zrFieldRows& rows) const;

protected:
    enum class Criticality { NonCritical, Critical };

    zrVirtualExt(std::string_view oid, NamePair name, Criticality byDefault = Criticality::NonCritical)
        : oid_(oid), name_(name), critical_(byDefault == Criticality::Critical) {}

    // These may throw. The last three are called only for a model that is not empty.
    virtual void Parse(const tul::BERCoder& value) = 0;
    virtual tul::BERCoder Build() const = 0;
    virtual std::string Text(const std::string& prefix, NameLanguage language) const = 0;
    virtual zrFieldRows Rows(int level) const = 0;

    /// The row that stands for a value that can't be shown.
    virtual zrFieldRow HexRow(int level) const;

private:
    std::string_view oid_;
    NamePair name_;
    bool critical_;
    tul::Blob value_;
    bool decodeFailed_ = false;
};
