/*
 * Loads composite (Type 0) PDF fonts and answers for each shown character code its CID, glyph,
 * advance, origin shift, outline and Unicode text. Type0Font::create gathers the encoding CMap,
 * the embedded or substitute program, the metrics and the Unicode map once; afterwards the methods
 * are const and write only to the memo of CMap answers, which is filled through atomics. A shown
 * string goes through read_code to a code and its length, then through cid_of to a CID, from which
 * glyph, advance and displacement follow. Metrics live in CidRuns, where a later entry overrides
 * an earlier one until seal() turns them into a form made for lookup.
 */
#include "pdf_interpret/font/cid.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "cff_parser/std_strings.hpp"
#include "folivane_support/log.hpp"
#include "pdf_font/cid_metrics.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/glyph_names.hpp"
#include "pdf_interpret/font/outline.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/util.hpp"

namespace pdf_interpret::font::cid {

namespace {

constexpr std::string_view TARGET = "pdf_interpret::font::cid";

using pdf_font::cmap::BfString;
using pdf_font::cmap::CidFamily;
using pdf_font::cmap::CMap;
using pdf_font::cmap::CMapName;
using pdf_syntax::object::Array;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// The glyph order of the TrueType post table format 1: the first 258 glyphs
// of a face built in the standard Macintosh order.
constexpr std::array<std::string_view, 258> MAC_GLYPH_ORDER = {
    ".notdef",
    ".null",
    "nonmarkingreturn",
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quotesingle",
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash",
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven",
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question",
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore",
    "grave",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "Adieresis",
    "Aring",
    "Ccedilla",
    "Eacute",
    "Ntilde",
    "Odieresis",
    "Udieresis",
    "aacute",
    "agrave",
    "acircumflex",
    "adieresis",
    "atilde",
    "aring",
    "ccedilla",
    "eacute",
    "egrave",
    "ecircumflex",
    "edieresis",
    "iacute",
    "igrave",
    "icircumflex",
    "idieresis",
    "ntilde",
    "oacute",
    "ograve",
    "ocircumflex",
    "odieresis",
    "otilde",
    "uacute",
    "ugrave",
    "ucircumflex",
    "udieresis",
    "dagger",
    "degree",
    "cent",
    "sterling",
    "section",
    "bullet",
    "paragraph",
    "germandbls",
    "registered",
    "copyright",
    "trademark",
    "acute",
    "dieresis",
    "notequal",
    "AE",
    "Oslash",
    "infinity",
    "plusminus",
    "lessequal",
    "greaterequal",
    "yen",
    "mu",
    "partialdiff",
    "summation",
    "product",
    "pi",
    "integral",
    "ordfeminine",
    "ordmasculine",
    "Omega",
    "ae",
    "oslash",
    "questiondown",
    "exclamdown",
    "logicalnot",
    "radical",
    "florin",
    "approxequal",
    "Delta",
    "guillemotleft",
    "guillemotright",
    "ellipsis",
    "nonbreakingspace",
    "Agrave",
    "Atilde",
    "Otilde",
    "OE",
    "oe",
    "endash",
    "emdash",
    "quotedblleft",
    "quotedblright",
    "quoteleft",
    "quoteright",
    "divide",
    "lozenge",
    "ydieresis",
    "Ydieresis",
    "fraction",
    "currency",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "daggerdbl",
    "periodcentered",
    "quotesinglbase",
    "quotedblbase",
    "perthousand",
    "Acircumflex",
    "Ecircumflex",
    "Aacute",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Oacute",
    "Ocircumflex",
    "apple",
    "Ograve",
    "Uacute",
    "Ucircumflex",
    "Ugrave",
    "dotlessi",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
    "Lslash",
    "lslash",
    "Scaron",
    "scaron",
    "Zcaron",
    "zcaron",
    "brokenbar",
    "Eth",
    "eth",
    "Yacute",
    "yacute",
    "Thorn",
    "thorn",
    "minus",
    "multiply",
    "onesuperior",
    "twosuperior",
    "threesuperior",
    "onehalf",
    "onequarter",
    "threequarters",
    "franc",
    "Gbreve",
    "gbreve",
    "Idotaccent",
    "Scedilla",
    "scedilla",
    "Cacute",
    "cacute",
    "Ccaron",
    "ccaron",
    "dcroat",
};

// Surrogates are left out: they are halves of UTF-16 pairs and have no UTF-8 form, so a CMap value
// or CID in that range must not become text.
bool is_scalar(std::uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }
// Covers C0, DEL and C1, so a small CID such as 5 under an Identity collection is not reported as
// a character.
bool is_control(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string bf_text(const BfString& s) { return to_utf8(s); }

// A strict decoder used on glyph names from a CFF string index, whose bytes can be anything. It
// rebuilds each code point so that forms with correct bit patterns but bad values fail too: C0 80
// decodes to 0, which is below 0x80 and so is refused.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        std::uint32_t c = 0;
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        if ((b0 & 0xE0) == 0xC0) {
            n = 2;
            c = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            n = 3;
            c = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            n = 4;
            c = b0 & 0x07;
        } else {
            return false;
        }
        // The subtraction cannot wrap, because the loop condition keeps i below the size; a
        // sequence cut off by the end of the text is invalid.
        if (text.size() - i < n) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || !is_scalar(c)) return false;
        i += n;
    }
    return true;
}

pdf_font::cmap::CMapResolver cmap_resolver_of(const interpret::InterpreterSettings& settings) {
    if (!settings.cmap_resolver || !*settings.cmap_resolver) {
        // An unset resolver is replaced by one that finds nothing, so callers can call the result
        // without testing it first.
        return [](CMapName) -> std::optional<std::span<const std::uint8_t>> { return std::nullopt; };
    }
    return *settings.cmap_resolver;
}

// The descendant's own CIDSystemInfo family.
std::optional<CidFamily> system_info_family(const Dict& descendant) {
    auto info = descendant.get<Dict>("CIDSystemInfo");
    if (!info) return std::nullopt;
    auto registry = info->get<pdf_syntax::object::String>("Registry");
    auto ordering = info->get<pdf_syntax::object::String>("Ordering");
    // Registry and Ordering name a collection only together; with either missing the descendant
    // counts as having no family.
    if (!registry || !ordering) return std::nullopt;
    return CidFamily::from_registry_ordering(registry->view(), ordering->view());
}

// Whether a CMap's CID lookups answer as the built-in Identity CMap's do:
// its one CID range of two-byte codes, no other range, no notdef range, no
// single-character text entry and no parent to fall back on.
bool maps_as_identity(const CMap& cmap) {
    // Built once on the first call and only compared against afterwards; the language makes this
    // initialisation safe when several threads load fonts.
    static const CMap IDENTITY = CMap::identity(pdf_font::cmap::WritingMode::Horizontal, "Identity-H");
    return !cmap.parent && cmap.notdef_ranges == IDENTITY.notdef_ranges && cmap.bf_entries.empty() &&
           cmap.cid_ranges == IDENTITY.cid_ranges;
}

// Whether some value maps as a code of two lengths, each to its own CID:
// ranges of two lengths (or a range and a single-character entry, which
// answers at every length) that share values, anywhere up the usecmap
// chain. Predefined CMaps keep their lengths' values apart (one-byte codes
// below 0x81, two-byte ones above 0x8140), so this is rare.
bool reads_a_value_at_two_lengths(const CMap& cmap) {
    using Interval = std::pair<std::uint32_t, std::uint32_t>;
    // Lengths 1 to 4, then the single-character entries.
    std::array<std::vector<Interval>, 5> lists;
    // Ranges of the whole chain go into the same five lists, so a one-byte range in a parent is
    // compared with a two-byte range in the child as well.
    for (const CMap* map = &cmap; map != nullptr; map = map->parent.get()) {
        for (std::uint8_t length = 1; length <= 4; ++length) {
            // Notdef ranges are collected too, since they also give a code a CID. Two of them at
            // different lengths make a value just as ambiguous as two CID ranges.
            for (const auto* ranges : {&map->cid_ranges, &map->notdef_ranges})
                for (const auto& r : ranges->ranges(length))
                    if (r.low <= r.high) lists[length - 1].emplace_back(r.low, r.high);
        }
        for (const auto& e : map->bf_entries.entries())
            if (e.low <= e.high) lists[4].emplace_back(e.low, e.high);
    }
    // The sweep below relies on each list being ordered by its low ends; ranges come from several
    // maps and are not in order when collected.
    for (auto& list : lists) std::sort(list.begin(), list.end());
    const auto overlap = [](const std::vector<Interval>& a, const std::vector<Interval>& b) {
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            // The interval that ends first can be dropped: everything later in the other list
            // begins no earlier than the interval it failed to reach. With 0x20-0x7E against
            // 0x8140-0x9FFC the first is dropped and no overlap is found. This also holds when
            // intervals within one list overlap each other.
            if (a[i].second < b[j].first) {
                ++i;
            } else if (b[j].second < a[i].first) {
                ++j;
            } else {
                return true;
            }
        }
        return false;
    };
    // Each pair of lists is tested once. The fifth list, of single-character entries, is tested
    // against all four lengths because those entries answer at any of them.
    for (std::size_t a = 0; a < lists.size(); ++a)
        for (std::size_t b = a + 1; b < lists.size(); ++b)
            if (overlap(lists[a], lists[b])) return true;
    return false;
}

// No collection in the CMap gives none, and create() then turns to the descendant's CIDSystemInfo.
std::optional<CidFamily> encoding_family(const CMap& cmap) {
    if (!cmap.metadata.character_collection) return std::nullopt;
    return cmap.metadata.character_collection->family;
}

// The Unicode cmap subtable FreeType would select: a full-repertoire one
// when the face has one (the last in table order), else the first BMP one.
std::optional<std::size_t> unicode_subtable(const blob::OpenTypeFontBlob& program) {
    // A cmap table too short for its own record list is not used at all.
    auto cmap = program.table("cmap");
    if (!cmap || cmap->size() < 4) return std::nullopt;
    // The record count is a big-endian 16-bit number at offset 2, after the version.
    const std::size_t tables = (static_cast<std::size_t>((*cmap)[2]) << 8) | (*cmap)[3];
    // The header takes 4 bytes and each record 8, so a table that claims 3 subtables needs at
    // least 28 bytes.
    if (cmap->size() < 4 + 8 * tables) return std::nullopt;
    const std::vector<blob::CmapSubtable> subtables = program.cmap_subtables();
    // Both hold positions in the list from cmap_subtables(), which is the index that
    // glyph_for_char later hands to cmap_lookup.
    std::optional<std::size_t> full;
    std::optional<std::size_t> bmp;
    for (std::size_t i = 0; i < subtables.size(); ++i) {
        const auto& s = subtables[i];
        const bool ucs4 =
            (s.platform == 3 && s.encoding == 10) || (s.platform == 0 && (s.encoding == 4 || s.encoding == 6));
        const bool unicode = s.platform == 0 || (s.platform == 3 && s.encoding == 1);
        // Overwritten on each match, so the last one stays, while bmp keeps its first. A platform
        // 0, encoding 4 subtable can fill both, and then full is the one returned.
        if (ucs4) full = i;
        if (unicode && !bmp) bmp = i;
    }
    return full ? full : bmp;
}

}  // namespace

// Names the predefined CMap that leads from a collection's CIDs to Unicode. create() loads it when
// the document has no ToUnicode map of its own; families without such a name give none and get no
// substitute map.
std::optional<std::string_view> ucs2_cmap_name(const CidFamily& family) {
    switch (family.kind) {
        case CidFamily::Kind::AdobeJapan1:
            return "Adobe-Japan1-UCS2";
        case CidFamily::Kind::AdobeGB1:
            return "Adobe-GB1-UCS2";
        case CidFamily::Kind::AdobeCNS1:
            return "Adobe-CNS1-UCS2";
        case CidFamily::Kind::AdobeKorea1:
            return "Adobe-Korea1-UCS2";
        default:
            return std::nullopt;
    }
}

// ---------------------------------------------------------------------------
// Runs of CIDs

template <class T>
void CidRuns<T>::add_list(std::uint32_t first, std::vector<T> values) {
    // An empty list has no last CID: the size minus one below would place it before the first.
    if (values.empty()) return;
    // Worked out in 64 bits so that a list running past the 32-bit range is noticed and dropped
    // whole. Two values from 0xFFFFFFFF give 0x100000000, which a 32-bit sum would turn into 0.
    const std::uint64_t last = static_cast<std::uint64_t>(first) + values.size() - 1;
    if (last > std::numeric_limits<std::uint32_t>::max()) return;
    // Step 1 gives each CID its own value at start plus its distance from first. The start must be
    // read before the values are appended, as it is the index the first of them will get.
    Run run{first, static_cast<std::uint32_t>(last), values_.size(), 1};
    values_.insert(values_.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    insert(run);
}

// Gives one value to a whole stretch of CIDs, however long, by storing it once with step 0. A
// stretch written backwards is ignored.
template <class T>
void CidRuns<T>::add_range(std::uint32_t first, std::uint32_t last, T value) {
    if (first > last) return;
    Run run{first, last, values_.size(), 0};
    values_.push_back(std::move(value));
    insert(run);
}

// Moves the runs from the map, which is easy to cut and overlay, into a sorted vector for lookup,
// and adds a direct table when the runs are many and close together. The map is ordered by first
// CID and its runs do not overlap, so the vector inherits both properties.
template <class T>
void CidRuns<T>::seal() {
    sealed_.reserve(sealed_.size() + runs_.size());
    for (const auto& [first, run] : runs_) sealed_.push_back(run);
    runs_.clear();
    dense_.clear();
    // A search through this many runs costs more than a table over their
    // stretch, as long as the stretch stays short (at most 256 KB here).
    constexpr std::size_t DENSE_FROM_RUNS = 16;
    constexpr std::uint64_t DENSE_MAX_CIDS = 1u << 16;
    // The size test also keeps back() and front() below from being called on an empty vector.
    // Slots hold a value index plus one in 32 bits, hence the limit on the number of values.
    if (sealed_.size() < DENSE_FROM_RUNS || values_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
    // The runs are disjoint and sorted, so the last one holds the highest CID. Runs from CID 1 up
    // to CID 100 make a stretch of 100.
    const std::uint64_t stretch = std::uint64_t{sealed_.back().last} - sealed_.front().first + 1;
    if (stretch > DENSE_MAX_CIDS) return;
    dense_base_ = sealed_.front().first;
    // Zero marks a CID without a value, which is why indices are stored one higher than they are.
    dense_.assign(static_cast<std::size_t>(stretch), 0);
    for (const Run& run : sealed_) {
        // The counter is wider than run.last because a run may end at 0xFFFFFFFF, where a 32-bit
        // counter would wrap and the loop would not end.
        for (std::uint64_t c = run.first; c <= run.last; ++c) {
            // For a run with first 10, start 4 and step 1, CID 12 has value index 6 and its slot
            // holds 7. With step 0 each CID of the run gets index 4.
            const std::size_t value = run.start + static_cast<std::size_t>(c - run.first) * run.step;
            dense_[static_cast<std::size_t>(c - dense_base_)] = static_cast<std::uint32_t>(value + 1);
        }
    }
}

// Lays a run over the existing ones, cutting away what it covers, so the latest entry wins and the
// map stays free of overlaps. Inserting 13-15 into 10-20 leaves 10-12, 13-15 and 16-20. Values
// that are no longer reachable stay in values_, since other runs refer to it by index.
template <class T>
void CidRuns<T>::insert(Run run) {
    // A run added after sealing goes through the map like the others.
    for (const Run& old : sealed_) runs_.emplace_hint(runs_.end(), old.first, old);
    // From here the map alone holds the runs. The direct table has to go as well, because get()
    // looks there first and would keep giving the old answers.
    sealed_.clear();
    dense_.clear();
    // Cuts the part of an old run that lies after the new one. It is called only when old.last is
    // greater than run.last, so run.last + 1 cannot overflow. An old run 10-20 with start 0 and
    // step 1, covered up to 15, gives a tail from 16 with start 6; with step 0 the start stays as
    // it is.
    auto tail_of = [&](const Run& old) {
        Run tail = old;
        tail.first = run.last + 1;
        tail.start = old.start + static_cast<std::size_t>(tail.first - old.first) * old.step;
        return tail;
    };
    // A run that starts before the new one and reaches into it keeps what
    // lies outside it, on either side.
    auto it = runs_.upper_bound(run.first);
    if (it != runs_.begin()) {
        auto prev = std::prev(it);
        // A copy, because the entry is shortened or erased before its tail is worked out.
        const Run old = prev->second;
        if (old.last >= run.first) {
            if (old.first < run.first) {
                prev->second.last = run.first - 1;
            } else {
                // A run with the same first CID must be removed, not shortened: its key would
                // block the emplace at the end, which does not replace an existing entry.
                runs_.erase(prev);
            }
            // Reached for a shortened run as well as an erased one, so a new run in the middle of
            // an old one leaves a piece on both sides.
            if (old.last > run.last) runs_.emplace(run.last + 1, tail_of(old));
        }
    }
    // Runs that start inside the new one lose that part.
    it = runs_.lower_bound(run.first);
    while (it != runs_.end() && it->first <= run.last) {
        const Run old = it->second;
        it = runs_.erase(it);
        if (old.last > run.last) {
            // Runs do not overlap, so one that reaches beyond the new run's end is the last that
            // can start inside it.
            runs_.emplace(run.last + 1, tail_of(old));
            break;
        }
    }
    runs_.emplace(run.first, run);
}

// Answers in whichever form the runs are held: the direct table, the sealed vector or, before
// sealing, the map. All three give the same result, and none means the caller should use the
// font's default metric.
template <class T>
std::optional<T> CidRuns<T>::get(std::uint32_t cid) const {
    if (!dense_.empty()) {
        // The first test keeps the subtraction in the second from wrapping for a CID below the
        // base.
        if (cid < dense_base_ || cid - dense_base_ >= dense_.size()) return std::nullopt;
        const std::uint32_t slot = dense_[cid - dense_base_];
        if (slot == 0) return std::nullopt;
        return values_[slot - 1];
    }
    if (!sealed_.empty()) {
        // Finds the first run that starts after the CID; only the run before it can contain the
        // CID.
        auto it = std::upper_bound(sealed_.begin(), sealed_.end(), cid,
                                   [](std::uint32_t c, const Run& r) { return c < r.first; });
        if (it == sealed_.begin()) return std::nullopt;
        const Run& run = *std::prev(it);
        // The CID lies in a gap between two runs, or after the last one.
        if (run.last < cid) return std::nullopt;
        return values_[run.start + static_cast<std::size_t>(cid - run.first) * run.step];
    }
    auto it = runs_.upper_bound(cid);
    if (it == runs_.begin()) return std::nullopt;
    const Run& run = std::prev(it)->second;
    if (run.last < cid) return std::nullopt;
    return values_[run.start + static_cast<std::size_t>(cid - run.first) * run.step];
}

// The member templates are defined in this source file, so other units can link only against the
// value types instantiated here.
template class CidRuns<float>;
template class CidRuns<VerticalMetric>;

namespace {

// The elements of /W or /W2 for the one reader of both, references
// followed. The listing stops at the first element that cannot be read.
std::vector<pdf_font::cid_metrics::Entry> metric_entries_of(const Array& w) {
    const auto value_of = [](const pdf_syntax::object::MaybeRef<pdf_syntax::object::Object>& element,
                             const pdf_syntax::reader::ReaderContext& ctx) { return element.resolve(ctx); };
    // Anything but a number becomes none and still keeps its place in the list. In 1 [500 /X 600]
    // the 600 therefore belongs to CID 3 and only CID 2 goes without a width.
    const auto number_of = [](const std::optional<pdf_syntax::object::Object>& value) -> std::optional<double> {
        const auto* number = value ? value->as_number() : nullptr;
        return number ? std::optional(number->as_f64()) : std::nullopt;
    };
    std::vector<pdf_font::cid_metrics::Entry> out;
    auto elements = w.raw_iter();
    while (const auto element = elements.next()) {
        const auto value = value_of(*element, w.ctx());
        pdf_font::cid_metrics::Entry entry;
        if (const Array* list = value ? value->as_array() : nullptr) {
            std::vector<std::optional<double>> members;
            auto items = list->raw_iter();
            while (const auto item = items.next()) members.push_back(number_of(value_of(*item, list->ctx())));
            entry.list = std::move(members);
        } else {
            // An element that is neither a list nor a number is still passed on, as an entry with
            // both parts unset, and what to make of it is left to read_groups.
            entry.number = number_of(value);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// The runs of the reader's groups: a list's CIDs whose value is none are
// left to the default.
template <class T, class Make>
CidRuns<T> runs_of(const Array& array, std::size_t stride, Make&& make) {
    // The array's groups are added in the order in which read_groups returns them, so where two
    // groups name the same CID the later one decides.
    CidRuns<T> runs;
    for (const auto& group : pdf_font::cid_metrics::read_groups(metric_entries_of(array), stride)) {
        if (group.range) {
            // The value for a range is the same for all its CIDs, so it is made once, for the
            // first. If it cannot be made, the whole range is left out.
            if (auto value = make(group, group.first)) runs.add_range(group.first, group.last, std::move(*value));
            continue;
        }
        std::vector<T> values;
        std::uint32_t from = group.first;
        // 64 bits wide, so that a group ending at the highest 32-bit CID still ends the loop.
        for (std::uint64_t c = group.first; c <= group.last; ++c) {
            auto value = make(group, static_cast<std::uint32_t>(c));
            if (value) {
                // The start is set anew after each gap. A list from CID 10 with 500, none, 600
                // becomes one run at 10 and another at 12.
                if (values.empty()) from = static_cast<std::uint32_t>(c);
                values.push_back(std::move(*value));
                continue;
            }
            // A missing value closes the current run. Several in a row do no harm, as add_list
            // ignores an empty list.
            runs.add_list(from, std::move(values));
            // The vector has been moved from; clearing it gives it a known empty state before it
            // is filled again.
            values.clear();
        }
        runs.add_list(from, std::move(values));
    }
    runs.seal();
    return runs;
}

}  // namespace

std::optional<CidRuns<float>> read_widths(const Array& w) {
    constexpr std::size_t stride = pdf_font::cid_metrics::WIDTH_STRIDE;
    return runs_of<float>(w, stride, [](const pdf_font::cid_metrics::Group& group, std::uint32_t cid) {
        // A CID whose member is not a number gets no width here, so lookups for it fall back to
        // dw_.
        const auto width = group.value(cid, 0, stride);
        return width ? std::optional(static_cast<float>(*width)) : std::nullopt;
    });
}

std::optional<CidRuns<VerticalMetric>> read_vertical_metrics(const Array& w2) {
    constexpr std::size_t stride = pdf_font::cid_metrics::VERTICAL_STRIDE;
    return runs_of<VerticalMetric>(
        w2, stride, [](const pdf_font::cid_metrics::Group& group, std::uint32_t cid) -> std::optional<VerticalMetric> {
            // The order in the file is the vertical advance, then the x and y of the position
            // vector. The same order is kept in VerticalMetric, where code_advance_of_length reads
            // element 0 and origin_displacement_of_length elements 1 and 2.
            const auto w1y = group.value(cid, 0, stride);
            const auto vx = group.value(cid, 1, stride);
            const auto vy = group.value(cid, 2, stride);
            // A glyph placed by a position vector that is not two numbers
            // takes the default one.
            if (!w1y || !vx || !vy) return std::nullopt;
            return VerticalMetric{static_cast<float>(*w1y), static_cast<float>(*vx), static_cast<float>(*vy)};
        });
}

// ---------------------------------------------------------------------------
// Remembered CMap answers

CidMemo::~CidMemo() { delete table_.load(std::memory_order_acquire); }

// Stores one answer of the encoding CMap, including the answer that nothing maps, which costs as
// much to find again. It is const because the lookups that fill it are const and may run on
// several threads; the table is allocated only when there is a first answer to keep.
void CidMemo::remember(std::uint32_t code, std::uint8_t length, std::optional<std::uint32_t> cid) const {
    Table* table = table_.load(std::memory_order_acquire);
    if (!table) {
        auto fresh = std::make_unique<Table>();
        // Only one thread can install its table. On failure the exchange loads the winner's
        // pointer into table, with acquire ordering so that its initialised slots are visible, and
        // the answer goes there.
        if (table_.compare_exchange_strong(table, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            table = fresh.release();
        }
        // Otherwise another thread's table is in `table` and ours is freed.
    }
    // The tag, the FOUND flag and the CID share one word, so a single atomic store replaces the
    // whole answer and a reader cannot see the tag of one code with the CID of another. A word
    // without FOUND is a remembered miss.
    const std::uint64_t word = tag_of(code, length) | (cid ? FOUND | *cid : 0);
    // Relaxed order is enough, as the word is complete in itself and no other data is published
    // through it. A later answer for the same slot simply replaces this one.
    table->slots[slot_of(code, length)].store(word, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// CIDToGIDMap and names

CidToGIdMap CidToGIdMap::from_stream_data(std::span<const std::uint8_t> data) {
    CidToGIdMap map;
    map.identity = false;
    // Each CID has two bytes, high byte first, at twice its number; an odd byte at the end is
    // ignored. Bytes 6 and 7 holding 00 05 map CID 3 to glyph 5.
    const std::size_t count = data.size() / 2;
    map.cid_to_gid.resize(std::min<std::size_t>(count, 0x10000));
    for (std::size_t i = 0; i < count; ++i) {
        const auto gid = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
        const auto cid = static_cast<std::uint16_t>(i & 0xFFFF);
        map.cid_to_gid[cid] = gid;
        // The reverse map, which map_code_of_length uses for CID-keyed CFF programs. When several
        // CIDs share a glyph, the last of them is kept.
        map.gid_to_cid.insert_or_assign(gid, cid);
    }
    return map;
}

// Reduces a font name to lower-case letters and digits so that spellings of one face compare
// equal. A six-letter subset tag and any style after a comma go first: "ABCDEF+Times New
// Roman,Bold" becomes "timesnewroman".
std::string normalised_face_name(std::string_view name) {
    if (name.find('+') == 6) name.remove_prefix(7);
    if (auto comma = name.find(','); comma != std::string_view::npos) name = name.substr(0, comma);
    std::string face;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            face.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            face.push_back(c);
        }
    }
    return face;
}

// Tells whether the name is one of the well-known faces below, whatever style endings it carries.
// Endings are taken off one at a time: "TimesNewRomanPS-BoldItalicMT" loses "mt", then
// "bolditalic", then "ps", and leaves "timesnewroman".
bool face_uses_standard_glyph_order(std::string_view name) {
    std::string face = normalised_face_name(name);
    static constexpr std::array<std::string_view, 9> SUFFIXES = {
        "psmt", "bolditalic", "boldoblique", "italic", "oblique", "regular", "bold", "mt", "ps"};
    for (;;) {
        auto suffix =
            std::find_if(SUFFIXES.begin(), SUFFIXES.end(), [&](std::string_view s) { return face.ends_with(s); });
        // A name that consists of nothing but an ending, such as "Bold", is left whole instead of
        // being emptied.
        if (suffix == SUFFIXES.end() || suffix->size() == face.size()) break;
        face.resize(face.size() - suffix->size());
    }
    static constexpr std::array<std::string_view, 15> FACES = {
        "arial",      "times",       "impact",      "tahoma",      "courier",
        "georgia",    "verdana",     "helvetica",   "arialblack",  "couriernew",
        "timesroman", "arialnarrow", "comicsansms", "trebuchetms", "timesnewroman"};
    return std::find(FACES.begin(), FACES.end(), face) != FACES.end();
}

// ---------------------------------------------------------------------------
// Loading

std::shared_ptr<const CMap> read_encoding(const Dict& dict, const interpret::InterpreterSettings& settings,
                                          const cache::Cache& cache) {
    const pdf_font::cmap::CMapResolver resolver = cmap_resolver_of(settings);
    // The encoding is either a CMap stream in the document or the name of a predefined one. A
    // stream that cannot be decoded or parsed gives null; the name is not tried after it.
    if (auto stream = dict.get<Stream>("Encoding")) {
        const cache::Key key = cache.stream_key(*stream, "encoding-cmap");
        auto cmap = cache.get_or_insert_some<std::shared_ptr<const CMap>>(
            key, [&]() -> std::optional<std::shared_ptr<const CMap>> {
                auto bytes = stream->decoded();
                if (!bytes) return std::nullopt;
                auto parsed = pdf_font::cmap::parse::parse_inner(*bytes, resolver, 0);
                if (!parsed) return std::nullopt;
                return std::make_shared<const CMap>(std::move(*parsed));
            });
        return cmap ? *cmap : nullptr;
    }
    auto name = dict.get<Name>("Encoding");
    if (!name) return nullptr;
    const std::string_view text = name->view();
    // These two are built directly and do not need the resolver, so they work even when none is
    // set.
    if (text == "Identity-H" || text == "Identity-V") {
        // Small and made in no time: not worth a cache entry.
        const auto mode =
            text == "Identity-V" ? pdf_font::cmap::WritingMode::Vertical : pdf_font::cmap::WritingMode::Horizontal;
        return std::make_shared<const CMap>(CMap::identity(mode, text));
    }
    auto bytes = resolver(CMapName::from_bytes(text));
    if (!bytes) return nullptr;
    // The key comes from the CMap's bytes, not from its name, so resolvers that give different
    // data for one name do not share an entry.
    const cache::Key key = util::hash128("encoding-cmap-name", 0u, pdf_syntax::Bytes(*bytes));
    auto cmap =
        cache.get_or_insert_some<std::shared_ptr<const CMap>>(key, [&]() -> std::optional<std::shared_ptr<const CMap>> {
            auto parsed = pdf_font::cmap::parse::parse_inner(*bytes, resolver, 0);
            if (!parsed) return std::nullopt;
            return std::make_shared<const CMap>(std::move(*parsed));
        });
    return cmap ? *cmap : nullptr;
}

namespace {

// The embedded program of the descendant's descriptor, when one is recognised.
std::optional<blob::FontType> embedded_program(const Dict& descriptor, const cache::Cache& cache) {
    std::optional<Stream> stream;
    // The first key that holds a stream decides. If that program is then not recognised, the other
    // keys are not tried and create() asks for a substitute.
    for (std::string_view key : {"FontFile2", "FontFile3", "FontFile"}) {
        stream = descriptor.get<Stream>(key);
        if (stream) break;
    }
    if (!stream) return std::nullopt;
    const cache::Key key = cache.stream_key(*stream, "cid");
    return cache.get_or_insert_some<blob::FontType>(key, [&]() -> std::optional<blob::FontType> {
        auto bytes = stream->decoded();
        if (!bytes) return std::nullopt;
        return blob::FontType::parse(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)));
    });
}

// The resource key of a program the font resolver gave. Hashing a system CJK
// font takes milliseconds and every font dictionary that falls back to it
// asks again, so keys are remembered for the few programs seen last. The
// handles are held weakly: a later program at the same address is another one.
cache::Key resolved_program_key(const interpret::FontProgram& program) {
    struct Remembered {
        std::weak_ptr<const std::vector<std::uint8_t>> data;
        std::uint32_t face_index = 0;
        cache::Key key = 0;
    };
    static constexpr std::size_t REMEMBERED_PROGRAMS = 8;
    struct Memo {
        std::mutex mutex;
        std::deque<Remembered> keys;
    };
    // Never destroyed, like the resolver's own statics: a page may still be
    // drawn on another thread while the process exits.
    static Memo* const memo = new Memo();
    // Two handles of which neither orders before the other share one control block, so this
    // compares ownership, not addresses. It needs no lock() on the weak handle.
    const auto same = [&](const Remembered& r) {
        return r.face_index == program.face_index && !r.data.owner_before(program.data) &&
               !program.data.owner_before(r.data) && !r.data.expired();
    };
    {
        std::lock_guard lock(memo->mutex);
        for (const auto& r : memo->keys) {
            if (same(r)) return r.key;
        }
    }
    // Hashing is done without the mutex so that a large font does not hold up other threads. Two
    // threads may then hash the same program and both add it, which costs a place but gives the
    // same key.
    const cache::Key key = util::hash128("cid-resolved", program.face_index, *program.data);
    std::lock_guard lock(memo->mutex);
    memo->keys.push_back(Remembered{program.data, program.face_index, key});
    // The entry added first is dropped; a hit does not move an entry to the back.
    if (memo->keys.size() > REMEMBERED_PROGRAMS) memo->keys.pop_front();
    return key;
}

// A program from the font resolver for a font the file does not embed (or
// embeds in a form that is not recognised).
std::optional<blob::FontType> substitute_program(const Dict& dict, const Dict& descriptor, const CMap& encoding,
                                                 const interpret::InterpreterSettings& settings,
                                                 const cache::Cache& cache) {
    std::optional<FontQuery> query;
    // A font that counts as one of the standard ones is asked for by that identity and raises no
    // warning. Everything else becomes a descriptive query with a warning to the sink.
    if (auto standard = standard_font::select_standard_font(dict, descriptor)) {
        query = FontQuery{standard->first};
    } else {
        FallbackFontQuery fallback = FallbackFontQuery::from_dict(dict);
        // The collection comes from the encoding CMap and tells the resolver which character set
        // the replacement should cover.
        fallback.character_collection = encoding_family(encoding);
        auto base = dict.get<Name>("BaseFont");
        // The identifier's debug form is built only for a log that is read.
        if (folivane_support::log::enabled(folivane_support::log::Level::Warn, TARGET)) {
            const auto id = dict.ctx().current_object();
            folivane_support::log::warn(TARGET, "unable to load CID font {} ({}), attempting fallback",
                                        base ? base->as_str() : std::string_view("(no name)"),
                                        id ? id->debug_string() : std::string("None"));
        }
        settings.warning_sink(interpret::InterpreterWarning::unsupported_font());
        query = FontQuery{std::move(fallback)};
    }
    // The warning above has been given by now, so a missing resolver still leaves a trace of the
    // font that could not be loaded.
    if (!settings.font_resolver || !*settings.font_resolver) return std::nullopt;
    auto program = (*settings.font_resolver)(*query);
    if (!program || !program->data) return std::nullopt;
    const cache::Key key = resolved_program_key(*program);
    return cache.get_or_insert_some<blob::FontType>(key, [&]() -> std::optional<blob::FontType> {
        // OpenType is tried first and is the only form that uses the face index; a bare CFF
        // program is the second choice.
        if (auto open_type = blob::OpenTypeFontBlob::create(program->data, program->face_index)) {
            return blob::FontType{std::move(*open_type)};
        }
        if (auto cff = blob::CffFontBlob::create(program->data)) return blob::FontType{std::move(*cff)};
        return std::nullopt;
    });
}

}  // namespace

// Builds a font, or returns null when it has no usable encoding, descendant or program; whatever
// else is missing or unreadable leaves a default. The order matters: a substitute is chosen with
// the encoding's help, the CFF glyph table needs the CIDToGIDMap, and the standard glyph order
// depends on whether a Unicode map was found.
std::shared_ptr<const Type0Font> Type0Font::create(const Dict& dict, const interpret::InterpreterSettings& settings,
                                                   const cache::Cache& cache) {
    std::shared_ptr<const CMap> encoding = read_encoding(dict, settings, cache);
    if (!encoding) return nullptr;

    auto descendants = dict.get<Array>("DescendantFonts");
    if (!descendants) return nullptr;
    // Only the first descendant is used.
    auto descendant = descendants->iter<Dict>().next();
    if (!descendant) return nullptr;
    // A missing descriptor is treated as an empty one: no embedded program is found and the search
    // goes on to a substitute.
    const Dict descriptor = descendant->get<Dict>("FontDescriptor").value_or(Dict::empty());

    std::shared_ptr<Type0Font> font(new Type0Font());
    std::optional<blob::FontType> program = embedded_program(descriptor, cache);
    if (!program) {
        program = substitute_program(dict, descriptor, *encoding, settings, cache);
        if (!program) return nullptr;
        // This flag changes later answers: glyphs are sought by character before CID, and OpenType
        // outlines are stretched to the declared widths.
        font->substitute_ = true;
    }
    font->program_ = std::move(*program);

    font->dw_ = descendant->get<float>("DW").value_or(1000.0f);
    // Read only as a pair: element 0 is the default vertical origin and element 1 the default
    // vertical advance. Any other form leaves the values the object was built with.
    if (auto dw2 = descendant->get<std::array<float, 2>>("DW2")) font->dw2_ = *dw2;
    if (auto w = descendant->get<Array>("W")) {
        // A redaction's copy of the font dictionary keeps the descendant's
        // widths: a later revision of the document finds them by their text.
        const auto read = [&] { return read_widths(*w); };
        // The key is optional; without one the widths are read directly and not shared through the
        // cache.
        const std::optional<cache::Key> key = cache.text_key("cid-widths", w->data().bytes());
        if (auto runs = key ? cache.get_or_insert_some<CidRuns<float>>(*key, read) : read())
            font->widths_ = std::move(*runs);
    }
    if (auto w2 = descendant->get<Array>("W2")) {
        if (auto runs = read_vertical_metrics(*w2)) font->vertical_ = std::move(*runs);
    }

    // Only a stream is read here. The name Identity is not one and leaves the map as it was
    // constructed.
    if (auto stream = descendant->get<Stream>("CIDToGIDMap")) {
        if (auto data = util::decode_or_warn(*stream, settings.warning_sink)) {
            font->cid_to_gid_ = CidToGIdMap::from_stream_data(*data);
        }
    }

    // In a CID-keyed CFF program the charset lists CIDs in place of string ids, so this table
    // leads from CID to glyph by index. It is made only when no CIDToGIDMap stream was read, and
    // so must come after that step. If it comes out empty, map_code_of_length searches the charset
    // instead.
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&font->program_->value);
        cff && cff->table().is_cid() && font->cid_to_gid_.identity) {
        font->cff_cid_glyphs_ = cff->table().charset.sid_to_gid_table();
        font->cff_cid_table_ = !font->cff_cid_glyphs_.empty();
    }

    font->identity_ = dict.cache_key();
    font->to_unicode_ = read_to_unicode(dict, settings, cache);
    const std::optional<CidFamily> own_family = system_info_family(*descendant);
    std::optional<CidFamily> family = encoding_family(*encoding);
    // An Identity encoding says nothing about characters, so the descendant's family is used.
    // Identity-H with an Adobe-Japan1 descendant thus ends up with Adobe-Japan1-UCS2.
    if (!family || family->kind == CidFamily::Kind::AdobeIdentity) family = own_family;
    const std::optional<std::string_view> unicode_name = family ? ucs2_cmap_name(*family) : std::nullopt;
    if (!font->to_unicode_ && unicode_name) {
        const pdf_font::cmap::CMapResolver resolver = cmap_resolver_of(settings);
        if (auto bytes = resolver(CMapName::from_bytes(*unicode_name))) {
            const cache::Key key = util::hash128("tounicode-name", pdf_syntax::Bytes(*bytes));
            auto cmap = cache.get_or_insert_some<std::shared_ptr<const CMap>>(
                key, [&]() -> std::optional<std::shared_ptr<const CMap>> {
                    auto parsed = pdf_font::cmap::parse::parse_inner(*bytes, resolver, 0);
                    if (!parsed) return std::nullopt;
                    return std::make_shared<const CMap>(std::move(*parsed));
                });
            if (cmap) {
                font->to_unicode_ = *cmap;
                // A collection's map is keyed by CID, whereas the document's own ToUnicode is
                // keyed by character code. Lookups test this flag to choose the key; without it,
                // codes would be looked up as CIDs.
                font->to_unicode_by_cid_ = true;
            }
        }
    }

    if (auto base = dict.get<Name>("BaseFont")) {
        std::string name(base->as_str());
        // Takes off the subset tag, as in "ABCDEF+Arial", so that the name is the face's own.
        if (name.find('+') == 6) name.erase(0, 7);
        font->base_font_ = std::move(name);
    }
    // Flags with any bit outside the mask are dropped as a whole, not trimmed: 0x22 is kept, while
    // 0xA2 leaves flags_ unset.
    if (auto flags = descriptor.get<std::uint32_t>("Flags"); flags && (*flags & ~0x0007006Fu) == 0) {
        font->flags_ = *flags;
    }

    const auto encoding_collection = encoding_family(*encoding);
    font->identity_collection_ = encoding_collection && encoding_collection->kind == CidFamily::Kind::AdobeIdentity;
    auto subtype = descendant->get<Name>("Subtype");
    // Set when CIDs can be taken as glyph numbers of a well-known TrueType face in the standard
    // Macintosh order. It is the way to text for files without any Unicode map, and each condition
    // rules out a font whose numbering would mean something else.
    font->standard_glyph_order_ = !font->to_unicode_ && subtype && *subtype == "CIDFontType2" &&
                                  font->identity_collection_ &&
                                  (!own_family || own_family->kind == CidFamily::Kind::AdobeIdentity) &&
                                  font->base_font_ && face_uses_standard_glyph_order(*font->base_font_);
    font->horizontal_ = encoding->metadata.writing_mode != pdf_font::cmap::WritingMode::Vertical;
    // True for an embedded CMap with the same ranges too, not just for the two Identity names. The
    // methods below then skip both the CMap and the memo.
    font->identity_encoding_ = maps_as_identity(*encoding);
    font->set_lengths_matter(!font->identity_encoding_ && reads_a_value_at_two_lengths(*encoding));
    // Moved only now, since the steps above still read *encoding.
    font->encoding_ = std::move(encoding);
    // For Type 1 and CFF programs this stays unset; glyph_for_char finds their glyphs by name.
    if (const auto* open_type = std::get_if<blob::OpenTypeFontBlob>(&font->program_->value)) {
        font->unicode_subtable_ = unicode_subtable(*open_type);
    }
    return font;
}

// ---------------------------------------------------------------------------
// Codes, glyphs and widths

std::optional<std::uint32_t> Type0Font::code_to_cid(std::uint32_t code) const {
    // No one-byte code maps; every two-byte code maps to itself.
    if (identity_encoding_) return code <= 0xFFFF ? std::optional<std::uint32_t>(code) : std::nullopt;
    // Finds the CID by value alone, trying lengths 1 to 4 and taking the first that maps. Length 0
    // in the memo stands for this search, apart from the entries that lookup_cid keeps for real
    // lengths.
    std::optional<std::uint32_t> found;
    if (cids_.find(code, 0, found)) return found;
    for (std::uint8_t length = 1; length <= 4 && !found; ++length) found = encoding_->lookup_cid_code(code, length);
    cids_.remember(code, 0, found);
    return found;
}

// Looks the code up at exactly one length, so 0x41 read as one byte and 0x0041 read as two can
// differ.
std::optional<std::uint32_t> Type0Font::lookup_cid(std::uint32_t code, std::uint8_t length) const {
    if (identity_encoding_) return length == 2 && code <= 0xFFFF ? std::optional<std::uint32_t>(code) : std::nullopt;
    std::optional<std::uint32_t> found;
    if (cids_.find(code, length, found)) return found;
    found = encoding_->lookup_cid_code(code, length);
    cids_.remember(code, length, found);
    return found;
}

// Gives the shortest length at which the code maps, or 0 when it maps at none.
std::uint8_t Type0Font::code_length(std::uint32_t code) const {
    if (identity_encoding_) return code <= 0xFFFF ? 2 : 0;
    for (std::uint8_t length = 1; length <= 4; ++length) {
        if (lookup_cid(code, length)) return length;
    }
    return 0;
}

std::uint8_t Type0Font::to_unicode_length(std::uint32_t code, std::uint32_t length) const {
    // Only a map that tells lengths apart needs one; the rest answer by value.
    if (to_unicode_by_cid_ || !to_unicode_ || !to_unicode_->bf_entries.by_length()) return 0;
    // The length read from the string is needed only where one value can map at two lengths.
    // Elsewhere the encoding has a single possible answer, and code_length finds it even when the
    // caller passes 0.
    if (length >= 1 && length <= 4 && lengths_matter()) return static_cast<std::uint8_t>(length);
    return code_length(code);
}

// A length of 0, as passed by the methods that take only a code, means the length is not known,
// and the search by value is used.
std::optional<std::uint32_t> Type0Font::cid_of(std::uint32_t code, std::uint32_t length) const {
    // By value the first length that maps answers; where one value maps at
    // two lengths, the length read tells which code it is.
    if (length >= 1 && length <= 4 && lengths_matter()) [[unlikely]]
        return lookup_cid(code, static_cast<std::uint8_t>(length));
    return code_to_cid(code);
}

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] CodeRead Type0Font::read_code(std::span<const std::uint8_t> bytes, std::size_t position) const {
    // The number of bytes left, at most 4. A position at or beyond the end gives 0 without the
    // subtraction wrapping.
    const std::size_t n = std::min<std::size_t>(4, bytes.size() - std::min(position, bytes.size()));
    // Under an identity encoding only two-byte codes exist: the loop below
    // would miss at one byte and take the second, for nearly every glyph of
    // the documents that use such fonts.
    if (identity_encoding_) {
        // A lone last byte is used up as code 0, so a caller stepping by the length still gets to
        // the end.
        if (n < 2) return CodeRead{0, 1};
        return CodeRead{(std::uint32_t{bytes[position]} << 8) | bytes[position + 1], 2};
    }
    std::uint32_t code = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        // Bytes are added until the code maps, so the shortest match wins. With one-byte codes up
        // to 0x80 and two-byte codes from 0x8140, the bytes 81 40 miss at 0x81 and match at 0x8140
        // with length 2.
        code = (code << 8) | bytes[position + i - 1];
        if (lookup_cid(code, static_cast<std::uint8_t>(i))) {
            return CodeRead{code, static_cast<std::uint32_t>(i)};
        }
    }
    // Nothing maps: one byte is skipped, however many were tried, and reading resumes at the next.
    return CodeRead{0, 1};
}

std::optional<std::uint32_t> Type0Font::glyph_for_char(char32_t c) const {
    // By name: the list's first name for a character is often one that
    // fonts do not carry (U+0394 is "Deltagreek", which the standard fonts
    // hold as "uni0394"), so the other names it may have go too.
    if (const auto* type1 = std::get_if<blob::Type1FontBlob>(&program_->value)) {
        return glyph_by_names_of(c, [&](std::string_view name) -> std::optional<std::uint32_t> {
            return type1->table().charstring_index(name);
        });
    }
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&program_->value)) {
        return glyph_by_names_of(c, [&](std::string_view name) -> std::optional<std::uint32_t> {
            return cff->table().glyph_index_by_name(name);
        });
    }
    const auto& open_type = std::get<blob::OpenTypeFontBlob>(program_->value);
    if (!unicode_subtable_) return std::nullopt;
    const std::uint32_t gid = open_type.cmap_lookup(*unicode_subtable_, static_cast<std::uint32_t>(c));
    // Glyph 0 is .notdef. Reporting it as no glyph lets map_code_of_length go on and choose by
    // CID.
    if (gid == 0) return std::nullopt;
    return gid;
}

[[gnu::hot]] std::uint32_t Type0Font::map_code(std::uint32_t code) const {
    // The qualified call is bound at compile time, so no dispatch is paid for on this path; the
    // other methods without a length do the same.
    return Type0Font::map_code_of_length(code, 0);
}

// Goes from code to CID to glyph number, where 0 means no glyph. A substitute with a Unicode map
// is first asked for the character itself; failing that, the CID is turned into a glyph in the way
// the kind of program calls for.
[[gnu::hot]] std::uint32_t Type0Font::map_code_of_length(std::uint32_t code, std::uint32_t length) const {
    const std::optional<std::uint32_t> cid = cid_of(code, length);
    if (!cid) return 0;
    // A substitute numbers its glyphs in its own way: the character the
    // document means finds the glyph.
    if (substitute_ && to_unicode_) {
        const std::uint32_t key = to_unicode_by_cid_ ? *cid : code;
        std::optional<char32_t> wanted;
        bool several = false;
        if (auto text = to_unicode_->lookup_bf_string_inner(key, to_unicode_length(code, length), true)) {
            if (const char32_t* c = std::get_if<char32_t>(&*text)) {
                wanted = *c;
            } else {
                // A code that stands for several characters, such as a ligature, has no single
                // character to look for, so the glyph is chosen by CID.
                several = true;
            }
        } else {
            // The map may hold its Unicode values as CID entries instead of text entries. They are
            // tried at each length, and values that are not characters are passed over.
            for (std::uint8_t length = 1; length <= 4; ++length) {
                if (auto value = to_unicode_->lookup_cid_code(key, length); value && is_scalar(*value)) {
                    wanted = static_cast<char32_t>(*value);
                    break;
                }
            }
        }
        if (wanted && !several) {
            if (auto gid = glyph_for_char(*wanted)) return *gid;
        }
    }
    const auto low = static_cast<std::uint16_t>(*cid & 0xFFFF);
    // For Type 1 the number is an index into the program's glyph names, which outline_glyph turns
    // back into a name.
    if (std::holds_alternative<blob::Type1FontBlob>(program_->value)) return *cid;
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&program_->value); cff && cff->table().is_cid()) {
        if (cid_to_gid_.identity) {
            // Charsets hold 16-bit ids. Without this test a CID such as 0x10005 would be cut to 5
            // and show another glyph.
            if (*cid > 0xFFFF) return 0;
            if (cff_cid_table_) return low < cff_cid_glyphs_.size() ? cff_cid_glyphs_[low] : 0;
            return cff->table().charset.sid_to_gid(low).value_or(0);
        }
        // A CIDToGIDMap belongs to TrueType descendants; read backwards here.
        auto it = cid_to_gid_.gid_to_cid.find(low);
        return it != cid_to_gid_.gid_to_cid.end() ? it->second : low;
    }
    // What remains is an OpenType program or a CFF one that is not CID-keyed; the low 16 bits of
    // the CID are the glyph number itself.
    if (cid_to_gid_.identity) return low;
    // A CID beyond the end of the map shows glyph 0.
    return cid_to_gid_.glyph_of(low).value_or(0);
}

[[gnu::hot]] geometry::Point Type0Font::origin_displacement(std::uint32_t code) const {
    return Type0Font::origin_displacement_of_length(code, 0);
}

[[gnu::hot]] geometry::Point Type0Font::origin_displacement_of_length(std::uint32_t code, std::uint32_t length) const {
    if (horizontal_) return {};
    // A code that does not map is measured as CID 0, in line with map_code_of_length, which gives
    // glyph 0 for it.
    const std::uint32_t cid = cid_of(code, length).value_or(0);
    // The position vector leads from the horizontal origin to the vertical one, so the glyph is
    // moved by its negative.
    if (auto metric = vertical_.get(cid)) return {-(*metric)[1], -(*metric)[2]};
    // Without an entry in /W2 the glyph is centred on the vertical line. A width of 1000 and a
    // dw2_[0] of 880 give (-500, -880).
    const float w = widths_.get(cid).value_or(dw_);
    return {-static_cast<double>(w) / 2.0, -static_cast<double>(dw2_[0])};
}

[[gnu::hot]] Advance Type0Font::code_advance(std::uint32_t code) const {
    return Type0Font::code_advance_of_length(code, 0);
}

[[gnu::hot]] Advance Type0Font::code_advance_of_length(std::uint32_t code, std::uint32_t length) const {
    const std::uint32_t cid = cid_of(code, length).value_or(0);
    // Horizontal text advances only in x, from /W or the default width; vertical text only in y,
    // from /W2 or dw2_[1].
    if (horizontal_) return Advance{widths_.get(cid).value_or(dw_), 0};
    if (auto metric = vertical_.get(cid)) return Advance{0, (*metric)[0]};
    return Advance{0, dw2_[1]};
}

geometry::BezPath Type0Font::outline_glyph(std::uint32_t glyph_id, std::uint32_t code) const {
    if (const auto* type1 = std::get_if<blob::Type1FontBlob>(&program_->value)) {
        const auto& names = type1->table().parameters().glyph_names;
        // The glyph number is an index into the program's names; one outside them draws .notdef.
        return type1->outline_glyph(glyph_id < names.size() ? std::string_view(names[glyph_id]) : ".notdef");
    }
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&program_->value)) return cff->outline_glyph(glyph_id);
    const auto& open_type = std::get<blob::OpenTypeFontBlob>(program_->value);
    geometry::BezPath path = open_type.outline_glyph(glyph_id);
    if (substitute_) {
        // A substitute glyph is stretched to the width the document declares.
        const std::optional<std::uint32_t> cid = code_to_cid(code);
        // Only an explicit width from /W causes stretching; the default dw_ is not applied here. A
        // glyph of advance 500 with a declared 600 is scaled by 1.2 in x and keeps its height.
        const std::optional<float> advance = open_type.advance(glyph_id);
        const std::optional<float> declared = cid ? widths_.get(*cid) : std::nullopt;
        // A zero advance would be a division by zero, and equal widths need no work.
        if (advance && declared && *advance != 0 && *advance != *declared) {
            path.apply_affine(geometry::Affine::scale(static_cast<double>(*declared) / *advance, 1));
        }
    }
    return path;
}

std::optional<std::string> Type0Font::char_code_to_unicode(std::uint32_t code) const {
    return Type0Font::char_code_to_unicode_of_length(code, 0);
}

// Tries its sources from the most to the least direct: the Unicode map, the standard glyph order,
// then what the program tells about the glyph. The CID itself is taken as the character only for
// Identity collections, and only where the better sources give nothing.
std::optional<std::string> Type0Font::char_code_to_unicode_of_length(std::uint32_t code, std::uint32_t length) const {
    const std::optional<std::uint32_t> cid = cid_of(code, length);
    if (to_unicode_) {
        // A map keyed by CID cannot be asked about a code that has no CID; the lookup is then
        // skipped.
        std::optional<std::uint32_t> key = to_unicode_by_cid_ ? cid : std::optional<std::uint32_t>(code);
        if (key) {
            if (auto text = to_unicode_->lookup_bf_string_inner(*key, to_unicode_length(code, length), true)) {
                return bf_text(*text);
            }
        }
    }
    if (standard_glyph_order_ && cid && *cid < 0x10000) {
        const auto low = static_cast<std::uint16_t>(*cid);
        const std::uint32_t gid = cid_to_gid_.identity ? low : cid_to_gid_.glyph_of(low).value_or(0);
        // The list covers glyphs 0 to 257. Glyph 36, for example, is "A"; a higher number goes on
        // to the sources below.
        if (gid < MAC_GLYPH_ORDER.size()) {
            if (auto c = glyph_name_to_unicode(MAC_GLYPH_ORDER[gid])) return to_utf8(*c);
        }
    }
    // The CID itself when the collection is Identity: producers that keep
    // Unicode values as CIDs.
    auto identity_text = [&]() -> std::optional<std::string> {
        if (!identity_collection_) return std::nullopt;
        // A code that does not map stands in for its own CID here.
        const std::uint32_t value = cid.value_or(code);
        if (!is_scalar(value) || is_control(value)) return std::nullopt;
        return to_utf8(static_cast<char32_t>(value));
    };
    const std::uint32_t gid = Type0Font::map_code_of_length(code, length);
    // Glyph 0 tells nothing about the character, so the program is not asked.
    if (gid == 0) return identity_text();
    if (const auto* type1 = std::get_if<blob::Type1FontBlob>(&program_->value)) {
        const auto& names = type1->table().parameters().glyph_names;
        if (gid >= names.size()) return std::nullopt;
        auto reading = glyph_name_reading(names[gid]);
        if (!reading) return std::nullopt;
        return std::move(reading->text);
    }
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&program_->value)) {
        const auto& table = cff->table();
        // A CID-keyed program has no glyph names to read.
        if (table.is_cid() || gid > 0xFFFF) return identity_text();
        auto sid = table.charset.gid_to_sid(static_cast<std::uint16_t>(gid));
        if (!sid) return std::nullopt;
        std::string name;
        // String ids below COUNT name the standard strings; the rest index the program's own
        // strings, so an id equal to COUNT is entry 0 there.
        if (*sid < cff_parser::std_strings::COUNT) {
            name = std::string(cff_parser::std_strings::STANDARD_STRINGS[*sid]);
        } else {
            auto bytes = table.string_index.get(*sid - cff_parser::std_strings::COUNT);
            if (!bytes) return std::nullopt;
            name.assign(bytes->begin(), bytes->end());
            if (!is_valid_utf8(name)) return std::nullopt;
        }
        auto reading = glyph_name_reading(name);
        if (!reading) return std::nullopt;
        return std::move(reading->text);
    }
    const auto& open_type = std::get<blob::OpenTypeFontBlob>(program_->value);
    const auto& unicode = open_type.glyph_id_to_unicode();
    // The face's own cmap, read backwards, comes before the CID as text: under an Identity
    // encoding the CID is often just a glyph number.
    if (auto it = unicode.find(gid); it != unicode.end()) return to_utf8(it->second);
    if (auto text = identity_text()) return text;
    // Glyph names are the last resort, and only for an embedded program; those of a substitute are
    // not consulted.
    if (gid <= 0xFFFF && !substitute_) {
        if (auto name = open_type.glyph_name(gid)) {
            if (auto reading = glyph_name_reading(*name)) return std::move(reading->text);
        }
    }
    return std::nullopt;
}

std::optional<VerticalMetrics> Type0Font::font_metrics() const {
    // Only OpenType programs supply these values here; the other kinds leave the choice to the
    // caller.
    if (const auto* open_type = std::get_if<blob::OpenTypeFontBlob>(&program_->value)) return open_type->metrics();
    return std::nullopt;
}

// Describes the program for a consumer that wants the font itself and not its outlines. Type 1
// programs give none.
std::optional<outline::OutlineFontData> Type0Font::font_data() const {
    if (const auto* open_type = std::get_if<blob::OpenTypeFontBlob>(&program_->value)) {
        return outline::open_type_font_data(*open_type, flags_, identity_, base_font_);
    }
    if (const auto* cff = std::get_if<blob::CffFontBlob>(&program_->value)) {
        outline::OutlineFontData data;
        data.program = cff->data();
        data.font_identity = identity_;
        data.name = base_font_;
        // Unset flags read as 0, so the style bits all come out false.
        const std::uint32_t flags = flags_.value_or(0);
        data.italic = (flags & 64) != 0;
        data.serif = (flags & 2) != 0;
        data.fixed_pitch = (flags & 1) != 0;
        return data;
    }
    return std::nullopt;
}

std::optional<Font> load_type0(const Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache) {
    auto font = Type0Font::create(dict, settings, cache);
    if (!font) return std::nullopt;
    // The key is the same one that create() stored as identity_.
    return Font(std::move(font), dict.cache_key());
}

}  // namespace pdf_interpret::font::cid
