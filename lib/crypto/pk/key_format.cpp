/*
 * Small helpers for the library's own key form, a sequence of the class name and a body. Keys
 * write their component and numbers with them, and the last one tells PKCS#8 from that form.
 */
#include "lib/crypto/pk/key_format.h"

#include "lib/crypto/component.h"

namespace tul::pk {

BERCoder NumberElement(const Integer& number) {
    return BERCoder(tag::Integer, number.Export());
}

Integer NumberOf(const BERCoder& element) {
    return Integer::FromTwosComplement(element.getValue());
}

Blob RequireName(std::string_view name, std::string_view what, std::string_view where) {
    // An empty name means that none was found, and exporting it would leave a key that cannot be
    // read back by name.
    if (name.empty()) throw KeyException(what, where);
    return Blob(name);
}

void AppendComponent(BERCoder& body, const IKey& key, KeyParam nameId, const Blob& settings) {
    // Appends two elements, name then settings, which GroupKey reads back at indexes 0 and 1.
    body.append(BERCoder(tag::IA5String, key.GetBlobParam(nameId)));
    body.append(ber::OctetString(settings));
}

Blob EncodeKey(const IKey& key, BERCoder body) {
    const std::string_view name = RegistryName(key.GetCreatePointer());
    return ber::Sequence(BERCoder(tag::IA5String, AsBytes(name)), std::move(body)).Export();
}

bool BeginsLikePKCS8(const BERCoder& key) {
    // PKCS#8 starts with an INTEGER version, followed by the algorithm and the key, so it has at
    // least three elements. The own form has two and starts with an IA5String. The size is tested
    // first, so that element 0 exists.
    return key.getSize() >= 3 && key[0].getTag() == tag::Integer;
}

}  // namespace tul::pk
