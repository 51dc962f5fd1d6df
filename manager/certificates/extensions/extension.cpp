/*
 * Runs decoding, encoding and rendering for the extension classes, which supply Parse, Build, Text
 * and Rows. Decode stores the raw bytes before it parses, and the rendering methods fall back on
 * them if Parse failed or if Text or Rows throws. Encode works from the model instead, so after a
 * failed Decode it writes just what the model holds.
 */
#include "manager/certificates/extensions/extension.h"

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/x509/x509_extension.h"

using namespace tul;

void zrVirtualExt::Decode(const Blob& der) {
    value_ = der;
    try {
        Parse(BERCoder::Decode(der));
    } catch (const std::exception&) {
        // Shown in hexadecimal, as the bytes stand.
        decodeFailed_ = true;
    }
}

Blob zrVirtualExt::Encode() const {
    return IsEmpty() ? Blob() : Build().Export();
}

std::optional<X509Extension> zrVirtualExt::ToX509Extension(std::optional<bool> critical) const {
    if (IsEmpty()) return std::nullopt;
    // A given false also overrides a default of critical.
    return X509Extension{AsnUtil::encode_oid(oid_), Encode(), critical.value_or(critical_)};
}

std::string zrVirtualExt::GetText(const std::string& prefix, NameLanguage language) const {
    if (IsEmpty()) return {};
    try {
        return decodeFailed_ ? blob2hex(value_) : Text(prefix, language);
    } catch (const std::exception&) {
        // Shown in hexadecimal, as the bytes stand.
        return blob2hex(value_);
    }
}

void zrVirtualExt::AddFieldRows(int level, zrFieldRows& rows) const {
    if (IsEmpty()) return;
    try {
        // Collected apart first, so rows made before a throw don't reach the caller's list.
        const zrFieldRows own = decodeFailed_ ? zrFieldRows{HexRow(level)} : Rows(level);
        rows.insert(rows.end(), own.begin(), own.end());
    } catch (const std::exception&) {
        // Shown in hexadecimal, as the bytes stand.
        rows.push_back(HexRow(level));
    }
}

zrFieldRow zrVirtualExt::HexRow(int level) const {
    return {level, blob2hex(value_)};
}
