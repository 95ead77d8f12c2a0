// Builds small Type 1 font programs in code for the reader tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folivane_font_test::type1 {

using Bytes = std::vector<std::uint8_t>;

// Assembles a Type 1 font in memory: a clear header, an eexec-encrypted private part and a trailer
// of zeros. Glyph and subroutine programs are chained together with Charstring, stored as Bytes in
// a Type1Spec, and passed to build_type1. The same cipher runs twice on them, first over each
// charstring with key 4330 and then over the whole private part with key 55665. Each cipher byte
// feeds the next key, so bytes must be encrypted in file order; the largest product, 65790 * 52845
// + 22719, still fits 32 bits before the mask.
inline Bytes encrypt(const Bytes& plain, std::uint16_t key) {
    Bytes out;
    std::uint32_t r = key;
    for (std::uint8_t p : plain) {
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
        out.push_back(c);
    }
    return out;
}

// A Type 1 charstring assembler.
class Charstring {
public:
    // Picks the shortest charstring number form for v. For example, 100 becomes the single byte
    // 239, 1000 becomes 250 124, and -1000 becomes 254 124.
    Charstring& n(std::int32_t v) {
        if (v >= -107 && v <= 107) {
            bytes_.push_back(static_cast<std::uint8_t>(v + 139));
        } else if (v >= 108 && v <= 1131) {
            const int w = v - 108;
            bytes_.push_back(static_cast<std::uint8_t>(247 + w / 256));
            bytes_.push_back(static_cast<std::uint8_t>(w % 256));
        } else if (v <= -108 && v >= -1131) {
            const int w = -v - 108;
            bytes_.push_back(static_cast<std::uint8_t>(251 + w / 256));
            bytes_.push_back(static_cast<std::uint8_t>(w % 256));
        } else {
            // Five-byte form, high byte first: 2000 becomes 255 0 0 7 208. The unsigned copy keeps
            // the two's complement bits of negative values.
            const auto u = static_cast<std::uint32_t>(v);
            bytes_.push_back(255);
            for (int s = 24; s >= 0; s -= 8) bytes_.push_back(static_cast<std::uint8_t>(u >> s));
        }
        return *this;
    }
    Charstring& ns(std::initializer_list<std::int32_t> values) {
        for (auto v : values) n(v);
        return *this;
    }
    Charstring& op(std::uint8_t code) {
        bytes_.push_back(code);
        return *this;
    }
    // Takes the codes of the escaped group only. The two groups overlap: 6 is HLINETO through op
    // but SEAC here.
    Charstring& op2(std::uint8_t code) {
        bytes_.push_back(12);
        bytes_.push_back(code);
        return *this;
    }
    // Appends bytes unchecked, so tests can also write sequences the other methods would not
    // produce.
    Charstring& raw(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    // Implicit, so a finished chain can stand directly where a Type1Spec expects Bytes.
    operator Bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

namespace ops {
inline constexpr std::uint8_t HSBW = 13, ENDCHAR = 14, RLINETO = 5, RMOVETO = 21, CALLSUBR = 10, RETURN = 11,
                              CLOSEPATH = 9, HLINETO = 6, VHCURVETO = 30, HMOVETO = 22, VMOVETO = 4;
// Escaped: 12 x.
inline constexpr std::uint8_t SEAC = 6, SBW = 7, DIV = 12, CALLOTHERSUBR = 16, POP = 17, SETCURRENTPOINT = 33;
}  // namespace ops

struct Type1Spec {
    std::string clear = "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding StandardEncoding def\n";
    // Text of the private part before the Subrs (e.g. "/lenIV -1 def").
    std::string private_head;
    std::vector<Bytes> subrs;
    std::string subrs_end = "ND\n";  // what closes the Subrs array
    std::string between;             // text between Subrs and CharStrings
    std::vector<std::pair<std::string, Bytes>> charstrings;
    // Sets only the number of lead bytes; a value other than 4 also needs a matching /lenIV entry
    // in private_head.
    int len_iv = 4;  // as the charstrings are written
    bool encrypt_charstrings = true;
    bool hex = false;
};

inline Bytes build_type1(const Type1Spec& spec) {
    auto text = [](Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    auto encode_cs = [&](const Bytes& plain) {
        // Zero or negative len_iv adds no lead bytes, but encryption still depends on
        // encrypt_charstrings alone.
        Bytes prefixed(static_cast<std::size_t>(spec.len_iv > 0 ? spec.len_iv : 0), 0);
        prefixed.insert(prefixed.end(), plain.begin(), plain.end());
        return spec.encrypt_charstrings ? encrypt(prefixed, 4330) : prefixed;
    };
    Bytes priv;
    text(priv, "dup /Private 8 dict dup begin\n");
    text(priv, spec.private_head);
    if (!spec.subrs.empty()) {
        text(priv, "/Subrs " + std::to_string(spec.subrs.size()) + " array\n");
        for (std::size_t i = 0; i < spec.subrs.size(); ++i) {
            const Bytes cs = encode_cs(spec.subrs[i]);
            // The length counts the lead bytes too: a 5-byte program with len_iv 4 is announced as
            // 9. Exactly one space separates RD from the binary data.
            text(priv, "dup " + std::to_string(i) + " " + std::to_string(cs.size()) + " RD ");
            priv.insert(priv.end(), cs.begin(), cs.end());
            text(priv, " NP\n");
        }
        text(priv, spec.subrs_end);
    }
    text(priv, spec.between);
    text(priv, "2 index /CharStrings " + std::to_string(spec.charstrings.size()) + " dict dup begin\n");
    for (const auto& [name, plain] : spec.charstrings) {
        const Bytes cs = encode_cs(plain);
        text(priv, "/" + name + " " + std::to_string(cs.size()) + " RD ");
        priv.insert(priv.end(), cs.begin(), cs.end());
        text(priv, " ND\n");
    }
    text(priv,
         "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n");

    // Four lead bytes that eexec discards. 'a' encrypts to 0xB8, which is no hex digit, so the
    // binary form cannot be taken for hex.
    Bytes prefixed{'a', 'b', 'c', 'd'};
    prefixed.insert(prefixed.end(), priv.begin(), priv.end());
    const Bytes cipher = encrypt(prefixed, 55665);

    Bytes out;
    text(out, "%!PS-AdobeFont-1.0: Test 001.000\n11 dict begin\n/FontName /Test def\n/PaintType 0 def\n");
    text(out, spec.clear);
    text(out, "currentdict end\ncurrentfile eexec\n");
    if (spec.hex) {
        static const char* digits = "0123456789ABCDEF";
        for (std::size_t i = 0; i < cipher.size(); ++i) {
            out.push_back(static_cast<std::uint8_t>(digits[cipher[i] >> 4]));
            out.push_back(static_cast<std::uint8_t>(digits[cipher[i] & 15]));
            // Breaks the line after every 32 cipher bytes, which is 64 digits.
            if (i % 32 == 31) text(out, "\r\n");
        }
        text(out, "\n");
    } else {
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
    text(out, "\n");
    // The zeros and cleartomark stay outside the encryption; cleartomark removes the mark pushed
    // at the end of the private part.
    for (int i = 0; i < 8; ++i) text(out, "0000000000000000000000000000000000000000000000000000000000000000\n");
    text(out, "cleartomark\n");
    return out;
}

}  // namespace folivane_font_test::type1
