#include "pkcs11/families/card/card_token.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/status_words.h"
#include "lib/pkcs15/card_files.h"

namespace PKCS11 {

CK_RV PinErrors::ofCurrentException() const {
    try {
        throw;
    } catch (const tul::PinLenRangeException&) {
        return badLength;
    } catch (const tul::PinLockedException&) {
        return locked;
    } catch (const tul::SmartcardException& error) {
        // The card or its reader failed: it said nothing of the PIN, whatever the operation makes of its refusals.
        if (tul::IsDeviceFailure(error)) return CKR_DEVICE_ERROR;
        if (error.code() == tul::sw::PinPadCancelled) return cancelled;
        return dynamic_cast<const tul::InvalidPinException*>(&error) ? wrong : other;
    } catch (...) {
        // An error that is not the card's: the operation's own code for a failure.
        return other;
    }
}

int32_t PinCounter::tries() const {
    constexpr int32_t kLow = 2;
    if (!wrong_) return -1;
    return left_ < 0 ? kLow : std::min(left_, kLow);
}

void PinCounter::noteRefusal() {
    try {
        throw;
    } catch (const tul::PinLockedException&) {
        wrong_ = true;
        left_ = 0;
    } catch (const tul::InvalidPinException& error) {
        wrong_ = true;
        left_ = tul::sw::TriesLeft(static_cast<tul::StatusWord>(error.code()));
    } catch (...) {
        // Neither a length that the card can't hold nor a failure of the card says anything of the counter.
    }
}

void CardToken::requireOffered(tul::TokenCalls call) const {
    if (refuses(call)) NotSupported();
}

CK_FLAGS CardToken::refusedFunctions(CK_MECHANISM_TYPE type) const {
    CK_FLAGS refused = type == CKM_RSA_X_509 ? traits_.refusedRawRSA : 0;
    if (refuses(call::CreateSecretKey)) refused |= mechanism_flags::Wraps;
    if (refuses(call::GenerateKey)) refused |= CKF_GENERATE;
    if (refuses(call::GenerateKeyPair)) refused |= CKF_GENERATE_KEY_PAIR;
    return refused;
}

void CardToken::addRSAMechanisms(const RSASizes& sizes) {
    const MechanismTypes signing = mechanisms::RSASigning();
    addMechanisms({signing.front()}, sizes.pkcs);
    addMechanisms(MechanismTypes(signing.begin() + 1, signing.end()), sizes.others);
    addMechanisms({CKM_RSA_X_509}, sizes.others);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, sizes.generation);
}

void CardToken::addRSASigningMechanisms(tul::SizeRange keySizes) {
    addMechanisms(mechanisms::RSASigning(), keySizes);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, keySizes);
}

void CardToken::addPlainRSAMechanisms(tul::SizeRange keySizes) {
    using namespace mechanism_flags;
    addMechanisms({CKM_RSA_PKCS}, keySizes, CKF_HW | Signs | Enciphers);
    addMechanisms({CKM_RSA_PKCS_KEY_PAIR_GEN}, keySizes);
}

void CardToken::addDESMechanisms(tul::SizeRange des3KeySizes) {
    constexpr tul::SizeRange kDES{8, 8};
    addMechanisms({CKM_DES3_KEY_GEN}, des3KeySizes);
    addMechanisms(mechanisms::DES3(), des3KeySizes);
    addMechanisms({CKM_DES_KEY_GEN}, kDES);
    addMechanisms(mechanisms::DES(), kDES);
}

void CardToken::setPinLengths(tul::SizeRange lengths) {
    tokenInfo_.ulMinPinLen = lengths.min;
    tokenInfo_.ulMaxPinLen = lengths.max;
}

CK_TOKEN_INFO CardToken::getTokenInfo() {
    if (traits_.reportsFreeMemory) {
        tokenInfo_.ulFreePublicMemory = 0;
        tokenInfo_.ulFreePrivateMemory = std::max(card_->GetCardOS().GetFreeMemory(), 0);
    }
    return TulToken::getTokenInfo();
}

int32_t CardToken::getUserPinTries() {
    const int32_t tries = TulToken::getUserPinTries();
    return tries < 0 ? userPinCounter_.tries() : tries;
}

int32_t CardToken::getSOPinTries() {
    const int32_t tries = TulToken::getSOPinTries();
    return tries < 0 ? soPinCounter_.tries() : tries;
}

namespace {

/// Presents a PIN, and maps what goes wrong by `errors`; but the card's failure, a card that takes no such command
/// where it is sent (an applet that has lost its selection), or a card that has gone, is no refusal of the PIN, and is
/// CKR_DEVICE_ERROR.
template <class Action>
void LogIn(const PinErrors& errors, Action action) {
    try {
        action();
    } catch (const tul::SmartcardException& error) {
        const bool failed = tul::pkcs15::IsReaderError(error) || tul::pkcs15::IsCardFailure(error) ||
                            tul::sw::IsUnknownCommand(static_cast<tul::StatusWord>(error.code()));
        throw PKCS11Exception(failed ? CKR_DEVICE_ERROR : errors.ofCurrentException());
    } catch (...) {
        throw PKCS11Exception(errors.ofCurrentException());
    }
}

}  // namespace

void CardToken::loginUserOnCard(const Blob& pin) {
    requireFittingPin(pin);
    LogIn(traits_.loginErrors, [&] { userPinCounter_.check([&] { card_->VerifyUserPin(pin); }); });
}

void CardToken::requireFittingPin(const Blob& pin) const {
    // A PIN that the card can't hold is refused before the card may count it as a wrong one.
    if (tooLongAPin(pin.size())) throw PKCS11Exception(CKR_PIN_LEN_RANGE);
}

void CardToken::loginSOOnCard(const Blob& pin) {
    if (!traits_.verifiesSOPin) return;
    LogIn(traits_.soLoginErrors, [&] { soPinCounter_.check([&] { card_->VerifySOPin(pin); }); });
}

void CardToken::logout() {
    forgetLogin();
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { card_->ResetSecurityState(); });
}

void CardToken::initPIN(const Blob& pin) {
    requireOffered(call::InitPIN);
    if (soPin_.empty()) throw PKCS11Exception(CKR_USER_NOT_LOGGED_IN);
    bool refused = false;
    traits_.initPinErrors.run([&] {
        try {
            soPinCounter_.check([&] { card_->UnlockUserPin(soPin_, pin); });
        } catch (const tul::SmartcardException& error) {
            if (traits_.blockingPins[0].empty() || error.code() != tul::sw::ConditionsNotSatisfied) throw;
            refused = true;
        }
    });
    if (refused) {
        blockUserPin();
        PinErrors::AllAs(CKR_FUNCTION_FAILED).run([&] {
            soPinCounter_.check([&] { card_->UnlockUserPin(soPin_, pin); });
        });
    }
    userPinCounter_ = {};  // The card counts again from the start.
    if (isUserLoggedIn()) userPin_ = pin;
}

void CardToken::blockUserPin() {
    // Enough for any retry counter; a card that never blocks must not keep the call going for ever.
    constexpr int kMostTries = 64;
    for (const std::string_view value : traits_.blockingPins) {
        for (int tries = 0; tries < kMostTries; ++tries) {
            try {
                card_->VerifyUserPin(Blob(value));
                break;  // It was the PIN: the next value is not.
            } catch (const tul::PinLockedException&) {
                return;
            } catch (const tul::InvalidPinException&) {
                // One try fewer.
            } catch (...) {
                throw PKCS11Exception(traits_.initPinErrors.ofCurrentException());
            }
        }
    }
    throw PKCS11Exception(CKR_FUNCTION_FAILED);
}

void CardToken::setPIN(const Blob& oldPin, const Blob& newPin) {
    requireOffered(call::SetPIN);
    const bool tooLong =
        traits_.unboundedWithoutMaxPinLen ? tooLongAPin(newPin.size()) : newPin.size() > tokenInfo_.ulMaxPinLen;
    const bool outOfRange = newPin.size() < tokenInfo_.ulMinPinLen || tooLong;
    if (traits_.checksNewPinLength && outOfRange) throw PKCS11Exception(CKR_PIN_LEN_RANGE);
    traits_.changePinErrors.run([&] { userPinCounter_.check([&] { card_->ChangeUserPin(oldPin, newPin); }); });
    if (isUserLoggedIn()) {
        userPin_ = newPin;
    } else if (!isSOLoggedIn()) {
        // The card takes the old PIN as a login, which a public session must not leave behind.
        AllErrorsAs(CKR_DEVICE_ERROR, [&] { card_->ResetSecurityState(); });
    }
}

void CardToken::setSOPIN(const Blob& oldPin, const Blob& newPin) {
    requireOffered(call::SetSOPIN);
    traits_.changePinErrors.run([&] { soPinCounter_.check([&] { card_->ChangeSOPin(oldPin, newPin); }); });
    soPin_ = newPin;
}

void CardToken::seedRandom(ByteView seed) {
    requireOffered(call::SeedRandom);
    if (!traits_.seedsApplet) return TulToken::seedRandom(seed);
    card_->ResetAppletState(Blob(seed.first(std::min(seed.size(), tul::apdu::kMaxData))));
}

void CardToken::generateRandom(std::span<uint8_t> buffer) {
    requireOffered(call::GenerateRandom);
    if (!traits_.usesCardRandom) return TulToken::generateRandom(buffer);
    // Cards answer with more or fewer bytes than they were asked for.
    while (!buffer.empty()) {
        const Blob bytes = LibraryErrorsAs(CKR_DEVICE_ERROR, nullptr, [&] { return card_->GetRandom(buffer.size()); });
        if (bytes.empty()) throw PKCS11Exception(CKR_DEVICE_ERROR);
        const size_t count = std::min(bytes.size(), buffer.size());
        std::copy_n(bytes.begin(), count, buffer.begin());
        buffer = buffer.subspan(count);
    }
}

std::unique_ptr<MechanismKeygen> CardToken::createKeyPairGenerator(const CK_MECHANISM& mechanism) {
    requireOffered(call::GenerateKeyPair);
    return TulToken::createKeyPairGenerator(mechanism);
}

std::unique_ptr<MechanismKeygen> CardToken::createKeyGenerator(const CK_MECHANISM& mechanism) {
    requireOffered(call::GenerateKey);
    return TulToken::createKeyGenerator(mechanism);
}

bool CardToken::admit(tul::TokenCalls call, Template attributes) const {
    requireOffered(call);
    return TemplateIsTrue(CKA_TOKEN, attributes);
}

std::unique_ptr<Storage> CardToken::createPublicKey(Template attributes) {
    requireOffered(call::CreatePublicKey);
    return TulToken::createPublicKey(attributes);
}

std::unique_ptr<Storage> CardToken::createPrivateKey(Template attributes) {
    return admit(call::CreatePrivateKey, attributes) ? writePrivateKey(attributes)
                                                     : TulToken::createPrivateKey(attributes);
}

std::unique_ptr<Storage> CardToken::createCertificate(Template attributes) {
    return admit(call::CreateCertificate, attributes) ? writeCertificate(attributes)
                                                      : TulToken::createCertificate(attributes);
}

std::unique_ptr<Storage> CardToken::createData(Template attributes) {
    return admit(call::CreateData, attributes) ? writeData(attributes) : TulToken::createData(attributes);
}

std::unique_ptr<Storage> CardToken::createSecretKey(Template attributes) {
    return admit(call::CreateSecretKey, attributes) ? writeSecretKey(attributes)
                                                    : TulToken::createSecretKey(attributes);
}

}  // namespace PKCS11
