/*
 * Fixes the dimensions of the stored equaliser tables at compile time and declares the arrays that
 * hold them. A shape gives entries, axis points and sections. The constexpr helpers turn it into a
 * row length and row count, and their product is the extent of each coefficient array, so array
 * sizes follow when a shape changes. The stored data must then change with it, because an extern
 * declaration only states a size.
 */
#pragma once
// The stored kernel tables: constant data assembled into the library from
// kernels/tables/*.bin (see kernels/tables/embed.S) and read in place.
//
// Coefficient rows are sections x {b0, b1, b2, a1, a2} doubles. Tables with one point
// per entry (HP, LP) are [entry][section][coefficient]; tables with a control axis are
// [entry][segment][end][section][coefficient], row 2 * (entry * segments + segment) + end.
// Boundary flags are [entry][boundary] bytes; flag j sits between segments j - 1 and j.

#include <cstddef>
#include <cstdint>

namespace kerneltables {

struct Shape {
    int32_t entries;
    int32_t points;    // 1: one fixed row per entry
    int32_t sections;
};

constexpr Shape hpShape{6, 1, 3};
constexpr Shape lpShape{6, 1, 2};
constexpr Shape hfShape{11, 129, 2};
constexpr Shape hmShape{21, 65, 4};
constexpr Shape lmShape{21, 65, 4};
// Six sections fill KernelSet's section array exactly, so a longer cascade here also needs a
// larger kernelMaxSections.
constexpr Shape lfShape{11, 65, 6};

// A section's leading denominator coefficient is fixed at 1, so it takes no slot in the row.
constexpr int32_t coefficientsPerSection = 5;

constexpr int32_t rowLength(const Shape& s) { return s.sections * coefficientsPerSection; }
// A one-point table has no interval but still counts as one segment, not zero.
constexpr int32_t segmentCount(const Shape& s) { return s.points < 2 ? 1 : s.points - 1; }
// Each segment stores both of its end rows, so neighbouring segments may disagree at the point
// they share, which is how a table can hold a jump. The LF shape gives 2 * 11 * 64 = 1408 rows, a
// fixed table just one row per entry.
constexpr int32_t rowCount(const Shape& s) { return s.points < 2 ? s.entries : 2 * s.entries * (s.points - 1); }
// Both factors are widened before the multiplication. HM: 2688 rows of 20 make 53760 doubles.
constexpr size_t coefficientCount(const Shape& s) { return size_t(rowCount(s)) * size_t(rowLength(s)); }
// Flag 0 of an entry has no segment before it. A one-point shape yields 0, which is no valid array
// extent, so only tables with a control axis can have flags.
constexpr size_t flagCount(const Shape& s) { return size_t(s.entries) * size_t(s.points - 1); }

}  // namespace kerneltables

// Symbols defined by kernels/tables/embed.S; sizes are checked there at assembly time.
extern "C" {
extern const double hpTable44k[kerneltables::coefficientCount(kerneltables::hpShape)];
extern const double hpTable48k[kerneltables::coefficientCount(kerneltables::hpShape)];
extern const double lpTable44k[kerneltables::coefficientCount(kerneltables::lpShape)];
extern const double lpTable48k[kerneltables::coefficientCount(kerneltables::lpShape)];
extern const double hfTable44k[kerneltables::coefficientCount(kerneltables::hfShape)];
extern const double hfTable48k[kerneltables::coefficientCount(kerneltables::hfShape)];
// An entry spans 128 bytes here: the boundary between segments 4 and 5 of entry 2 is byte 2 * 128
// + 5 = 261.
extern const uint8_t hfBounds44k[kerneltables::flagCount(kerneltables::hfShape)];
extern const uint8_t hfBounds48k[kerneltables::flagCount(kerneltables::hfShape)];
extern const double hmTable44k[kerneltables::coefficientCount(kerneltables::hmShape)];
extern const double hmTable48k[kerneltables::coefficientCount(kerneltables::hmShape)];
extern const double lmTable44k[kerneltables::coefficientCount(kerneltables::lmShape)];
extern const double lmTable48k[kerneltables::coefficientCount(kerneltables::lmShape)];
extern const double lfTable44k[kerneltables::coefficientCount(kerneltables::lfShape)];
extern const double lfTable48k[kerneltables::coefficientCount(kerneltables::lfShape)];
extern const uint8_t hmBounds44k[kerneltables::flagCount(kerneltables::hmShape)];
extern const uint8_t hmBounds48k[kerneltables::flagCount(kerneltables::hmShape)];
extern const uint8_t lmBounds44k[kerneltables::flagCount(kerneltables::lmShape)];
extern const uint8_t lmBounds48k[kerneltables::flagCount(kerneltables::lmShape)];
extern const uint8_t lfBounds44k[kerneltables::flagCount(kerneltables::lfShape)];
extern const uint8_t lfBounds48k[kerneltables::flagCount(kerneltables::lfShape)];
// The higher rates reuse the same shapes, so row indexing is identical at every rate and a shape
// change affects all four tables of a stage.
extern const double hpTable88k[kerneltables::coefficientCount(kerneltables::hpShape)];
extern const double hpTable96k[kerneltables::coefficientCount(kerneltables::hpShape)];
extern const double lpTable88k[kerneltables::coefficientCount(kerneltables::lpShape)];
extern const double lpTable96k[kerneltables::coefficientCount(kerneltables::lpShape)];
extern const double hfTable88k[kerneltables::coefficientCount(kerneltables::hfShape)];
extern const double hfTable96k[kerneltables::coefficientCount(kerneltables::hfShape)];
extern const uint8_t hfBounds88k[kerneltables::flagCount(kerneltables::hfShape)];
extern const uint8_t hfBounds96k[kerneltables::flagCount(kerneltables::hfShape)];
extern const double hmTable88k[kerneltables::coefficientCount(kerneltables::hmShape)];
extern const double hmTable96k[kerneltables::coefficientCount(kerneltables::hmShape)];
extern const double lmTable88k[kerneltables::coefficientCount(kerneltables::lmShape)];
extern const double lmTable96k[kerneltables::coefficientCount(kerneltables::lmShape)];
extern const double lfTable88k[kerneltables::coefficientCount(kerneltables::lfShape)];
extern const double lfTable96k[kerneltables::coefficientCount(kerneltables::lfShape)];
extern const uint8_t hmBounds88k[kerneltables::flagCount(kerneltables::hmShape)];
extern const uint8_t hmBounds96k[kerneltables::flagCount(kerneltables::hmShape)];
extern const uint8_t lmBounds88k[kerneltables::flagCount(kerneltables::lmShape)];
extern const uint8_t lmBounds96k[kerneltables::flagCount(kerneltables::lmShape)];
// 11 entries of 64 flags, 704 bytes per rate.
extern const uint8_t lfBounds88k[kerneltables::flagCount(kerneltables::lfShape)];
extern const uint8_t lfBounds96k[kerneltables::flagCount(kerneltables::lfShape)];
}
