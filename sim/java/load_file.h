#pragma once

#include "sim/core/archive.h"

namespace sim::java {

/// What a simulated card looks at in a GlobalPlatform load file: the Header and Applet components of its CAP file.
struct Package {
    /// From the first bytes of a load file, without `applets`. Refuses with `sw::WrongData` or `sw::WrongLength`.
    static Package FromHeader(ByteView start);
    /// From a whole load file, whose lengths must all agree.
    static Package FromLoadFile(ByteView loadFile);

    /// A load file of exactly `size` bytes that describes this package and holds no code.
    Bytes ToLoadFile(size_t size) const;

    void Persist(Archive& archive) { archive(aid, applets); }

    Bytes aid{};
    std::vector<Bytes> applets{};
    /// CAP format 2.1 or 2.2.
    uint8_t capMinor = 1;
    uint8_t versionMinor = 0;
};

}  // namespace sim::java
