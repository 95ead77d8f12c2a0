// Names within PDF/A's rules (valid UTF-8, at most 127 bytes) through one
// mapping per document: a name is looked up by its bytes (a resource by its
// key, a colorant by its /Colorants key, a structure type by its /RoleMap
// key), so every place that holds the same bytes, key, value or content
// operand, gets the same new name and every lookup still succeeds.
#include <fmt/format.h>

#include <vector>

#include "pdf_manip/pdfa_fixups.hpp"
#include "scan.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

namespace {

constexpr std::size_t NAME_LIMIT = 127;
constexpr std::uint64_t NAME_WALK_DEPTH = 128;

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

bool needs_new_name(std::string_view name) { return name.size() > NAME_LIMIT || !valid_utf8(name); }

// The bytes up to `limit`, moved back to the start of a UTF-8 character.
std::string cut_at_character(std::string_view name, std::size_t limit) {
    if (name.size() <= limit) return std::string(name);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

// Bytes that are no valid UTF-8 spelt as hexadecimal digits (Caf\xE9
// becomes CafE9), then the whole cut to 127 bytes at a character.
std::string readable_name(std::string_view name) {
    std::string out;
    if (valid_utf8(name)) {
        out = std::string(name);
    } else {
        for (const char c : name) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80 || b < 0x20)
                out += fmt::format("{:02X}", b);
            else
                out.push_back(c);
        }
    }
    return cut_at_character(out, NAME_LIMIT);
}

template <class F>
void each_name(const Object& object, std::uint64_t depth, const F& f) {
    if (depth > NAME_WALK_DEPTH) return;
    if (const std::string* name = object.if_name()) {
        f(*name);
    } else if (const Array* array = object.if_array()) {
        for (const Object& item : *array) each_name(item, depth + 1, f);
    } else {
        const Dictionary* dict = object.if_dict();
        if (const auto* stream = object.if_stream()) dict = &stream->dict;
        if (dict == nullptr) return;
        for (const auto& entry : *dict) {
            f(entry.key.str());
            each_name(entry.value, depth + 1, f);
        }
    }
}

// The body of the name token that starts at `at` (the "/"), its escapes
// read, and where the token ends: at a delimiter, or at a NUL, which the
// content reader (as other readers) takes for white space here; a name
// read through it would swallow the operator after it.
std::pair<std::string, std::size_t> content_name(const Bytes& bytes, std::size_t at) {
    std::string name;
    std::size_t i = at + 1;
    const auto hex = [](std::uint8_t c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < bytes.size() && !scan::is_delimiter(bytes[i]) && bytes[i] != 0) {
        if (bytes[i] == '#' && i + 2 < bytes.size() && hex(bytes[i + 1]) >= 0 && hex(bytes[i + 2]) >= 0) {
            name.push_back(static_cast<char>(hex(bytes[i + 1]) * 16 + hex(bytes[i + 2])));
            i += 3;
        } else {
            name.push_back(static_cast<char>(bytes[i]));
            ++i;
        }
    }
    return {name, i};
}

void write_content_name(Bytes& out, std::string_view name) {
    out.push_back('/');
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 0x20 && b < 0x7F && b != '#' && !scan::is_delimiter(b)) {
            out.push_back(b);
        } else {
            scan::append(out, fmt::format("#{:02X}", b));
        }
    }
}

// Walks content bytes, calling `on_name(start, end, name)` for every name
// token: strings, comments and inline-image data hold none.
template <class F>
void each_content_name(const Bytes& bytes, const F& on_name) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        if (c == '%') {
            i = scan::comment_end(bytes, i);
        } else if (c == '(') {
            i = scan::literal_end(bytes, i);
        } else if (c == '<' && i + 1 < bytes.size() && bytes[i + 1] == '<') {
            i += 2;
        } else if (c == '<') {
            i = scan::hex_string_end(bytes, i);
        } else if (c == '/') {
            auto [name, end] = content_name(bytes, i);
            on_name(i, end, name);
            i = end;
        } else if (scan::is_delimiter(c)) {
            ++i;
        } else {
            const std::size_t start = i;
            while (i < bytes.size() && !scan::is_delimiter(bytes[i])) ++i;
            if (i - start == 2 && bytes[start] == 'I' && bytes[start + 1] == 'D')
                i = scan::image_data_end(bytes, start);
        }
    }
}

}  // namespace

void NameMapping::build(FixupContext& context) {
    std::set<std::string> taken;
    std::set<std::string> wrong;
    const auto note = [&](const std::string& name) {
        if (needs_new_name(name)) {
            if (!renamed_.contains(name)) wrong.insert(name);
        } else {
            taken.insert(name);
        }
    };
    for (const auto& [id, object] : std::as_const(context.document.objects)) each_name(object, 0, note);
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr) continue;
        each_content_name(*bytes, [&](std::size_t, std::size_t, const std::string& name) { note(name); });
    }
    for (const auto& [new_name, old] : renamed_) taken.insert(new_name);
    for (const std::string& name : wrong) {
        std::string base = readable_name(name);
        std::string candidate = base;
        // Two names may read the same once readable; each keeps its own.
        for (int n = 2; taken.contains(candidate); ++n) {
            const std::string suffix = fmt::format("_{}", n);
            candidate = cut_at_character(base, NAME_LIMIT - suffix.size()) + suffix;
        }
        taken.insert(candidate);
        renamed_.emplace(name, candidate);
    }
}

const std::string* NameMapping::find(std::string_view name) const {
    const auto found = renamed_.find(name);
    return found == renamed_.end() ? nullptr : &found->second;
}

namespace {

// Name values (`keys` false) or dictionary keys (`keys` true) through the
// mapping, in every object; counts the names changed.
std::uint64_t rename_in_objects(FixupContext& context, bool keys) {
    const NameMapping& map = context.names;
    if (map.empty()) return 0;
    std::uint64_t total = 0;
    std::vector<ObjectId> ids;
    for (const auto& [id, object] : std::as_const(context.document.objects)) ids.push_back(id);
    for (const ObjectId id : ids) {
        const auto found = std::as_const(context.document.objects).find(id);
        if (found == context.document.objects.end()) continue;
        std::uint64_t count = 0;
        // Counted first, so that an object without such a name is left.
        const auto needs = [&](const Object& object) {
            bool any = false;
            const auto visit = [&](const auto& self, const Object& o, std::uint64_t depth) -> void {
                if (any || depth > NAME_WALK_DEPTH) return;
                if (const std::string* name = o.if_name()) {
                    any = !keys && map.find(*name);
                } else if (const Array* array = o.if_array()) {
                    for (const Object& item : *array) self(self, item, depth + 1);
                } else {
                    const Dictionary* dict = o.if_dict();
                    if (const auto* stream = o.if_stream()) dict = &stream->dict;
                    if (dict == nullptr) return;
                    for (const auto& entry : *dict) {
                        if (keys && map.find(entry.key)) any = true;
                        self(self, entry.value, depth + 1);
                    }
                }
            };
            visit(visit, object, 0);
            return any;
        };
        if (!needs(found->second)) continue;
        const auto apply = [&](const auto& self, Object& o, std::uint64_t depth) -> void {
            if (depth > NAME_WALK_DEPTH) return;
            if (const std::string* name = o.if_name()) {
                if (!keys)
                    if (const std::string* to = map.find(*name)) {
                        o = Object::name(*to);
                        ++count;
                    }
            } else if (Array* array = o.if_array()) {
                for (Object& item : *array) self(self, item, depth + 1);
            } else {
                Dictionary* dict = o.if_dict();
                if (auto* stream = o.if_stream()) dict = &stream->dict;
                if (dict == nullptr) return;
                dict->for_each_mut([&](std::string_view, Object& value) { self(self, value, depth + 1); });
                if (!keys) return;
                bool renamed = false;
                for (const auto& entry : *dict) renamed = renamed || map.find(entry.key);
                if (!renamed) return;
                // A new dictionary in the same order; a key that meets one
                // already there gives its value to that place.
                Dictionary rebuilt;
                for (const auto& entry : *dict) {
                    const std::string* to = map.find(entry.key);
                    if (to) ++count;
                    rebuilt.set(to ? *to : entry.key, entry.value);
                }
                *dict = std::move(rebuilt);
            }
        };
        apply(apply, context.document.objects.at(id), 0);
        total += count;
    }
    return total;
}

}  // namespace

std::uint64_t fix_non_ascii_pdf_names(FixupContext& context) {
    context.names.build(context);
    return rename_in_objects(context, false);
}

std::uint64_t fix_names_in_streams(FixupContext& context) {
    const NameMapping& map = context.names;
    if (map.empty()) return 0;
    std::uint64_t total = 0;
    for (const ObjectId id : context.content_streams()) {
        const Stream* stream = scan::stream_at(context.document, id);
        const Bytes* bytes = stream ? context.readable(id, *stream) : nullptr;
        if (bytes == nullptr) continue;
        Bytes out;
        std::size_t copied = 0;
        std::uint64_t count = 0;
        each_content_name(*bytes, [&](std::size_t start, std::size_t end, const std::string& name) {
            const std::string* to = map.find(name);
            if (to == nullptr) return;
            out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>(copied),
                       bytes->begin() + static_cast<std::ptrdiff_t>(start));
            write_content_name(out, *to);
            copied = end;
            ++count;
        });
        if (count == 0) continue;
        out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>(copied), bytes->end());
        context.store_compressed(id, *scan::stream_for_change(context.document, id), std::move(out));
        total += count;
    }
    return total;
}

std::uint64_t fix_long_keys_in_object(FixupContext& context) { return rename_in_objects(context, true); }

// Names the steps since gave the document (none, as a rule) get the same
// treatment, through the same mapping.
std::uint64_t sanitize_names_in_object(FixupContext& context) {
    context.names.build(context);
    return rename_in_objects(context, false) + rename_in_objects(context, true) + fix_names_in_streams(context);
}

}  // namespace pdf_manip::pdfa_fixups
