// Plane geometry of the interpreter: points, affine transforms, rectangles and
// cubic Bézier paths, all in 64-bit floats.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace pdf_interpret::geometry {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// [a b c d e f] maps (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Affine {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double e = 0;
    double f = 0;

    static constexpr Affine identity() { return Affine{}; }
    static constexpr Affine translate(double tx, double ty) { return Affine{1, 0, 0, 1, tx, ty}; }
    static constexpr Affine scale(double sx, double sy) { return Affine{sx, 0, 0, sy, 0, 0}; }

    // `*this` after `rhs`: (A * B)(p) = A(B(p)).
    Affine operator*(const Affine& rhs) const {
        return Affine{a * rhs.a + c * rhs.b, b * rhs.a + d * rhs.b,     a * rhs.c + c * rhs.d,
                      b * rhs.c + d * rhs.d, a * rhs.e + c * rhs.f + e, b * rhs.e + d * rhs.f + f};
    }
    Point apply(Point p) const { return Point{a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    double determinant() const { return a * d - b * c; }
    // None when the transform is singular or its inverse is not finite.
    std::optional<Affine> inverse() const;

    friend bool operator==(const Affine&, const Affine&) = default;
};

struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PathElKind : unsigned char { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };

struct PathEl {
    PathElKind kind = PathElKind::MoveTo;
    // MoveTo and LineTo use p[0]; QuadTo p[0..1]; CurveTo p[0..2].
    Point p[3]{};

    static PathEl move_to(Point p0) { return PathEl{PathElKind::MoveTo, {p0, {}, {}}}; }
    static PathEl line_to(Point p0) { return PathEl{PathElKind::LineTo, {p0, {}, {}}}; }
    static PathEl quad_to(Point p0, Point p1) { return PathEl{PathElKind::QuadTo, {p0, p1, {}}}; }
    static PathEl curve_to(Point p0, Point p1, Point p2) { return PathEl{PathElKind::CurveTo, {p0, p1, p2}}; }
    static PathEl close_path() { return PathEl{PathElKind::ClosePath, {}}; }

    // Number of points the element stores (inline: path walks ask it of
    // every element).
    std::size_t point_count() const {
        switch (kind) {
            case PathElKind::MoveTo:
            case PathElKind::LineTo:
                return 1;
            case PathElKind::QuadTo:
                return 2;
            case PathElKind::CurveTo:
                return 3;
            case PathElKind::ClosePath:
                return 0;
        }
        return 0;
    }
    friend bool operator==(const PathEl& x, const PathEl& y);
};

class BezPath {
public:
    BezPath() = default;

    void move_to(Point p) { els_.push_back(PathEl::move_to(p)); }
    void line_to(Point p) {
        els_.push_back(PathEl::line_to(p));
        ++segments_;
    }
    void quad_to(Point p1, Point p2) {
        els_.push_back(PathEl::quad_to(p1, p2));
        ++segments_;
    }
    void curve_to(Point p1, Point p2, Point p3) {
        els_.push_back(PathEl::curve_to(p1, p2, p3));
        ++segments_;
    }
    void close_path() { els_.push_back(PathEl::close_path()); }
    void push(const PathEl& el);
    // Keeps the storage for the next path.
    void clear() {
        els_.clear();
        segments_ = 0;
    }

    const std::vector<PathEl>& elements() const { return els_; }
    std::size_t size() const { return els_.size(); }
    bool empty() const { return els_.empty(); }
    // Whether any line, quadratic or cubic segment is present.
    bool has_segments() const { return segments_ != 0; }

    // Every point mapped by `t`.
    void apply_affine(const Affine& t);
    BezPath transformed(const Affine& t) const {
        BezPath out = *this;
        out.apply_affine(t);
        return out;
    }
    // Appends all elements of `other`.
    void extend(const BezPath& other) {
        els_.insert(els_.end(), other.els_.begin(), other.els_.end());
        segments_ += other.segments_;
    }

    // The tight box of the curves (extrema of each segment), (0, 0, 0, 0) for a
    // path without points.
    Rect bounding_box() const;

    friend bool operator==(const BezPath& x, const BezPath& y) { return x.els_ == y.els_; }

private:
    std::vector<PathEl> els_;
    std::size_t segments_ = 0;
};

// The closed path (x0, y0), (x1, y0), (x1, y1), (x0, y1).
BezPath rect_path(const Rect& r);

}  // namespace pdf_interpret::geometry
