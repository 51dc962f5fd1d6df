#pragma once

namespace tul {

/// Fills CertificateReg, CRLReg and the three X.509 registries. Only the first call does anything, from whichever
/// thread. Using certificates also needs the keys and hashes to be registered.
void RegisterCertificates();

}  // namespace tul
