// Private-use characters at the accessibility levels. A ToUnicode CMap may
// map a code to a Private Use Area character (a logo, a symbol font's
// glyph) as long as the text that shows it carries replacement text: an
// /ActualText in the marked-content sequence it stands in, or in the
// structure element (or an ancestor) that owns that sequence. So the rule
// judges the codes content shows, not the map: a code the map sends to a
// private-use value but that no content shows is no finding, and one shown
// outside every scope with /ActualText is, whatever the rendering mode.
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "check/tounicode_scan.hpp"
#include "pdf_compliance/check/content_tokens.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/check/shown_codes.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_compliance/tagged.hpp"

namespace pdf_compliance::check {

namespace {

using pdf_syntax::Bytes;
using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;
using pdf_syntax::object::String;

constexpr std::uint32_t MAX_DEPTH = 32;
constexpr std::size_t MAX_SAVED_STATES = 1024;

bool is_private_use(std::uint32_t value) { return classify_destination(value).kind == UnicodeValue::PrivateUse; }

// The codes of one map whose destination is a private-use character, as
// ranges so that a range over every 32-bit code is never enumerated.
class PuaMap {
public:
    static PuaMap read(std::string_view text) {
        PuaMap map;
        std::uint32_t widest = 0;
        for_each_cmap_line(text, [&](const CmapDataLine& shape, std::string_view line) {
            const auto tokens = cmap_line_tokens(line);
            if (shape.bfchar) {
                for (std::size_t i = 0; i + 1 < tokens.size(); i += 2) {
                    widest = std::max(widest, tokens[i].digits);
                    if (is_private_use(tokens[i + 1].value))
                        map.add(tokens[i].value, tokens[i].value, tokens[i + 1].value);
                }
                return;
            }
            if (tokens.size() < 3) return;
            const std::uint32_t low = tokens[0].value, high = std::max(tokens[0].value, tokens[1].value);
            widest = std::max(widest, tokens[0].digits);
            if (line.find('[') != std::string_view::npos) {
                // One destination per code of the range, in order.
                for (std::size_t i = 2; i < tokens.size() && low + (i - 2) <= high; ++i) {
                    const std::uint32_t code = low + static_cast<std::uint32_t>(i - 2);
                    if (is_private_use(tokens[i].value)) map.add(code, code, tokens[i].value);
                }
                return;
            }
            const std::uint32_t start = tokens[2].value;
            const std::uint64_t span = std::uint64_t{high} - low;
            const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{start} + span, 0xFFFFFFFFu);
            // A range reaches the private-use block, or starts or ends in a
            // private-use character of the supplementary planes.
            if ((start <= 0xF8FF && end >= 0xE000) || is_private_use(start) ||
                is_private_use(static_cast<std::uint32_t>(end))) {
                map.add(low, static_cast<std::uint32_t>(low + (end - start)), start);
            }
        });
        map.code_bytes_ = std::clamp<std::uint32_t>((widest + 1) / 2, 1, 4);
        return map;
    }

    bool empty() const { return ranges_.empty(); }
    std::uint32_t code_bytes() const { return code_bytes_; }
    void single_byte_codes() { code_bytes_ = 1; }

    // The private-use character `code` is mapped to, if any.
    std::optional<std::uint32_t> lookup(std::uint32_t code) const {
        for (const Range& r : ranges_) {
            if (code < r.low || code > r.high) continue;
            const std::uint64_t value = std::uint64_t{r.start} + (code - r.low);
            if (value > 0xFFFFFFFFu) continue;
            const DestinationClass found = classify_destination(static_cast<std::uint32_t>(value));
            if (found.kind == UnicodeValue::PrivateUse) return found.code_point;
        }
        return std::nullopt;
    }

private:
    struct Range {
        std::uint32_t low, high, start;
    };
    void add(std::uint32_t low, std::uint32_t high, std::uint32_t start) { ranges_.push_back({low, high, start}); }
    std::vector<Range> ranges_;
    std::uint32_t code_bytes_ = 1;
};

// The maps of the run, read once per ToUnicode stream object.
class PuaMaps {
public:
    // The map of `font`, none when it maps nothing to a private-use value.
    std::shared_ptr<const PuaMap> of(const Dict& font) {
        const auto reference = font.get_ref("ToUnicode");
        if (reference) {
            if (const auto known = by_stream_.find(reference->id()); known != by_stream_.end()) return known->second;
        }
        std::shared_ptr<const PuaMap> map;
        if (const auto bytes = decoded_tounicode(font)) {
            auto read = std::make_shared<PuaMap>(PuaMap::read(cmap_text(*bytes)));
            if (!read->empty()) {
                // A simple font shows one byte per code whatever its map's
                // sources are written as.
                const auto subtype = font.get<Name>("Subtype");
                if (!subtype || subtype->view() != "Type0") read->single_byte_codes();
                map = std::move(read);
            }
        }
        if (reference) by_stream_.emplace(reference->id(), map);
        return map;
    }

private:
    absl::flat_hash_map<ObjectIdentifier, std::shared_ptr<const PuaMap>> by_stream_;
};

// The identifiers of marked content (page from 0, MCID) whose structure
// element or one of its ancestors has /ActualText.
using ReplacedContent = std::set<std::pair<std::size_t, std::int32_t>>;

void collect_replaced(const tagged::StructElement& element, bool inherited, tagged::ElementPath& path,
                      const tagged::StructureTreeDetails& details, ReplacedContent& out) {
    const bool replaced = inherited || element.has_actual_text;
    if (replaced) {
        for (std::size_t i = 0; i < element.mcids.size(); ++i) {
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

ReplacedContent replaced_content(const pdf_syntax::pdf::Pdf& pdf) {
    ReplacedContent out;
    const auto tree = tagged::parse_with_details(pdf);
    if (!tree) return out;
    tagged::ElementPath path;
    for (std::size_t k = 0; k < tree->first.kids.size(); ++k) {
        path.assign(1, k);
        collect_replaced(tree->first.kids[k], false, path, tree->second, out);
    }
    return out;
}

struct InForce {
    Dict fonts;
    Dict xobjects;
    Dict patterns;
    Dict properties;
};

struct Selected {
    std::string name;
    std::shared_ptr<const PuaMap> map;
};

std::optional<std::int64_t> integer_token(std::string_view token) {
    if (token.empty()) return std::nullopt;
    std::int64_t value = 0;
    std::size_t i = token[0] == '+' || token[0] == '-' ? 1 : 0;
    if (i == token.size()) return std::nullopt;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') return std::nullopt;
        value = value * 10 + (token[i] - '0');
        if (value > 0x7FFFFFFF) return std::nullopt;
    }
    return token[0] == '-' ? -value : value;
}

class PageWalk {
public:
    PageWalk(std::size_t page_index, const pdf_syntax::page::Resources& page, const ReplacedContent& replaced,
             PuaMaps& maps, DecodedStreamCache& cache)
        : page_index_(page_index),
          page_{page.fonts, page.x_objects, page.patterns, page.properties},
          replaced_(replaced),
          maps_(maps),
          cache_(cache) {}

    // (resource name, character) of each font's first unreplaced
    // private-use character on the page, in the order found.
    std::vector<std::pair<std::string, std::uint32_t>> walk(const pdf_syntax::page::Page& page) {
        if (const auto content = page.page_stream()) {
            std::vector<bool> scopes;
            std::optional<Selected> font;
            read(*content, page_, scopes, font, 0);
        }
        for (const Dict& annotation : page.annots()) {
            const auto appearances = lookup_retry<Dict>(annotation, "AP");
            if (!appearances) continue;
            std::optional<Stream> normal = lookup_retry<Stream>(*appearances, "N");
            if (!normal) {
                const auto states = lookup_retry<Dict>(*appearances, "N");
                const auto state = annotation.get<Name>("AS");
                if (states && state) normal = lookup_retry<Stream>(*states, state->view());
            }
            if (!normal) continue;
            std::vector<bool> scopes;
            std::optional<Selected> font;
            enter(*normal, page_, scopes, font, 1);
        }
        return std::move(found_);
    }

private:
    InForce resources_of(const Stream& stream, const InForce& outer) const {
        const auto resources = stream.dict().get<Dict>("Resources");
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
        if (const auto id = stream.dict().ctx().current_object(); id && !visited_.insert(*id).second) return;
        const auto decoded = cache_.decoded(stream);
        if (!decoded) return;
        const DecodedBuffer keep = *decoded;
        // Marked content a form opens and leaves open ends with the form.
        const std::size_t open = scopes.size();
        read(Bytes(*keep), resources_of(stream, outer), scopes, font, depth);
        scopes.resize(std::min(open, scopes.size()));
    }

    bool replaced_here(const std::vector<bool>& scopes) const { return !scopes.empty() && scopes.back(); }

    // Whether the property list of a BDC before token `i` gives the scope
    // replacement text, by its own /ActualText or its structure element's.
    bool property_list_replaces(const ContentTokens& tokens, std::size_t i, const InForce& resources) const {
        if (i == 0) return false;
        const std::string_view operand = tokens[i - 1];
        bool actual_text = false;
        std::optional<std::int64_t> mcid;
        if (operand == ">>") {
            std::size_t depth = 0, j = i - 1;
            std::size_t first = j;
            while (true) {
                if (tokens[j] == ">>") ++depth;
                if (tokens[j] == "<<" && --depth == 0) {
                    first = j;
                    break;
                }
                if (j == 0) return false;
                --j;
            }
            for (std::size_t k = first + 1; k + 1 < i - 1; ++k) {
                if (tokens[k] == "/ActualText") actual_text = true;
                if (tokens[k] == "/MCID") mcid = integer_token(tokens[k + 1]);
            }
        } else if (operand.size() > 1 && operand.front() == '/') {
            const auto list = lookup_retry<Dict>(resources.properties, operand.substr(1));
            if (!list) return false;
            actual_text = list->get<String>("ActualText").has_value();
            if (const auto n = list->get<std::int32_t>("MCID")) mcid = *n;
        }
        if (actual_text) return true;
        return mcid && replaced_.contains({page_index_, static_cast<std::int32_t>(*mcid)});
    }

    void shown(const std::optional<Selected>& font, std::string_view token, const std::vector<bool>& scopes) {
        if (!font || !font->map || replaced_here(scopes)) return;
        if (reported_.contains(font->name)) return;
        const auto codes = extract_simple_codes(token);
        const std::uint32_t width = font->map->code_bytes();
        for (std::size_t i = 0; i + width <= codes.size(); i += width) {
            std::uint32_t code = 0;
            for (std::uint32_t b = 0; b < width; ++b) code = (code << 8) | codes[i + b];
            if (const auto character = font->map->lookup(code)) {
                reported_.insert(font->name);
                found_.emplace_back(font->name, *character);
                return;
            }
        }
    }

    void read(Bytes content, const InForce& resources, std::vector<bool>& scopes, std::optional<Selected>& font,
              std::uint32_t depth) {
        const ContentTokens tokens = tokenize_pdf_content(content);
        std::vector<std::optional<Selected>> saved;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const std::string_view op = tokens[i];
            if (op == "BDC") {
                const bool replaces = replaced_here(scopes) || property_list_replaces(tokens, i, resources);
                scopes.push_back(replaces);
            } else if (op == "BMC") {
                scopes.push_back(replaced_here(scopes));
            } else if (op == "EMC") {
                if (!scopes.empty()) scopes.pop_back();
            } else if (op == "Tf") {
                font.reset();
                if (i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2].front() == '/') {
                    const std::string_view key = tokens[i - 2].substr(1);
                    if (const auto dict = lookup_retry<Dict>(resources.fonts, key)) {
                        font = Selected{resource_name_text(key), maps_.of(*dict)};
                    }
                }
            } else if (op == "q") {
                if (saved.size() < MAX_SAVED_STATES) saved.push_back(font);
            } else if (op == "Q") {
                if (!saved.empty()) {
                    font = saved.back();
                    saved.pop_back();
                }
            } else if (op == "Tj" || op == "'" || op == "\"") {
                if (i >= 1) shown(font, tokens[i - 1], scopes);
            } else if (op == "TJ") {
                for (std::size_t j = i; j-- > 0;) {
                    if (tokens[j] == "[") break;
                    shown(font, tokens[j], scopes);
                }
            } else if (op == "Do" && i >= 1 && tokens[i - 1].size() > 1 && tokens[i - 1].front() == '/') {
                const Name key(tokens[i - 1].substr(1));
                if (const auto form = cache_.stream_entry(resources.xobjects, key, "Form")) {
                    std::optional<Selected> inner = font;
                    enter(*form, resources, scopes, inner, depth + 1);
                }
            } else if ((op == "scn" || op == "SCN") && i >= 1 && tokens[i - 1].size() > 1 &&
                       tokens[i - 1].front() == '/') {
                if (const auto pattern = lookup_retry<Stream>(resources.patterns, tokens[i - 1].substr(1))) {
                    std::optional<Selected> inner;
                    enter(*pattern, resources, scopes, inner, depth + 1);
                }
            }
        }
    }

    std::size_t page_index_;
    InForce page_;
    const ReplacedContent& replaced_;
    PuaMaps& maps_;
    DecodedStreamCache& cache_;
    std::set<ObjectIdentifier> visited_;
    std::set<std::string, std::less<>> reported_;
    std::vector<std::pair<std::string, std::uint32_t>> found_;
};

}  // namespace

void check_tounicode_pua_actualtext(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues) {
    PuaMaps maps;
    // The pages whose fonts map some code to a private-use value.
    std::set<std::uint32_t> pages;
    for_each_font(pdf, [&](std::uint32_t page, std::string_view, const Dict& font) {
        if (maps.of(font)) pages.insert(page);
    });
    if (pages.empty()) return;
    const ReplacedContent replaced = replaced_content(pdf);
    DecodedStreamCache cache;
    const auto& list = pdf.pages();
    for (const std::uint32_t number : pages) {
        if (number == 0 || number > list.len()) continue;
        const pdf_syntax::page::Page& page = list[number - 1];
        PageWalk walk(number - 1, page.resources(), replaced, maps, cache);
        for (const auto& [name, character] : walk.walk(page)) {
            error_at(
                issues, "6.2.11.7.3",
                fmt::format("Font {} shows Private Use Area character U+{:04X} without /ActualText", name, character),
                fmt::format("page {}", number));
        }
    }
}

}  // namespace pdf_compliance::check
