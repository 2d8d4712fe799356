// Matrices (row vectors) and transformation matrices.
#include "host/matrix.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace orvane {

// Other functions here build on this identity: inverse() uses it as its starting right-hand side
// and rotationAbout() fills in four entries of it.
Matrix::Matrix() {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) m_[r][c] = r == c ? 1.0 : 0.0;
}

Matrix::Matrix(const double m[4][4]) { std::memcpy(m_, m, sizeof m_); }

// Row r of the result is row r of this matrix times the right one, so with row vectors p * (A * B)
// applies A first and B second.
Matrix Matrix::operator*(const Matrix& right) const {
    Matrix out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out.m_[r][c] = m_[r][0] * right.m_[0][c] + m_[r][1] * right.m_[1][c] +
                           m_[r][2] * right.m_[2][c] + m_[r][3] * right.m_[3][c];
    return out;
}

// Rounding counts as a difference, so isIdentity() is false for a product that is off by 1e-16. A
// NaN entry makes a matrix unequal even to itself.
bool Matrix::operator==(const Matrix& other) const {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            if (m_[r][c] != other.m_[r][c]) return false;
    return true;
}

// Gauss-Jordan elimination with partial pivoting. A pivot that is negligible against the
// matrix's largest entry means the matrix is singular; the identity stands in for its inverse.
Matrix Matrix::inverse() const {
    double a[4][4];
    std::memcpy(a, m_, sizeof a);
    // Starts as the identity and takes the same row operations as a. Once a has been reduced to
    // the identity, this holds the inverse.
    Matrix inv;
    double largest = 0.0;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) largest = std::fmax(largest, std::fabs(a[r][c]));
    if (largest == 0.0 || !std::isfinite(largest)) return Matrix();
    // The threshold follows the matrix's own size. A diagonal of four 1e-20 entries gives 1e-34
    // and still inverts, while diag(1e-15, 1, 1, 1) gives 1e-14 and counts as singular.
    const double tiny = largest * 1e-14;
    for (unsigned col = 0; col < 4; ++col) {
        // Rows above col already hold their pivots, so the search covers col and the rows below
        // it.
        unsigned pivot = col;
        for (unsigned r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) <= tiny) return Matrix();
        if (pivot != col) {
            for (unsigned c = 0; c < 4; ++c) {
                std::swap(a[pivot][c], a[col][c]);
                std::swap(inv.m_[pivot][c], inv.m_[col][c]);
            }
        }
        // Computed before the loop, which overwrites a[col][col] with 1 on the way.
        const double scale = 1.0 / a[col][col];
        for (unsigned c = 0; c < 4; ++c) {
            a[col][c] *= scale;
            inv.m_[col][c] *= scale;
        }
        for (unsigned r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            // Copied first because the loop below turns a[r][col] into 0. Rows above the pivot are
            // cleared as well as those below, so no back substitution is needed.
            const double f = a[r][col];
            for (unsigned c = 0; c < 4; ++c) {
                a[r][c] -= f * a[col][c];
                inv.m_[r][c] -= f * inv.m_[col][c];
            }
        }
    }
    return inv;
}

Matrix Matrix::transpose() const {
    Matrix out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) out.m_[r][c] = m_[c][r];
    return out;
}

bool Matrix::isIdentity() const { return *this == Matrix(); }

void Matrix::get(float out[4][4]) const {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) out[r][c] = static_cast<float>(m_[r][c]);
}

// Treats the point as having w = 1 and ignores column 3, so there is no perspective divide. With a
// translation of (5, 0, 0), (1, 0, 0) becomes (6, 0, 0) here and stays (1, 0, 0) in
// transformDirection().
Vector transformPoint(const Vector& p, const Matrix& m) {
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

Vector transformDirection(const Vector& d, const Matrix& m) {
    return {d.x * m(0, 0) + d.y * m(1, 0) + d.z * m(2, 0),
            d.x * m(0, 1) + d.y * m(1, 1) + d.z * m(2, 1),
            d.x * m(0, 2) + d.y * m(1, 2) + d.z * m(2, 2)};
}

namespace {

Matrix rotationAbout(int axis, double angle) {
    Matrix m;
    const double c = std::cos(angle), s = std::sin(angle);
    // The pair runs cyclically (1,2), (2,0), (0,1), so a positive angle turns axis i towards axis
    // j. For axis 2 at 90 degrees, (1, 0, 0) goes to (0, 1, 0).
    const unsigned i = axis == 0 ? 1 : axis == 1 ? 2 : 0;  // the two axes the rotation turns
    const unsigned j = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    m(i, i) = c;
    m(i, j) = s;
    m(j, i) = -s;
    m(j, j) = c;
    return m;
}

}  // namespace

TransformationMatrix TransformationMatrix::fromComponents(const Vector& translate,
                                                          const Vector& rotate, RotateOrder order,
                                                          const Vector& scale) {
    // Axis sequence of each order: the first axis is applied first (leftmost with row vectors).
    static constexpr int Sequence[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1},
                                           {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    int index = static_cast<int>(order);
    // A value outside the enum would index past the table, so it is read as XYZ.
    if (index < 0 || index > 5) index = 0;
    const double angles[3] = {rotate.x, rotate.y, rotate.z};
    Matrix m;
    m(0, 0) = scale.x;
    m(1, 1) = scale.y;
    m(2, 2) = scale.z;
    for (int axis : Sequence[index])
        if (angles[axis] != 0.0) m = m * rotationAbout(axis, angles[axis]);
    // Scale and rotations leave row 3 at (0, 0, 0, 1), so adding here sets the translation
    // unscaled and unrotated.
    m(3, 0) += translate.x;
    m(3, 1) += translate.y;
    m(3, 2) += translate.z;
    return TransformationMatrix(m);
}

Vector TransformationMatrix::translation(Space) const {
    return {matrix_(3, 0), matrix_(3, 1), matrix_(3, 2)};
}

Status TransformationMatrix::addScale(const double scale[3], Space space) {
    if (!scale) return Status::Failure;
    // World scaling multiplies columns, translation row included; the other spaces multiply the
    // first three rows and leave row 3 alone. With x translation 10 and x scale 2, the first gives
    // 20 and the second keeps 10.
    if (space == Space::World) {
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 3; ++c) matrix_(r, c) *= scale[c];
    } else {
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 4; ++c) matrix_(r, c) *= scale[r];
    }
    return Status::Success;
}

}  // namespace orvane
