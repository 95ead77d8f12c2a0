// fonts_corpus FILE...: every font dictionary reachable from the pages' (and
// their forms') resources is loaded once with the default settings. One line
// per font: file, Subtype, the kind that draws it, and the outcome: "loaded",
// "fallback" (the loader logged that it fell back to a standard font),
// "text-only", or "none" (no font: the interpreter draws with Helvetica).
// Every code of a loaded simple font is also mapped, measured, outlined and
// read as Unicode, so that a crash on a real program shows here.
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "folivane_support/log.hpp"
#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/load.hpp"
#include "pdf_interpret/font/true_type.hpp"
#include "pdf_interpret/font/type1.hpp"
#include "pdf_syntax/pdf.hpp"

namespace {

using pdf_syntax::object::Dict;
using pdf_syntax::object::Name;
using pdf_syntax::object::Stream;

// Gathers the loader's log messages, the only place where main learns of a fallback. main clears
// the list before a font is loaded and searches it afterwards, taking the same mutex as write.
class Collect final : public folivane_support::log::Sink {
public:
    bool enabled(folivane_support::log::Level level, std::string_view) const override {
        return level <= folivane_support::log::Level::Warn;
    }
    void write(folivane_support::log::Level, std::string_view, std::string_view message) override {
        std::lock_guard lock(mutex);
        // Copied into a string because the view need not outlive the call.
        messages.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// Names what draws the font. The concrete class is tried first, then the index of its variant, so
// reordering the alternatives of those variants would change the labels without a compile error.
// main compares the result with "text-only", so that spelling matters.
std::string kind_of(const pdf_interpret::font::Font& font) {
    using namespace pdf_interpret::font;
    if (const auto* t1 = dynamic_cast<const type1::Type1Font*>(font.kind().get())) {
        switch (t1->kind().index()) {
            case 0:
                return "standard";
            case 1:
                return "type1-program";
            default:
                return "cff-program";
        }
    }
    if (const auto* tt = dynamic_cast<const true_type::TrueTypeFont*>(font.kind().get())) {
        switch (tt->kind().index()) {
            case 0:
                return "standard";
            case 1:
                return "truetype-program";
            default:
                return "text-only";
        }
    }
    // Reached only when neither cast matched; dynamic_cast also gives null for a null pointer.
    switch (font.font_type()) {
        case FontType::Type0:
            return "type0";
        case FontType::Type3:
            return "type3";
        default:
            return "other";
    }
}

// Adds the fonts of one resource dictionary, then descends into the forms' own resources. seen is
// shared by the pages of a file, so a font used on many pages is listed once, in the order first
// met.
void walk(const Dict& font_dict, const Dict& xobjects, int depth, std::vector<Dict>& fonts,
          absl::flat_hash_set<pdf_interpret::cache::Key>& seen) {
    // Pages start at depth 0, so resources are read through eight levels of nested forms and the
    // ninth returns at once.
    if (depth > 8) return;
    auto fit = font_dict.entries();
    while (auto entry = fit.next()) {
        if (auto f = font_dict.get<Dict>(entry->first)) {
            if (seen.insert(f->cache_key()).second) fonts.push_back(*f);
        }
    }
    auto xit = xobjects.entries();
    while (auto entry = xit.next()) {
        auto stream = xobjects.get<Stream>(entry->first);
        if (!stream) continue;
        // The key is recorded before descending, so a form that refers back to itself ends the
        // recursion. Adding 1 gives a dictionary a different key as a stream than it has as a
        // font, since both kinds share the set.
        if (!seen.insert(stream->dict().cache_key() + 1).second) continue;
        // A stream without its own Resources adds nothing; fonts of the enclosing resources were
        // already collected above.
        if (auto inner = stream->dict().get<Dict>("Resources")) {
            const auto r = pdf_syntax::page::Resources::create(*inner);
            walk(r.fonts, r.x_objects, depth + 1, fonts, seen);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Shared ownership lets main go on reading the messages after handing the sink to the logger.
    auto sink = std::make_shared<Collect>();
    folivane_support::log::set_sink(sink);
    std::string password;
    for (int i = 1; i < argc; ++i) {
        // "--password P" applies to the files after it.
        if (std::string_view(argv[i]) == "--password" && i + 1 < argc) {
            // Steps over the value so that it is not opened as a file. The password stays in force
            // until another one replaces it.
            password = argv[++i];
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        // A file that cannot be opened reads as an empty string here.
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        auto pdf = pdf_syntax::pdf::Pdf::new_with_password(pdf_syntax::SharedBytes::copy_of(bytes),
                                                           pdf_syntax::as_bytes(password));
        if (!pdf) {
            fmt::print("{}\t-\t-\tunopened\n", argv[i]);
            continue;
        }
        std::vector<Dict> fonts;
        // Fresh for each file, as is the loader cache below, so no key carries over between
        // documents.
        absl::flat_hash_set<pdf_interpret::cache::Key> seen;
        for (std::size_t p = 0; p < pdf->pages().len(); ++p) {
            const auto& r = pdf->pages()[p].resources();
            walk(r.fonts, r.x_objects, 0, fonts, seen);
        }
        const pdf_interpret::cache::Cache cache;
        for (const Dict& dict : fonts) {
            std::string subtype = "-";
            if (auto s = dict.get<Name>("Subtype")) subtype = std::string(s->as_str());
            {
                std::lock_guard lock(sink->mutex);
                // Messages left from the previous font would otherwise be counted against this
                // one.
                sink->messages.clear();
            }
            pdf_interpret::interpret::InterpreterSettings settings;
            auto font = pdf_interpret::font::load_font(dict, settings, cache);
            std::string outcome = "loaded";
            std::string kind = "-";
            if (!font) {
                outcome = "none";
            } else {
                kind = kind_of(*font);
                if (kind == "text-only") outcome = "text-only";
                // Composite fonts pass through this loop too, with just their first 256 codes.
                // Warnings logged here also reach the search below, because the list is not
                // cleared again.
                for (std::uint32_t code = 0; code < 256; ++code) {
                    const auto gid = font->map_code(code);
                    (void)font->code_advance(code);
                    // Type 3 fonts are mapped and measured but skip the outline and Unicode calls.
                    if (font->font_type() != pdf_interpret::font::FontType::Type3) {
                        (void)font->kind()->outline_glyph(gid, code);
                        (void)font->kind()->char_code_to_unicode(code);
                    }
                }
            }
            std::string why;
            {
                std::lock_guard lock(sink->mutex);
                for (const auto& m : sink->messages) {
                    // Replaces only "loaded": a font already marked "text-only" or "none" keeps
                    // that outcome.
                    if (m.find("falling back to") != std::string::npos && outcome == "loaded") outcome = "fallback";
                    if (m.find("unable to load") != std::string::npos || m.find("unimplemented") != std::string::npos ||
                        m.find("text-only") != std::string::npos) {
                        // The last matching message wins. A fallback message by itself changes the
                        // outcome but leaves this column empty.
                        why = m;
                    }
                }
            }
            fmt::print("{}\t{}\t{}\t{}\t{}\n", argv[i], subtype, kind, outcome, why);
        }
        // Flushed per file, so the lines of finished files survive a crash in a later one.
        std::fflush(stdout);
    }
    // The exit status is 0 whatever the outcomes were; results are read from the printed lines.
    return 0;
}
