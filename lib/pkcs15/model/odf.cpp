#include "lib/pkcs15/model/odf.h"

#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

void PKCS15ODF::Import(const Blob& body) {
    const BERCoder elements = BERCoder::Decode(Sequence(body));
    uint8_t kind = 0;
    for (PKCS15PathOrObjects& entry : entries_) {
        for (const BERCoder& element : elements) {
            if (IsExplicit(kind, element) && !entry.hasPath) entry.Import(element[0].Export());
        }
        ++kind;
    }
}

Blob PKCS15ODF::Export() const {
    Blob body;
    uint8_t kind = 0;
    for (const PKCS15PathOrObjects& entry : entries_) {
        if (entry.hasPath) body += Explicit(kind, entry.Export());
        ++kind;
    }
    return body;
}

}  // namespace tul
