// The hand-written XDP files of tests/fixtures/xfa.
#pragma once

#include <string>

#include "folivane_test/peer_tools.hpp"

namespace pdf_xfa_test {

// The path starts from FOLIVANE_SOURCE_DIR, not from the working directory; `name` is the bare
// file name with its extension, as in FIXTURES.
inline std::string fixture(const std::string& name) {
    return folivane_test::read_file(std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/xfa/" + name);
}

inline const char* const FIXTURES[] = {"packets-basic.xdp", "packets-no-declaration.xdp", "packets-latin1.xdp"};

}  // namespace pdf_xfa_test
