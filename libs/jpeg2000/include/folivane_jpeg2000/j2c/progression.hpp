// The order of the packets of a tile: the five progression orders, and the
// progression volumes of POC segments run one after another.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "folivane_jpeg2000/error.hpp"
#include "folivane_jpeg2000/j2c.hpp"
#include "folivane_jpeg2000/j2c/tile.hpp"

namespace folivane_jpeg2000::j2c::progression {

// One packet's label.
struct ProgressionData {
    std::uint64_t precinct_index = 0;
    std::uint8_t layer = 0;
    std::uint8_t resolution = 0;
    std::uint16_t component = 0;
    friend bool operator==(const ProgressionData&, const ProgressionData&) = default;
};

// The packets one iterator enumerates: [start, end) of layers, resolutions
// and components of one tile.
struct IteratorInput {
    const tile::Tile* tile = nullptr;
    std::pair<std::uint8_t, std::uint8_t> layers{0, 1};
    std::pair<std::uint8_t, std::uint8_t> resolutions{0, 1};
    std::pair<std::uint16_t, std::uint16_t> components{0, 1};

    // Every layer, resolution and component of the tile.
    static IteratorInput whole_tile(const tile::Tile& tile);
    bool empty() const {
        return layers.first >= layers.second || resolutions.first >= resolutions.second ||
               components.first >= components.second;
    }
};

// One precinct of the position-driven orders.
struct PrecinctStore {
    std::uint64_t precinct_index = 0;
    std::uint32_t y = 0;
    std::uint32_t x = 0;
    std::uint8_t resolution = 0;
    std::uint16_t component = 0;
};

// LRCP (layer_first) and RLCP, computed lazily.
class LayerResolutionIterator {
public:
    LayerResolutionIterator(const IteratorInput& input, bool layer_first);
    std::optional<ProgressionData> next();

private:
    bool advance();
    void enter();

    IteratorInput in_;
    bool layer_first_;
    bool exhausted_ = false;
    std::uint32_t l_, r_, c_;
    std::uint64_t p_ = 0;
    std::uint64_t count_ = 0;
};

struct Lrcp : LayerResolutionIterator {
    explicit Lrcp(const IteratorInput& input) : LayerResolutionIterator(input, true) {}
};
struct Rlcp : LayerResolutionIterator {
    explicit Rlcp(const IteratorInput& input) : LayerResolutionIterator(input, false) {}
};

// RPCL, PCRL and CPRL: the precincts of the tile sorted once by the order's
// key, each yielding its layers.
class PositionIterator {
public:
    PositionIterator(std::vector<PrecinctStore> records, std::pair<std::uint8_t, std::uint8_t> layers)
        : records_(std::move(records)), layers_(layers), layer_(layers.first) {}
    std::optional<ProgressionData> next();

private:
    std::vector<PrecinctStore> records_;
    std::pair<std::uint8_t, std::uint8_t> layers_;
    std::size_t at_ = 0;
    std::uint32_t layer_;
};

struct Rpcl : PositionIterator {
    using PositionIterator::PositionIterator;
};
struct Pcrl : PositionIterator {
    using PositionIterator::PositionIterator;
};
struct Cprl : PositionIterator {
    using PositionIterator::PositionIterator;
};

using ProgressionIterator = std::variant<Lrcp, Rlcp, Rpcl, Pcrl, Cprl>;

std::optional<ProgressionData> next(ProgressionIterator& it);

ProgressionIterator layer_resolution_component_position_progression(const IteratorInput& input);
ProgressionIterator resolution_layer_component_position_progression(const IteratorInput& input);
// The position-driven orders fail with DecodingError::InvalidPrecinct when a
// resolution's precinct grid cannot be formed; their records are charged to
// the budget before the list is built.
std::expected<ProgressionIterator, DecodeError> resolution_position_component_layer_progression(
    const IteratorInput& input, ByteBudget& budget);
std::expected<ProgressionIterator, DecodeError> position_component_resolution_layer_progression(
    const IteratorInput& input, ByteBudget& budget);
std::expected<ProgressionIterator, DecodeError> component_position_resolution_layer_progression(
    const IteratorInput& input, ByteBudget& budget);

std::expected<ProgressionIterator, DecodeError> make_iterator(codestream::ProgressionOrder order,
                                                              const IteratorInput& input, ByteBudget& budget);

// The packets of a whole tile. Without progression changes, the tile's own
// order over everything. With them, each progression volume in turn, in its
// own order within its bounds, passing over packets an earlier volume read.
class TileProgression {
public:
    static std::expected<TileProgression, DecodeError> make(const tile::Tile& tile, ByteBudget& budget);
    std::optional<ProgressionData> next();

private:
    bool already_read(const ProgressionData& d);

    std::vector<ProgressionIterator> volumes_;
    std::size_t volume_ = 0;
    // With several volumes: per (component, resolution) the start of its
    // precincts in `layers_read_`, which counts the layers read per precinct.
    std::uint32_t max_resolutions_ = 0;
    std::vector<std::uint64_t> precinct_offsets_;
    std::vector<std::uint8_t> layers_read_;
};

}  // namespace folivane_jpeg2000::j2c::progression
