/*
 * Checks plugs as the way to walk attributes: array elements, children of compounds, and
 * connections in both directions. Array attributes are sparse, so an element has a logical index,
 * the number in its brackets, and a physical index, its position among the elements that exist. A
 * connected element reads its value from its source. Lookups out of range return a null plug and
 * report Failure through the optional status.
 */
#include <gtest/gtest.h>

#include "host/scene.h"

using namespace orvane;

namespace {

class Plugs : public ::testing::Test {
  protected:
    void SetUp() override { sc.clear(); }
    void TearDown() override { sc.clear(); }
    Scene& sc = Scene::current();
};

TEST_F(Plugs, ArrayElementsWithGapsInPhysicalOrder) {
    Node sg = sc.createNode("shadingEngine", "sg");
    Node a = sc.createNode("pointLight", "A");
    Node b = sc.createNode("spotLight", "B");
    // Element 7 is connected before element 2, so the checks below show that physical order
    // follows the logical index and not the order of connection.
    sc.connect(b, "message", sg, "ignoredLights[7]");
    sc.connect(a, "message", sg, "ignoredLights[2]");

    Plug lights = DependNodeFn(sg).findPlug("ignoredLights");
    ASSERT_TRUE(lights.isArray());
    EXPECT_EQ(lights.numElements(), 2u);
    EXPECT_EQ(lights.numConnectedElements(), 2u);
    EXPECT_EQ(lights.elementByPhysicalIndex(1).logicalIndex(), 7);
    Status status = Status::Success;
    // The two elements have physical indices 0 and 1, so 2 is out of range even though logical
    // index 2 exists.
    EXPECT_TRUE(lights.elementByPhysicalIndex(2, &status).isNull());
    EXPECT_EQ(status, Status::Failure);

    std::vector<Node> sources;
    for (unsigned i = 0; i < lights.numConnectedElements(); ++i) {
        Plug element = lights.connectionByPhysicalIndex(i);
        PlugArray feeding;
        ASSERT_TRUE(element.connectedTo(feeding, true, false));
        ASSERT_EQ(feeding.size(), 1u);
        sources.push_back(feeding[0].node());
    }
    EXPECT_EQ(sources, (std::vector<Node>{a, b}));

    Plug third = lights.elementByLogicalIndex(7);
    EXPECT_EQ(third.name().str(), "sg.ignoredLights[7]");
    EXPECT_EQ(third, lights.connectionByPhysicalIndex(1));
    EXPECT_FALSE(third.isArray());
    PlugArray none;
    // Asking for an element that was never set or connected is allowed; it simply has no
    // connections.
    EXPECT_FALSE(lights.elementByLogicalIndex(5).connectedTo(none, true, true));
    EXPECT_TRUE(none.empty());
}

TEST_F(Plugs, ElementsWithValuesExistWithoutConnections) {
    Node n = sc.createNode("network", "n");
    Node light = sc.createNode("pointLight", "L");
    sc.set(light, "intensity", 2.5);
    // The last argument makes weights an array, so values go to single elements. They are set out
    // of order on purpose: physical order becomes 1, 3, 9.
    sc.addAttribute(n, "weights", AttrType::Double, true);
    sc.set(n, "weights[3]", 1.5);
    sc.set(n, "weights[1]", 0.5);
    sc.connect(light, "intensity", n, "weights[9]");

    Plug weights = DependNodeFn(n).findPlug("weights");
    EXPECT_EQ(weights.numElements(), 3u);
    EXPECT_EQ(weights.numConnectedElements(), 1u);
    // This index counts connected elements only, so 0 means element 9 here, whereas
    // elementByPhysicalIndex(0) is element 1.
    EXPECT_EQ(weights.connectionByPhysicalIndex(0).logicalIndex(), 9);
    const double expected[] = {0.5, 1.5, 2.5};  // the connected element reads its source
    for (unsigned i = 0; i < 3; ++i) {
        double value = 0;
        EXPECT_TRUE(ok(weights.elementByPhysicalIndex(i).getValue(value)));
        EXPECT_EQ(value, expected[i]);
    }
    double untouched = -1;
    // Neither the array as a whole nor the absent element 2 has a value to read, and both leave
    // the argument at -1.
    EXPECT_EQ(weights.getValue(untouched), Status::Failure);
    EXPECT_EQ(weights.elementByLogicalIndex(2).getValue(untouched), Status::Failure);
    EXPECT_EQ(untouched, -1.0);
}

TEST_F(Plugs, ConnectionsBothWaysAndChildren) {
    Node globals = sc.createNode("renderGlobals", "rg");
    Node res = sc.createNode("resolution", "res");
    Node sg1 = sc.createNode("shadingEngine", "sg1");
    Node sg2 = sc.createNode("shadingEngine", "sg2");
    Node shader = sc.createNode("phong", "phong1");
    sc.connect(res, "message", globals, "resolution");
    sc.connect(shader, "outColor", sg1, "surfaceShader");
    sc.connect(shader, "outColor", sg2, "surfaceShader");

    PlugArray plugs;
    Plug resolution = DependNodeFn(globals).findPlug("resolution");
    EXPECT_TRUE(resolution.connectedTo(plugs, true, false));
    ASSERT_EQ(plugs.size(), 1u);
    EXPECT_EQ(plugs[0].node(), res);
    EXPECT_EQ(plugs[0].name().str(), "res.message");
    // The array is emptied even when nothing is found: plugs held res.message from the call above.
    EXPECT_FALSE(resolution.connectedTo(plugs, false, true));
    EXPECT_TRUE(plugs.empty());

    Plug out = DependNodeFn(shader).findPlug("outColor");
    EXPECT_FALSE(out.connectedTo(plugs, true, false));
    EXPECT_TRUE(out.connectedTo(plugs, false, true));
    // One output may feed several inputs, and here they come back in the order they were
    // connected.
    ASSERT_EQ(plugs.size(), 2u);
    EXPECT_EQ(plugs[1].node(), sg2);
    EXPECT_TRUE(out.isConnected());

    ASSERT_TRUE(out.isCompound());
    ASSERT_EQ(out.numChildren(), 3u);
    // The name of a child includes its parent attribute, so it reads node.parent.child.
    EXPECT_EQ(out.child(1).name().str(), "phong1.outColor.outColorG");
    double g = 0;
    EXPECT_TRUE(ok(out.child(1).getValue(g)));
    EXPECT_EQ(g, 0.5);
    Status status = Status::Success;
    // The children are 0 to 2, so index 3 gives a null plug.
    EXPECT_TRUE(out.child(3, &status).isNull());
    EXPECT_EQ(status, Status::Failure);

    // A null plug can be queried: it returns false and reports Failure, which sets it apart from a
    // valid plug without connections.
    Plug null;
    EXPECT_FALSE(null.connectedTo(plugs, true, true, &status));
    EXPECT_EQ(status, Status::Failure);
}

}  // namespace
