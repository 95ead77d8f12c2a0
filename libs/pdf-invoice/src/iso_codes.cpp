/*
 * Looks codes up by exact binary search, which needs both tables to stay sorted in ascending
 * order.
 */
#include "pdf_invoice/iso_codes.hpp"

namespace pdf_invoice::iso_codes {

bool is_valid_country(std::string_view code) { return std::binary_search(COUNTRIES.begin(), COUNTRIES.end(), code); }

bool is_valid_currency(std::string_view code) { return std::binary_search(CURRENCIES.begin(), CURRENCIES.end(), code); }

}  // namespace pdf_invoice::iso_codes
