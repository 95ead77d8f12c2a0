// A deterministic generator of XFA forms for tests: a template written from
// the XFA 3.3 template grammar, a datasets packet that matches it, and
// optional form and config packets, all as text. The same seed and options
// give the same bytes; nothing depends on the clock or on the code under test.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_test/xfa_pdf.hpp"

namespace folivane_test::xfa {

// Which constructs a form is made of, so that each comparison gets the mix it needs.
enum class Mix {
    Static,   // one positioned page: fields and draws with x, y, w, h
    Dynamic,  // flowed subforms, repeatable rows bound to data records
    Layout,   // page sets, breaks, keeps, overflow leaders and trailers, bookends, borders, captions
    Merge,    // every bind kind, exclusion groups, subform sets, data records
    Scripts,  // FormCalc and JavaScript events, calculations, variables scripts
};

std::string_view mix_name(Mix mix);
// "static", "dynamic", "layout", "merge", "scripts"; false for anything else.
bool parse_mix(std::string_view name, Mix& mix);

// One construct of the template grammar a generated form may hold. Each mix
// has its own set (mix_constructs); GeneratorOptions::constructs replaces it,
// so a comparison can ask for exactly the constructs it reads.
enum class Construct : std::uint8_t {
    Fonts,           // font elements of fields and draws
    Paras,           // para
    Margins,         // margin
    Borders,         // border with edge, corner and fill
    Captions,        // caption with placement and reserve
    Draws,           // draws of text, line, rectangle and arc
    Images,          // image draws, by href and inline Base64
    Groups,          // nested flowed subforms
    Rows,            // a repeatable row subform bound to data records
    Tables,          // the rows as a table of row subforms
    Binds,           // bind none, once, global and dataRef on fields
    ExclGroups,      // exclusion groups of round check buttons
    SubformSets,     // a subformSet of two optional subforms
    Breaks,          // breakBefore, breakAfter and XFA 2.x break
    Keeps,           // keep
    Overflow,        // overflow leader and trailer rows
    Bookends,        // bookend leader and trailer
    SecondPageArea,  // a second, repeatable page area
    Scripts,         // calculate and event scripts in FormCalc and JavaScript
    Variables,       // a variables script
    // Not in any mix: asked for by the checks that read them.
    Columns,       // the first page area in two columns (two content areas side by side)
    ColumnWidths,  // tables whose columnWidths vary, with cells taking their column's width and spans
};
constexpr std::size_t CONSTRUCT_COUNT = 22;
using ConstructSet = std::bitset<CONSTRUCT_COUNT>;

// "fonts", "paras", ... as xfa-fixtures spells them.
std::string_view construct_name(Construct construct);
// A comma-separated list of construct names, or "all" or "none"; false on
// an unknown name.
bool parse_constructs(std::string_view list, ConstructSet& out);
ConstructSet all_constructs();
// The constructs a mix writes when GeneratorOptions::constructs is unset.
ConstructSet mix_constructs(Mix mix);

struct GeneratorOptions {
    Mix mix = Mix::Dynamic;
    // The constructs written; unset: those of the mix. Whether the form is
    // positioned (static) or flowed still comes from the mix. A construct
    // left out only drops its elements: the rest of the form is drawn from
    // the same seed, though not always to the same values.
    std::optional<ConstructSet> constructs = std::nullopt;
    // Fields of the largest container, at least 1.
    int max_fields = 8;
    // Data records per repeatable subform: 0 to this many.
    int max_records = 4;
    bool form_packet = true;
    bool config_packet = true;
    // Fixed heights (h) instead of growable ones (minH) for flowed fields, so
    // that box and page comparisons with the pdf.js peer do not rest on two
    // engines' text measuring. (The peer reads growable fields too, given
    // the form font that generated PDFs carry: see XfaPdfOptions::form_font.)
    bool peer_readable = false;
};

// A positioned field or draw of a static form, in points from the page's
// top-left corner (the content area's origin added).
struct Box {
    std::string name;
    double x = 0, y = 0, w = 0, h = 0;
};

struct GeneratedForm {
    std::string xdp;  // the whole XDP document, XML declaration first
    std::string template_packet;
    std::string datasets_packet;
    std::string form_packet;    // empty when not asked for
    std::string config_packet;  // empty when not asked for
    bool dynamic = true;
    std::vector<Box> boxes;  // static forms only
};

GeneratedForm generate(std::uint64_t seed, const GeneratorOptions& options = {});

// The form packed into a PDF as readers meet it: dynamic forms with
// /NeedsRendering true and a first page saying the form needs an XFA viewer,
// static forms with page content drawn from their boxes (a frame and the
// name of each), so flattening has something to compare with.
// `needs_rendering` marks a static form too, for viewers (the pdf.js peer)
// that lay out XFA only then.
XfaPdf generated_pdf(const GeneratedForm& form, XfaShape shape, bool flate = false, bool needs_rendering = false);

// Every element name the generator may write into a template, from the
// template grammar; tests check generated templates against it.
const std::vector<std::string_view>& template_element_names();

}  // namespace folivane_test::xfa
