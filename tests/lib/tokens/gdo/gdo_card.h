#pragma once

#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "tests/lib/tokens/writable_card.h"

namespace test {

/// The GDO card as its issuer hands it out. Its keys and PINs lie in the CardOS chip's own objects.
CardFamily GdoFamily();

class GdoCard : public WritableCard {
public:
    explicit GdoCard(const CardFamily& family) : WritableCard(family) { ReopenAs(token); }

    tul::M4SiemensProfile& Reopen() override { return ReopenAs(token); }
    /// Each object of the directory, the certificates and the token's keys.
    std::vector<std::string> Inventory() override;
    void Fill() override;
    std::vector<Write> GrowingWrites() override;
    std::vector<Write> OtherWrites() override;
    void WriteKey(size_t number) override;
    /// The directory keeps a whole copy while its start is written, so none is torn and no entry is lost: the test
    /// card's EF 0001 has room for the directory twice.
    bool KeepsOtherEntries() const override { return true; }

    std::unique_ptr<tul::M4SiemensProfile> token;

private:
    /// What the writes of a filled card act on, wherever the card lists it: the key of the key object that `Fill`
    /// wrote, and the certificate of the file that it wrote. Null where the token does not list it.
    tul::M4SiemensKey* FilledKey();
    tul::GDOBaseObject* FilledCertificate();
    static tul::M4SiemensKey& Filled(tul::M4SiemensKey* key);
    static tul::GDOBaseObject& Filled(tul::GDOBaseObject* certificate);

    tul::Blob filledKey_;
    tul::Blob filledCertificate_;
};

}  // namespace test
