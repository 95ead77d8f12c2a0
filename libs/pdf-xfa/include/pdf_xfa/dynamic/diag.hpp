// The diagnostic records of a script run: failed name resolutions, instance
// writes and FormCalc presence writes, kept only while runtime diagnostics
// are on ("XFA_RUNTIME_DIAG" exactly "1") and each capped at 200 entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::dynamic {

using xfa_layout_engine::form::FormNodeId;

// How many entries each diagnostic list takes before it drops the rest.
inline constexpr std::size_t DIAG_LOG_CAP = 200;

// One failed resolution.
struct SomFailEntry {
    // The name or path as the script gave it.
    std::string path;
    // "resolve_node:NoMatch", ...
    std::string label;
    // Empty when the script had none.
    std::string activity;
    std::uint64_t script_index = 0;
    friend bool operator==(const SomFailEntry&, const SomFailEntry&) = default;
};

// One instance-manager write.
struct InstanceWriteEntry {
    std::string activity;
    std::string parent_name;
    std::string run_name;
    std::uint64_t script_index = 0;
    FormNodeId parent = 0;
    std::uint64_t count_before = 0;
    std::uint64_t count_after = 0;
    friend bool operator==(const InstanceWriteEntry&, const InstanceWriteEntry&) = default;
};

// One presence write made by FormCalc.
struct PresenceMutationEntry {
    // Always empty: FormCalc writes carry no activity of their own.
    std::string activity;
    std::string node_name;
    std::string old_presence;
    std::string new_presence;
    // Always 0.
    std::uint64_t script_index = 0;
    FormNodeId node = 0;
    friend bool operator==(const PresenceMutationEntry&, const PresenceMutationEntry&) = default;
};

// "XFA_RUNTIME_DIAG" is exactly "1", read at every call.
bool runtime_diag_enabled();

// The calling thread's presence-mutation log: present only while a driver
// run with diagnostics installs it. Each thread has its own, so runs on
// different threads never see each other's entries.
void install_presence_mutation_log();
std::optional<std::vector<PresenceMutationEntry>> take_presence_mutation_log();
// Appends when the log is installed and holds fewer than 200 entries.
void record_presence_mutation(PresenceMutationEntry entry);

}  // namespace pdf_xfa::dynamic
