// The read-only helpers every font step of the PDF/A conversion looks at
// fonts through: is it a font, its names, its descendant, its embedded
// program, the CFF table of an OpenType program, a page's resources. None
// changes the document and none reports an error: what is missing or
// malformed gives the empty or false answer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// Decoded font programs of one conversion, keyed by the program stream's id.
// The font steps read each program some forty times; an entry is used only
// while the stream is stored as it was when decoded (same dictionary, same
// stored bytes), so a step that rewrites a program drops its entry without
// having to say so.
//
// The steps reach the cache through the conversion: while a `Use` lives,
// the readers below, called on this thread for that document, read through
// it. The repairs keep their document-only signatures, a reader called
// outside a conversion (or on another thread, or on another document)
// decodes afresh as before, and no step can hand a cache of one document
// to the readers of another.
class ProgramCache {
public:
    class Use {
    public:
        Use(ProgramCache& cache, const Document& document);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ProgramCache* previous_cache_;
        const Document* previous_document_;
    };
    // The cache a `Use` on this thread binds to `document`, if any.
    static ProgramCache* in_use_for(const Document& document);

    // The decoded content of the stream object `id`, decoded now when the
    // cache has no current entry for it.
    const Bytes& decoded(const Document& document, ObjectId id, const folivane_objkit::object::Stream& stream);
    // Whether that content is the whole of what the stream holds: false for
    // damaged data of which only a part, or nothing, could be read.
    bool damaged(const Document& document, ObjectId id, const folivane_objkit::object::Stream& stream);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    // Decodes done (misses), for the benchmark.
    std::uint64_t decodes() const { return decodes_; }
    // Reads asked of the cache, hits and misses.
    std::uint64_t reads() const { return reads_; }

private:
    struct Entry {
        std::size_t stored_size = 0;
        std::size_t stored_hash = 0;
        Dictionary dict;
        Bytes decoded;
        bool damaged = false;
    };
    Entry& entry_for(const Document& document, ObjectId id, const folivane_objkit::object::Stream& stream);
    std::map<ObjectId, Entry> entries_;
    std::uint64_t decodes_ = 0;
    std::uint64_t reads_ = 0;
};

// The object map's entry under `id` as stored (null when there is none).
// Document::get_object follows a stored reference; the font steps count one
// as a value of the wrong kind.
const folivane_objkit::object::Object* stored_object(const Document& document, ObjectId id);

// /Type Font, or one of the font and CIDFont subtypes; both read as direct names.
bool is_font_dict(const Dictionary& dict);
// A direct name whose bytes are valid UTF-8.
std::optional<std::string> get_name(const Dictionary& dict, std::string_view key);
// A name given directly or through references (not tested for UTF-8).
std::optional<Bytes> get_name_bytes_resolved(const Document& document, const Dictionary& dict, std::string_view key);
// True also when the id names no dictionary; false when the name is missing.
bool name_is_valid_utf8(const Document& document, ObjectId font, std::string_view key);

// The font resource a default appearance string (/DA) names: the name
// before the last "Tf" whose operand two tokens back is a name, without its
// slash ("/F1 12 Tf" gives "F1"); none without one. The font steps and the
// appearance drawing read it alike, so a form font gets codes for exactly
// the texts that will be drawn in it.
std::optional<std::string> default_appearance_font_resource(std::string_view da);

// The subset marks differ between the repairs on purpose; each uses its own.
// More than 7 bytes with "+" as the seventh: the text from the eighth byte
// (the six bytes in front are not examined).
std::string_view strip_subset_prefix(std::string_view name);
// At least 8 bytes, six upper-case letters A-Z, then "+".
bool has_subset_tag(std::string_view name);
// At least 7 bytes, six upper-case letters A-Z, then "+" (the CIDSet rule).
bool is_cidset_subset_name(std::string_view name);
// A "+" anywhere in the name.
bool has_plus_subset_mark(std::string_view name);

// The prefix dropped as strip_subset_prefix does, then a trailing "~" and two
// hexadecimal digits: ABCDEF+Foo~1a gives Foo.
std::string type1_base_font_name(std::string_view name);

// The first element of /DescendantFonts when it is a reference.
std::optional<ObjectId> type0_descendant_id(const Document& document, const Dictionary& type0);
// The first element that refers to a dictionary, and whether it has a valid program.
std::optional<std::pair<ObjectId, bool>> get_descendant_embed_info(const Document& document, const Dictionary& type0);
bool has_embedded_font_program(const Document& document, const Dictionary& font);
// FontFile with bytes; FontFile2 with bytes that open as a face; FontFile3 with bytes.
// A FontFile or FontFile3 whose data is damaged (`program_is_damaged`), or a
// FontFile whose CharStrings break off (`type1_charstrings_read_through`), is
// no program: readers draw the font with a substitute, as if none were there.
bool has_valid_font_file(const Document& document, const Dictionary& descriptor);
// Whether the stream under `key` has stored data that does not decode in
// full (a damaged filter stream; one only too large to take in is not).
bool program_is_damaged(const Document& document, const Dictionary& descriptor, std::string_view key);
// The program under `key` (a stream or a reference to one), decoded from a
// copy; the stored bytes when decoding fails. A program held by reference
// is read through the cache in use.
std::optional<Bytes> read_fontfile_stream_content(const Document& document, const Dictionary& descriptor,
                                                  std::string_view key);
// The program of a descriptor: FontFile2, FontFile3, FontFile, each only as a
// reference to a stream; a program stored as hexadecimal text is read into
// the bytes its digits spell. With a cache (given, or else the one in use
// for the document), a program decoded before and not rewritten since is
// not decoded again.
std::optional<Bytes> read_embedded_font_data(const Document& document, ObjectId descriptor,
                                             ProgramCache* cache = nullptr);
// Which program key `read_embedded_font_data` reads and the stream's id.
std::optional<std::pair<std::string_view, ObjectId>> embedded_font_program_key(const Document& document,
                                                                               ObjectId descriptor);
// The "CFF " table of an OpenType program, a part of `program`.
std::optional<std::span<const std::uint8_t>> extract_cff_bytes_from_otf(std::span<const std::uint8_t> program);
// The page's resources, inherited through /Parent; a copy. A /Parent chain
// that comes back to an id it passed gives none.
std::optional<Dictionary> resolve_page_resources_local(const Document& document, ObjectId page);
// Whether a form XObject or tiling pattern names the font in its /Font resources.
bool font_is_reachable_from_an_unread_stream(const Document& document, ObjectId font);

}  // namespace pdf_manip::pdfa_fonts
