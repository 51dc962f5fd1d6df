#pragma once

#include <optional>

#include "lib/cards/token/scard_token.h"

namespace tul {

/// The base of the tokens on cards in the minidriver file layout: named directories and named files, which the card
/// knows only by their places in a directory table and a file table that it keeps. Both tables and the files lie in
/// the application D276000098C00001, file n of the file table as EF A200 + n, with the user PIN 81 and the SO PIN 82.
/// The base reads and writes the tables and the files there and finds a file by its names; it serves no keys or
/// certificates, and its token operations throw "function not supported.". Making files, keys and the administrator's
/// authentication are the subclasses', whose cards differ there.
class MiniDriverToken : public SCardToken {
public:
    /// Of the directory table.
    static constexpr size_t kDirectoryEntries = 16;
    static constexpr size_t kDirectoryEntrySize = 12;
    /// Of the file table.
    static constexpr size_t kFileEntries = 48;
    static constexpr size_t kFileEntrySize = 16;
    static constexpr size_t kCardInfoSize = 64;

    TokenState GetTokenState() override;
    int32_t GetSupportedKeyTypes() override;
    std::string GetProfileName() override;
    Blob GetTokenData() override;
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& certificate) override;
    void ResetAppletState(const Blob& data) override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    using SCardToken::WriteCertificate;
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    std::unique_ptr<IKey> WriteKey(const IKey& key) override;
    IKey& GetTokenKey(size_t index) override;
    size_t GetTokenKeyCount() override;
    CertificateEntry GetCertificate(size_t index) override;
    size_t GetCertificateCount() override;
    ITokenPIN& GetPIN(size_t index) override;
    size_t GetPINCount() override;
    ITokenPIN& GetUserPin() override { return *userPin_; }
    ITokenPIN& GetSOPin() override { return *soPin_; }

    // The minidriver operations. Those that a card may not have throw "ToDo!" unless the subclass gives them.
    virtual void AuthenticateChallenge(const Blob& response);
    virtual void ChangeAuthenticator(const Blob& newKey);
    /// Reads the directory table unless it is held already.
    virtual void LoadDirectoryTable();
    /// Reads the file table unless it is held already.
    virtual void LoadFileTable();
    /// Writes entry `index` of the held directory table to the card, which the caller has changed first.
    virtual void WriteDirectoryEntry(size_t index);
    /// Writes entry `index` of the held file table to the card, which the caller has changed first.
    virtual void WriteFileEntry(size_t index);
    /// Makes the file of file-table entry `index` with that size; the access kind chooses who may use it.
    virtual void CreateDataFile(size_t index, uint16_t size, int32_t access);
    /// The whole file of file-table entry `index`.
    virtual Blob ReadFileByIndex(size_t index);
    /// Writes the file of file-table entry `index` from its start.
    virtual void WriteFileByIndex(size_t index, const Blob& content);
    virtual void DeleteFileByIndex(size_t index);
    /// Whether the card holds a key pair of the key container `index`.
    virtual bool ContainerExists(size_t index);

    /// The identifier of the file of a file-table entry.
    static uint16_t FileIdentifier(size_t index);

    /// The entry of the file in the directory, both named without regard to case; nullopt if the tables hold none.
    /// The first used entry of that name decides, as names are unique across directories.
    std::optional<size_t> FindFile(std::string_view directory, std::string_view file) const;
    /// The named file, brought to the size that its entry records. Throws MiniDriverException "file not found" with
    /// the PC/SC code for one that the tables do not hold.
    Blob ReadFile(std::string_view directory, std::string_view file);
    /// The first 64 bytes of the root's "cardinfo", zero-filled; read once.
    const Blob& GetCardInfo();

protected:
    /// Reads both tables.
    explicit MiniDriverToken(ISCardOS& os);

    void SelectApplication();

private:
    /// Reads a table unless it is held already.
    void LoadTable(Blob& table, uint16_t fileId);
    void WriteEntry(const Blob& table, uint16_t fileId, size_t index, size_t size);

    std::unique_ptr<ITokenPIN> userPin_;
    std::unique_ptr<ITokenPIN> soPin_;
    Blob directoryTable_;
    Blob fileTable_;
    std::optional<Blob> cardInfo_;
};

/// Whether the card has the layout's tables: the MF, DF A000 and the directory table in it can be selected. It takes
/// no lock, and no error leaves it.
bool HasMiniDriverTables(ISCardOS& os);

}  // namespace tul
