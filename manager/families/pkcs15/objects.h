#pragma once

#include "lib/pkcs15/pkcs15_token.h"
#include "manager/shell/token.h"

namespace manager {

class PKCS15GenToken;

// Directory objects. They show later changes, and stay valid after their deletion.
using KeyObject = std::shared_ptr<const tul::PKCS15PrivateKeyObject>;
using SecretKeyObject = std::shared_ptr<const tul::PKCS15SecretKeyObject>;
using CertificateObject = std::shared_ptr<const tul::PKCS15CertificateObject>;
using DataObject = std::shared_ptr<const tul::PKCS15DataObject>;

}  // namespace manager
