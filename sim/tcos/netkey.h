#pragma once

#include "sim/tcos/layout.h"

/// The TCOS 2 layouts that their issuer writes and nothing of ours does, issued by the simulator. Each key is a
/// 1024-bit RSA key with a self-signed certificate; every PIN is 123456 with 3 tries, the PUK 12345678 with 10.
///
/// The NetKey cards:
///
///     3F00                 EF 2F00 (EF.DIR: an application template for each application), EF 2F02 (5A, serial)
///       5000               the NetKey application D2760000030102
///       5100               the SigG application D27600006601
///         4531, 45B1       records: 81 81 80 and the modulus, then 82 81 03 and the exponent, of keys 80 and 81
///         C000             the certificate of key 80; C200 that of key 81, as SEQUENCE {OID, certificate}
///         4331-4334,       free certificate files of kFreeCertificateSize bytes, filled with FF; B000 likewise
///         43B1-43B4
///       5200               the additional application D2760001050002 (E4): key 83 in record EF 4E03, its
///                          certificate in EF 4352
///
/// | layout | applications | PINs (local 81 and 80 unblocked by 81; global 00 by PUK 01) | the keys take |
/// |---|---|---|---|
/// | old  | NetKey            | 81, 80 of the application            | 81 |
/// | PKS  | SigG              | 81, 80 of the application            | 81 |
/// | 2000 | NetKey            | global 00 and PUK 01; 81, 80         | 00 |
/// | E4   | NetKey, SigG, additional | global 00 and PUK 01; 81, 80 of NetKey; 81 of SigG | 00; SigG's 81 in SigG |
///
/// Key 80 signs a DigestInfo without MSE; key 81 (and 83) after MSE C1 B8 with PSO 80 84. The PINs 81 and 80 of
/// NetKey or PKS may also create and write certificate files in their application, as may PIN 00.
///
/// The eTrust card has no EF.DIR: EF 2F02, the signature application D27600006601 (key 81, which signs without MSE,
/// its certificate in C000, a second certificate in C00E), and the applications named DF02 and DF03 (key 80 each,
/// certificates in 8220 and 8320); each application has its own PIN 81.
namespace sim::tcos {

enum class NetKeyLayout { Old, Pks, Y2000, E4 };

inline constexpr std::string_view kNetKeyAid = "d2760000030102";
inline constexpr std::string_view kSigGAid = "d27600006601";
inline constexpr std::string_view kAdditionalAid = "d2760001050002";
inline constexpr std::string_view kSerialNumber = "80490100000000694027";
inline constexpr size_t kFreeCertificateSize = 2048;

std::unique_ptr<NativeCard> IssueNetKey(NetKeyLayout layout);
std::unique_ptr<NativeCard> IssueEtrust();

}  // namespace sim::tcos
