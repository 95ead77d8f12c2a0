// What the ToUnicode value rules read of content: the destinations of a
// map by code, and the strings a page shows with each font, with the
// marked-content scopes they stand in. The value rules judge the codes that
// are shown: a map written as one identity range over every two-byte code
// (as tesseract writes it) sends code 0 to U+0000 without any text ever
// showing that code.
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check/tounicode_scan.hpp"
#include "check/walks.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/tagged.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Bytes;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;
using pdf_syntax::object::String;

// Builds lookup tables from ToUnicode text and replays a page's content tokens to report each
// shown string with its font, rendering mode and replacement state. replaced_content runs once per
// document and turns the structure tree into a set of page and MCID pairs, which PageWalk consults
// when marked content opens. PageWalk keeps one set of visited streams and one rendering mode for
// the whole page, while fonts and scopes are passed down into forms and patterns. Callers then cut
// each string with shown_codes_of, in the width the CodeMap gives, and ask destination for each
// code.
constexpr std::uint32_t MAX_DEPTH = 32;
constexpr std::size_t MAX_SAVED_STATES = 1024;

// On entry path must hold the child indexes from the root to this element; each push is undone, so
// the caller gets it back unchanged. The flag passes down: if a section has /ActualText and its
// paragraph owns MCID 4 on page 0, the pair (0, 4) is added.
void collect_replaced(const tagged::StructElement& element, bool inherited, tagged::ElementPath& path,
                      const tagged::StructureTreeDetails& details, ReplacedContent& out) {
    const bool replaced = inherited || element.has_actual_text;
    if (replaced) {
        for (std::size_t i = 0; i < element.mcids.size(); ++i) {
            // The page recorded for this MCID takes precedence over the element's own. With
            // neither, the MCID is dropped, since a number without a page identifies nothing.
            const auto page = details.mcid_page(path, i).or_else([&] { return element.page; });
            if (page) out.emplace(*page, element.mcids[i]);
        }
    }
    for (std::size_t k = 0; k < element.kids.size(); ++k) {
        path.push_back(k);
        collect_replaced(element.kids[k], replaced, path, details, out);
        path.pop_back();
    }
}

// The dictionaries in which the content being read looks up its names. A form or pattern with its
// own resources gets another set, and the caller's set stays as it was.
struct InForce {
    Dict fonts;
    Dict xobjects;
    Dict patterns;
    Dict properties;
};

struct Selected {
    Name key;
    // ShownString holds a view of this text and a reference to the font below, so both are valid
    // only while the visitor runs.
    std::string name;
    Dict font;
};

std::optional<std::int64_t> integer_token(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::int64_t value = 0;
    std::size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (i == token.size()) return std::nullopt;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
        value = value * 10 + (token[i] - '0');
        // The limit keeps results within 32 signed bits of either sign, so the later casts to int
        // and int32_t lose nothing. "-1" gives -1; "3.0" and a lone sign give none.
        if (value > 0x7FFFFFFF) return std::nullopt;
    }
    return token[0] == '-' ? -value : value;
}

// Holds the state of one page's walk. It keeps references to the replaced set and the visitor, so
// both must outlive it, and a new object is needed for each page because visited streams are
// remembered.
class PageWalk {
public:
    PageWalk(std::size_t page_index, const pdf_syntax::page::Resources& page, const ReplacedContent& replaced,
             const std::function<void(const ShownString&)>& visit)
        : page_index_(page_index),
          page_{page.fonts, page.x_objects, page.patterns, page.properties},
          replaced_(replaced),
          visit_(visit) {}

    void walk(const pdf_syntax::page::Page& page) {
        if (const auto content = page.page_stream()) {
            std::vector<bool> scopes;
            std::optional<Selected> font;
            read(*content, page_, scopes, font, 0);
        }
        for (const Dict& annotation : page_annotations(page)) {
            const std::optional<Stream> normal = drawn_normal_appearance(annotation);
            if (!normal) continue;
            // An appearance starts with no open scope and no font, so marked content left open on
            // the page cannot lend it replacement text.
            std::vector<bool> scopes;
            std::optional<Selected> font;
            enter(*normal, page_, scopes, font, 1);
        }
    }

private:
    InForce resources_of(const Stream& stream, const InForce& outer) const {
        const auto resources = stream.dict().get<Dict>("Resources");
        // A stream without Resources uses those of the content that draws it. With its own, they
        // replace the outer set completely: a missing category becomes empty and is not inherited.
        if (!resources) return outer;
        auto part = [&](std::string_view key) {
            const auto d = resources->get<Dict>(key);
            return d ? *d : Dict::empty();
        };
        return InForce{part("Font"), part("XObject"), part("Pattern"), part("Properties")};
    }

    void enter(const Stream& stream, const InForce& outer, std::vector<bool>& scopes, std::optional<Selected>& font,
               std::uint32_t depth) {
        if (depth > MAX_DEPTH) return;
        // A stream object is read once per page walk, which also ends a form that draws itself. It
        // is marked before decoding, so a stream that fails is not tried again. Streams without an
        // object number are bounded by the depth limit.
        if (const auto id = stream.dict().ctx().current_object(); id && !visited_.insert(*id).second) return;
        const auto decoded = cache_.decoded(stream);
        if (!decoded) return;
        const DecodedBuffer keep = *decoded;
        // Marked content a form opens and leaves open ends with the form.
        const std::size_t open = scopes.size();
        read(Bytes(*keep), resources_of(stream, outer), scopes, font, depth);
        // The minimum matters when the form closed more scopes than it opened: resize then leaves
        // the shorter stack and adds no entries.
        scopes.resize(std::min(open, scopes.size()));
    }

    // Each entry already includes the state of the scopes around it, so the innermost one answers
    // for the whole stack.
    static bool replaced_here(const std::vector<bool>& scopes) { return !scopes.empty() && scopes.back(); }

    // Whether the property list of the BDC at token `i` gives its scope
    // replacement text, by its own /ActualText or its structure element's.
    bool property_list_replaces(const ContentTokens& tokens, std::size_t i, const InForce& resources) const {
        if (i == 0) return false;
        const std::string_view operand = tokens[i - 1];
        bool actual_text = false;
        std::optional<std::int64_t> mcid;
        if (operand == ">>") {
            // Walks back from the closing ">>" to its matching "<<", counting nested dictionaries.
            // In /Span << /MCID 3 >> BDC, i is 5, the walk goes from token 4 to token 1, and the
            // MCID is read from token 3. Depth is at least 1 after the first step, so it cannot
            // drop below zero.
            std::size_t depth = 0, j = i - 1, first = 0;
            while (true) {
                if (tokens[j] == ">>") ++depth;
                if (tokens[j] == "<<" && --depth == 0) {
                    first = j;
                    break;
                }
                if (j == 0) return false;
                --j;
            }
            for (std::size_t k = first + 1; k + 1 < i; ++k) {
                if (tokens[k] == "/ActualText") actual_text = true;
                if (tokens[k] == "/MCID") mcid = integer_token(tokens[k + 1]);
            }
        } else if (operand.size() > 1 && operand.front() == '/') {
            const auto list = lookup_retry<Dict>(resources.properties, operand.substr(1));
            if (!list) return false;
            actual_text = list->get<String>("ActualText").has_value();
            if (const auto n = list->get<std::int32_t>("MCID")) mcid = *n;
        }
        // An own /ActualText is enough without an MCID. Otherwise the structure tree decides,
        // through the pair of this page and the MCID; a list with neither gives no replacement.
        if (actual_text) return true;
        return mcid && replaced_.contains({page_index_, static_cast<std::int32_t>(*mcid)});
    }

    void shown(const std::optional<Selected>& font, std::string_view token, const std::vector<bool>& scopes) {
        if (!font) return;
        visit_(ShownString{font->name, font->font, token, replaced_here(scopes), mode_ == 3});
    }

    void read(Bytes content, const InForce& resources, std::vector<bool>& scopes, std::optional<Selected>& font,
              std::uint32_t depth) {
        const ContentTokens tokens = tokenize_pdf_content(content);
        // The stack belongs to this one stream, so a surplus Q inside a form cannot pop a state
        // its caller saved.
        std::vector<std::pair<std::optional<Selected>, int>> saved;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const std::string_view op = tokens[i];
            if (op == "BDC") {
                // Inside a replaced scope the property list need not be read, since the inner
                // scope inherits the replacement anyway.
                const bool replaces = replaced_here(scopes) || property_list_replaces(tokens, i, resources);
                scopes.push_back(replaces);
            } else if (op == "BMC") {
                scopes.push_back(replaced_here(scopes));
            } else if (op == "EMC") {
                if (!scopes.empty()) scopes.pop_back();
            } else if (op == "Tf") {
                // The old font is dropped before the lookup. If the name is not found, following
                // strings are skipped instead of being judged with the wrong font's map.
                font.reset();
                if (i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2].front() == '/') {
                    const std::string_view key = tokens[i - 2].substr(1);
                    if (const auto dict = lookup_retry<Dict>(resources.fonts, key)) {
                        font = Selected{Name(key), resource_name_text(key), *dict};
                    }
                }
            } else if (op == "q") {
                if (saved.size() < MAX_SAVED_STATES) saved.emplace_back(font, mode_);
            } else if (op == "Q") {
                if (!saved.empty()) {
                    font = std::move(saved.back().first);
                    mode_ = saved.back().second;
                    saved.pop_back();
                }
            } else if (op == "Tr") {
                if (i >= 1) {
                    // An operand that is no integer leaves the mode as it was.
                    if (const auto mode = integer_token(tokens[i - 1])) mode_ = static_cast<int>(*mode);
                }
            } else if (op == "Tj" || op == "'" || op == "\"") {
                // The string is the last operand of all three operators; the double quote takes
                // two spacing numbers before it.
                if (i >= 1) shown(font, tokens[i - 1], scopes);
            } else if (op == "TJ") {
                std::size_t first = i;
                while (first > 0 && tokens[first - 1] != "[") --first;
                for (std::size_t j = first; j < i; ++j) shown(font, tokens[j], scopes);
            } else if (op == "Do" && i >= 1 && tokens[i - 1].size() > 1 && tokens[i - 1].front() == '/') {
                const Name key(tokens[i - 1].substr(1));
                if (const auto form = cache_.stream_entry(resources.xobjects, key, "Form")) {
                    // A form is drawn inside a saved state.
                    std::optional<Selected> inner = font;
                    // The font is protected by the copy in inner, but the mode is a member that
                    // the form changes directly, so it is saved and restored by hand. The scopes
                    // are shared on purpose: text in the form stands in the marked content around
                    // the Do.
                    const int mode = mode_;
                    enter(*form, resources, scopes, inner, depth + 1);
                    mode_ = mode;
                }
            } else if ((op == "scn" || op == "SCN") && i >= 1 && tokens[i - 1].size() > 1 &&
                       tokens[i - 1].front() == '/') {
                // A name as last operand selects a pattern, possibly after colour components.
                // Shading patterns are plain dictionaries, so only tiling patterns, which are
                // streams, are entered.
                if (const auto pattern = lookup_retry<Stream>(resources.patterns, tokens[i - 1].substr(1))) {
                    // A tiling pattern's cell starts from the initial state.
                    std::optional<Selected> inner;
                    const int mode = std::exchange(mode_, 0);
                    enter(*pattern, resources, scopes, inner, depth + 1);
                    mode_ = mode;
                }
            }
        }
    }

    std::size_t page_index_;
    InForce page_;
    const ReplacedContent& replaced_;
    const std::function<void(const ShownString&)>& visit_;
    DecodedStreamCache cache_;
    std::set<ObjectIdentifier> visited_;
    // The text rendering mode in force.
    int mode_ = 0;
};

}  // namespace

CodeMap CodeMap::read(std::string_view text) {
    CodeMap map;
    std::uint32_t widest = 0;
    for_each_cmap_line(text, [&](const CmapDataLine& shape, std::string_view line) {
        const auto tokens = cmap_line_tokens(line);
        if (shape.bfchar) {
            // Tokens come in pairs of code and destination; a last code without a destination is
            // left out. Only source codes count toward the width, since a destination may be
            // longer.
            for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
                widest = std::max(widest, tokens[i].digits);
                map.entries_.push_back(Entry{tokens[i].value, tokens[i].value, tokens[i + 1].value, false});
            }
            return;
        }
        if (tokens.size() < 3) return;
        // A range written backwards shrinks to its low code, so high - low never wraps in the
        // methods that use the entry.
        const std::uint32_t low = tokens[0].value, high = std::max(tokens[0].value, tokens[1].value);
        widest = std::max(widest, tokens[0].digits);
        if (line.find('[') != std::string_view::npos) {
            const auto first = static_cast<std::uint32_t>(map.listed_.size());
            for (std::size_t i = 2; i < tokens.size(); ++i) map.listed_.push_back(tokens[i].value);
            // The range ends at the last listed element if that comes before high. With <0010>
            // <0020> [<0041> <0042>] it ends at 0x11, and 0x12 onward has no destination. This
            // keeps lookups within listed_.
            const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{low} + (tokens.size() - 3), high);
            map.entries_.push_back(Entry{low, static_cast<std::uint32_t>(last), first, true});
            return;
        }
        map.entries_.push_back(Entry{low, high, tokens[2].value, false});
    });
    // Two digits make a byte, and an odd count rounds up: four digits give 2, three also give 2. A
    // map without entries gets 1, so shown_codes_of always advances.
    map.code_bytes_ = std::clamp<std::uint32_t>((widest + 1) / 2, 1, 4);
    return map;
}

std::optional<std::uint32_t> CodeMap::destination(std::uint32_t code) const {
    for (const Entry& e : entries_) {
        if (code < e.low || code > e.high) continue;
        if (e.array) return listed_[e.start + (code - e.low)];
        // With codes 0x05 to 0x0A starting at 0x41, code 0x07 gives 0x43. The sum is made in 64
        // bits and stops at 0xFFFFFFFF, as in range_end.
        const std::uint64_t value = std::uint64_t{e.start} + (code - e.low);
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
    }
    return std::nullopt;
}

bool CodeMap::maps_private_use() const {
    auto pua = [](std::uint64_t v) {
        return v <= 0xFFFFFFFFu && classify_destination(static_cast<std::uint32_t>(v)).kind == UnicodeValue::PrivateUse;
    };
    for (const Entry& e : entries_) {
        if (e.array) {
            for (std::uint32_t i = 0; i <= e.high - e.low; ++i) {
                if (pua(listed_[e.start + i])) return true;
            }
            continue;
        }
        // The end may exceed 32 bits, and pua rejects such a value instead of judging a wrapped
        // one. A range from 0xDF00 to 0xE010 counts by overlap although its start is not private
        // use.
        const std::uint64_t end = std::uint64_t{e.start} + (e.high - e.low);
        // The block of the basic plane, or a supplementary private-use
        // character at either end of the range.
        if ((e.start <= 0xF8FF && end >= 0xE000) || pua(e.start) || pua(end)) return true;
    }
    return false;
}

std::optional<CodeMap> font_code_map(const Dict& font) {
    const auto bytes = decoded_tounicode(font);
    if (!bytes) return std::nullopt;
    CodeMap map = CodeMap::read(cmap_text(*bytes));
    const auto subtype = font.get<Name>("Subtype");
    // Only a Type0 font keeps the width its map writes. Any other font, one without a Subtype
    // included, is read one byte at a time.
    if (!subtype || subtype->view() != "Type0") map.single_byte_codes();
    return map;
}

ReplacedContent replaced_content(const pdf_syntax::pdf::Pdf& pdf) {
    ReplacedContent out;
    const auto tree = tagged::parse_with_details(pdf);
    if (!tree) return out;
    tagged::ElementPath path;
    for (std::size_t k = 0; k < tree->first.kids.size(); ++k) {
        // Resets the path to the single index of this top-level element, as collect_replaced
        // expects.
        path.assign(1, k);
        collect_replaced(tree->first.kids[k], false, path, tree->second, out);
    }
    return out;
}

void for_each_shown_string(const pdf_syntax::page::Page& page, std::size_t page_index, const ReplacedContent& replaced,
                           const std::function<void(const ShownString&)>& visit) {
    PageWalk walk(page_index, page.resources(), replaced, visit);
    walk.walk(page);
}

std::vector<std::uint32_t> shown_codes_of(std::string_view token, std::uint32_t code_bytes) {
    const auto bytes = extract_simple_codes(token);
    std::vector<std::uint32_t> codes;
    // Bytes join with the first as the highest: 00 41 00 42 01 in width 2 gives 0x41 and 0x42, and
    // the last byte is dropped. The width must be at least 1, or the loop would not move.
    for (std::size_t i = 0; i + code_bytes <= bytes.size(); i += code_bytes) {
        std::uint32_t code = 0;
        for (std::uint32_t b = 0; b < code_bytes; ++b) code = (code << 8) | bytes[i + b];
        codes.push_back(code);
    }
    return codes;
}

}  // namespace pdf_compliance::check
