#pragma once

#include "lib/tokens/minidriver/minidriver_token.h"

namespace tul {

/// The minidriver layout on a Java card. It reads and updates what is there; it makes no files or keys, and knows no
/// administrator key.
class MiniDriverJava : public MiniDriverToken {
public:
    /// Reads both tables.
    explicit MiniDriverJava(ISCardOS& os) : MiniDriverToken(os) {}

    using MiniDriverToken::WriteCertificate;
    void WriteCertificate(const Blob& /*certificate*/, const Blob& /*id*/, const Blob& /*label*/) override {}

    void AuthenticateChallenge(const Blob& /*response*/) override {}
    void ChangeAuthenticator(const Blob& /*newKey*/) override {}
    void CreateDataFile(size_t /*index*/, uint16_t /*size*/, int32_t /*access*/) override {}
    bool ContainerExists(size_t /*index*/) override { return false; }
};

bool DetectMiniDriverJava(ISCardOS& os);
std::unique_ptr<SCardToken> CreateMiniDriverJava(ISCardOS& os);

}  // namespace tul
