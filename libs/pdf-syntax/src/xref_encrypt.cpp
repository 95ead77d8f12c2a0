#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pdf_syntax/crypto/encryption_dict.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_syntax::crypto {

namespace {

using object::Dict;

std::optional<std::string> name_of(const Dict& dict, std::string_view key) {
    auto name = dict.get<object::Name>(key);
    if (!name) return std::nullopt;
    return std::string(name->as_str());
}

std::optional<std::vector<std::uint8_t>> bytes_of(const Dict& dict, std::string_view key) {
    auto s = dict.get<object::String>(key);
    if (!s) return std::nullopt;
    const Bytes b = s->as_bytes();
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace

EncryptionDict encryption_dict_from(const Dict& dict) {
    EncryptionDict out;
    out.filter = name_of(dict, "Filter");
    // The integer readers follow the number rules: a real is truncated toward
    // zero and a value outside the type's range reads as nothing.
    out.v = dict.get<std::uint8_t>("V");
    out.r = dict.get<std::uint8_t>("R");
    out.length = dict.get<std::uint16_t>("Length");
    out.encrypt_metadata = dict.get<bool>("EncryptMetadata");
    out.o = bytes_of(dict, "O");
    out.u = bytes_of(dict, "U");
    out.oe = bytes_of(dict, "OE");
    out.ue = bytes_of(dict, "UE");
    out.p = dict.get<std::int64_t>("P");
    if (auto cf = dict.get<Dict>("CF")) {
        // In the order the keys are written: of two keys with the same text
        // (possible only for keys that are not UTF-8) the later one counts.
        std::vector<std::pair<std::size_t, object::Name>> keys;
        for (const auto& [key, offset] : cf->offsets()) keys.emplace_back(offset, key);
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [offset, key] : keys) {
            auto filter = cf->get<Dict>(key);
            if (!filter) continue;
            out.cf.push_back(EncryptionDict::CryptFilterEntry{std::string(key.as_str()), name_of(*filter, "CFM")});
        }
    }
    out.stm_f = name_of(dict, "StmF");
    out.str_f = name_of(dict, "StrF");
    return out;
}

}  // namespace pdf_syntax::crypto
