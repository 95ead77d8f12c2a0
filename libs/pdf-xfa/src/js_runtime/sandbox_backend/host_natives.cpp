/*
 * Builds the table of named functions through which sandboxed scripts reach the form and data held
 * by HostBindings. host_natives wraps each table entry in a closure that borrows the shared
 * bindings for one call and runs the entry's body. A body decodes its positional arguments with
 * the small readers at the top, calls the bindings or reads their fields, and packs the outcome
 * into a Ret. A missing or malformed id or handle gives a neutral result such as -1, false or an
 * empty list instead of an error. Several bodies also bump metadata counters, so where a bump
 * stands relative to the checks decides which calls are counted.
 */
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {

namespace form_ns = xfa_layout_engine::form;
using folivane_support::num::saturating_cast;
using host::FormNodeId;
using host::HostBindings;
using xfa_js_sandboxed::engine::Arg;
using xfa_js_sandboxed::engine::RetNone;

namespace {

// An index past the end and an entry whose present flag is off both give null, so callers need one
// test for a missing argument. The pointer refers into args and must not outlive it.
const Arg* arg(const Args& args, std::size_t i) { return i < args.size() && args[i].present ? &args[i] : nullptr; }

// A signed 32-bit id, NaN 0; negative or missing is invalid.
std::optional<FormNodeId> id_arg(const Args& args, std::size_t i) {
    // Because negatives are rejected, the -1 that id_or_minus_one returns for a failed lookup can
    // be passed straight back in and is treated as no node.
    const Arg* a = arg(args, i);
    if (a == nullptr) return std::nullopt;
    const std::int32_t id = saturating_cast<std::int32_t>(a->number);
    if (id < 0) return std::nullopt;
    return static_cast<FormNodeId>(id);
}

// Same rule as id_arg but 64 bits wide, matching the width in which the "generation" native hands
// the number out.
std::optional<std::uint64_t> generation_arg(const Args& args, std::size_t i) {
    const Arg* a = arg(args, i);
    if (a == nullptr) return std::nullopt;
    const std::int64_t g = saturating_cast<std::int64_t>(a->number);
    if (g < 0) return std::nullopt;
    return static_cast<std::uint64_t>(g);
}

// Unlike the id readers, this one cannot report a bad argument: missing and negative both become
// 0, so -3 reads as 0 and callers can't tell the cases apart.
std::uint32_t count_arg(const Args& args, std::size_t i) {
    const Arg* a = arg(args, i);
    if (a == nullptr) return 0;
    const std::int32_t n = saturating_cast<std::int32_t>(a->number);
    return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

// Keeps the sign, so a caller that needs an unsigned value has to deal with negatives itself, as
// occurCapture does.
std::int64_t value_arg(const Args& args, std::size_t i) {
    const Arg* a = arg(args, i);
    return a == nullptr ? 0 : saturating_cast<std::int64_t>(a->number);
}

// The fallback applies to a missing argument only; one that is present with empty text stays
// empty. Callers that pass "undefined" get the text JavaScript produces when it converts undefined
// to a string.
std::string text_arg(const Args& args, std::size_t i, std::string_view missing = {}) {
    const Arg* a = arg(args, i);
    return a == nullptr ? std::string(missing) : a->text;
}

// Node and data ids travel as their low 32 bits.
std::int32_t wire_id(std::uint64_t id) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id)); }

Ret id_list(const std::vector<std::uint64_t>& ids) {
    std::vector<std::int32_t> out;
    out.reserve(ids.size());
    for (const auto id : ids) out.push_back(wire_id(id));
    return out;
}

// Ids are never negative, so -1 is free to mean "no result" and cannot be confused with node 0.
Ret id_or_minus_one(std::optional<std::uint64_t> id) {
    return id ? Ret(static_cast<std::int64_t>(*id)) : Ret(std::int64_t{-1});
}

// Lists the container kinds explicitly, so a node type added to the variant counts as a
// non-container until it is named here.
bool is_container(const form_ns::FormNodeType& type) {
    return std::holds_alternative<form_ns::node_type::Root>(type) ||
           std::holds_alternative<form_ns::node_type::Subform>(type) ||
           std::holds_alternative<form_ns::node_type::Area>(type) ||
           std::holds_alternative<form_ns::node_type::ExclGroup>(type) ||
           std::holds_alternative<form_ns::node_type::SubformSet>(type);
}

// A node handle: id and generation both valid, or nothing.
struct Handle {
    FormNodeId id;
    std::uint64_t generation;
};
// Fixes the calling convention for handle-based natives: id at position 0, generation at position
// 1, further arguments from position 2. It checks the form of the two numbers only; whether the
// node exists and the generation still fits is left to node_usable or to the bindings method that
// receives both.
std::optional<Handle> handle(const Args& args) {
    const auto id = id_arg(args, 0);
    const auto generation = generation_arg(args, 1);
    if (!id || !generation) return std::nullopt;
    return Handle{*id, *generation};
}

using Body = Ret (*)(HostBindings&, const Args&);

// The body is a plain function pointer, which is why the table's lambdas capture nothing and get
// their state through the HostBindings parameter.
struct Native {
    const char* name;
    Body body;
};

// A lookup that finds nothing is an ordinary outcome here and is not counted as an error; any
// other failure bumps js_binding_errors. The script sees an empty list in both cases, so the
// counter is the only trace of the difference.
Ret quiet_result(HostBindings& h, std::expected<std::vector<FormNodeId>, host::ResolveError> found) {
    if (found) return id_list(*found);
    if (found.error() != host::ResolveError::NoMatch) bump(h.metadata.js_binding_errors);
    return std::vector<std::int32_t>{};
}

// Arguments are the scope ids as comma-separated text, the fallback id, and the chain of names as
// comma-separated text. The strict flag is passed through unchanged and is the sole difference
// between the two natives that use this function.
Ret full_chain(HostBindings& h, const Args& args, bool strict) {
    const auto scopes = parse_node_id_csv(text_arg(args, 0));
    std::optional<FormNodeId> fallback;
    if (const Arg* a = arg(args, 1)) {
        const std::int32_t id = saturating_cast<std::int32_t>(a->number);
        // Three cases must stay apart: 7 gives fallback 7, a negative number such as -1 gives no
        // fallback at all, and a missing argument gives fallback 0.
        if (id >= 0) fallback = static_cast<FormNodeId>(id);
    } else {
        fallback = 0;
    }
    // A missing chain is an empty vector, whereas a present but empty text goes through chain_of
    // and becomes a vector with one empty name.
    const auto chain = arg(args, 2) ? chain_of(args[2].text) : std::vector<std::string>{};
    return id_list(h.resolve_with_full_chain_impl(scopes, chain, fallback, strict));
}

// The names are the keys under which the functions are handed out, so renaming one breaks scripts
// that call it. Entries keep this order in the result of host_natives.
constexpr Native NATIVES[] = {
    {"resolveNodeId", [](HostBindings& h, const Args& a) { return id_or_minus_one(h.resolve_node(text_arg(a, 0))); }},
    {"resolveNodeIds", [](HostBindings& h, const Args& a) { return id_list(h.resolve_nodes(text_arg(a, 0))); }},
    {"generation", [](HostBindings& h, const Args&) { return Ret(saturating_cast<std::int64_t>(h.generation)); }},
    {"currentNodeId", [](HostBindings& h, const Args&) { return id_or_minus_one(h.current_node); }},
    {"resolveImplicitNodeId",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::int64_t{-1});
         return id_or_minus_one(h.resolve_implicit(*id, text_arg(a, 1)));
     }},
    {"resolveImplicitNodeIds",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::vector<std::int32_t>{});
         return id_list(h.resolve_implicit_candidates(*id, text_arg(a, 1)));
     }},
    {"resolveImplicitNodeIdsQuiet",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::vector<std::int32_t>{});
         // Counted after the id check, so a call with an invalid id leaves the counter alone. The
         // child variant below takes a list, has no such check and counts each call.
         bump(h.metadata.js_host_calls);
         return quiet_result(h, h.resolve_implicit_inner(*id, text_arg(a, 1)));
     }},
    {"resolveChildNodeId",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::int64_t{-1});
         return id_or_minus_one(h.resolve_child(*id, text_arg(a, 1)));
     }},
    {"resolveChildNodeIds",
     [](HostBindings& h, const Args& a) {
         return id_list(h.resolve_child_candidates(parse_node_id_csv(text_arg(a, 0)), text_arg(a, 1)));
     }},
    {"resolveChildNodeIdsQuiet",
     [](HostBindings& h, const Args& a) {
         bump(h.metadata.js_host_calls);
         return quiet_result(h, h.resolve_child_candidates_inner(parse_node_id_csv(text_arg(a, 0)), text_arg(a, 1)));
     }},
    {"resolveImplicitNodeIdsHinted",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::vector<std::int32_t>{});
         return id_list(h.resolve_implicit_candidates_hinted(*id, text_arg(a, 1), text_arg(a, 2)));
     }},
    {"resolveChildNodeIdsHinted",
     [](HostBindings& h, const Args& a) {
         return id_list(
             h.resolve_child_candidates_hinted(parse_node_id_csv(text_arg(a, 0)), text_arg(a, 1), text_arg(a, 2)));
     }},
    {"resolveScopedNodeIds",
     [](HostBindings& h, const Args& a) {
         return id_list(h.resolve_scoped_candidates(parse_node_id_csv(text_arg(a, 0)), text_arg(a, 1)));
     }},
    {"resolveWithFullChain", [](HostBindings& h, const Args& a) { return full_chain(h, a, false); }},
    {"resolveWithFullChainStrict", [](HostBindings& h, const Args& a) { return full_chain(h, a, true); }},
    {"getRawValue",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(RetNone{});
         auto value = h.get_raw_value(n->id, n->generation);
         // RetNone marks the absence of a value and keeps it distinct from a value that is an
         // empty string.
         return value ? Ret(std::move(*value)) : Ret(RetNone{});
     }},
    {"setRawValue",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         const Arg* value = arg(a, 2);
         // The text goes before the generation in this call, the reverse of the order in which the
         // script passes them. A missing value is handed on as the text "undefined".
         return Ret(h.set_raw_value(n->id, value ? std::string_view(value->text) : "undefined", n->generation));
     }},
    {"getPresence",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         // An invalid handle reads as "visible", so a script can't detect the bad handle from this
         // result.
         if (!n) return Ret(std::string("visible"));
         return Ret(h.get_presence(n->id, n->generation));
     }},
    {"setPresence",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         return Ret(h.set_presence(n->id, text_arg(a, 2, "undefined"), n->generation));
     }},
    {"isInteractive", [](HostBindings& h, const Args&) { return Ret(h.interactive); }},
    {"instanceCount",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{0});
         bump(h.metadata.js_host_calls);
         const auto run = h.read_instance_run(n->id, n->generation);
         return Ret(static_cast<std::int64_t>(run ? run->ids.size() : 0));
     }},
    {"hasZeroInstanceRun",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         return Ret(h.has_zero_instance_run(n->id, n->generation, text_arg(a, 2)));
     }},
    {"nodeIndex",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{0});
         bump(h.metadata.js_host_calls);
         const auto run = h.read_instance_run(n->id, n->generation);
         // The result is the node's position within its run: with ids 4, 9, 12, node 9 gives 1. It
         // stays 0 when there is no run or the node isn't in it, so 0 does not prove that the node
         // is first.
         std::int64_t index = 0;
         if (run)
             for (std::size_t i = 0; i < run->ids.size(); ++i)
                 if (run->ids[i] == n->id) {
                     index = static_cast<std::int64_t>(i);
                     break;
                 }
         return Ret(index);
     }},
    {"nodeName",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         // node_usable has to come before the nodes lookup on the next line, since indexing a
         // vector does no bounds check and the id comes from the script. The short circuit also
         // keeps an empty handle from being dereferenced.
         if (!n || !h.node_usable(n->id, n->generation)) return Ret(std::string());
         return Ret(h.form->nodes[n->id].name);
     }},
    {"occurResolve",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         // Calls with a malformed handle return before this point, so for the calls counted here
         // each total is matched by exactly one success or one failure.
         bump(h.metadata.occur_lookups_total);
         const bool valid = h.node_usable(n->id, n->generation);
         bump(valid ? h.metadata.occur_lookup_successes : h.metadata.occur_lookup_failures);
         return Ret(valid);
     }},
    {"occurRead",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{-1});
         // Counted before the usability check, so a read on an unusable node still adds one, as
         // does a read of an unknown property.
         bump(h.metadata.occur_property_reads);
         if (!h.node_usable(n->id, n->generation)) return Ret(std::int64_t{-1});
         const auto& occur = h.form->nodes[n->id].occur;
         const std::string property = text_arg(a, 2, "undefined");
         if (property == "min") return Ret(static_cast<std::int64_t>(occur.min));
         // An absent max is reported as -1, the same number an unusable node or unknown property
         // gives; a max of 5 is reported as 5.
         if (property == "max") return Ret(occur.max ? static_cast<std::int64_t>(*occur.max) : std::int64_t{-1});
         if (property == "initial") return Ret(static_cast<std::int64_t>(occur.initial));
         return Ret(std::int64_t{-1});
     }},
    {"occurCapture",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         // An occurrence below zero means nothing: it is captured as 0.
         const std::int64_t value = value_arg(a, 3);
         // The property name is argument 2 and the value argument 3. A missing value also arrives
         // as 0, because value_arg returns 0 for it.
         return Ret(h.occur_capture(n->id, n->generation, text_arg(a, 2, "undefined"),
                                    value < 0 ? 0 : static_cast<std::uint64_t>(value)));
     }},
    {"nodeIsContainer",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         bump(h.metadata.js_host_calls);
         // The usability check guards the indexing after it, so the two operands can't be swapped.
         return Ret(h.node_usable(n->id, n->generation) && is_container(h.form->nodes[n->id].node_type));
     }},
    {"parentOfNode",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{-1});
         return id_or_minus_one(h.parent_of_node(n->id, n->generation));
     }},
    {"instanceSet",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{-1});
         // A missing or negative count is passed on as a request for 0 instances. In the result, 0
         // is a valid count and -1 means failure.
         const auto count = h.instance_set_inner(n->id, n->generation, count_arg(a, 2));
         return count ? Ret(static_cast<std::int64_t>(*count)) : Ret(std::int64_t{-1});
     }},
    {"instanceAdd",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{-1});
         return id_or_minus_one(h.instance_add_inner(n->id, n->generation));
     }},
    {"instanceRemove",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         // A missing or negative third argument is passed on as 0 and not refused.
         return Ret(h.instance_remove_inner(n->id, n->generation, count_arg(a, 2)));
     }},
    {"listClear",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         return Ret(h.list_clear_inner(n->id, n->generation));
     }},
    {"listAdd",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(false);
         // Stays empty when the script gives no fourth argument, which the bindings can tell apart
         // from an empty string. The view points into the arguments and holds for the duration of
         // this call.
         std::optional<std::string_view> save;
         if (const Arg* s = arg(a, 3)) save = s->text;
         const Arg* display = arg(a, 2);
         return Ret(
             h.list_add_inner(n->id, n->generation, display ? std::string_view(display->text) : "undefined", save));
     }},
    {"boundItem",
     [](HostBindings& h, const Args& a) {
         // Read before the handle is checked, because an invalid handle returns this text
         // unchanged.
         const std::string display = text_arg(a, 2, "undefined");
         const auto n = handle(a);
         if (!n) return Ret(display);
         return Ret(h.bound_item_for_handle(n->id, n->generation, display));
     }},
    {"getDisplayItems",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::vector<std::string>{});
         return Ret(h.get_display_items(n->id, n->generation));
     }},
    {"numPages",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         return Ret(static_cast<std::int64_t>(h.static_page_count));
     }},
    {"bindingError",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         // This and the next few natives let the script side report events. They bump the general
         // call counter plus one specific counter and return nothing.
         bump(h.metadata.js_binding_errors);
         return Ret(RetNone{});
     }},
    {"resolveFailure",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         bump(h.metadata.js_resolve_failures);
         return Ret(RetNone{});
     }},
    {"somDataRootHit",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         bump(h.metadata.som_data_root_hits);
         return Ret(RetNone{});
     }},
    {"somItemsPathHit",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         bump(h.metadata.som_items_path_hits);
         return Ret(RetNone{});
     }},
    {"unsupportedHostCall",
     [](HostBindings& h, const Args&) {
         bump(h.metadata.js_host_calls);
         bump(h.metadata.js_unsupported_host_calls);
         return Ret(RetNone{});
     }},
    {"probeSkip",
     [](HostBindings& h, const Args&) {
         // Unlike the reporting natives above, a skipped probe does not count as a host call.
         bump(h.metadata.js_probe_skips);
         return Ret(RetNone{});
     }},
    {"dataChildren",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::vector<std::int32_t>{});
         bump(h.metadata.js_host_calls);
         // The id is a plain index into the data nodes, so both the missing tree and the range
         // must be ruled out before indexing. Such calls count as host calls but not as data
         // reads.
         if (h.data_dom == nullptr || *id >= h.data_dom->nodes.size()) return Ret(std::vector<std::int32_t>{});
         bump(h.metadata.js_data_reads);
         std::vector<std::int32_t> out;
         // A node that isn't a group has no children and gives an empty list, yet it has already
         // been counted as a data read.
         if (const auto* group = h.data_dom->nodes[*id].group())
             for (const auto child : group->children) {
                 // Children beyond MAX_RESULTS are dropped without an error, so a list of exactly
                 // that length may be incomplete.
                 if (out.size() == host::MAX_RESULTS) break;
                 out.push_back(wire_id(child));
             }
         return Ret(std::move(out));
     }},
    {"dataValue",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(RetNone{});
         auto value = h.data_value(*id);
         return value ? Ret(std::move(*value)) : Ret(RetNone{});
     }},
    {"dataChildByName",
     [](HostBindings& h, const Args& a) {
         const auto id = id_arg(a, 0);
         if (!id) return Ret(std::int64_t{-1});
         return id_or_minus_one(h.data_child_by_name(*id, text_arg(a, 1)));
     }},
    {"dataBoundRecord",
     [](HostBindings& h, const Args& a) {
         const auto n = handle(a);
         if (!n) return Ret(std::int64_t{-1});
         bump(h.metadata.js_host_calls);
         // Must precede the metas access below, which uses the same id as an unchecked index.
         if (!h.node_usable(n->id, n->generation)) return Ret(std::int64_t{-1});
         // The record is the group the binding lies in: a field bound to
         // its data value has that value's group as its record.
         auto bound = h.form->metas[n->id].bound_data_node;
         if (bound && h.data_dom) {
             // A binding to a value whose parent is group 3 gives 3, and a binding to group 3
             // itself also gives 3. If the data tree has no such node, the bound id is returned as
             // it stands.
             if (const auto* node = h.data_dom->node(*bound); node && !node->is_group()) bound = node->parent();
         }
         return id_or_minus_one(bound);
     }},
    {"dataResolveNode",
     [](HostBindings& h, const Args& a) { return id_or_minus_one(h.data_resolve_node(text_arg(a, 0))); }},
    {"isDeclaredAbsentNode",
     [](HostBindings& h, const Args& a) {
         // Tests the name against the set of declared subform names and nothing else; a missing
         // name gives false.
         const Arg* name = arg(a, 0);
         return Ret(name != nullptr && h.declared_subform_names.contains(name->text));
     }},
    {"dataResolveNodes", [](HostBindings& h, const Args& a) { return id_list(h.data_resolve_nodes(text_arg(a, 0))); }},
};
// Breaks the build when an entry is added or lost without this number being changed too.
static_assert(std::size(NATIVES) == 50);

}  // namespace

// Lenient by design of the loop: a piece that isn't a valid number is skipped while order and
// duplicates are kept. For example " 3,+4,x,,5" gives 3, 4, 5. Callers therefore can't match
// results to input positions.
std::vector<FormNodeId> parse_node_id_csv(std::string_view text) {
    std::vector<FormNodeId> out;
    if (text.empty()) return out;
    while (true) {
        const std::size_t comma = text.find(',');
        // With no comma left, find returns npos and substr takes the whole rest, so the last piece
        // needs no special handling.
        std::string_view piece = folivane_support::text::trim_unicode_ws(text.substr(0, comma));
        if (piece.starts_with('+')) piece.remove_prefix(1);
        FormNodeId value = 0;
        // Evaluated after the sign is removed, so a lone "+" counts as empty and is dropped. In
        // "++4" the second plus fails the digit test.
        bool ok = !piece.empty();
        for (const char c : piece) {
            // Tests for overflow before multiplying, since unsigned arithmetic would wrap and
            // yield some other node's id. Shown with a maximum of 255: at value 25, digit 5 passes
            // because (255 - 5) / 10 is 25, while digit 6 fails because (255 - 6) / 10 is 24.
            if (c < '0' || c > '9' || value > (std::numeric_limits<FormNodeId>::max() - (c - '0')) / 10) {
                ok = false;
                break;
            }
            value = value * 10 + static_cast<FormNodeId>(c - '0');
        }
        if (ok) out.push_back(value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

// Keeps empty pieces, unlike parse_node_id_csv, so positions in the chain are preserved: "a,,b"
// gives three names with an empty one in the middle. The result has at least one element, even for
// empty text.
std::vector<std::string> chain_of(std::string_view text) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t comma = text.find(',');
        out.emplace_back(folivane_support::text::trim_unicode_ws(text.substr(0, comma)));
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

// Each closure holds its own shared_ptr copy, so the bindings stay alive until the last returned
// function is destroyed, even if the caller drops its own pointer.
std::vector<std::pair<std::string, NativeFn>> host_natives(std::shared_ptr<HostBindings> bindings) {
    std::vector<std::pair<std::string, NativeFn>> out;
    out.reserve(std::size(NATIVES));
    for (const Native& native : NATIVES) {
        out.emplace_back(native.name, [bindings, body = native.body](const Args& args) -> Ret {
            // The borrow is taken per call and released when the closure returns, after the body
            // has produced its result; it must not be moved out to span the lifetime of the
            // function.
            HostBindings::Borrow borrow(*bindings);
            return body(*borrow, args);
        });
    }
    return out;
}

}  // namespace pdf_xfa::js_runtime::sandbox_backend
