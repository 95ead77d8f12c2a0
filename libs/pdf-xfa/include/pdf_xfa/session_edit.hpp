// What an XFA session takes and gives back when a user fills a field: the
// value to store, what a commit did, what writing into the document did, and
// the hook through which the JavaScript runtime reaches a session.
//
// The session itself (session.hpp) declares the operations; this header holds
// the records so that callers and the runtime can name them without the whole
// session.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pdf_xfa/dynamic/report.hpp"
#include "pdf_xfa/error.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::session {

// A value a caller writes into one field. The texts are borrowed for the
// call that takes the value.
struct WriteText {
    std::string_view text;
};
struct WriteCheckbox {
    bool checked = false;
};
struct WriteRadio {
    // The chosen member's on value.
    std::string_view on_value;
};
using XfaWriteValue = std::variant<WriteText, WriteCheckbox, WriteRadio>;

// The diagnostic form: Text("a\"b"), Checkbox(true), Radio("B").
std::string write_value_debug(const XfaWriteValue& value);

// What `set_value` stored.
struct SetValueOutcome {
    // The normalised text.
    std::string value;
    // The data DOM was written.
    bool persisted_to_datasets = false;
    friend bool operator==(const SetValueOutcome&, const SetValueOutcome&) = default;
};

struct CommitOutcome {
    std::string value;
    bool persisted_to_datasets = false;
    // Made by the field's scripts; empty when no scripts ran.
    std::vector<dynamic::PresenceChange> presence_changes;
    // Executed JavaScript scripts of the episode; 0 when none ran.
    std::uint64_t scripts_executed = 0;
    std::uint64_t page_count_before = 0;
    std::uint64_t page_count_after = 0;
    bool interactive = false;
    friend bool operator==(const CommitOutcome&, const CommitOutcome&) = default;
};

struct WriteOutcome {
    // Form-packet edits applied; 0 when the form packet was not touched.
    std::size_t form_edits_applied = 0;
    // Presence values written into the form packet (a new packet when the
    // document had none): what scripts hid or showed since the session opened.
    std::size_t presence_edits_applied = 0;
    // The datasets packet was patched in place (false: regenerated).
    bool datasets_patched = false;
    friend bool operator==(const WriteOutcome&, const WriteOutcome&) = default;
};

// One data step: an element's name and its index among the earlier
// same-named siblings (groups and element values).
using DataPath = std::vector<std::pair<std::string, std::size_t>>;

// The steps from the data root down to `node`, root first; none without a
// root, for a node outside the root's tree, or for a value made from an
// attribute (no element holds it).
std::optional<DataPath> data_path_of(const xfa_dom_resolver::data_dom::DataDom& dom,
                                     xfa_dom_resolver::data_dom::DataNodeId node);

// Event kinds of a changed field in an episode, as the runtime numbers them.
inline constexpr std::uint8_t EPISODE_EVENT_CHANGE = 0;
inline constexpr std::uint8_t EPISODE_EVENT_CLICK = 1;

// The field a user changed, with its events in the order they run.
struct EpisodeChange {
    xfa_layout_engine::form::FormNodeId field = 0;
    std::vector<std::uint8_t> events;
};

// What the session knows beyond the form, for $data, $record and
// xfa.host.numPages: borrowed for the episode.
struct EpisodeContext {
    const xfa_dom_resolver::data_dom::DataDom* data = nullptr;
    std::optional<std::uint32_t> page_count;
};

struct EpisodeResult {
    dynamic::InteractiveOutcome outcome;
    dynamic::XfaScriptReport report;
};

// A sandboxed JavaScript runtime as a session uses it: one per episode,
// dropped after it.
class InteractiveRuntime {
public:
    virtual ~InteractiveRuntime() = default;
    // Whether the engine booted; a runtime whose engine did not would answer
    // every script with an error, so the session stays non-interactive.
    virtual bool engine_usable() const = 0;
    // One interactive episode over the form: the changed field's events,
    // then each activity for every node with scripts, then the calculate
    // passes.
    virtual std::expected<EpisodeResult, error::XfaError> run_episode(xfa_layout_engine::form::FormTree& tree,
                                                                      xfa_layout_engine::form::FormNodeId root,
                                                                      const std::optional<EpisodeChange>& changed,
                                                                      std::span<const std::string_view> activities,
                                                                      const EpisodeContext& context) = 0;
};

// Makes a fresh runtime, or none when none can be made.
using InteractiveRuntimeFactory = std::function<std::unique_ptr<InteractiveRuntime>()>;

// Installed once by the JavaScript runtime's library; an empty function
// removes it. Until one is installed, no session becomes interactive.
void install_interactive_runtime_factory(InteractiveRuntimeFactory factory);
// A runtime from the installed factory; none without one.
std::unique_ptr<InteractiveRuntime> make_interactive_runtime();

}  // namespace pdf_xfa::session
