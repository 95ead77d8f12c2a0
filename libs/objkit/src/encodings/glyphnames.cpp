// The glyph-name table: the standard fonts' glyph list, with objkit's
// exceptions read before it, behind one open-addressing index built on the
// first lookup.
#include "folivane_objkit/encodings/glyphnames.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "pdf_standard_fonts/generated.hpp"

namespace folivane_objkit::encodings::glyphnames {

namespace {

// clang-format off
// The PDF/A font code reads TeX's fonts (Computer Modern and the AMS symbol
// fonts) as often as any, so the table knows their glyph names. A name here
// wins over the list; the list's value is noted so that a test holds every
// entry to what the list says.
constexpr std::array<Exception, 225> EXCEPTIONS = {{
    // TeX's math italic calls its curly phi "phi1", where the list reads the
    // name as the straight U+03D5: the name reads as nothing rather than as the
    // wrong letter. The list's value lives on as "phi2" below.
    {"phi1", std::nullopt, 0x03D5},

    // Extension pieces of TeX's delimiters take the character they stand for
    // instead of the list's private-use codes, and the suit signs their white forms
    // (TeX's symbol font draws them outlined); the list's values live on under
    // the names with "2" below.
    {"arrowvertex", 0x2195, 0xF8E6},
    {"braceex", 0x007C, 0xF8F4},
    {"braceleftmid", 0x007C, 0xF8F2},
    {"bracerightmid", 0x2016, 0xF8FD},
    {"parenleftex", 0x007C, 0xF8EC},
    {"parenrightex", 0x007C, 0xF8F7},
    {"diamond", 0x2662, 0x2666},
    {"heart", 0x2661, 0x2665},
    {"dotlessj", 0x0237, 0xF6BE},

    // Second values: the list's value of the names set above.
    {"arrowvertex2", 0xF8E6, std::nullopt},
    {"braceex2", 0xF8F4, std::nullopt},
    {"braceleftmid2", 0xF8F2, std::nullopt},
    {"bracerightmid2", 0xF8FD, std::nullopt},
    {"parenleftex2", 0xF8EC, std::nullopt},
    {"parenrightex2", 0xF8F7, std::nullopt},
    {"diamond2", 0x2666, std::nullopt},
    {"heart2", 0x2665, std::nullopt},
    {"dotlessj2", 0xF6BE, std::nullopt},
    {"phi2", 0x03D5, std::nullopt},
    {"Germandbls2", 0x1E9E, std::nullopt},

    // Delimiter sizes: "big", "Big", "bigg" and "Bigg" of each delimiter. The
    // sized slashes are the division slash; the plain "slash" stays U+002F.
    {"parenleftbig", 0x0028, std::nullopt},
    {"parenleftBig", 0x0028, std::nullopt},
    {"parenleftbigg", 0x0028, std::nullopt},
    {"parenleftBigg", 0x0028, std::nullopt},
    {"parenrightbig", 0x0029, std::nullopt},
    {"parenrightBig", 0x0029, std::nullopt},
    {"parenrightbigg", 0x0029, std::nullopt},
    {"parenrightBigg", 0x0029, std::nullopt},
    {"bracketleftbig", 0x005B, std::nullopt},
    {"bracketleftBig", 0x005B, std::nullopt},
    {"bracketleftbigg", 0x005B, std::nullopt},
    {"bracketleftBigg", 0x005B, std::nullopt},
    {"bracketrightbig", 0x005D, std::nullopt},
    {"bracketrightBig", 0x005D, std::nullopt},
    {"bracketrightbigg", 0x005D, std::nullopt},
    {"bracketrightBigg", 0x005D, std::nullopt},
    {"braceleftbig", 0x007B, std::nullopt},
    {"braceleftBig", 0x007B, std::nullopt},
    {"braceleftbigg", 0x007B, std::nullopt},
    {"braceleftBigg", 0x007B, std::nullopt},
    {"bracerightbig", 0x007D, std::nullopt},
    {"bracerightBig", 0x007D, std::nullopt},
    {"bracerightbigg", 0x007D, std::nullopt},
    {"bracerightBigg", 0x007D, std::nullopt},
    {"angleleftbig", 0x2329, std::nullopt},
    {"angleleftBig", 0x2329, std::nullopt},
    {"angleleftbigg", 0x2329, std::nullopt},
    {"angleleftBigg", 0x2329, std::nullopt},
    {"anglerightbig", 0x232A, std::nullopt},
    {"anglerightBig", 0x232A, std::nullopt},
    {"anglerightbigg", 0x232A, std::nullopt},
    {"anglerightBigg", 0x232A, std::nullopt},
    {"backslashbig", 0x005C, std::nullopt},
    {"backslashBig", 0x005C, std::nullopt},
    {"backslashbigg", 0x005C, std::nullopt},
    {"backslashBigg", 0x005C, std::nullopt},
    {"slashbig", 0x2215, std::nullopt},
    {"slashBig", 0x2215, std::nullopt},
    {"slashbigg", 0x2215, std::nullopt},
    {"slashBigg", 0x2215, std::nullopt},
    {"radicalbig", 0x221A, std::nullopt},
    {"radicalBig", 0x221A, std::nullopt},
    {"radicalbigg", 0x221A, std::nullopt},
    {"radicalBigg", 0x221A, std::nullopt},
    {"ceilingleftbig", 0x2308, std::nullopt},
    {"ceilingleftBig", 0x2308, std::nullopt},
    {"ceilingleftbigg", 0x2308, std::nullopt},
    {"ceilingleftBigg", 0x2308, std::nullopt},
    {"ceilingrightbig", 0x2309, std::nullopt},
    {"ceilingrightBig", 0x2309, std::nullopt},
    {"ceilingrightbigg", 0x2309, std::nullopt},
    {"ceilingrightBigg", 0x2309, std::nullopt},
    {"floorleftbig", 0x230A, std::nullopt},
    {"floorleftBig", 0x230A, std::nullopt},
    {"floorleftbigg", 0x230A, std::nullopt},
    {"floorleftBigg", 0x230A, std::nullopt},
    {"floorrightbig", 0x230B, std::nullopt},
    {"floorrightBig", 0x230B, std::nullopt},
    {"floorrightbigg", 0x230B, std::nullopt},
    {"floorrightBigg", 0x230B, std::nullopt},

    // Operator sizes: "display" and "text" of each large operator.
    {"circledotdisplay", 0x2299, std::nullopt},
    {"circledottext", 0x2299, std::nullopt},
    {"circlemultiplydisplay", 0x2297, std::nullopt},
    {"circlemultiplytext", 0x2297, std::nullopt},
    {"circleplusdisplay", 0x2295, std::nullopt},
    {"circleplustext", 0x2295, std::nullopt},
    {"contintegraldisplay", 0x222E, std::nullopt},
    {"contintegraltext", 0x222E, std::nullopt},
    {"coproductdisplay", 0x2210, std::nullopt},
    {"coproducttext", 0x2210, std::nullopt},
    {"integraldisplay", 0x222B, std::nullopt},
    {"integraltext", 0x222B, std::nullopt},
    {"intersectiondisplay", 0x22C2, std::nullopt},
    {"intersectiontext", 0x22C2, std::nullopt},
    {"logicalanddisplay", 0x22C0, std::nullopt},
    {"logicalandtext", 0x22C0, std::nullopt},
    {"logicalordisplay", 0x22C1, std::nullopt},
    {"logicalortext", 0x22C1, std::nullopt},
    {"productdisplay", 0x220F, std::nullopt},
    {"producttext", 0x220F, std::nullopt},
    {"summationdisplay", 0x2211, std::nullopt},
    {"summationtext", 0x2211, std::nullopt},
    {"uniondisplay", 0x22C3, std::nullopt},
    {"uniontext", 0x22C3, std::nullopt},
    {"unionmultidisplay", 0x228E, std::nullopt},
    {"unionmultitext", 0x228E, std::nullopt},
    {"unionsqdisplay", 0x2294, std::nullopt},
    {"unionsqtext", 0x2294, std::nullopt},

    // Wide accents.
    {"hatwide", 0x0302, std::nullopt},
    {"hatwider", 0x0302, std::nullopt},
    {"hatwiderr", 0x0302, std::nullopt},
    {"tildewide", 0x0303, std::nullopt},
    {"tildewider", 0x0303, std::nullopt},
    {"tildewiderr", 0x0303, std::nullopt},

    // Glyphs with no character: codes in U+D801 to U+D80A, which are no Unicode
    // scalar values and which the PDF/A font code discards.
    {"emptyslot", 0xD801, std::nullopt},
    {"altselector", 0xD802, std::nullopt},
    {"Germandblssmall", 0xD803, std::nullopt},
    {"SSsmall", 0xD803, std::nullopt},
    {"FFsmall", 0xD804, std::nullopt},
    {"FIsmall", 0xD805, std::nullopt},
    {"FLsmall", 0xD806, std::nullopt},
    {"FFIsmall", 0xD807, std::nullopt},
    {"FFLsmall", 0xD808, std::nullopt},
    {"capitalcompwordmark", 0xD809, std::nullopt},
    {"ascendercompwordmark", 0xD80A, std::nullopt},
    // TeX's extension list has the inverted interrobang, so it is a character
    // here, not the placeholder D80B.
    {"interrobangdown", 0x2E18, std::nullopt},

    // Ligatures written with underscores, and the alternative hyphen.
    {"f_f", 0xFB00, std::nullopt},
    {"f_i", 0xFB01, std::nullopt},
    {"f_l", 0xFB02, std::nullopt},
    {"f_f_i", 0xFB03, std::nullopt},
    {"f_f_l", 0xFB04, std::nullopt},
    {"hyphen_alt", 0x2010, std::nullopt},

    // Single names of TeX fonts.
    {"angbracketleft", 0x27E8, std::nullopt},
    {"angbracketright", 0x27E9, std::nullopt},
    {"arrowbothv", 0x2195, std::nullopt},
    {"arrowbt", 0x2193, std::nullopt},
    {"arrowdblbothv", 0x21D5, std::nullopt},
    {"arrowdbltp", 0x21D1, std::nullopt},
    {"arrowdblvertex", 0x21D5, std::nullopt},
    {"arrowleftbothalf", 0x21BD, std::nullopt},
    {"arrowlefttophalf", 0x21BC, std::nullopt},
    {"arrownortheast", 0x2197, std::nullopt},
    {"arrownorthwest", 0x2196, std::nullopt},
    {"arrowrightbothalf", 0x21C1, std::nullopt},
    {"arrowrighttophalf", 0x21C0, std::nullopt},
    {"arrowsoutheast", 0x2198, std::nullopt},
    {"arrowsouthwest", 0x2199, std::nullopt},
    {"arrowtp", 0x2191, std::nullopt},
    {"asteriskcentered", 0x2217, std::nullopt},
    {"bardbl", 0x2225, std::nullopt},
    {"bardblex", 0x2016, std::nullopt},
    {"barex", 0x007C, std::nullopt},
    {"ceilingleft", 0x2308, std::nullopt},
    {"ceilingright", 0x2309, std::nullopt},
    {"circlecopyrt", 0x20DD, std::nullopt},
    {"circledivide", 0x2298, std::nullopt},
    {"circledot", 0x2299, std::nullopt},
    {"circleminus", 0x2296, std::nullopt},
    {"compwordmark", 0x200C, std::nullopt},
    {"coproduct", 0x2A3F, std::nullopt},
    {"cwm", 0x200C, std::nullopt},
    {"Dbar", 0x0110, std::nullopt},
    {"dbar", 0x0111, std::nullopt},
    {"dblbracketleft", 0x27E6, std::nullopt},
    {"dblbracketright", 0x27E7, std::nullopt},
    {"diamondmath", 0x22C4, std::nullopt},
    {"epsilon1", 0x03F5, std::nullopt},
    {"equivasymptotic", 0x224D, std::nullopt},
    {"flat", 0x266D, std::nullopt},
    {"floorleft", 0x230A, std::nullopt},
    {"floorright", 0x230B, std::nullopt},
    {"follows", 0x227B, std::nullopt},
    // TeX's \succeq, the sign with the straight bar below (TeX's extension list),
    // not the curly U+227D.
    {"followsequal", 0x2AB0, std::nullopt},
    {"Germandbls", 0x0053, std::nullopt},
    {"greatermuch", 0x226B, std::nullopt},
    {"harpoonleftdown", 0x21BD, std::nullopt},
    {"harpoonleftup", 0x21BC, std::nullopt},
    {"harpoonrightdown", 0x21C1, std::nullopt},
    {"harpoonrightup", 0x21C0, std::nullopt},
    {"hookleftchar", 0x21A9, std::nullopt},
    {"hookrightchar", 0x21AA, std::nullopt},
    {"hyphenchar", 0x002D, std::nullopt},
    {"Ifractur", 0x2111, std::nullopt},
    {"interrobang", 0x203D, std::nullopt},
    {"intersectionsq", 0x2293, std::nullopt},
    {"latticetop", 0x22A4, std::nullopt},
    {"lessmuch", 0x226A, std::nullopt},
    {"lscript", 0x2113, std::nullopt},
    {"natural", 0x266E, std::nullopt},
    {"negationslash", 0x0338, std::nullopt},
    {"Ng", 0x014A, std::nullopt},
    {"ng", 0x014B, std::nullopt},
    {"owner", 0x220B, std::nullopt},
    {"pertenthousand", 0x2031, std::nullopt},
    {"pi1", 0x03D6, std::nullopt},
    // TeX's \preceq (TeX's extension list), not the curly U+227C.
    {"precedesequal", 0x2AAF, std::nullopt},
    {"prime", 0x2032, std::nullopt},
    {"punctdash", 0x2014, std::nullopt},
    {"radicalbt", 0x221A, std::nullopt},
    {"rangedash", 0x2013, std::nullopt},
    {"Rfractur", 0x211C, std::nullopt},
    {"rho1", 0x03F1, std::nullopt},
    {"sharp", 0x266F, std::nullopt},
    {"similarequal", 0x2243, std::nullopt},
    {"slurabove", 0x2322, std::nullopt},
    {"slurbelow", 0x2323, std::nullopt},
    {"SS", 0x0053, std::nullopt},
    {"star", 0x22C6, std::nullopt},
    {"subsetsqequal", 0x2291, std::nullopt},
    {"supersetsqequal", 0x2292, std::nullopt},
    {"tie", 0x2040, std::nullopt},
    {"triangle", 0x25B3, std::nullopt},
    {"triangleinv", 0x25BD, std::nullopt},
    // The triangles point the way their names say, as in TeX's extension list:
    // left U+25C1, right U+25B7 (not U+25B9 and U+25C3, which point the other way).
    {"triangleleft", 0x25C1, std::nullopt},
    {"triangleright", 0x25B7, std::nullopt},
    {"turnstileleft", 0x22A2, std::nullopt},
    {"turnstileright", 0x22A3, std::nullopt},
    {"twelveudash", 0xF6DE, std::nullopt},
    {"unionmulti", 0x228E, std::nullopt},
    {"unionsq", 0x2294, std::nullopt},
    {"vector", 0x20D7, std::nullopt},
    {"visiblespace", 0x2423, std::nullopt},
    {"visualspace", 0x2423, std::nullopt},
    {"wreathproduct", 0x2240, std::nullopt},
}};
// clang-format on

// Nearly twice the names, so that a miss meets an empty slot soon. A
// length fits a byte, so names of LONGEST bytes or more are never indexed.
// The lookup's helpers are forced inline: called, they cost more than the
// whole lookup of a short name.
constexpr unsigned SLOT_BITS = 13;
constexpr std::size_t SLOTS = std::size_t{1} << SLOT_BITS;
constexpr std::size_t LONGEST = 64;

[[gnu::always_inline]] inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline std::uint16_t load2(const char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A name of 2 to 63 bytes as two overlapping loads, which cover it whole up
// to 16 bytes; longer names mix a middle load in, and are compared in full.
struct Key {
    std::uint64_t a;
    std::uint64_t b;
};

[[gnu::always_inline]] inline Key key_of(const char* p, std::size_t n) {
    if (n >= 8) {
        Key k{load8(p), load8(p + n - 8)};
        if (n > 16) k.a ^= load8(p + n / 2 - 4) * 0xC2B2AE3D27D4EB4FULL;
        return k;
    }
    if (n >= 4) return {load4(p), load4(p + n - 4)};
    return {load2(p), load2(p + n - 2)};
}

[[gnu::always_inline]] inline std::uint64_t hash_of(Key k, std::size_t n) {
    // The top bits of the product, which every key bit reaches.
    return ((k.a ^ (k.b << 7 | k.b >> 57) ^ n) * 0x9E3779B97F4A7C15ULL) >> (64 - SLOT_BITS);
}

// A name's place in the index: its key, which is the whole name up to 16
// bytes (so that most lookups read no text), its length (0: an empty
// slot) and its value. Longer names are compared through `names`.
struct Slot {
    Key key;
    std::uint16_t value;
    std::uint8_t length;
};

struct Index {
    std::array<Slot, SLOTS> slots;
    // The names of the slots, in the list's text or a literal above (both
    // alive for the whole run).
    std::array<const char*, SLOTS> names;
    // The one-letter names by their byte; 0 where a byte is no name.
    std::array<std::uint16_t, 128> one_letter;
    // The longest name's length: longer ones miss at once.
    std::size_t longest;
};

// Static storage, so that neither building nor reading allocates.
Index INDEX;

// The slot of the name, or the empty slot where it would go.
[[gnu::always_inline]] inline std::size_t find(const char* p, std::size_t n, Key k) {
    for (std::size_t at = hash_of(k, n);; at = (at + 1) & (SLOTS - 1)) {
        const Slot& slot = INDEX.slots[at];
        if (slot.length == 0) return at;
        if (((slot.key.a ^ k.a) | (slot.key.b ^ k.b)) == 0 && slot.length == n &&
            (n <= 16 || std::memcmp(INDEX.names[at], p, n) == 0))
            return at;
    }
}

std::optional<std::uint16_t> value_at(std::size_t at) {
    const Slot& slot = INDEX.slots[at];
    if (slot.length == 0 || slot.value == 0) return std::nullopt;
    return slot.value;
}

// Names above 16 bytes, which are few and rarely met, apart: the short names'
// path then saves no registers for the comparison call.
[[gnu::noinline]] std::optional<std::uint16_t> long_name(const char* p, std::size_t n) {
    return value_at(find(p, n, key_of(p, n)));
}

void insert(std::string_view name, std::uint16_t value) {
    if (name.empty() || name.size() >= LONGEST) return;
    if (name.size() == 1) {
        const auto byte = static_cast<unsigned char>(name[0]);
        if (byte < INDEX.one_letter.size()) INDEX.one_letter[byte] = value;
        return;
    }
    const Key k = key_of(name.data(), name.size());
    const std::size_t at = find(name.data(), name.size(), k);
    // The first entry of a name stays: exceptions go in before the list.
    if (INDEX.slots[at].length != 0) return;
    INDEX.slots[at] = Slot{k, value, static_cast<std::uint8_t>(name.size())};
    INDEX.names[at] = name.data();
    INDEX.longest = std::max(INDEX.longest, name.size());
}

[[gnu::noinline]] bool build() {
    namespace list = pdf_standard_fonts::generated::glyph_names;
    // A removed name takes a slot too, so that the list's entry cannot; its
    // slot answers nothing (value 0 is no name's value).
    for (const auto& e : EXCEPTIONS) insert(e.name, e.value.value_or(0));
    for (std::size_t i = 0; i < list::size(); ++i) {
        const auto& entry = list::entry(i);
        // A sequence gives its first code point; the list has none beyond 16 bits.
        insert(entry.name(), static_cast<std::uint16_t>(entry.code_points[0]));
    }
    return true;
}

}  // namespace

std::optional<std::uint16_t> Glyph::from_name(std::string_view name) noexcept {
    static const bool built = build();
    static_cast<void>(built);
    const std::size_t n = name.size();
    const char* p = name.data();
    if (n == 1) {
        const auto byte = static_cast<unsigned char>(p[0]);
        if (byte < INDEX.one_letter.size() && INDEX.one_letter[byte] != 0) return INDEX.one_letter[byte];
        return std::nullopt;
    }
    if (n < 2 || n > INDEX.longest) return std::nullopt;
    if (n > 16) return long_name(p, n);
    return value_at(find(p, n, key_of(p, n)));
}

std::span<const Exception> exceptions() noexcept { return EXCEPTIONS; }

}  // namespace folivane_objkit::encodings::glyphnames
