#pragma once

namespace tul {

/// Makes the library ready: registers the algorithms, the certificate types, and the cards and tokens of the set that
/// the setting CARD_TABLES names. Any thread may call it, any number of times; a later call changes something only if
/// the setting has changed. It does not load ATRList.ini.
void InitializeLibrary();

}  // namespace tul
