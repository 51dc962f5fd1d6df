#pragma once

#include <cstdint>
#include <string_view>

namespace tul {

/// SW1 · 256 + SW2.
using StatusWord = uint16_t;

/// The status words of ISO 7816-4 and of PC/SC part 10.
namespace sw {

inline constexpr StatusWord Ok = 0x9000;
inline constexpr StatusWord OkAlternative = 0x9001;  ///< Some cards report success with this.
inline constexpr StatusWord EndOfFile = 0x6282;
inline constexpr StatusWord NoTriesLeft = 0x63C0;
inline constexpr StatusWord PinPadTimeout = 0x6400;
inline constexpr StatusWord PinPadCancelled = 0x6401;
inline constexpr StatusWord MemoryFailure = 0x6581;
inline constexpr StatusWord WrongLength = 0x6700;
inline constexpr StatusWord IncompatibleFileStructure = 0x6981;
inline constexpr StatusWord SecurityNotSatisfied = 0x6982;
inline constexpr StatusWord PinBlocked = 0x6983;
inline constexpr StatusWord ReferenceDataUnusable = 0x6984;
inline constexpr StatusWord ConditionsNotSatisfied = 0x6985;
inline constexpr StatusWord CommandNotAllowed = 0x6986;
inline constexpr StatusWord WrongData = 0x6A80;
inline constexpr StatusWord FunctionNotSupported = 0x6A81;
inline constexpr StatusWord FileNotFound = 0x6A82;
inline constexpr StatusWord RecordNotFound = 0x6A83;
inline constexpr StatusWord NotEnoughMemory = 0x6A84;
inline constexpr StatusWord IncorrectP1P2 = 0x6A86;
inline constexpr StatusWord ReferenceNotFound = 0x6A88;
inline constexpr StatusWord FileExists = 0x6A89;
inline constexpr StatusWord WrongOffset = 0x6B00;
inline constexpr StatusWord InstructionNotSupported = 0x6D00;
inline constexpr StatusWord ClassNotSupported = 0x6E00;
inline constexpr StatusWord NoDiagnosis = 0x6F00;

constexpr uint8_t SW1(StatusWord status) {
    return static_cast<uint8_t>(status >> 8);
}
constexpr uint8_t SW2(StatusWord status) {
    return static_cast<uint8_t>(status);
}

constexpr bool IsSuccess(StatusWord status) {
    return status == Ok || status == OkAlternative;
}
/// 61xx: SW2 more bytes wait for GET RESPONSE.
constexpr bool HasMoreData(StatusWord status) {
    return SW1(status) == 0x61;
}
constexpr bool IsSuccessOrMoreData(StatusWord status) {
    return IsSuccess(status) || HasMoreData(status);
}
/// 63xx
constexpr bool IsWrongPin(StatusWord status) {
    return SW1(status) == 0x63;
}
/// 6Cxx: the card wants SW2 as Le.
constexpr bool IsWrongLe(StatusWord status) {
    return SW1(status) == 0x6C;
}
/// 65xx and 6Fxx: the card failed to carry the command out, for a reason that is its own and not the command's.
constexpr bool IsCardFailure(StatusWord status) {
    return SW1(status) == 0x65 || SW1(status) == 0x6F;
}
/// 6D00 and 6E00: nothing on the card takes the command, as where the application that would is no longer selected.
constexpr bool IsUnknownCommand(StatusWord status) {
    return status == InstructionNotSupported || status == ClassNotSupported;
}
/// The x of 63Cx; -1 for any other status.
constexpr int TriesLeft(StatusWord status) {
    return (status & 0xFFF0) == NoTriesLeft ? status & 0x0F : -1;
}

}  // namespace sw

/// Unless the status is a success, throws a SmartcardException that has it as its code.
void Require(StatusWord status, std::string_view what, std::string_view where);

}  // namespace tul
