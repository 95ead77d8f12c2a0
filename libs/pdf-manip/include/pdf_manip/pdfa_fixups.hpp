// The PDF/A fix-up pass: a fixed sequence of repair steps over the whole
// document, each counting what it changed into one report. The steps are a
// table of (name, function, report field) so that a new repair joins the
// pass as one row, at its place, and the order stays the same for every run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "folivane_support/coded_text.hpp"
#include "pdf_manip/error.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_rules.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;
using folivane_objkit::object::Stream;

// What the pass changed, one counter per kind of repair. Where several steps
// share a field, the field is their sum.
struct FixupReport {
    std::uint64_t font_encodings_fixed = 0;
    std::uint64_t truetype_differences_fixed = 0;
    std::uint64_t devicen_colorants_added = 0;
    std::uint64_t annotations_fixed = 0;
    std::uint64_t annotation_opacity_removed = 0;
    std::uint64_t stream_filters_fixed = 0;
    std::uint64_t file_specs_fixed = 0;
    std::uint64_t content_stream_resources_added = 0;
    std::uint64_t stream_lengths_fixed = 0;
    std::uint64_t cmap_wmodes_fixed = 0;
    std::uint64_t cidtogidmaps_fixed = 0;
    std::uint64_t cidsysteminfos_fixed = 0;
    std::uint64_t cmaps_embedded = 0;
    std::uint64_t usecmaps_removed = 0;
    std::uint64_t opi_entries_removed = 0;
    std::uint64_t external_stream_keys_removed = 0;
    std::uint64_t postscript_xobjects_removed = 0;
    std::uint64_t reference_xobjects_fixed = 0;
    std::uint64_t integers_clamped = 0;
    std::uint64_t reals_clamped = 0;
    std::uint64_t strings_truncated = 0;
    std::uint64_t content_stream_repairs = 0;
    std::uint64_t content_numbers_fixed = 0;
    std::uint64_t hex_strings_fixed = 0;
    std::uint64_t non_ascii_names_fixed = 0;
    std::uint64_t stream_names_fixed = 0;
    std::uint64_t long_keys_fixed = 0;
    std::uint64_t stream_strings_truncated = 0;
    std::uint64_t lang_entries_fixed = 0;
    std::uint64_t inline_image_interpolation_fixed = 0;
    std::uint64_t a85_inline_images_decoded = 0;
    std::uint64_t lzw_inline_images_recompressed = 0;
    std::uint64_t jbig2_images_converted = 0;
    std::uint64_t jpx_images_fixed = 0;
    std::uint64_t graphics_operators_fixed = 0;
    std::uint64_t unknown_operator_streams_fixed = 0;
    std::uint64_t page_boxes_fixed = 0;
    std::uint64_t transparency_groups_added = 0;
    std::uint64_t soft_masks_fixed = 0;
    std::uint64_t blend_modes_fixed = 0;
    std::uint64_t font_types_fixed = 0;
    std::uint64_t form_bboxes_added = 0;
    std::uint64_t long_containers_fixed = 0;
    std::uint64_t names_sanitized = 0;
    std::uint64_t annotation_appearances_added = 0;
    std::uint64_t stream_file_keys_removed = 0;
    std::uint64_t jbig2_globals_placed = 0;
    std::uint64_t device_cmyk_replaced = 0;
    std::uint64_t annotation_colors_converted = 0;
    std::uint64_t output_intent_profiles_copied = 0;

    friend bool operator==(const FixupReport&, const FixupReport&) = default;
};

// The report's fields by number, with their names: for the step table, for
// a report printed as text, and for tests that walk every field.
struct FixupReportField {
    std::string_view name;
    std::uint64_t FixupReport::*member;
};
inline constexpr std::size_t FIXUP_REPORT_FIELD_COUNT = 50;
extern const std::array<FixupReportField, FIXUP_REPORT_FIELD_COUNT> FIXUP_REPORT_FIELDS;

// What the pass may not decide on its own: the level it repairs for (the
// limits and what is allowed differ between the parts of PDF/A), and where a
// step says that it dropped or could not keep something a reader would see.
struct FixupOptions {
    pdfa::PdfATarget level = pdfa::PdfATarget::Pdfa2b;
    std::function<void(std::string)> warn;
    // The warnings that have a code; without it they reach `warn` as text.
    std::function<void(folivane_support::text::CodedText)> warn_coded;
    // Each step's name and milliseconds after it, for the benchmarks.
    std::function<void(std::string_view step, double ms)> step_time;
    // The OpenType programs the font steps unwrapped to bare CFF (PDF/A-1),
    // by font file: new form appearances shape combining marks through
    // their layout tables where the glyphs are still the same.
    const std::map<ObjectId, pdfa_fonts::UnwrappedOpenType>* unwrapped_opentype = nullptr;
};

class FixupContext;

// The new names of one document: every name that is no valid UTF-8 or is
// longer than 127 bytes, wherever it stands (a key, a value, a content
// operand), gets one new name, so that what looked it up by its bytes finds
// it again. Names that are valid UTF-8 of at most 127 bytes are kept.
class NameMapping {
public:
    // Adds the names of the document (objects and content streams) that
    // need a new one and have none yet. A new name spells the bytes that
    // are no UTF-8 in hexadecimal (Im\xFF becomes ImFF), is cut at a
    // character, and takes a suffix "_2", "_3" ... where it would meet a
    // name in use.
    void build(FixupContext& context);
    // The new name, or null when the name stays.
    const std::string* find(std::string_view name) const;
    bool empty() const { return renamed_.empty(); }

private:
    std::map<std::string, std::string, std::less<>> renamed_;
};

// The state of one run of the pass, handed to every step: the document, the
// options, and the decoded content of the content streams, kept while the
// stored stream stays as it was so that a dozen content steps decode each
// stream once instead of a dozen times.
class FixupContext {
public:
    FixupContext(Document& document, const FixupOptions& options) : document(document), options(options) {}

    Document& document;
    const FixupOptions& options;
    // The names the name steps renamed, for the later steps of this run.
    NameMapping names;
    // The CMap files the CMap steps read, each once per run.
    pdfa_fonts::CMapFiles cmap_files;

    pdfa::PdfATarget level() const { return options.level; }
    int part() const { return pdfa::part(options.level); }
    void warn(std::string text) const {
        if (options.warn) options.warn(std::move(text));
    }
    void warn(folivane_support::text::CodedText coded) const {
        if (options.warn_coded)
            options.warn_coded(std::move(coded));
        else
            warn(std::move(coded.text));
    }

    // The content-stream set, as `collect_content_stream_ids` gives it.
    std::set<ObjectId> content_streams() const;

    // The stream's content as the steps read it (`decode_for_step`), from
    // the cache when the stored stream has not changed since it was read.
    const pdfa_rules::StepBytes& decoded(ObjectId id, const Stream& stream);
    // The decoded bytes when the whole stream could be read, else null: a
    // step that rewrites content works only on those, because writing back
    // a part, or the still encoded bytes, would lose the rest for good.
    const Bytes* readable(ObjectId id, const Stream& stream);

    // The two ways a content step writes a stream back: unencoded, or
    // unencoded and then Flate-compressed at level 1 where that saves more
    // than 19 bytes. Either keeps the cache right for later steps.
    void store_plain(ObjectId id, Stream& stream, Bytes bytes);
    void store_compressed(ObjectId id, Stream& stream, Bytes bytes);
    // Lets the decoded content go once no later step reads it, so that the
    // steps after the content steps (and the save) can use its memory. A
    // later read decodes again.
    void release_decoded();

private:
    // A decoded stream, with what it was decoded from: the entry holds while
    // the stored bytes and their filters are the same. The stored bytes are
    // known by their length and hash: a copy of them, kept beside the
    // decoded bytes of every content stream, was a good part of the pass's
    // peak memory.
    struct Cached {
        std::size_t stored_size = 0;
        std::size_t stored_hash = 0;
        folivane_objkit::object::Object filter;
        folivane_objkit::object::Object parms;
        pdfa_rules::StepBytes bytes;
    };
    static bool same_source(const Cached& cached, const Stream& stream);
    std::map<ObjectId, Cached> cache_;
    pdfa_rules::StepBytes unfiltered_;
};

// One row of the pass: the step's name, its work (returning its count), and
// the report field its count goes into (none for the steps the report does
// not count). Rows of repairs not written yet do nothing, so that the order
// is fixed from the start.
struct FixupStep {
    std::string_view name;
    std::uint64_t (*run)(FixupContext&);
    std::optional<std::size_t> field;
    // No step after this one reads the content streams' decoded bytes: the
    // pass releases them once it has run.
    bool last_content_reader = false;
};

// The steps in their order.
std::span<const FixupStep> fixup_steps();

// Runs every step once, in order, over the document in place. Never fails.
FixupReport run_fixups(Document& document, const FixupOptions& options);
// The same over given steps (tests run a table of their own through it).
FixupReport run_fixup_steps(Document& document, const FixupOptions& options, std::span<const FixupStep> steps);

// ---- the content-stream set and the byte-level repairs -----------------

// Every id that holds or may hold content: the pages' /Contents (a stream
// reference, the references of a direct array or of an array object), form
// XObjects and tiling patterns, the annotations' appearance streams and
// their states, and Type 3 glyph procedures. Ordered, so that every run
// visits the streams in the same order.
std::set<ObjectId> collect_content_stream_ids(const Document& document);

// /Filter is FlateDecode or Fl, alone or as the one element of an array.
bool is_single_flate_filter(const Stream& stream);

// One complete zlib stream inflated, at most 256 MiB of output.
inline constexpr std::size_t FLATE_DECODE_LIMIT = 268'435'456;
std::expected<Bytes, ManipError> decode_flate(std::span<const std::uint8_t> bytes);

// Inline-image dictionaries: /F and /DP spelled out as /Filter and
// /DecodeParms; a changed stream is stored unencoded. Counts nothing.
std::uint64_t fix_inline_image_key_abbreviations(FixupContext& context);
// Content that cannot be read is replaced by what a lenient reading gets of
// it, emptied (with a warning) only when nothing can be read, and content
// compressed twice is decoded twice. Counts the streams changed.
std::uint64_t fix_broken_content_compression(FixupContext& context);
// Bytes before the first one that can start a token removed. Counts streams.
std::uint64_t fix_content_stream_leading_garbage(FixupContext& context);
// ">>BDC", ">>BMC" and ">>DP" given a space after ">>". Counts insertions.
std::uint64_t fix_glued_marked_content_operators(FixupContext& context);

// ---- limits of numbers and strings in objects ----------------------------

// The rebuilding functions over one value, down to depth 128 (the value
// itself at depth 0; references are not followed, streams' data is not
// read): the rebuilt value and the number of values replaced.
// Integers beyond the signed 32-bit range clamped to it.
std::pair<folivane_objkit::object::Object, std::uint64_t> fix_overflow_in_object(folivane_objkit::object::Object object,
                                                                                 std::uint64_t depth);
// Reals beyond +-`limit` clamped to it, non-zero reals closer to zero than
// 1.175e-38 made 0. PDF/A-1 limits reals to +-32767; PDF/A-2 and -3 to
// +-3.403e38, which no real of ours can pass.
inline constexpr double REAL_LIMIT_PART1 = 32767.0;
inline constexpr double REAL_LIMIT_PART2 = 3.403e38;
std::pair<folivane_objkit::object::Object, std::uint64_t> fix_overflow_reals_in_object(
    folivane_objkit::object::Object object, std::uint64_t depth, double limit = REAL_LIMIT_PART1);
// Strings longer than `limit` bytes cut to it, in their written form. A
// UTF-16 text string is cut before a whole code unit, never inside one.
// PDF/A-1 allows 65535 bytes, PDF/A-2 and -3 32767.
inline constexpr std::size_t STRING_LIMIT_PART1 = 65535;
inline constexpr std::size_t STRING_LIMIT_PART2 = 32767;
std::pair<folivane_objkit::object::Object, std::uint64_t> fix_long_strings_in_object(
    folivane_objkit::object::Object object, std::uint64_t depth, std::size_t limit = STRING_LIMIT_PART2);
// The three as steps over every object, at the limits of the pass's level.
std::uint64_t fix_overflow_in_object(FixupContext& context);
std::uint64_t fix_overflow_reals_in_object(FixupContext& context);
std::uint64_t fix_long_strings_in_object(FixupContext& context);

// ---- completions at the end of the pass ------------------------------------

// Font dictionaries (by their /Subtype) given /Type /Font where it is
// missing or names something else, and the font descriptors they name
// (dictionaries with /FontName) given /Type /FontDescriptor where it is
// missing and, for fonts other than Type 3, a /CapHeight (their /Ascent,
// else the top of their /FontBBox) where there is none. Counts dictionaries.
std::uint64_t fix_font_dict_types(FixupContext& context);
// Form XObjects without /BBox given the media box of the first page that
// draws them, or [0 0 612 792] (with a warning) when no page does. Counts
// forms.
std::uint64_t fix_form_xobject_bbox(FixupContext& context);
// Every stream's /Length made its stored data's length, and keys that are
// misspellings of /Length removed. Counts streams.
std::uint64_t fix_stream_lengths(FixupContext& context);
// Whether a key reads as a misspelt /Length (/Lenght, /length, /Strength),
// sparing /Length itself and /Length1 to /Length9.
bool is_misspelt_length_key(std::string_view key);

// ---- language tags ------------------------------------------------------

// The text as a well-formed BCP 47 tag (language lowercase, script in title
// case, region uppercase, other subtags lowercase, empty subtags dropped),
// or none when it cannot be one ("x-unknown", "en_US", "English").
std::optional<std::string> normalize_bcp47(std::string_view text);
// Every object dictionary's /Lang made such a tag, as a text string, or
// removed when it cannot be. Counts entries rewritten or removed.
std::uint64_t fix_lang_entries(FixupContext& context);

// ---- container limits (PDF/A-1) ------------------------------------------

inline constexpr std::size_t ARRAY_LIMIT_PART1 = 8191;
inline constexpr std::size_t DICTIONARY_LIMIT_PART1 = 4095;
// Arrays cut to 8191 elements and dictionaries to 4095 entries, down to
// depth 128: the rebuilt value and the number of containers cut.
std::pair<folivane_objkit::object::Object, std::uint64_t> fix_long_containers_in_object(
    folivane_objkit::object::Object object, std::uint64_t depth);
// The step: only PDF/A-1 limits containers, and there what can be split is
// split instead of cut: a page tree too wide is rebuilt, number and name
// tree nodes get kids, a CIDFont's long width runs are broken into several.
// What is still too long is cut, with a warning. Counts containers changed.
std::uint64_t fix_long_containers_in_object(FixupContext& context);

// ---- names ----------------------------------------------------------------

// Name values in objects through the document's name mapping (built here).
// Counts names changed.
std::uint64_t fix_non_ascii_pdf_names(FixupContext& context);
// Name operands of content streams through the same mapping (strings,
// comments and inline-image data left alone). Counts tokens changed.
std::uint64_t fix_names_in_streams(FixupContext& context);
// Dictionary keys through the same mapping. Counts keys changed.
std::uint64_t fix_long_keys_in_object(FixupContext& context);
// Names that steps since gave the document, through the mapping extended
// to them: values, keys and content. Counts all three.
std::uint64_t sanitize_names_in_object(FixupContext& context);

// ---- content-stream token repairs ------------------------------------------

// Glued operator pairs ("Qq", "DoQq", "DoQ", "cmBI", "BDCBT", "ref")
// separated by a space; strings, names, dictionaries, arrays, comments and
// inline-image data are copied as they are. Counts the pairs separated.
std::uint64_t fix_concatenated_operators(FixupContext& context);

// The operand of an ri that names no rendering intent of PDF made
// /RelativeColorimetric (strings, comments and inline images skipped).
// Counts operands replaced.
std::uint64_t fix_rendering_intent_operands(FixupContext& context);
// Operators that are none of PDF's 73 removed with their operands, stray
// closing delimiters dropped; inline images copied as they are. Counts the
// streams rewritten.
std::uint64_t fix_unknown_content_operators(FixupContext& context);

// The tokens NaN, Infinity, +Infinity and -Infinity made 0, where they
// stand as tokens (not in names, strings, comments or inline images).
// Counts tokens.
std::uint64_t fix_non_finite_numbers_in_streams(FixupContext& context);
// Hexadecimal strings of content streams lose bytes that are neither
// digits nor white space, and get a final 0 when their digits are odd.
// Counts strings changed.
std::uint64_t fix_odd_hex_strings_in_streams(FixupContext& context);
// Literal strings of content streams cut at the level's limit (65535 bytes
// at PDF/A-1, 32767 at -2 and -3), never after a lone backslash. Counts
// strings cut (streams, where the stream holds inline images).
std::uint64_t fix_long_strings_in_streams(FixupContext& context);

// ---- graphics-state nesting ----------------------------------------------

// Both keep at most 27 saves open, one below PDF/A-1's 28: PDFBox
// Preflight refuses 28 already.
// Saves left open across the streams of one page deeper than 27: the
// innermost q and their Q removed, with a warning (a run that crosses
// streams cannot become a form). Counts operators removed.
std::uint64_t fix_page_content_stream_nesting(FixupContext& context);
// Within each content stream, every run of operations that would nest
// deeper than 27 moved into a new form XObject drawn with one Do, which
// keeps its drawing and its state changes to itself; inside a text object,
// where no Do may stand, the run's q and Q are removed with a warning.
// Counts runs moved and operators removed.
std::uint64_t fix_content_stream_nesting(FixupContext& context);

// The data length of an unfiltered inline image from its dictionary text
// (from BI up to ID): height times the bytes of a row, for a gray, RGB or
// CMYK image or an image mask; 0 when it cannot be known (a filter, no
// width, another colour space).
std::uint64_t inline_image_data_length(std::string_view dictionary);
// The first unsigned integer after one of the key spellings (each with the
// byte after the name, "/W " not matching "/Width"), and the colour-space
// name after /CS or /ColorSpace.
std::optional<std::uint64_t> inline_image_extract_int(std::string_view dictionary,
                                                      std::initializer_list<std::string_view> keys);
std::optional<std::string> inline_image_extract_name(std::string_view dictionary);
// Integers of content streams clamped to 32 bits, reals to the level's
// range, tiny reals made 0, stray bytes dropped from hexadecimal strings;
// comments, strings, names and inline-image data copied as they are.
// Counts tokens changed and bytes dropped.
std::uint64_t fix_content_stream_tokens(FixupContext& context);

// ---- DeviceN colorants -------------------------------------------------------

// The colorants a DeviceN or NChannel space never lists in /Colorants.
inline constexpr std::array<std::string_view, 9> STANDARD_COLORANT_NAMES = {
    "Cyan", "Magenta", "Yellow", "Black", "Red", "Green", "Blue", "None", "All"};
// A DeviceN or NChannel array written in place given a /Colorants entry
// (a Separation over its own alternate and tint transform) for each spot
// colorant its attributes dictionary lacks, that dictionary appended when
// the array has none. Whether it changed the array.
bool try_fix_inline_devicen_array(folivane_objkit::object::Array& array);
// The same for every such array inside the dictionary (dictionaries and the
// dictionaries of arrays, references not followed). Counts arrays fixed.
std::uint64_t fix_inline_devicen_in_dict(folivane_objkit::object::Dictionary& dict);
// The step: DeviceN arrays stored as objects first, then those written in
// other objects; an attributes dictionary stored apart is extended where it
// is. Counts arrays that lacked colorants.
std::uint64_t analyze_devicen_colorants(FixupContext& context);

// ---- annotations and actions ------------------------------------------------

// Widgets of other fields than buttons whose normal appearance is a state
// dictionary get its first appearance stream. Counts widgets.
std::uint64_t fix_widget_normal_appearance(FixupContext& context);
// Button widgets whose normal appearance is one stream get it keyed by the
// state they are in (/Off included), or by "Yes" with /AS /Yes set when
// they name none. Counts widgets.
std::uint64_t fix_button_appearance_states(FixupContext& context);
// At part 1 only: annotation /CA other than 1 removed. Counts entries.
std::uint64_t remove_annotation_opacity(FixupContext& context);
// Beside the forbidden annotations of step 4: the annotations of the pages'
// /Annots (written there or stored apart, /Type or not) of a kind the level
// forbids unlinked: at part 1 all but the sixteen kinds it permits, at parts
// 2 and 3 those ISO 32000-1 does not define and 3D, Sound, Screen, Movie;
// without /Subtype at every level. Counts entries removed.
std::uint64_t unlink_forbidden_annotation_kinds(FixupContext& context);
// Annotations with Hidden or NoView unlinked from their pages (a warning per
// page), Print set on all but popups, Invisible and ToggleNoView cleared.
// Text annotations get NoZoom and NoRotate, as viewers show them anyway.
// Counts annotations unlinked or changed.
std::uint64_t fix_annotation_flags(FixupContext& context);
// The pages' annotations keep only /N of their appearance dictionaries.
// Counts dictionaries changed.
std::uint64_t remove_rollover_appearances(FixupContext& context);
// Page and page-tree boxes sized 3 to 14400 units each way. Counts
// dictionaries changed.
std::uint64_t fix_page_box_sizes(FixupContext& context);
// Every annotation of a page's /Annots without /AP, but popups and links,
// given an empty form as its normal appearance. Counts annotations.
std::uint64_t fix_missing_annotation_appearances(FixupContext& context);

// Whether PDF/A forbids the action: all are forbidden but the go-to kinds,
// URI, Thread, SubmitForm and the four page-moving Named actions.
bool is_action_forbidden(const folivane_objkit::object::Dictionary& action);
// Whether an annotation's /A (direct, or a dictionary object; one of those
// without /S counts as forbidden) is a forbidden action.
bool is_annot_action_forbidden(const folivane_objkit::object::Dictionary& annotation, const Document& document);
// /A entries holding forbidden actions removed from dictionaries other than
// resource and structure dictionaries, with the catalog's /OpenAction and
// the forbidden steps of kept actions' /Next chains.
std::uint64_t remove_forbidden_actions(FixupContext& context);
// Action objects that are forbidden made go-to actions to the first page:
// only /Type, /S and /Next stay beside the new /D.
std::uint64_t neutralize_forbidden_actions(FixupContext& context);
// Annotations written in a page's /Annots lose a forbidden /A.
std::uint64_t remove_forbidden_inline_annotation_actions(FixupContext& context);

// ---- CMaps and CIDFonts ------------------------------------------------------

// The /WMode a CMap program defines: the first number after "/WMode" on a
// line (up to its "def"), in the program decoded through its filters.
std::optional<std::int64_t> extract_cmap_wmode(const Document& document, const Stream& stream);
// CMap streams (/Type /CMap, or a /CMapName or /UseCMap key) given the
// /WMode their program defines where the dictionary says otherwise (a
// defined 0 is not written where the dictionary has none). Counts streams.
std::uint64_t fix_cmap_stream_wmode(FixupContext& context);

// Every CIDFont with a FontFile2 program (through a referenced descriptor)
// and no map stream or /Identity gets /CIDToGIDMap /Identity. Counts the
// CIDFonts per Type0 font that lists them.
std::uint64_t fix_cidtogidmap_extra(Document& document);
std::uint64_t fix_cidtogidmap_extra(FixupContext& context);

struct CmapCollection {
    std::string registry;
    std::string ordering;

    friend bool operator==(const CmapCollection&, const CmapCollection&) = default;
};
// The collection a predefined CMap name implies, by the name's parts.
std::optional<CmapCollection> predefined_cmap_cidsysteminfo(std::string_view name);
// Registry and Ordering of the CMap stream `id`, read from its program.
std::optional<CmapCollection> extract_cmap_stream_cidsysteminfo(const Document& document, ObjectId id);
// The text between the parentheses after "/key"; the digits after it.
std::optional<std::string> extract_cmap_string_value(std::string_view text, std::string_view key);
std::optional<std::int64_t> extract_cmap_int_value(std::string_view text, std::string_view key);
// The Supplement of a Type0 font's /Encoding: a name's from its installed
// CMap file (a table of the usual names when the file is missing), an
// embedded stream's from its dictionary or program.
std::optional<std::int64_t> get_cmap_supplement(const Document& document,
                                                const folivane_objkit::object::Object& encoding,
                                                pdfa_fonts::CMapFiles& files);
// The CIDFont's /CIDSystemInfo /Supplement (0 when none), and setting it
// where the dictionary is (a shared one in place).
std::int64_t get_cidfont_supplement(const Document& document, ObjectId cid_font);
void set_cidfont_supplement(Document& document, ObjectId cid_font, std::int64_t value);
// The first CIDFont of every Type0 font made to name its CMap's Registry
// and Ordering, or, where they agree, its Supplement. Counts CIDFonts.
std::uint64_t fix_cidsysteminfo_consistency(FixupContext& context);

// Whether a CMap may be named without being embedded at a part of PDF/A:
// at part 1 Identity-H and Identity-V only (as PDF/A-1 validators read it),
// at the later parts the predefined CMaps of ISO 32000-1.
bool is_predefined_cmap_at(std::string_view name, int part);
// The font's /Encoding becomes the installed file of the CMap `name`,
// embedded as below; false when there is no such file or font. A program
// that builds on another installed CMap ("/UniJIS-UCS2-H usecmap" in a -V
// CMap) is embedded with that CMap's mappings in place of the operator, so
// that it stands alone.
bool embed_installed_cmap(Document& document, ObjectId font_id, const std::string& name, pdfa_fonts::CMapFiles& files);
// The text between the parentheses after `key` ("/Registry", "/Ordering").
std::optional<std::string> extract_cmap_ps_string(std::string_view text, std::string_view key);
// Type0 fonts naming a CMap that is not predefined at `part` get that CMap
// embedded from its installed file (byte for byte but for the mappings of
// a CMap it builds on, with /CIDSystemInfo and /WMode from its program).
// Counts the fonts.
std::uint64_t fix_non_embedded_cmaps(Document& document, int part, pdfa_fonts::CMapFiles& files);
std::uint64_t fix_non_embedded_cmaps(FixupContext& context);

// ---- inline images ----------------------------------------------------------

// The dictionary of an inline image from the bytes between "BI" and the
// white space before "ID", read as a whole; none when they are no
// dictionary.
std::optional<folivane_objkit::object::Dictionary> inline_image_dictionary(std::string_view region);
// The zlib stream (level 6) of `bytes`; none when the encoder fails.
std::optional<Bytes> inline_flate_compress(std::span<const std::uint8_t> bytes);
// The region of an LZW image with its filter name made Flate's ("/F /LZW"
// and "/F/LZW" to "/F /Fl", "/F /LZWDecode" to "/F /FlateDecode", and
// "/Filter /LZW" or "/Filter /LZWDecode", with or without the space, to
// "/Filter /FlateDecode"), names matched whole; an unchanged copy when no
// form matches.
Bytes remove_lzw_from_inline_image_dict(std::string_view region);
// /I true and /Interpolate true in inline-image dictionaries made /I false;
// image data copied as they are, and a stream with a BI that never reaches
// its ID left alone. Counts replacements.
std::uint64_t fix_inline_image_interpolate(FixupContext& context);
// Images whose filter is an ASCII85 layer over Flate ([/A85 /Fl] and its
// spellings) stored with that layer decoded and the filter /Fl. Counts the
// streams rewritten.
std::uint64_t decode_a85_inline_images(FixupContext& context);
// Images with one LZW filter decoded up to their end code and compressed
// with zlib, the filter named Flate. Images whose filter combines LZW with
// another, whose codes never end, or whose filter entry has no Flate form
// are left as they are. Counts the streams rewritten.
std::uint64_t recompress_lzw_inline_images(FixupContext& context);
// Inline images whose binary data could hold a false "EI": unfiltered images
// of known size get their data in ASCIIHex, single Flate images their
// compressed data in ASCIIHex under [/AHx /Fl]. Every other image, and an
// unfiltered image whose size does not end at its EI, is left as it is.
// Returns the number of content streams rewritten.
std::size_t fix_binary_inline_image_ei(Document& document);
std::size_t fix_binary_inline_image_ei(FixupContext& context);

}  // namespace pdf_manip::pdfa_fixups
