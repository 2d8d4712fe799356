/*
 * Checks the typed function sets against nodes built in the scene: which kinds a node supports,
 * and what the camera, set, surface, mesh, light and shader wrappers return for it. Data goes in
 * as raw attributes, trims and memberships, and comes out through a wrapper, which may convert
 * units, compute missing normals or check indices. Wrappers read the node when they are asked, so
 * some tests edit a node after wrapping it and expect the edit to show. The fixture empties the
 * shared scene around each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/scene.h"

using namespace orvane;

namespace {

constexpr double Pi = 3.14159265358979323846;

class FunctionSets : public ::testing::Test {
  protected:
    void SetUp() override { sc.clear(); }
    void TearDown() override { sc.clear(); }
    Scene& sc = Scene::current();
};

TEST_F(FunctionSets, KindsFollowTheTypeAncestry) {
    struct Case {
        const char* type;
        std::vector<Fn> has;
        std::vector<Fn> hasNot;
    };
    // Both lists matter: blinn counts as Lambert because its type derives from it, yet lambert
    // does not count as Blinn. An unknown type gets DependencyNode alone among the kinds checked
    // and keeps its type name.
    const Case cases[] = {
        {"transform", {Fn::DependencyNode, Fn::DagNode, Fn::Transform}, {Fn::Shape, Fn::Camera}},
        {"camera", {Fn::DagNode, Fn::Shape, Fn::Camera}, {Fn::Transform, Fn::Light}},
        {"spotLight", {Fn::DagNode, Fn::Shape, Fn::Light, Fn::SpotLight}, {Fn::PointLight}},
        {"ambientLight", {Fn::Light, Fn::AmbientLight}, {Fn::SpotLight}},
        {"nurbsCurve", {Fn::DagNode, Fn::Shape, Fn::NurbsCurve}, {Fn::NurbsSurface}},
        {"blinn", {Fn::DependencyNode, Fn::Lambert, Fn::Blinn}, {Fn::DagNode, Fn::Phong}},
        {"lambert", {Fn::Lambert}, {Fn::Blinn}},
        {"shadingEngine", {Fn::Set, Fn::ShadingGroup}, {Fn::DagNode}},
        {"objectSet", {Fn::Set}, {Fn::ShadingGroup}},
        {"unknownThing", {Fn::DependencyNode}, {Fn::DagNode, Fn::Set}},
    };
    for (const auto& c : cases) {
        // Nodes are named after their type with a 1 added, which is how the lookups after the loop
        // find blinn1, transform1 and lambert1.
        Node n = sc.createNode(c.type, std::string(c.type) + "1");
        for (Fn kind : c.has) EXPECT_TRUE(n.hasFn(kind)) << c.type << " " << int(kind);
        for (Fn kind : c.hasNot) EXPECT_FALSE(n.hasFn(kind)) << c.type << " " << int(kind);
        EXPECT_EQ(DependNodeFn(n).typeName(), String(c.type));
    }
    EXPECT_EQ(sc.findNode("blinn1").apiType(), Fn::Blinn);
    EXPECT_FALSE(Node().hasFn(Fn::DependencyNode));
    Status status = Status::Success;
    // A wrapper given a node of the wrong kind reports Failure and holds a null node instead of
    // the one passed in.
    CameraFn notACamera(sc.findNode("transform1"), &status);
    EXPECT_EQ(status, Status::Failure);
    EXPECT_TRUE(notACamera.object().isNull());
    BlinnShaderFn notBlinn(sc.findNode("lambert1"), &status);
    EXPECT_EQ(status, Status::Failure);
    // status still holds Failure from the calls above, so this constructor has to write Success
    // itself.
    LambertShaderFn lambert(sc.findNode("blinn1"), &status);
    EXPECT_EQ(status, Status::Success);
}

TEST_F(FunctionSets, CameraAperturesAndFieldOfView) {
    Node t = sc.createNode("transform", "camT");
    Node cam = sc.createNode("camera", "cam", t);
    sc.set(cam, "focalLength", 50.0);
    sc.set(cam, "horizontalFilmAperture", 1.5);
    sc.set(cam, "verticalFilmAperture", 1.0);
    sc.set(cam, "cameraScale", 2.0);
    sc.set(cam, "shutterAngle", 180.0);
    sc.set(cam, "filmFit", 2);
    sc.set(cam, "clippingPlanes", false);
    DagPath path;
    ASSERT_TRUE(ok(DagNodeFn(cam).getPath(path)));
    CameraFn fn(path);
    EXPECT_DOUBLE_EQ(fn.aspectRatio(), 1.5);
    // Film apertures are in inches and the focal length is in millimetres, so 0.03937 converts the
    // latter. The camera scale of 2 multiplies the aperture: 2 * atan(3 / 3.937) is about 1.30
    // radians.
    EXPECT_DOUBLE_EQ(fn.horizontalFieldOfView(), 2 * std::atan(2 * 1.5 / (2 * 50 * 0.03937)));
    EXPECT_DOUBLE_EQ(fn.verticalFieldOfView(), 2 * std::atan(2 * 1.0 / (2 * 50 * 0.03937)));
    // The attribute is stored in degrees, but the function returns radians, so 180 becomes Pi.
    EXPECT_DOUBLE_EQ(fn.shutterAngle(), Pi);
    EXPECT_EQ(fn.filmFit(), 2);
    EXPECT_FALSE(fn.isClippingPlanes());
    // This value and the two after it were not set above and come from the camera's defaults.
    EXPECT_TRUE(fn.isMotionBlur());
    EXPECT_DOUBLE_EQ(fn.nearClippingPlane(), 0.1);
    EXPECT_DOUBLE_EQ(fn.orthoWidth(), 30.0);
    DagPath back;
    EXPECT_TRUE(ok(fn.getPath(back)));
    EXPECT_EQ(back, path);

    DagPath active;
    // Until an active camera has been set, the call fails and the path stays invalid.
    EXPECT_EQ(View3D::active3dView().getCamera(active), Status::Failure);
    EXPECT_FALSE(active.isValid());
    sc.setActiveCamera(path);
    EXPECT_TRUE(ok(View3D::active3dView().getCamera(active)));
    EXPECT_EQ(active, path);
}

TEST_F(FunctionSets, SetsOfNodesAndOfSingleInstances) {
    Node t1 = sc.createNode("transform", "t1");
    Node t2 = sc.createNode("transform", "t2");
    Node shape = sc.createNode("mesh", "shape", t1);
    // The mesh gets a second parent, so one node now has two DAG paths, one below t1 and one below
    // t2.
    sc.addParent(shape, t2);
    Node objects = sc.createNode("objectSet", "objects");
    Node red = sc.createNode("shadingEngine", "red");
    Node blue = sc.createNode("shadingEngine", "blue");
    DagPathArray paths;
    DagNodeFn(shape).getAllPaths(paths);
    ASSERT_EQ(paths.size(), 2u);
    sc.addMember(blue, paths[1]);  // blue holds the second instance only
    sc.addMember(red, shape);      // red holds every instance
    sc.addMember(objects, shape);

    auto setsOf = [](const DagPath& path) {
        SelectionList list;
        list.add(path);
        // The array starts with a null node in it, so a call that appended to the array instead of
        // replacing its contents would return one name too many.
        NodeArray sets{Node()};
        EXPECT_TRUE(ok(getAssociatedSets(list, sets)));
        std::vector<std::string> names;
        for (const Node& s : sets) names.push_back(DependNodeFn(s).name().str());
        return names;
    };
    // Scene order, whatever order the memberships were made in.
    EXPECT_EQ(setsOf(paths[0]), (std::vector<std::string>{"objects", "red"}));
    // Adding the node itself covers both instances, while blue appears only for the path that was
    // added to it.
    EXPECT_EQ(setsOf(paths[1]), (std::vector<std::string>{"objects", "red", "blue"}));
    DagPath t1Path;
    DagNodeFn(t1).getPath(t1Path);
    // Membership does not pass up the hierarchy: t1 is in no set although the shape below it is.
    EXPECT_TRUE(setsOf(t1Path).empty());

    EXPECT_EQ(SetFn(red).restriction(), SetRestriction::RenderableOnly);
    EXPECT_EQ(SetFn(objects).restriction(), SetRestriction::None);
    Status status = Status::Success;
    SetFn notASet(t1, &status);
    EXPECT_EQ(status, Status::Failure);
}

TEST_F(FunctionSets, NurbsSurfaceWalkAndTrims) {
    Node s = sc.createNode("nurbsSurface", "surf");
    sc.set(s, "degreeU", 1);
    sc.set(s, "degreeV", 2);
    sc.set(s, "cvCountU", 2);
    sc.set(s, "cvCountV", 3);
    PointArray cvs;
    // The weight 1 + 3u + v numbers the points in storage order, with V running fastest, so a
    // weight tells which point was read. Point (1, 2) has 1 + 3 + 2 = 6.
    for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 3; ++v) cvs.push_back({double(u), double(v), 0, 1.0 + u * 3 + v});
    sc.set(s, "cvs", cvs);
    // A knot vector has count + degree - 1 entries: 2 + 1 - 1 = 2 in U and 3 + 2 - 1 = 4 in V.
    sc.set(s, "knotsU", DoubleArray{0, 1});
    sc.set(s, "knotsV", DoubleArray{0, 0, 2, 2});
    NurbsSurfaceFn fn(s);
    double u0, u1, v0, v1;
    ASSERT_TRUE(ok(fn.getKnotDomain(u0, u1, v0, v1)));
    EXPECT_EQ(std::vector<double>({u0, u1, v0, v1}), std::vector<double>({0, 1, 0, 2}));
    Point p;
    ASSERT_TRUE(ok(fn.getCV(1, 2, p)));
    EXPECT_EQ(p.w, 6.0);
    EXPECT_EQ(fn.getCV(2, 0, p), Status::Failure);

    std::vector<double> weights;
    // next() steps within a row and nextRow() starts the following one, so the inner loop needs no
    // reset. With false a row runs along V; with true, as in the second walk, it runs along U.
    SurfaceCVIterator it(s, false);
    for (; !it.isDone(); it.nextRow())
        for (; !it.isRowDone(); it.next()) weights.push_back(it.position().w);
    EXPECT_EQ(weights, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    weights.clear();
    for (SurfaceCVIterator byU(s, true); !byU.isDone(); byU.nextRow())
        for (; !byU.isRowDone(); byU.next()) weights.push_back(byU.position().w);
    EXPECT_EQ(weights, (std::vector<double>{1, 4, 2, 5, 3, 6}));

    // Counts beyond the control points walk nothing rather than read past them.
    sc.set(s, "cvCountV", 4);
    // The counts now ask for 2 * 4 = 8 points while 6 are stored.
    Status status = Status::Success;
    SurfaceCVIterator tooMany(s, false, &status);
    EXPECT_EQ(status, Status::Failure);
    EXPECT_TRUE(tooMany.isDone());

    EXPECT_FALSE(fn.isTrimmedSurface());
    // The two curves close a loop: the line runs from (0.25, 0.75) to (0.5, 0.75) and the arc
    // returns to the start. The fourth number of a point is its weight. The knot rule is the same
    // as for the surface: 2 + 1 - 1 = 2 for the line and 3 + 2 - 1 = 4 for the arc.
    TrimCurveData line{1, {{0.25, 0.75, 0, 2}, {0.5, 0.75, 0, 1}}, {0, 1}};
    TrimCurveData arc{2, {{0.5, 0.75, 0, 1}, {0.5, 0.5, 0, 1}, {0.25, 0.75, 0, 1}}, {0, 0, 1, 1}};
    sc.setTrims(s, {TrimRegionData{{TrimBoundaryData{{TrimEdgeData{{line, arc}}}}}}});
    // fn was made before the trims were set and must see them all the same.
    ASSERT_TRUE(fn.isTrimmedSurface());
    EXPECT_EQ(fn.numRegions(), 1u);
    EXPECT_EQ(fn.numBoundaries(0), 1u);
    EXPECT_EQ(fn.numEdges(0, 0), 1u);
    NodeArray curves = fn.edge(0, 0, 0, true, &status);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_TRUE(ok(status));
    EXPECT_EQ(curves[0].apiType(), Fn::NurbsCurve);
    NurbsCurveFn curve(curves[1]);
    EXPECT_EQ(curve.degree(), 2);
    EXPECT_EQ(curve.numCVs(), 3);
    EXPECT_EQ(curve.numKnots(), 4);
    // The point comes back as it was stored: x is not multiplied by the weight of 2.
    ASSERT_TRUE(ok(NurbsCurveFn(curves[0]).getCV(0, p)));
    EXPECT_EQ(p.x, 0.25);
    EXPECT_EQ(p.w, 2.0);
    double k0, k1;
    ASSERT_TRUE(ok(curve.getKnotDomain(k0, k1)));
    EXPECT_EQ(k0, 0.0);
    EXPECT_EQ(k1, 1.0);
    // The boundary has one edge, so index 1 is past the end and gives an empty array with Failure.
    EXPECT_TRUE(fn.edge(0, 0, 1, true, &status).empty());
    EXPECT_EQ(status, Status::Failure);
    EXPECT_EQ(sc.nodes().size(), 1u);  // trim curves stay out of the scene's node list
    // A curve of degree 2 needs at least 3 control points and, with 2 points, the knot rule would
    // ask for 3 knots. This one has 2 of each, so it is rejected.
    EXPECT_THROW(sc.setTrims(s, {TrimRegionData{{TrimBoundaryData{
                                    {TrimEdgeData{{TrimCurveData{2, line.cvs, {0, 1}}}}}}}}}),
                 SceneError);
}

TEST_F(FunctionSets, MeshDataAndPolygonWalk) {
    Node m = sc.createNode("mesh", "quad");
    sc.set(m, "points", PointArray{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    sc.set(m, "polygonCounts", IntArray{4});
    sc.set(m, "polygonConnects", IntArray{0, 1, 2, 3});
    MeshFn mesh(m);
    EXPECT_EQ(mesh.numPolygons(), 1);
    EXPECT_EQ(mesh.numFaceVertices(), 4);
    ASSERT_EQ(mesh.numNormals(), 4);
    EXPECT_FLOAT_EQ(mesh.normals()[2].z, 1.0f);  // counter-clockwise seen from +Z
    EXPECT_EQ(mesh.numUVs(), 0);
    sc.set(m, "polygonConnects", IntArray{3, 2, 1, 0});  // computed normals follow edits
    EXPECT_FLOAT_EQ(mesh.normals()[2].z, -1.0f);
    // The first winding is put back because the checks below rely on corner 3 being vertex 3;
    // reversed, it would be vertex 0.
    sc.set(m, "polygonConnects", IntArray{0, 1, 2, 3});

    MeshPolygonIterator it(m);
    ASSERT_FALSE(it.isDone());
    EXPECT_EQ(it.polygonVertexCount(), 4);
    EXPECT_EQ(it.vertexIndex(3), 3);
    EXPECT_EQ(it.normalIndex(2), 2);
    // A quad has corners 0 to 3, so corner 4 yields -1.
    EXPECT_EQ(it.vertexIndex(4), -1);
    int uv = 99;
    // The mesh has no UVs yet, so the call fails and leaves uv at 99.
    EXPECT_EQ(it.getUVIndex(0, uv), Status::Failure);
    EXPECT_EQ(uv, 99);
    EXPECT_EQ(it.point(2).y, 1.0);
    EXPECT_TRUE(ok(it.next()));
    EXPECT_TRUE(it.isDone());

    sc.set(m, "uValues", FloatArray{0, 1});
    sc.set(m, "vValues", FloatArray{0, 1});
    sc.set(m, "uvIds", IntArray{0, 1, 1, 0});
    // One explicit normal, shared by the four corners through normalIds, takes the place of the
    // four computed ones.
    sc.set(m, "normals", FloatVectorArray{{0, 0, -1}});
    sc.set(m, "normalIds", IntArray{0, 0, 0, 0});
    MeshPolygonIterator again(m);
    // Corner 2 looks up uvIds[2], which is 1.
    EXPECT_TRUE(ok(again.getUVIndex(2, uv)));
    EXPECT_EQ(uv, 1);
    EXPECT_EQ(again.normalIndex(3), 0);
    EXPECT_EQ(mesh.numNormals(), 1);
    FloatArray u, v;
    EXPECT_TRUE(ok(mesh.getUVs(u, v)));
    EXPECT_EQ(u.size(), 2u);
}

TEST_F(FunctionSets, LightsAndShaders) {
    Node t = sc.createNode("transform", "lt");
    Node spot = sc.createNode("spotLight", "spot", t);
    sc.set(spot, "color", Double3{1, 0.5, 0.25});
    sc.set(spot, "intensity", 3.0);
    sc.set(spot, "coneAngle", 60.0);
    sc.set(spot, "penumbraAngle", 10.0);
    sc.set(spot, "dropoff", 2.0);
    DagPath path;
    DagNodeFn(spot).getPath(path);
    SpotLightFn fn(path);
    EXPECT_FLOAT_EQ(fn.color().g, 0.5f);
    EXPECT_FLOAT_EQ(fn.intensity(), 3.0f);
    // Cone and penumbra angles are set in degrees and returned in radians: 60 becomes Pi / 3 and
    // 10 becomes Pi / 18. The dropoff is passed on unconverted.
    EXPECT_DOUBLE_EQ(fn.coneAngle(), Pi / 3);
    EXPECT_DOUBLE_EQ(fn.penumbraAngle(), Pi / 18);
    EXPECT_DOUBLE_EQ(fn.dropOff(), 2.0);
    Status status = Status::Success;
    SpotLightFn notSpot(sc.createNode("pointLight", "p"), &status);
    EXPECT_EQ(status, Status::Failure);
    Node phong = sc.createNode("phong", "ph");
    // Only red is set, so green and blue keep their default of 0.5, and alpha is 1.
    sc.set(phong, "colorR", 0.75);
    Color c = PhongShaderFn(phong).color();
    EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({0.75f, 0.5f, 0.5f, 1}));
}

}  // namespace
