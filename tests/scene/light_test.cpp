/*
 * Checks how RibLightData turns a light node into a LightSource request. Constructing it from a
 * path already fills the type and the from and to points, so each test sets up the scene first.
 * write() then sends the request and stores the handle it gets back; a node that is no light
 * yields neither.
 */
#include "shapes/light.h"

#include <cmath>
#include <numbers>

#include "tests/scene/scene_fixture.h"

namespace scenetest {
namespace {

// Degrees per radian; multiplying by it turns an angle in radians into the degrees set on the
// node.
constexpr double Degrees = 180.0 / std::numbers::pi;

class LightTest : public SceneTest {};

TEST_F(LightTest, TheFourTypesWithTheirParameters) {
    struct Case {
        const char* type;
        std::string rib;
    } cases[] = {
        {"ambientLight",
         R"(LightSource "ambientlight" 1 "intensity" [2] "lightcolor" [1 0.5 0.25])"},
        {"directionalLight",
         R"(LightSource "distantlight" 1 "intensity" [2] "lightcolor" [1 0.5 0.25] "from" [1 2 3] "to" [1 2 2])"},
        {"pointLight",
         R"(LightSource "pointlight" 1 "intensity" [2] "lightcolor" [1 0.5 0.25] "from" [1 2 3])"},
        {"spotLight",
         R"(LightSource "spotlight" 1 "intensity" [2] "lightcolor" [1 0.5 0.25] "from" [1 2 3] "to" [1 2 2] "coneangle" [0.4] "conedeltaangle" [0.1] "beamdistribution" [2])"},
    };
    for (const auto& c : cases) {
        // Each case reuses the names t and lamp, so the previous pair has to go first.
        sc.clear();
        Node lamp = light(c.type, "lamp", transform("t", Node(), {1, 2, 3}));
        sc.set(lamp, "color", Double3{1, 0.5, 0.25});
        sc.set(lamp, "intensity", 2.0);
        if (std::string(c.type) == "spotLight") {
            // The node holds the full cone angle and the request half of it: 0.8 radians here
            // becomes coneangle 0.4. The penumbra's 0.2 likewise becomes 0.1.
            sc.set(lamp, "coneAngle", 0.8 * Degrees);
            sc.set(lamp, "penumbraAngle", 0.2 * Degrees);
            sc.set(lamp, "dropoff", 2.0);
        }
        RibLightData data(pathOf("|t|lamp"));
        EXPECT_EQ(data.handle, nullptr);
        auto lines = captureRib([&] { data.write(); });
        EXPECT_TRUE(ribErrors().empty()) << c.type;
        EXPECT_EQ(lines, std::vector<std::string>{c.rib}) << c.type;
        // The handle is the light's number in the request, held as a pointer. It is 1 in every
        // case, as each capture starts counting afresh.
        EXPECT_EQ(data.handle, reinterpret_cast<RtLightHandle>(1)) << c.type;
    }
}

TEST_F(LightTest, AimIsOneUnitDownTheRotatedMinusZWhateverTheScale) {
    Node t = transform("t", Node(), {1, 2, 3});
    sc.set(t, "rotate", Double3{0, 90, 0});
    sc.set(t, "scale", Double3{5, 5, 5});
    light("pointLight", "bulb", t);
    light("directionalLight", "sun", t);

    RibLightData bulb(pathOf("|t|bulb"));
    EXPECT_FLOAT_EQ(bulb.from[0], 1);
    EXPECT_FLOAT_EQ(bulb.from[1], 2);
    EXPECT_FLOAT_EQ(bulb.from[2], 3);
    float dx = bulb.to[0] - bulb.from[0], dy = bulb.to[1] - bulb.from[1],
          dz = bulb.to[2] - bulb.from[2];
    // An aim vector that kept the scale would have length 5.
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0, 1e-6);
    EXPECT_NEAR(dx, -1.0, 1e-6);  // -Z turned a quarter about +Y points down -X

    RibLightData sun(pathOf("|t|sun"));
    // The aim point is from plus the direction: (1, 2, 3) + (-1, 0, 0) = (0, 2, 3). Zero needs an
    // absolute tolerance, since rotation can leave a tiny remainder.
    EXPECT_NEAR(sun.to[0], 0.0, 1e-6);
    EXPECT_NEAR(sun.to[1], 2.0, 1e-6);
    EXPECT_NEAR(sun.to[2], 3.0, 1e-6);
}

TEST_F(LightTest, ANodeOfAnotherTypeWritesNothing) {
    transform("t");
    RibLightData data(pathOf("|t"));
    EXPECT_EQ(data.lightType, RibLightData::None);
    EXPECT_TRUE(captureRib([&] { data.write(); }).empty());
    EXPECT_EQ(data.handle, nullptr);
}

}  // namespace
}  // namespace scenetest
