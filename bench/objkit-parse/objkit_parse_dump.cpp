// objkit-parse-dump streams FILE OUTDIR
//   Loads FILE with the document reader and decodes every stream (lenient,
//   default limit). Writes OUTDIR/N_G.bin for each decoded stream and prints
//   one line per stream: "N G ok|fail FILTERS".
// objkit-parse-dump content FILE
//   Decodes the content of every page and Type 3 glyph procedure strictly,
//   encodes it and decodes it again. Prints one line per content:
//   "page|glyph N G OUTCOME OPERATIONS INLINE_IMAGES" where OUTCOME is
//   same, differ, encode-failed, reparse-failed, not-strict (with the lenient
//   reading's unread byte count) or broken (even the lenient reading failed).
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace {

using namespace folivane_objkit;
using object::Object;
using object::ObjectId;

// The /Filter value with references followed, as one word.
std::string filters_of(const document::Document& doc, const object::Stream& s) {
    object::Dictionary dict = s.dict;
    (void)object::Stream::resolve_filter_references(dict, [&](ObjectId id) -> const Object* {
        auto it = doc.objects.find(id);
        return it == doc.objects.end() ? nullptr : &it->second;
    });
    const Object* f = dict.find("Filter");
    if (!f) return "-";
    std::string out = f->debug();
    for (char& c : out) {
        if (c == ' ') c = ',';
    }
    return out;
}

int dump_streams(const document::Document& doc, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    for (const auto& [id, obj] : doc.objects) {
        const object::Stream* s = obj.if_stream();
        if (!s) continue;
        auto data = doc.decode_stream(*s, std::nullopt, false);
        fmt::print("{} {} {} {}\n", id.number, id.generation, data ? "ok" : "fail", filters_of(doc, *s));
        if (!data) continue;
        std::ofstream f(out / fmt::format("{}_{}.bin", id.number, id.generation), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    }
    return 0;
}

void round_trip(const char* kind, ObjectId id, const object::Bytes& bytes) {
    std::size_t images = 0;
    auto first = content::Content::decode_strict(bytes);
    if (!first) {
        auto lenient = content::Content::decode(bytes);
        if (!lenient) {
            fmt::print("{} {} {} broken 0 0\n", kind, id.number, id.generation);
        } else {
            fmt::print("{} {} {} not-strict {} 0 unread={}\n", kind, id.number, id.generation,
                       lenient->operations.size(), lenient->unparsed_bytes);
        }
        return;
    }
    for (const auto& op : first->operations) images += op.operator_ == "BI";
    const char* outcome = "same";
    auto encoded = first->encode();
    if (!encoded) {
        outcome = "encode-failed";
    } else if (auto second = content::Content::decode_strict(*encoded); !second) {
        outcome = "reparse-failed";
    } else if (second->operations != first->operations) {
        outcome = "differ";
    }
    fmt::print("{} {} {} {} {} {}\n", kind, id.number, id.generation, outcome, first->operations.size(), images);
}

int dump_content(const document::Document& doc) {
    for (const auto& [number, page] : doc.get_pages()) round_trip("page", page, doc.get_page_content(page));
    for (const auto& [id, obj] : doc.objects) {
        const object::Dictionary* d = obj.if_dict();
        if (!d || !d->has_type("Font")) continue;
        const Object* subtype = d->find("Subtype");
        if (!subtype || !subtype->if_name() || *subtype->if_name() != "Type3") continue;
        auto procs = doc.get_dict_in_dict(*d, "CharProcs");
        if (!procs) continue;
        for (const auto& e : **procs) {
            auto glyph = doc.dereference(e.value);
            if (!glyph || !glyph->second->is_stream()) continue;
            auto bytes = doc.decode_stream(*glyph->second->if_stream(), std::nullopt, false);
            if (!bytes) continue;
            round_trip("glyph", glyph->first.value_or(ObjectId{}), *bytes);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: objkit-parse-dump streams FILE OUTDIR | content FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto load = document::Document::load_mem(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!load) {
        std::fprintf(stderr, "%s: %s\n", argv[2], load.error().message().c_str());
        return 1;
    }
    // Listed objects the reader could not read, and whether the table came
    // from the repair scan (no usable cross-reference data).
    // Object streams are expanded, not kept.
    using Kind = xref::XrefEntry::Kind;
    std::set<std::uint32_t> containers;
    for (const auto& [number, entry] : load->reference_table.entries)
        if (entry.kind == Kind::Compressed) containers.insert(entry.container());
    std::size_t failed = 0;
    for (const auto& [number, entry] : load->reference_table.entries) {
        if (entry.kind != Kind::InUse && entry.kind != Kind::Compressed) continue;
        if (containers.contains(number)) continue;
        const std::uint16_t generation = entry.kind == Kind::InUse ? entry.generation() : 0;
        failed += load->objects.contains(ObjectId{number, generation}) ? 0 : 1;
    }
    std::fprintf(stderr, "objects=%zu failed=%zu scanned=%d\n", load->objects.size(), failed,
                 load->xref_start == 0 ? 1 : 0);
    if (mode == "streams" && argc >= 4) return dump_streams(*load, argv[3]);
    if (mode == "content") return dump_content(*load);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
