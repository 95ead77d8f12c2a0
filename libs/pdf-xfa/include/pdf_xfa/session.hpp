// The interactive state of one XFA form: the document bytes, its packets,
// the merged form with the data it is bound to, the layout, and the list of
// fillable fields the user interface shows and every edit starts from.
//
// Application commands open a fresh session from the current document bytes
// for each XFA command and drop it afterwards, so a session is short-lived
// and owned by one caller at a time; it has no locking of its own.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_xfa/datasets_writeback.hpp"
#include "pdf_xfa/dynamic/report.hpp"
#include "pdf_xfa/error.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/session_edit.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace pdf_xfa::session {

using error::XfaError;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;
using xfa_layout_engine::layout::LayoutDom;

// The numbering is the merger's `ui_kind` byte.
enum class XfaFieldType : std::uint8_t {
    Text = 0,
    Checkbox = 1,
    RadioGroup = 2,
    Button = 3,
    Dropdown = 4,
    Signature = 5,
    DateTime = 6,
    Numeric = 7,
    Password = 8,
    Image = 9,
    Barcode = 10,
};
// "Text", "Checkbox", ...; "Unknown" for a byte outside the list.
std::string_view field_type_name(XfaFieldType type);

// Page coordinates in points, origin at the top left, y growing downwards.
struct XfaRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const XfaRect&, const XfaRect&) = default;
};

struct XfaFieldOption {
    std::string display;
    std::string save;
    friend bool operator==(const XfaFieldOption&, const XfaFieldOption&) = default;
};

struct XfaWidget {
    // Set for the widgets of radio-group members.
    std::optional<std::string> on_value;
    std::uint32_t page = 0;
    // The field's whole box, caption included.
    XfaRect rect;
    // The part the value takes: inside the margins, beside or below the caption.
    XfaRect value_rect;
    // A turned field's turn, in degrees counter-clockwise as the page shows
    // it (0, 90, 180 or 270); `rect` and `value_rect` are then the page
    // boxes the turned parts cover.
    std::uint16_t rotation = 0;
    // The colour the page paints under the field: its own fill (its
    // border's), else the nearest enclosing container's; none on bare paper.
    std::optional<xfa_layout_engine::form::Color> background;
    friend bool operator==(const XfaWidget&, const XfaWidget&) = default;
};

struct XfaFieldModel {
    // Of the first widget; none without widgets.
    std::optional<std::uint32_t> page;
    std::optional<XfaRect> rect;
    // "s.a[1]": steps joined by ".", the index only when it is not 0.
    std::string name;
    // "s[0].a[1]": every step with its index.
    std::string som_path;
    std::string value;
    std::vector<XfaFieldOption> options;
    // Nearly every field has one widget: kept in place, a form of 50,000
    // fields makes 50,000 allocations fewer.
    absl::InlinedVector<XfaWidget, 1> widgets;
    std::optional<std::string> on_value;
    std::optional<std::string> off_value;
    bool read_only = false;
    bool required = false;
    bool multiline = false;
    // A choice list of which any number of items are chosen: its value
    // holds the save texts of the chosen ones, one a line.
    bool multi_select = false;
    bool hidden = false;
    bool bound_to_data = false;
    // How the value sits in its box, from the field's paragraph: 0 left,
    // 1 centre, 2 right, 3 justified.
    std::uint8_t h_align = 0;
    bool bind_none = false;
    XfaFieldType field_type = XfaFieldType::Text;
    friend bool operator==(const XfaFieldModel&, const XfaFieldModel&) = default;
};

// The named nodes from the root's children down to a field, each with its
// index among same-named nodes of its naming scope. Forms are rarely deeper
// than a few steps, so the steps stay in place.
using PathSteps = absl::InlinedVector<std::pair<std::string, std::size_t>, 4>;

// The link from one listed field to the form tree.
struct FieldEntry {
    // Radio groups only: each member field with its on value.
    std::vector<std::pair<FormNodeId, std::string>> options;
    PathSteps path;
    // The field node; for a radio group the exclusion group node.
    FormNodeId node = 0;
    bool read_only = false;
};

std::string segments_to_som_path(const PathSteps& path);
std::string segments_to_display_name(const PathSteps& path);

struct OpenOptions {
    // For the extraction and the load that collects embedded images; empty
    // means the empty password.
    std::string password;
    // Run the form's FormCalc scripts while opening. Off by default: form
    // scripts run only once the user (or the administrator's policy) allowed
    // them, and without that the merged form shows the stored data.
    bool run_scripts = false;
};

// How long each step of `open` took, in microseconds; for the benchmark and
// the tool's timing trace.
struct OpenTimings {
    // Reading the PDF's structure (and decrypting it).
    std::uint64_t pdf_open = 0;
    // Finding and splitting the XFA packets.
    std::uint64_t extract = 0;
    // Parsing the datasets into the data DOM.
    std::uint64_t datasets = 0;
    std::uint64_t images = 0;
    // Parsing the template's XML.
    std::uint64_t template_parse = 0;
    // Building the form tree from the parsed template and the data.
    std::uint64_t merge = 0;
    std::uint64_t scripts = 0;
    std::uint64_t form_packet = 0;
    std::uint64_t fonts = 0;
    std::uint64_t layout = 0;
    std::uint64_t fields = 0;
};

// The open's steps in the order it takes them, each with the name traces and
// benchmarks print for it.
struct OpenStep {
    std::string_view name;
    std::uint64_t OpenTimings::*micros;
};
inline constexpr OpenStep kOpenSteps[] = {{"pdf open", &OpenTimings::pdf_open},
                                          {"packets", &OpenTimings::extract},
                                          {"datasets", &OpenTimings::datasets},
                                          {"images", &OpenTimings::images},
                                          {"template parse", &OpenTimings::template_parse},
                                          {"merge", &OpenTimings::merge},
                                          {"scripts", &OpenTimings::scripts},
                                          {"form packet", &OpenTimings::form_packet},
                                          {"fonts", &OpenTimings::fonts},
                                          {"layout", &OpenTimings::layout},
                                          {"fields", &OpenTimings::fields}};

// The access levels the form packet records for its subforms, fields and
// exclusion groups, applied over the template's. A packet that does not
// parse changes nothing.
void apply_form_dom_access(FormTree& tree, FormNodeId root, std::string_view form_text);

// Whether the template names an image by reference (an `image` element with
// an href that is not inline data): only then are the document's embedded
// images worth loading.
bool template_references_images(std::string_view template_text);

// The value to store for a field of this kind and entry, or the refusal's
// reason ("checkbox accepts \"Yes\" or \"0\", got \"yes\"").
std::expected<std::string, std::string> normalize_value(const XfaFieldModel& field, const FieldEntry& entry,
                                                        const XfaWriteValue& value);

// The packet texts a session would write into its document.
struct PacketTexts {
    std::string datasets;
    // Only when some form edit applied.
    std::optional<std::string> form;
    // The document has no form packet yet: `form` is a new one.
    bool form_is_new = false;
    WriteOutcome outcome;
};

class XfaSession {
public:
    // Opens the form in the PDF bytes (copied). Extraction and script errors
    // come back unchanged; no template is `PacketNotFound` "template", a
    // failed merge `ParseFailed` "template merge: ...", a failed layout
    // `LayoutFailed`.
    static std::expected<XfaSession, XfaError> open(std::span<const std::uint8_t> bytes,
                                                    const OpenOptions& options = {}, OpenTimings* timings = nullptr);

    XfaSession(XfaSession&&) noexcept = default;
    XfaSession& operator=(XfaSession&&) noexcept = default;
    XfaSession(const XfaSession&) = delete;
    XfaSession& operator=(const XfaSession&) = delete;

    const std::vector<XfaFieldModel>& fields() const { return fields_; }
    const std::vector<FieldEntry>& entries() const { return entries_; }
    std::size_t page_count() const { return layout_.pages.size(); }
    const dynamic::XfaScriptReport& script_report() const { return script_report_; }
    // The layout's page-cap (or trailing-page) truncation: the list is then
    // incomplete.
    const std::optional<xfa_layout_engine::layout::LayoutTruncation>& truncated() const { return layout_.truncated; }
    // The FormCalc scripts the open ran (0 without `run_scripts`).
    std::uint64_t formcalc_run() const { return formcalc_run_; }
    // Display name and SOM path to field index; the first field wins a key.
    std::optional<std::size_t> field_index(std::string_view key) const;
    // Display name to value right after open (a later field overwrites).
    const absl::flat_hash_map<std::string, std::string>& baseline_values() const;

    const DataDom& data_dom() const { return data_dom_; }
    const FormTree& form_tree() const { return form_tree_; }
    const LayoutDom& layout() const { return layout_; }
    const extract::XfaPackets& packets() const { return packets_; }
    const std::vector<std::uint8_t>& pdf_bytes() const { return pdf_bytes_; }
    FormNodeId root() const { return root_; }
    bool interactive() const { return interactive_; }

    // Rebuilds the field list from the root; `entries` must be empty.
    void enumerate_fields(FormNodeId root);

    // ---- Editing, committing and writing back (session_fill.cpp) ----

    // Checks, normalises and stores a value without running scripts. `name`
    // is a display name or SOM path; a refusal names it as given and leaves
    // the session as it was.
    std::expected<SetValueOutcome, XfaError> set_value(std::string_view name, const XfaWriteValue& value);
    // Stores the value, then runs the field's scripts when the session is
    // interactive and, when scripts are allowed, the FormCalc calculations;
    // lays the form out again and saves what the scripts changed.
    std::expected<CommitOutcome, XfaError> commit_value(std::string_view name, const XfaWriteValue& value);
    // Switches to interactive mode once a usable runtime can be made; false
    // (and nothing changes) otherwise. Never fails.
    bool ensure_interactive();
    // Writes the stored text of field `index` into the data DOM and records
    // its form-packet edit; whether the data DOM was written.
    std::expected<bool, XfaError> persist_value(std::size_t index, std::string_view stored);
    // Persists every field whose value moved away from its value at open,
    // the committed one aside.
    std::expected<void, XfaError> persist_script_values(std::string_view committed_name);
    // The data DOM and page count an episode hands to the runtime.
    EpisodeContext episode_context() const;
    // A new layout and field list; on failure the old ones stay.
    std::expected<void, XfaError> relayout_and_reenumerate();
    // The datasets edits the session's data changes make: the texts of the
    // values edits wrote, then the values they created.
    std::vector<datasets_writeback::DatasetsEdit> datasets_edits() const;
    // The presence of every node that scripts (or anything else since open)
    // changed, as form-packet edits; a node the packet cannot name (below a
    // page set, a field or a subform set) is left out.
    std::vector<datasets_writeback::FormPresenceEdit> presence_edits() const;
    // The datasets and form texts the edits give; the session is unchanged.
    std::expected<PacketTexts, XfaError> packet_texts() const;
    // Stores those texts in the document's /XFA; the session is unchanged.
    std::expected<WriteOutcome, XfaError> write_into_document(folivane_objkit::document::Document& document) const;

    // Whether the session was opened with form scripts allowed.
    bool scripts_allowed() const { return scripts_allowed_; }
    const std::vector<DataNodeId>& written_data_nodes() const { return written_data_nodes_; }
    const std::vector<DataNodeId>& created_data_nodes() const { return created_data_nodes_; }
    const std::vector<datasets_writeback::FormPacketEdit>& form_edits() const { return form_edits_; }

private:
    XfaSession() = default;

    struct FieldBoxes;
    // How often each name was met in one naming scope. Nearly every scope
    // holds a handful of names (a row's few fields), which a look along a
    // short list finds sooner than a hash of each name; a scope of many
    // names goes on in a map.
    class NameCounts {
    public:
        // The count of `name` so far, to be raised by the caller.
        std::size_t& operator[](std::string_view name);
        void clear() {
            few_.clear();
            many_.clear();
        }

    private:
        static constexpr std::size_t FEW = 8;
        absl::InlinedVector<std::pair<std::string_view, std::size_t>, FEW> few_;
        absl::flat_hash_map<std::string_view, std::size_t> many_;
    };
    // `scopes[depth]` counts the names met in the node's naming scope; the
    // maps deeper than `depth` are spare ones, emptied before reuse. Each
    // entry's model is made as soon as the entry is, while its node is
    // still in the cache.
    void walk_enumerate(FormNodeId node, std::uint8_t inherited_access, PathSteps& path,
                        std::vector<NameCounts>& scopes, std::size_t depth, const FieldBoxes& boxes,
                        std::vector<FieldEntry>& out, std::vector<XfaFieldModel>& models) const;
    // Fills `model`, a default one already in its place in the list: built
    // there, the model is not moved once more for every field.
    void build_model(const FieldEntry& entry, const FieldBoxes& boxes, XfaFieldModel& model) const;
    // `persist_value` with a parent map of the form built by the caller.
    std::expected<bool, XfaError> persist_value_with(std::size_t index, std::string_view stored,
                                                     const std::vector<FormNodeId>& parents);
    void record_form_edits(std::size_t index, std::string_view stored);
    // Takes the values at open into `baseline_values_` unless they are kept
    // already; called before anything changes the field list.
    void keep_baseline() const;

    DataDom data_dom_;
    std::vector<std::uint8_t> pdf_bytes_;
    extract::XfaPackets packets_;
    FormTree form_tree_;
    LayoutDom layout_;
    std::vector<FieldEntry> entries_;
    std::vector<XfaFieldModel> fields_;
    std::vector<DataNodeId> written_data_nodes_;
    std::vector<DataNodeId> created_data_nodes_;
    std::vector<datasets_writeback::FormPacketEdit> form_edits_;
    dynamic::XfaScriptReport script_report_;
    // Display names and SOM paths to their field: views of the names in
    // `fields_`, which only `enumerate_fields` replaces (dropping this
    // index); the names are never changed in place, and moving the session
    // keeps the vector's elements where they are. Made when first asked
    // for: listing the fields of a form needs no map of 100,000 names.
    mutable std::optional<absl::flat_hash_map<std::string_view, std::size_t>> field_index_;
    // Made from `fields_` only when first asked for or before the list
    // first changes: most sessions list their fields and are dropped, and
    // a form of 50,000 fields would pay a map of 50,000 copied names.
    mutable std::optional<absl::flat_hash_map<std::string, std::string>> baseline_values_;
    // Every node's presence right after open, the saved form packet applied:
    // what differs at write time goes into the form packet.
    std::vector<xfa_layout_engine::form::Presence> baseline_presence_;
    FormNodeId root_ = 0;
    bool interactive_ = false;
    bool scripts_allowed_ = false;
    std::uint64_t formcalc_run_ = 0;
};

}  // namespace pdf_xfa::session
