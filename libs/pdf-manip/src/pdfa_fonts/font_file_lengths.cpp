// The entries of embedded font programs' stream dictionaries: /Length1 of a
// TrueType program, /Length1, /Length2 and /Length3 of a Type 1 program in
// its plain form, /Subtype of a bare CFF program. Producers leave them out,
// and steps that rewrite a program in place leave the lengths stale; PDF/A
// validators reject a program without them, and the eexec repairs find the
// encrypted section through them.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace font_file_lengths_impl {

using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;

bool is_white(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' ' || b == '\f'; }

std::size_t find(std::span<const std::uint8_t> bytes, std::string_view needle, std::size_t from) {
    const std::string_view text{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return text.find(needle, from);
}

std::size_t rfind(std::span<const std::uint8_t> bytes, std::string_view needle) {
    const std::string_view text{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return text.rfind(needle);
}

// An integer of 0 or more, given directly or through a reference.
std::optional<std::int64_t> length_value(const Document& document, const Dictionary& dict, std::string_view key) {
    const Object* value = dict.find(key);
    if (value != nullptr && value->is_reference()) value = stored_object(document, *value->as_reference());
    if (value == nullptr || !value->is_integer() || *value->as_i64() < 0) return std::nullopt;
    return *value->as_i64();
}

// Every font program stream a descriptor refers to under `key`, once each,
// in ascending id order. Descriptors written directly in a font dictionary
// count as well as top-level ones.
std::vector<ObjectId> programs_under(const Document& document, std::string_view key) {
    std::vector<ObjectId> ids;
    const auto take = [&](const Dictionary& descriptor) {
        const Object* file = descriptor.find(key);
        if (file == nullptr || !file->is_reference()) return;
        const Object* target = stored_object(document, *file->as_reference());
        if (target != nullptr && target->is_stream()) ids.push_back(*file->as_reference());
    };
    for (const auto& [id, object] : document.objects) {
        const Dictionary* dict = object.if_dict();
        if (dict == nullptr) continue;
        take(*dict);
        if (const Object* fd = dict->find("FontDescriptor"); fd != nullptr && fd->if_dict() != nullptr)
            take(*fd->if_dict());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

Stream* stream_mut(Document& document, ObjectId id) {
    auto it = document.objects.find(id);
    return it == document.objects.end() ? nullptr : it->second.if_stream();
}

// The /FontFile3 stream a font's descriptor (direct or referenced) names
// by reference, with its id.
std::optional<std::pair<ObjectId, const Stream*>> font_file3_of(const Document& document, const Dictionary& font) {
    const Object* fd = font.find("FontDescriptor");
    if (fd != nullptr && fd->is_reference()) fd = stored_object(document, *fd->as_reference());
    const Dictionary* descriptor = fd != nullptr ? fd->if_dict() : nullptr;
    const Object* file = descriptor != nullptr ? descriptor->find("FontFile3") : nullptr;
    if (file == nullptr || !file->is_reference()) return std::nullopt;
    const Object* target = stored_object(document, *file->as_reference());
    if (target == nullptr || !target->is_stream()) return std::nullopt;
    return std::pair{*file->as_reference(), target->if_stream()};
}

}  // namespace font_file_lengths_impl
}  // namespace

std::optional<Type1SectionLengths> type1_section_lengths(std::span<const std::uint8_t> program) {
    using namespace font_file_lengths_impl;
    // PFB segments carry their own lengths; "pfb_streams" turns them plain.
    if (program.empty() || program[0] == 0x80) return std::nullopt;
    const std::size_t keyword = find(program, "eexec", 0);
    if (keyword == std::string_view::npos) return std::nullopt;
    std::size_t clear = keyword + 5;
    while (clear < program.size() && is_white(program[clear]) && program[clear] != '\f') ++clear;
    if (clear >= program.size()) return std::nullopt;

    // The trailer is the 512 zeros in front of "cleartomark" and what
    // follows it. At most 512 zeros are taken, with the line breaks among
    // and before them, so that an encrypted section ending in the byte
    // '0' keeps it when the trailer is complete.
    const std::span<const std::uint8_t> rest = program.subspan(clear);
    std::size_t mark = rfind(rest, "cleartomark");
    if (mark == std::string_view::npos) return Type1SectionLengths{clear, rest.size(), 0};
    std::size_t start = mark;
    std::size_t zeros = 0;
    while (start > 0) {
        const std::uint8_t b = rest[start - 1];
        if (b == '0' && zeros < 512) {
            ++zeros;
        } else if (!is_white(b)) {
            break;
        }
        --start;
    }
    if (start == 0) return std::nullopt;
    return Type1SectionLengths{clear, start, rest.size() - start};
}

std::uint64_t fix_font_file_lengths(Document& document) {
    using namespace font_file_lengths_impl;
    std::uint64_t fixed = 0;
    for (const ObjectId id : programs_under(document, "FontFile2")) {
        const Object* object = stored_object(document, id);
        const auto read = pdfa_rules::decode_for_step(document, *object->if_stream());
        if (!read.decoded || !read.complete) continue;
        const auto length = static_cast<std::int64_t>(read.bytes.size());
        if (length_value(document, object->if_stream()->dict, "Length1") == length) continue;
        if (Stream* stream = stream_mut(document, id)) {
            stream->dict.set("Length1", Object(length));
            ++fixed;
        }
    }
    for (const ObjectId id : programs_under(document, "FontFile")) {
        const Object* object = stored_object(document, id);
        const Dictionary& dict = object->if_stream()->dict;
        // A FontFile stream with a /Subtype is no Type 1 program in its
        // plain form; its lengths are not ours to judge.
        if (dict.find("Subtype") != nullptr) continue;
        const auto read = pdfa_rules::decode_for_step(document, *object->if_stream());
        if (!read.decoded || !read.complete) continue;
        const auto n = static_cast<std::int64_t>(read.bytes.size());
        const auto l1 = length_value(document, dict, "Length1");
        const auto l2 = length_value(document, dict, "Length2");
        const auto l3 = length_value(document, dict, "Length3");
        // Lengths that are all there and fit the program are kept: the
        // eexec repairs may have set them, by reference among others.
        if (l1 && l2 && l3 && *l1 + *l2 <= n && *l1 + *l2 + *l3 <= n) continue;
        const auto lengths = type1_section_lengths(read.bytes);
        if (!lengths) continue;
        if (Stream* stream = stream_mut(document, id)) {
            stream->dict.set("Length1", Object(static_cast<std::int64_t>(lengths->clear_text)));
            stream->dict.set("Length2", Object(static_cast<std::int64_t>(lengths->encrypted)));
            stream->dict.set("Length3", Object(static_cast<std::int64_t>(lengths->trailer)));
            ++fixed;
        }
    }
    return fixed;
}

std::uint64_t fix_font_file_subtypes(Document& document) {
    using namespace font_file_lengths_impl;
    // The program's kind follows from the font that uses it: Type1C under a
    // Type 1 font, CIDFontType0C under a CIDFontType0.
    std::vector<std::pair<ObjectId, std::string_view>> wanted;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || !is_font_dict(*font)) continue;
        const auto subtype = get_name(*font, "Subtype");
        const std::string_view kind = subtype == "Type1" || subtype == "MMType1" ? "Type1C"
                                      : subtype == "CIDFontType0"                ? "CIDFontType0C"
                                                                                 : "";
        if (kind.empty()) continue;
        const auto file = font_file3_of(document, *font);
        if (!file || file->second->dict.find("Subtype") != nullptr) continue;
        wanted.emplace_back(file->first, kind);
    }
    std::uint64_t fixed = 0;
    for (const auto& [id, kind] : wanted) {
        const Object* object = stored_object(document, id);
        if (object == nullptr || !object->is_stream() || object->if_stream()->dict.find("Subtype") != nullptr) continue;
        // Only a bare CFF program (major version 1) is named: a TrueType or
        // OpenType program filed here is the business of other steps.
        const auto read = pdfa_rules::decode_for_step(document, *object->if_stream());
        if (!read.decoded || read.bytes.size() < 4 || read.bytes[0] != 1) continue;
        if (Stream* stream = stream_mut(document, id)) {
            stream->dict.set("Subtype", Object::name(std::string(kind)));
            ++fixed;
        }
    }
    return fixed;
}

std::optional<std::uint64_t> cff_glyph_digest(std::span<const std::uint8_t> cff) {
    const auto table = cff_parser::cff::Table::parse(cff);
    if (!table) return std::nullopt;
    // FNV-1a over the count, the kind, each glyph's entry and the strings.
    std::uint64_t digest = 0xCBF29CE484222325ull;
    const auto add = [&](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            digest ^= (value >> (8 * i)) & 0xFF;
            digest *= 0x100000001B3ull;
        }
    };
    add(table->glyph_count, 2);
    add(table->is_cid() ? 1 : 0, 1);
    for (std::uint32_t g = 0; g < table->glyph_count; ++g)
        add(table->charset.gid_to_sid(static_cast<std::uint16_t>(g)).value_or(0xFFFF), 2);
    for (const std::uint8_t byte : table->string_index.data) add(byte, 1);
    return digest;
}

std::optional<UnwrappedOpenType> hold_unwrapped(std::span<const std::uint8_t> opentype) {
    const auto cff = extract_cff_bytes_from_otf(opentype);
    const auto glyphs = cff ? cff_glyph_digest(*cff) : std::nullopt;
    auto tables = glyphs ? tt_replace_table(opentype, "CFF ", {}) : std::nullopt;
    if (!tables) return std::nullopt;
    return UnwrappedOpenType{std::move(*tables), *glyphs};
}

std::optional<folivane_objkit::object::Bytes> with_cff_table(const UnwrappedOpenType& held,
                                                             std::span<const std::uint8_t> cff) {
    if (cff_glyph_digest(cff) != held.glyphs) return std::nullopt;
    return tt_replace_table(held.tables, "CFF ", cff);
}

std::uint64_t unwrap_opentype_font_files(Document& document, std::map<ObjectId, UnwrappedOpenType>* held) {
    using namespace font_file_lengths_impl;
    std::map<ObjectId, std::string_view> wanted;
    std::set<ObjectId> mixed;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || !is_font_dict(*font)) continue;
        const auto subtype = get_name(*font, "Subtype");
        const std::string_view kind = subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" ? "Type1C"
                                      : subtype == "CIDFontType0" ? "CIDFontType0C"
                                                                  : "";
        if (kind.empty()) continue;
        const auto file = font_file3_of(document, *font);
        if (!file || get_name(file->second->dict, "Subtype") != "OpenType") continue;
        const auto [it, fresh] = wanted.emplace(file->first, kind);
        if (!fresh && it->second != kind) mixed.insert(it->first);
    }
    std::uint64_t unwrapped = 0;
    for (const auto& [id, kind] : wanted) {
        if (mixed.contains(id)) continue;
        const Object* object = stored_object(document, id);
        if (object == nullptr || !object->is_stream()) continue;
        const auto read = pdfa_rules::decode_for_step(document, *object->if_stream());
        if (!read.decoded) continue;
        const auto cff = extract_cff_bytes_from_otf(read.bytes);
        // The table is moved as it is, so only its header is asked for: a
        // reader that took it inside the wrapper takes it bare.
        if (!cff || cff->size() < 4 || (*cff)[0] != 1 || (*cff)[2] < 4 || (*cff)[2] >= cff->size()) continue;
        folivane_objkit::object::Bytes program(cff->begin(), cff->end());
        if (Stream* stream = stream_mut(document, id)) {
            if (held != nullptr)
                if (auto kept = hold_unwrapped(read.bytes)) held->insert_or_assign(id, std::move(*kept));
            stream->set_plain_content(std::move(program));
            stream->dict.set("Subtype", Object::name(std::string(kind)));
            for (const char* key : {"Length1", "Length2", "Length3"}) stream->dict.remove(key);
            ++unwrapped;
        }
    }
    return unwrapped;
}

std::uint64_t key_cidfont_cff_programs(Document& document, std::map<ObjectId, UnwrappedOpenType>* held) {
    using namespace font_file_lengths_impl;
    std::set<ObjectId> wanted;
    std::set<ObjectId> other;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || !is_font_dict(*font)) continue;
        const auto file = font_file3_of(document, *font);
        if (!file) continue;
        if (get_name(*font, "Subtype") == "CIDFontType0" && get_name(file->second->dict, "Subtype") == "CIDFontType0C")
            wanted.insert(file->first);
        else
            other.insert(file->first);
    }
    std::uint64_t keyed = 0;
    for (const ObjectId id : wanted) {
        // A program a simple font reads as well keeps its names.
        if (other.contains(id)) continue;
        const Object* object = stored_object(document, id);
        if (object == nullptr || !object->is_stream()) continue;
        const auto read = pdfa_rules::decode_for_step(document, *object->if_stream());
        if (!read.decoded || !read.complete) continue;
        const auto table = cff_parser::cff::Table::parse(read.bytes);
        if (!table || table->is_cid()) continue;
        auto program = cff_append::as_cid_keyed(read.bytes);
        if (!program) continue;
        if (held != nullptr)
            if (auto it = held->find(id); it != held->end())
                if (const auto glyphs = cff_glyph_digest(*program)) it->second.glyphs = *glyphs;
        if (Stream* stream = stream_mut(document, id)) {
            stream->set_plain_content(std::move(*program));
            ++keyed;
        }
    }
    return keyed;
}

}  // namespace pdf_manip::pdfa_fonts
