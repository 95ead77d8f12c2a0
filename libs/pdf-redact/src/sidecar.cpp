#include "pdf_redact/sidecar.hpp"

#include <algorithm>

#include "folivane_support/pdf_doc_encoding.hpp"
#include "folivane_support/text.hpp"

namespace pdf_redact::sidecar {

namespace {

namespace pde = folivane_support::pdf_doc_encoding;
using folivane_objkit::object::StringFormat;

std::optional<std::string> utf16be(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low =
                static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        folivane_support::text::append_utf8(out, unit);
    }
    return out;
}

void put_unit(std::string& out, char32_t unit) {
    out.push_back(static_cast<char>(unit >> 8));
    out.push_back(static_cast<char>(unit & 0xFF));
}

}  // namespace

bool is_text_key(std::string_view key) { return std::find(TEXT_KEYS.begin(), TEXT_KEYS.end(), key) != TEXT_KEYS.end(); }

std::optional<std::pair<std::string, TextEncoding>> decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        auto text = utf16be(bytes.substr(2));
        if (!text) return std::nullopt;
        return std::pair{std::move(*text), TextEncoding(Utf16Be{})};
    }
    // Control codes other than tab, line feed and carriage return make raw
    // data, not text; 0x18 to 0x1F are PDFDocEncoding's accents.
    for (char ch : bytes) {
        const auto code = static_cast<unsigned char>(ch);
        if (code < 0x18 && code != 0x09 && code != 0x0A && code != 0x0D) return std::nullopt;
    }
    if (folivane_support::text::is_valid_utf8(bytes)) {
        if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF"))
            return std::pair{std::string(bytes.substr(3)), TextEncoding(Utf8{true})};
        return std::pair{std::string(bytes), TextEncoding(Utf8{false})};
    }
    return std::pair{pde::decode(bytes, pde::same_code), TextEncoding(PdfDoc{})};
}

std::string encode(std::string_view text, const TextEncoding& encoding) {
    std::string out;
    if (std::holds_alternative<Utf16Be>(encoding)) {
        out = "\xFE\xFF";
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto c = folivane_support::text::next_utf8(rest);
            if (!c) break;
            if (*c >= 0x10000) {
                const char32_t v = *c - 0x10000;
                put_unit(out, 0xD800 + (v >> 10));
                put_unit(out, 0xDC00 + (v & 0x3FF));
            } else {
                put_unit(out, *c);
            }
        }
    } else if (const auto* utf8 = std::get_if<Utf8>(&encoding)) {
        if (utf8->bom) out = "\xEF\xBB\xBF";
        out += text;
    } else {
        std::string_view rest = text;
        while (!rest.empty()) {
            const auto c = folivane_support::text::next_utf8(rest);
            if (!c) break;
            // A text read from these bytes holds only what they can write.
            out.push_back(static_cast<char>(pde::encode_char(*c, pde::same_code).value_or('?')));
        }
    }
    return out;
}

std::optional<std::string> mask(std::string_view text, const Finder& finder) {
    std::vector<MatchRange> kept;
    for (const MatchRange& m : finder(text))
        if (m.start < m.end) kept.push_back(m);
    if (kept.empty()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t len = 1;
        while (pos + len < text.size() && (static_cast<unsigned char>(text[pos + len]) & 0xC0) == 0x80) ++len;
        const bool masked =
            std::any_of(kept.begin(), kept.end(), [&](const MatchRange& m) { return m.start <= pos && pos < m.end; });
        if (masked)
            out.push_back('*');
        else
            out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

void mask_name(std::string& name, const Finder& finder) {
    std::string text;
    for (char ch : name) folivane_support::text::append_utf8(text, static_cast<unsigned char>(ch));
    auto masked = mask(text, finder);
    if (!masked) return;
    std::string out;
    std::string_view rest = *masked;
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) break;
        out.push_back(static_cast<char>(*c & 0xFF));
    }
    name = std::move(out);
}

bool matches_bytes(std::string_view bytes, const Finder& finder) {
    auto text = decode(bytes);
    if (!text) return false;
    for (const MatchRange& m : finder(text->first))
        if (m.start < m.end) return true;
    return false;
}

namespace {

void scrub_string(Object& object, const Finder& finder) {
    const auto* str = object.if_string();
    if (!str) return;
    auto text = decode(str->bytes);
    if (!text) return;
    auto masked = mask(text->first, finder);
    if (!masked) return;
    object = Object::string(encode(*masked, text->second), StringFormat::Literal);
}

}  // namespace

void scrub_object(Object& object, const Finder& finder, bool under_text_key) {
    if (object.if_string()) {
        if (under_text_key) scrub_string(object, finder);
    } else if (auto* items = object.if_array()) {
        for (Object& item : *items) scrub_object(item, finder, under_text_key);
    } else if (auto* dict = object.if_dict()) {
        scrub_dict(*dict, finder);
    } else if (auto* stream = object.if_stream()) {
        scrub_dict(stream->dict, finder);
    }
}

void scrub_dict(Dictionary& dict, const Finder& finder) {
    const bool signature = dict.find("ByteRange") != nullptr;
    std::vector<std::string> keys;
    for (const auto& entry : dict) keys.push_back(entry.key);
    for (const std::string& key : keys) {
        if (signature && key == "Contents") continue;
        auto value = dict.get_mut(key);
        if (!value) continue;
        Object& object = **value;
        if (key == "D" || key == "Dest") {
            if (object.if_string()) {
                scrub_object(object, finder, true);
                continue;
            }
            if (const std::string* name = object.if_name()) {
                std::string bytes = *name;
                const std::string before = bytes;
                mask_name(bytes, finder);
                if (bytes != before) object = Object::name(std::move(bytes));
                continue;
            }
        }
        scrub_object(object, finder, is_text_key(key));
    }
}

}  // namespace pdf_redact::sidecar
