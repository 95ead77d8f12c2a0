/*
 * Produces the order in which the packets of a tile are visited, as labels of precinct, layer,
 * resolution and component. Two orders walk nested counters and look up precinct counts on the
 * way; the three position-based orders build a list of precinct records, sort it by a key and run
 * through the layers of each record. TileProgression chains one iterator per progression order
 * change, or a single one for the whole tile, and drops labels that an earlier volume has given.
 * Record lists and read counters are charged to the ByteBudget before they are allocated.
 */
#include "folivane_jpeg2000/j2c/progression.hpp"

#include <algorithm>
#include <tuple>

namespace folivane_jpeg2000::j2c::progression {

using codestream::ProgressionOrder;
using tile::ResolutionTile;

namespace {

// Components may differ in their number of resolutions, so ranges run to the largest one and the
// users of the range skip what a component lacks. A tile without components gives 0.
std::uint8_t max_resolutions(const tile::Tile& tile) {
    std::uint8_t m = 0;
    for (const auto& info : tile.component_infos) m = std::max(m, info.coding_style.parameters.num_resolution_levels);
    return m;
}

std::uint8_t resolutions_of(const tile::Tile& tile, std::uint32_t c) {
    return tile.component_infos[c].coding_style.parameters.num_resolution_levels;
}

}  // namespace

// Ranges are half-open: first is included, second is not. Only a pointer to the tile is kept, so
// the tile must stay alive while a counter-based iterator uses it.
IteratorInput IteratorInput::whole_tile(const tile::Tile& tile) {
    IteratorInput in;
    in.tile = &tile;
    in.layers = {0, tile.num_layers};
    in.resolutions = {0, max_resolutions(tile)};
    in.components = {0, static_cast<std::uint16_t>(tile.component_infos.size())};
    return in;
}

LayerResolutionIterator::LayerResolutionIterator(const IteratorInput& input, bool layer_first)
    : in_(input),
      layer_first_(layer_first),
      l_(input.layers.first),
      r_(input.resolutions.first),
      c_(input.components.first) {
    // An empty input must not reach enter(), which looks up component c_ at once.
    exhausted_ = in_.empty();
    if (!exhausted_) enter();
}

// Takes the precinct count of (c, r); 0 for a component without that resolution.
void LayerResolutionIterator::enter() {
    p_ = 0;
    // The comparison guards make(), so no ResolutionTile is built for a resolution the component
    // lacks.
    count_ = r_ < resolutions_of(*in_.tile, c_)
                 ? ResolutionTile::make(*in_.tile, c_, static_cast<std::uint8_t>(r_)).num_precincts()
                 : 0;
}

// Steps like an odometer with the component fastest: a counter that runs out returns to its start
// and carries into the next. With 2 layers, 2 resolutions and 1 component, the (layer, resolution)
// pairs run 00, 01, 10, 11 if layer_first_ is set, else 00, 10, 01, 11. False means that the
// slowest counter has run out.
bool LayerResolutionIterator::advance() {
    if (++c_ < in_.components.second) return true;
    c_ = in_.components.first;
    if (layer_first_) {
        if (++r_ < in_.resolutions.second) return true;
        r_ = in_.resolutions.first;
        return ++l_ < in_.layers.second;
    }
    if (++l_ < in_.layers.second) return true;
    l_ = in_.layers.first;
    return ++r_ < in_.resolutions.second;
}

std::optional<ProgressionData> LayerResolutionIterator::next() {
    // Precincts are the innermost loop. Several combinations in a row may have a count of 0, hence
    // a loop and not a single step.
    while (!exhausted_) {
        if (p_ < count_)
            return ProgressionData{p_++, static_cast<std::uint8_t>(l_), static_cast<std::uint8_t>(r_),
                                   static_cast<std::uint16_t>(c_)};
        if (!advance()) {
            exhausted_ = true;
            break;
        }
        enter();
    }
    return std::nullopt;
}

// Gives every layer of one record before moving to the next, which makes the layer the fastest
// counter in the position-based orders.
std::optional<ProgressionData> PositionIterator::next() {
    while (at_ < records_.size()) {
        if (layer_ < layers_.second) {
            const auto& r = records_[at_];
            return ProgressionData{r.precinct_index, static_cast<std::uint8_t>(layer_++), r.resolution, r.component};
        }
        ++at_;
        layer_ = layers_.first;
    }
    return std::nullopt;
}

std::optional<ProgressionData> next(ProgressionIterator& it) {
    return std::visit([](auto& i) { return i.next(); }, it);
}

ProgressionIterator layer_resolution_component_position_progression(const IteratorInput& input) { return Lrcp(input); }

ProgressionIterator resolution_layer_component_position_progression(const IteratorInput& input) { return Rlcp(input); }

namespace {

template <class Order, class Key>
std::expected<ProgressionIterator, DecodeError> position_progression_common(const IteratorInput& input,
                                                                            ByteBudget& budget, Key key) {
    std::vector<PrecinctStore> records;
    // Without records the iterator ends on its first call, and nothing is charged.
    if (input.empty()) return Order(std::move(records), input.layers);
    const auto& tile = *input.tile;
    // Count first: the list of one record per precinct is charged before it exists.
    std::uint64_t total = 0;
    for (std::uint32_t c = input.components.first; c < input.components.second; ++c) {
        // Clips to the component's own resolutions: a range ending at 6 stops after r = 3 for a
        // component that has 4.
        const std::uint32_t end = std::min<std::uint32_t>(input.resolutions.second, resolutions_of(tile, c));
        for (std::uint32_t r = input.resolutions.first; r < end; ++r)
            total += ResolutionTile::make(tile, c, static_cast<std::uint8_t>(r)).num_precincts();
    }
    if (auto ok = budget.charge_items<PrecinctStore>(total); !ok) return std::unexpected(ok.error());
    records.reserve(total);
    for (std::uint32_t c = input.components.first; c < input.components.second; ++c) {
        const std::uint32_t end = std::min<std::uint32_t>(input.resolutions.second, resolutions_of(tile, c));
        for (std::uint32_t r = input.resolutions.first; r < end; ++r) {
            // This call takes the budget as well and can fail although the records are already
            // paid for.
            auto precincts = ResolutionTile::make(tile, c, static_cast<std::uint8_t>(r)).precincts(budget);
            if (!precincts) return std::unexpected(precincts.error());
            for (const auto& p : *precincts)
                records.push_back({p.index, p.y, p.x, static_cast<std::uint8_t>(r), static_cast<std::uint16_t>(c)});
        }
    }
    // The keys used below all end in precinct_index, which settles the order of records that agree
    // in every other field.
    std::stable_sort(records.begin(), records.end(),
                     [&](const PrecinctStore& a, const PrecinctStore& b) { return key(a) < key(b); });
    return Order(std::move(records), input.layers);
}

}  // namespace

std::expected<ProgressionIterator, DecodeError> resolution_position_component_layer_progression(
    const IteratorInput& input, ByteBudget& budget) {
    return position_progression_common<Rpcl>(input, budget, [](const PrecinctStore& s) {
        // Tuples compare from the left, so resolution 1 at y 0, x 64 comes before resolution 1 at
        // y 64, x 0, whatever the components.
        return std::tuple(s.resolution, s.y, s.x, s.component, s.precinct_index);
    });
}

std::expected<ProgressionIterator, DecodeError> position_component_resolution_layer_progression(
    const IteratorInput& input, ByteBudget& budget) {
    return position_progression_common<Pcrl>(input, budget, [](const PrecinctStore& s) {
        // Position leads: records of all components and resolutions with the same y and x come
        // together before x moves on.
        return std::tuple(s.y, s.x, s.component, s.resolution, s.precinct_index);
    });
}

std::expected<ProgressionIterator, DecodeError> component_position_resolution_layer_progression(
    const IteratorInput& input, ByteBudget& budget) {
    return position_progression_common<Cprl>(input, budget, [](const PrecinctStore& s) {
        // One component is finished before the next begins; resolution decides only between
        // records with equal y and x.
        return std::tuple(s.component, s.y, s.x, s.resolution, s.precinct_index);
    });
}

std::expected<ProgressionIterator, DecodeError> make_iterator(ProgressionOrder order, const IteratorInput& input,
                                                              ByteBudget& budget) {
    switch (order) {
        case ProgressionOrder::LRCP:
            return layer_resolution_component_position_progression(input);
        case ProgressionOrder::RLCP:
            return resolution_layer_component_position_progression(input);
        case ProgressionOrder::RPCL:
            return resolution_position_component_layer_progression(input, budget);
        case ProgressionOrder::PCRL:
            return position_component_resolution_layer_progression(input, budget);
        case ProgressionOrder::CPRL:
            // Shares the return after the switch, which also serves a value that matches no case.
            break;
    }
    return component_position_resolution_layer_progression(input, budget);
}

std::expected<TileProgression, DecodeError> TileProgression::make(const tile::Tile& tile, ByteBudget& budget) {
    TileProgression out;
    const IteratorInput whole = IteratorInput::whole_tile(tile);
    // A single volume gives no label twice, so this path leaves the read counters empty.
    if (tile.progression_order_changes.empty()) {
        auto it = make_iterator(tile.progression_order, whole, budget);
        if (!it) return std::unexpected(it.error());
        out.volumes_.push_back(std::move(*it));
        return out;
    }
    for (const auto& poc : tile.progression_order_changes) {
        IteratorInput in = whole;
        // Ends are clipped to the tile, so a layer end of 20 becomes 5 in a tile of 5 layers.
        // Starts are taken as given, and a start beyond its clipped end relies on
        // IteratorInput::empty().
        in.layers.second = static_cast<std::uint8_t>(std::min<std::uint32_t>(poc.layer_end, whole.layers.second));
        in.resolutions = {poc.resolution_start, std::min(poc.resolution_end, whole.resolutions.second)};
        in.components = {poc.component_start, std::min(poc.component_end, whole.components.second)};
        auto it = make_iterator(poc.progression_order, in, budget);
        if (!it) return std::unexpected(it.error());
        out.volumes_.push_back(std::move(*it));
    }
    if (out.volumes_.size() > 1) {
        // Later volumes pass over what earlier ones read: one layer count per precinct.
        out.max_resolutions_ = whole.resolutions.second;
        // One offset per component and resolution plus the closing total: 3 components with 6
        // resolutions need 19.
        const std::uint64_t pairs = std::uint64_t{whole.components.second} * out.max_resolutions_ + 1;
        if (auto ok = budget.charge_items<std::uint64_t>(pairs); !ok) return std::unexpected(ok.error());
        out.precinct_offsets_.reserve(pairs);
        std::uint64_t total = 0;
        for (std::uint32_t c = 0; c < whole.components.second; ++c) {
            for (std::uint32_t r = 0; r < out.max_resolutions_; ++r) {
                // A resolution the component lacks still gets an entry, equal to the one after it,
                // so that the index can be computed without a search.
                out.precinct_offsets_.push_back(total);
                if (r < resolutions_of(tile, c))
                    total += ResolutionTile::make(tile, c, static_cast<std::uint8_t>(r)).num_precincts();
            }
        }
        out.precinct_offsets_.push_back(total);
        if (auto ok = budget.charge(total); !ok) return std::unexpected(ok.error());
        out.layers_read_.assign(total, 0);
    }
    return out;
}

// Also records the label as read when it is new, so call it just once for each label an iterator
// gives.
bool TileProgression::already_read(const ProgressionData& d) {
    if (layers_read_.empty() && precinct_offsets_.empty()) return false;
    // With max_resolutions_ at 6, component 1 at resolution 2 takes offset entry 8, and the
    // precinct index is added to that offset.
    const std::uint64_t at =
        precinct_offsets_[std::uint64_t{d.component} * max_resolutions_ + d.resolution] + d.precinct_index;
    std::uint8_t& read = layers_read_[at];
    // Every volume starts at layer 0, so the layers read of a precinct are a prefix.
    if (d.layer < read) return true;
    // After layers 0 to 2 the counter is 3: a later volume's layers 0 to 2 are dropped, and its
    // layer 3 raises the counter to 4.
    read = static_cast<std::uint8_t>(d.layer + 1);
    return false;
}

std::optional<ProgressionData> TileProgression::next() {
    while (volume_ < volumes_.size()) {
        auto d = progression::next(volumes_[volume_]);
        if (!d) {
            ++volume_;
            continue;
        }
        if (!already_read(*d)) return d;
    }
    return std::nullopt;
}

}  // namespace folivane_jpeg2000::j2c::progression
