// Vectors, points, colours, their arrays, and 4x4 matrices with row vectors (p' = p * M,
// translation in row 3), as matrices and as transformations.
#pragma once

#include <vector>

#include "host/strings_time.h"

namespace orvane {

enum class Space { Object, Transform, World };

struct Vector {
    double x = 0, y = 0, z = 0;
};
struct FloatVector {
    float x = 0, y = 0, z = 0;
};
// A control point or position: Cartesian x, y, z and a weight w (1 for plain positions).
struct Point {
    double x = 0, y = 0, z = 0, w = 1;
};
struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

using IntArray = std::vector<int>;
using FloatArray = std::vector<float>;
using DoubleArray = std::vector<double>;
using PointArray = std::vector<Point>;
using FloatVectorArray = std::vector<FloatVector>;

// 4x4 doubles, row vectors.
class Matrix {
  public:
    Matrix();  // identity
    explicit Matrix(const double m[4][4]);
    double operator()(unsigned row, unsigned col) const { return m_[row][col]; }
    double& operator()(unsigned row, unsigned col) { return m_[row][col]; }
    Matrix operator*(const Matrix& right) const;
    // Exact element-wise comparison.
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }
    Matrix inverse() const;
    Matrix transpose() const;
    bool isIdentity() const;
    // Row by row, as single-precision floats.
    void get(float out[4][4]) const;
    const double (*data() const)[4] { return m_; }
    static Matrix identity() { return Matrix(); }

  private:
    double m_[4][4];
};

// Applies M to a point (with translation) or a direction (without), row-vector convention.
Vector transformPoint(const Vector& p, const Matrix& m);
Vector transformDirection(const Vector& d, const Matrix& m);

enum class RotateOrder { XYZ = 0, YZX = 1, ZXY = 2, XZY = 3, YXZ = 4, ZYX = 5 };

// A matrix seen as its transformation. Built from a matrix, or from the components of a
// transform node (scale, rotation, translation).
class TransformationMatrix {
  public:
    TransformationMatrix() = default;
    explicit TransformationMatrix(const Matrix& m) : matrix_(m) {}
    // scale, then rotate (radians, in the given order), then translate.
    static TransformationMatrix fromComponents(const Vector& translate, const Vector& rotate,
                                               RotateOrder order, const Vector& scale);
    Vector translation(Space space = Space::Transform) const;
    // Scales in transform space: the result is diag(scale) * M, applied before M. In world space
    // the scale applies after M instead (M * diag(scale)).
    Status addScale(const double scale[3], Space space = Space::Transform);
    Matrix asMatrix() const { return matrix_; }
    Matrix asMatrixInverse() const { return matrix_.inverse(); }

  private:
    Matrix matrix_;
};

}  // namespace orvane
