/*
 * Turns the bytes of a JP2 file into an Image, and separately lists a file's boxes. Parsing splits
 * the data into top-level boxes, requires the signature and file type boxes first, gathers the
 * children of the header box into one ImageBoxes, then hands the first codestream and those boxes
 * to detail::parse_codestream and settles alpha and colour space last. One ByteBudget is passed
 * through the palette, colour and codestream header readers, so what they charge adds up against a
 * single limit. Listing uses the same splitter but descends into superboxes. Both entry points
 * turn std::bad_alloc into ImageTooLarge.
 */
#include "folivane_jpeg2000/jp2.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "folivane_jpeg2000/lib.hpp"
#include "folivane_jpeg2000/reader.hpp"
#include "parse_internal.hpp"

namespace folivane_jpeg2000::jp2 {

using error::FormatError;
using error::ValidationError;
using reader::BitReader;

namespace {

// Packs the characters with the first in the top byte, so the result equals a type field read by
// read_u32: "jP  " gives 0x6A502020. The array size of 5 counts the closing NUL, so a literal of
// another length does not compile. Going through uint8_t first keeps a negative char from
// spreading its sign over the other bytes.
constexpr std::uint32_t box_type(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(t[2])) << 8 | static_cast<std::uint8_t>(t[3]);
}

constexpr std::uint32_t SIGNATURE = box_type("jP  ");
constexpr std::uint32_t FILE_TYPE = box_type("ftyp");
constexpr std::uint32_t JP2_HEADER = box_type("jp2h");
constexpr std::uint32_t CODESTREAM = box_type("jp2c");
constexpr std::uint32_t COLOUR = box_type("colr");
constexpr std::uint32_t PALETTE = box_type("pclr");
constexpr std::uint32_t COMPONENT_MAPPING = box_type("cmap");
constexpr std::uint32_t CHANNEL_DEFINITION = box_type("cdef");

// Boxes made only of other boxes, walked when listing a file.
constexpr std::uint32_t SUPERBOXES[] = {box_type("jp2h"), box_type("res "), box_type("uinf"), box_type("jpch"),
                                        box_type("jplh"), box_type("cgrp"), box_type("ftbl"), box_type("asoc"),
                                        box_type("comp"), box_type("drep"), box_type("page")};

// Bounds the recursion of list_into on nested input. Depths 0 to 15 are listed; a superbox at
// depth 15 appears in the list but is not opened.
constexpr std::uint32_t MAX_DEPTH = 16;

// One box as read_boxes found it. The body is a view into the caller's bytes and lasts only as
// long as they do.
struct Box {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;  // of the header
    std::uint64_t length = 0;  // header included
    std::span<const std::uint8_t> body;
};

// The boxes of `data` one after another. Length 0 runs to the end, 1 takes a
// 64-bit length; a length shorter than the header fails, and so does one
// beyond the data unless `cut_to_end`: a file cut short (a damaged PDF
// stream) then keeps its last box up to where the data ends, so the packets
// that arrived still decode, and passes over a tail too short for a header.
std::expected<std::vector<Box>, DecodeError> read_boxes(std::span<const std::uint8_t> data, std::uint64_t base,
                                                        bool cut_to_end = false, bool* was_cut = nullptr) {
    std::vector<Box> boxes;
    BitReader r(data);
    while (!r.at_end()) {
        const std::uint64_t start = r.byte_pos();
        // Fewer bytes than a box header after the last box (a stream whose
        // length counts the line end before "endstream"): left over.
        if (cut_to_end && data.size() - start < 8) {
            if (was_cut) *was_cut = true;
            break;
        }
        auto lbox = r.read_u32();
        auto tbox = r.read_u32();
        // Testing the type covers the length too: with fewer than four bytes left for the length,
        // the type cannot be read either.
        if (!tbox) return std::unexpected(FormatError::InvalidBox);
        std::uint64_t length = *lbox;
        std::uint64_t header = 8;
        if (*lbox == 1) {
            auto xl = r.read_u64();
            if (!xl) return std::unexpected(FormatError::InvalidBox);
            length = *xl;
            // The 64-bit length counts the whole header, which is now 8 bytes plus the 8 of the
            // long length.
            header = 16;
        } else if (*lbox == 0) {
            length = data.size() - start;
        }
        // Only a length that covers its own header is shortened; one that is too small still fails
        // below. The header has been read by now, so the shortened length is at least as long as
        // the header.
        if (length > data.size() - start && cut_to_end && length >= header) {
            length = data.size() - start;
            if (was_cut) *was_cut = true;
        }
        // Compared with the bytes left rather than by adding to start, since a 64-bit length near
        // the maximum would wrap round. Both bounds must hold before subspan is taken.
        if (length < header || length > data.size() - start) return std::unexpected(FormatError::InvalidBox);
        boxes.push_back({*tbox, base + start, length, data.subspan(start + header, length - header)});
        // Continues at the box's end, wherever the reads stopped. The length is at least 8 here,
        // so the loop moves on with each box.
        r.set_byte_pos(start + length);
    }
    return boxes;
}

// A malformed optional box: refused in strict mode, otherwise left out.
std::expected<void, DecodeError> malformed(bool strict) {
    if (strict) return std::unexpected(FormatError::InvalidBox);
    // Success without storing anything. The readers assign to boxes only once their data has
    // passed, so a refused box leaves the earlier value in place.
    return {};
}

// Stores the definitions in channel order, so that entry i describes channel i.
std::expected<void, DecodeError> read_cdef(ImageBoxes& boxes, std::span<const std::uint8_t> body, bool strict) {
    BitReader r(body);
    auto n = r.read_u16();
    // The size must match exactly: 3 channels need 2 + 3 * 6 = 20 bytes. With that settled the
    // reads in the loop cannot run out, which is why they are used untested. A count of 0 passes
    // and stores an empty list.
    if (!n || body.size() != 2 + std::size_t{*n} * 6) return malformed(strict);
    std::vector<cdef::ChannelDefinition> defs;
    defs.reserve(*n);
    for (unsigned i = 0; i < *n; ++i) {
        const auto index = *r.read_u16();
        const auto type = *r.read_u16();
        const auto assoc = *r.read_u16();
        if (type > 1 || assoc == 0xFFFF) return malformed(strict);
        // Association 0, the whole image, becomes an empty optional; other values are kept as they
        // are.
        defs.push_back({index, assoc == 0 ? std::nullopt : std::optional<std::uint16_t>(assoc), type == 1});
    }
    std::sort(defs.begin(), defs.end(), [](const auto& a, const auto& b) { return a.channel_index < b.channel_index; });
    // After sorting, each index must equal its position, which catches gaps and duplicates at
    // once: channels 0, 0, 1 fail at position 1, and so do 0, 2.
    for (std::size_t i = 0; i < defs.size(); ++i)
        if (defs[i].channel_index != i) return malformed(strict);
    boxes.channel_definitions = std::move(defs);
    return {};
}

// Reads the column depths first, because they give the size of a row, then all rows at once. The
// palette is moved into boxes only when complete.
std::expected<void, DecodeError> read_pclr(ImageBoxes& boxes, std::span<const std::uint8_t> body, bool strict,
                                           j2c::ByteBudget& budget) {
    BitReader r(body);
    auto ne = r.read_u16();
    auto npc = r.read_u8();
    if (!npc || *ne == 0 || *npc == 0) return malformed(strict);
    pclr::PaletteBox palette;
    std::size_t row_bytes = 0;
    for (unsigned i = 0; i < *npc; ++i) {
        auto b = r.read_u8();
        if (!b) return malformed(strict);
        // The low seven bits hold the depth less one, so 0x07 means 8 bits; the top bit marks a
        // signed column.
        const unsigned depth = (*b & 0x7F) + 1u;
        // Signed columns and values wider than 64 bits are not palettes we can hold.
        if ((*b & 0x80) || depth > 64) return malformed(strict);
        palette.columns.push_back({static_cast<std::uint8_t>(depth)});
        // Each value takes whole bytes: columns of 8 and 12 bits make a row of 1 + 2 = 3 bytes.
        row_bytes += (depth + 7) / 8;
    }
    // Makes sure every row is present, so the byte reads below need no test. Bytes after the last
    // row are ignored.
    if (r.remaining_bytes() < row_bytes * *ne) return malformed(strict);
    // Charged before anything is reserved, at 8 bytes a value, since values are widened to 64 bits
    // however narrow the column. Unlike a malformed palette, one over the budget is an error in
    // lenient mode too.
    if (auto ok = budget.charge(std::uint64_t{*ne} * (sizeof(std::vector<std::uint64_t>) + *npc * 8u)); !ok)
        return std::unexpected(ok.error());
    palette.entries.reserve(*ne);
    for (unsigned e = 0; e < *ne; ++e) {
        std::vector<std::uint64_t> row;
        row.reserve(*npc);
        for (const auto& column : palette.columns) {
            std::uint64_t v = 0;
            // Bytes come most significant first: 0x0A then 0xBC gives 0xABC.
            for (unsigned k = 0; k < (column.bit_depth + 7u) / 8u; ++k) v = v << 8 | *r.read_u8();
            row.push_back(v);
        }
        palette.entries.push_back(std::move(row));
    }
    boxes.palette = std::move(palette);
    return {};
}

// The first colour specification with a method we read wins; later ones are
// alternatives for readers that cannot use it.
std::expected<void, DecodeError> read_colr(ImageBoxes& boxes, std::span<const std::uint8_t> body, bool strict,
                                           j2c::ByteBudget& budget) {
    if (boxes.color_specification) return {};
    BitReader r(body);
    auto meth = r.read_u8();
    auto prec = r.read_u8();
    auto approx = r.read_u8();
    // The third byte read stands for all three, as it cannot be there without the first two.
    if (!approx) return malformed(strict);
    (void)prec;
    if (*meth == 1) {
        auto cs = r.read_u32();
        if (!cs) return malformed(strict);
        // Value 14 is CIELab, whose six 32-bit parameters take 24 bytes. With fewer bytes left the
        // parameters are not read, and the box still counts as CIELab.
        if (*cs == 14) {
            colr::CieLab lab;
            if (r.remaining_bytes() >= 24) {
                lab.rl = r.read_u32();
                lab.ol = r.read_u32();
                lab.ra = r.read_u32();
                lab.oa = r.read_u32();
                lab.rb = r.read_u32();
                lab.ob = r.read_u32();
            }
            boxes.color_specification = lab;
        } else {
            boxes.color_specification = colr::Enumerated{*cs};
        }
    } else if (*meth == 2 || *meth == 3) {
        // The profile is what follows the three bytes read above. Its size is charged before the
        // profile is built.
        auto rest = body.subspan(3);
        if (auto ok = budget.charge(rest.size()); !ok) return std::unexpected(ok.error());
        boxes.color_specification = colr::IccProfile{{rest.begin(), rest.end()}};
    }
    // A method other than 1, 2 or 3 also ends here with nothing stored, so a later box can still
    // supply the colour.
    return {};
}

// Takes the options by reference because a palette clears the target size, and the caller sees
// that change.
std::expected<Image, DecodeError> parse_inner(std::span<const std::uint8_t> data, j2c::DecodeOptions& options) {
    j2c::ByteBudget budget(options.byte_budget);
    bool cut = false;
    // Tolerance for a cut file applies to this top level only. The children of the header box are
    // read without it, so a header box with a broken child fails in either mode.
    auto top = read_boxes(data, 0, !options.strict, &cut);
    // A file too damaged to list still says whether it starts like a JP2 file.
    if (!top) {
        if (data.size() < 12 || !is_jp2(data)) return std::unexpected(FormatError::InvalidSignature);
        return std::unexpected(top.error());
    }
    static constexpr std::uint8_t SIGNATURE_BODY[] = {0x0D, 0x0A, 0x87, 0x0A};
    // The body size is tested before memcmp reads its four bytes. The first two boxes have fixed
    // places; those after them may come in any order.
    if (top->empty() || (*top)[0].type != SIGNATURE || (*top)[0].body.size() != 4 ||
        std::memcmp((*top)[0].body.data(), SIGNATURE_BODY, 4) != 0)
        return std::unexpected(FormatError::InvalidSignature);
    if (top->size() < 2 || (*top)[1].type != FILE_TYPE) return std::unexpected(FormatError::InvalidFileType);

    ImageBoxes boxes;
    boxes.cut_to_end = cut;
    std::optional<std::span<const std::uint8_t>> codestream;
    // Gathers everything before decoding starts, so a header box that follows the codestream still
    // counts. Of several codestreams the first is used.
    for (const Box& box : *top) {
        if (box.type == CODESTREAM) {
            if (!codestream) codestream = box.body;
        } else if (box.type == JP2_HEADER) {
            auto children = read_boxes(box.body, 0);
            if (!children) return std::unexpected(children.error());
            for (const Box& child : *children) {
                // Starts out as success, so child types without a reader are passed over. The
                // component mapping reader is not told of strict mode: a malformed mapping fails
                // either way.
                std::expected<void, DecodeError> ok;
                if (child.type == COLOUR)
                    ok = read_colr(boxes, child.body, options.strict, budget);
                else if (child.type == PALETTE)
                    ok = read_pclr(boxes, child.body, options.strict, budget);
                else if (child.type == COMPONENT_MAPPING)
                    ok = cmap::parse(boxes, child.body);
                else if (child.type == CHANNEL_DEFINITION)
                    ok = read_cdef(boxes, child.body, options.strict);
                if (!ok) return std::unexpected(ok.error());
            }
        }
    }
    if (!codestream) return std::unexpected(FormatError::MissingCodestream);

    // Samples here are indexes into the palette, and a reduced resolution would blend the indexes
    // of unrelated colours.
    if (boxes.palette) {
        // Palette images are decoded at full size.
        options.target_size.reset();
        // Without a mapping box, each column becomes a channel looked up through component 0.
        // Three columns give type 1, component 0 and columns 0, 1 and 2.
        if (!boxes.component_mapping) {
            std::vector<cmap::ComponentMappingEntry> mapping;
            for (std::size_t i = 0; i < boxes.palette->columns.size(); ++i)
                mapping.push_back({1, static_cast<std::uint8_t>(i), 0});
            boxes.component_mapping = std::move(mapping);
        }
    }

    // The options are handed on after the palette has had its say, because the image keeps them as
    // they are at this point.
    auto image = detail::parse_codestream(*codestream, std::move(boxes), options, budget);
    if (!image) return image;
    if (auto ok = detail::resolve_alpha_and_color_space(*image); !ok) return std::unexpected(ok.error());
    return image;
}

// Lists depth first, a parent before its children. The base is the position of data in the file,
// so nested offsets count from the file's start. A bad length at any level ends the whole listing.
std::expected<void, DecodeError> list_into(std::span<const std::uint8_t> data, std::uint64_t base, std::uint32_t depth,
                                           std::vector<BoxInfo>& out) {
    auto boxes = read_boxes(data, base);
    if (!boxes) return std::unexpected(boxes.error());
    for (const Box& box : *boxes) {
        std::string type(4, ' ');
        // The reverse of box_type: shifts of 24, 16, 8 and 0 bring the characters out in file
        // order.
        for (int i = 0; i < 4; ++i) type[i] = static_cast<char>(box.type >> (24 - 8 * i));
        out.push_back({type, box.offset, box.length, depth});
        if (std::find(std::begin(SUPERBOXES), std::end(SUPERBOXES), box.type) != std::end(SUPERBOXES) &&
            depth + 1 < MAX_DEPTH) {
            // Recovers 8 or 16 from the two sizes. A box at 40 with length 100 and a body of 92
            // has its children start at 48.
            const std::uint64_t header = box.length - box.body.size();
            if (auto ok = list_into(box.body, box.offset + header, depth + 1, out); !ok) return ok;
        }
    }
    return {};
}

}  // namespace

namespace cmap {

// Each record is a 16-bit component, a mapping type and a column: 00 01 01 02 is component 1, type
// 1, column 2. An empty body stores an empty mapping, which counts as present, so parse_inner does
// not fill in its default.
std::expected<void, DecodeError> parse(ImageBoxes& boxes, std::span<const std::uint8_t> body) {
    if (body.size() % 4 != 0) return std::unexpected(FormatError::InvalidBox);
    std::vector<ComponentMappingEntry> entries;
    entries.reserve(body.size() / 4);
    for (std::size_t i = 0; i < body.size(); i += 4) {
        const auto cmp = static_cast<std::uint16_t>(body[i] << 8 | body[i + 1]);
        const std::uint8_t mtyp = body[i + 2];
        if (mtyp > 1) return std::unexpected(FormatError::InvalidBox);
        entries.push_back({mtyp, body[i + 3], cmp});
    }
    boxes.component_mapping = std::move(entries);
    return {};
}

}  // namespace cmap

// The image holds a view of the codestream, so the data must outlive it. Allocations can still
// fail within the byte budget, hence the catch.
std::expected<Image, DecodeError> parse(std::span<const std::uint8_t> data, j2c::DecodeOptions& options) {
    try {
        return parse_inner(data, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

// Asks for no signature, so any run of well-formed boxes is listed. On an error the entries
// gathered so far are dropped.
std::expected<std::vector<BoxInfo>, DecodeError> list_boxes(std::span<const std::uint8_t> data) {
    try {
        std::vector<BoxInfo> out;
        if (auto ok = list_into(data, 0, 0, out); !ok) return std::unexpected(ok.error());
        return out;
    } catch (const std::bad_alloc&) {
        return std::unexpected(ValidationError::ImageTooLarge);
    }
}

}  // namespace folivane_jpeg2000::jp2
