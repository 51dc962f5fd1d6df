#include "lib/pkcs15/model/path.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

void PKCS15Path::Import(const Blob& der) {
    Tolerate([&] {
        const BERCoder path = BERCoder::Decode(der);
        if (!IsSequence(path)) return;
        ReadFields(path, {{tag::OctetString, efidOrPath}, {tag::Integer, index}, {tag::Context(0), length}});
    });
}

Blob PKCS15Path::Export() const {
    return Sequence(MakeTLV(tag::OctetString, efidOrPath) + Optional(tag::Integer, index) +
                    Optional(tag::Context(0), length));
}

}  // namespace tul
