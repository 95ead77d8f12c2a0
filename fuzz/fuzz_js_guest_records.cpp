// Arbitrary bytes read as each layout that crosses the JavaScript guest's
// boundary: native arguments, native results, call arguments and result
// records. Every decoder answers a value or its error text; none reads past
// the bytes it was given (AddressSanitizer); and what decodes encodes back to
// bytes that decode to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "xfa_js_sandboxed/engine/wasm/records.hpp"

using namespace xfa_js_sandboxed::engine;
using namespace xfa_js_sandboxed::engine::wasm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    if (auto args = decode_native_args(bytes)) {
        auto again = decode_native_args(encode_native_args(*args));
        if (!again || again->size() != args->size()) std::abort();
    } else if (args.error() != "malformed native arguments") {
        std::abort();
    }
    const Ret ret = decode_native_result(bytes);
    if (!(decode_native_result(encode_native_result(ret)) == ret)) std::abort();
    if (auto in = decode_call_args(bytes)) {
        if (!(decode_call_args(encode_call_args(*in)) == *in)) std::abort();
    } else if (in.error() != "malformed call arguments" && in.error() != "too many arguments") {
        std::abort();
    }
    if (auto out = decode_result_record(bytes)) {
        // NaN never equals itself; compare the record bytes instead.
        if (encode_result_record(*decode_result_record(encode_result_record(*out))) != encode_result_record(*out)) {
            std::abort();
        }
    } else if (out.error().message != MALFORMED_RESULT) {
        // An error record: its message comes back through the encoder unchanged.
        auto again = decode_result_record(encode_error_record(out.error().message));
        if (again || again.error() != out.error()) std::abort();
    }
    return 0;
}
