// The value shapes of predefined properties written as elements: each
// element whose name the predefined table knows is checked against its
// kind (a container where an array is required, none where a scalar is, a
// date, a Boolean, an integer, a real). Attributes are not looked at here.
//
// One forward walk over the packet. Every forward search the walk makes
// (the closing tag of an element, the next ">", the container markers) is
// answered from the last answer for the same pattern where it still holds,
// so a packet of many opening tags without closing tags is read a bounded
// number of times, not once per tag.
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "check/xmp_scan.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/xmp/dates.hpp"
#include "text_rules.hpp"
#include "xmp/pass.hpp"

namespace pdf_compliance::xmp {

namespace {

using xmp_scan::ForwardFinder;
constexpr std::size_t NPOS = std::string_view::npos;

bool is_exempt(std::string_view name) {
    return std::find(std::begin(NEWER_THAN_XMP_2004), std::end(NEWER_THAN_XMP_2004), name) !=
           std::end(NEWER_THAN_XMP_2004);
}

constexpr bool ends_name(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// Names of 32 bytes take their kind here rather than from the table, and
// photoshop:SupplementalCategories changed from Seq to Bag after PDF/A-1.
std::optional<PropKind> kind_of(std::string_view name, std::uint8_t part) {
    if (name.size() != 32) return predefined_prop_kind(name);
    if (name == "photoshop:SupplementalCategories") return part == 1 ? PropKind::Seq : PropKind::Bag;
    if (name == "tiff:JPEGInterchangeFormatLength") return PropKind::Integer;
    if (name == "xmpDM:videoAlphaPremultipleColor") return PropKind::Scalar;
    return std::nullopt;
}

// Where the packet's rdf containers start ("<rdf:Seq" or "<rdf:seq", and so
// on), gathered in one pass over its "<rdf:" tags, so that each element's
// test is a lookup rather than three searches through its content.
class Containers {
public:
    explicit Containers(std::string_view text) {
        constexpr std::string_view RDF = "<rdf:";
        for (std::size_t at = xmp_scan::find(text, RDF); at != NPOS; at = xmp_scan::find(text, RDF, at + 1)) {
            const std::string_view rest = text.substr(at + RDF.size(), 3);
            if (rest == "Seq" || rest == "seq")
                seq_.push_back(at);
            else if (rest == "Bag" || rest == "bag")
                bag_.push_back(at);
            else if (rest == "Alt" || rest == "alt")
                alt_.push_back(at);
        }
    }
    // Whether one of the eight-byte markers lies wholly inside [from, to).
    bool seq(std::size_t from, std::size_t to) const { return any(seq_, from, to); }
    bool bag(std::size_t from, std::size_t to) const { return any(bag_, from, to); }
    bool alt(std::size_t from, std::size_t to) const { return any(alt_, from, to); }

private:
    static bool any(const std::vector<std::size_t>& starts, std::size_t from, std::size_t to) {
        const auto it = std::lower_bound(starts.begin(), starts.end(), from);
        return it != starts.end() && *it + 8 <= to;
    }
    std::vector<std::size_t> seq_, bag_, alt_;
};

struct Finders {
    explicit Finders(std::string_view text)
        : gt(text, ">"), parse_type(text, "rdf:parseType"), closing(text), containers(text) {}
    ForwardFinder gt, parse_type;
    xmp_scan::ClosingTags closing;
    Containers containers;
};

// Whether a pattern lies wholly inside the content [from, to).
bool contains(ForwardFinder& finder, std::size_t pattern_size, std::size_t from, std::size_t to) {
    const std::size_t at = finder.next(from);
    return at != NPOS && at + pattern_size <= to;
}

// An rdf:li start tag of an rdf:Alt without xml:lang.
bool li_without_lang(std::string_view content) {
    std::size_t pos = 0;
    while (true) {
        const std::size_t li = xmp_scan::find(content, "<rdf:li", pos);
        if (li == NPOS) return false;
        const std::size_t gt = content.find('>', li);
        if (gt == NPOS) return false;
        if (content.substr(li, gt - li).find("xml:lang") == NPOS) return true;
        pos = gt + 1;
    }
}

// The finding for one occurrence, if any.
std::optional<std::string> judge(PropKind kind, std::string_view name, std::string_view content, bool plain,
                                 std::string_view value, bool seq, bool bag, bool alt, bool parse_type) {
    const bool any = seq || bag || alt;
    using K = PropKind;
    switch (kind) {
        case K::Scalar:
        case K::Real:
        case K::Integer:
            if (any) return fmt::format("XMP property '{}' is a scalar type but is wrapped in an rdf container", name);
            if (kind == K::Real && plain && value.find('/') != NPOS) {
                return fmt::format(
                    "XMP property '{}' requires a Real value but got '{}' (Rational notation not allowed)", name,
                    cut_utf8(value, 40));
            }
            if (kind == K::Integer && plain && is_non_integer_value(value)) {
                return fmt::format("XMP property '{}' requires an Integer value but got '{}'", name,
                                   cut_utf8(value, 40));
            }
            return std::nullopt;
        case K::LangAlt:
            if (alt) {
                if (li_without_lang(content)) {
                    return fmt::format(
                        "XMP property '{}' has rdf:Alt but rdf:li is missing required xml:lang attribute", name);
                }
                return std::nullopt;
            }
            if (seq || bag)
                return fmt::format("XMP property '{}' requires 'Lang Alt' (rdf:Alt) but uses wrong container", name);
            if (plain) return fmt::format("XMP property '{}' requires 'Lang Alt' (rdf:Alt) but is plain text", name);
            return std::nullopt;
        case K::Seq:
            if (bag || alt)
                return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt", name);
            if (!any && plain) return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but is plain text", name);
            return std::nullopt;
        case K::Bag:
            // XMP defines xmp:Thumbnails as an alternative of thumbnails
            // ("alt Thumbnail"), which is how Acrobat writes it.
            if (seq || (alt && name != "xmp:Thumbnails")) {
                return fmt::format("XMP property '{}' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt", name);
            }
            if (!any && plain) return fmt::format("XMP property '{}' requires 'bag' (rdf:Bag) but is plain text", name);
            return std::nullopt;
        case K::Date:
            if (any)
                return fmt::format("XMP property '{}' is a scalar date type but is wrapped in an rdf container", name);
            if (plain && !is_valid_iso8601(value)) {
                return fmt::format("XMP property '{}' value '{}' is not valid ISO 8601 format", name,
                                   cut_utf8(value, 60));
            }
            return std::nullopt;
        case K::LowerBoolean:
        case K::Boolean:
            if (any) return fmt::format("XMP property '{}' is a boolean type but is wrapped in an rdf container", name);
            // XMP writes its Booleans True and False, and files do so for
            // xmpRights:Marked too; only the lower-case kind's other
            // spellings are wrong.
            if (plain && kind == K::LowerBoolean && value != "true" && value != "false" && value != "True" &&
                value != "False") {
                return fmt::format("XMP property '{}' has invalid Boolean value '{}' (must be 'true' or 'false')", name,
                                   cut_utf8(value, 40));
            }
            if (plain && kind == K::Boolean && value != "True" && value != "False") {
                return fmt::format("XMP property '{}' has invalid Boolean value '{}' (must be 'True' or 'False')", name,
                                   cut_utf8(value, 40));
            }
            return std::nullopt;
        case K::Struct:
            if (plain && !parse_type)
                return fmt::format("XMP property '{}' is a structure type but contains plain text value", name);
            if (any)
                return fmt::format("XMP property '{}' is a structure type but is wrapped in an rdf container", name);
            return std::nullopt;
        case K::IntegerSeq:
            if (bag || alt)
                return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but uses wrong container", name);
            if (seq) return check_seq_integer_items(content, name);
            if (plain) return fmt::format("XMP property '{}' requires 'seq' (rdf:Seq) but is plain text", name);
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void walk_predefined_elements(std::string_view text, std::uint8_t part, absl::FunctionRef<bool(std::string_view)> skip,
                              absl::FunctionRef<void(const PredefinedElement&)> visit) {
    if (text.size() <= 5) return;
    const std::size_t limit = text.size() - 5;
    Finders finders(text);
    std::size_t pos = 0;
    while (pos < limit) {
        const void* hit = std::memchr(text.data() + pos, '<', limit - pos);
        if (!hit) break;
        const std::size_t lt = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        pos = lt + 1;
        if (text[lt + 1] == '/') continue;
        std::size_t name_end = lt + 1;
        while (name_end < text.size() && !ends_name(text[name_end])) ++name_end;
        const std::string_view name = text.substr(lt + 1, name_end - lt - 1);
        // The walk goes on right after the name, into the content.
        pos = name_end;
        const auto kind = kind_of(name, part);
        if (!kind || is_exempt(name) || skip(name)) continue;
        const std::size_t gt = finders.gt.next(name_end);
        if (gt == NPOS) continue;
        const std::size_t close = finders.closing.next(name, gt + 1);
        if (close == NPOS) {
            pos = std::max(pos, gt + 1);
            continue;
        }
        const std::size_t from = gt + 1;
        PredefinedElement element{name, *kind, text.substr(from, close - from)};
        element.seq = finders.containers.seq(from, close);
        element.bag = finders.containers.bag(from, close);
        element.alt = finders.containers.alt(from, close);
        // Only a structure's rule asks for rdf:parseType.
        element.parse_type = *kind == PropKind::Struct && contains(finders.parse_type, 13, from, close);
        visit(element);
    }
}

void check_value_shapes(PassState& state) {
    const std::string_view tag = state.by_part("6.7.9.3", "6.6.2.3.1", "6.5.2");
    absl::flat_hash_set<std::string_view> reported;
    walk_predefined_elements(
        state.text, state.part, [&](std::string_view name) { return reported.contains(name); },
        [&](const PredefinedElement& e) {
            const std::string_view value = text_rules::trim_unicode_ws(e.content);
            const bool plain = !value.empty() && value[0] != '<';
            if (auto message = judge(e.kind, e.name, e.content, plain, value, e.seq, e.bag, e.alt, e.parse_type)) {
                check::error(state.issues, tag, std::move(*message));
                reported.insert(e.name);
            }
        });
}

}  // namespace pdf_compliance::xmp
