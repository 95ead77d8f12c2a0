// The validation run: one fixed order of steps, each with the levels it
// runs at. The rules are in their own files; this table says when each one
// runs and with which of the run's values. Rule issues add their rows here,
// at their step numbers (see run.hpp).
#include "pdfa/run.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "check/raw_bytes.hpp"
#include "check/struct_graph.hpp"
#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/annotation_colours.hpp"
#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/blend_soft_mask.hpp"
#include "pdf_compliance/check/cids.hpp"
#include "pdf_compliance/check/cmaps.hpp"
#include "pdf_compliance/check/device_colorspaces.hpp"
#include "pdf_compliance/check/devicen.hpp"
#include "pdf_compliance/check/embedded_files.hpp"
#include "pdf_compliance/check/extgstate.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/font_embedding.hpp"
#include "pdf_compliance/check/font_encodings.hpp"
#include "pdf_compliance/check/font_keys.hpp"
#include "pdf_compliance/check/font_rule_walks.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/font_widths.hpp"
#include "pdf_compliance/check/forms.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdf_compliance/check/images.hpp"
#include "pdf_compliance/check/notdef.hpp"
#include "pdf_compliance/check/object_limits.hpp"
#include "pdf_compliance/check/objects.hpp"
#include "pdf_compliance/check/optional_content.hpp"
#include "pdf_compliance/check/output_intents.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_compliance/check/page_limits.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/rendering_intents.hpp"
#include "pdf_compliance/check/resources.hpp"
#include "pdf_compliance/check/signatures.hpp"
#include "pdf_compliance/check/streams.hpp"
#include "pdf_compliance/check/tagged_rules.hpp"
#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_compliance/check/tounicode_coverage.hpp"
#include "pdf_compliance/check/transparency.hpp"
#include "pdf_compliance/check/type1_charset.hpp"
#include "pdf_compliance/check/type3_resources.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdf_compliance/pdfa/clause_map.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/xmp/validate.hpp"
#include "pdfa/identification_rules.hpp"
#include "pdfa/run_rules.hpp"

namespace pdf_compliance::pdfa {

namespace {

using L = PdfALevel;

// Step 1: every object of the table, once. Where the memory bound stopped
// the filling, the rules that read only the cache did not see every object,
// and the report says so rather than passing them silently.
void build_object_cache(Run& run) {
    run.cache = check::ObjectCache::build(run.pdf, run.cache_bound);
    if (!run.cache.complete()) {
        check::warning(run.issues, "6.1.13",
                       fmt::format("Not checked: object-level rules saw only the first {} of {} objects (memory "
                                   "bound); filters, empty keys, external files, names, limits and font file types "
                                   "of the others were not examined",
                                   run.cache.size(), run.cache.entries()));
    }
}

const check::PageAnnotations& run_annotations(Run& run) {
    if (!run.annotations) run.annotations = check::read_page_annotations(run.pdf);
    return *run.annotations;
}

// The logical-structure clause is 6.8 in PDF/A-1 and 6.7 in PDF/A-2 and
// PDF/A-3, with the same subclauses (mark information, hierarchy, types
// and role map, language), where PDF/A-1's 6.7 is metadata and PDF/A-2's
// 6.8 embedded files. The structure rules record either number; the
// issues they appended from `first` on get their part's. Part 4 keeps them
// as recorded.
void number_structure_clauses(Run& run, std::size_t first) {
    if (run.part == 4) return;
    for (std::size_t i = first; i < run.issues.size(); ++i) {
        std::string& rule = run.issues[i].rule;
        if (rule.starts_with("6.8.") || rule.starts_with("6.7.")) rule[2] = run.part == 1 ? '8' : '7';
    }
}

// The rows present so far, in run order. Steps 2 to 19 come before the gate
// (step 20, decided in `validate`), steps 21 to 89 after it.
constexpr Step STEPS[] = {
    {1, LevelSet::all(), &build_object_cache},
    // Identification and metadata rules 1 to 6 (rule 1 in part 1 only).
    {2, LevelSet::all(),
     [](Run& run) {
         if (run.part == 1) rules::metadata_stream_filter(run);
         rules::identification_claim(run);
     }},
    {3, LevelSet::all(), [](Run& run) { xmp::validate_xmp(run.pdf, run.level, run.cache, run.issues); }},
    // Unreadable identification schema, rule 8.
    {4, LevelSet::all(), &rules::unreadable_identification},
    // Encryption, rule 9, with the object cache.
    {5, LevelSet::all(), &rules::encryption},
    {6, LevelSet::all(), [](Run& run) { check::check_file_header(run.pdf, run.part, run.issues); }},
    // Header line, rule 10.
    {7, LevelSet::all(), [](Run& run) { rules::header_line(check::raw::file_of(run.pdf), run.issues); }},
    {8, LevelSet::all(), [](Run& run) { check::check_xref_format(run.pdf, run.issues); }},
    // Actions and annotations: the shallow action walk, the flags, the
    // appearances (steps 10, 11, 13), the deep walk (41), types and widget
    // flags (60), widgets' and fields' actions (88).
    // At most one GTS_PDFA1 intent, with a usable profile.
    {9, LevelSet::range(L::A1a, L::A3u), &rules::output_intents},
    {10, LevelSet::all(),
     [](Run& run) {
         check::check_forbidden_actions_rule(run.pdf, run_annotations(run), run.level, run.actions_tag, run.issues);
     }},
    {11, LevelSet::all(), [](Run& run) { check::check_annotation_flags(run_annotations(run), run.part, run.issues); }},
    // Annotation types PDF/A-1 does not permit, the run's own rule.
    {12, LevelSet{L::A1a, L::A1b},
     [](Run& run) { check::check_annotation_types_pdfa1(run_annotations(run), run.issues); }},
    {13, LevelSet::all(),
     [](Run& run) { check::check_annotation_appearance(run_annotations(run), run.part, run.issues); }},
    {14, LevelSet::all(), [](Run& run) { check::check_trailer_requirements(run.pdf, run.part, run.issues); }},
    // Empty identifier in a cross-reference-stream file, rule 11.
    {15, LevelSet::all(),
     [](Run& run) { rules::empty_identifier_xref_stream(check::raw::file_of(run.pdf), run.issues); }},
    {16, LevelSet::all(), [](Run& run) { check::check_xmp_pdfa_identification(run.pdf, run.issues); }},
    // Data after the end marker, rule 12.
    {17, LevelSet::all(), [](Run& run) { rules::data_after_end_marker(check::raw::file_of(run.pdf), run.issues); }},
    {18, LevelSet::all(), [](Run& run) { check::check_stream_length(run.pdf, run.issues); }},
    {19, LevelSet::all(), [](Run& run) { check_xref_syntax_pdfa(run.pdf, run.level, run.issues); }},
    {21, LevelSet::all(), [](Run& run) { check_font_embedding(run.pdf, run.issues); }},
    {22, LevelSet::all(), &rules::device_spaces_without_intent},
    // Device colour against Default colour spaces and the output intent;
    // also after a fatal finding.
    {23, LevelSet::all(),
     [](Run& run) {
         check::check_device_colorspaces(run.pdf, run.part, run.issues, run.streams);
         check::check_device_color_vs_output_intent(run.pdf, run.part, run.issues, run.streams);
     },
     true},
    // Page coordinates and implementation limits, the DeviceN colorants
    // among them.
    {24, LevelSet::all(),
     [](Run& run) { check::check_page_dimensions_with_cache(run.pdf, run.cache, run.part, run.issues, &run.streams); }},
    {25, {L::A4, L::A4f, L::A4e}, [](Run& run) { check::check_catalog_version_pdfa4(run.pdf, run.issues); }},
    {26, LevelSet::all(), &rules::string_lengths},
    {27, LevelSet::all(), [](Run& run) { check::check_annotation_color_arrays(run.pdf, run.part, run.issues); }},
    {28, LevelSet::all(), [](Run& run) { check::check_form_xobjects(run.pdf, run.issues); }},
    {29, LevelSet::all(), [](Run& run) { check::check_page_boundary_sizes(run.pdf, run.issues); }},
    {30, LevelSet::all(), [](Run& run) { check_boundary_sizes_raw(run.pdf, run.issues); }},
    // The output intents and their profiles (31, 35, 47, 48, 89); at part 4
    // page intents are judged with the catalog's.
    {31, LevelSet::all(), [](Run& run) { check::check_icc_profile_version(run.pdf, run.part, run.issues); }},
    // The colour-space rules of step 32 built so far, in its order.
    {32, LevelSet::all(),
     [](Run& run) {
         check::check_iccbased_alternate(run.pdf, run.issues);
         check::check_iccbased_cmyk_not_identical_to_outputintent(run.pdf, run.part, run.issues, run.streams);
         check::check_devicen_separation_alternate(run.pdf, run.issues);
         check::check_separation_consistency(run.pdf, run.issues);
         check::check_devicen_colorants(run.pdf, run.issues);
         check::check_rendering_intents(run.pdf, run_annotations(run), run.issues, run.streams);
         check::check_image_xobjects(run.pdf, run.issues, &run.streams);
         check::check_halftone_and_transfer(run.pdf, run_annotations(run), run.part, run.issues, run.streams);
     }},
    {33, LevelSet::all(),
     [](Run& run) {
         check::check_extgstate_restrictions(run.pdf, run_annotations(run), run.part, run.issues, run.streams,
                                             run.cache);
     }},
    {34, LevelSet::all(),
     [](Run& run) {
         check::check_cidfont_embedding(run.pdf, run.issues);
         check::check_cidsystem_info_and_base_encoding(run.pdf, run.issues);
     }},
    {35, LevelSet::all(),
     [](Run& run) {
         check::check_output_intent_profile(run.pdf, run.part, run.issues);
         check::check_page_output_intents(run.pdf, run.part, run.issues);
     }},
    {36, LevelSet::all(),
     [](Run& run) { check::check_type1_charset_coverage(run.pdf, run.part, run.issues, &run.page_tokens); }},
    {37, LevelSet::all(),
     [](Run& run) { check::check_cidset_content_coverage(run.pdf, run.part, run.issues, &run.page_tokens); }},
    {38, LevelSet::all(), [](Run& run) { check::check_all_page_boundaries(run.pdf, run.issues); }},
    {39, LevelSet::all(), [](Run& run) { check::check_stream_filters_cached(run.cache, run.part, run.issues); }},
    {40, LevelSet::all(), [](Run& run) { check::check_embedded_file_streams(run.pdf, run.part, run.issues); }},
    {41, LevelSet::all(),
     [](Run& run) {
         check::check_actions_deep(run.pdf, run_annotations(run), run.level, run.actions_tag, run.issues);
     }},
    {42, LevelSet::all(), &rules::non_widget_additional_actions},
    {43, LevelSet::all(), [](Run& run) { check::check_form_xobject_geometry(run.pdf, run.issues); }},
    // Optional content; parts 2 and 3 number this rule's issues 6.9 (their
    // optional-content clause), not 6.6.4.
    {44, LevelSet::all(),
     [](Run& run) {
         const std::size_t first = run.issues.size();
         check::check_optional_content(run.pdf, run.part, run.issues);
         if (run.part == 2 || run.part == 3) rules::optional_content_follow_up(run, first);
     }},
    {45, LevelSet::all(), [](Run& run) { check::check_linearization(run.pdf, run.issues); }},
    // The image colour spaces, then the page group colour spaces.
    {46, LevelSet::all(),
     [](Run& run) {
         check::check_image_xobject_colorspaces(run.pdf, run.issues, &run.streams);
         check::check_page_group_colorspaces(run.pdf, run.part, run.issues);
     }},
    {47, LevelSet::all(),
     [](Run& run) {
         check::check_output_intent_consistency_pdfa(run.pdf, run.part, run.issues);
         check::check_transparency_vs_output_intent(run.pdf, run.part, run.issues, run.streams);
         check::check_transparency_blending_vs_output_intent(run.pdf, run.part, run.issues);
     }},
    {48, LevelSet::all(), [](Run& run) { check::check_output_intent_icc_signature(run.pdf, run.part, run.issues); }},
    {49, LevelSet::range(L::A2a, L::A4e),
     [](Run& run) { check::check_type3_charproc_resources(run.pdf, run.issues, &run.streams); }},
    {50, LevelSet::all(),
     [](Run& run) { check::check_page_content_streams_cached(run.pdf, run.part, run.issues, run.streams); }},
    {51, LevelSet::all(), [](Run& run) { check::check_font_type_key(run.pdf, run.issues); }},
    {52, LevelSet::all(), [](Run& run) { check::check_font_embedding_deep(run.pdf, run.part, run.issues); }},
    // ToUnicode maps are asked for at level A of part 1, levels A and U of
    // parts 2 and 3 and at part 4; level B asks none, and PDF/A-1 sets no
    // rule on their values.
    {53,
     {L::A1a, L::A2a, L::A2u, L::A3a, L::A3u, L::A4, L::A4f, L::A4e},
     [](Run& run) { check::check_tounicode_cmap(run.pdf, run.part, run.unicode, run.issues); }},
    {54,
     {L::A2a, L::A2u, L::A3a, L::A3u, L::A4, L::A4f, L::A4e},
     [](Run& run) {
         check::check_tounicode_values(run.pdf, run.level, run.issues);
         if (run.level == L::A2a || run.level == L::A3a) check::check_tounicode_pua_actualtext(run.pdf, run.issues);
     }},
    {55, LevelSet::all(),
     [](Run& run) {
         check::check_font_widths(run.pdf, run.issues);
         check::check_font_program_widths(run.pdf, run.part, run.issues, nullptr, &run.page_tokens);
         if (run.part == 2 || run.part == 3) check::check_notdef_glyph_names(run.pdf, run.issues, &run.page_tokens);
         // Text shown with no font selected is drawn in a font the file
         // does not embed. PDF/A-1 has no resource-name rule; parts 2 to
         // 4 name a Tf without its font at step 79, which leaves them text
         // shown before any Tf.
         check::check_text_without_font(run.pdf, run.issues, &run.page_tokens, run.part);
         // No later rule reads the pages' tokens.
         run.page_tokens.clear();
     }},
    {56, LevelSet::range(L::A2a, L::A3u), [](Run& run) { check::check_notdef_glyph_reference(run.pdf, run.issues, &run.streams); }},
    {57,
     {L::A4, L::A4f, L::A4e},
     [](Run& run) {
         check::check_tounicode_glyph_coverage(run.pdf, 4, run.issues);
         check::check_notdef_glyph_usage(run.pdf, run.issues, &run.streams);
         check::check_tounicode_c0_forbidden(run.pdf, run.issues);
         check::check_type0_cid_tounicode_coverage(run.pdf, run.issues, &run.streams);
     }},
    {58, {L::A4, L::A4f, L::A4e}, [](Run& run) { check::check_struct_elem_actualtext_pua(run.pdf, run.issues); }},
    // The symbolic TrueType, CIDToGIDMap, CMap embedding and CIDSystemInfo
    // rules, in this order, in one walk.
    {59, LevelSet::all(),
     [](Run& run) { check::check_truetype_cid_and_cmap_rules(run.pdf, run.part, run.issues); }},
    {60, LevelSet::all(),
     [](Run& run) {
         check::check_annotation_subtypes_deep(run_annotations(run), run.level, run.issues);
         check::check_annotation_flags_deep(run.pdf, run_annotations(run), run.part, run.issues);
     }},
    // Blend modes and soft masks (after the transparency groups of step 62).
    // PDF/A-1 forbids transparency groups: one finding for the document,
    // then what the forms, patterns and appearances below the pages hold.
    {61, LevelSet{L::A1a, L::A1b},
     [](Run& run) {
         if (check::has_transparency(run.pdf)) {
             check::error(run.issues, "6.4", "Document uses transparency; PDF/A-1 forbids transparency groups");
         }
         check::check_part_one_nested_transparency(run.pdf, run.issues);
     }},
    {62, LevelSet::all(),
     [](Run& run) {
         check::check_transparency_deep(run.pdf, run.part, run.issues);
         check::check_blending_modes(run.pdf, run.part, run.issues);
     }},
    {63, LevelSet::all(), [](Run& run) { check::check_soft_mask_structure(run.pdf, run.part, run.issues); }},
    {64, LevelSet::all(),
     [](Run& run) {
         check::check_need_appearances(run.pdf, run.part, run.issues);
         check::check_acroform_no_xfa(run.pdf, run.part, run.issues);
     }},
    {65, LevelSet::all(),
     [](Run& run) {
         check::check_signature_restrictions(run.pdf, run.issues);
         check::check_sig_byterange_coverage(run.pdf, run.issues);
     }},
    {66, LevelSet::range(L::A2a, L::A4e),
     [](Run& run) {
         check::check_docmdp_signature_restriction(run.pdf, run.issues);
         check::check_perms_dict(run.pdf, run.part, run.issues);
     }},
    {67, LevelSet::all(), [](Run& run) { check::check_document_structure(run.pdf, run.issues); }},
    {68, LevelSet::all(), [](Run& run) { check::check_stream_empty_keys_cached(run.cache, run.issues); }},
    {69, LevelSet::all(), [](Run& run) { check::check_lang_values(run.pdf, run.language_tag, run.issues, &run.streams); }},
    // The tagged structure of level A.
    {70,
     {L::A1a, L::A2a, L::A3a},
     [](Run& run) {
         const std::size_t first = run.issues.size();
         if (run.level == L::A2a || run.level == L::A3a) rules::marking(run);
         // The structure elements are read once for the four walks.
         if (const auto root = check::struct_tree_root(run.pdf)) {
             const check::StructGraph graph = check::StructGraph::from_root(*root);
             check::check_table_structure(graph, run.issues);
             check::check_figure_alt_text(graph, run.issues);
             const std::vector<std::string> types = check::struct_types(graph);
             check::check_role_mapping(*root, types, run.issues);
             if (root->get<pdf_syntax::object::Dict>("RoleMap"))
                 check::check_rolemap_circular(*root, types, run.issues);
         }
         check::check_mark_info(run.pdf, run.issues);
         number_structure_clauses(run, first);
     }},
    {71, {L::A1a, L::A1b}, &rules::embedded_files_part1},
    // A warning: part 3 asks for the catalog's /AF beside embedded files.
    {72, {L::A3a, L::A3b, L::A3u}, &rules::associated_files_part3},
    {73, {L::A4, L::A4f, L::A4e}, [](Run& run) { check::check_pdfa4_conformance_absent(run.pdf, run.issues); }},
    {74, LevelSet::all(),
     [](Run& run) {
         check::check_name_length_limit_cached(run.cache, run.part, run.issues);
         check::check_array_capacity_limit_cached(run.cache, run.issues);
     }},
    {75, LevelSet::all(), [](Run& run) { check::check_cid_value_limit(run.pdf, run.issues); }},
    {76, LevelSet::all(),
     [](Run& run) {
         check::check_near_zero_reals_cached(run.cache, run.issues);
         check::check_integer_range_cached(run.cache, run.issues);
     }},
    {77, {L::A1a, L::A1b}, [](Run& run) { check::check_real_value_limits_cached(run.cache, run.issues); }},
    {78, LevelSet::all(), [](Run& run) { check::check_font_file_subtype_cached(run.cache, run.part, run.issues); }},
    // Resources used from an explicitly associated dictionary, then names
    // that are in the resources at all.
    {79,
     {L::A2a, L::A2b, L::A2u, L::A3a, L::A3b, L::A3u, L::A4, L::A4f, L::A4e},
     [](Run& run) {
         check::check_explicit_resources(run.pdf, run.issues, &run.streams);
         check::check_resource_names_exist(run.pdf, run.issues, &run.streams);
     }},
    {80, LevelSet::all(), [](Run& run) { check::check_name_utf8_cached(run.cache, run.issues); }},
    // The Info dictionary against the packet (at part 1; the revision
    // year of a part 4 claim at every part), then the language
    // alternatives.
    {81, LevelSet::all(), [](Run& run) { check::check_info_xmp_consistency(run.pdf, run.part, run.issues); }},
    {82, LevelSet::all(), [](Run& run) { check::check_xmp_lang_alt_properties(run.pdf, run.issues); }},
    // The object-header rule, whose "6.1.8" findings part 4 numbers apart
    // from the stream filters' ("6.1.8-obj"), then the fallback for the
    // 'obj' keyword, rule 13, which looks at what the rule recorded.
    {83, LevelSet::all(),
     [](Run& run) {
         const std::size_t first = run.issues.size();
         check::check_object_syntax_spacing(run.pdf, run.part, run.issues);
         if (run.part == 4) {
             for (std::size_t i = first; i < run.issues.size(); ++i) {
                 if (run.issues[i].rule == "6.1.8") run.issues[i].rule = "6.1.8-obj";
             }
         }
         rules::obj_keyword_fallback(check::raw::file_of(run.pdf), run.part, run.issues, first);
     }},
    {84, LevelSet::all(),
     [](Run& run) {
         const std::size_t first = run.issues.size();
         check::check_xmp_extension_schema(run.pdf, run.issues);
         rules::extension_schema_follow_up(run, first);
     }},
    // Image XObjects' rendering intents; part 1 drops the finding when the
    // clauses are numbered.
    {85, LevelSet::all(), [](Run& run) { check::check_image_xobject_intent(run.pdf, run.issues); }},
    // The embedded-file rules, then what part 2 and level 4 allow to be
    // embedded and the one file that 4f needs.
    {86, LevelSet::all(),
     [](Run& run) {
         check::check_embedded_file_spec_keys(run.pdf, run.part, run.issues);
         check::check_embedded_file_af_association(run.pdf, run.part, run.issues);
         check::check_filespec_without_ef(run.pdf, run.cache, run.part, run.issues);
         check::check_embedded_files_in_names_tree(run.pdf, run.cache, run.part, run.issues);
         check::check_embedded_file_conformance(run.pdf, run.level, run.cache, run.issues);
         // The PostScript XObject rule ends the step.
         check::check_postscript_xobjects(run.pdf, run.part, run.issues);
     }},
    // External files in the cached stream dictionaries, then the fallback
    // for them in the raw bytes, rule 14.
    {87, LevelSet::all(),
     [](Run& run) {
         check::check_stream_external_refs_cached(run.cache, run.issues);
         rules::external_file_fallback(check::raw::file_of(run.pdf), run.issues);
     }},
    {88, LevelSet::all(),
     [](Run& run) {
         check::check_widget_no_action(run_annotations(run), run.level, run.issues);
         if (run.part == 1) {
             check::check_field_aa_pdfa1(run.pdf, run.issues);
         } else {
             check::check_catalog_needs_rendering(run.pdf, run.issues);
         }
     }},
    // The output intent's profile class, then the hexadecimal strings, then
    // the intent's DestOutputProfileRef rule.
    {89, LevelSet::all(),
     [](Run& run) {
         check::check_output_intent_profile_class(run.pdf, run.part, run.issues);
         check::check_hex_strings(run.pdf, run.level, run.issues, &run.streams);
         check::check_output_intent_destref(run.pdf, run.part, run.issues);
     }},
};

bool trace_enabled() {
    const char* value = std::getenv("PDFA_RUN_TRACE");
    return value != nullptr && *value != '\0';
}

}  // namespace

Run::Run(const pdf_syntax::pdf::Pdf& document, PdfALevel validated)
    : pdf(document),
      level(validated),
      part(validated.part()),
      letter(validated.conformance_letter()),
      actions_tag(part == 2 || part == 3 ? "6.5.1" : "6.6.1"),
      language_tag(part == 2 || part == 3 ? "6.7.4" : "6.8.4"),
      unicode(validated.requires_unicode()),
      page_tokens(document) {}

std::span<const Step> run_steps() { return STEPS; }

bool fatal_gate(const Run& run) {
    const std::string_view metadata_tag = rules::metadata_tag(run.part);
    for (const ComplianceIssue& issue : run.issues) {
        if (issue.severity != Severity::Error) continue;
        if (issue.rule == metadata_tag && issue.message == rules::NO_XMP_METADATA) return true;
        if (issue.rule == rules::ENCRYPTION_TAG && issue.message == rules::ENCRYPTED) return true;
    }
    return false;
}

ComplianceReport validate(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level) {
    return run_validation(pdf, level, check::ObjectCache::MEMORY_BOUND);
}

ComplianceReport validate_timed(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<StepTime>& times) {
    return run_validation(pdf, level, check::ObjectCache::MEMORY_BOUND, &times);
}

ComplianceReport run_validation(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::uint64_t cache_bound,
                                std::vector<StepTime>* times) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const bool trace = trace_enabled();
    Run run(pdf, level);
    run.cache_bound = cache_bound;
    // The font rules' walks of the pages, made once for the run.
    const check::FontWalkMemo font_walks(pdf);
    bool fatal = false;
    bool gate_passed = false;
    for (const Step& step : STEPS) {
        if (!gate_passed && step.number > GATE_STEP) {
            gate_passed = true;
            fatal = fatal_gate(run);
            if (trace) std::fprintf(stderr, "pdfa step %d gate: %s\n", GATE_STEP, fatal ? "fatal" : "pass");
        }
        if (fatal && !step.on_short_path) continue;
        if (!step.levels.contains(level)) continue;
        if (trace) std::fprintf(stderr, "pdfa step %d\n", step.number);
        const Clock::time_point start = Clock::now();
        step.run(run);
        if (times) times->push_back({step.number, since(start)});
        if (trace && step.number == 1) {
            std::fprintf(stderr, "pdfa cache: %zu entries, %zu objects cached, %llu bytes counted%s\n",
                         run.cache.entries(), run.cache.size(),
                         static_cast<unsigned long long>(run.cache.counted_bytes()),
                         run.cache.complete() ? "" : ", stopped by the memory bound");
        }
    }
    if (!gate_passed && trace) {
        std::fprintf(stderr, "pdfa step %d gate: %s\n", GATE_STEP, fatal_gate(run) ? "fatal" : "pass");
    }
    // The end, reached from the gate too.
    if (trace) std::fprintf(stderr, "pdfa step %d\n", END_STEP);
    const Clock::time_point end_start = Clock::now();
    remap_clause_numbers(run.issues, level);
    if (times) times->push_back({END_STEP, since(end_start)});
    ComplianceReport report;
    report.compliant = no_errors(run.issues);
    report.issues = std::move(run.issues);
    report.level = level;
    run.cache = check::ObjectCache();
    run.annotations.reset();
    run.streams = check::DecodedStreamCache();
    return report;
}

}  // namespace pdf_compliance::pdfa
