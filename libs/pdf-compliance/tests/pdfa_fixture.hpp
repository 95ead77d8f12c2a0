// A minimal valid PDF/A document for one level, built in code, that a test
// changes in exactly one place before building it.
//
//   PdfaFixture f(PdfALevel::A2b);
//   f.catalog.erase("Metadata");                          // drop a key
//   f.add_annotation("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 4 >>");
//   f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
//   auto report = pdf_compliance::pdfa::validate(*f.open(), f.level());
//
// What it writes: a header with a binary comment (%PDF-1.4 for part 1,
// %PDF-1.7 for parts 2 and 3, %PDF-2.0 for part 4); a trailer /ID with two
// identifiers; an Info dictionary (parts 1 to 3) whose Title, Producer,
// CreationDate and ModDate match the XMP packet, in the same zone; an
// unfiltered XMP packet ("<?xpacket begin=... id=...?>", the RDF
// namespace, pdfaid:part and pdfaid:conformance as elements, pdfaid:rev for
// part 4, dc:title as a language alternative with x-default); a GTS_PDFA1
// output intent whose sRGB profile lcms2 makes (version 2.1 for part 1);
// one page with explicit (empty) resources drawing a rectangle in DeviceRGB
// and no text.
//
// Every piece is a public member, so a hook is an ordinary statement on the
// fixture before `build()`; the entries keep their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdfa_test {

using pdf_compliance::PdfALevel;

// A dictionary's entries as written: keys without "/", values as PDF text.
class Entries {
public:
    Entries() = default;
    Entries(std::initializer_list<std::pair<std::string, std::string>> entries) : entries_(entries) {}
    // Replaces the value of a key already present (in place), else appends.
    void set(std::string_view key, std::string value);
    void erase(std::string_view key);
    bool contains(std::string_view key) const;
    const std::string* find(std::string_view key) const;
    // "<< /K1 v1 /K2 v2 >>".
    std::string dict() const;
    // "/K1 v1 /K2 v2", for a stream dictionary.
    std::string text() const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

class PdfaFixture {
public:
    // Levels 1b, 2b, 2u, 3b and 4 are the checked ones; any level writes
    // its part and letter.
    explicit PdfaFixture(PdfALevel level);

    PdfALevel level() const { return level_; }

    // The header version after "%PDF-", and the bytes after the header line.
    std::string version;
    std::string binary_comment = "%\xE2\xE3\xCF\xD3\n";
    // The trailer's entries besides /Size, /Root and /Info (which `build`
    // writes): /ID by default.
    Entries trailer;
    // The catalog's entries besides /Type and /Pages: /Metadata (object 5)
    // and /OutputIntents (object 6) at first.
    Entries catalog;
    // The Info dictionary; not written when empty (the part 4 default).
    Entries info;
    // The XMP packet's bytes, as written into the metadata stream.
    std::string xmp;
    // Extra entries of the metadata stream dictionary (/Filter, say; the
    // packet is then stored as given, so a test compresses it itself).
    Entries metadata_dict;
    // The output intent dictionary and the profile's bytes and stream
    // entries.
    Entries output_intent;
    std::string profile;
    Entries profile_dict;
    // Entries of the page dictionary, written after (and so replacing) the
    // ones `build` makes: /Type, /Parent, /Resources, /Contents, /Annots.
    Entries page;
    std::string content;
    // Resource categories of the page, each written as a dictionary when it
    // has entries; /Resources itself is always written.
    Entries fonts;
    Entries xobjects;
    Entries ext_g_states;
    Entries color_spaces;
    // Annotation dictionaries of the page's /Annots, in order.
    std::vector<std::string> annotations;

    // Hooks that need an object of their own.
    // An object with the next free number, for a test to refer to ("N 0 R").
    std::string add_object(std::string body);
    // A stream object: "<< dict_entries /Length n >>" and the data.
    std::string add_stream(std::string dict_entries, std::string data);
    void add_annotation(std::string dict) { annotations.push_back(std::move(dict)); }
    // The font dictionary as an object of its own under /Font /name.
    void add_font(std::string_view name, std::string dict) { fonts.set(name, add_object(std::move(dict))); }

    // The packet the constructor writes for a level, with the Info values.
    static std::string default_xmp(PdfALevel level);
    // The bytes of an lcms2 profile (a cmsHPROFILE), which it closes; empty
    // when it cannot be saved.
    static std::string saved_profile(void* lcms_profile);
    // The sRGB profile as lcms2 makes it, version 2.1 for part 1.
    static std::string srgb_profile(std::uint8_t part);

    std::string build() const;
    // The built document opened by the read side; none (after a test
    // failure) when it does not open.
    std::optional<pdf_syntax::pdf::Pdf> open() const;
    // A whole run's report at `level` as "rule message" lines; one line
    // "does not open" when the document does not.
    std::vector<std::string> run_lines(PdfALevel level) const;

private:
    PdfALevel level_;
    std::vector<std::string> extra_;
};

}  // namespace pdfa_test
