#pragma once

namespace tul {

class ISCardOS;

/// Whether the security attributes of DF 1000 are those of a profile that has been locked. It selects that DF, under
/// the caller's transaction, and passes on the errors of doing so.
bool HasInitialAccessConditions(ISCardOS& os);

}  // namespace tul
