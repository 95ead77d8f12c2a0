// A stand-in loader for tests and comparison tools only.
//
// It reads the cross-reference chain with the section parser (startxref,
// /Prev, /XRefStm), parses every listed object at its offset, expands object
// streams, and falls back to a scan for "N G obj" headers when the chain
// cannot be read. It has none of the real reader's repair rules, limits or
// decryption and is not part of the library: the document reader replaces
// it, and nothing outside tests and bench tools may use it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "folivane_objkit/document.hpp"

namespace folivane_objkit_testing {

struct ScanLoad {
    folivane_objkit::document::Document document;
    std::size_t failed_objects = 0;  // listed objects that did not parse
    bool scanned = false;            // the chain was unusable; objects come from a scan
};

std::expected<ScanLoad, std::string> scan_load(std::span<const std::uint8_t> file);

}  // namespace folivane_objkit_testing
