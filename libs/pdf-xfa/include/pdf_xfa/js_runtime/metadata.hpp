// The counters of a script run and the diagnostic lists beside them. The
// bindings count the script in progress, the runtime adds each script's
// counts into its total, and the driver reports the total; every increment
// and every addition saturates, so a hostile form cannot wrap a counter.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_xfa/dynamic/diag.hpp"

namespace pdf_xfa::js_runtime {

// The 38 counters in their fixed order: the order is the only coupling
// between the producers and the trace that lists them.
#define PDF_XFA_RUNTIME_COUNTERS(X)   \
    X(js_executed)                    \
    X(js_runtime_errors)              \
    X(js_timeouts)                    \
    X(js_oom)                         \
    X(js_host_calls)                  \
    X(js_mutations)                   \
    X(js_instance_writes)             \
    X(js_list_writes)                 \
    X(js_binding_errors)              \
    X(js_resolve_failures)            \
    X(js_data_reads)                  \
    X(js_unsupported_host_calls)      \
    X(js_probe_skips)                 \
    X(variables_scripts_collected)    \
    X(variables_data_items_collected) \
    X(script_objects_registered)      \
    X(script_objects_register_failed) \
    X(script_objects_subform_scoped)  \
    X(som_lookups_total)              \
    X(som_lookup_successes)           \
    X(som_lookup_failures)            \
    X(som_lookup_ambiguous)           \
    X(som_subform_scripts_exposed)    \
    X(som_occur_path_refs)            \
    X(occur_lookups_total)            \
    X(occur_lookup_successes)         \
    X(occur_lookup_failures)          \
    X(occur_property_reads)           \
    X(occur_property_writes)          \
    X(occur_min_writes)               \
    X(occur_max_writes)               \
    X(occur_mutations_captured)       \
    X(occur_mutations_applied)        \
    X(occur_mutations_skipped)        \
    X(occur_application_ambiguous)    \
    X(occur_application_targets)      \
    X(som_data_root_hits)             \
    X(som_items_path_hits)

struct RuntimeMetadata {
#define PDF_XFA_COUNTER_FIELD(name) std::uint64_t name = 0;
    PDF_XFA_RUNTIME_COUNTERS(PDF_XFA_COUNTER_FIELD)
#undef PDF_XFA_COUNTER_FIELD

    static constexpr std::size_t COUNT = 38;

    // Adds every counter of `other` into the same counter here, saturating.
    void accumulate(const RuntimeMetadata& other);
    // Moves the counters out and leaves this instance all zero.
    RuntimeMetadata take();

    // The counters as a list, in their order, and their names alike.
    std::array<std::uint64_t, COUNT> values() const;
    static const std::array<std::string_view, COUNT>& names();

    friend bool operator==(const RuntimeMetadata&, const RuntimeMetadata&) = default;
};

// counter + 1, saturating at the largest value.
inline void bump(std::uint64_t& counter, std::uint64_t by = 1) {
    counter = (counter > UINT64_MAX - by) ? UINT64_MAX : counter + by;
}

// What `take_diag_logs` hands over: the failed resolutions, then the
// instance writes.
struct RuntimeDiagLogs {
    std::vector<dynamic::SomFailEntry> som_failures;
    std::vector<dynamic::InstanceWriteEntry> instance_writes;
    friend bool operator==(const RuntimeDiagLogs&, const RuntimeDiagLogs&) = default;
};

}  // namespace pdf_xfa::js_runtime
