// Which device colour families a document uses. The census errs towards
// "used": a family it misses is one no default colour space covers, which a
// validator rejects, while a family it adds needlessly costs one unused
// profile.
#include <algorithm>
#include <array>

#include "folivane_support/text.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pdfa_colorspace.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::content::Operation;
using folivane_objkit::object::Stream;

// Bounds the recursion of note_walk, which goes one level deeper for each nested array, dictionary
// or stream dictionary.
constexpr int MAX_DEPTH = 128;

bool is_number(const Object& o) { return o.is_integer() || o.is_real(); }

// The last `count` operands are all numbers.
bool last_numbers(const Operation& op, std::size_t count) {
    // Must come before the loop: with fewer operands than `count` the unsigned subtraction there
    // would wrap round to a huge index.
    if (op.operands.size() < count) return false;
    // Extra leading operands do no harm. For `9 1 0 0 rg` with a count of 3 the loop starts at
    // index 1 and tests 1, 0 and 0.
    for (std::size_t i = op.operands.size() - count; i < op.operands.size(); ++i)
        if (!is_number(op.operands[i])) return false;
    return true;
}

// Only the full device names count here, because in an arbitrary object a short name such as /G or
// /RGB may mean something else entirely. References are not followed; the census passes in every
// object of the document, so their targets get a turn of their own.
void note_walk(const Object& value, DeviceColorUse& use, int depth) {
    if (depth > MAX_DEPTH) return;
    if (const std::string* name = value.if_name()) {
        if (*name == "DeviceGray" || *name == "DeviceRGB" || *name == "DeviceCMYK") use.note(*name);
    } else if (const auto* array = value.if_array()) {
        for (const Object& element : *array) note_walk(element, use, depth + 1);
    } else if (const Dictionary* dict = value.if_dict()) {
        for (const auto& entry : *dict) note_walk(entry.value, use, depth + 1);
    } else if (const Stream* stream = value.if_stream()) {
        // An ICC profile's /Alternate is what a reader without colour
        // management would use, not colour the document paints in.
        const bool profile = stream->dict.has("N") && !stream->dict.has("Width");
        for (const auto& entry : stream->dict)
            if (!profile || entry.key != "Alternate") note_walk(entry.value, use, depth + 1);
    }
}

// The stream cannot hold drawing operators: fonts, images, metadata,
// functions, shadings, profiles and the like.
bool skipped_by_census(const Stream& stream) {
    // One mark is enough to skip a stream. A stream without any of them, such as a page's content
    // or a form XObject, goes on to be decoded and read for operators.
    const Dictionary& d = stream.dict;
    if (d.has("Length1")) return true;
    if (const auto subtype = get_name(d, "Subtype"))
        if (*subtype == "Image" || *subtype == "Type1C" || *subtype == "OpenType" || *subtype == "CIDFontType0C")
            return true;
    if (const auto type = get_name(d, "Type"))
        if (*type == "XRef" || *type == "CMap" || *type == "ObjStm" || *type == "Metadata" || *type == "EmbeddedFile")
            return true;
    if (d.has("N") || d.has("FunctionType") || d.has("ShadingType")) return true;
    if (d.has("Width") && d.has("Height")) return true;
    // These filters yield image samples, so finding one anywhere in the filter chain settles the
    // matter even when the dictionary lacks the usual image keys.
    if (const auto filters = stream.filters()) {
        for (const std::string& f : *filters)
            if (f == "JPXDecode" || f == "DCTDecode" || f == "JBIG2Decode" || f == "CCITTFaxDecode" || f == "DCT" ||
                f == "CCF")
                return true;
    }
    return false;
}

void census_operations(const std::vector<Operation>& operations, DeviceColorUse& use) {
    for (const Operation& op : operations) {
        const std::string& o = op.operator_;
        // None of the operators tested below is longer than two characters, so longer ones are
        // passed over early.
        if (o.empty() || o.size() > 2) continue;
        // The initial colour in PDF is black in DeviceGray, so painting or showing text may use
        // gray with no colour operator before it. The current colour is not tracked: gray is noted
        // even when another colour was set first.
        if (o == "f*" || o == "B*" || o == "b*" || o == "Tj" || o == "TJ" || o == "'" || o == "\"" || o == "B" ||
            o == "F" || o == "S" || o == "b" || o == "f" || o == "s") {
            use.gray = true;
        } else if (o == "g" || o == "G") {
            if (last_numbers(op, 1)) use.gray = true;
        } else if (o == "k" || o == "K") {
            if (last_numbers(op, 4)) use.cmyk = true;
        } else if (o == "rg" || o == "RG") {
            if (last_numbers(op, 3)) use.rgb = true;
        } else if (o == "cs" || o == "CS") {
            // A name that is no device family, such as the resource name /CS0, leaves the flags as
            // they are. The space behind it is seen when the objects themselves are walked.
            if (!op.operands.empty())
                if (const std::string* name = op.operands[0].if_name()) use.note(*name);
        } else if (o == "BI") {
            // An inline image arrives as a single BI operation whose first operand is a stream
            // carrying the image's dictionary.
            if (op.operands.empty()) continue;
            const Stream* image = op.operands[0].if_stream();
            if (image == nullptr) continue;
            const Object* cs = image->dict.find("CS");
            if (cs == nullptr) cs = image->dict.find("ColorSpace");
            if (cs == nullptr) continue;
            // A plain name goes straight to note(), which also knows the short forms allowed in
            // inline images: /CS /G marks gray.
            if (const std::string* name = cs->if_name())
                use.note(*name);
            else
                note_colorspace_names(*cs, use);
        }
    }
}

bool pdf_space(std::uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// Bytes that may directly follow an operator. In `0 g/F1` the slash ends the g, while in `gs` the
// s is not listed and so g is not taken for the operator.
bool operator_end(std::uint8_t c) {
    return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == '(' || c == ')' || c == '/' || c == '<' ||
           c == '>' || c == '[' || c == ']';
}
// Tests single bytes, not number syntax, so a run such as `1-2` passes as one token.
bool number_char(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Whether `needed` numeric tokens stand right before position p.
bool numbers_before(std::span<const std::uint8_t> data, std::size_t p, int needed) {
    // Reads backwards from the operator. In `0.5 0 0 rg` p is 8, and the loop steps over 0, 0 and
    // 0.5 with the white space after each, finding three. Anything else in between, such as a
    // closing bracket, makes the answer false.
    std::size_t i = p;
    for (int found = 0; found < needed; ++found) {
        while (i > 0 && pdf_space(data[i - 1])) --i;
        if (i == 0) return false;
        const std::size_t end = i;
        while (i > 0 && number_char(data[i - 1])) --i;
        // No number byte was consumed, so the token before this point is not numeric.
        if (i == end) return false;
    }
    return true;
}

// Content that does not parse: the colour operators and names found in the
// bytes themselves.
void raw_scan(std::span<const std::uint8_t> data, DeviceColorUse& use) {
    struct Op {
        std::string_view text;
        int numbers;
        std::string_view family;
    };
    // Each row gives an operator, the count of numbers it takes and the family it selects.
    constexpr std::array<Op, 6> OPS = {{{"k", 4, "DeviceCMYK"},
                                        {"K", 4, "DeviceCMYK"},
                                        {"rg", 3, "DeviceRGB"},
                                        {"RG", 3, "DeviceRGB"},
                                        {"g", 1, "DeviceGray"},
                                        {"G", 1, "DeviceGray"}}};
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    for (const Op& op : OPS) {
        // The search starts at 1 so that data[p - 1] exists. Nothing is lost, as an operator at
        // position 0 would have no operands. Data shorter than that gives npos at once.
        for (std::size_t p = text.find(op.text, 1); p != std::string_view::npos; p = text.find(op.text, p + 1)) {
            // Searching for `g` also hits the second letter of `rg`; the r before it rules that
            // hit out.
            if (!pdf_space(data[p - 1])) continue;
            const std::size_t after = p + op.text.size();
            // An operator that ends the data needs no byte after it.
            if (after < data.size() && !operator_end(data[after])) continue;
            if (!numbers_before(data, p, op.numbers)) continue;
            use.note(op.family);
            // One hit settles the family, so the scan moves on to the next operator.
            break;
        }
    }
    // These are plain substring searches, so /RGB also matches the start of a longer name. That
    // can only add a family. A row for /G would match names such as /GS0; the caller has already
    // set gray before this scan.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 5> NAMES = {{{"/DeviceCMYK", "DeviceCMYK"},
                                                                                     {"/DeviceRGB", "DeviceRGB"},
                                                                                     {"/DeviceGray", "DeviceGray"},
                                                                                     {"/CMYK", "DeviceCMYK"},
                                                                                     {"/RGB", "DeviceRGB"}}};
    for (const auto& [needle, family] : NAMES)
        if (text.find(needle) != std::string_view::npos) use.note(family);
}

}  // namespace

// Accepts full names and inline image short forms. Other names are ignored, and a flag once set
// stays set.
void DeviceColorUse::note(std::string_view name) {
    if (name == "G" || name == "DeviceGray")
        gray = true;
    else if (name == "RGB" || name == "DeviceRGB")
        rgb = true;
    else if (name == "CMYK" || name == "DeviceCMYK")
        cmyk = true;
}

void note_colorspace_names(const Object& value, DeviceColorUse& use) { note_walk(value, use, 0); }

// Runs twice over the objects: first for colour space names, which needs no decoding, then for
// operators inside streams. The second pass stops as soon as use.all() holds, which spares
// decoding the remaining streams.
DeviceColorUse census_device_colors(const Document& document) {
    DeviceColorUse use;
    for (const auto& [id, object] : document.objects) note_colorspace_names(object, use);
    for (const auto& [id, object] : document.objects) {
        if (use.all()) return use;
        const Stream* stream = object.if_stream();
        if (stream == nullptr || skipped_by_census(*stream)) continue;
        // Stored bytes that decode to nothing are treated as unreadable, whereas a stream that
        // stores no bytes is simply empty.
        const auto read = pdfa_rules::decode_for_step(document, *stream);
        // Colour that cannot be read may be any colour.
        if (!read.decoded || (read.bytes.empty() && !stream->content.empty())) return {true, true, true};
        auto operations = inline_image::decode_impl(read.bytes, true);
        if (!operations) {
            // raw_scan looks for no painting operators, so the gray they may use by default is
            // assumed here.
            use.gray = true;
            raw_scan(read.bytes, use);
            continue;
        }
        census_operations(*operations, use);
    }
    return use;
}

// Lists pairs of page id and text such as `CS0=DeviceRGB`. It reads the /Resources entry on the
// page dictionary itself, held directly or through one reference.
std::vector<std::pair<ObjectId, std::string>> find_device_colorspaces(const Document& document) {
    std::vector<std::pair<ObjectId, std::string>> found;
    for (const auto& [id, object] : document.objects) {
        const Dictionary* page = object.if_dict();
        if (page == nullptr || get_name(*page, "Type") != "Page") continue;
        const Object* resources_value = page->find("Resources");
        if (resources_value == nullptr) continue;
        const Dictionary* resources = resources_value->if_dict();
        if (resources == nullptr) {
            const auto* ref = resources_value->if_reference();
            if (ref == nullptr) continue;
            const auto it = document.objects.find(*ref);
            // The condition also assigns `resources`, so it is not null past this point.
            if (it == document.objects.end() || (resources = it->second.if_dict()) == nullptr) continue;
        }
        const Object* spaces_value = resources->find("ColorSpace");
        const Dictionary* spaces = spaces_value != nullptr ? spaces_value->if_dict() : nullptr;
        if (spaces == nullptr) continue;
        for (const auto& entry : *spaces) {
            // A chain that loops or ends nowhere reads as missing.
            const auto resolved = document.dereference(entry.value);
            if (!resolved) continue;
            const Object& space = *resolved->second;
            const std::string* name = space.if_name();
            // A space may be a bare name or an array led by its family name: [/DeviceRGB] is
            // reported, but [/Indexed /DeviceRGB ...] is not, as its first name is Indexed.
            if (name == nullptr)
                if (const auto* array = space.if_array(); array != nullptr && !array->empty())
                    name = array->front().if_name();
            if (name == nullptr) continue;
            if (*name != "DeviceRGB" && *name != "DeviceCMYK" && *name != "DeviceGray") continue;
            // Keys are raw bytes that need not be valid UTF-8, hence the conversion before they
            // become part of the text.
            found.emplace_back(id, folivane_support::text::lossy_utf8(entry.key) + "=" + *name);
        }
    }
    return found;
}

}  // namespace pdf_manip::pdfa_colorspace
