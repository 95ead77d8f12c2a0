// Codestreams and JP2 files made in code for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace jpx_fixture {

struct Bytes {
    std::vector<std::uint8_t> v;
    Bytes& u8(unsigned x) {
        v.push_back(static_cast<std::uint8_t>(x));
        return *this;
    }
    Bytes& u16(unsigned x) { return u8(x >> 8).u8(x); }
    Bytes& u32(std::uint32_t x) { return u16(x >> 16).u16(x & 0xFFFF); }
    Bytes& raw(std::initializer_list<unsigned> xs) {
        for (auto x : xs) u8(x);
        return *this;
    }
    Bytes& append(const Bytes& o) {
        v.insert(v.end(), o.v.begin(), o.v.end());
        return *this;
    }
    Bytes& text(std::string_view s) {
        for (char c : s) u8(static_cast<unsigned char>(c));
        return *this;
    }
    // A marker segment: FF code, length (body + 2), body.
    Bytes& segment(unsigned code, const Bytes& body) {
        u8(0xFF).u8(code).u16(static_cast<unsigned>(body.v.size() + 2));
        return append(body);
    }
    std::size_t size() const { return v.size(); }
};

struct Component {
    unsigned ssiz = 7;
    unsigned xr = 1, yr = 1;
};

struct Geometry {
    std::uint32_t xsiz = 16, ysiz = 16, xosiz = 0, yosiz = 0;
    std::uint32_t xtsiz = 16, ytsiz = 16, xtosiz = 0, ytosiz = 0;
    std::vector<Component> components = std::vector<Component>(1);  // one default component
};

inline Bytes siz_body(const Geometry& g) {
    Bytes b;
    b.u16(0).u32(g.xsiz).u32(g.ysiz).u32(g.xosiz).u32(g.yosiz).u32(g.xtsiz).u32(g.ytsiz).u32(g.xtosiz).u32(g.ytosiz);
    b.u16(static_cast<unsigned>(g.components.size()));
    for (auto c : g.components) b.u8(c.ssiz).u8(c.xr).u8(c.yr);
    return b;
}

// SPcod/SPcoc: NL, code-block exponents (coded), style, transform, precincts.
inline Bytes coding_params(unsigned nl, unsigned xcb = 4, unsigned ycb = 4, std::vector<unsigned> precincts = {},
                           unsigned transform = 1) {
    Bytes b;
    b.u8(nl).u8(xcb).u8(ycb).u8(0).u8(transform);
    for (auto p : precincts) b.u8(p);
    return b;
}

inline Bytes cod_body(unsigned nl, unsigned layers = 1, unsigned order = 0, std::vector<unsigned> precincts = {},
                      unsigned scod_extra = 0) {
    Bytes b;
    b.u8((precincts.empty() ? 0 : 1) | scod_extra).u8(order).u16(layers).u8(0);
    b.append(coding_params(nl, 4, 4, precincts));
    return b;
}

// Reversible quantization with one exponent byte per sub-band.
inline Bytes qcd_body(unsigned nl, unsigned guard = 2) {
    Bytes b;
    b.u8(guard << 5);
    for (unsigned i = 0; i < 3 * nl + 1; ++i) b.u8(8 << 3);
    return b;
}

// SOC SIZ COD QCD and whatever `extra` holds, up to (not including) SOT.
inline Bytes main_header(const Geometry& g = {}, unsigned nl = 1, const Bytes& extra = {}) {
    Bytes b;
    b.raw({0xFF, 0x4F});
    b.segment(0x51, siz_body(g));
    b.segment(0x52, cod_body(nl));
    b.segment(0x5C, qcd_body(nl));
    b.append(extra);
    return b;
}

// One tile-part: SOT, the header segments, SOD, the data.
inline Bytes tile_part(unsigned index, const Bytes& header = {}, std::vector<std::uint8_t> data = {0x00, 0x00},
                       unsigned tpsot = 0, unsigned tnsot = 1) {
    Bytes b;
    const auto psot = static_cast<std::uint32_t>(12 + header.size() + 2 + data.size());
    b.raw({0xFF, 0x90}).u16(10).u16(index).u32(psot).u8(tpsot).u8(tnsot);
    b.append(header);
    b.raw({0xFF, 0x93});
    b.v.insert(b.v.end(), data.begin(), data.end());
    return b;
}

inline Bytes eoc() { return Bytes().raw({0xFF, 0xD9}); }

// A whole codestream with one tile-part per tile index given.
inline Bytes codestream(const Geometry& g = {}, unsigned nl = 1, const Bytes& extra = {},
                        std::vector<unsigned> tiles = {0}) {
    Bytes b = main_header(g, nl, extra);
    for (auto t : tiles) b.append(tile_part(t));
    return b.append(eoc());
}

// A box: length, type, body.
inline Bytes box(std::string_view type, const Bytes& body) {
    Bytes b;
    b.u32(static_cast<std::uint32_t>(body.size() + 8)).text(type);
    return b.append(body);
}

inline Bytes signature_box() { return box("jP  ", Bytes().raw({0x0D, 0x0A, 0x87, 0x0A})); }
inline Bytes ftyp_box() { return box("ftyp", Bytes().text("jp2 ").u32(0).text("jp2 ")); }
inline Bytes ihdr_box(unsigned w = 16, unsigned h = 16, unsigned nc = 1) {
    return box("ihdr", Bytes().u32(h).u32(w).u16(nc).u8(7).u8(7).u8(0).u8(0));
}
inline Bytes colr_enum(unsigned cs) { return box("colr", Bytes().u8(1).u8(0).u8(0).u32(cs)); }

// A JP2 file: signature, ftyp, jp2h with the given children, jp2c.
inline Bytes jp2_file(const Bytes& header_children, const Bytes& cs = codestream()) {
    Bytes jp2h_body = ihdr_box();
    jp2h_body.append(header_children);
    Bytes b = signature_box();
    b.append(ftyp_box()).append(box("jp2h", jp2h_body)).append(box("jp2c", cs));
    return b;
}

}  // namespace jpx_fixture
