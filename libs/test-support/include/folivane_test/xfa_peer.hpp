// The pdf.js XFA peer (tests/xfa-peer/xfa-peer.mjs under Node) as a black box.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"

namespace folivane_test {

// The peer's view of each file, in order, from one run over all of them:
// starting Node and pdf.js costs several times what a form does. A line that
// is no JSON, or a line missing because the run ended early, is a discarded
// value (is_discarded()), never taken for the peer's {"error": ...}.
inline std::vector<nlohmann::json> xfa_peer_read(const std::string& peer_dir,
                                                 const std::vector<std::filesystem::path>& files) {
    std::string command = "node " + peer_dir + "/xfa-peer.mjs";
    for (const auto& f : files) command += " " + f.string();
    const auto r = run_tool(command, Stderr::Discard);
    std::vector<nlohmann::json> shown;
    std::istringstream lines(r.output);
    std::string line;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!std::getline(lines, line)) line.clear();
        shown.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return shown;
}

}  // namespace folivane_test
