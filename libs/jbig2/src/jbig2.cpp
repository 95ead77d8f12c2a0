/*
 * Turns the segments of an embedded JBIG2 stream into a page bitmap. `Image::new_embedded` parses
 * and sorts the segments and settles the page size; `decode_page` then runs them in order through
 * `decode_all` on a fresh `DecoderContext`. Each handler either draws on the context's page or
 * stores its result under the segment number, where later segments find it. Global segments can be
 * merged into an image's own list, or decoded once into `SharedGlobals`, whose context serves as a
 * fallback for lookups. Memory is charged to the context's budget, and allocation failures come
 * back as errors.
 */
#include "folivane_jbig2/jbig2.hpp"

#include <algorithm>
#include <stdexcept>

#include "folivane_jbig2/decode/generic.hpp"
#include "folivane_jbig2/decode/generic_refinement.hpp"
#include "folivane_jbig2/decode/halftone.hpp"
#include "folivane_jbig2/decode/text.hpp"
#include "folivane_jbig2/file.hpp"

namespace folivane_jbig2 {

using bitmap::Bitmap;
using bitmap::CombinationOperator;
using segment::Segment;
using segment::SegmentType;

// Binary search, so the list must be sorted by segment number. The pointer leads into the list and
// must be used before another region is appended; null means no such region.
const Bitmap* DecoderContext::intermediate_region(std::uint32_t number) const {
    const auto it = std::lower_bound(intermediate_regions.begin(), intermediate_regions.end(), number,
                                     [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    if (it == intermediate_regions.end() || it->first != number) return nullptr;
    return &it->second;
}

namespace {

// The same search for the dictionary and table lists. The return type comes from an unevaluated
// `front()`, so an empty list is fine and yields null.
template <class List>
auto find_by_number(const List& list, std::uint32_t number) -> decltype(&list.front().second) {
    const auto it = std::lower_bound(list.begin(), list.end(), number,
                                     [](const auto& entry, std::uint32_t n) { return entry.first < n; });
    if (it == list.end() || it->first != number) return nullptr;
    return &it->second;
}

}  // namespace

// An image's own entry hides a shared one with the same number. Null is a normal answer: `gather`
// probes each referred number for both a dictionary and a table.
const decode::symbol::SymbolDictionary* DecoderContext::symbol_dictionary(std::uint32_t number) const {
    if (const auto* d = find_by_number(symbol_dictionaries, number)) return d;
    return shared ? shared->symbol_dictionary(number) : nullptr;
}

const huffman_table::HuffmanTable* DecoderContext::code_table(std::uint32_t number) const {
    if (const auto* t = find_by_number(code_tables, number)) return t;
    return shared ? shared->code_table(number) : nullptr;
}

const decode::pattern::PatternDictionary* DecoderContext::pattern_dictionary(std::uint32_t number) const {
    if (const auto* d = find_by_number(pattern_dictionaries, number)) return d;
    return shared ? shared->pattern_dictionary(number) : nullptr;
}

namespace {

// The first page information segment decides; `decode_all` passes over later ones. Without one
// there is no page to draw on, which is an error.
std::expected<page_info::PageInformation, DecodeError> first_page_information(std::span<const Segment> segments) {
    for (const Segment& s : segments) {
        if (s.header.segment_type != SegmentType::PageInformation) continue;
        Reader reader(s.data);
        return page_info::parse_page_information(reader);
    }
    return std::unexpected(FormatError::MissingPageInformation);
}

// True when the region has the page's size and sits at its origin, so that pixel (x, y) means the
// same in both.
bool covers_page(const RegionSegmentInfo& region, const Bitmap& page) {
    return region.width == page.width() && region.height == page.height() && region.x == 0 && region.y == 0;
}

void append_intermediate(DecoderContext& context, std::uint32_t number, Bitmap bitmap) {
    // Segments come in ascending order, so the list stays sorted.
    context.intermediate_regions.emplace_back(number, std::move(bitmap));
}

std::expected<void, DecodeError> generic_region(const Segment& s, DecoderContext& context) {
    namespace generic = decode::generic;
    Reader reader(s.data);
    const bool intermediate = s.header.segment_type == SegmentType::IntermediateGenericRegion;
    // A missing data length is passed on as allowed for immediate regions alone; an intermediate
    // region has to state its length.
    auto header = generic::parse(reader, !intermediate && !s.header.data_length);
    if (!header) return std::unexpected(header.error());
    if (intermediate) {
        // An intermediate region leaves the page alone and is kept under its number for a later
        // refinement to use as reference.
        auto region = generic::decode(*header, context.buffer, &context.budget);
        if (!region) return std::unexpected(region.error());
        append_intermediate(context, s.header.segment_number, std::move(region->bitmap));
        return {};
    }
    const CombinationOperator op = header->region.combination_operator;
    // Draws straight into the page, saving a second bitmap, when that gives the same pixels as
    // combining. On a page of zeros, Or and Xor leave the region as it is (0|1 = 1, 0^1 = 1) and
    // Replace does so anyway, while And would clear everything. The page must still be untouched,
    // as its pixels serve as the blank start.
    const bool direct =
        context.direct_drawing && context.page_untouched && covers_page(header->region, context.page) &&
        context.page_information->default_pixel == 0 &&
        (op == CombinationOperator::Or || op == CombinationOperator::Xor || op == CombinationOperator::Replace);
    // Cleared before decoding on both paths, so no later region takes the page for blank.
    context.page_untouched = false;
    if (direct) return generic::decode_into(*header, context.page, context.buffer);
    auto region = generic::decode(*header, context.buffer, &context.budget);
    if (!region) return std::unexpected(region.error());
    // The slow path decodes into a bitmap of its own, charged to the budget next to the page, and
    // merges it at the region's position.
    Bitmap::combine(context.page, region->bitmap, region->bitmap.x, region->bitmap.y, region->op);
    return {};
}

std::expected<void, DecodeError> refinement_region(const Segment& s, DecoderContext& context) {
    namespace refinement = decode::generic_refinement;
    // The page as drawn so far is the default reference. The first referred segment replaces it if
    // it is a stored intermediate region; a number that is not found leaves the page in place.
    const Bitmap* reference = &context.page;
    bool reference_is_page = true;
    if (!s.header.referred_to_segments.empty()) {
        if (const Bitmap* found = context.intermediate_region(s.header.referred_to_segments.front())) {
            reference = found;
            reference_is_page = false;
        }
    }
    Reader reader(s.data);
    auto header = refinement::parse(reader);
    if (!header) return std::unexpected(header.error());
    if (s.header.segment_type == SegmentType::IntermediateGenericRefinementRegion) {
        // `reference` may point into the list that `append_intermediate` extends, so the decode
        // has to finish first.
        auto region = refinement::decode(*header, *reference, context.buffer, &context.budget);
        if (!region) return std::unexpected(region.error());
        append_intermediate(context, s.header.segment_number, std::move(region->bitmap));
        return {};
    }
    const CombinationOperator op = header->region.combination_operator;
    // As for generic regions, with one more condition: the page must not be the reference, or it
    // would be overwritten while it is still being read.
    const bool direct =
        context.direct_drawing && !reference_is_page && context.page_untouched &&
        covers_page(header->region, context.page) && context.page_information->default_pixel == 0 &&
        (op == CombinationOperator::Or || op == CombinationOperator::Xor || op == CombinationOperator::Replace);
    context.page_untouched = false;
    if (direct) return refinement::decode_into(*header, *reference, context.page, context.buffer);
    auto region = refinement::decode(*header, *reference, context.buffer, &context.budget);
    if (!region) return std::unexpected(region.error());
    Bitmap::combine(context.page, region->bitmap, region->bitmap.x, region->bitmap.y, region->op);
    return {};
}

// What a symbol dictionary or text region takes from the segments it refers
// to, in header order: the exported symbols of every dictionary and every
// code table. The symbol list is charged first: a segment may name one
// large dictionary many times.
struct Gathered {
    std::vector<const Bitmap*> symbols;
    std::vector<const huffman_table::HuffmanTable*> tables;
    Charge charge;
};

// Runs over the referred segments twice, first to count and charge, then to collect. Numbers that
// are neither a symbol dictionary nor a code table add nothing. The pointers are borrowed from the
// context or its shared globals, so they must be used before the lists change.
std::expected<Gathered, DecodeError> gather(const Segment& s, DecoderContext& context) {
    Gathered g;
    std::uint64_t count = 0;
    // Repeats count each time: a dictionary of 1000 symbols named three times needs 3000 pointers.
    for (std::uint32_t n : s.header.referred_to_segments)
        if (const auto* d = context.symbol_dictionary(n)) count += d->exported.size();
    if (!g.charge.add(&context.budget, count * sizeof(const Bitmap*)))
        return std::unexpected(OverflowError::ImageTooLarge);
    g.symbols.reserve(static_cast<std::size_t>(count));
    for (std::uint32_t n : s.header.referred_to_segments) {
        // Bound by reference, because the address taken must be that of the stored bitmap and not
        // of a loop copy.
        if (const auto* d = context.symbol_dictionary(n))
            for (const Bitmap& b : d->exported) g.symbols.push_back(&b);
        if (const auto* t = context.code_table(n)) g.tables.push_back(t);
    }
    return g;
}

std::expected<void, DecodeError> symbol_dictionary(const Segment& s, DecoderContext& context) {
    namespace symbol = decode::symbol;
    auto inputs = gather(s, context);
    if (!inputs) return std::unexpected(inputs.error());
    // Coding contexts can carry over from an earlier dictionary. Just the last referred segment is
    // asked, and null means a start without retained contexts.
    const symbol::RetainedContexts* retained = nullptr;
    if (!s.header.referred_to_segments.empty())
        if (const auto* d = context.symbol_dictionary(s.header.referred_to_segments.back()))
            if (d->retained) retained = &*d->retained;
    Reader reader(s.data);
    auto header = symbol::parse(reader);
    if (!header) return std::unexpected(header.error());
    auto dictionary =
        symbol::decode(*header, inputs->symbols, inputs->tables, context.standard_tables, retained, &context.budget);
    if (!dictionary) return std::unexpected(dictionary.error());
    // Stored after decoding, since `inputs` and `retained` point into dictionaries of this same
    // list and growing it may move them.
    context.symbol_dictionaries.emplace_back(s.header.segment_number, std::move(*dictionary));
    return {};
}

std::expected<void, DecodeError> text_region(const Segment& s, DecoderContext& context) {
    namespace text = decode::text;
    // Comes before the header is parsed, because `text::parse` needs the number of symbols.
    auto inputs = gather(s, context);
    if (!inputs) return std::unexpected(inputs.error());
    Reader reader(s.data);
    auto header = text::parse(reader, inputs->symbols.size());
    if (!header) return std::unexpected(header.error());
    if (s.header.segment_type == SegmentType::IntermediateTextRegion) {
        auto region = text::decode(*header, inputs->symbols, inputs->tables, context.standard_tables, context.buffer,
                                   &context.budget);
        if (!region) return std::unexpected(region.error());
        append_intermediate(context, s.header.segment_number, std::move(region->bitmap));
        return {};
    }
    // Text regions start from a background pixel of their own, so the direct path needs it to
    // equal the page's. The operator must then leave the region's pixels unchanged.
    const CombinationOperator op = header->region.combination_operator;
    const unsigned page_pixel = context.page_information->default_pixel;
    const bool same_default = (header->default_pixel ? 1u : 0u) == page_pixel;
    // Replace works with either page colour. On a page of zeros 0|b and 0^b give b; on a page of
    // ones 1&b and the inverse of 1^b give b.
    const bool op_allows = op == CombinationOperator::Replace ||
                           (page_pixel == 0 && (op == CombinationOperator::Or || op == CombinationOperator::Xor)) ||
                           (page_pixel == 1 && (op == CombinationOperator::And || op == CombinationOperator::Xnor));
    const bool direct = context.direct_drawing && context.page_untouched && covers_page(header->region, context.page) &&
                        same_default && op_allows;
    context.page_untouched = false;
    if (direct)
        return text::decode_into(*header, inputs->symbols, inputs->tables, context.standard_tables, context.buffer,
                                 context.page, &context.budget);
    auto region = text::decode(*header, inputs->symbols, inputs->tables, context.standard_tables, context.buffer,
                               &context.budget);
    if (!region) return std::unexpected(region.error());
    Bitmap::combine(context.page, region->bitmap, region->bitmap.x, region->bitmap.y, region->op);
    return {};
}

std::expected<void, DecodeError> pattern_dictionary(const Segment& s, DecoderContext& context) {
    Reader reader(s.data);
    auto header = decode::pattern::parse(reader);
    if (!header) return std::unexpected(header.error());
    // Patterns are charged to the budget and stay in the context for halftone regions that name
    // this segment.
    auto dictionary = decode::pattern::decode(*header, context.buffer, &context.budget);
    if (!dictionary) return std::unexpected(dictionary.error());
    context.pattern_dictionaries.emplace_back(s.header.segment_number, std::move(*dictionary));
    return {};
}

std::expected<void, DecodeError> halftone_region(const Segment& s, DecoderContext& context) {
    namespace halftone = decode::halftone;
    // The pattern dictionary is taken from the first referred segment. An empty list and a number
    // that names something else end in the same error.
    const decode::pattern::PatternDictionary* dictionary = nullptr;
    if (!s.header.referred_to_segments.empty())
        dictionary = context.pattern_dictionary(s.header.referred_to_segments.front());
    if (!dictionary) return std::unexpected(SegmentError::MissingPatternDictionary);
    Reader reader(s.data);
    auto header = halftone::parse(reader);
    if (!header) return std::unexpected(header.error());
    if (s.header.segment_type == SegmentType::IntermediateHalftoneRegion) {
        auto region = halftone::decode(*header, *dictionary, context.buffer, &context.budget);
        if (!region) return std::unexpected(region.error());
        append_intermediate(context, s.header.segment_number, std::move(region->bitmap));
        return {};
    }
    // The same test as for text regions: equal background pixels, and an operator that gives back
    // the region's own pixels on that background.
    const CombinationOperator op = header->region_info.combination_operator;
    const unsigned page_pixel = context.page_information->default_pixel;
    const bool same_default = (header->default_pixel ? 1u : 0u) == page_pixel;
    const bool op_allows = op == CombinationOperator::Replace ||
                           (page_pixel == 0 && (op == CombinationOperator::Or || op == CombinationOperator::Xor)) ||
                           (page_pixel == 1 && (op == CombinationOperator::And || op == CombinationOperator::Xnor));
    const bool direct = context.direct_drawing && context.page_untouched &&
                        covers_page(header->region_info, context.page) && same_default && op_allows;
    context.page_untouched = false;
    if (direct) return halftone::decode_into(*header, *dictionary, context.page, context.buffer, &context.budget);
    auto region = halftone::decode(*header, *dictionary, context.buffer, &context.budget);
    if (!region) return std::unexpected(region.error());
    Bitmap::combine(context.page, region->bitmap, region->bitmap.x, region->bitmap.y, region->op);
    return {};
}

std::expected<void, DecodeError> code_table(const Segment& s, DecoderContext& context) {
    Reader reader(s.data);
    // The finished table is kept under its segment number, where `gather` picks it up for symbol
    // dictionaries and text regions.
    auto table = huffman_table::HuffmanTable::read_custom(reader);
    if (!table) return std::unexpected(table.error());
    context.code_tables.emplace_back(s.header.segment_number, std::move(*table));
    return {};
}

// `after_page` runs once the page bitmap is charged, before any segment.
template <class AfterPage>
std::expected<void, DecodeError> decode_all(std::span<const Segment> segments,
                                            std::optional<std::uint32_t> stripe_height, DecoderContext& context,
                                            AfterPage after_page) {
    auto info = first_page_information(segments);
    if (!info) return std::unexpected(info.error());
    std::uint32_t height = info->height;
    // A page may leave its height open; the height worked out from the stripes then fills in, and
    // without one the decode fails.
    if (height == page_info::UNKNOWN_HEIGHT) {
        if (!stripe_height) return std::unexpected(FormatError::UnknownPageHeight);
        height = *stripe_height;
    }
    // The fill is a whole 32-bit word, so a default pixel of 1 becomes a word of ones.
    auto page = Bitmap::create(info->width, height, &context.budget, info->default_pixel ? 0xFFFFFFFFu : 0u);
    if (!page) return std::unexpected(page.error());
    context.page = std::move(*page);
    context.page_information = *info;
    context.page_untouched = true;
    // Results of an earlier decode are dropped, so the same context can run again without old
    // segment numbers being found. `shared` is left as the caller set it.
    context.intermediate_regions.clear();
    context.symbol_dictionaries.clear();
    context.code_tables.clear();
    context.pattern_dictionaries.clear();
    if (auto r = after_page(); !r) return r;

    for (const Segment& s : segments) {
        // Starts out as success, so segment types without a handler simply pass.
        std::expected<void, DecodeError> step;
        switch (s.header.segment_type) {
            case SegmentType::IntermediateGenericRegion:
            case SegmentType::ImmediateGenericRegion:
            case SegmentType::ImmediateLosslessGenericRegion:
                step = generic_region(s, context);
                break;
            case SegmentType::IntermediateGenericRefinementRegion:
            case SegmentType::ImmediateGenericRefinementRegion:
            case SegmentType::ImmediateLosslessGenericRefinementRegion:
                step = refinement_region(s, context);
                break;
            case SegmentType::SymbolDictionary:
                step = symbol_dictionary(s, context);
                break;
            case SegmentType::IntermediateTextRegion:
            case SegmentType::ImmediateTextRegion:
            case SegmentType::ImmediateLosslessTextRegion:
                step = text_region(s, context);
                break;
            case SegmentType::Tables:
                step = code_table(s, context);
                break;
            case SegmentType::PatternDictionary:
                step = pattern_dictionary(s, context);
                break;
            case SegmentType::IntermediateHalftoneRegion:
            case SegmentType::ImmediateHalftoneRegion:
            case SegmentType::ImmediateLosslessHalftoneRegion:
                step = halftone_region(s, context);
                break;
            // Ends the loop successfully; segments sorted after this one are not decoded.
            case SegmentType::EndOfPage:
            case SegmentType::EndOfFile:
                return {};
            // Page information was read before the loop, and stripe ends count only towards the
            // page height. The rest draw nothing.
            case SegmentType::PageInformation:
            case SegmentType::EndOfStripe:
            case SegmentType::Profiles:
            case SegmentType::ColourPalette:
            case SegmentType::Extension:
                break;
        }
        if (!step) return std::unexpected(step.error());
    }
    return {};
}

}  // namespace

// Runs the segments without extra work after the page. They are taken as given, and the lookups
// need them in ascending order of number.
std::expected<void, DecodeError> decode_segments(std::span<const Segment> segments,
                                                 std::optional<std::uint32_t> stripe_height, DecoderContext& context) {
    return decode_all(segments, stripe_height, context, []() -> std::expected<void, DecodeError> { return {}; });
}

std::expected<Image, DecodeError> Image::new_embedded(std::span<const std::uint8_t> data,
                                                      std::optional<std::span<const std::uint8_t>> globals) {
    try {
        Image image;
        // Globals go into the list first. The stable sort below keeps them ahead of the image's
        // own segments wherever two numbers are equal.
        if (globals) {
            Reader reader(*globals);
            if (auto r = file::parse_segments_sequential(reader, image.segments_); !r)
                return std::unexpected(r.error());
        }
        Reader reader(data);
        if (auto r = file::parse_segments_sequential(reader, image.segments_); !r) return std::unexpected(r.error());
        // The binary searches in the context depend on this order.
        std::stable_sort(image.segments_.begin(), image.segments_.end(), [](const Segment& a, const Segment& b) {
            return a.header.segment_number < b.header.segment_number;
        });
        // The four bytes of a stripe end give its last row, high byte first, so the height is one
        // more: 00 00 03 FF is row 1023 and a height of 1024. The largest one wins.
        for (const Segment& s : image.segments_) {
            if (s.header.segment_type != SegmentType::EndOfStripe || s.data.size() != 4) continue;
            const std::uint32_t v = std::uint32_t{s.data[0]} << 24 | std::uint32_t{s.data[1]} << 16 |
                                    std::uint32_t{s.data[2]} << 8 | s.data[3];
            // Adding one would wrap to zero here, so this value is skipped.
            if (v == 0xFFFFFFFF) continue;
            if (!image.stripe_height_ || v + 1 > *image.stripe_height_) image.stripe_height_ = v + 1;
        }
        // Settles width and height before any decoding, by the same rule that `decode_all` applies
        // to the page bitmap.
        auto info = first_page_information(image.segments_);
        if (!info) return std::unexpected(info.error());
        std::uint32_t height = info->height;
        if (height == page_info::UNKNOWN_HEIGHT) {
            if (!image.stripe_height_) return std::unexpected(FormatError::UnknownPageHeight);
            height = *image.stripe_height_;
        }
        // An empty page is refused here, so `width_` and `height_` are nonzero in an image that
        // was returned.
        if (info->width == 0 || height == 0) return std::unexpected(FormatError::InvalidPageSize);
        image.width_ = info->width;
        image.height_ = height;
        return image;
    } catch (const std::bad_alloc&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    } catch (const std::length_error&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    }
}

namespace {

// Segments that leave no trace on the page and mean the same to every image.
bool shareable_type(SegmentType type) {
    switch (type) {
        case SegmentType::SymbolDictionary:
        case SegmentType::PatternDictionary:
        case SegmentType::Tables:
        case SegmentType::Profiles:
        case SegmentType::ColourPalette:
        case SegmentType::Extension:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Parses the globals without decoding them, to tell whether they can be shared and what their
// highest number is. A parse error returns the layout as it was default-built.
SharedGlobals::Layout SharedGlobals::layout(std::span<const std::uint8_t> globals) {
    Layout out;
    try {
        std::vector<Segment> segments;
        Reader reader(globals);
        if (!file::parse_segments_sequential(reader, segments)) return out;
        // True for an empty list too, in which case the last number stays unset.
        out.shareable = std::all_of(segments.begin(), segments.end(),
                                    [](const Segment& s) { return shareable_type(s.header.segment_type); });
        // The segments are still in stream order here, so the maximum has to be searched for.
        for (const Segment& s : segments)
            if (!out.last_segment_number || s.header.segment_number > *out.last_segment_number)
                out.last_segment_number = s.header.segment_number;
    } catch (const std::bad_alloc&) {
        // The exception may arrive at any point, so the answer is set back to not shareable.
        out.shareable = false;
    } catch (const std::length_error&) {
        out.shareable = false;
    }
    return out;
}

// Decodes the globals once into a context that has no page, which works because the three handlers
// called here use neither the page nor its information.
std::expected<SharedGlobals, DecodeError> SharedGlobals::decode(std::span<const std::uint8_t> globals,
                                                                std::uint64_t budget_bytes) {
    try {
        std::vector<Segment> segments;
        Reader reader(globals);
        if (auto r = file::parse_segments_sequential(reader, segments); !r) return std::unexpected(r.error());
        // As in an image's own list: sorted by number, equal numbers in
        // stream order.
        std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) {
            return a.header.segment_number < b.header.segment_number;
        });
        SharedGlobals out;
        // Kept on the heap, so the context and the budget inside it, which is handed out by
        // pointer, keep their address when `out` is moved.
        out.context_ = std::make_unique<DecoderContext>(budget_bytes);
        DecoderContext& context = *out.context_;
        for (const Segment& s : segments) {
            std::expected<void, DecodeError> step;
            switch (s.header.segment_type) {
                case SegmentType::SymbolDictionary:
                    step = symbol_dictionary(s, context);
                    break;
                case SegmentType::PatternDictionary:
                    step = pattern_dictionary(s, context);
                    break;
                case SegmentType::Tables:
                    step = code_table(s, context);
                    break;
                case SegmentType::Profiles:
                case SegmentType::ColourPalette:
                case SegmentType::Extension:
                    break;
                default:
                    // Not shareable: callers decode such globals with each image.
                    return std::unexpected(SegmentError::InvalidType);
            }
            if (!step) return std::unexpected(step.error());
            // The list is sorted, so the final value is the highest number, the one
            // `Image::follows` compares with.
            out.last_number_ = s.header.segment_number;
        }
        // Remembers the context buffer's charge after the last segment, so that `render` can set
        // up a buffer of the same size.
        out.buffer_bytes_ = context.buffer.charged();
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    } catch (const std::length_error&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    }
}

// Shared globals are decoded ahead of the image, which matches the merged order only if its lowest
// number is above their highest. With a last global of 5, an image starting at 6 follows and one
// starting at 5 does not. The list is sorted, so the front is the lowest.
bool Image::follows(std::optional<std::uint32_t> last_segment_number) const {
    return segments_.empty() || !last_segment_number || segments_.front().header.segment_number > *last_segment_number;
}

// Returns what the budget leaves once the page is paid for. Rows are rounded up to whole words: a
// width of 33 takes two words, or 8 bytes, so 10 rows take 80 bytes. A page that uses up the
// budget gives 0 and not a wrapped difference.
std::uint64_t Image::room_for_globals(std::uint64_t budget_bytes) const {
    const std::uint64_t page = std::uint64_t{(width_ + 31) / 32} * 4 * height_;
    return page < budget_bytes ? budget_bytes - page : 0;
}

std::expected<Bitmap, DecodeError> Image::decode_page(std::uint64_t budget_bytes) const {
    return render(budget_bytes, nullptr);
}

std::expected<Bitmap, DecodeError> Image::decode_page(std::uint64_t budget_bytes, const SharedGlobals& globals) const {
    return render(budget_bytes, &globals);
}

// Builds a new context on each call and leaves the image unchanged, so a page can be decoded
// repeatedly and under different budgets.
std::expected<Bitmap, DecodeError> Image::render(std::uint64_t budget_bytes, const SharedGlobals* globals) const {
    try {
        // Declared ahead of `globals_charge`, so it is destroyed after it and the budget outlives
        // the charge taken from it.
        DecoderContext context(budget_bytes);
        // Shared globals are charged as the image's own would have been:
        // after the page, their peak must fit, and what they hold stays
        // taken (the context buffer at the size they left it).
        Charge globals_charge;
        if (globals) {
            // Callers check `follows` and decode other images with their
            // globals.
            if (!follows(globals->last_number_)) return std::unexpected(SegmentError::InvalidReferredToSegment);
            // Just the pointer is set here; the charge has to wait until the page exists, which is
            // what the callback is for.
            context.shared = globals->context_.get();
        }
        auto r = decode_all(segments_, stripe_height_, context, [&]() -> std::expected<void, DecodeError> {
            if (!globals) return {};
            // `used()` already includes the page, so the difference is what is really left for the
            // globals' peak.
            if (globals->peak() > context.budget.limit() - context.budget.used())
                return std::unexpected(OverflowError::ImageTooLarge);
            if (auto b = context.buffer.reset(globals->buffer_bytes_); !b) return std::unexpected(b.error());
            // The buffer was charged by the reset above, so it is taken off here to avoid counting
            // it twice: with 500 bytes held and a buffer of 100, this adds 400.
            if (!globals_charge.add(&context.budget, globals->held() - globals->buffer_bytes_))
                return std::unexpected(OverflowError::ImageTooLarge);
            return {};
        });
        if (!r) return std::unexpected(r.error());
        // The page leaves the context; its charge goes back with the budget.
        Bitmap page = std::move(context.page);
        // The budget belongs to the local context and ends with this call, so the page has to let
        // go of it before being returned.
        page.detach_budget();
        return page;
    } catch (const std::bad_alloc&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    } catch (const std::length_error&) {
        return std::unexpected(OverflowError::ImageTooLarge);
    }
}

}  // namespace folivane_jbig2
