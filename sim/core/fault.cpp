#include "sim/core/fault.h"

#include <algorithm>

namespace sim::fault {
namespace {

using Execute = std::function<Bytes()>;

Fault ChangeData(std::function<void(Bytes&)> change) {
    return [change = std::move(change)](const Execute& execute) {
        const Bytes answer = execute();
        Bytes data(answer.begin(), answer.end() - 2);
        change(data);
        return Join({data, ByteView(answer).last(2)});
    };
}

}  // namespace

Fault Pull() {
    return [](const Execute&) { return std::nullopt; };
}

Fault PullAfterwards() {
    return [](const Execute& execute) {
        execute();
        return std::nullopt;
    };
}

Fault Status(uint16_t status) {
    return Reply(BigEndian16(status));
}

Fault Reply(Bytes answer) {
    return [answer = std::move(answer)](const Execute&) { return answer; };
}

Fault Cut(size_t length) {
    return ChangeData([length](Bytes& data) { data.resize(std::min(length, data.size())); });
}

Fault Garble() {
    return ChangeData([](Bytes& data) {
        for (uint8_t& byte : data) byte = static_cast<uint8_t>(~byte);
    });
}

}  // namespace sim::fault
