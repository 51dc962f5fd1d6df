/*
 * Finds and edits list elements by comparing their first components as raw bytes. Searches are
 * linear, since an imported list need not be sorted. The extension functions build on them: they
 * read an element into an X509Extension that remembers its place, and NextExtension uses that
 * place to walk the list.
 */
#include "lib/x509/keyed_list.h"

namespace tul::x509 {
namespace {

const Blob& KeyAt(const BERCoder& list, size_t position) {
    return list[position][0].getValue();
}

}  // namespace

const BERCoder& EmptyList() {
    static const BERCoder& empty = *new BERCoder(tag::Sequence);
    return empty;
}

std::optional<size_t> FindKey(const BERCoder& list, const Blob& key) {
    for (size_t i = 0; i < list.getSize(); ++i) {
        if (KeyAt(list, i) == key) return i;
    }
    return std::nullopt;
}

size_t FindPlace(const BERCoder& list, const Blob& key) {
    size_t place = 0;
    while (place < list.getSize() && KeyAt(list, place) < key) ++place;
    return place;
}

bool RemoveKey(BERCoder& list, const Blob& key) {
    const auto position = FindKey(list, key);
    if (position) list.eraseComponent(*position);
    return position.has_value();
}

X509Extension ExtensionAt(const BERCoder& list, size_t position) {
    X509Extension extension;
    if (position < list.getSize()) {
        extension.SetDER(list[position].Export());
        extension.position = position;
    }
    return extension;
}

X509Extension FindExtension(const BERCoder& list, const Blob& oid) {
    return ExtensionAt(list, FindKey(list, oid).value_or(list.getSize()));
}

X509Extension NextExtension(const BERCoder& list, const X509Extension& previous) {
    if (previous.oid.empty()) return ExtensionAt(list, 0);

    std::optional<size_t> position = previous.position;
    // The remembered place is tried first because keys may repeat: with keys A, A, B and the
    // second A as `previous`, a search alone would find place 0 and return the second A forever.
    // The search serves when elements have moved.
    const bool isStillThere = position && *position < list.getSize() && KeyAt(list, *position) == previous.oid;
    if (!isStillThere) position = FindKey(list, previous.oid);
    return position ? ExtensionAt(list, *position + 1) : X509Extension();
}

bool PutExtension(BERCoder& list, const X509Extension& extension) {
    // Decoded before the list is touched, so bytes that throw here leave it unchanged.
    BERCoder element = BERCoder::Decode(extension.GetDER());
    if (const auto existing = FindKey(list, extension.oid)) {
        list[*existing] = std::move(element);
        return false;
    }
    const size_t place = FindPlace(list, extension.oid);
    list.insertComponent(place) = std::move(element);
    // The list has grown by one: place 2 in a list of two is now the last of three.
    return place + 1 == list.getSize();
}

}  // namespace tul::x509
