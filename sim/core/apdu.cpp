#include "sim/core/apdu.h"

namespace sim {

Command Command::Parse(ByteView apdu) {
    constexpr size_t kHeaderSize = 4;
    constexpr size_t kExtendedLeMax = 65536;

    Cursor in(apdu);
    Command command{in.U8(), in.U8(), in.U8(), in.U8()};
    if (in.Left() == 0) return command;

    command.extended = in.Left() > 1 && apdu[kHeaderSize] == 0;
    if (command.extended) in.U8();
    const auto readLength = [&]() -> size_t { return command.extended ? in.U16() : in.U8(); };

    if (in.Left() > (command.extended ? 2U : 1U)) {
        command.data = in.Take(readLength());
        Require(!command.data.empty(), sw::WrongLength);
    }
    if (in.Left() > 0) {
        const size_t le = readLength();
        command.le = le != 0 ? le : command.extended ? kExtendedLeMax : kShortLeMax;
    }
    in.ExpectEnd();
    return command;
}

}  // namespace sim
