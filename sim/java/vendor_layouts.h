#pragma once

#include "sim/core/file_system.h"

namespace sim::java {

/// Files that the vendor applet makes under DF 5015 when it is personalised for PKCS#15.
namespace pkcs15_file {
inline constexpr uint16_t kApplication = 0x5015;
inline constexpr uint16_t kOdf = 0x5031;
inline constexpr uint16_t kTokenInfo = 0x5032;
inline constexpr uint16_t kPrKdf = 0x4401;
inline constexpr uint16_t kPuKdf = 0x4402;
inline constexpr uint16_t kSkdf = 0x4403;
inline constexpr uint16_t kCdf = 0x4404;
inline constexpr uint16_t kDodf = 0x4407;
inline constexpr uint16_t kAodf = 0x4408;
inline constexpr uint16_t kCertificateValues = 0x4304;
inline constexpr uint16_t kDataValues = 0x4444;
}  // namespace pkcs15_file

/// Files that it makes under DF 2001 for the zr profile.
namespace zr_file {
inline constexpr uint16_t kApplication = 0x2001;
inline constexpr uint16_t kDirectory = 0x0001;
inline constexpr uint16_t kTokenInfo = 0x0002;
}  // namespace zr_file

/// The five object directories are empty and 300 bytes long.
File Pkcs15Directory(const Pin& user, const Pin& so);
File ZrDirectory(const Pin& user, const Pin& so);

}  // namespace sim::java
