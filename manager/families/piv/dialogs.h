#pragma once

#include "manager/dialogs/data_entry.h"
#include "manager/dialogs/key_entry.h"

namespace manager {

/// Offers the keys of the four slots by their names, with 1024 bits and, if that is the card's largest size, 2048.
struct PIVKeyPairGenDlg : KeyPairRequest {
    explicit PIVKeyPairGenDlg(size_t largestKeySize);
};

/// Takes the new value from a file, too.
struct PIVUpdateDataDlg : DataUpdateRequest {
    PIVUpdateDataDlg(std::string name, tul::Blob oldValue)
        : DataUpdateRequest{.label = std::move(name), .value = std::move(oldValue), .offersFile = true} {}
};

}  // namespace manager
