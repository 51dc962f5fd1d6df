#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/core/date.h"

namespace tulGUI {

/// "DD.MM.YYYY hh:mm:ss"
std::string FormatDateText(const tul::Date& date);

/// Reads "d.m.y", which a blank and "h:", "h:m:" or "h:m:s" may follow. Nothing unless that is a moment which exists in
/// the years 2000 to 2500.
std::optional<tul::Date> ParseDateText(std::string_view text);

}  // namespace tulGUI
