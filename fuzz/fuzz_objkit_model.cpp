// Builds a writable document from the input bytes (objects that refer to each
// other freely, cycles included) and runs the page tree, outline, deletion,
// pruning and save operations on it. They must end, stay in bounds and
// produce a file that starts and ends like one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "folivane_objkit/document.hpp"

namespace {

using namespace folivane_objkit;
using object::Array;
using object::Dictionary;
using object::Object;
using object::ObjectId;

// Hands out the fuzz bytes front to back through one cursor, without owning them. Past the end,
// byte() keeps returning 0, so building can always finish and the same input always gives the same
// document.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool empty() const { return pos_ >= size_; }
    // The first byte picks a length from 0 to max: with max 6, a byte of 20 gives 20 % 7 = 6. The
    // result is shorter when the input runs out first.
    std::string bytes(std::size_t max) {
        std::size_t n = byte() % (max + 1);
        std::string out;
        while (n-- > 0 && !empty()) out.push_back(static_cast<char>(byte()));
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

constexpr const char* KEYS[] = {"Type",       "Kids",        "Parent", "Count",    "Pages",  "Outlines",
                                "First",      "Next",        "Dest",   "A",        "S",      "D",
                                "Title",      "Names",       "Dests",  "Contents", "Filter", "Length",
                                "Linearized", "DecodeParms", "Prev",   "XRefStm",  "Root"};
constexpr const char* NAMES[] = {"Page", "Pages", "Catalog", "GoTo",        "GoToR",     "URI",     "Fit",
                                 "XYZ",  "XRef",  "ObjStm",  "FlateDecode", "DCTDecode", "Outlines"};
// Kept small so that ids drawn at random collide and references often hit an object that exists.
constexpr std::uint32_t MAX_NUMBER = 48;

// Builds one object from a tag byte, recursing for containers. Beyond depth 6 only the six leaf
// cases remain, which bounds the recursion: tag 9 makes a dictionary at depth 6 but, as 9 % 6 = 3,
// a real at depth 7.
Object make(Input& in, int depth) {
    const std::uint8_t tag = in.byte();
    switch (depth > 6 ? tag % 6 : tag % 11) {
        case 0:
            return Object();
        case 1:
            return Object(static_cast<bool>(in.byte() & 1));
        case 2:
            return Object(static_cast<std::int64_t>(static_cast<std::int8_t>(in.byte())) *
                          (in.byte() % 3 == 0 ? 1000003 : 1));
        // Any bit pattern is allowed, so NaN, infinities and subnormal values reach the writer
        // too.
        case 3: {
            std::uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits = (bits << 8) | in.byte();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return Object(d);
        }
        // Draws from the same number range as the ids of the stored objects, 1 to 48, so a
        // reference may resolve, dangle or close a cycle.
        case 4:
            return Object(
                ObjectId{1u + in.byte() % MAX_NUMBER, static_cast<std::uint16_t>(in.byte() % 2 == 0 ? 0 : 1)});
        case 5: {
            // An odd byte gives a free name of up to 6 bytes, an even one an entry of the table: 6
            // picks index 3, "GoTo".
            const std::uint8_t b = in.byte();
            if (b & 1) return Object::name(in.bytes(6));
            return Object(NAMES[b / 2 % std::size(NAMES)]);
        }
        case 6:
            return Object::string(in.bytes(12),
                                  in.byte() & 1 ? object::StringFormat::Hexadecimal : object::StringFormat::Literal);
        case 7:
        case 8: {
            Array arr;
            const int n = in.byte() % 6;
            // Stopping at the end of the input keeps containers from being padded with nulls made
            // from zero bytes.
            for (int i = 0; i < n && !in.empty(); ++i) arr.push_back(make(in, depth + 1));
            return arr;
        }
        case 9: {
            Dictionary d;
            const int n = in.byte() % 6;
            for (int i = 0; i < n && !in.empty(); ++i) d.set(KEYS[in.byte() % std::size(KEYS)], make(in, depth + 1));
            return d;
        }
        default: {
            Dictionary d;
            const int n = in.byte() % 4;
            for (int i = 0; i < n && !in.empty(); ++i) d.set(KEYS[in.byte() % std::size(KEYS)], make(in, depth + 1));
            // The dictionary is filled independently of these 0 to 16 bytes, so its Length and
            // Filter entries need not match them.
            const std::string content = in.bytes(16);
            return object::Stream(std::move(d), object::Bytes(content.begin(), content.end()));
        }
    }
}

}  // namespace

// Objects use up the input first. If nothing is left after them, the zero bytes make Root point to
// object 1, leave out Info, delete no pages and pass object 1 to delete_object.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    document::Document doc;
    doc.reference_table.format = in.byte() & 1 ? xref::XrefFormat::Stream : xref::XrefFormat::Table;
    const int count = in.byte() % MAX_NUMBER;
    for (int i = 0; i < count && !in.empty(); ++i) {
        const ObjectId id{1u + in.byte() % MAX_NUMBER, static_cast<std::uint16_t>(in.byte() % 8 == 0 ? 1 : 0)};
        // A repeated id replaces the earlier object, so the document may hold fewer than count
        // objects.
        doc.objects.insert_or_assign(id, make(in, 0));
    }
    // The target may be missing or of any type, so the page and outline walks can't rely on a
    // catalog.
    doc.trailer.set("Root", ObjectId{1u + in.byte() % 4, 0});
    if (in.byte() & 1) doc.trailer.set("Info", make(in, 0));

    for (const auto& [id, obj] : doc.objects) (void)obj.debug();
    const auto pages = doc.get_pages();
    auto it = doc.page_iter();
    (void)it.size_hint();
    for (const auto& [n, page] : pages) {
        (void)doc.get_page_content(page);
        // Checked after the read, so the first page numbered above 8 is still read before the loop
        // ends.
        if (n > 8) break;
    }
    (void)doc.get_toc();

    // Edits go to the clone, so that both the unedited and the edited document are saved below.
    document::Document copy = doc.clone();
    std::vector<std::uint32_t> numbers;
    const int deletions = in.byte() % 4;
    // Numbers run from 0 to 5 and may repeat or name pages that don't exist.
    for (int i = 0; i < deletions; ++i) numbers.push_back(in.byte() % 6);
    copy.delete_pages(numbers);
    (void)copy.delete_object(ObjectId{1u + in.byte() % MAX_NUMBER, 0});
    (void)copy.prune_objects();
    (void)copy.get_toc();

    for (document::Document* d : {&doc, &copy}) {
        object::Bytes out;
        writer::VecSink sink(out);
        // Saving has to succeed whatever the objects hold, so a refused save counts as a failure
        // here.
        if (!d->save_internal(sink)) __builtin_trap();
        const std::string text(out.begin(), out.end());
        if (!text.starts_with("%PDF-1.") || !text.ends_with("%%EOF")) __builtin_trap();
    }
    return 0;
}
