// folivane-tool xfa-template: how the template readers read each template
// element the merger visits.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "folivane_support/xml.hpp"
#include "open_document.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/merger/node_meta.hpp"
#include "pdf_xfa/merger/structure.hpp"
#include "verbs.hpp"

namespace folivane_tool {

namespace {

using folivane_support::xml::Node;
using nlohmann::ordered_json;

// Decides what the walk in run_xfa_template reports and also what it descends into: an element not
// listed here hides everything beneath it.
bool visited(std::string_view name) {
    constexpr std::string_view KINDS[] = {"subform", "subformSet", "area",    "exclGroup",
                                          "field",   "draw",       "pageSet", "pageArea"};
    for (const auto k : KINDS)
        if (name == k) return true;
    return false;
}

// The kinds that get layout and occur keys in describe. For the other visited kinds the keys are
// absent, not null, and the text output tests for that.
bool container(std::string_view name) {
    return name == "subform" || name == "subformSet" || name == "area" || name == "exclGroup";
}

// The enum value is the index, so the names must keep the enum's order: value 2 gives "lr-tb". A
// new strategy needs its name here, or the read runs past the array.
std::string_view layout_name(xfa_layout_engine::form::LayoutStrategy s) {
    constexpr std::string_view NAMES[] = {"positioned", "tb", "lr-tb", "rl-tb", "table", "row"};
    return NAMES[static_cast<int>(s)];
}

// Indexed by enum value like layout_name, with the same need to keep both in step.
std::string_view language_name(xfa_layout_engine::form::ScriptLanguage l) {
    constexpr std::string_view NAMES[] = {"formcalc", "javascript", "other"};
    return NAMES[static_cast<int>(l)];
}

// An absent string becomes null, which keeps it apart from one that is present but empty.
ordered_json optional_json(const std::optional<std::string>& s) { return s ? ordered_json(*s) : ordered_json(); }

// Builds the record of one element alone; the caller walks the children. Keys print in the order
// they are assigned here, since ordered_json keeps insertion order. The text output of
// run_xfa_template looks them up by name, so a renamed key must change there too.
ordered_json describe(const Node& e, const std::string& path) {
    using namespace pdf_xfa::merger;
    ordered_json j;
    j["path"] = path;
    j["kind"] = e.local_name();
    j["name"] = e.attribute("name").value_or("");
    const auto meta = parse_node_meta(e);
    if (container(e.local_name())) {
        j["layout"] = layout_name(area_layout(e));
        const auto o = parse_occur(e);
        // An absent maximum shows as null: min 0, no max and initial 1 give
        // {"min":0,"max":null,"initial":1}.
        j["occur"] = {{"min", o.min}, {"max", o.max ? ordered_json(*o.max) : ordered_json()}, {"initial", o.initial}};
    }
    j["bind"] = {{"ref", optional_json(meta.bind_ref)}, {"none", meta.bind_none}};
    j["breaks"] = {{"before", meta.break_before},
                   {"after", meta.break_after},
                   {"content_area", meta.content_area_break},
                   {"target", optional_json(meta.break_target)}};
    j["keep"] = {{"next", meta.keep_next}, {"previous", meta.keep_previous}, {"intact", meta.keep_intact}};
    j["ui_kind"] = meta.ui_kind;
    j["access"] = meta.access ? ordered_json(*meta.access) : ordered_json();
    const auto caption = parse_caption(e);
    j["caption"] = caption ? ordered_json(caption->text) : ordered_json();
    j["items"] = {{"display", meta.display_items}, {"save", meta.save_items}};
    // Set to an array up front so that an element without scripts shows [] and not null.
    j["scripts"] = ordered_json::array();
    for (const auto& s : meta.event_scripts)
        j["scripts"].push_back({{"language", language_name(s.language)},
                                {"activity", optional_json(s.activity)},
                                {"reference", optional_json(s.reference)}});
    return j;
}

}  // namespace

int run_xfa_template(std::span<char*> args) {
    std::optional<std::string> path;
    bool json = false;
    for (const std::string_view arg : args) {
        if (arg == "--json")
            json = true;
        else if (!path && !arg.starts_with("--"))
            path = std::string(arg);
        else
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
    }
    if (!path) return report_failure({"usage", "no file given"});
    auto bytes = load_file(*path);
    if (!bytes) return report_failure(bytes.error());
    // A view into the loaded bytes, not a copy: it must not be read once the PDF branch below has
    // moved them away.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    pdf_xfa::extract::XfaPackets packets;
    // Only a file whose very first bytes are %PDF is opened as a PDF; everything else is read as
    // XFA XML.
    if (text.starts_with("%PDF")) {
        auto p = pdf_xfa::extract::extract_xfa_from_bytes(std::move(*bytes));
        if (!p) return report_failure({std::string(p.error().kind_name()), p.error().display()});
        packets = std::move(*p);
    } else {
        // This reader returns no error to test, so a file without a template packet is caught by
        // the lookup below.
        packets = pdf_xfa::extract::parse_xfa_xml(text);
    }
    const auto* packet = packets.template_packet();
    if (!packet) return report_failure({"PacketNotFound", "XFA packet not found: template"});
    const auto doc = folivane_support::xml::parse(packet->content);
    if (!doc) return report_failure({"ParseFailed", "template XML parse error: " + doc.error().text()});

    // The template's elements in document order, with their paths.
    ordered_json out = ordered_json::array();
    // The root element starts with an empty path, which marks it as the one element to walk
    // through but not report.
    std::vector<std::pair<Node, std::string>> stack{{doc->root_element(), ""}};
    while (!stack.empty()) {
        // Copies the entry, since pop_back destroys the original.
        auto [e, path_so_far] = stack.back();
        stack.pop_back();
        if (!path_so_far.empty()) out.push_back(describe(e, path_so_far));
        std::vector<std::pair<Node, std::string>> kids;
        // Paths are built from kind and name, as in /subform[form1]/field[Total]. They carry no
        // position, so two unnamed sibling draws both end in /draw[].
        for (auto c = e.first_child(); c; c = c->next_sibling())
            if (c->is_element() && visited(c->local_name()))
                kids.emplace_back(
                    *c, fmt::format("{}/{}[{}]", path_so_far, c->local_name(), c->attribute("name").value_or("")));
        // Pushed in reverse so that the first child is popped first: for children A and B the
        // stack takes B, then A, and A's whole subtree is reported before B.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    if (json) {
        fmt::print("{}\n", out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return 0;
    }
    for (const auto& j : out) {
        std::string scripts;
        // Each script adds one language:activity pair, such as " javascript:click", with a dash
        // where no activity is set. The reference appears only in the JSON output.
        for (const auto& s : j["scripts"])
            scripts += fmt::format(" {}:{}", s["language"].get<std::string>(),
                                   s["activity"].is_null() ? "-" : s["activity"].get<std::string>());
        // Values printed with dump() keep their JSON form, so a missing caption reads null and a
        // present one is quoted. The items are only counted, display before save: three shown and
        // none saved print 3/0.
        fmt::print("{}\t{}{}\tui {}\taccess {}\tcaption {}\titems {}/{}\tscripts{}\n", j["path"].get<std::string>(),
                   j["kind"].get<std::string>(),
                   j.contains("layout") ? " " + j["layout"].get<std::string>() + " occur " + j["occur"].dump() : "",
                   j["ui_kind"].dump(), j["access"].dump(), j["caption"].dump(), j["items"]["display"].size(),
                   j["items"]["save"].size(), scripts.empty() ? " none" : scripts);
    }
    return 0;
}

}  // namespace folivane_tool
