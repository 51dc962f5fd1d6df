// Most inputs hold BER, in which a blind change of size breaks all the lengths around it. So every other mutation
// changes one element and encodes the lengths anew.

#include <random>

#include "fuzz/target.h"
#include "lib/core/ber_coder.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzz {
namespace {

using tul::BERCoder;
using tul::Blob;
using Random = std::minstd_rand;

/// Where the first element may begin: a card's answer has a header before it.
constexpr size_t kLatestStart = 8;

void MutateBytes(Blob& bytes, Random& random);

void CollectElements(BERCoder& element, std::vector<BERCoder*>& all) {
    all.push_back(&element);
    if (!element.isConstructed()) return;
    for (size_t i = 0; i < element.getSize(); ++i) CollectElements(element[i], all);
}

void MutateElement(BERCoder& root, Random& random) {
    std::vector<BERCoder*> all;
    CollectElements(root, all);
    BERCoder& element = *all[random() % all.size()];
    if (!element.isConstructed()) {
        Blob value = element.getValue();
        MutateBytes(value, random);
        element.setValue(value);
    } else if (const size_t place = random() % (element.getSize() + 1); random() % 2 == 0) {
        element.eraseComponent(place);
    } else {
        BERCoder copy = *all[random() % all.size()];
        element.insertComponent(place) = std::move(copy);
    }
}

/// False if no SEQUENCE begins near the front.
bool MutateStructure(Blob& bytes, Random& random) {
    constexpr char kSequence = 0x30;
    const size_t start = tul::AsText(bytes).find(kSequence);
    if (start > kLatestStart) return false;
    try {
        BERCoder root;
        const size_t end = root.Import(bytes, start);
        MutateElement(root, random);
        bytes = bytes.slice(0, start) + root.Export() + bytes.slice(end);
        return true;
    } catch (const tul::Exception&) {
        return false;
    }
}

void MutateBytes(Blob& bytes, Random& random) {
    constexpr size_t kGrowth = 64;
    if (random() % 2 == 0 && MutateStructure(bytes, random)) return;
    const size_t size = bytes.size();
    bytes.resize(size + kGrowth);
    bytes.resize(size > 0 && random() % 32 == 0 ? 0 : LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
}

}  // namespace
}  // namespace fuzz

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    fuzz::Random random(seed);
    tul::Blob bytes(tul::ByteView(data, size));
    if (random() % 2 == 0 || !fuzz::MutateStructure(bytes, random) || bytes.size() > maxSize) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::copy(bytes.begin(), bytes.end(), data);
    return bytes.size();
}
