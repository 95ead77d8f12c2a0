// The fix-up steps over streams and files: filter names, re-encoding of what
// PDF/A forbids, file specifications and embedded files, entries and objects
// that point outside the file, JBIG2 images with shared globals and JPEG 2000
// images that PDF/A cannot describe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Dictionary;

// ---- filters -----------------------------------------------------------

// Abbreviated filter names (as inline images write them) spelled out, and
// streams whose filters PDF/A does not allow (Crypt, LZW in either spelling,
// misspelt or private names) decoded and stored as Flate. A stream whose
// filters cannot be decoded is kept as stored, with a warning, because its
// still-encoded bytes stored as Flate would decode to garbage. Counts the
// streams changed.
std::uint64_t fix_crypt_filters(FixupContext& context);
// The stream stored under `id` decoded through its filters (an image filter
// and those after it stay, over the Flate data of what comes before) and
// compressed at level 6 as /FlateDecode without /DecodeParms. False, with
// the stream unchanged, when it is no stream or its filters do not decode.
bool reencode_stream(Document& document, ObjectId id);

// ---- file specifications and embedded files --------------------------------

namespace fix_file_spec_ef_extra {
// The file specification without /EF (and without a /Type /Filespec of any
// case), with its name in both /F and /UF ("attachment" when it had none).
// True when the dictionary had /EF.
bool fix_filespec_dict(Dictionary& dict);
// The step: file specifications (objects, stream dictionaries and a direct
// /FS in either) lose their embedded files at PDF/A-1. PDF/A-2 allows
// PDF/A attachments and PDF/A-3 any: there the conversion's clean-up has
// decided which stay, and the step changes nothing. Counts dictionaries.
std::uint64_t run(FixupContext& context);
}  // namespace fix_file_spec_ef_extra
// The catalog's /Names loses /EmbeddedFiles at PDF/A-1 (the clean-up judges
// the attachments of the later parts). Counts nothing.
std::uint64_t fix_embedded_files(FixupContext& context);

// ---- forbidden entries and objects ------------------------------------------

// The predefined CMaps a font may name without embedding them.
bool is_predefined_cmap_name(std::string_view name);
// CMap streams lose a /UseCMap that names no predefined CMap. Counts streams.
std::uint64_t fix_undefined_usecmap(FixupContext& context);
// Streams lose /OPI. Counts streams.
std::uint64_t fix_opi_entries(FixupContext& context);
// Streams lose /F, /FFilter and /FDecodeParms (data kept in another file).
// Counts streams.
std::uint64_t fix_external_stream_keys(FixupContext& context);
// PostScript XObjects removed, with every /XObject entry that names one,
// wherever the /XObject dictionary is written. Counts the objects removed.
std::uint64_t fix_postscript_xobjects(FixupContext& context);
// Form XObjects lose /Ref (a page imported from another file). Counts forms.
std::uint64_t fix_reference_xobjects(FixupContext& context);
// JBIG2 images keep their globals in /DecodeParms, where the JBIG2Decode
// filter reads them: a direct globals stream there becomes an object of its
// own, and a /JBIG2Globals a producer put into the stream dictionary moves
// into /DecodeParms. Counts the streams changed.
std::uint64_t fix_jbig2_globals_placement(FixupContext& context);

// ---- JBIG2 and JPEG 2000 images -------------------------------------------

namespace fix_jbig2_globals {
// The pixel sink of the JBIG2 decoder: rows of ceil(width / 8) bytes, the
// first pixel in the highest bit, each pixel the complement of the decoder's
// (black becomes 0, as the JBIG2Decode filter gives it), padding bits 0.
class ByteCollector {
public:
    explicit ByteCollector(std::uint32_t width) : row_bytes_((width + 7) / 8) { row_.reserve(row_bytes_); }
    void push_pixel(bool black);
    void push_byte_run(bool black, std::uint32_t count);
    void next_line();

    std::vector<std::uint8_t> output;
    std::uint32_t rows = 0;

private:
    void put_byte(std::uint8_t byte);
    std::size_t row_bytes_;
    std::vector<std::uint8_t> row_;
    std::uint8_t current_ = 0;
    std::uint8_t bits_ = 0;
};
// The step: JBIG2 images that use a globals stream decoded and stored as
// 1-bit Flate images. Counts images converted.
std::uint64_t run(FixupContext& context);
}  // namespace fix_jbig2_globals

// The number of components of a JPEG 2000 stream: the ihdr box at the top
// level, else the first SIZ marker segment; none when neither is found.
std::optional<std::uint16_t> jpx_channel_count(std::span<const std::uint8_t> data);
// JPEG 2000 images PDF/A cannot take as they are (every one at PDF/A-1,
// which has no JPXDecode; elsewhere a channel count other than 1, 3 or 4 or
// a colour box that is neither sRGB, grey nor sYCC) decoded and stored as
// 8-bit Flate images with their colour space, and an /SMask for alpha where
// /SMaskInData made the alpha the image's mask. A
// 3-channel or 1-channel image whose enumerated colour space is only
// mislabelled gets sRGB or grey written into its colour box instead. An
// image the decoder refuses is kept, with a warning. Counts images changed.
std::uint64_t fix_jpx_images(FixupContext& context);

}  // namespace pdf_manip::pdfa_fixups
