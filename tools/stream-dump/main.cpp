// stream-dump FILE OUTDIR < entries
//
// Reads the cross-reference entries in the form `qpdf --show-xref` prints
// ("1/0: uncompressed; offset = 15", "2/0: compressed; stream = 5, index = 0")
// from standard input, builds a table over FILE with them, and decodes every
// object at a file offset that reads as a stream. For each stream it writes
// the decoded bytes to OUTDIR/N_G.bin and prints one line:
//   N G ok SIZE FILTERS      decoded
//   N G fail KIND FILTERS    the chain failed (image, stream, too-large)
// FILTERS is the comma-separated list of filter names ("-" for none; an
// unusable entry is shown as "?name").
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

namespace {

using pdf_syntax::object::ObjectIdentifier;
using pdf_syntax::object::Stream;

std::string filter_names(const Stream& stream) {
    std::string out;
    for (const auto& f : stream.filters()) {
        if (!out.empty()) out += ',';
        out += f.name();
    }
    if (stream.unusable_filter()) {
        if (!out.empty()) out += ',';
        out += "?" + *stream.unusable_filter();
    }
    for (char& c : out)
        if (c == ' ') c = '_';
    return out.empty() ? "-" : out;
}

std::string_view kind_text(pdf_syntax::filter::DecodeFailure::Kind kind) {
    switch (kind) {
        case pdf_syntax::filter::DecodeFailure::Kind::ImageFilter:
            return "image";
        case pdf_syntax::filter::DecodeFailure::Kind::StreamFilter:
            return "stream";
        case pdf_syntax::filter::DecodeFailure::Kind::StreamTooLarge:
            return "too-large";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: stream-dump FILE OUTDIR < qpdf-show-xref-output\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fmt::print(stderr, "stream-dump: cannot read {}\n", argv[1]);
        return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    const std::filesystem::path out_dir = argv[2];
    std::filesystem::create_directories(out_dir);

    pdf_syntax::xref::MapRepr map;
    std::vector<ObjectIdentifier> at_offsets;
    for (std::string line; std::getline(std::cin, line);) {
        int obj = 0, gen = 0;
        unsigned long long offset = 0;
        unsigned container = 0, index = 0;
        if (std::sscanf(line.c_str(), "%d/%d: uncompressed; offset = %llu", &obj, &gen, &offset) == 3) {
            map.map.insert_or_assign(ObjectIdentifier{obj, gen}, pdf_syntax::xref::EntryType::normal(offset));
            at_offsets.push_back(ObjectIdentifier{obj, gen});
        } else if (std::sscanf(line.c_str(), "%d/%d: compressed; stream = %u, index = %u", &obj, &gen, &container,
                               &index) == 4) {
            map.map.insert_or_assign(ObjectIdentifier{obj, gen},
                                     pdf_syntax::xref::EntryType::obj_stream(container, index));
        }
    }
    const auto xref = pdf_syntax::xref::XRef::from_map(pdf_syntax::SharedBytes::copy_of(content.str()), std::move(map));

    // Streams never stand inside object streams, so the objects at offsets are all there is.
    for (const ObjectIdentifier id : at_offsets) {
        auto stream = xref.get<Stream>(id);
        if (!stream) continue;
        auto decoded = stream->decoded();
        if (!decoded) {
            fmt::print("{} {} fail {} {}\n", id.obj_number, id.gen_number, kind_text(decoded.error().kind),
                       filter_names(*stream));
            continue;
        }
        std::ofstream out(out_dir / fmt::format("{}_{}.bin", id.obj_number, id.gen_number), std::ios::binary);
        out.write(reinterpret_cast<const char*>(decoded->data()), static_cast<std::streamsize>(decoded->size()));
        fmt::print("{} {} ok {} {}\n", id.obj_number, id.gen_number, decoded->size(), filter_names(*stream));
    }
    return 0;
}
