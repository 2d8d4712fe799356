#include <gtest/gtest.h>

#include <cmath>

#include "host/host_api.h"

using namespace orvane;

namespace {

constexpr double Pi = 3.14159265358979323846;

void expectNear(const Vector& a, const Vector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

void expectNear(const Matrix& a, const Matrix& b) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-9) << r << "," << c;
}

TEST(Matrix, InverseUndoesAndSingularGivesIdentity) {
    Matrix m = TransformationMatrix::fromComponents({1, -2, 3}, {0.3, 1.1, -0.7}, RotateOrder::ZXY,
                                                    {2, 0.5, 3})
                   .asMatrix();
    expectNear(m * m.inverse(), Matrix());
    // A zero on the diagonal needs a row exchange.
    const double swapRows[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    Matrix p(swapRows);
    expectNear(p * p.inverse(), Matrix());
    const double flat[4][4] = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_TRUE(Matrix(flat).inverse().isIdentity());
    const double zeroScale[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_TRUE(Matrix(zeroScale).inverse().isIdentity());
}

TEST(Matrix, RowVectorsTranslationInRowThree) {
    auto t =
        TransformationMatrix::fromComponents({1, 2, 3}, {0, 0, 0}, RotateOrder::XYZ, {1, 1, 1});
    expectNear(transformPoint({1, 1, 1}, t.asMatrix()), {2, 3, 4});
    expectNear(transformDirection({1, 1, 1}, t.asMatrix()), {1, 1, 1});
    expectNear(t.translation(), {1, 2, 3});
    float f[4][4];
    t.asMatrix().get(f);
    EXPECT_EQ(f[3][2], 3.0f);
}

TEST(TransformationMatrix, ScaleThenRotateInOrderThenTranslate) {
    // XYZ: X first. Rotating +90 about X takes +Y to +Z; then +90 about Y takes +Z to +X.
    auto xyz = TransformationMatrix::fromComponents({0, 0, 0}, {Pi / 2, Pi / 2, 0},
                                                    RotateOrder::XYZ, {1, 1, 1});
    expectNear(transformPoint({0, 1, 0}, xyz.asMatrix()), {1, 0, 0});
    // YXZ: Y first leaves +Y alone, then X takes it to +Z.
    auto yxz = TransformationMatrix::fromComponents({0, 0, 0}, {Pi / 2, Pi / 2, 0},
                                                    RotateOrder::YXZ, {1, 1, 1});
    expectNear(transformPoint({0, 1, 0}, yxz.asMatrix()), {0, 0, 1});
    // Rotating +90 about Z takes +X to +Y; scale applies first, translation last.
    auto srt = TransformationMatrix::fromComponents({10, 0, 0}, {0, 0, Pi / 2}, RotateOrder::XYZ,
                                                    {2, 1, 1});
    expectNear(transformPoint({1, 0, 0}, srt.asMatrix()), {10, 2, 0});
}

TEST(TransformationMatrix, CameraAtOriginLooksDownMinusZ) {
    // World to camera for a camera at the origin: the inverse of diag(1, 1, -1) * M.
    TransformationMatrix camera{Matrix()};
    const double flip[3] = {1, 1, -1};
    ASSERT_TRUE(ok(camera.addScale(flip, Space::Transform)));
    expectNear(transformPoint({0, 0, -5}, camera.asMatrixInverse()), {0, 0, 5});

    // A camera moved to (0, 0, 10): the same point is 15 in front of it.
    Matrix placed =
        TransformationMatrix::fromComponents({0, 0, 10}, {0, 0, 0}, RotateOrder::XYZ, {1, 1, 1})
            .asMatrix();
    TransformationMatrix moved(placed);
    moved.addScale(flip);
    expectNear(transformPoint({0, 0, -5}, moved.asMatrixInverse()), {0, 0, 15});
    // diag(s) * M: the scale applies before the placement.
    expectNear(moved.asMatrix(), [&] {
        Matrix d;
        d(2, 2) = -1;
        return d * placed;
    }());
    // In world space the scale comes after the placement: the translation is scaled too.
    TransformationMatrix world(placed);
    const double twice[3] = {2, 2, 2};
    world.addScale(twice, Space::World);
    expectNear(world.translation(), {0, 0, 20});
}

}  // namespace
