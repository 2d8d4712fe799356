/*
 * Checks how the host scene answers attribute reads at the current frame and how it refuses bad
 * edits. A test builds nodes in the shared Scene, gives them static values, keys or connections,
 * may move the time with viewFrame, and then reads back through plugs or through wrappers such as
 * MeshFn. Reads carry no frame of their own, so the same attribute gives a new value once the
 * frame has moved. The fixture empties the scene before and after each test, since nodes left
 * behind would otherwise be there for the next one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/scene.h"

using namespace orvane;

namespace {

class Evaluation : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, but sc refers to the same Scene each
    // time, so an empty start has to come from clear() and not from construction.
    void SetUp() override { sc.clear(); }
    void TearDown() override { sc.clear(); }

    // Reads as a double, so integer and boolean attributes come back as numbers too. If getValue
    // fails and leaves its argument alone, the caller gets -12345, which makes its comparison fail
    // as well. The check is an EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    double read(Node node, const char* attribute) {
        double value = -12345;
        EXPECT_TRUE(ok(DependNodeFn(node).findPlug(attribute).getValue(value))) << attribute;
        return value;
    }
    // The frame is given in Film units, whatever unit the scene uses. A failing ASSERT_TRUE
    // returns from this helper only, so the test body would still run on.
    void at(double frame) { ASSERT_TRUE(ok(viewFrame(Time(frame, TimeUnit::Film)))); }

    Scene& sc = Scene::current();
};

TEST_F(Evaluation, EveryTypeStartsWithItsDefaults) {
    Node t = sc.createNode("transform", "camera1");
    // cam hangs under a transform while topCam has no parent; the two imageName checks below
    // depend on this difference.
    Node cam = sc.createNode("camera", "cameraShape1", t);
    Node top = sc.createNode("camera", "topCam");
    Node spot = sc.createNode("spotLight", "spot1", t);
    Node blinn = sc.createNode("blinn", "blinn1");
    Node globals = sc.createNode("renderGlobals", "defaultRenderGlobals");
    Node res = sc.createNode("resolution", "defaultResolution");
    Node other = sc.createNode("someTool", "tool1");

    EXPECT_EQ(read(t, "scaleY"), 1.0);
    EXPECT_EQ(read(t, "visibility"), 1.0);
    EXPECT_EQ(read(cam, "focalLength"), 35.0);
    EXPECT_EQ(read(cam, "horizontalFilmAperture"), 1.417);
    EXPECT_EQ(read(cam, "shutterAngle"), 144.0);
    EXPECT_EQ(read(cam, "depth"), 0.0);
    String name;
    // The default image name comes from the parent transform, camera1, and not from the shape,
    // cameraShape1. The camera without a parent falls back to its own name.
    EXPECT_TRUE(ok(DependNodeFn(cam).findPlug("imageName").getValue(name)));
    EXPECT_EQ(name, String("camera1"));
    EXPECT_TRUE(ok(DependNodeFn(top).findPlug("imageName").getValue(name)));
    EXPECT_EQ(name, String("topCam"));
    EXPECT_EQ(read(spot, "coneAngle"), 40.0);
    EXPECT_EQ(read(spot, "colorG"), 1.0);
    EXPECT_EQ(read(blinn, "outColorB"), 0.5);
    EXPECT_EQ(read(globals, "imageFormat"), 7.0);
    EXPECT_EQ(read(globals, "extensionPadding"), 4.0);
    Time start;
    EXPECT_TRUE(ok(DependNodeFn(globals).findPlug("endFrame").getValue(start)));
    EXPECT_EQ(start, Time(10, TimeUnit::Film));
    EXPECT_EQ(read(res, "width"), 640.0);
    EXPECT_EQ(read(res, "deviceAspectRatio"), 1.333);
    // A type the host does not know is still accepted, as a plain dependency node: it has message
    // but not the visibility of a DAG node.
    EXPECT_TRUE(DependNodeFn(other).hasAttribute("message"));
    EXPECT_FALSE(DependNodeFn(other).hasAttribute("visibility"));
    EXPECT_EQ(other.apiType(), Fn::DependencyNode);
}

TEST_F(Evaluation, KeysStepLinearAndSmoothHoldOutsideTheirRange) {
    Node t = sc.createNode("transform", "t");
    // The mode of a key shapes the segment that leaves it: 10..20 holds 0, 20..30 is a straight
    // line, and the last two segments are smooth. So frame 19.9 still reads 0 while frame 20
    // already reads 10.
    sc.setKeys(t, "translateX",
               {{10, 0.0, Interpolation::Step},
                {20, 10.0, Interpolation::Linear},
                {30, 20.0, Interpolation::Smooth},
                {40, 0.0, Interpolation::Smooth},
                {50, 10.0}});
    struct Case {
        double frame, value;
    };
    // Smooth segments are Hermite curves with Catmull-Rom tangents, flat at the last key:
    // 30..40 leaves with slope (0 - 10) / 20 and arrives with (10 - 20) / 20 per frame.
    const Case cases[] = {
        {-5, 0},          {10, 0},  {19.9, 0}, {20, 10},    {25, 15}, {30, 20},
        {32.5, 16.40625}, {35, 10}, {40, 0},   {45, 4.375}, {50, 10}, {80, 10},
    };
    // At 32.5 a quarter of the segment is done: the values give 0.84375 * 20 = 16.875, and the two
    // slopes of -0.5 over 10 frames take off 5 * 0.09375, which leaves 16.40625. At 45 the
    // arriving slope is 0, so the result is 5 - 0.625 = 4.375.
    for (const auto& c : cases) {
        at(c.frame);
        EXPECT_NEAR(read(t, "translateX"), c.value, 1e-12) << "frame " << c.frame;
    }
    // The other components keep their static values.
    EXPECT_EQ(read(t, "translateY"), 0.0);
}

TEST_F(Evaluation, ArraysInterpolateElementByElementLikeNumbers) {
    Node t = sc.createNode("transform", "t");
    Node m = sc.createNode("mesh", "m", t);
    // The array components below are fixed multiples of v, so translateX can serve as the
    // reference: if arrays and numbers follow the same curve, p[0].y is twice x at each sampled
    // frame.
    const std::vector<std::pair<double, double>> frames = {{1, 0}, {4, 6}, {6, -2}, {10, 4}};
    std::vector<Keyframe> scalar, points, normals;
    for (const auto& [frame, v] : frames) {
        // The key at frame 6 holds its value until the next: arrays are then the key's own, as
        // they are before the first key and after the last.
        const Interpolation how = frame == 6 ? Interpolation::Step : Interpolation::Smooth;
        scalar.push_back({frame, v, how});
        points.push_back({frame, PointArray{{v, 2 * v, -v, 1}, {0, 0, v, 1}}, how});
        normals.push_back({frame, FloatVectorArray{{float(v), 0, 1}}, how});
    }
    sc.setKeys(t, "translateX", scalar);
    sc.setKeys(m, "points", points);
    sc.setKeys(m, "normals", normals);
    MeshFn mesh(m);
    // The list turns back near its end and repeats 5.2 and 2.5, so a result that depended on the
    // previously viewed frame would show up. 0.0 and 12.0 lie outside the keys, and 7.0 and 9.9
    // fall in the held segment, where x stays -2.
    for (double frame : {0.0, 2.5, 4.0, 5.2, 7.0, 9.9, 12.0, 5.2, 1.0, 2.5}) {
        at(frame);
        const double x = read(t, "translateX");
        const PointArray& p = mesh.points();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_DOUBLE_EQ(p[0].x, x) << frame;
        EXPECT_DOUBLE_EQ(p[0].y, 2 * x) << frame;
        EXPECT_DOUBLE_EQ(p[1].z, x) << frame;
        EXPECT_EQ(p[1].w, 1.0);
        // Normals are stored as floats, so they can match the double curve only within a looser
        // tolerance.
        EXPECT_NEAR(mesh.normals()[0].x, x, 1e-5) << frame;
    }
}

TEST_F(Evaluation, KeysFollowTheSceneUnit) {
    // Keys are given as bare frame numbers counted in the scene's unit, so the unit is set before
    // the keys. Frame 30 is then one second, and frame 15 reads 9 * 15 / 30 = 4.5.
    sc.setTimeUnit(TimeUnit::Ntsc);
    Node t = sc.createNode("transform", "t");
    sc.setKeys(t, "translate", {{0, Double3{0, 0, 0}}, {30, Double3{3, 6, 9}}});
    ASSERT_TRUE(ok(viewFrame(Time(12, TimeUnit::Film))));  // half a second: ntsc frame 15
    EXPECT_DOUBLE_EQ(read(t, "translateZ"), 4.5);
    EXPECT_EQ(AnimControl::currentTime().as(TimeUnit::Ntsc), 15.0);
    EXPECT_EQ(AnimControl::currentTime().unit(), TimeUnit::Ntsc);
}

TEST_F(Evaluation, ViewFrameMovesEveryReadAndTellsTheObserver) {
    Node t = sc.createNode("transform", "t");
    Node m = sc.createNode("mesh", "m", t);
    sc.set(m, "polygonCounts", IntArray{3});
    sc.set(m, "polygonConnects", IntArray{0, 1, 2});
    // The corners rise by different amounts, so the triangle tilts as time moves. At frame 2 their
    // z values are 1, 2 and 3, midway between the keys.
    sc.setKeys(m, "points",
               {{1, PointArray{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                {3, PointArray{{0, 0, 2}, {1, 0, 4}, {0, 1, 6}}}});
    sc.setKeys(t, "rotateY", {{1, 0.0}, {3, 90.0}});
    std::vector<double> seen;
    sc.setTimeObserver([&](const Time& time) { seen.push_back(time.as(TimeUnit::Film)); });

    MeshFn mesh(m);
    DagPath path;
    // The path and the MeshFn are fetched once, before the first frame change, and must follow the
    // time from then on.
    ASSERT_TRUE(ok(mesh.getPath(path)));
    at(1);
    EXPECT_EQ(mesh.points()[2].z, 0.0);
    at(2);
    EXPECT_EQ(mesh.points()[1].z, 2.0);
    EXPECT_EQ(mesh.points()[2].z, 3.0);
    EXPECT_EQ(mesh.points()[2].w, 1.0);
    // rotateY is keyed in degrees, so frame 2 turns the X axis by 45 degrees and leaves cos(pi /
    // 4) of it along X.
    const Vector x = transformDirection({1, 0, 0}, path.inclusiveMatrix());
    EXPECT_NEAR(x.x, std::cos(3.14159265358979323846 / 4), 1e-12);
    // Without normals the host gives smooth ones from the current points, one per position.
    EXPECT_EQ(mesh.numNormals(), 3);
    EXPECT_EQ(mesh.normalIds(), (IntArray{0, 1, 2}));
    // This is a copy because it is compared after the frame has moved. The normal points along
    // (-1, -2, 1) at frame 2 and (-2, -4, 1) at frame 3, so its z falls from about 0.41 to about
    // 0.22.
    const FloatVector n2 = mesh.normals()[0];
    at(3);
    EXPECT_EQ(mesh.points()[2].z, 6.0);
    EXPECT_NE(mesh.normals()[0].z, n2.z);
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
    // A time that is not a number is refused without side effects: the observer is not called and
    // the current frame stays at 3.
    EXPECT_EQ(viewFrame(Time(NAN, TimeUnit::Film)), Status::Failure);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(sc.currentFrame(), 3.0);
}

TEST_F(Evaluation, GetValueConvertsNumbersAndLeavesTheValueOnFailure) {
    Node cam = sc.createNode("camera", "cam");
    Node res = sc.createNode("resolution", "res");
    Node globals = sc.createNode("renderGlobals", "rg");
    sc.set(res, "width", 70000);
    sc.set(cam, "focalLength", 50.75);
    DependNodeFn fn(cam);

    short width = 0;
    // A number too large for the target is clamped to its limit; cutting 70000 down to 16 bits
    // would give 4464 instead.
    EXPECT_TRUE(ok(DependNodeFn(res).findPlug("width").getValue(width)));
    EXPECT_EQ(width, 32767);
    int focal = 0;
    // The fraction is cut off and not rounded, as 50.75 would round to 51.
    EXPECT_TRUE(ok(fn.findPlug("focalLength").getValue(focal)));
    EXPECT_EQ(focal, 50);
    float renderable = 0;
    EXPECT_TRUE(ok(fn.findPlug("renderable").getValue(renderable)));
    EXPECT_EQ(renderable, 1.0f);
    Time t;
    EXPECT_TRUE(ok(fn.findPlug("focalLength").getValue(t)));  // a number reads as frames
    EXPECT_EQ(t.as(TimeUnit::Film), 50.75);

    // Wrong kinds, messages, compounds and missing plugs fail and keep what was there.
    String text("kept");
    EXPECT_EQ(fn.findPlug("focalLength").getValue(text), Status::Failure);
    EXPECT_EQ(text, String("kept"));
    // The same d goes through several failing reads and is compared with 7 only afterwards, so a
    // write by one of them is still caught.
    double d = 7;
    EXPECT_EQ(fn.findPlug("imageName").getValue(d), Status::Failure);
    EXPECT_EQ(DependNodeFn(globals).findPlug("resolution").getValue(d), Status::Failure);
    EXPECT_EQ(fn.findPlug("message").getValue(d), Status::Failure);
    // status starts as Success so that findPlug has to write the failure itself. The null plug it
    // returns can still be asked for a value and answers Failure.
    Status status = Status::Success;
    Plug missing = fn.findPlug("noSuchAttribute", &status);
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(status, Status::Failure);
    EXPECT_EQ(missing.getValue(d), Status::Failure);
    bool b = true;
    EXPECT_EQ(missing.getValue(b), Status::Failure);
    EXPECT_EQ(d, 7.0);
    EXPECT_TRUE(b);
    Node t1 = sc.createNode("transform", "t1");
    EXPECT_EQ(DependNodeFn(t1).findPlug("translate").getValue(d), Status::Failure);
    EXPECT_EQ(d, 7.0);
}

TEST_F(Evaluation, ShaderOutputReadsItsColourAndConnectionsCarryValues) {
    Node lambert = sc.createNode("lambert", "l");
    sc.set(lambert, "color", Double3{0.5, 0.25, 1});
    // outColor was never set here: reading it gives the colour of the node, so G is 0.25.
    EXPECT_EQ(read(lambert, "outColorG"), 0.25);
    Node sg = sc.createNode("shadingEngine", "sg");
    sc.connect(lambert, "outColor", sg, "surfaceShader");
    Plug shader = DependNodeFn(sg).findPlug("surfaceShader");
    PlugArray sources;
    // The flags true, false ask for the plugs that feed this one and not for those it feeds.
    ASSERT_TRUE(shader.connectedTo(sources, true, false));
    EXPECT_EQ(sources[0].node(), lambert);
    EXPECT_EQ(LambertShaderFn(lambert).color().b, 1.0f);
    // color was set with three components; alpha is filled in as 1.
    EXPECT_EQ(LambertShaderFn(lambert).color().a, 1.0f);
}

TEST_F(Evaluation, TransformsAndStaticEdits) {
    Node t = sc.createNode("transform", "t");
    sc.set(t, "translate", Double3{1, 2, 3});
    sc.set(t, "scaleX", 2.0);
    sc.set(t, "rotateOrder", 4);
    // No rotation is set, so the rotate order does not affect the result: the diagonal holds the
    // scale and row 3 the translation.
    const Matrix m = TransformFn(t).transformation().asMatrix();
    EXPECT_EQ(m(0, 0), 2.0);
    EXPECT_EQ(m(3, 2), 3.0);
    // A whole matrix replaces the components.
    double rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}};
    sc.set(t, "matrix", Matrix(rows));
    EXPECT_EQ(TransformFn(t).transformation().asMatrix(), Matrix(rows));
    // Setting a keyed attribute makes it static again.
    sc.setKeys(t, "translateY", {{1, 0.0}, {2, 10.0}});
    sc.set(t, "translateY", 4.0);
    // Frame 2 is where the keys would give 10 if they were still there.
    at(2);
    EXPECT_EQ(read(t, "translateY"), 4.0);
}

TEST_F(Evaluation, BadEditsThrowWithTheirPlace) {
    Node t = sc.createNode("transform", "group1");
    Node m = sc.createNode("mesh", "m", t);
    // Runs an edit and returns its error text, or "no error" if nothing was thrown. A comparison
    // with "no error" asks only for a throw, while a find also asks that the text names the place
    // or the cause.
    auto message = [](auto&& edit) {
        try {
            edit();
        } catch (const SceneError& e) {
            return e.message;
        }
        return std::string("no error");
    };
    EXPECT_NE(message([&] { sc.set(t, "translate", std::string("x")); }).find("group1.translate"),
              std::string::npos);
    EXPECT_NE(message([&] { sc.createNode("mesh", ""); }), "no error");
    // A lambert is not a DAG node, so it cannot take a parent. The next edit would put t below its
    // own child.
    EXPECT_NE(message([&] { sc.createNode("lambert", "l", t); }), "no error");
    EXPECT_NE(message([&] { sc.addParent(t, m); }).find("cycle"), std::string::npos);
    EXPECT_NE(message([&] { sc.addParent(m, t); }), "no error");  // already its parent
    EXPECT_NE(message([&] { sc.set(t, "translateX", NAN); }), "no error");
    // Array keys are blended element by element, so their lengths must agree. Key numbers in the
    // message count from 0: key 1 is the second one, with 4 points against 3.
    EXPECT_NE(message([&] {
                  sc.setKeys(m, "points", {{1, PointArray(3)}, {2, PointArray(4)}});
              }).find("\"m.points\" key 1: 4 elements"),
              std::string::npos);
    EXPECT_NE(message([&] { sc.connect(t, "nothing", m, "visibility"); }).find("group1.nothing"),
              std::string::npos);
    Node sg = sc.createNode("shadingEngine", "sg");
    Node a = sc.createNode("lambert", "a");
    Node b = sc.createNode("lambert", "b");
    sc.connect(a, "outColor", sg, "surfaceShader");
    // surfaceShader already has a as its source and takes no second one.
    EXPECT_NE(message([&] { sc.connect(b, "outColor", sg, "surfaceShader"); }), "no error");
    EXPECT_NE(message([&] { sc.connect(b, "message", sg, "ignoredLights"); }), "no error");
    EXPECT_NE(message([&] { sc.connect(b, "message", sg, "surfaceShader[2]"); }), "no error");
    // t is a transform and not a set, so it cannot hold members.
    EXPECT_NE(message([&] { sc.addMember(t, m); }), "no error");
}

TEST_F(Evaluation, CompleteDefaultsConnectsTheResolution) {
    sc.completeDefaults();
    // The repeated call must add nothing: below, resolution has a single source and the scene
    // holds two nodes.
    sc.completeDefaults();
    Node globals = sc.findNode("defaultRenderGlobals");
    ASSERT_FALSE(globals.isNull());
    EXPECT_EQ(globals.apiType(), Fn::RenderGlobals);
    PlugArray sources;
    ASSERT_TRUE(DependNodeFn(globals).findPlug("resolution").connectedTo(sources, true, false));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(DependNodeFn(sources[0].node()).name(), String("defaultResolution"));
    EXPECT_EQ(sc.nodes().size(), 2u);
}

}  // namespace
