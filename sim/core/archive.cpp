#include "sim/core/archive.h"

#include <stdexcept>

namespace sim {
namespace {

constexpr size_t kNumberSize = 8;

void Check(bool sound) {
    if (!sound) throw std::runtime_error("the card's saved state is damaged");
}

}  // namespace

Archive::Archive(Bytes saved) : bytes_(std::move(saved)), loading_(true) {}

uint64_t Archive::Number(uint64_t value) {
    if (!loading_) {
        for (size_t i = 0; i < kNumberSize; ++i) bytes_.push_back(static_cast<uint8_t>(value >> 8 * i));
        return value;
    }
    Check(bytes_.size() - position_ >= kNumberSize);
    uint64_t loaded = 0;
    for (size_t i = 0; i < kNumberSize; ++i) loaded |= uint64_t{bytes_[position_++]} << 8 * i;
    return loaded;
}

size_t Archive::Count(size_t count) {
    const uint64_t number = Number(count);
    Check(!loading_ || number <= bytes_.size() - position_);
    return static_cast<size_t>(number);
}

void Archive::Field(Bytes& field) {
    const size_t size = Count(field.size());
    if (!loading_) return Append(bytes_, field);
    field = Join({ByteView(bytes_).subspan(position_, size)});
    position_ += size;
}

}  // namespace sim
