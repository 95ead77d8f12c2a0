// The "symbolic_cmap" and "unicode_cmap" steps (and, with "metrics", the
// descriptor metrics repair) alone on one file, for truetype_cmaps_check.py
// (fontTools):
//
//   pdfa_truetype_cmaps_run IN OUT DUMPDIR [metrics]
//
// Writes each TrueType font's program before and after the step that changed
// it into DUMPDIR and prints one JSON line per change (font, step, files,
// whether the font is a misflagged text font, its encoding and code range,
// whether FreeType opens the new program), then one line per descriptor the
// metrics repair looked at. Saves the document to OUT.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Bytes;

// Runs the repairs on one loaded document and learns what they changed by comparing snapshots
// taken before and after. The repairs build on each other: unicode_cmap starts from what
// symbolic_cmap left, and the metrics repair from the result of both. Font programs are collected
// per font whose descriptor is an indirect reference, then compared byte for byte. JSON lines go
// to stdout, while counts and errors go to stderr, so the two can be read apart.
std::map<ObjectId, Bytes> truetype_programs(const Document& document) {
    std::map<ObjectId, Bytes> out;
    for (const auto& [id, object] : std::as_const(document.objects)) {
        const Dictionary* font = object.if_dict();
        if (font == nullptr || get_name(*font, "Subtype") != "TrueType") continue;
        const auto* d = font->find("FontDescriptor");
        if (d == nullptr || !d->is_reference()) continue;
        // Keyed by the font's own id, not the descriptor's, so two fonts that share a descriptor
        // each get an entry.
        if (auto program = read_embedded_font_data(document, *d->if_reference())) out.emplace(id, std::move(*program));
    }
    return out;
}

// Replaces an existing file of that name. The directory has to exist beforehand, since a file
// stream creates none.
void write(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: pdfa_truetype_cmaps_run IN OUT DUMPDIR [metrics]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto document = Document::load_mem(file);
    if (!document) {
        std::fprintf(stderr, "%s: not loaded\n", argv[1]);
        return 1;
    }
    const std::string dump = argv[3];
    for (const char* step : {"symbolic_cmap", "unicode_cmap"}) {
        // Taken anew for each step, so a unicode_cmap line compares with the output of
        // symbolic_cmap and not with the input file.
        const auto before = truetype_programs(*document);
        // Decisions are taken before the step changes anything.
        std::map<ObjectId, nlohmann::json> facts;
        for (const auto& [id, program] : before) {
            // The lookup is dereferenced unchecked because truetype_programs kept only ids of
            // dictionary objects and nothing has changed the document since.
            const Dictionary& font = **document->get_dictionary(id);
            const auto [base, differences] = get_simple_encoding_info(*document, font);
            nlohmann::json diffs = nlohmann::json::object();
            // JSON object keys are strings, so code 65 named A is stored as "65": "A".
            for (const auto& [code, name] : differences) diffs[std::to_string(code)] = name;
            // A missing or non-integer FirstChar or LastChar falls back to 0 or 255, which
            // together span all one-byte codes.
            auto integer = [&](const char* key, std::int64_t fallback) {
                const auto* v = font.find(key);
                return v != nullptr && v->is_integer() ? *v->if_integer() : fallback;
            };
            facts[id] = {{"misflagged", truetype_is_misflagged_text_font(*document, font)},
                         {"symbolic", is_font_symbolic(*document, font)},
                         {"base", base},
                         {"differences", diffs},
                         {"first", integer("FirstChar", 0)},
                         {"last", integer("LastChar", 255)}};
        }
        // The string_view makes this compare characters; two plain char pointers would compare
        // addresses.
        const std::uint64_t count = std::string_view(step) == "symbolic_cmap"
                                        ? fix_existing_symbolic_truetype_cmaps(*document)
                                        : fix_truetype_unicode_cmap(*document);
        const auto after = truetype_programs(*document);
        for (const auto& [id, program] : after) {
            const auto old = before.find(id);
            // A font without a program before the step has nothing to be compared with, and equal
            // bytes mean the step left it alone. Past this check the id is in before, so facts
            // holds an entry for it too.
            if (old == before.end() || old->second == program) continue;
            // The step name keeps the two steps' files apart: font object 12 gives
            // f12.symbolic_cmap.before.ttf and f12.unicode_cmap.before.ttf.
            const std::string stem = dump + "/f" + std::to_string(id.number) + "." + step;
            write(stem + ".before.ttf", old->second);
            write(stem + ".after.ttf", program);
            nlohmann::json line = facts[id];
            line["font"] = id.number;
            line["step"] = step;
            line["before"] = stem + ".before.ttf";
            line["after"] = stem + ".after.ttf";
            line["freetype"] = open_program_face(program).has_value();
            std::printf("%s\n", line.dump().c_str());
        }
        std::fprintf(stderr, "%s %llu\n", step, static_cast<unsigned long long>(count));
    }
    if (argc > 4 && std::string_view(argv[4]) == "metrics") {
        // Holds copies, because the repair edits the document itself and pointers into it would
        // show the new values as the old ones.
        std::map<ObjectId, Dictionary> before;
        for (const auto& [id, object] : std::as_const(document->objects))
            if (const Dictionary* d = object.if_dict()) before.emplace(id, *d);
        const std::uint64_t count = fix_font_descriptor_metrics(*document);
        std::fprintf(stderr, "metrics %llu\n", static_cast<unsigned long long>(count));
        for (const auto& [id, object] : std::as_const(document->objects)) {
            const Dictionary* d = object.if_dict();
            if (d == nullptr || get_name(*d, "Type") != "FontDescriptor") continue;
            auto program = read_embedded_font_data(*document, id);
            if (!program || !open_program_face(*program)) continue;
            const std::string path = dump + "/d" + std::to_string(id.number) + ".font";
            write(path, *program);
            // The whole dictionary is compared, so a change to any key counts as rewritten. The at
            // call throws for an id that was no dictionary before the repair, so this relies on
            // descriptors being edited in place.
            nlohmann::json line = {{"descriptor", id.number}, {"program", path}, {"rewritten", !(before.at(id) == *d)}};
            // The key itself takes the value after the repair, and "stated" the number from before
            // it, as a double. An Ascent kept at 1069 gives 1069 and a stated 1069.0; a CapHeight
            // the repair added has no stated entry.
            for (const char* key : {"Ascent", "Descent", "CapHeight"}) {
                // A kept real stays a real: dumped as it is, so the check sees
                // the producer's number and not a missing one.
                if (const auto* v = d->find(key); v != nullptr && v->is_integer())
                    line[key] = *v->if_integer();
                else if (v != nullptr && v->if_real())
                    line[key] = *v->if_real();
                // What the document stated: a number there is the producer's
                // and stays.
                if (const auto* v = before.at(id).find(key); v != nullptr && (v->is_integer() || v->if_real()))
                    line["stated"][key] = v->is_integer() ? static_cast<double>(*v->if_integer()) : *v->if_real();
            }
            if (const auto* box = d->find("FontBBox"); box != nullptr && box->is_array()) {
                nlohmann::json values = nlohmann::json::array();
                // An element that is not a number becomes null instead of being dropped, so the
                // later box values keep their positions.
                for (const auto& e : *box->if_array())
                    values.push_back(e.is_integer() ? nlohmann::json(*e.if_integer())
                                     : e.if_real()  ? nlohmann::json(*e.if_real())
                                                    : nlohmann::json());
                line["FontBBox"] = values;
            }
            std::printf("%s\n", line.dump().c_str());
        }
    }
    // Saving comes last so that OUT holds the result of all the repairs run; if it fails, the JSON
    // lines are already printed and only the exit code and stderr tell.
    if (!document->save(argv[2])) {
        std::fprintf(stderr, "%s: not saved\n", argv[2]);
        return 1;
    }
    return 0;
}
