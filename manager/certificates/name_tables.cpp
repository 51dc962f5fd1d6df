/*
 * Picks one text of a pair and converts it for display.
 */
#include "manager/certificates/name_tables.h"

#include "lib/core/text.h"

std::string NamePair::operator[](NameLanguage language) const {
    return tul::Utf8ToLatin1(language == NameLanguage::German ? german_ : english_).value();
}
