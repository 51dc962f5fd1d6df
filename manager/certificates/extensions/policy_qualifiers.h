#pragma once

#include <map>
#include <string>

#include "lib/core/ber_coder.h"
#include "manager/certificates/field.h"
#include "manager/certificates/name_tables.h"

/// The qualifiers of one certificate policy: the CPS pointer, the user notice, and those of other types.
class zrPolicyQualifiers {
public:
    /// Never throws. The qualifiers before a fault stay, but then the whole value is shown in hexadecimal.
    void Decode(const tul::Blob& der);
    bool DecodeFailed() const { return decodeFailed_; }
    bool IsEmpty() const { return others_.empty() && cpsUri_.empty() && !HasUserNotice(); }

    // These show nothing while the model is empty, and throw for a text that is a constructed element.
    std::string GetText(const std::string& prefix, NameLanguage language) const;
    void AddFieldRows(int level, zrFieldRows& rows) const;

private:
    bool HasUserNotice() const { return !explicitText_.empty() || !organization_.empty(); }
    void ParseQualifier(const tul::BERCoder& qualifier);
    void ParseUserNotice(const tul::BERCoder& notice);

    std::map<tul::Blob, tul::Blob> others_;  ///< Contents octets, by those of the OID.
    std::string cpsUri_;
    tul::Blob explicitText_;  ///< DER.
    tul::Blob organization_;  ///< DER.
    tul::Blob noticeNumber_;  ///< The contents octets of the first number.
    tul::Blob value_;
    bool decodeFailed_ = false;
};
