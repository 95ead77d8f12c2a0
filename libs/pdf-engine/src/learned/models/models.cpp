/*
 * Scores a feature row against tree models, one part of a model's trees at a time. Each model has
 * an accessor in `generated` that gives a pointer to it, or null where there is none, and
 * available() reports which. The add functions look the model up again on each call, pick a part
 * by index and hand the row to the shared tree code, so this code keeps no state between calls. A
 * caller asks available() first, then passes the sum from one part to the next through `running`.
 * heading_lines starts its chain without a `running` value, and line_classes keeps four sums and
 * also offers the whole chain as one call.
 */
#include "pdf_engine/learned/models.hpp"

#include <cassert>

#include "learned/models/evaluate.hpp"
#include "learned/models/generated.hpp"

namespace pdf_engine::learned::models {

bool table_judge::available() { return generated::table_judge() != nullptr; }

// Gives back `running` carried on through part 0. The model must be available: the assert tests
// this only in builds without NDEBUG, and the next line dereferences the pointer either way.
double table_judge::part_00::add(const Row& x, double running) {
    assert(table_judge::available());
    return add_part(*generated::table_judge(), 0, x, running);
}

// Takes the sum part_00 gave as `running`. Floating-point addition is not associative, so adding
// up the parts apart and joining them afterwards could change the last bits of the result.
double table_judge::part_01::add(const Row& x, double running) {
    assert(table_judge::available());
    return add_part(*generated::table_judge(), 1, x, running);
}

bool table_column_boundary::available() { return generated::table_column_boundary() != nullptr; }

double table_column_boundary::part_00::add(const Row& x, double running) {
    assert(table_column_boundary::available());
    return add_part(*generated::table_column_boundary(), 0, x, running);
}

bool table_verifier::available() { return generated::table_verifier() != nullptr; }

double table_verifier::part_00::add(const Row& x, double running) {
    assert(table_verifier::available());
    return add_part(*generated::table_verifier(), 0, x, running);
}

double table_verifier::part_01::add(const Row& x, double running) {
    assert(table_verifier::available());
    return add_part(*generated::table_verifier(), 1, x, running);
}

bool table_is::available() { return generated::table_is() != nullptr; }

double table_is::part_00::add(const Row& x, double running) {
    assert(table_is::available());
    return add_part(*generated::table_is(), 0, x, running);
}

// Looked up apart from table_is, so one of the two can be available while the other is not.
bool table_is_v2::available() { return generated::table_is_v2() != nullptr; }

double table_is_v2::part_00::add(const Row& x, double running) {
    assert(table_is_v2::available());
    return add_part(*generated::table_is_v2(), 0, x, running);
}

bool table_region::available() { return generated::table_region() != nullptr; }

double table_region::part_00::add(const Row& x, double running) {
    assert(table_region::available());
    return add_part(*generated::table_region(), 0, x, running);
}

double table_region::part_01::add(const Row& x, double running) {
    assert(table_region::available());
    return add_part(*generated::table_region(), 1, x, running);
}

bool table_column_bridge::available() { return generated::table_column_bridge() != nullptr; }

double table_column_bridge::part_00::add(const Row& x, double running) {
    assert(table_column_bridge::available());
    return add_part(*generated::table_column_bridge(), 0, x, running);
}

double table_column_bridge::part_01::add(const Row& x, double running) {
    assert(table_column_bridge::available());
    return add_part(*generated::table_column_bridge(), 1, x, running);
}

bool table_row_boundary::available() { return generated::table_row_boundary() != nullptr; }

double table_row_boundary::part_00::add(const Row& x, double running) {
    assert(table_row_boundary::available());
    return add_part(*generated::table_row_boundary(), 0, x, running);
}

bool heading_lines::available() { return generated::heading_lines() != nullptr; }

// Takes no `running`, so it has to come first in the chain. Part 0 must hold at least one tree,
// since tree 0 is read before any bound is tested.
double heading_lines::part_00::add(const Row& x) {
    assert(heading_lines::available());
    // This part begins its sum with its first tree's value, not with +0.0.
    const Model& model = *generated::heading_lines();
    // Starting from +0.0 would differ where the trees give -0.0: +0.0 + -0.0 is +0.0, while this
    // start keeps -0.0.
    double s = walk(model.tree(0), x);
    // part_starts[1] is the first tree of part 1. With parts of 3 and 2 trees, part_starts is 0,
    // 3, 5 and the loop adds trees 1 and 2 to tree 0.
    for (std::size_t t = 1; t < model.part_starts[1]; ++t) {
        s = s + walk(model.tree(t), x);
    }
    return s;
}

double heading_lines::part_01::add(const Row& x, double running) {
    assert(heading_lines::available());
    return add_part(*generated::heading_lines(), 1, x, running);
}

bool caption_lines::available() { return generated::caption_lines() != nullptr; }

double caption_lines::part_00::add(const Row& x, double running) {
    assert(caption_lines::available());
    return add_part(*generated::caption_lines(), 0, x, running);
}

double caption_lines::part_01::add(const Row& x, double running) {
    assert(caption_lines::available());
    return add_part(*generated::caption_lines(), 1, x, running);
}

bool list_item::available() { return generated::list_item() != nullptr; }

double list_item::part_00::add(const Row& x, double running) {
    assert(list_item::available());
    return add_part(*generated::list_item(), 0, x, running);
}

double list_item::part_01::add(const Row& x, double running) {
    assert(list_item::available());
    return add_part(*generated::list_item(), 1, x, running);
}

double list_item::part_02::add(const Row& x, double running) {
    assert(list_item::available());
    return add_part(*generated::list_item(), 2, x, running);
}

// The index counts from zero, so 3 is the model's fourth part; it must agree with the order of the
// parts in the model file.
double list_item::part_03::add(const Row& x, double running) {
    assert(list_item::available());
    return add_part(*generated::list_item(), 3, x, running);
}

bool list_opens::available() { return generated::list_opens() != nullptr; }

double list_opens::part_00::add(const Row& x, double running) {
    assert(list_opens::available());
    return add_part(*generated::list_opens(), 0, x, running);
}

double list_opens::part_01::add(const Row& x, double running) {
    assert(list_opens::available());
    return add_part(*generated::list_opens(), 1, x, running);
}

double list_opens::part_02::add(const Row& x, double running) {
    assert(list_opens::available());
    return add_part(*generated::list_opens(), 2, x, running);
}

bool line_classes::available() { return generated::line_classes() != nullptr; }

// The four sums travel together by value, so the caller's array stays as it was and the result
// must be taken from the return.
std::array<double, 4> line_classes::part_00::add(const Row& x, std::array<double, 4> running) {
    assert(line_classes::available());
    return add_part4(*generated::line_classes(), 0, x, running);
}

std::array<double, 4> line_classes::part_01::add(const Row& x, std::array<double, 4> running) {
    assert(line_classes::available());
    return add_part4(*generated::line_classes(), 1, x, running);
}

// Runs all the trees from four zero sums and returns the sums as they stand, with no logistic or
// softmax applied here.
std::array<double, 4> line_classes::predict_margins(const Row& x) {
    assert(line_classes::available());
    const Model& model = *generated::line_classes();
    // The inner call finishes first, so part 0's sums are what part 1 starts from.
    std::array<double, 4> margins = part_01::add(x, part_00::add(x, {0.0, 0.0, 0.0, 0.0}));
    // The model file holds the last five trees as a third part of its own.
    return add_trees4(model, model.part_starts[2], model.tree_count(), x, margins);
}

}  // namespace pdf_engine::learned::models
