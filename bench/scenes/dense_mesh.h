// The dense-mesh benchmark's grid, shared by the scene generator, the ribout floor and the runner
// so that all three agree on the numbers and on the sizes they report.
//
// A grid of side x side quads in the XY plane, (side + 1)^2 positions, one normal and one UV per
// position. "points" is keyed at two frames; frames 1 to 3 with motion blur sample frames 1 to 4,
// so keys at 1 and 4 make every written frame deform towards the next.
#pragma once

#include <cmath>
#include <cstddef>

namespace densemesh {

constexpr double firstKey = 1;
constexpr double lastKey = 4;
constexpr int frames = 3;

struct Position {
    double x, y, z;
};

inline std::size_t positionCount(int side) {
    return static_cast<std::size_t>(side + 1) * static_cast<std::size_t>(side + 1);
}
inline std::size_t quadCount(int side) {
    return static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
}

// Position (i, j) at the first key (bend 0) and at the last key (bend 1).
inline Position position(int i, int j, int side, int bend) {
    const double x = static_cast<double>(i) / side - 0.5;
    const double y = static_cast<double>(j) / side - 0.5;
    if (bend == 0) return {x, y, 0.02 * std::sin(20 * x)};
    return {x, y, 0.02 * std::sin(20 * x + 3) + 0.05 * y};
}

// Bytes of the arrays the plug-in keeps for the two samples of the mesh: each its own "P" and
// "N" triples and "s" and "t" (floats), and one copy between them of what stays from sample to
// sample: a loop count and the corners of each polygon, the vertex of every corner and each
// vertex's host position, normal and UV (ints).
inline std::size_t capturedPairBytes(int side) {
    const std::size_t q = quadCount(side), v = positionCount(side);
    return 2 * (3 * v + 3 * v + v + v) * sizeof(float) + (2 * q + 4 * q + 3 * v) * sizeof(int);
}

// Bytes of the mesh's data in the host: positions of 4 doubles each (the evaluated value and the
// two keys), float normals and u, v; polygon counts and the three per-corner index lists.
inline std::size_t hostSceneBytes(int side) {
    const std::size_t q = quadCount(side), v = positionCount(side);
    return v * (3 * 4 * sizeof(double) + 3 * sizeof(float) + 2 * sizeof(float)) +
           (q + 3 * 4 * q) * sizeof(int);
}

}  // namespace densemesh
