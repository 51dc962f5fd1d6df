#pragma once

#include "sim/core/minidriver.h"
#include "sim/java/java_card.h"

/// An applet that keeps the minidriver card layout in ISO 7816-4 files, issued by the simulator
/// (`IssueJavaMinidriver`) and selected after every reset, so that the master file answers at once:
///
///     3F00
///       A000              the application, named D276000098C00001; PINs 81 (user, 123456, 3 tries) and 82 (SO,
///                         12345678, 10 tries, which unblocks the user PIN)
///         A001            the directory table: 16 entries of 12 bytes (in use, 00, the name ended by 00): the root
///                         directory and "mscp"
///         A002            the file table: 48 entries of 16 bytes (in use, 00, the directory, the name ended by 00,
///                         the size in two bytes, least significant first): cardid, cardcf, cardapps, cardinfo in
///                         the root, cmapfile in mscp
///         A200 + n        the file of entry n
///
/// Everyone reads; the tables and the files are written and deleted after either PIN. The applet keeps no keys.
namespace sim::java {

class MinidriverApplet : public Applet {
public:
    static constexpr std::string_view kAid = "f04b454c56414d44";

    explicit MinidriverApplet(Host host);
};

inline constexpr std::string_view kMinidriverAid = "d276000098c00001";
inline constexpr uint8_t kMinidriverUserPin = 0x81;
inline constexpr uint8_t kMinidriverSoPin = 0x82;
inline constexpr std::string_view kMinidriverCardId = "4b454c5641524d440000000000000001";

/// The files of the layout as the simulator writes it, in the order of the file table.
std::vector<minidriver::File> MinidriverFiles();

std::unique_ptr<JavaCard> IssueJavaMinidriver();

}  // namespace sim::java
