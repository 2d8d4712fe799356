/*
 * Checks the walk from a shape to its look: the path gives a shading group, the group its surface
 * shader, the shader a colour. Each step takes the result of the one before, and a null node
 * passes through quietly. Separately, it checks that the lights a group ignores are appended to an
 * array the caller supplies.
 */
#include "shapes/shading.h"

#include "tests/scene/scene_fixture.h"
#include "tests/support/stderr_capture.h"

namespace scenetest {
namespace {

class ShadingTest : public SceneTest {};

TEST_F(ShadingTest, FirstRenderableOnlySetIsTheShadingGroup) {
    Node shape = mesh("shape", transform("t"));
    Node sets[4] = {sc.createNode("objectSet", "set1"), sc.createNode("shadingEngine", "sg2"),
                    sc.createNode("objectSet", "set3"), sc.createNode("shadingEngine", "sg4")};
    // The shape belongs to all four sets; the plain object sets are passed over, and sg2 comes
    // before sg4.
    for (Node set : sets) sc.addMember(set, shape);
    EXPECT_EQ(findShadingGroup(pathOf("|t|shape")), sets[1]);
}

TEST_F(ShadingTest, NoShadingGroupGivesNothingAndNoMessage) {
    Node shape = mesh("shape", transform("t"));
    sc.addMember(sc.createNode("objectSet", "set1"), shape);
    testkit::StderrCapture capture;
    Node group = findShadingGroup(pathOf("|t|shape"));
    Node shader = findSurfaceShader(group);
    // 7 is a marker: a failed lookup must leave the caller's colour as it was.
    orvane::Color colour{7, 7, 7, 7};
    bool found = shaderColor(shader, colour);
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(group.isNull());
    EXPECT_TRUE(shader.isNull());
    EXPECT_FALSE(found);
    EXPECT_EQ(colour.r, 7);
}

// A group that exists but has no shader is reported, unlike the null group above, and the second
// call repeats the message.
TEST_F(ShadingTest, UnconnectedSurfaceShaderReportsOncePerCall) {
    Node group = sc.createNode("shadingEngine", "sg");
    testkit::StderrCapture capture;
    EXPECT_TRUE(findSurfaceShader(group).isNull());
    EXPECT_TRUE(findSurfaceShader(group).isNull());
    EXPECT_EQ(capture.text(), "Error getting shader\nError getting shader\n");
}

TEST_F(ShadingTest, ShaderColourByType) {
    struct Case {
        const char* type;
        bool found;
    } cases[] = {{"lambert", true}, {"blinn", true}, {"phong", true}, {"checker", false}};
    for (const auto& c : cases) {
        sc.clear();
        Node shader = sc.createNode(c.type, "shader");
        sc.set(shader, "color", Double3{0.5, 0.25, 1});
        // The checker gets both colours, so its failure comes from its type and not from a missing
        // value.
        if (!c.found) sc.set(shader, "outColor", Double3{0.5, 0.25, 1});
        Node group = sc.createNode("shadingEngine", "sg");
        sc.connect(shader, "outColor", group, "surfaceShader");
        ASSERT_EQ(findSurfaceShader(group), shader) << c.type;

        orvane::Color colour{-1, -1, -1, -1};
        EXPECT_EQ(shaderColor(shader, colour), c.found) << c.type;
        if (c.found) {
            EXPECT_FLOAT_EQ(colour.r, 0.5f);
            EXPECT_FLOAT_EQ(colour.g, 0.25f);
            EXPECT_FLOAT_EQ(colour.b, 1.0f);
            // The colour was set as three numbers, so the expected alpha is read from the host.
            EXPECT_EQ(colour.a, orvane::LambertShaderFn(shader).color().a);
        } else {
            EXPECT_EQ(colour.r, -1);
        }
    }
}

TEST_F(ShadingTest, IgnoredLightsAppendInElementOrder) {
    Node t = transform("t");
    Node a = light("pointLight", "a", t);
    Node b = light("spotLight", "b", t);
    Node before = light("ambientLight", "before", t);
    Node group = sc.createNode("shadingEngine", "sg");
    // Sparse indices: only connected elements count, in index order. Element 0 feeds another
    // node and has no light connected into it, so it contributes nothing.
    sc.connect(b, "message", group, "ignoredLights[5]");
    // Connected after element 5 but listed first, because 2 comes before 5.
    sc.connect(a, "message", group, "ignoredLights[2]");
    Node listener = sc.createNode("network", "listener");
    sc.addAttribute(listener, "input", orvane::AttrType::Message);
    sc.connect(group, "ignoredLights[0]", listener, "input");

    // Starts with one light to show that the call appends and does not clear.
    orvane::NodeArray lights{before};
    findIgnoredLights(group, lights);
    EXPECT_EQ(lights, (orvane::NodeArray{before, a, b}));
}

TEST_F(ShadingTest, IgnoredLightsNeedAnArrayAttribute) {
    Node plainSet = sc.createNode("objectSet", "set");
    Node odd = sc.createNode("objectSet", "odd");
    // Here the name exists but not as an array; the set above lacks it, and the null node has no
    // attributes at all. Each must add nothing.
    sc.addAttribute(odd, "ignoredLights", orvane::AttrType::Message, false);
    orvane::NodeArray lights;
    findIgnoredLights(plainSet, lights);
    findIgnoredLights(odd, lights);
    findIgnoredLights(Node(), lights);
    EXPECT_TRUE(lights.empty());
}

}  // namespace
}  // namespace scenetest
