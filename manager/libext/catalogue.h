#pragma once

#include <string>
#include <string_view>

namespace manager {

/// An English text in the user's language, as UTF-8. The windows do this themselves for whole messages, captions, row
/// names and menu labels; call it for a node's label, a row's value and the pieces of a composed message.
std::string Translate(std::string_view english);

/// Until this is called, at start-up, texts stay as they are.
void UseCatalogue(std::string (*lookUp)(std::string_view english));

}  // namespace manager
