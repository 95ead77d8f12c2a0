// Filling an open XFA session: checking and storing a value, carrying it into
// the data and the form packet's pending edits, committing it with the
// field's scripts and a new layout, and writing the data back into a
// writable document.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "folivane_support/log.hpp"
#include "pdf_xfa/debug_form.hpp"
#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "pdf_xfa/flatten.hpp"
#include "pdf_xfa/session.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace pdf_xfa::session {

namespace {

constexpr std::string_view FILL_LOG_TARGET = "pdf_xfa::session";
// Marks a node that no other node lists as a child: the root, or a detached node. Walks up the
// form stop on it, so it must never be a real node id.
constexpr FormNodeId FILL_NO_PARENT = std::numeric_limits<FormNodeId>::max();

namespace fill_node_type = xfa_layout_engine::form::node_type;
using xfa_dom_resolver::data_dom::DataGroup;
using xfa_dom_resolver::data_dom::DataNode;

// Function-local statics are built on first use, so a factory can be installed while other globals
// are still being constructed. The same goes for fill_factory() below, which must be touched with
// this mutex held.
std::mutex& fill_factory_mutex() {
    static std::mutex m;
    return m;
}
InteractiveRuntimeFactory& fill_factory() {
    static InteractiveRuntimeFactory f;
    return f;
}

// Folds A to Z and nothing else, so the result does not depend on the locale. Bytes of non-ASCII
// UTF-8 text must match exactly.
bool fill_ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string fill_not_assignable(const XfaWriteValue& value, XfaFieldType type) {
    return fmt::format("{} is not assignable to a {} field", write_value_debug(value), field_type_name(type));
}

// Child to parent over the whole form, for the walks up from a field.
std::vector<FormNodeId> fill_parent_map(const FormTree& tree) {
    // The first parent that lists a child keeps it, and child ids outside the tree are ignored.
    // The map is a snapshot: once scripts add, move or remove nodes it has to be built again.
    std::vector<FormNodeId> parents(tree.nodes.size(), FILL_NO_PARENT);
    for (FormNodeId id = 0; id < tree.nodes.size(); ++id)
        for (const auto child : tree.nodes[id].children)
            if (child < parents.size() && parents[child] == FILL_NO_PARENT) parents[child] = id;
    return parents;
}

bool fill_is_group(const DataDom& dom, std::optional<DataNodeId> id) {
    if (!id) return false;
    const auto* n = dom.node(*id);
    return n && n->is_group();
}

// Nodes of the form packet's naming: the edits count siblings of these kinds.
bool fill_names_in_form_packet(const xfa_layout_engine::form::FormNode& n) {
    return std::holds_alternative<fill_node_type::Field>(n.node_type) ||
           std::holds_alternative<fill_node_type::Subform>(n.node_type) ||
           std::holds_alternative<fill_node_type::ExclGroup>(n.node_type) ||
           std::holds_alternative<fill_node_type::Area>(n.node_type);
}

// Whether `outer` is `inner` or one of its ancestors in the data.
bool fill_group_encloses(const DataDom& dom, DataNodeId outer, DataNodeId inner) {
    // The walk starts at `inner` itself, so a node encloses itself. The guard bounds the number of
    // steps by the node count, which ends the walk even when parent links form a loop.
    std::optional<DataNodeId> at = inner;
    for (std::size_t guard = 0; at && guard <= dom.nodes.size(); ++guard) {
        if (*at == outer) return true;
        const auto* n = dom.node(*at);
        at = n ? n->parent() : std::nullopt;
    }
    return false;
}

// The groups named `name` under `group` until there are `index + 1` of
// them; the last one. A repeated section's later instance then gets its own
// data group instead of living in the form packet only.
std::expected<DataNodeId, XfaError> fill_group_at(DataDom& dom, DataNodeId group, std::string_view name,
                                                  std::size_t index) {
    // Values that share the name are not counted. With one group `item` present and index 2, the
    // loop creates two more and returns the last. The groups in between are created as well,
    // because position among same-named groups is what identifies an instance.
    std::vector<DataNodeId> groups;
    for (const auto id : dom.children_by_name(group, name))
        if (dom.nodes[id].is_group()) groups.push_back(id);
    while (groups.size() <= index) {
        auto created = dom.create_group(group, name);
        if (!created) return std::unexpected(XfaError(error::WritebackFailed{created.error().display()}));
        groups.push_back(*created);
    }
    return groups[index];
}

// The tag a node has in the form packet, as its reader pairs elements with
// nodes; none for a node the packet cannot name.
std::optional<std::string_view> fill_form_packet_tag(const xfa_layout_engine::form::FormNode& n) {
    // An area is written with the subform tag, and an image with the draw tag. presence_edits()
    // drops a node when it or a container on its path gets no tag here.
    if (std::holds_alternative<fill_node_type::Subform>(n.node_type) ||
        std::holds_alternative<fill_node_type::Area>(n.node_type))
        return "subform";
    if (std::holds_alternative<fill_node_type::ExclGroup>(n.node_type)) return "exclGroup";
    if (std::holds_alternative<fill_node_type::Field>(n.node_type)) return "field";
    if (std::holds_alternative<fill_node_type::Draw>(n.node_type) ||
        std::holds_alternative<fill_node_type::Image>(n.node_type))
        return "draw";
    if (std::holds_alternative<fill_node_type::PageSet>(n.node_type)) return "pageSet";
    if (std::holds_alternative<fill_node_type::PageArea>(n.node_type)) return "pageArea";
    return std::nullopt;
}

}  // namespace

std::string write_value_debug(const XfaWriteValue& value) {
    if (const auto* t = std::get_if<WriteText>(&value)) return fmt::format("Text({})", debug_form::quoted(t->text));
    if (const auto* c = std::get_if<WriteCheckbox>(&value)) return fmt::format("Checkbox({})", c->checked);
    return fmt::format("Radio({})", debug_form::quoted(std::get<WriteRadio>(value).on_value));
}

void install_interactive_runtime_factory(InteractiveRuntimeFactory factory) {
    const std::lock_guard lock(fill_factory_mutex());
    fill_factory() = std::move(factory);
}

std::unique_ptr<InteractiveRuntime> make_interactive_runtime() {
    InteractiveRuntimeFactory factory;
    {
        // The factory is copied under the lock and called after it is released. A factory that
        // installs another one, or that is slow to start an engine, then neither deadlocks nor
        // blocks other threads.
        const std::lock_guard lock(fill_factory_mutex());
        factory = fill_factory();
    }
    if (!factory) return nullptr;
    return factory();
}

// Builds the path from the node upwards and reverses it at the root, which is itself the first
// step with index 0. In a root `data` holding `item`, `item`, `name`, the second `item` gives
// data[0], item[1]. An id that is unknown or not reachable from the root gives nothing.
std::optional<DataPath> data_path_of(const DataDom& dom, DataNodeId node) {
    if (!dom.root) return std::nullopt;
    DataPath steps;
    DataNodeId current = node;
    for (std::size_t guard = 0; guard <= dom.nodes.size(); ++guard) {
        const auto* n = dom.node(current);
        if (!n) return std::nullopt;
        if (current == *dom.root) {
            steps.emplace_back(n->name(), 0);
            std::reverse(steps.begin(), steps.end());
            return steps;
        }
        const auto parent_id = n->parent();
        if (!parent_id) return std::nullopt;
        const auto* parent = dom.node(*parent_id);
        if (!parent || !parent->is_group()) return std::nullopt;
        std::size_t index = 0;
        bool found = false;
        for (const auto child : parent->group()->children) {
            const auto* c = dom.node(child);
            if (!c || c->name() != n->name()) continue;
            // Attribute values take no place in the count, so an element's index is not shifted by
            // an attribute of the same name. It also means an attribute node is never found here
            // and has no path, so datasets_edits() passes over it.
            if (const auto* v = c->value(); v && v->is_attribute) continue;
            if (child == current) {
                found = true;
                break;
            }
            ++index;
        }
        if (!found) return std::nullopt;
        steps.emplace_back(n->name(), index);
        current = *parent_id;
    }
    // A parent chain that loops never reaches the root.
    return std::nullopt;
}

// Turns a caller's value into the exact text to store, or into a message saying why it does not
// fit. Nothing in the session changes here, which lets set_value() reject a value before it
// touches any state.
std::expected<std::string, std::string> normalize_value(const XfaFieldModel& field, const FieldEntry& entry,
                                                        const XfaWriteValue& value) {
    const auto type = field.field_type;
    const auto* text = std::get_if<WriteText>(&value);
    switch (type) {
        case XfaFieldType::Checkbox: {
            // A field without its own on or off text uses "1" and "0". With on "Y" and off "N",
            // the texts "Y", "1" and "TRUE" store "Y", while "N", "false", "0" and empty text
            // store "N". The field's own texts are matched with case, so "y" is refused.
            const std::string on = field.on_value.value_or("1");
            const std::string off = field.off_value.value_or("0");
            if (const auto* c = std::get_if<WriteCheckbox>(&value)) return c->checked ? on : off;
            if (!text) return std::unexpected(fill_not_assignable(value, type));
            const std::string_view t = text->text;
            if (t == on || t == "1" || fill_ascii_iequals(t, "true")) return on;
            if (t == off || fill_ascii_iequals(t, "false") || t == "0" || t.empty()) return off;
            return std::unexpected(fmt::format("checkbox accepts {} or {}, got {}", debug_form::quoted(on),
                                               debug_form::quoted(off), debug_form::quoted(t)));
        }
        case XfaFieldType::RadioGroup: {
            std::string_view chosen;
            if (text)
                chosen = text->text;
            else if (const auto* r = std::get_if<WriteRadio>(&value))
                chosen = r->on_value;
            else
                return std::unexpected(fill_not_assignable(value, type));
            // The text must equal a member's on value exactly. Empty text is therefore refused
            // unless a member has an empty on value, so a group is not cleared by writing an empty
            // string.
            for (const auto& [member, on] : entry.options)
                if (on == chosen) return std::string(chosen);
            std::string list;
            for (const auto& [member, on] : entry.options) list += (list.empty() ? "" : ", ") + debug_form::quoted(on);
            return std::unexpected(fmt::format("radio accepts one of [{}], got {}", list, debug_form::quoted(chosen)));
        }
        case XfaFieldType::Dropdown: {
            if (!text) return std::unexpected(fill_not_assignable(value, type));
            // Save texts are searched through before display texts, since one option's display may
            // equal another's save. With options (save "1", display "2") and (save "2", display
            // "3"), choosing "2" stores "2", not "1". Text that matches no option is stored as
            // given.
            const auto save_of = [&](std::string_view chosen) -> std::string {
                for (const auto& o : field.options)
                    if (o.save == chosen) return o.save;
                for (const auto& o : field.options)
                    if (o.display == chosen) return o.save;
                return std::string(chosen);
            };
            if (!field.multi_select) return save_of(text->text);
            // Several chosen items, one a line: each stored by its save text.
            std::string stored;
            std::string_view rest = text->text;
            // Takes one line per pass, and `first` lets empty text through once, which stores an
            // empty string. Blank lines are dropped: "Red\n\nBlue" with save texts "r" and "b"
            // gives "r\nb". After the last line `cut` is npos and `rest` becomes empty, which ends
            // the loop.
            for (bool first = true; !rest.empty() || first; first = false) {
                const auto cut = rest.find('\n');
                const std::string_view line = rest.substr(0, cut);
                if (!line.empty()) stored += (stored.empty() ? "" : "\n") + save_of(line);
                rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            }
            return stored;
        }
        // These types are stored as typed; no date or number format is checked at this point.
        case XfaFieldType::Text:
        case XfaFieldType::DateTime:
        case XfaFieldType::Numeric:
        case XfaFieldType::Password:
            if (!text) return std::unexpected(fill_not_assignable(value, type));
            return std::string(text->text);
        default:
            return std::unexpected(fmt::format("{} fields are not fillable", field_type_name(type)));
    }
}

// Stores a value without running scripts or a new layout, which is commit_value()'s part. The
// lookup, the read-only flag, the field type and the value itself are checked before the first
// change, so a refused value leaves the session as it was.
std::expected<SetValueOutcome, XfaError> XfaSession::set_value(std::string_view name, const XfaWriteValue& value) {
    const auto index = field_index(name);
    if (!index) return std::unexpected(XfaError(error::FieldNotFound{std::string(name)}));
    const auto& entry = entries_[*index];
    const auto& model = fields_[*index];
    if (entry.read_only) return std::unexpected(XfaError(error::FieldReadOnly{std::string(name)}));
    switch (model.field_type) {
        case XfaFieldType::Button:
        case XfaFieldType::Signature:
        case XfaFieldType::Image:
        case XfaFieldType::Barcode:
            return std::unexpected(XfaError(error::InvalidFieldValue{
                std::string(name), fmt::format("{} fields are not fillable", field_type_name(model.field_type))}));
        default:
            break;
    }
    auto stored = normalize_value(model, entry, value);
    if (!stored)
        return std::unexpected(XfaError(error::InvalidFieldValue{std::string(name), std::move(stored.error())}));

    // The form tree: a radio group's members switch on or off together.
    auto set_field = [&](FormNodeId id, std::string_view text) {
        // Ids outside the tree and nodes that are not fields are skipped quietly. The group call
        // below relies on this: when the entry's node is a container and not a field, there is no
        // value to set on it.
        if (id >= form_tree_.nodes.size()) return;
        if (auto* f = std::get_if<fill_node_type::Field>(&form_tree_.nodes[id].node_type)) f->value = std::string(text);
    };
    if (!entry.options.empty()) {
        // Exactly those members whose on value equals the stored text receive it; the others are
        // emptied, so an earlier choice does not stay switched on.
        for (const auto& [member, on] : entry.options) set_field(member, on == *stored ? *stored : std::string_view());
        set_field(entry.node, *stored);
    } else {
        set_field(entry.node, *stored);
    }

    auto written = persist_value(*index, *stored);
    if (!written) return std::unexpected(std::move(written.error()));
    // Has to come before the model takes the new value, because persist_script_values() finds
    // changed fields by comparing the models with the baseline.
    keep_baseline();
    fields_[*index].value = *stored;
    return SetValueOutcome{std::move(*stored), *written};
}

std::expected<bool, XfaError> XfaSession::persist_value(std::size_t index, std::string_view stored) {
    // Builds the parent map for a single write. A caller that stores many fields should build it
    // once and call persist_value_with() directly, as persist_script_values() does, since the map
    // walks the whole form.
    return persist_value_with(index, stored, fill_parent_map(form_tree_));
}

// Returns true when the value reached the data. False is not an error: the field may be kept out
// of the data, have no name, or have no group to go under. The form packet's pending edit is still
// recorded in those cases, provided the index and its node are valid.
std::expected<bool, XfaError> XfaSession::persist_value_with(std::size_t index, std::string_view stored,
                                                             const std::vector<FormNodeId>& parents) {
    if (index >= entries_.size()) return false;
    const FormNodeId node = entries_[index].node;
    if (node >= form_tree_.nodes.size()) return false;
    auto failed = [](const xfa_dom_resolver::error::XfaDomError& e) {
        return std::unexpected(XfaError(error::WritebackFailed{e.display()}));
    };

    bool written = false;
    // A node is listed once however often it is written. datasets_edits() reads the text from the
    // data when it is called, so repeated writes to one node end as one edit with the latest text.
    auto note_written = [&](DataNodeId id) {
        if (std::find(written_data_nodes_.begin(), written_data_nodes_.end(), id) == written_data_nodes_.end())
            written_data_nodes_.push_back(id);
    };
    const auto& meta = form_tree_.metas[node];
    const std::string field_name = form_tree_.nodes[node].name;
    const auto bound = meta.bound_data_node;
    const DataNode* bound_node = bound ? data_dom_.node(*bound) : nullptr;

    // Four cases follow: a field kept out of the data or bound to a node that no longer exists, a
    // field bound to a value, a named field whose group has to be found or made, and an unnamed
    // field, which is left alone.
    if (meta.bind_none || (bound && !bound_node)) {
        // Nothing goes into the data.
    } else if (bound_node && !bound_node->is_group()) {
        if (auto r = data_dom_.set_value(*bound, stored); !r) return failed(r.error());
        note_written(*bound);
        written = true;
    } else if (!field_name.empty()) {
        // The group the value goes under.
        const auto& path = entries_[index].path;
        std::optional<DataNodeId> parent;
        // The nearest ancestor bound to a group, and the named containers
        // below it: they stand for groups under that one, so a field of an
        // unbound repeated instance gets its own group there instead of
        // sharing one value with every other instance. A container the
        // merger matched in its parent's context carries that context's
        // group (neither its own name nor a data reference): it is one more
        // step below it.
        std::optional<DataNodeId> anchor;
        std::size_t named_between = 0;
        // Climbs until a container bound to a data group is found. Named containers passed on the
        // way are counted in `named_between`, because they are the steps that still need groups
        // below the anchor. Unnamed containers add no step.
        for (FormNodeId up = node < parents.size() ? parents[node] : FILL_NO_PARENT; up != FILL_NO_PARENT;
             up = up < parents.size() ? parents[up] : FILL_NO_PARENT) {
            const auto up_bound = form_tree_.metas[up].bound_data_node;
            const bool named = !form_tree_.nodes[up].name.empty();
            if (fill_is_group(data_dom_, up_bound)) {
                // The group counts as the container's own when the names agree or the container
                // has a data reference. Otherwise it was inherited from the context, and the
                // container itself needs a group below it.
                const bool own = data_dom_.nodes[*up_bound].name() == form_tree_.nodes[up].name ||
                                 form_tree_.metas[up].bind_ref.has_value();
                if (!own && named) ++named_between;
                anchor = up_bound;
                break;
            }
            if (named) ++named_between;
        }
        // A field bound to a group above its container's (the context an
        // unmatched instance was merged in) belongs below the container's.
        const bool bound_is_context = bound_node && anchor && fill_group_encloses(data_dom_, *bound, *anchor);
        if (bound_node && !bound_is_context) {
            parent = bound;
        } else if (anchor) {
            DataNodeId current = *anchor;
            // Starts at the path's last `named_between` container steps; the final step is the
            // field and gets no group. With the path form, items, item[2], qty and one named
            // container in between, i starts at 4 - 1 - 1 = 2 and only item[2] is looked up or
            // created. With none in between, the loop does not run and the anchor is the parent.
            // The min() keeps the unsigned subtraction from wrapping.
            for (std::size_t i = path.size() - 1 - std::min(named_between, path.size() - 1); i + 1 < path.size(); ++i) {
                auto next = fill_group_at(data_dom_, current, path[i].first, path[i].second);
                if (!next) return std::unexpected(std::move(next.error()));
                current = *next;
            }
            parent = current;
        }
        bool give_up = false;
        // A field with a data reference but no group to put it in is not placed by its form path,
        // since that could put the value somewhere the reference does not mean. It ends with
        // `written` false.
        if (!parent && meta.bind_ref) give_up = true;
        if (!parent && !give_up) {
            DataNodeId current;
            if (fill_is_group(data_dom_, data_dom_.root)) {
                current = *data_dom_.root;
            } else {
                // A node's id is its index in `nodes`, so the new root's id is the size before the
                // push. Without a root group, data_path_of() could not name anything created
                // below.
                current = data_dom_.nodes.size();
                data_dom_.nodes.push_back(DataNode{DataGroup{std::nullopt, "data", {}, std::nullopt}});
                data_dom_.root = current;
            }
            // With no bound ancestor, the whole container path is mirrored as groups under the
            // root, leaving out the last step, which is the field.
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                auto next = fill_group_at(data_dom_, current, path[i].first, path[i].second);
                if (!next) return std::unexpected(std::move(next.error()));
                current = *next;
            }
            parent = current;
        }
        if (parent) {
            // An existing value of that name is reused before a new one is created, so the data
            // does not gain a duplicate. Groups with the field's name are skipped because they
            // cannot hold text.
            std::optional<DataNodeId> target;
            for (const auto id : data_dom_.children_by_name(*parent, field_name))
                if (!data_dom_.nodes[id].is_group()) {
                    target = id;
                    break;
                }
            if (target) {
                if (auto r = data_dom_.set_value(*target, stored); !r) return failed(r.error());
                note_written(*target);
            } else {
                auto created = data_dom_.create_value(*parent, field_name, stored);
                if (!created) return failed(created.error());
                target = *created;
                // New values are kept apart from overwritten ones, since they have to be inserted
                // into the packet and not just given new text.
                created_data_nodes_.push_back(*target);
            }
            // Remembering the binding sends the next write of this field straight to the
            // bound-value case above, without searching for a group again.
            form_tree_.metas[node].bound_data_node = target;
            written = true;
        }
    }

    // Reached also when nothing went into the data, so the form packet still carries the value of
    // an unbound field.
    record_form_edits(index, stored);
    return written;
}

void XfaSession::record_form_edits(std::size_t index, std::string_view stored) {
    if (!packets_.form_packet()) return;
    const auto& entry = entries_[index];
    // An unnamed field's path is its ancestor's: an edit there would wipe
    // the ancestor's other edits and write a value into the subform.
    if (entry.node >= form_tree_.nodes.size() || form_tree_.nodes[entry.node].name.empty()) return;
    datasets_writeback::Path path;
    for (const auto& [name, i] : entry.path) path.push_back({name, i});
    // Drops earlier edits whose path equals this one or lies below it. A second choice in the
    // group form, choice therefore replaces the edits for form, choice and for its members form,
    // choice, a and form, choice, b. Edits on other paths stay.
    std::erase_if(form_edits_, [&](const datasets_writeback::FormPacketEdit& edit) {
        if (edit.path.size() < path.size()) return false;
        for (std::size_t i = 0; i < path.size(); ++i)
            if (edit.path[i].name != path[i].name || edit.path[i].index != path[i].index) return false;
        return true;
    });
    if (entry.options.empty()) {
        form_edits_.push_back({path, std::string(stored), true});
        return;
    }
    const auto& group_children = form_tree_.nodes[entry.node].children;
    // Members that are off get an edit too, with empty text, so that a choice already in the
    // packet is cleared. Unnamed members are left out because a path could not address them.
    for (const auto& [member, on] : entry.options) {
        if (member >= form_tree_.nodes.size()) continue;
        const auto& member_name = form_tree_.nodes[member].name;
        if (member_name.empty()) continue;
        // Members sharing a name are told apart by their place, so that two
        // edits never land on one element.
        std::size_t same = 0;
        // Counts earlier siblings of the same name, passing over kinds such as drawings. Members
        // named opt, opt, b get the indexes 0, 1, 0.
        for (const auto child : group_children) {
            if (child == member) break;
            if (child < form_tree_.nodes.size() && form_tree_.nodes[child].name == member_name &&
                fill_names_in_form_packet(form_tree_.nodes[child]))
                ++same;
        }
        auto member_path = path;
        member_path.push_back({member_name, same});
        const bool on_now = on == stored;
        form_edits_.push_back({std::move(member_path), on_now ? std::string(stored) : std::string(), on_now});
    }
    form_edits_.push_back({path, std::string(stored), false});
}

// A failed layout returns before anything is replaced, so the previous layout and entries stay
// usable. On success the entries are rebuilt, and any reference or index into them taken earlier
// must be looked up again.
std::expected<void, XfaError> XfaSession::relayout_and_reenumerate() {
    auto layout = [&] {
        const xfa_layout_engine::layout::LayoutEngine engine(form_tree_);
        return engine.layout_internal(root_, nullptr);
    }();
    if (!layout) return std::unexpected(XfaError(error::LayoutFailed{layout.error().display()}));
    layout_ = std::move(*layout);
    entries_.clear();
    enumerate_fields(root_);
    return {};
}

// The context points at the session's own data, so it must not outlive the session. The page count
// is capped to what 32 bits can hold instead of wrapping.
EpisodeContext XfaSession::episode_context() const {
    const std::size_t pages = page_count();
    return EpisodeContext{&data_dom_, static_cast<std::uint32_t>(
                                          std::min<std::size_t>(pages, std::numeric_limits<std::uint32_t>::max()))};
}

// Runs the document's start-up scripts once, on the first commit that finds a usable engine. When
// there is no runtime or its engine does not start, `interactive_` stays false and the next commit
// tries again.
bool XfaSession::ensure_interactive() {
    if (interactive_) return true;
    auto runtime = make_interactive_runtime();
    if (!runtime) return false;
    if (!runtime->engine_usable()) {
        folivane_support::log::warn(FILL_LOG_TARGET,
                                    "XfaSession: the JavaScript engine did not start; form scripts stay off");
        return false;
    }
    constexpr std::string_view activities[] = {"initialize", "docReady"};
    if (auto episode = runtime->run_episode(form_tree_, root_, std::nullopt, activities, episode_context()))
        script_report_.merge(std::move(episode->report));
    else
        folivane_support::log::debug(FILL_LOG_TARGET, "XfaSession: document episode failed: {}",
                                     episode.error().display());
    // Set even when the start-up episode failed. Scripts may already have changed the form by
    // then, and running them again on the next commit would repeat those changes.
    interactive_ = true;
    if (auto relaid = relayout_and_reenumerate(); !relaid)
        folivane_support::log::debug(FILL_LOG_TARGET, "XfaSession: relayout after the document episode failed: {}",
                                     relaid.error().display());
    return true;
}

std::expected<CommitOutcome, XfaError> XfaSession::commit_value(std::string_view name, const XfaWriteValue& value) {
    // Checked before the scripts start, so that a mistyped name does not set off the document's
    // start-up episode. The lookup is repeated below because that episode and its layout can move
    // or remove fields.
    if (!field_index(name)) return std::unexpected(XfaError(error::FieldNotFound{std::string(name)}));
    const bool scripted = ensure_interactive();
    const auto index = field_index(name);
    if (!index) return std::unexpected(XfaError(error::FieldNotFound{std::string(name)}));
    const FormNodeId node = entries_[*index].node;
    const XfaFieldType type = fields_[*index].field_type;
    // A copy, because the layout further down rebuilds the lists while persist_script_values()
    // still needs the name.
    const std::string display_name = fields_[*index].name;

    CommitOutcome out;
    // Taken after the start-up scripts, so pages they add or remove are not counted as an effect
    // of this commit.
    out.page_count_before = page_count();
    auto stored = set_value(name, value);
    if (!stored) return std::unexpected(std::move(stored.error()));
    out.value = std::move(stored->value);
    out.persisted_to_datasets = stored->persisted_to_datasets;

    if (scripted) {
        if (auto runtime = make_interactive_runtime(); runtime && runtime->engine_usable()) {
            // The value is already in the form and the data when the scripts run, so they see the
            // new state. For checkboxes and radio groups click is listed before change; other
            // fields get change alone.
            EpisodeChange changed{node, {}};
            if (type == XfaFieldType::Checkbox || type == XfaFieldType::RadioGroup || type == XfaFieldType::Button)
                changed.events = {EPISODE_EVENT_CLICK, EPISODE_EVENT_CHANGE};
            else
                changed.events = {EPISODE_EVENT_CHANGE};
            auto episode = runtime->run_episode(form_tree_, root_, changed, {}, episode_context());
            if (!episode) return std::unexpected(std::move(episode.error()));
            script_report_.merge(std::move(episode->report));
            out.presence_changes = std::move(episode->outcome.presence_changes);
            out.scripts_executed = episode->outcome.executed;
        }
    }
    // Episodes run JavaScript only; the FormCalc calculations that read the
    // new value would otherwise keep the totals of before the commit.
    if (scripts_allowed_) {
        // Comes after the JavaScript episode so that calculations also pick up values the scripts
        // have just changed, and before the layout so that the pages show the new totals.
        auto recalculated = dynamic::run_formcalc_calculate(form_tree_, root_);
        if (!recalculated) return std::unexpected(std::move(recalculated.error()));
    }
    if (auto relaid = relayout_and_reenumerate(); !relaid) return std::unexpected(std::move(relaid.error()));
    // Must follow the layout, since it goes through the field lists by index and needs them to
    // match the form as the scripts left it.
    if (scripted || scripts_allowed_)
        if (auto saved = persist_script_values(display_name); !saved) return std::unexpected(std::move(saved.error()));
    out.page_count_after = page_count();
    out.interactive = interactive_;
    return out;
}

std::expected<void, XfaError> XfaSession::persist_script_values(std::string_view committed_name) {
    // One map serves the whole loop, because storing values changes bindings and data nodes but
    // not the children in the form tree.
    const auto parents = fill_parent_map(form_tree_);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const auto& f = fields_[i];
        if (f.name == committed_name) continue;
        const auto& baseline = baseline_values();
        const auto base = baseline.find(f.name);
        // With a baseline of "10" for a total that now reads "12", the field is stored; one still
        // at "10" is skipped. A field missing from the baseline, such as one in an instance a
        // script added, is stored whatever its value.
        if (base != baseline.end() && base->second == f.value) continue;
        const std::string current = f.value;
        if (auto r = persist_value_with(i, current, parents); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

// Turns the lists of touched nodes into edits, reading names and texts from the data as it stands
// now. A node that is gone, or that has no path from the root, yields no edit. An overwritten
// value is addressed by its own path, a new one by its parent's path and its name.
std::vector<datasets_writeback::DatasetsEdit> XfaSession::datasets_edits() const {
    std::vector<datasets_writeback::DatasetsEdit> edits;
    auto to_path = [](const DataPath& steps) {
        datasets_writeback::Path path;
        for (const auto& [name, i] : steps) path.push_back({name, i});
        return path;
    };
    for (const auto id : written_data_nodes_) {
        const auto* n = data_dom_.node(id);
        if (!n || !n->value()) continue;
        const auto path = data_path_of(data_dom_, id);
        if (!path) continue;
        edits.emplace_back(datasets_writeback::SetLeafText{to_path(*path), n->value()->value});
    }
    for (const auto id : created_data_nodes_) {
        const auto* n = data_dom_.node(id);
        if (!n || !n->parent()) continue;
        const auto parent_path = data_path_of(data_dom_, *n->parent());
        const auto text = data_dom_.value(id);
        if (!parent_path || !text) continue;
        edits.emplace_back(datasets_writeback::InsertChild{to_path(*parent_path), n->name(), std::string(*text)});
    }
    return edits;
}

std::vector<datasets_writeback::FormPresenceEdit> XfaSession::presence_edits() const {
    std::vector<datasets_writeback::FormPresenceEdit> edits;
    // The nodes of instances a script added since open are recorded too:
    // the top node of each new instance (its element in the packet makes the
    // next session add the instance, where its data does not), and every new
    // node a script hid. Siblings are counted as they stand now, which is
    // how the next session pairs the packet's elements with its nodes.
    const std::size_t known = std::min(baseline_presence_.size(), form_tree_.nodes.size());
    std::optional<std::vector<FormNodeId>> parents;
    for (FormNodeId id = 0; id < form_tree_.nodes.size(); ++id) {
        const auto presence = form_tree_.metas[id].presence;
        if (id == root_) continue;
        if (id < known && presence == baseline_presence_[id]) continue;
        // Built on the first node that needs it, so a form whose presence never changed does not
        // pay for the walk.
        if (!parents) parents = fill_parent_map(form_tree_);
        if (id >= known) {
            const FormNodeId up = (*parents)[id];
            // Not attached (a copy a later script removed): not in the form.
            if (up == FILL_NO_PARENT) continue;
            // A new subform directly under an old node is recorded even when visible, since its
            // element is what makes the instance come back. New nodes deeper inside it are
            // recorded when they are not visible.
            const bool instance_top =
                up < known && std::holds_alternative<fill_node_type::Subform>(form_tree_.nodes[id].node_type);
            if (!instance_top && presence == xfa_layout_engine::form::Presence::Visible) continue;
        }
        std::vector<datasets_writeback::FormNodeStep> path;
        bool named = true;
        FormNodeId at = id;
        // Collects steps from the node up to the root, which is not itself a step, and reverses
        // them afterwards. If a container on the way has no tag, is a field or drawing, or the
        // chain never ends, `named` turns false and the node gets no edit.
        for (std::size_t guard = 0; at != root_ && named; ++guard) {
            const auto& node = form_tree_.nodes[at];
            const auto tag = fill_form_packet_tag(node);
            const FormNodeId up = (*parents)[at];
            // The packet's reader does not look inside a field or a drawing.
            named = tag && up != FILL_NO_PARENT && guard <= form_tree_.nodes.size() &&
                    (at == id || (*tag != "field" && *tag != "draw"));
            if (!named) break;
            // The index of an exclusion group is counted with the subform kind, although its step
            // keeps the exclGroup tag. Both have to agree with how the reader matches elements, or
            // the edit would land on a sibling.
            const std::string_view kind = *tag == "exclGroup" ? "subform" : *tag;
            std::size_t index = 0;
            for (const auto child : form_tree_.nodes[up].children) {
                if (child == at) break;
                if (flatten::child_matches(form_tree_.nodes, child, kind, node.name)) ++index;
            }
            path.push_back({std::string(*tag), node.name, index});
            at = up;
        }
        if (!named) continue;
        std::reverse(path.begin(), path.end());
        edits.push_back({std::move(path), std::string(dynamic::presence_name(presence))});
    }
    return edits;
}

std::expected<PacketTexts, XfaError> XfaSession::packet_texts() const {
    const auto edits = datasets_edits();

    PacketTexts out;
    const auto* datasets = packets_.datasets_packet();
    const std::string_view existing = datasets ? std::string_view(datasets->content) : std::string_view();
    // Splicing keeps the rest of the existing packet's text. Without a packet, or when the splice
    // gives no result, the text is generated anew from the data and `datasets_patched` stays
    // false.
    if (auto spliced = datasets ? datasets_writeback::splice_datasets(existing, edits) : std::nullopt) {
        out.datasets = std::move(*spliced);
        out.outcome.datasets_patched = true;
    } else {
        out.datasets = datasets_writeback::regenerate_datasets(existing, data_dom_);
    }
    if (const auto* form = packets_.form_packet(); form && !form_edits_.empty()) {
        auto [text, applied] = datasets_writeback::splice_form_packet(form->content, form_edits_);
        // When no edit found its element, `out.form` stays empty and the packet's text is not
        // replaced.
        if (applied > 0) {
            out.form = std::move(text);
            out.outcome.form_edits_applied = applied;
        }
    }
    // What scripts hid or showed lives in the form packet, which the next
    // session applies on open; a document without one gets one.
    if (const auto presence = presence_edits(); !presence.empty()) {
        const auto* form = packets_.form_packet();
        // Presence edits go on top of the text that already holds the value edits; starting again
        // from the stored packet would lose those. The stored packet is the next choice, and an
        // empty one the last.
        const std::string base = out.form ? *out.form : form ? form->content : datasets_writeback::empty_form_packet();
        auto [text, applied] = datasets_writeback::splice_form_presence(base, presence);
        if (applied > 0) {
            out.form = std::move(text);
            out.form_is_new = form == nullptr;
            out.outcome.presence_edits_applied = applied;
        }
    }
    return out;
}

// The texts are built and both encoding checks made before the document is touched, so a failure
// up to that point leaves it unchanged. The session is const here: its pending edits are kept, and
// a later call writes them again.
std::expected<WriteOutcome, XfaError> XfaSession::write_into_document(
    folivane_objkit::document::Document& document) const {
    auto texts = packet_texts();
    if (!texts) return std::unexpected(std::move(texts.error()));
    // New UTF-8 text must not land in a packet stored in another encoding:
    // the stream would mix two encodings under one declaration.
    if (const auto* datasets = packets_.datasets_packet())
        if (auto ok = extract::check_utf8_storage(*datasets); !ok) return std::unexpected(std::move(ok.error()));
    // A form packet made just now has no stored stream whose encoding could clash, so the check
    // applies to an existing one.
    if (texts->form && !texts->form_is_new)
        if (auto ok = extract::check_utf8_storage(*packets_.form_packet()); !ok)
            return std::unexpected(std::move(ok.error()));
    const std::optional<std::string_view> form =
        texts->form ? std::optional<std::string_view>(*texts->form) : std::nullopt;
    const auto missing_form =
        texts->form_is_new ? datasets_writeback::MissingFormPacket::Add : datasets_writeback::MissingFormPacket::Drop;
    if (auto written = datasets_writeback::write_packets_into_pdf(document, texts->datasets, form, missing_form);
        !written)
        return std::unexpected(std::move(written.error()));
    return texts->outcome;
}

}  // namespace pdf_xfa::session
