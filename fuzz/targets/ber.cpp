// The BER coder, and the texts of names, values and OIDs.

#include "fuzz/target.h"
#include "lib/core/asn_util.h"
#include "lib/core/attribute_list.h"

namespace fuzz {
namespace {

using tul::AsnUtil;
using tul::BERCoder;

void Show(const BERCoder& element) {
    if (element.isConstructed()) {
        for (const BERCoder& component : element) Show(component);
        return;
    }
    Attempt([&] { AsnUtil::value_to_text(element); });
    Attempt([&] { AsnUtil::encode_oid(AsnUtil::decode_oid(element.getValue())); });
    AsnUtil::Utf8ValueToText(element.getValue());
    AsnUtil::BmpValueToText(element.getValue());
}

void Run(const tul::Blob& input) {
    Attempt([&] { AsnUtil::dn_to_asn(tul::AsText(input)); });

    const BERCoder element = BERCoder::Decode(input);
    const tul::Blob der = element.Export();
    Check(der.size() == element.getEncodedSize(), "an element knows its size");
    tul::Blob again;
    Attempt([&] { again = BERCoder::Decode(der).Export(); });
    Check(again == der, "what was written reads back the same");

    Show(element);
    Attempt([&] { AsnUtil::dn_to_asn(AsnUtil::asn_to_dn(input)); });
    tul::AttributeList attributes;
    attributes.Import(input);
    attributes.Export();
}

Seeds MakeSeeds() {
    constexpr std::string_view kName = R"(cn="Doe, John" + sn=Doe, 2.5.4.10=#0c0141; c=DE)";
    tul::AttributeList attributes;
    attributes.SetBoolAttribute(CKA_SIGN, true);

    Seeds seeds = StoredSeeds("certificates");
    seeds.insert(seeds.end(), {tul::Blob(kName), AsnUtil::dn_to_asn("cn=Doe + sn=J\xF6rg, c=DE"), attributes.Export()});
    return seeds;
}

}  // namespace

Target BerTarget() {
    return {"ber", Run, MakeSeeds};
}

}  // namespace fuzz
