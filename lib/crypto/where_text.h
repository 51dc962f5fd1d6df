#pragma once

#include <string>
#include <string_view>

namespace tul {

/// "Class::Operation", for code that throws on behalf of several classes.
inline std::string WhereText(std::string_view className, std::string_view operation) {
    return std::string(className).append("::").append(operation);
}

}  // namespace tul
