// Running peer tools (qpdf, pdftoppm) as black boxes from tests.
#pragma once

#include <string>

#include "folivane_test/peer_tools.hpp"

namespace objkit_test {

using folivane_test::have_tool;
using folivane_test::read_file;
using folivane_test::RunResult;
using folivane_test::TempDir;
using folivane_test::write_file;

// Standard output only.
inline RunResult run_tool(const std::string& command) {
    return folivane_test::run_tool(command, folivane_test::Stderr::Discard);
}

}  // namespace objkit_test
