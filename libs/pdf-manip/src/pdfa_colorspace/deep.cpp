// Device colour that the default colour spaces cannot cover: a DefaultRGB or
// DefaultCMYK in resources only changes colour that content selects by name,
// so a shading, a transparency group, an image, a pattern or a DeviceN space
// that names DeviceRGB or DeviceCMYK itself gets a reference to the run's
// ICC-based array instead. DeviceGray stays: the gray default and the output
// intent cover it everywhere.
//
// Each pass takes the object ids afresh and looks every object up again, so
// a later pass sees what an earlier one changed.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

// The run's array for a device name; none for any other name or when the
// run made no array of that family.
std::optional<Object> replacement_for(std::string_view name, const ColorRunState& state) {
    // An array id becomes a reference here, so one ICC-based array serves all the places that
    // named the device space. DeviceGray and names of other families fall through to none, which
    // callers take as "leave the entry alone".
    if (name == "DeviceRGB" && state.rgb_space) return Object(*state.rgb_space);
    if (name == "DeviceCMYK" && state.cmyk_space) return Object(*state.cmyk_space);
    return std::nullopt;
}

// A Name, or a reference to an object that is a Name.
std::optional<std::string> resolved_name(const Document& document, const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* name = value->if_name()) return *name;
    if (const auto* ref = value->if_reference()) {
        const auto it = document.objects.find(*ref);
        // One reference is followed and no more: a reference that leads to another reference, or
        // to a missing object, gives no name. The name is returned as a copy, so the caller may
        // overwrite the entry it came from.
        if (it != document.objects.end())
            if (const std::string* name = it->second.if_name()) return *name;
    }
    return std::nullopt;
}

// Stricter than resolved_name: a reference gives none, even when the object behind it is a Name.
std::optional<std::string> direct_name(const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (const std::string* name = value->if_name()) return *name;
    return std::nullopt;
}

// Sets `key` of `dict` to the run's array when `name` is a device name.
void replace_in(Dictionary& dict, std::string_view key, const std::optional<std::string>& name,
                const ColorRunState& state) {
    // A ColorSpace that an earlier pass replaced is now a reference to an array. It yields no
    // name, so running a second pass over the same dictionary changes nothing.
    if (!name) return;
    if (auto value = replacement_for(*name, state)) dict.set(key, std::move(*value));
}

// Type is optional in a pattern dictionary, so the presence of PatternType is enough by itself.
bool is_pattern(const Dictionary& dict) { return get_name(dict, "Type") == "Pattern" || dict.has("PatternType"); }

// A DeviceN space is [family, colorant names, alternate, tint transform] with an optional fifth
// element, the attributes. The size check lets callers index elements 1 to 3 without a test of
// their own; element 4 still needs one.
bool is_devicen(const Array& array) {
    if (array.size() < 4) return false;
    const std::string* family = array[0].if_name();
    return family != nullptr && (*family == "DeviceN" || *family == "NChannel");
}

// The result points into the document, or is null when there is no dictionary after at most one
// reference. Callers that go on to add objects or write the entry back copy the dictionary first.
const Dictionary* dict_at(const Document& document, const Object* value) {
    if (value == nullptr) return nullptr;
    if (const Dictionary* d = value->if_dict()) return d;
    if (const auto* ref = value->if_reference()) {
        const auto it = document.objects.find(*ref);
        if (it != document.objects.end()) return it->second.if_dict();
    }
    return nullptr;
}

// Covers the structures reachable from an object without a further lookup: shadings as
// dictionaries or streams, shadings written inside a shading pattern, and the groups, patterns and
// images held by streams.
void pass_direct_structures(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        if (Dictionary* dict = it->second.if_dict()) {
            if (dict->has("ShadingType"))
                replace_in(*dict, "ColorSpace", resolved_name(document, dict->find("ColorSpace")), state);
            // PatternType 2 is a shading pattern. A shading written inside it has no object id, so
            // the ShadingType test above cannot meet it; a shading behind a reference is visited
            // under its own id instead.
            if (const Object* type = dict->find("PatternType");
                type != nullptr && type->if_integer() && *type->if_integer() == 2) {
                if (Object* shading = dict->find_mut("Shading"); shading != nullptr && shading->is_dict()) {
                    const auto name = resolved_name(document, shading->if_dict()->find("ColorSpace"));
                    replace_in(*shading->if_dict(), "ColorSpace", name, state);
                }
            }
            continue;
        }
        Stream* stream = it->second.if_stream();
        if (stream == nullptr) continue;
        Dictionary& dict = stream->dict;
        if (dict.has("ShadingType"))
            replace_in(dict, "ColorSpace", resolved_name(document, dict.find("ColorSpace")), state);
        // A group behind a reference is left to pass_indirect_groups, because changing it means
        // changing another object of the map.
        if (Object* group = dict.find_mut("Group"); group != nullptr && group->is_dict()) {
            const auto name = resolved_name(document, group->if_dict()->find("CS"));
            replace_in(*group->if_dict(), "CS", name, state);
        }
        if (is_pattern(dict)) replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
        if (get_name(dict, "Subtype") == "Image")
            replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
    }
}

// Starts from the streams that point to a group, since a group dictionary carries nothing this
// code could recognise it by alone. When several streams share one group, the first visit replaces
// CS and the later ones find no device name there.
void pass_indirect_groups(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_stream()) continue;
        const Object* group = it->second.if_stream()->dict.find("Group");
        if (group == nullptr || !group->is_reference()) continue;
        const auto target = document.objects.find(*group->if_reference());
        if (target == document.objects.end() || !target->second.is_dict()) continue;
        const auto name = resolved_name(document, target->second.if_dict()->find("CS"));
        replace_in(*target->second.if_dict(), "CS", name, state);
    }
}

// The dictionary counterpart of the pattern test that pass_direct_structures makes on streams.
void pass_pattern_dicts(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        if (Dictionary* dict = it->second.if_dict(); dict != nullptr && is_pattern(*dict))
            replace_in(*dict, "ColorSpace", direct_name(dict->find("ColorSpace")), state);
    }
}

void pass_devicen_spaces(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        Array* array = it->second.if_array();
        if (array == nullptr || !is_devicen(*array)) continue;
        // Element 2 is the alternate space. [/DeviceN [/Gold] /DeviceCMYK 7 0 R] gets a reference
        // in place of /DeviceCMYK, while the tint transform stays, because an ICC-based CMYK space
        // takes the same four components.
        if (const auto name = resolved_name(document, &(*array)[2]))
            if (auto value = replacement_for(*name, state)) (*array)[2] = std::move(*value);
        if (array->size() < 5) continue;
        // Attributes or process dictionaries of their own are objects that
        // the next two passes reach.
        Dictionary* attributes = (*array)[4].if_dict();
        if (attributes == nullptr) continue;
        Object* process = attributes->find_mut("Process");
        if (process == nullptr || !process->is_dict()) continue;
        const auto name = direct_name(process->if_dict()->find("ColorSpace"));
        replace_in(*process->if_dict(), "ColorSpace", name, state);
    }
}

// Reaches attributes dictionaries that are objects of their own and hold their Process dictionary
// inline.
void pass_direct_process(Document& document, const ColorRunState& state) {
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        Object* process = it->second.if_dict()->find_mut("Process");
        if (process == nullptr || !process->is_dict()) continue;
        const auto name = direct_name(process->if_dict()->find("ColorSpace"));
        replace_in(*process->if_dict(), "ColorSpace", name, state);
    }
}

// The targets are gathered before anything is changed, and the set makes a Process dictionary that
// several attributes share come up once.
void pass_indirect_process(Document& document, const ColorRunState& state) {
    std::set<ObjectId> targets;
    for (const auto& [id, object] : document.objects)
        if (const Dictionary* dict = object.if_dict())
            if (const Object* process = dict->find("Process"); process != nullptr && process->is_reference())
                targets.insert(*process->if_reference());
    for (const ObjectId target : targets) {
        const auto it = document.objects.find(target);
        if (it == document.objects.end() || !it->second.is_dict()) continue;
        Dictionary& dict = *it->second.if_dict();
        replace_in(dict, "ColorSpace", direct_name(dict.find("ColorSpace")), state);
    }
}

// Colorants that get no Separation entry in pass_devicen_colorants: the four process inks and the
// two reserved names. The comparison is exact, so a colorant named "cyan" counts as a spot.
constexpr std::string_view kProcessColorants[] = {"Cyan", "Magenta", "Yellow", "Black", "None", "All"};

std::optional<double> number_of(const Object& value) {
    if (const auto* i = value.if_integer()) return static_cast<double>(*i);
    if (const auto* r = value.if_real()) return *r;
    return std::nullopt;
}

// The numbers of an array entry of `dict`; none when it is absent or holds
// anything else.
std::optional<std::vector<double>> numbers_at(const Document& document, const Dictionary& dict, std::string_view key) {
    // The array may sit behind one reference, but its items must be direct numbers: a single item
    // of another kind rejects the whole array. An empty array gives an empty vector, not none, so
    // callers check the length as well.
    const Object* value = dict.find(key);
    if (value != nullptr && value->is_reference()) {
        const auto it = document.objects.find(*value->if_reference());
        value = it == document.objects.end() ? nullptr : &it->second;
    }
    if (value == nullptr || !value->is_array()) return std::nullopt;
    std::vector<double> out;
    for (const Object& item : *value->if_array()) {
        const auto number = number_of(item);
        if (!number) return std::nullopt;
        out.push_back(*number);
    }
    return out;
}

Array number_array(std::span<const double> values) {
    Array out;
    for (const double v : values) {
        if (v == static_cast<double>(static_cast<std::int64_t>(v)))
            out.push_back(Object(static_cast<std::int64_t>(v)));
        else
            out.push_back(Object::real(v));
    }
    return out;
}

// What a DeviceN tint transform receives for a colorant the Separation does
// not paint: 0, clipped to that input's domain as the function would clip it.
double absent_input(const std::vector<double>& domain, std::size_t input) {
    // The domain [0 1] gives 0, while [0.2 1] gives 0.2. The caller must have checked that the
    // domain holds a pair for this input; for_colorant does so before it calls either builder.
    return std::clamp(0.0, domain[2 * input], domain[2 * input + 1]);
}

std::string format_number(double v) {
    if (v == static_cast<double>(static_cast<std::int64_t>(v))) return std::to_string(static_cast<std::int64_t>(v));
    // std::to_string writes six decimals and no exponent, which suits a calculator program: 0.25
    // is first 0.250000 and is then trimmed to 0.25.
    std::string text = std::to_string(v);
    while (!text.empty() && text.back() == '0') text.pop_back();
    return text;
}

// A calculator function of the one tint: the other inputs pushed around it,
// then the DeviceN program itself, whose braces are dropped because a
// calculator program cannot call another one.
std::optional<Object> single_input_calculator(const Document& document, const Stream& tint, std::size_t index,
                                              std::size_t count, const std::vector<double>& domain) {
    // A stream that cannot be decoded gives none, as do the checks below, and for_colorant then
    // hands back the tint it was given.
    const auto program = document.decode_stream(tint, std::nullopt, false);
    if (!program) return std::nullopt;
    std::string_view body(reinterpret_cast<const char*>(program->data()), program->size());
    // The first opening and the last closing brace delimit the program, so braces of inner if and
    // ifelse blocks stay part of the body. The two checks further down allow nothing but white
    // space outside them; a leading comment, for instance, gives none.
    const auto first = body.find('{');
    const auto last = body.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || last <= first) return std::nullopt;
    if (body.find_first_not_of(" \t\r\n\f", 0) != first) return std::nullopt;
    if (body.find_first_not_of(" \t\r\n\f", last + 1) != std::string_view::npos) return std::nullopt;
    std::string composed = "{ ";
    // Inputs before the tint: each pushed under it.
    for (std::size_t input = 0; input < index; ++input)
        composed += format_number(absent_input(domain, input)) + " exch ";
    // Inputs after the tint are pushed on top of it. For the middle one of three colorants with
    // domains [0 1] the program starts "0 exch 0": the stack goes from t to t 0, to 0 t, to 0 t 0,
    // which is the order the DeviceN body expects.
    for (std::size_t input = index + 1; input < count; ++input)
        composed += format_number(absent_input(domain, input)) + " ";
    composed.append(body.substr(first + 1, last - first - 1));
    composed += " }";
    // The dictionary is built afresh and not copied from the tint, whose filter entries describe
    // its encoded bytes and would not fit the plain program stored here. Domain shrinks to the
    // pair of the one remaining input; Range stays because the outputs are the same.
    Dictionary dict;
    dict.set("FunctionType", Object(4));
    dict.set("Domain", Object(number_array(std::span(domain).subspan(2 * index, 2))));
    if (const Object* range = tint.dict.find("Range")) dict.set("Range", *range);
    Stream stream(std::move(dict), Bytes());
    stream.set_plain_content(Bytes(composed.begin(), composed.end()));
    return Object(std::move(stream));
}

// A sampled function of the one tint: the samples of the DeviceN table along
// the tint's axis, the other axes held where their absent inputs fall (a
// blend of the two nearest samples when that is between two).
std::optional<Object> single_input_sampled(const Document& document, const Stream& tint, std::size_t index,
                                           std::size_t count, const std::vector<double>& domain) {
    const auto size = numbers_at(document, tint.dict, "Size");
    const auto range = numbers_at(document, tint.dict, "Range");
    const Object* bits_value = tint.dict.find("BitsPerSample");
    const auto bits = bits_value != nullptr ? number_of(*bits_value) : std::nullopt;
    // Size must name one axis per colorant, and Range one pair per output. The indexing below
    // relies on both.
    if (!size || size->size() != count || !range || range->size() < 2 || range->size() % 2 != 0 || !bits)
        return std::nullopt;
    const int bps = static_cast<int>(*bits);
    // These are the sample widths that the PDF format allows for a sampled function.
    if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32)
        return std::nullopt;
    const std::size_t outputs = range->size() / 2;
    std::vector<std::size_t> sizes;
    for (const double v : *size) {
        if (v < 1 || v > 65536 || v != static_cast<double>(static_cast<std::int64_t>(v))) return std::nullopt;
        sizes.push_back(static_cast<std::size_t>(v));
    }
    std::vector<double> encode;
    // An Encode array of the wrong length is treated like a missing one. The default maps each
    // domain onto the full axis, so sizes 5 and 3 give [0 4 0 2].
    if (auto given = numbers_at(document, tint.dict, "Encode"); given && given->size() == 2 * count) {
        encode = *given;
    } else {
        for (const std::size_t n : sizes) encode.insert(encode.end(), {0.0, static_cast<double>(n - 1)});
    }
    std::size_t total = outputs;
    for (const std::size_t n : sizes) {
        // Dividing before multiplying keeps the product from overflowing and caps the table at
        // 2^28 values, outputs included. Two axes of 256 with four outputs make 262144 values and
        // pass.
        if (total > (std::size_t{1} << 28) / n) return std::nullopt;
        total *= n;
    }
    const auto data = document.decode_stream(tint, std::nullopt, false);
    // With this length check, a position below total can be read without a bounds test. Samples
    // are packed without padding between them, so the comparison is made in bits.
    if (!data || data->size() * 8 < total * static_cast<std::size_t>(bps)) return std::nullopt;
    // Reads one sample with the high bit first. At 12 bits, position 1 starts at bit 12: the low
    // half of byte 1 followed by the whole of byte 2.
    const auto sample = [&](std::size_t position) {
        std::uint64_t value = 0;
        std::size_t bit = position * static_cast<std::size_t>(bps);
        for (int taken = 0; taken < bps; ++taken, ++bit)
            value = (value << 1) | (((*data)[bit / 8] >> (7 - bit % 8)) & 1u);
        return static_cast<double>(value);
    };

    // Where each held axis falls in the table: the lower sample and the
    // weight of the upper one.
    std::vector<std::size_t> lower(count, 0);
    std::vector<double> weight(count, 0.0);
    for (std::size_t axis = 0; axis < count; ++axis) {
        if (axis == index) continue;
        const double x = absent_input(domain, axis);
        const double d0 = domain[2 * axis], d1 = domain[2 * axis + 1];
        // Maps the held input from its domain to a table coordinate. A domain of zero width takes
        // the start of Encode, since the slope would divide by zero. With domain [0 1] and Encode
        // [0.5 4], the input 0 lands on 0.5: lower sample 0, weight 0.5.
        double e = d1 == d0 ? encode[2 * axis]
                            : encode[2 * axis] + (x - d0) * (encode[2 * axis + 1] - encode[2 * axis]) / (d1 - d0);
        e = std::clamp(e, 0.0, static_cast<double>(sizes[axis] - 1));
        lower[axis] = static_cast<std::size_t>(std::floor(e));
        weight[axis] = e - static_cast<double>(lower[axis]);
        // The last sample of an axis has no upper neighbour. A zero weight makes the corner loop
        // drop that corner before it reads a sample.
        if (lower[axis] + 1 >= sizes[axis]) weight[axis] = 0.0;
    }
    // The first input varies fastest in the table, so sizes 5, 3 and 2 give strides 1, 5 and 15.
    std::vector<std::size_t> stride(count, 1);
    for (std::size_t axis = 1; axis < count; ++axis) stride[axis] = stride[axis - 1] * sizes[axis - 1];

    const std::uint64_t top = bps == 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << bps) - 1;
    // Rounded up to whole bytes: three 12-bit samples of one output take 36 bits and so 5 bytes.
    // The zero fill matters because the writing loop below sets one bits and leaves zero bits
    // untouched.
    Bytes packed((sizes[index] * outputs * static_cast<std::size_t>(bps) + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::size_t k = 0; k < sizes[index]; ++k) {
        for (std::size_t out = 0; out < outputs; ++out) {
            // Every corner of the held axes' cell, weighted; one corner when
            // every held axis falls on a sample.
            double value = 0.0;
            // One corner for each choice of lower or upper sample on the held axes, so three
            // colorants give four corners.
            const std::size_t corners = std::size_t{1} << (count - 1);
            for (std::size_t corner = 0; corner < corners; ++corner) {
                double w = 1.0;
                std::size_t position = k * stride[index];
                std::size_t held = 0;
                // The counter held numbers the held axes without the tint's own, so the bits of
                // corner line up with them whatever index is. With weights 0.5 and 0, corners 0
                // and 1 count half each, and corners 2 and 3 drop out as soon as their product is
                // zero.
                for (std::size_t axis = 0; axis < count && w != 0.0; ++axis) {
                    if (axis == index) continue;
                    const bool upper = (corner >> held++) & 1u;
                    w *= upper ? weight[axis] : 1.0 - weight[axis];
                    position += (lower[axis] + (upper ? 1 : 0)) * stride[axis];
                }
                if (w != 0.0) value += w * sample(position * outputs + out);
            }
            // Blending happens on raw sample values, before Decode. Decode is linear, so it can be
            // copied unchanged and gives the same colour as blending decoded values would.
            const auto rounded =
                static_cast<std::uint64_t>(std::clamp(std::round(value), 0.0, static_cast<double>(top)));
            for (int b = bps - 1; b >= 0; --b, ++bit)
                if ((rounded >> b) & 1u) packed[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
        }
    }
    Dictionary dict;
    dict.set("FunctionType", Object(0));
    dict.set("Domain", Object(number_array(std::span(domain).subspan(2 * index, 2))));
    dict.set("Range", Object(number_array(*range)));
    dict.set("Size", Object(Array{Object(static_cast<std::int64_t>(sizes[index]))}));
    dict.set("BitsPerSample", Object(static_cast<std::int64_t>(bps)));
    // The tint's axis keeps its length and sample positions, so its own Encode pair still fits.
    // Decode and Order are copied when present; without Decode the function falls back to Range,
    // as the original table did.
    dict.set("Encode", Object(number_array(std::span(encode).subspan(2 * index, 2))));
    if (auto decode = numbers_at(document, tint.dict, "Decode")) dict.set("Decode", Object(number_array(*decode)));
    if (const Object* order = tint.dict.find("Order")) dict.set("Order", *order);
    Stream stream(std::move(dict), Bytes());
    stream.set_plain_content(std::move(packed));
    return Object(std::move(stream));
}

}  // namespace

// Turns a tint transform of count inputs into a function of the single input at index and returns
// a reference to it. A lone colorant needs no change, and wherever no such function can be made
// the given tint comes back as it is.
Object ColorantTints::for_colorant(const Object& tint, std::size_t index, std::size_t count) {
    if (count <= 1 || !tint.is_reference()) return tint;
    const ObjectId tint_id = *tint.if_reference();
    const auto key = std::make_pair(tint_id, index);
    // Spaces that share a tint transform and have a spot at the same place share one made
    // function, so the document does not grow with each space.
    if (const auto made = made_.find(key); made != made_.end()) return Object(made->second);
    const auto it = document_.objects.find(tint_id);
    if (it == document_.objects.end() || !it->second.is_stream()) return tint;
    const Stream& stream = *it->second.if_stream();
    const auto domain = numbers_at(document_, stream.dict, "Domain");
    const Object* type_value = stream.dict.find("FunctionType");
    const double type = type_value != nullptr ? number_of(*type_value).value_or(-1.0) : -1.0;
    // Both builders index the domain by colorant without further checks, so its length has to
    // match the number of colorants exactly.
    if (!domain || domain->size() != 2 * count) return tint;
    std::optional<Object> single;
    if (type == 4) single = single_input_calculator(document_, stream, index, count, *domain);
    if (type == 0) single = single_input_sampled(document_, stream, index, count, *domain);
    if (!single) return tint;
    // The new function is complete before it is added, so nothing reads the source stream or its
    // dictionary once the object map has changed.
    const ObjectId made = document_.add_object(std::move(*single));
    made_.emplace(key, made);
    return Object(made);
}

namespace {

// Adds a Separation entry for every spot name `colorants` lacks; whether any
// was added. `spots` holds each spot's name and its place among the
// space's `count` colorants.
bool extend_colorants(Dictionary& colorants, const std::vector<std::pair<std::string, std::size_t>>& spots,
                      std::size_t count, const Object& alternate, const Object& tint, ColorantTints& tints) {
    bool added = false;
    for (const auto& [spot, index] : spots) {
        // An entry the document already has is kept. This also covers a spot listed twice: the
        // second occurrence finds the entry made for the first.
        if (colorants.has(spot)) continue;
        colorants.set(spot, Object(Array{Object::name("Separation"), Object::name(spot), alternate,
                                         tints.for_colorant(tint, index, count)}));
        added = true;
    }
    return added;
}

void pass_devicen_colorants(Document& document) {
    // One instance for the whole pass, so made functions are reused across spaces. The loop runs
    // over ids taken beforehand and so does not visit the functions it adds.
    ColorantTints tints(document);
    for (const ObjectId id : object_ids(document)) {
        const auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        const Array* found = it->second.if_array();
        if (found == nullptr || !is_devicen(*found) || !(*found)[1].is_array()) continue;
        std::vector<std::pair<std::string, std::size_t>> spots;
        const std::size_t count = (*found)[1].if_array()->size();
        // The index counts all colorants, process inks included, because the tint transform takes
        // its inputs by position. [/Cyan /Gold /Black] gives the one spot Gold with index 1 and
        // count 3.
        for (std::size_t index = 0; index < count; ++index) {
            const std::string* name = (*(*found)[1].if_array())[index].if_name();
            if (name == nullptr) continue;
            if (std::find(std::begin(kProcessColorants), std::end(kProcessColorants), *name) !=
                std::end(kProcessColorants))
                continue;
            spots.emplace_back(*name, index);
        }
        if (spots.empty()) continue;
        // Taken as copies, because making tint functions adds objects to the document and the
        // array itself may be changed below.
        const Object alternate = (*found)[2];
        const Object tint = (*found)[3];

        if (found->size() >= 5 && (*found)[4].is_reference()) {
            const ObjectId attributes_id = *(*found)[4].if_reference();
            const auto attributes = document.objects.find(attributes_id);
            if (attributes == document.objects.end() || !attributes->second.is_dict()) continue;
            const Dictionary* existing = dict_at(document, attributes->second.if_dict()->find("Colorants"));
            // The entries go into a copy that is then stored inline in the attributes. A Colorants
            // dictionary behind a reference thus stays as it was for others that use it. When two
            // spaces share the attributes, the second adds just the spots still missing.
            Dictionary colorants = existing != nullptr ? *existing : Dictionary();
            if (!extend_colorants(colorants, spots, count, alternate, tint, tints)) continue;
            document.objects.at(attributes_id).if_dict()->set("Colorants", Object(std::move(colorants)));
            continue;
        }
        Array& array = *document.objects.at(id).if_array();
        // A space without attributes gets them as its fifth element, holding nothing but
        // Colorants.
        if (array.size() == 4) {
            Dictionary colorants;
            extend_colorants(colorants, spots, count, alternate, tint, tints);
            array.push_back(Object(Dictionary{{"Colorants", Object(std::move(colorants))}}));
            continue;
        }
        // A direct attributes dictionary needs its spot colorants listed as
        // much as an indirect one does; a reader cannot print the spots
        // without them.
        Dictionary* attributes = array[4].if_dict();
        if (attributes == nullptr) continue;
        const Dictionary* existing = dict_at(document, attributes->find("Colorants"));
        Dictionary colorants = existing != nullptr ? *existing : Dictionary();
        if (extend_colorants(colorants, spots, count, alternate, tint, tints))
            array[4].if_dict()->set("Colorants", Object(std::move(colorants)));
    }
}

}  // namespace

// The colorants pass has to come after pass_devicen_spaces: it copies the alternate space into
// each Separation it makes, and would otherwise copy a device name that no later pass replaces.
void fix_device_colorspaces_in_deep_structures(Document& document, const ColorRunState& state) {
    pass_direct_structures(document, state);
    pass_indirect_groups(document, state);
    pass_pattern_dicts(document, state);
    pass_devicen_spaces(document, state);
    pass_direct_process(document, state);
    pass_indirect_process(document, state);
    pass_devicen_colorants(document);
}

}  // namespace pdf_manip::pdfa_colorspace
