#pragma once

#include "sim/core/native_card.h"
#include "sim/plusid/plusid.h"

/// A plusID 60 as it is delivered, T=0:
///
///     3F00      creating files in it needs the administrator PIN
///       C0B0    the device's data
///         C11C  5F8201 model, 5F8202 serial number, 5F8204 version, 5F8206 charge state, 5F8207 charge level,
///               5F8209 and 5F820A free memory, 5F820C capacity; anyone reads them
///         C11D  5F8306 the factor mode less 2; the administrator writes it
///       C001    the user PIN's record 7F46, which the administrator writes
///
/// The administrator PIN is 12345678 with 10 tries, the user PIN 123456 with 3; the device is in three-factor mode.
namespace sim::plusid {

inline constexpr std::string_view kHistoricalBytes = "80319473b0b180676759e001000100";
inline constexpr uint8_t kAdministratorPin = 0x00;
inline constexpr uint8_t kUserPin = 0x01;
inline constexpr std::string_view kAdministratorPinValue = "12345678";
inline constexpr std::string_view kUserPinValue = "123456";
inline constexpr std::string_view kModel = "plusID60";
inline constexpr std::string_view kVersion = "1.10.0";

inline constexpr uint16_t kDeviceData = 0xC0B0;
inline constexpr uint16_t kDeviceInformation = 0xC11C;
inline constexpr uint16_t kDeviceSettings = 0xC11D;
inline constexpr uint16_t kUserPinRecord = 0xC001;
inline constexpr uint32_t kFactorModeTag = 0x5F8306;

class PlusIdCard : public NativeCard {
public:
    PlusIdCard();

    PlusId& Os() { return static_cast<PlusId&>(App()); }
};

std::unique_ptr<PlusIdCard> MakeBlankCard();

}  // namespace sim::plusid
