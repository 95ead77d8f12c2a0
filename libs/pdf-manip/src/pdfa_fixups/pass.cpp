// The fix-up pass: its report, its step table and the state its steps share.
#include <chrono>
#include <functional>
#include <string_view>

#include "pdf_manip/pdfa_cleanup.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/font_encodings.hpp"
#include "pdf_manip/pdfa_fixups/graphics_state.hpp"
#include "pdf_manip/pdfa_fixups/resources.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Object;

// Runs the table of fix-up steps in order over one document and gathers their counts into a
// report. The steps share one context, whose cache keeps decoded stream bytes from step to step,
// so a stream is decoded again only when its stored form has changed. Steps read through the
// context and store through it, which drops or renews the cached entry. Each step names the report
// field for its count by index, and the counts are summed before the report is filled. The macro
// makes a field's name and its member pointer from the same word, so the two cannot differ.
#define FIXUP_FIELD(name) \
    FixupReportField { #name, &FixupReport::name }
// The position in this table is the number the steps use: 0 is font_encodings_fixed, 8 is
// stream_lengths_fixed and 34 is graphics_operators_fixed. Inserting or moving a line shifts the
// meaning of the later numbers, so the step table must change with it.
const std::array<FixupReportField, FIXUP_REPORT_FIELD_COUNT> FIXUP_REPORT_FIELDS = {
    FIXUP_FIELD(font_encodings_fixed),
    FIXUP_FIELD(truetype_differences_fixed),
    FIXUP_FIELD(devicen_colorants_added),
    FIXUP_FIELD(annotations_fixed),
    FIXUP_FIELD(annotation_opacity_removed),
    FIXUP_FIELD(stream_filters_fixed),
    FIXUP_FIELD(file_specs_fixed),
    FIXUP_FIELD(content_stream_resources_added),
    FIXUP_FIELD(stream_lengths_fixed),
    FIXUP_FIELD(cmap_wmodes_fixed),
    FIXUP_FIELD(cidtogidmaps_fixed),
    FIXUP_FIELD(cidsysteminfos_fixed),
    FIXUP_FIELD(cmaps_embedded),
    FIXUP_FIELD(usecmaps_removed),
    FIXUP_FIELD(opi_entries_removed),
    FIXUP_FIELD(external_stream_keys_removed),
    FIXUP_FIELD(postscript_xobjects_removed),
    FIXUP_FIELD(reference_xobjects_fixed),
    FIXUP_FIELD(integers_clamped),
    FIXUP_FIELD(reals_clamped),
    FIXUP_FIELD(strings_truncated),
    FIXUP_FIELD(content_stream_repairs),
    FIXUP_FIELD(content_numbers_fixed),
    FIXUP_FIELD(hex_strings_fixed),
    FIXUP_FIELD(non_ascii_names_fixed),
    FIXUP_FIELD(stream_names_fixed),
    FIXUP_FIELD(long_keys_fixed),
    FIXUP_FIELD(stream_strings_truncated),
    FIXUP_FIELD(lang_entries_fixed),
    FIXUP_FIELD(inline_image_interpolation_fixed),
    FIXUP_FIELD(a85_inline_images_decoded),
    FIXUP_FIELD(lzw_inline_images_recompressed),
    FIXUP_FIELD(jbig2_images_converted),
    FIXUP_FIELD(jpx_images_fixed),
    FIXUP_FIELD(graphics_operators_fixed),
    FIXUP_FIELD(unknown_operator_streams_fixed),
    FIXUP_FIELD(page_boxes_fixed),
    FIXUP_FIELD(transparency_groups_added),
    FIXUP_FIELD(soft_masks_fixed),
    FIXUP_FIELD(blend_modes_fixed),
    FIXUP_FIELD(font_types_fixed),
    FIXUP_FIELD(form_bboxes_added),
    FIXUP_FIELD(long_containers_fixed),
    FIXUP_FIELD(names_sanitized),
    FIXUP_FIELD(annotation_appearances_added),
    FIXUP_FIELD(stream_file_keys_removed),
    FIXUP_FIELD(jbig2_globals_placed),
    FIXUP_FIELD(device_cmyk_replaced),
    FIXUP_FIELD(annotation_colors_converted),
    FIXUP_FIELD(output_intent_profiles_copied),
};
#undef FIXUP_FIELD

// ---- the context ---------------------------------------------------------

std::set<ObjectId> FixupContext::content_streams() const { return collect_content_stream_ids(document); }

namespace {

// Hashes the bytes in place through a view, without copying them. Equal hashes do not prove equal
// bytes, so the caller compares the size and the filter entries too.
std::size_t hash_of(const Bytes& bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Tells whether a cached entry still belongs to the stream as it is stored now. This catches a
// step that changed the stream without going through the store methods: its entry no longer
// matches and the bytes are decoded again.
bool FixupContext::same_source(const Cached& cached, const Stream& stream) {
    const Object* filter = stream.dict.find("Filter");
    const Object* parms = stream.dict.find("DecodeParms");
    // A missing entry is compared as an empty object, the form in which the cache records it. The
    // hash reads the whole content, so it comes last and is computed only if all else agrees.
    return cached.stored_size == stream.content.size() && (filter ? *filter : Object()) == cached.filter &&
           (parms ? *parms : Object()) == cached.parms && cached.stored_hash == hash_of(stream.content);
}

// Returns the decoded bytes with the flags that say how decoding went. The reference points into
// the context: it ends when the same stream is stored or the cache is released, and for an
// unfiltered stream the next unfiltered one overwrites it.
const pdfa_rules::StepBytes& FixupContext::decoded(ObjectId id, const Stream& stream) {
    if (!stream.dict.has("Filter")) {
        // The stream may have had a filter when it was last read; its old entry is of no more use.
        cache_.erase(id);
        // Without a filter the content is already the result, so both flags are true. One slot
        // serves all such streams, which keeps their copies from piling up in the cache.
        unfiltered_ = {stream.content, true, true};
        return unfiltered_;
    }
    if (auto found = cache_.find(id); found != cache_.end() && same_source(found->second, stream))
        return found->second.bytes;
    const Object* filter = stream.dict.find("Filter");
    const Object* parms = stream.dict.find("DecodeParms");
    // The entry records the source as it is now, next to the result. A failed decode is stored
    // too, with its flags, so a broken stream is not decoded anew by every step that asks for it.
    Cached entry{stream.content.size(), hash_of(stream.content), filter ? *filter : Object(), parms ? *parms : Object(),
                 pdfa_rules::decode_for_step(document, stream)};
    // Assigns over an entry that no longer matched; a plain insert would keep the old bytes.
    return cache_.insert_or_assign(id, std::move(entry)).first->second.bytes;
}

// Gives the bytes a step may read and rewrite, or null. Without a filter it points at the stream's
// own content and saves the copy that decoded makes. An empty stream gives a pointer to no bytes,
// not null, so callers test for that themselves.
const Bytes* FixupContext::readable(ObjectId id, const Stream& stream) {
    if (!stream.dict.has("Filter")) return &stream.content;
    const pdfa_rules::StepBytes& bytes = decoded(id, stream);
    // Bytes that were decoded only in part count as unreadable: a step that rewrote the stream
    // from them would lose the rest.
    return bytes.decoded && bytes.complete ? &bytes.bytes : nullptr;
}

// The bytes are taken by value, so a caller may pass on what readable returned: the copy exists
// before the erase frees the original. Pointers from readable for this stream are invalid
// afterwards.
void FixupContext::store_plain(ObjectId id, Stream& stream, Bytes bytes) {
    cache_.erase(id);
    stream.set_plain_content(std::move(bytes));
}

// Stores new content in compressed form and keeps the plain bytes in the cache, so the next step
// that reads the stream need not decompress it.
void FixupContext::store_compressed(ObjectId id, Stream& stream, Bytes bytes) {
    cache_.erase(id);
    // Passes a copy, because the same bytes move into the cache below.
    stream.set_plain_content(bytes);
    // A failing encoder leaves the bytes unencoded, which is as good a form.
    (void)stream.compress_with_level(1);
    // No filter means the content stayed plain; readable then hands it out directly and a cache
    // entry would serve nothing.
    if (!stream.dict.has("Filter")) return;
    const Object* filter = stream.dict.find("Filter");
    // Size and hash are those of the encoded content, since a later lookup compares them with what
    // the stream stores. The empty object stands for absent DecodeParms; if the stream had some,
    // the entry would not match and the stream would be decoded. The erase above left the place
    // free, so emplace is enough.
    cache_.emplace(
        id, Cached{stream.content.size(), hash_of(stream.content), *filter, Object(), {std::move(bytes), true, true}});
}

// Drops all decoded bytes and ends every reference into them. The context stays usable: a later
// read decodes the stream and fills the cache again.
void FixupContext::release_decoded() {
    cache_ = {};
    unfiltered_ = {};
}

// ---- the steps -----------------------------------------------------------

namespace {

// Fits the cleanup function, which takes a document and a level, to the form of a step, and
// returns one count for both parts.
std::uint64_t remove_forbidden_annotations(FixupContext& context) {
    return pdfa_cleanup::remove_forbidden_annotations(context.document, context.level()) +
           unlink_forbidden_annotation_kinds(context);
}

// Its counts are not part of the report.
std::uint64_t fix_unbalanced_emc(FixupContext& context) {
    (void)pdfa_cleanup::fix_unbalanced_emc(context.document);
    return 0;
}

// Marks a step whose count has no field in the report; the step runs like the others and its count
// is dropped.
constexpr std::optional<std::size_t> NONE = std::nullopt;

// The order matters: later steps see what earlier ones did (the stream
// lengths last of all, after every rewrite).
constexpr std::array<FixupStep, 69> STEPS = {{
    {"fix_simple_font_encodings", fix_simple_font_encodings, 0},
    {"fix_truetype_differences", fix_truetype_differences, 1},
    {"analyze_devicen_colorants", analyze_devicen_colorants, 2},
    {"remove_forbidden_annotations", remove_forbidden_annotations, 3},
    {"fix_widget_normal_appearance", fix_widget_normal_appearance, 3},
    {"fix_button_appearance_states", fix_button_appearance_states, 3},
    {"remove_forbidden_actions", remove_forbidden_actions, NONE},
    {"neutralize_forbidden_actions", neutralize_forbidden_actions, NONE},
    {"remove_forbidden_inline_annotation_actions", remove_forbidden_inline_annotation_actions, NONE},
    {"remove_annotation_opacity", remove_annotation_opacity, 4},
    {"fix_annotation_flags", fix_annotation_flags, 3},
    {"remove_rollover_appearances", remove_rollover_appearances, 3},
    {"fix_crypt_filters", fix_crypt_filters, 5},
    {"fix_file_spec_ef_extra", fix_file_spec_ef_extra::run, 6},
    {"fix_content_stream_resources_extra", fix_content_stream_resources_extra, 7},
    {"fix_cmap_stream_wmode", fix_cmap_stream_wmode, 9},
    {"fix_cidtogidmap_extra", fix_cidtogidmap_extra, 10},
    {"fix_cidsysteminfo_consistency", fix_cidsysteminfo_consistency, 11},
    {"fix_non_embedded_cmaps", fix_non_embedded_cmaps, 12},
    {"fix_undefined_usecmap", fix_undefined_usecmap, 13},
    {"fix_opi_entries", fix_opi_entries, 14},
    {"fix_external_stream_keys", fix_external_stream_keys, 15},
    {"fix_inline_image_key_abbreviations", fix_inline_image_key_abbreviations, NONE},
    {"fix_embedded_files", fix_embedded_files, NONE},
    {"fix_postscript_xobjects", fix_postscript_xobjects, 16},
    {"fix_reference_xobjects", fix_reference_xobjects, 17},
    {"fix_overflow_in_object", fix_overflow_in_object, 18},
    {"fix_overflow_reals_in_object", fix_overflow_reals_in_object, 19},
    {"fix_long_strings_in_object", fix_long_strings_in_object, 20},
    {"fix_jbig2_globals", fix_jbig2_globals::run, 32},
    {"fix_jpx_images", fix_jpx_images, 33},
    {"fix_broken_content_compression", fix_broken_content_compression, 21},
    {"fix_content_stream_leading_garbage", fix_content_stream_leading_garbage, 21},
    {"fix_page_content_stream_nesting", fix_page_content_stream_nesting, 21},
    {"fix_content_stream_nesting", fix_content_stream_nesting, 21},
    {"fix_glued_marked_content_operators", fix_glued_marked_content_operators, 21},
    {"fix_content_stream_tokens", fix_content_stream_tokens, 22},
    {"fix_non_finite_numbers_in_streams", fix_non_finite_numbers_in_streams, 22},
    {"fix_odd_hex_strings_in_streams", fix_odd_hex_strings_in_streams, 23},
    {"fix_non_ascii_pdf_names", fix_non_ascii_pdf_names, 24},
    {"fix_names_in_streams", fix_names_in_streams, 25},
    {"fix_long_keys_in_object", fix_long_keys_in_object, 26},
    {"fix_long_strings_in_streams", fix_long_strings_in_streams, 27},
    {"fix_lang_entries", fix_lang_entries, 28},
    {"fix_inline_image_interpolate", fix_inline_image_interpolate, 29},
    {"decode_a85_inline_images", decode_a85_inline_images, 30},
    {"recompress_lzw_inline_images", recompress_lzw_inline_images, 31},
    {"fix_binary_inline_image_ei", fix_binary_inline_image_ei, NONE},
    {"fix_rendering_intent_operands", fix_rendering_intent_operands, 34},
    {"fix_opm_in_dict_recursive", fix_opm_in_dict_recursive, 34},
    {"fix_bad_smask_recursive", fix_bad_smask_recursive, 38},
    {"fix_blend_recursive", fix_blend_recursive, 39},
    {"fix_graphics_state_restrictions", fix_graphics_state_restrictions, 34},
    {"fix_concatenated_operators", fix_concatenated_operators, 34},
    {"fix_unknown_content_operators", fix_unknown_content_operators, 35},
    {"fix_page_box_sizes", fix_page_box_sizes, 36},
    {"fix_long_containers_in_object", fix_long_containers_in_object, 42},
    {"sanitize_names_in_object", sanitize_names_in_object, 43, true},
    {"fix_missing_annotation_appearances", fix_missing_annotation_appearances, 44},
    {"fix_external_stream_keys (second run)", fix_external_stream_keys, 45},
    {"fix_jbig2_globals_placement", fix_jbig2_globals_placement, 46},
    {"fix_device_cmyk_colorspaces", fix_device_cmyk_colorspaces, 47},
    {"fix_annotation_colors", fix_annotation_colors, 48},
    {"fix_shared_output_intent_profile", fix_shared_output_intent_profile, 49},
    {"fix_missing_transparency_groups", fix_missing_transparency_groups, 37},
    {"fix_unbalanced_emc", fix_unbalanced_emc, NONE},
    {"fix_font_dict_types", fix_font_dict_types, 40},
    {"fix_form_xobject_bbox", fix_form_xobject_bbox, 41},
    {"fix_stream_lengths", fix_stream_lengths, 8},
}};

}  // namespace

// The span refers to a table that lives as long as the program, so callers may keep it or pass a
// part of it to run_fixup_steps.
std::span<const FixupStep> fixup_steps() { return STEPS; }

// Runs the given steps in the order given and changes the document in place. Nothing here catches
// an exception, so one thrown by a step leaves the changes of the earlier steps in the document.
FixupReport run_fixup_steps(Document& document, const FixupOptions& options, std::span<const FixupStep> steps) {
    // One context for the whole run: what one step decoded or stored is there for the next.
    FixupContext context(document, options);
    // Each step's count, summed into its field once all have run: several
    // fields add the counts of more than one step.
    std::array<std::uint64_t, FIXUP_REPORT_FIELD_COUNT> fields{};
    for (const FixupStep& step : steps) {
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t count = step.run(context);
        if (options.step_time)
            options.step_time(
                step.name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Steps with the same number add up: 2 from fix_rendering_intent_operands and 3 from
        // fix_concatenated_operators make 5 in field 34. The bound check keeps a number outside
        // the report from writing past the array.
        if (step.field && *step.field < fields.size()) fields[*step.field] += count;
        // Frees the decoded bytes once the marked step, sanitize_names_in_object in the table
        // above, has run, so they do not take up memory through the remaining steps.
        if (step.last_content_reader) context.release_decoded();
    }
    FixupReport report;
    // Index i means the same field in both arrays, so the member pointer puts each sum in its
    // place.
    for (std::size_t i = 0; i < fields.size(); ++i) report.*(FIXUP_REPORT_FIELDS[i].member) = fields[i];
    return report;
}

FixupReport run_fixups(Document& document, const FixupOptions& options) {
    return run_fixup_steps(document, options, STEPS);
}

}  // namespace pdf_manip::pdfa_fixups
