#pragma once

#include "lib/tables/library.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "tests/support/sandbox.h"
#include "tests/support/software_tpm.h"

namespace test {

/// Points the library at the software TPM, gives the TPM an owner, and makes a TPM user of this account with that
/// password. The module is not yet initialised.
inline void PrepareTpmUser(const Sandbox& sandbox, const SoftwareTpm& tpm, const char* password) {
    sandbox.Set("TSS_LIBRARY", tpm.LibraryPath());
    tul::InitializeLibrary();
    {
        const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
        dynamic_cast<tul::TSSToken&>(*token).TakeOwnership(tul::TpmSecret("owner"));
    }
    const std::unique_ptr<tul::IToken> token = tul::OpenTSSSlot()->CreateToken();
    dynamic_cast<tul::TSSToken&>(*token).CreateTPMUser(platform::Accounts::Get().Current()->name,
                                                       tul::TpmSecret(password));
}

}  // namespace test
