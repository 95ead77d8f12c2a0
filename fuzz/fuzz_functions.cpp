// PDF functions and colour spaces under arbitrary input. The first byte
// chooses the mode:
//   0: the rest is a calculator program, parsed and run;
//   otherwise the rest is a small document: object bodies separated by
//   "endobj", numbered from 1. Object 1 is built as a function and as a
//   colour space (object 2 as well when the mode byte is odd); whatever is
//   built is evaluated and converted with values taken from the mode byte and
//   the input's last bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_interpret/color.hpp"
#include "pdf_interpret/function.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/xref.hpp"

using namespace pdf_interpret;
using pdf_syntax::object::Object;
using pdf_syntax::object::ObjectIdentifier;

namespace {

// Inputs for evaluation: the usual range, its edges and the awkward values.
float value_of(std::uint8_t b) {
    switch (b % 16) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return -2147483648.0f;
        case 4:
            return 1e30f;
        default:
            return (static_cast<float>(b) - 64.0f) / 96.0f;
    }
}

std::vector<float> values_from(std::span<const std::uint8_t> tail, std::size_t count) {
    std::vector<float> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(value_of(tail.empty() ? 0 : tail[i % tail.size()]));
    return out;
}

void exercise_function(const function::Function& f, std::span<const std::uint8_t> tail, std::uint8_t mode) {
    for (std::size_t inputs = 0; inputs <= 4u + (mode % 4); ++inputs) {
        const auto values = values_from(tail.subspan(std::min(inputs, tail.size())), inputs);
        (void)f.eval(function::Values(values.begin(), values.end()));
    }
}

void exercise_space(const color::ColorSpace& cs, std::span<const std::uint8_t> tail) {
    const std::size_t n = cs.num_components();
    (void)cs.initial_color();
    (void)cs.default_decode_arr(8);
    for (std::size_t colors : {std::size_t{1}, std::size_t{3}}) {
        const auto values = values_from(tail, n * colors + (tail.empty() ? 0 : tail[0] % 2));
        std::vector<std::uint8_t> out(3 * colors);
        (void)cs.convert_f32(values, out, false);
        (void)cs.convert_f32(values, out, true);
        (void)cs.to_rgba(std::span(values).first(std::min(values.size(), n)), 0.5f, false);
        std::vector<std::uint8_t> bytes(n * colors);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = tail.empty() ? 0 : tail[i % tail.size()];
        (void)cs.convert_u8(bytes, out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::span<const std::uint8_t> tail = rest.last(std::min<std::size_t>(rest.size(), 16));

    if (mode == 0) {
        auto f = function::type4::Type4::from_program(rest, function::Clamper({{-1.0f, 1.0f}, {0.0f, 10.0f}}, {}));
        if (f) {
            function::Function handle(std::move(*f));
            exercise_function(handle, tail, mode);
        }
        return 0;
    }

    // The document: "N 0 obj" BODY "endobj" for each body in turn.
    const std::string_view input(reinterpret_cast<const char*>(rest.data()), rest.size());
    std::string text = "%PDF-1.7\n";
    pdf_syntax::xref::MapRepr map;
    int number = 1;
    for (std::size_t at = 0; at <= input.size() && number <= 64; ++number) {
        std::size_t end = input.find("endobj", at);
        if (end == std::string_view::npos) end = input.size();
        map.map.insert_or_assign(ObjectIdentifier{number, 0}, pdf_syntax::xref::EntryType::normal(text.size()));
        text += std::to_string(number) + " 0 obj\n";
        text += input.substr(at, end - at);
        text += "\nendobj\n";
        at = end + 6;
    }
    pdf_syntax::PdfLimits limits;
    limits.max_decoded_stream_size = 1 << 20;
    const auto xref = pdf_syntax::xref::XRef::from_map(pdf_syntax::SharedBytes::copy_of(text), std::move(map), limits);
    const cache::Cache cache;
    const interpret::WarningSink sink([](const interpret::InterpreterWarning&) {});

    for (int n = 1; n <= ((mode & 1) ? 2 : 1); ++n) {
        auto object = xref.get<Object>(ObjectIdentifier{n, 0});
        if (!object) continue;
        if (auto f = function::Function::new_with_sink(*object, sink)) exercise_function(*f, tail, mode);
        if (auto cs = color::ColorSpace::create(*object, cache, sink)) exercise_space(*cs, tail);
    }
    return 0;
}
