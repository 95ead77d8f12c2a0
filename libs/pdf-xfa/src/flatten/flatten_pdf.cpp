#include "pdf_xfa/flatten_pdf.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "flatten/page_painter.hpp"
#include "folivane_objkit/load_options.hpp"
#include "folivane_objkit/writer.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/text.hpp"
#include "folivane_support/xml.hpp"
#include "pdf_xfa/extract.hpp"
#include "pdf_xfa/flatten.hpp"
#include "pdf_xfa/flatten_trace.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"
#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace pdf_xfa::flatten {

namespace {

namespace fxok = folivane_objkit;
using error::XfaError;
using fxok::object::Array;
using fxok::object::Dictionary;
using fxok::object::Object;
using fxok::object::ObjectId;
using xfa_dom_resolver::data_dom::DataDom;

constexpr std::string_view FLATTEN_LOG_TARGET = "pdf_xfa::flatten";
// The largest document the writable model loads for a flatten.
constexpr std::size_t FLATTEN_LOAD_LIMIT = 256u << 20;

// The most elements a datasets packet may hold. Every data element the form
// uses binds at least one node of the merged form, which stops at
// `MergeLimits::max_nodes` nodes, so twice that leaves as much room for data
// the form ignores as for data it uses. Past it the packet is refused before
// any model is built: the data DOM takes some 180 bytes a node, and a 49 MB
// packet of 4.2 million elements took the flatten to 1.17 GB before the
// merge refused the form.
constexpr std::size_t FLATTEN_MAX_DATA_ELEMENTS = 2 * merger::MergeLimits{}.max_nodes;

// The start tags of an XML text, counted without parsing it, up to one past
// `limit`: a "<" before a name's first character. Character data holds no
// raw "<", so only comments and CDATA sections can add to the count, which
// then errs towards refusing.
std::size_t flatten_count_start_tags(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && count <= limit; at = text.find('<', at + 1)) {
        if (at + 1 >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[at + 1]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80) ++count;
    }
    return count;
}

bool flatten_input_is_pdf(std::span<const std::uint8_t> bytes) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
    return head.find("%PDF-") != std::string_view::npos;
}

// Every container name the template declares: a sandboxed runtime resolves
// bare names against them.
std::unordered_set<std::string> flatten_declared_names(const xfa_layout_engine::form::FormTree& tree) {
    std::unordered_set<std::string> names;
    for (const auto& node : tree.nodes)
        if (!node.name.empty() && xfa_layout_engine::form::is_container(node.node_type)) names.insert(node.name);
    return names;
}

// The catalog with the form gone: no /AcroForm (its fields are the XFA
// form's widgets), no /NeedsRendering, no usage rights over that form, no
// structure tree or page destination naming the pages that were replaced.
void flatten_strip_catalog(Dictionary& catalog) {
    catalog.remove("AcroForm");
    catalog.remove("NeedsRendering");
    catalog.remove("Perms");
    catalog.remove("StructTreeRoot");
    catalog.remove("MarkInfo");
    if (const Object* open = catalog.find("OpenAction"); open && open->is_array()) catalog.remove("OpenAction");
}

std::expected<FlattenOutcome, XfaError> flatten_here(std::span<const std::uint8_t> bytes,
                                                     const FlattenOptions& options) {
    FlattenOutcome outcome;
    const bool is_pdf = flatten_input_is_pdf(bytes);
    outcome.from_xdp = !is_pdf;

    // 1. Packets, and the document the images, fonts and output come from.
    extract::XfaPackets packets;
    std::optional<fxok::document::Document> source;
    if (is_pdf) {
        const std::optional<std::string_view> password =
            options.password.empty() ? std::nullopt : std::optional<std::string_view>(options.password);
        auto extracted = extract::extract_xfa_from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                         password, extract::ExtractOptions{false});
        if (!extracted) return std::unexpected(std::move(extracted.error()));
        packets = std::move(*extracted);
        fxok::load_options::LoadOptions load;
        load.password = options.password;
        load.max_document_size = FLATTEN_LOAD_LIMIT;
        load.max_decompressed_size = FLATTEN_LOAD_LIMIT;
        auto loaded = fxok::document::Document::load_mem_with_options(bytes, std::move(load));
        if (!loaded) return std::unexpected(XfaError(error::LoadFailed{std::string(loaded.error().message())}));
        source = std::move(*loaded);
    } else {
        packets = extract::split_xfa_xml(std::string(bytes.begin(), bytes.end()), extract::ExtractOptions{false});
    }
    const auto* template_packet = packets.template_packet();
    if (!template_packet) return std::unexpected(XfaError(error::PacketNotFound{"template"}));
    const std::string template_text = template_packet->content;

    // 2. Data.
    auto data = std::make_shared<DataDom>();
    if (const auto* datasets = packets.datasets_packet()) {
        if (flatten_count_start_tags(datasets->content, FLATTEN_MAX_DATA_ELEMENTS) > FLATTEN_MAX_DATA_ELEMENTS)
            return std::unexpected(XfaError(error::ParseFailed{
                fmt::format("datasets packet too large: more than {} elements", FLATTEN_MAX_DATA_ELEMENTS)}));
        auto dom = DataDom::from_xml_repairing(std::string_view(datasets->content));
        if (dom)
            *data = std::move(*dom);
        else
            folivane_support::log::warn(FLATTEN_LOG_TARGET, "datasets packet unparseable ({}); flattening without data",
                                        dom.error().display());
    }

    // 3. Merge, with the images the document carries by name.
    merger::MergedForm merged;
    {
        merger::FormMerger form_merger(data);
        if (source) form_merger.images = extract_embedded_images(*source);
        auto result = std::move(form_merger).merge(template_text);
        if (!result)
            return std::unexpected(XfaError(error::ParseFailed{"template merge: " + result.error().display()}));
        merged = std::move(*result);
    }

    // A template without a single field, draw or image would replace the
    // stored pages with blank ones: the stored pages are the better view.
    {
        bool drawable = false;
        for (const auto& node : merged.tree.nodes)
            if (xfa_layout_engine::form::is_leaf(node.node_type)) {
                drawable = true;
                break;
            }
        if (!drawable) return std::unexpected(XfaError(error::FlattenFailed{"the form has nothing to draw"}));
    }

    // 4. The saved form packet.
    if (const auto* form_packet = packets.form_packet())
        (void)apply_form_dom_presence(merged.tree, merged.root, form_packet->content, std::nullopt, true);

    // 5. Fonts, measured as the pages will draw them.
    const ResolvedFonts fonts = resolve_template_fonts_in_document(template_text, source ? &*source : nullptr);
    inject_resolved_metrics(merged.tree, fonts);

    // 6. Scripts, only when a caller with the user's consent asked.
    if (options.scripts) {
        // Sandboxed mode really runs the JavaScript; the other modes only
        // count it, through the runtime that refuses every script.
        std::unique_ptr<js_runtime::XfaJsRuntime> runtime_owner;
        if (*options.scripts == ScriptMode::Sandboxed)
            runtime_owner = std::make_unique<js_runtime::sandbox_backend::SandboxedRuntime>();
        else
            runtime_owner = std::make_unique<js_runtime::null::NullRuntime>();
        js_runtime::XfaJsRuntime& runtime = *runtime_owner;
        dynamic::ScriptContext context;
        context.data = data.get();
        if (*options.scripts == ScriptMode::Sandboxed) {
            runtime.set_declared_subform_names(flatten_declared_names(merged.tree));
            if (source) context.static_page_count = static_cast<std::uint32_t>(source->get_pages().size());
        }
        auto run =
            dynamic::apply_dynamic_scripts_with_runtime(merged.tree, merged.root, *options.scripts, runtime, context);
        if (!run) return std::unexpected(std::move(run.error()));
        outcome.scripts = FlattenScriptSummary{*options.scripts, run->formcalc_run, run->formcalc_errors,
                                               run->js_skipped,  run->changes,      run->rolled_back};
    }

    // 7. Layout.
    auto layout = [&] {
        const xfa_layout_engine::layout::LayoutEngine engine(merged.tree);
        return engine.layout_internal(merged.root, nullptr);
    }();
    if (!layout) return std::unexpected(XfaError(error::LayoutFailed{layout.error().display()}));
    outcome.truncated = layout->truncated;
    if (layout->pages.empty()) return std::unexpected(XfaError(error::FlattenFailed{"the form lays out no pages"}));
    outcome.pages = layout->pages.size();

    // 8. Draw into the output document: the source itself (its /Info,
    // /Metadata and other catalog entries stay), or a new one for an XDP.
    fxok::document::Document out;
    if (source) {
        out = std::move(*source);
        source.reset();
    } else {
        out.version = "1.7";
        out.trailer.set("Root", Object(out.add_object(Object(Dictionary{{"Type", Object("Catalog")}}))));
    }
    painter::PaintStats stats;
    const std::vector<ObjectId> page_ids = painter::paint_pages(out, &out, merged.tree, *layout, fonts, stats);
    outcome.fonts = stats.fonts;
    outcome.images = stats.images;
    outcome.images_skipped = stats.images_skipped;
    outcome.missing_glyphs = stats.missing_glyphs;

    Array kids;
    for (const ObjectId id : page_ids) kids.emplace_back(id);
    const ObjectId pages_id =
        out.add_object(Object(Dictionary{{"Type", Object("Pages")},
                                         {"Kids", Object(std::move(kids))},
                                         {"Count", Object(static_cast<std::int64_t>(page_ids.size()))}}));
    for (const ObjectId id : page_ids)
        if (auto page = out.get_dictionary_mut(id)) (*page)->set("Parent", Object(pages_id));
    auto catalog = out.catalog_mut();
    if (!catalog) return std::unexpected(XfaError(error::FlattenFailed{"the document has no catalog"}));
    (*catalog)->set("Pages", Object(pages_id));
    flatten_strip_catalog(**catalog);
    out.encryption_state.reset();
    out.trailer.remove("Encrypt");
    if (out.version < "1.5") out.version = "1.5";
    (void)out.prune_objects();

    // 9. Write.
    folivane_objkit::writer::VecSink sink(outcome.pdf);
    if (auto saved = out.save_internal(sink); !saved)
        return std::unexpected(XfaError(error::FlattenFailed{"write: " + saved.error().message}));
    return outcome;
}

struct FlattenJob {
    std::span<const std::uint8_t> bytes;
    const FlattenOptions* options = nullptr;
    std::optional<std::expected<FlattenOutcome, XfaError>> result;
};

void* flatten_thread_main(void* arg) {
    auto* job = static_cast<FlattenJob*>(arg);
    try {
        job->result.emplace(flatten_here(job->bytes, *job->options));
    } catch (const std::bad_alloc&) {
        job->result.emplace(std::unexpected(XfaError(error::FlattenFailed{"out of memory"})));
    } catch (const std::exception& e) {
        job->result.emplace(std::unexpected(XfaError(error::FlattenFailed{e.what()})));
    }
    return nullptr;
}

}  // namespace

ScriptMode script_mode_from_environment() {
    const char* value = std::getenv("XFA_JS_EXECUTION_MODE");
    std::string mode = value ? value : "";
    for (char& c : mode)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (mode == "strict") return ScriptMode::Exact;
    if (mode == "sandboxed" || mode == "sandboxed_runtime") return ScriptMode::Sandboxed;
    return ScriptMode::BestEffort;
}

std::string outcome_summary(const FlattenOutcome& outcome) {
    std::string truncated = "none";
    if (const auto& t = outcome.truncated) {
        truncated =
            fmt::format("{}(dropped {}, visible {}", xfa_layout_engine::layout::truncation_reason_name(t->reason),
                        t->dropped_entries, t->dropped_visible);
        if (t->cap) truncated += fmt::format(", cap {}", *t->cap);
        truncated += ")";
    }
    std::string scripts = "not-run";
    if (const auto& s = outcome.scripts)
        scripts = fmt::format("{}(formcalc_run {}, formcalc_errors {}, js_skipped {}, changes {}{})",
                              dynamic::mode_name(s->mode), s->formcalc_run, s->formcalc_errors, s->js_skipped,
                              s->changes, s->rolled_back ? ", rolled back" : "");
    return fmt::format("pages={} truncated={} scripts={} fonts={} images={} images_skipped={} missing_glyphs={}",
                       outcome.pages, truncated, scripts, outcome.fonts, outcome.images, outcome.images_skipped,
                       outcome.missing_glyphs);
}

std::expected<FlattenOutcome, XfaError> flatten_xfa_with_outcome(std::span<const std::uint8_t> bytes,
                                                                 const FlattenOptions& options) {
    FlattenJob job{bytes, &options, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, FLATTEN_STACK_BYTES);
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, flatten_thread_main, &job);
    pthread_attr_destroy(&attr);
    // Without a thread (the system refused one) the flatten runs here.
    if (started != 0)
        flatten_thread_main(&job);
    else
        pthread_join(thread, nullptr);
    if (!job.result) return std::unexpected(XfaError(error::FlattenFailed{"the flatten did not finish"}));
    auto result = std::move(*job.result);
    if (flatten_trace::enabled()) {
        if (result)
            fmt::print(stderr, "XFA flatten: {}\n", outcome_summary(*result));
        else
            fmt::print(stderr, "XFA flatten failed: {}\n", result.error().display());
    }
    return result;
}

bool drawn_from_page_content(std::span<const std::uint8_t> bytes) {
    auto pdf =
        extract::open_pdf(pdf_syntax::SharedBytes::from_vector(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    // Opened without a password: a form protected by one is laid out as
    // before, since its stored bytes would not open where they are shown.
    if (!pdf) return false;
    const auto& xref = pdf->xref();
    const auto root = xref.root_ref();
    const auto catalog = root ? xref.get<pdf_syntax::object::Dict>(*root) : std::nullopt;
    const auto acroform = catalog ? catalog->get<pdf_syntax::object::Dict>("AcroForm") : std::nullopt;
    const auto fields = acroform ? acroform->get<pdf_syntax::object::Array>("Fields") : std::nullopt;
    // The array's text between its brackets: blanks only when it lists no field.
    const auto listed = fields ? fields->data().bytes() : pdf_syntax::Bytes{};
    if (std::ranges::all_of(listed, [](std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); })) return false;
    auto packets = extract::extract_xfa(*pdf);
    const auto* config = packets ? packets->first("config") : nullptr;
    if (!config) return false;
    auto doc = folivane_support::xml::parse(config->content);
    if (!doc) return false;
    std::vector<folivane_support::xml::Node> stack{doc->root_element()};
    while (!stack.empty()) {
        const auto node = stack.back();
        stack.pop_back();
        if (node.local_name() == "dynamicRender") {
            std::string text;
            for (auto c = node.first_child(); c; c = c->next_sibling())
                if (c->is_text()) text += c->text();
            return folivane_support::text::trim_unicode_ws(text) == "forbidden";
        }
        for (const auto& child : node.child_elements()) stack.push_back(child);
    }
    return false;
}

std::expected<std::vector<std::uint8_t>, XfaError> flatten_xfa_to_pdf(std::span<const std::uint8_t> bytes,
                                                                      const FlattenOptions& options) {
    auto outcome = flatten_xfa_with_outcome(bytes, options);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->truncated)
        folivane_support::log::warn(FLATTEN_LOG_TARGET, "XFA flatten kept {} pages of a truncated layout: {}",
                                    outcome->pages, outcome_summary(*outcome));
    return std::move(outcome->pdf);
}

}  // namespace pdf_xfa::flatten
