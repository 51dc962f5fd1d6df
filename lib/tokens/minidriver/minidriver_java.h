#pragma once

#include "lib/tokens/minidriver/minidriver_token.h"

namespace tul {

/// The minidriver layout on a Java card: both tables and the files in the application D276000098C00001, file n of the
/// file table as EF A200 + n. It reads and updates what is there; it makes no files or keys, and knows no
/// administrator key.
class MiniDriverJava : public MiniDriverToken {
public:
    /// Reads both tables.
    explicit MiniDriverJava(ISCardOS& os);

    ITokenPIN& GetUserPin() override { return *userPin_; }
    ITokenPIN& GetSOPin() override { return *soPin_; }
    using MiniDriverToken::WriteCertificate;
    void WriteCertificate(const Blob& /*certificate*/, const Blob& /*id*/, const Blob& /*label*/) override {}

    void AuthenticateChallenge(const Blob& /*response*/) override {}
    void ChangeAuthenticator(const Blob& /*newKey*/) override {}
    void LoadDirectoryTable() override;
    void LoadFileTable() override;
    void WriteDirectoryEntry(size_t index) override;
    void WriteFileEntry(size_t index) override;
    void CreateDataFile(size_t /*index*/, uint16_t /*size*/, int32_t /*access*/) override {}
    Blob ReadFileByIndex(size_t index) override;
    void WriteFileByIndex(size_t index, const Blob& content) override;
    void DeleteFileByIndex(size_t index) override;
    bool ContainerExists(size_t /*index*/) override { return false; }

    /// The identifier of the file of a file-table entry.
    static uint16_t FileIdentifier(size_t index);

private:
    void SelectApplication();
    /// Reads a table unless it is held already.
    void LoadTable(Blob& table, uint16_t fileId);
    void WriteEntry(const Blob& table, uint16_t fileId, size_t index, size_t size);

    std::unique_ptr<ITokenPIN> userPin_;
    std::unique_ptr<ITokenPIN> soPin_;
};

bool DetectMiniDriverJava(ISCardOS& os);
std::unique_ptr<SCardToken> CreateMiniDriverJava(ISCardOS& os);

}  // namespace tul
