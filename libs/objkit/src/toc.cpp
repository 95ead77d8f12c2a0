#include "folivane_objkit/toc.hpp"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/document.hpp"
#include "utf8.hpp"

namespace folivane_objkit::toc {

using outlines::Outline;

Target target_of(const object::Object& fit, const object::Array& args) {
    Target t;
    const std::string* name = fit.if_name();
    if (!name) return t;
    t.fit = *name;
    // A coordinate that is null, missing or not a number keeps the current one.
    const auto at = [&](std::size_t i) -> std::optional<double> {
        if (i >= args.size()) return std::nullopt;
        if (const auto* n = args[i].if_integer()) return static_cast<double>(*n);
        if (const auto* r = args[i].if_real()) return *r;
        return std::nullopt;
    };
    if (t.fit == "XYZ") {
        t.left = at(0);
        t.top = at(1);
    } else if (t.fit == "FitH" || t.fit == "FitBH") {
        t.top = at(0);
    } else if (t.fit == "FitV" || t.fit == "FitBV") {
        t.left = at(0);
    } else if (t.fit == "FitR") {
        const auto x0 = at(0), y0 = at(1), x1 = at(2), y1 = at(3);
        // Either corner may come first.
        if (x0 && x1) {
            t.left = std::min(*x0, *x1);
            t.right = std::max(*x0, *x1);
        }
        if (y0 && y1) {
            t.bottom = std::min(*y0, *y1);
            t.top = std::max(*y0, *y1);
        }
    }
    return t;
}

std::expected<void, Error> setup_outline_page_ids(const std::vector<Outline>& outlines,
                                                  std::vector<OutlinePageId>& result, std::size_t level) {
    struct Frame {
        const std::vector<Outline>* items;
        std::size_t next;
        std::size_t level;
    };
    std::vector<Frame> frames{{&outlines, 0, level}};
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next >= f.items->size()) {
            frames.pop_back();
            continue;
        }
        const Outline& entry = (*f.items)[f.next++];
        if (const auto* children = entry.if_children()) {
            frames.push_back(Frame{children, 0, f.level + 1});
            continue;
        }
        const object::Dictionary& dest = entry.if_destination()->dict;
        auto title = dest.get("Title");
        if (!title) return std::unexpected(title.error());
        auto title_bytes = (*title)->as_str();
        if (!title_bytes) return std::unexpected(title_bytes.error());
        auto page = dest.get("Page");
        if (!page) return std::unexpected(page.error());
        // A page given otherwise than as a reference (a remote GoToR target
        // names a page of another file by number) has no page here.
        const object::ObjectId* page_id = (*page)->if_reference();
        if (!page_id) continue;
        const object::Object* fit = dest.find("Type");
        result.push_back(OutlinePageId{std::string(*title_bytes), *page_id, f.level,
                                       fit ? target_of(*fit, entry.if_destination()->args) : Target{}});
    }
    return {};
}

namespace {

std::string byte_list(std::string_view bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("{}", static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i])));
    }
    out += ']';
    return out;
}

// UTF-16 code units to UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_lossy(std::string_view data, bool big_endian) {
    std::string out;
    const std::size_t n = data.size() / 2;
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<std::uint8_t>(data[2 * i]);
        const auto b = static_cast<std::uint8_t>(data[2 * i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                folivane_objkit::detail::append_utf8(
                    out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            folivane_objkit::detail::append_utf8(out, 0xFFFD);
        } else {
            folivane_objkit::detail::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace

}  // namespace folivane_objkit::toc

namespace folivane_objkit::document {

std::expected<toc::Toc, Error> Document::get_toc() const {
    destinations::NamedDestinations named;
    toc::Toc result;
    auto outline_tree = get_outlines(std::nullopt, std::nullopt, named);
    if (!outline_tree) return std::unexpected(outline_tree.error());
    std::vector<toc::OutlinePageId> flat;
    if (auto r = toc::setup_outline_page_ids(*outline_tree, flat, 1); !r) return std::unexpected(r.error());

    absl::flat_hash_map<ObjectId, std::uint32_t> page_numbers;
    for (const auto& [number, id] : get_pages())
        page_numbers[id] = number;  // a page listed twice keeps its higher number

    for (const auto& line : flat) {
        auto page = page_numbers.find(line.page);
        if (page == page_numbers.end()) continue;
        const std::string_view t = line.title;
        std::string title;
        if (t.size() >= 2 && t[0] == '\xFE' && t[1] == '\xFF') {
            if (t.size() % 2 != 0) {
                result.errors.push_back(
                    fmt::format("Title encoded UTF16_BE {} has invalid length!", toc::byte_list(t)));
                continue;
            }
            title = toc::utf16_lossy(t.substr(2), true);
        } else if (t.size() >= 2 && t[0] == '\xFF' && t[1] == '\xFE') {
            if (t.size() % 2 != 0) {
                result.errors.push_back(
                    fmt::format("Title encoded UTF16_LE {} has invalid length!", toc::byte_list(t)));
                continue;
            }
            title = toc::utf16_lossy(t.substr(2), false);
        } else if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") {
            title = folivane_objkit::detail::lossy_utf8(t.substr(3));
        } else {
            // Text strings without a byte-order mark are PDFDocEncoding.
            title = common_data_structures::decode_pdf_doc_encoding(t);
        }
        result.toc.push_back(toc::TocType{std::move(title), line.level, page->second});
        result.targets.push_back(line.target);
    }
    return result;
}

}  // namespace folivane_objkit::document
