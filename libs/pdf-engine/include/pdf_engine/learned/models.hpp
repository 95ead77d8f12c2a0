#pragma once

// The trained tree ensembles of the learned stages, one namespace per model and
// one per part. A model whose file is absent from the build is not available:
// its stage must check available() and switch itself off, and calling a part
// of such a model is a fault (asserted in debug builds).

#include <array>

namespace pdf_engine::learned::models {

namespace table_judge {
using Row = std::array<double, 35>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace table_judge

namespace table_column_boundary {
using Row = std::array<double, 17>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
}  // namespace table_column_boundary

namespace table_verifier {
using Row = std::array<double, 18>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace table_verifier

namespace table_is {
using Row = std::array<double, 15>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
}  // namespace table_is

namespace table_is_v2 {
using Row = std::array<double, 29>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
}  // namespace table_is_v2

namespace table_region {
using Row = std::array<double, 35>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace table_region

namespace table_column_bridge {
using Row = std::array<double, 14>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace table_column_bridge

namespace table_row_boundary {
using Row = std::array<double, 18>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
}  // namespace table_row_boundary

namespace heading_lines {
using Row = std::array<double, 105>;
bool available();
namespace part_00 {
double add(const Row& x);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace heading_lines

namespace caption_lines {
using Row = std::array<double, 109>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
}  // namespace caption_lines

namespace list_item {
using Row = std::array<double, 50>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
namespace part_02 {
double add(const Row& x, double running);
}
namespace part_03 {
double add(const Row& x, double running);
}
}  // namespace list_item

namespace list_opens {
using Row = std::array<double, 23>;
bool available();
namespace part_00 {
double add(const Row& x, double running);
}
namespace part_01 {
double add(const Row& x, double running);
}
namespace part_02 {
double add(const Row& x, double running);
}
}  // namespace list_opens

namespace line_classes {
using Row = std::array<double, 105>;
bool available();
namespace part_00 {
std::array<double, 4> add(const Row& x, std::array<double, 4> running);
}
namespace part_01 {
std::array<double, 4> add(const Row& x, std::array<double, 4> running);
}
// Parts 00 and 01 from +0.0, then the last five trees into classes 3, 0, 1, 2 and 3.
std::array<double, 4> predict_margins(const Row& x);
}  // namespace line_classes

}  // namespace pdf_engine::learned::models
