// A stand-in for the PIN-input plug-in that the module may load: it gives the PIN in KELVARIN_TEST_SIGNATURE_PIN, or
// leaves the choice to the user without one.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kLeftToTheUser = -6;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t GetPinKLV(uint8_t* pin, int32_t* length, int32_t size,
                                                                    int32_t /*mode*/, const uint8_t* /*serialNumber*/,
                                                                    int32_t /*serialNumberLength*/) {
    const char* given = std::getenv("KELVARIN_TEST_SIGNATURE_PIN");
    if (!given) return kLeftToTheUser;
    const auto count = static_cast<int32_t>(std::strlen(given));
    std::memcpy(pin, given, static_cast<size_t>(count < size ? count : size));
    *length = count;
    return 1;
}
