#include "manager/libext/catalogue.h"

namespace manager {
namespace {

std::string (*catalogue)(std::string_view) = nullptr;

}  // namespace

std::string Translate(std::string_view english) {
    return catalogue ? catalogue(english) : std::string(english);
}

void UseCatalogue(std::string (*lookUp)(std::string_view)) {
    catalogue = lookUp;
}

}  // namespace manager
