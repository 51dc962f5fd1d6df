#pragma once

#include "lib/tokens/zr/zr_profile.h"

namespace manager {

class qvToken;

/// A node's way to its object on a zr card: an entry in the directory of the application that was selected when this
/// was made. Each operation selects that application again, and throws what the card library throws.
class RecordHandle {
public:
    RecordHandle(qvToken& token, size_t index);

    qvToken& GetToken() const { return *token_; }
    size_t GetIndex() const { return index_; }
    bool IsInSelectedApplication() const;

    tul::zrProfile& Open() const;
    /// Also has the card verify the cached PIN.
    tul::zrProfile& OpenForWriting() const;

    tul::ProfileDirectoryEntry GetEntry() const { return Open().GetDirectoryEntry(index_); }
    /// The library token's key for a private or a secret key; null if it has none.
    tul::IKey* FindCardKey() const;
    void Delete() const { OpenForWriting().DeleteObj(index_); }

private:
    qvToken* token_;
    int application_;
    size_t index_;
};

}  // namespace manager
