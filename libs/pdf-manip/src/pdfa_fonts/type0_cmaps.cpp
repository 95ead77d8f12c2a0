/*
 * Finds CMap files by name in a list of folders, reads their code-to-CID ranges and answers
 * questions about the encoding of Type0 fonts. A name goes through CMapFiles, which remembers the
 * outcome of each search, then through the range parser, and load_all_cmap_cidranges adds the
 * ranges inherited by usecmap. The resulting list is sorted by low code, and its order matters,
 * because the lookups let the first matching range decide. Codes and CIDs are held in 16 bits, so
 * the arithmetic on them is done in 32 or 64 bits and checked or clamped before it is narrowed.
 */
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <charconv>
#include <map>
#include <memory>

#include "folivane_support/text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

#ifndef FOLIVANE_CMAP_DIR
// A build can define its own folder; this value is used only when none is given.
#define FOLIVANE_CMAP_DIR "/usr/share/poppler/cMap"
#endif

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

namespace {

// Only A to Z change, whatever the locale, and bytes of multi-byte characters pass through
// untouched.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A regular file of at most CMAP_FILE_LIMIT bytes, read whole. Opened
// without blocking so that a FIFO placed under a CMap name cannot stall the
// conversion, and checked to be a regular file before anything is read.
std::optional<Bytes> read_small_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return below, the early refusals included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // The open descriptor is examined rather than the path, so the file that was checked is the
    // file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > CMAP_FILE_LIMIT) return std::nullopt;
    // The one extra byte makes growth visible: a file exactly at the limit that gains data fills
    // CMAP_FILE_LIMIT + 1 bytes and is refused after the loop.
    Bytes bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A read may deliver less than was asked for, so the loop goes on until the end of the
        // file or a full buffer. An error discards what was read so far.
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // A file that grew past the limit while being read is refused too.
    if (filled > CMAP_FILE_LIMIT) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

// Folders are tried in list order, and within one the folder itself comes before its subfolders.
// Only one level of subfolders is searched, and a folder that cannot be listed is passed over.
std::optional<Bytes> find_in_folders(const std::vector<std::filesystem::path>& folders, std::string_view name,
                                     bool search_subfolders) {
    for (const auto& folder : folders) {
        if (auto bytes = read_small_file(folder / name)) return bytes;
        if (!search_subfolders) continue;
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        if (error) continue;
        // Name order, so that every machine picks the same file when two
        // collections hold one name.
        std::vector<std::filesystem::path> subfolders;
        // The forms taking an error code keep a failing listing from throwing; the subfolders
        // collected up to then are still searched.
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error) break;
            std::error_code kind_error;
            if (it->is_directory(kind_error) && !kind_error) subfolders.push_back(it->path());
        }
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& sub : subfolders)
            if (auto bytes = read_small_file(sub / name)) return bytes;
    }
    return std::nullopt;
}

bool is_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// Returns a part of the given text, not a copy. Bytes that do not decode as UTF-8 stop the
// trimming at that end.
std::string_view trim_unicode(std::string_view text) {
    while (!text.empty()) {
        std::string_view rest = text;
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c || !is_space(*c)) break;
        text = rest;
    }
    while (!text.empty()) {
        // Step back over one UTF-8 sequence.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // Continuation bytes have the form 10xxxxxx, so for a text ending in E3 80 80 the start
        // lands on E3 and the three bytes are tested and cut as one character.
        std::string_view last = text.substr(start);
        const auto c = folivane_support::text::next_utf8(last);
        if (!c || !is_space(*c)) break;
        text = text.substr(0, start);
    }
    return text;
}

// An unsigned 32-bit number in `base`, a single leading "+" allowed.
std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
    // std::from_chars takes no plus sign itself, so one is removed here; a second one makes the
    // number invalid.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up: "12a" in base 10 is refused, and so is a value above 32
    // bits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Any number of brackets goes from either end: "<8140>" becomes "8140", and "<>" becomes empty,
// which parse_u32 then refuses.
std::string_view trim_angles(std::string_view piece) {
    while (!piece.empty() && (piece.front() == '<' || piece.front() == '>')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '<' || piece.back() == '>')) piece.remove_suffix(1);
    return piece;
}

// An absent key becomes a null pointer, so callers have one test to make. The object still belongs
// to the dictionary.
const Object* entry_of(const Dictionary& dict, std::string_view key) {
    const auto value = dict.get(key);
    return value ? *value : nullptr;
}

// The object must already be known to be a name, since the result of as_name is used without a
// test.
std::string name_text(const Object& name) { return folivane_support::text::lossy_utf8(*name.as_name()); }

// The /CMapName of a CMap dictionary, a direct name.
std::optional<std::string> cmap_name_of(const Dictionary& dict) {
    const Object* name = entry_of(dict, "CMapName");
    if (name == nullptr || !name->is_name()) return std::nullopt;
    return name_text(*name);
}

}  // namespace

// The pieces point into the given text and must not outlive it. An undecodable byte counts as part
// of a word, not as a gap.
std::vector<std::string_view> split_cmap_words(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        std::string_view rest = text.substr(i);
        const auto c = folivane_support::text::next_utf8(rest);
        const std::size_t next = text.size() - rest.size();
        const bool space = c && is_space(*c);
        // While no word is open, start holds npos; a space closes the open word and the next other
        // character opens one.
        if (space && start != std::string_view::npos) {
            pieces.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = i;
        }
        // Moves on by at least one byte even when the decoder consumed nothing, so bad input
        // cannot hold the loop in place.
        i = next > i ? next : i + 1;
    }
    if (start != std::string_view::npos) pieces.push_back(text.substr(start));
    return pieces;
}

// The order is the search order: a file found in an earlier folder hides one of the same name in a
// later folder.
std::vector<std::filesystem::path> default_cmap_folders() {
    return {FOLIVANE_CMAP_DIR, "/usr/share/fonts/cmap", "/usr/share/fonts/cMap"};
}

// The name is joined to a folder path, so a slash or ".." would lead out of that folder, and a NUL
// would cut the path short when it is handed to open.
bool is_safe_cmap_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

CMapFiles::CMapFiles(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

// Misses are stored as well, as an empty optional, so a name that has no file costs one search of
// the disk however often it is asked for.
const Bytes* CMapFiles::find(std::string_view name, bool search_subfolders) {
    if (!is_safe_cmap_file_name(name)) return nullptr;
    std::string key(name);
    // The last byte keeps the two kinds of search apart. A miss in the folders alone must not
    // answer for a search that also looks into subfolders.
    key.push_back(search_subfolders ? '\1' : '\2');
    auto it = found_.find(key);
    if (it == found_.end())
        it = found_.emplace(std::move(key), find_in_folders(folders_, name, search_subfolders)).first;
    return it->second ? &*it->second : nullptr;
}

// Hands out a copy, which stays valid after the cache is gone.
std::optional<Bytes> find_predefined_cmap_file(std::string_view name, CMapFiles& files) {
    const Bytes* bytes = files.find(name);
    if (bytes == nullptr) return std::nullopt;
    return *bytes;
}

// The cache lives for this call only, so repeated calls search the folders again.
std::optional<Bytes> find_predefined_cmap_file(std::string_view name) {
    CMapFiles files;
    return find_predefined_cmap_file(name, files);
}

// Takes the lines of the form low, high, CID: "<8140> <817e> 633" gives codes 0x8140 to 0x817E
// starting at CID 633. Lines with fewer than three words, such as a single code space pair, are
// passed over. Text that is not UTF-8 or yields no range gives no result.
std::optional<CmapCidRanges> parse_predefined_cmap_cid_ranges(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!folivane_support::text::is_valid_utf8(text)) return std::nullopt;
    CmapCidRanges ranges;
    std::size_t at = 0;
    // The bound includes the size itself, so that a last line without a line feed is still read;
    // the last flag then ends the loop.
    while (at <= text.size()) {
        std::size_t lf = text.find('\n', at);
        const bool last = lf == std::string_view::npos;
        if (last) lf = text.size();
        std::string_view line = text.substr(at, lf - at);
        at = lf + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_unicode(line);
        if (line.starts_with('<')) {
            const auto pieces = split_cmap_words(line);
            if (pieces.size() >= 3 && pieces[0].ends_with('>') && pieces[1].ends_with('>')) {
                const auto low = parse_u32(trim_angles(pieces[0]), 16);
                const auto high = parse_u32(trim_angles(pieces[1]), 16);
                const auto cid = parse_u32(pieces[2], 10);
                // One unreadable number refuses the whole file, whereas a range that is merely out
                // of bounds is left out below.
                if (!low || !high || !cid) return std::nullopt;
                const std::uint64_t span = *high >= *low ? *high - *low : 0;
                // Both codes and the last CID must fit 16 bits. A range of 601 codes from CID
                // 65000 would end at 65600 and is dropped, and so are codes of three or four bytes
                // above 0xFFFF. The sum is taken in 64 bits, so it cannot wrap.
                if (*low <= 0xFFFF && *high <= 0xFFFF && *cid + span <= 0xFFFF) {
                    ranges.push_back({static_cast<std::uint16_t>(*low), static_cast<std::uint16_t>(*high),
                                      static_cast<std::uint16_t>(*cid)});
                }
            }
        }
        if (last) break;
    }
    if (ranges.empty()) return std::nullopt;
    // The sort is stable because ranges with the same low code must keep their file order: the
    // earlier one wins in the lookups.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CmapCidRange& a, const CmapCidRange& b) { return a.low < b.low; });
    return ranges;
}

namespace {

// The CMap a CMap text builds on: the name before its first "usecmap".
std::optional<std::string_view> used_cmap_name(std::span<const std::uint8_t> bytes) {
    // For "/H usecmap" the result is "H". It points into the given bytes, so a caller that moves
    // on to another file has to copy it first.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!folivane_support::text::is_valid_utf8(text)) return std::nullopt;
    const auto words = split_cmap_words(text);
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i] == "usecmap" && words[i - 1].size() > 1 && words[i - 1].starts_with('/'))
            return words[i - 1].substr(1);
    return std::nullopt;
}

// `parent`'s ranges cut to the codes `child` does not map, added to it:
// a code the CMap maps itself never reaches the one it builds on.
void add_parent_ranges(CmapCidRanges& child, const CmapCidRanges& parent) {
    // The child's ranges are copied before the loop because child grows inside it. Walking child
    // itself would invalidate the iterators and let added pieces hide later parent ranges.
    CmapCidRanges own = child;
    std::sort(own.begin(), own.end(), [](const CmapCidRange& a, const CmapCidRange& b) { return a.low < b.low; });
    // Example: the parent maps 0x20 to 0x7E from CID 1 and the child maps 0x30 to 0x39. Added are
    // 0x20 to 0x2F from CID 1 and 0x3A to 0x7E from CID 27, which is 1 + (0x3A - 0x20).
    for (const CmapCidRange& range : parent) {
        std::uint32_t low = range.low;
        for (const CmapCidRange& taken : own) {
            if (low > range.high) break;
            if (taken.high < low) continue;
            if (taken.low > range.high) break;
            if (taken.low > low)
                child.push_back({static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(taken.low - 1),
                                 static_cast<std::uint16_t>(range.first_cid + (low - range.low))});
            // Counted in 32 bits: after a taken range that ends at 0xFFFF, low becomes 0x10000 and
            // ends the walk instead of wrapping to 0.
            low = std::max<std::uint32_t>(low, std::uint32_t{taken.high} + 1);
        }
        // What remains behind the last taken range, or the whole range when the child has nothing
        // in it.
        if (low <= range.high)
            child.push_back({static_cast<std::uint16_t>(low), range.high,
                             static_cast<std::uint16_t>(range.first_cid + (low - range.low))});
    }
    std::stable_sort(child.begin(), child.end(),
                     [](const CmapCidRange& a, const CmapCidRange& b) { return a.low < b.low; });
}

}  // namespace

// No result means that the file was not found or that neither it nor its parents gave a range.
// Ranges from nearer CMaps take precedence, since each parent is cut against everything gathered
// so far.
std::optional<CmapCidRanges> load_all_cmap_cidranges(std::string_view name, CMapFiles& files) {
    const Bytes* bytes = files.find(name);
    if (bytes == nullptr) return std::nullopt;
    auto ranges = parse_predefined_cmap_cid_ranges(*bytes);
    // A vertical CMap holds only the codes that differ from its horizontal
    // one and takes the rest from it by usecmap: without them every other
    // code of the font would count as unmapped and be removed as .notdef.
    // Chains are short (V on H); a few levels bound a loop of names.
    std::string used(used_cmap_name(*bytes).value_or(""));
    for (int depth = 0; depth < 4 && !used.empty() && used != name; ++depth) {
        const Bytes* parent_bytes = files.find(used);
        // A missing parent ends the chain, and the ranges read up to then are still returned.
        if (parent_bytes == nullptr) break;
        if (auto parent = parse_predefined_cmap_cid_ranges(*parent_bytes)) {
            // A CMap that holds nothing but a usecmap parses to no result, yet its parent can
            // still supply ranges.
            if (!ranges) ranges.emplace();
            add_parent_ranges(*ranges, *parent);
        }
        used = std::string(used_cmap_name(*parent_bytes).value_or(""));
    }
    // The list can be empty here: a parent made only of reversed ranges adds nothing to a list
    // that was just created.
    if (ranges && ranges->empty()) return std::nullopt;
    return ranges;
}

// A name that is not a Unicode CMap is refused before any file is looked up.
std::optional<CmapCidRanges> load_predefined_unicode_cmap_ranges(std::string_view name, CMapFiles& files) {
    if (!is_unicode_predefined_type0_cmap(name)) return std::nullopt;
    return load_all_cmap_cidranges(name, files);
}

bool is_identity_type0_cmap(std::string_view name) {
    const std::string lower = lower_ascii(name);
    return lower == "identity-h" || lower == "identity-v";
}

// "UniGB-UCS2-H" and "UniJIS-UTF16-V" match; "UniJIS-UTF8-H" and "UniJIS-UTF32-H" do not.
bool is_unicode_predefined_type0_cmap(std::string_view name) {
    const std::string lower = lower_ascii(name);
    return lower.starts_with("uni") &&
           (lower.find("-ucs2-") != std::string::npos || lower.find("-utf16-") != std::string::npos);
}

bool is_euc_style_cmap(std::string_view name) { return lower_ascii(name).find("euc") != std::string::npos; }

// The codes come out in ascending order, each at most once, because the pieces are disjoint and
// ordered by low code. Reversed ranges contribute nothing.
std::vector<std::uint16_t> build_valid_codes_from_cmap_ranges(const CmapCidRanges& ranges,
                                                              const std::set<std::uint16_t>& valid_cids) {
    std::vector<std::uint16_t> codes;
    if (ranges.empty() || valid_cids.empty()) return codes;
    // The first range in list order decides a code: the ranges flattened
    // into disjoint pieces, earlier ranges claiming first, then every code
    // of every piece tested against a bit table of the valid CIDs.
    struct Piece {
        std::uint32_t low;
        std::uint32_t high;
        std::uint32_t cid_at_low;
    };
    std::vector<Piece> pieces;
    pieces.reserve(ranges.size());
    // Ranges sorted by low that do not overlap (the usual case) are their
    // own pieces; otherwise earlier ranges claim their codes first.
    bool disjoint = true;
    // One reversed or overlapping range is enough to leave the short path; the pieces gathered
    // until then are thrown away below.
    for (std::size_t i = 0; i < ranges.size() && disjoint; ++i) {
        disjoint = ranges[i].low <= ranges[i].high && (i == 0 || ranges[i].low > ranges[i - 1].high);
        if (disjoint) pieces.push_back({ranges[i].low, ranges[i].high, ranges[i].first_cid});
    }
    if (!disjoint) {
        pieces.clear();
        // Keyed by the low code of each piece. The pieces in it never overlap, which is what lets
        // the search below look at a single predecessor.
        std::map<std::uint32_t, Piece> claimed;
        for (const CmapCidRange& range : ranges) {
            const std::uint32_t low = range.low;
            const std::uint32_t high = range.high;
            if (high < low) continue;
            // The CID is counted from the low code of the range itself, so a piece cut out of its
            // middle keeps the right CIDs.
            const auto add = [&](std::uint32_t from, std::uint32_t to) {
                claimed.emplace(from, Piece{from, to, range.first_cid + (from - low)});
            };
            std::uint32_t cur = low;
            // The first piece that starts after low. Only the piece just before it can already
            // cover low.
            auto it = claimed.upper_bound(low);
            if (it != claimed.begin()) {
                const auto before = std::prev(it);
                if (before->second.high >= low) {
                    // An earlier piece covers the whole range, so nothing of it is left to claim.
                    if (before->second.high >= high) continue;
                    cur = before->second.high + 1;
                }
            }
            // Fills the gaps between claimed pieces. With 10 to 19 and 30 to 39 claimed, a range
            // 15 to 35 starts at 20, adds 20 to 29 and stops, as 39 reaches past 35. Inserting
            // into the map leaves the iterator valid.
            while (true) {
                if (it == claimed.end() || it->first > high) {
                    add(cur, high);
                    break;
                }
                if (it->first > cur) add(cur, it->first - 1);
                if (it->second.high >= high) break;
                cur = it->second.high + 1;
                ++it;
            }
        }
        for (const auto& [low, piece] : claimed) pieces.push_back(piece);
    }
    // The table takes 8 KiB, so it is kept off the stack; it replaces a set lookup for every code.
    const auto table = std::make_unique<std::bitset<65536>>();
    for (const std::uint16_t cid : valid_cids) table->set(cid);
    for (const Piece& piece : pieces) {
        // The counter is 32 bits wide because a 16-bit one could never pass a high of 0xFFFF and
        // the loop would not end.
        for (std::uint32_t code = piece.low; code <= piece.high; ++code) {
            const std::uint32_t cid = std::min<std::uint32_t>(piece.cid_at_low + (code - piece.low), 0xFFFF);
            if (table->test(cid)) codes.push_back(static_cast<std::uint16_t>(code));
        }
    }
    return codes;
}

// The reverse lookup, in list order: with codes 0x20 to 0x7E from CID 1, CID 34 gives 0x20 + 33 =
// 0x41. A reversed range counts as its low code alone.
std::optional<std::uint16_t> cmap_first_code_for_cid(const CmapCidRanges& ranges, std::uint16_t cid) {
    for (const CmapCidRange& range : ranges) {
        const std::uint32_t span = range.high >= range.low ? range.high - range.low : 0;
        const std::uint32_t last = std::min<std::uint32_t>(range.first_cid + span, 0xFFFF);
        if (range.first_cid <= cid && cid <= last)
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(range.low + (cid - range.first_cid), 0xFFFF));
    }
    return std::nullopt;
}

// Gives a name only when /Encoding is one; an embedded CMap has no result here, unlike in
// resolve_type0_cmap_name.
std::optional<std::string> predefined_type0_cmap_name(const Document& document, const Dictionary& font) {
    const Object* encoding = entry_of(font, "Encoding");
    if (encoding == nullptr) return std::nullopt;
    if (const ObjectId* ref = encoding->if_reference()) encoding = stored_object(document, *ref);
    if (encoding == nullptr || !encoding->is_name()) return std::nullopt;
    return name_text(*encoding);
}

// An encoding given as a name stands for itself, while an embedded CMap, as dictionary or stream,
// is known by its own /CMapName.
std::optional<std::string> resolve_type0_cmap_name(const Document& document, const Dictionary& font) {
    const Object* encoding = entry_of(font, "Encoding");
    if (encoding == nullptr) return std::nullopt;
    if (const ObjectId* ref = encoding->if_reference()) encoding = stored_object(document, *ref);
    if (encoding == nullptr) return std::nullopt;
    if (encoding->is_name()) return name_text(*encoding);
    if (const Dictionary* dict = encoding->if_dict()) return cmap_name_of(*dict);
    if (const Stream* stream = encoding->if_stream()) return cmap_name_of(stream->dict);
    return std::nullopt;
}

// Concerns encodings given by name only: an absent encoding, an embedded CMap and a dangling
// reference all give false, and so does Identity, which needs no file.
bool type0_cmap_is_unreadable(const Document& document, const Dictionary& font, CMapFiles& files) {
    const Object* encoding = entry_of(font, "Encoding");
    if (encoding == nullptr) return false;
    if (const ObjectId* ref = encoding->if_reference()) {
        const Object* target = stored_object(document, *ref);
        if (target == nullptr || !target->is_name()) return false;
    } else if (!encoding->is_name()) {
        return false;
    }
    const auto name = resolve_type0_cmap_name(document, font);
    if (!name) return false;
    if (is_identity_type0_cmap(*name)) return false;
    // A Unicode CMap is readable when its own file yields ranges; otherwise the tests below still
    // apply to the name.
    if (is_unicode_predefined_type0_cmap(*name)) {
        if (const Bytes* bytes = files.find(*name); bytes && parse_predefined_cmap_cid_ranges(*bytes)) return false;
    }
    // An EUC CMap may get its ranges from a parent, so the full chain is loaded before it is
    // judged.
    if (is_euc_style_cmap(*name)) return !load_all_cmap_cidranges(*name, files);
    // Any other predefined name, such as "90ms-RKSJ-H", counts as unreadable without a look at the
    // folders.
    return true;
}

// Uses the CMaps bundled with the program, not the folders. Identity gives no table, the same
// result as an unknown name, so a caller who must tell them apart has to test the name.
std::optional<cmap_codes::CodeCidMap> type0_encoding_table(const Document& document, const Dictionary& font) {
    const Object* encoding = entry_of(font, "Encoding");
    if (encoding == nullptr) return std::nullopt;
    const auto end = document.dereference(*encoding);
    if (!end || end->second == nullptr) return std::nullopt;
    const Object& value = *end->second;
    if (value.is_name()) {
        const std::string name = name_text(value);
        if (is_identity_type0_cmap(name)) return std::nullopt;
        const auto source = cmap_codes::bundled(name);
        if (!source) return std::nullopt;
        return cmap_codes::CodeCidMap::from_source(*source, cmap_codes::bundled, 0);
    }
    if (const Stream* stream = value.if_stream()) {
        // Decompressing changes the stream, and the document is const here, so the work is done on
        // a copy.
        Stream copy = *stream;
        (void)copy.decompress();
        // This resolver finds nothing, so an embedded CMap is read without looking up any other
        // CMap it names.
        const cmap_codes::Resolver none = [](std::string_view) { return std::optional<cmap_codes::CMapSource>(); };
        return cmap_codes::CodeCidMap::parse_at_depth(copy.content, none, 0);
    }
    return std::nullopt;
}

// Goes through every object of the document on each call. A count above one means the CIDFont is
// shared, so changing it for one parent changes it for the others.
std::size_t type0_parents_of(const Document& document, ObjectId cid_font) {
    std::size_t count = 0;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr) continue;
        const auto subtype = get_name(*dict, "Subtype");
        if (!subtype || *subtype != "Type0") continue;
        if (type0_descendant_id(document, *dict) == cid_font) ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
