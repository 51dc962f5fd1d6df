#pragma once

#include "lib/tokens/fineid/fineid_token.h"
#include "tests/lib/tokens/pkcs15_card.h"

namespace test {

CardFamily FinEIDFamily(const char* name, const sim::java::Profile& profile);

/// Its keys and certificates can only be replaced. The first key has the iD "k".
class FinEIDCard : public PKCS15Card {
public:
    explicit FinEIDCard(const CardFamily& family);

    tul::FinEIDToken& Token() { return dynamic_cast<tul::FinEIDToken&>(*token); }

    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    void WriteKey(size_t number) override { ImportKeyPair(SmallKey(number), Named("signature", "other")); }
    void ImportKeyPair(const OpenSslKey& key, const tul::AttributeList& attributes) override;
    void WriteCertificate(const tul::Blob& certificate, std::string_view iD, std::string_view label) override;
};

}  // namespace test
