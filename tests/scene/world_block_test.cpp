/*
 * Checks the world block that writeWorld makes from a sampled table: lights first, then nested
 * attribute blocks that follow the DAG, with shading, motion and geometry inside. A test builds a
 * scene, calls sampleFrame() to take samples at two frames, then world() to capture the stream and
 * check that its blocks balance. The table, the motion settings and the block depth are shared by
 * those steps. fresh() replaces the scene and the table but leaves the motion settings alone, so a
 * looping test that depends on them sets them in each row.
 */
#include "scene/world_block.h"

#include <memory>

#include "scene/object_table.h"
#include "tests/scene/scene_fixture.h"

namespace scenetest {
namespace {

// Matrices are written row by row with the translation in the last row, so a move of 2 along x
// ends in 2 0 0 1.
const std::string Identity = "[1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]";

// The identifier line of a node's block, closing quote included, so a search for T1 cannot match a
// longer name.
std::string name(const char* n) {
    return std::string("Attribute \"identifier\" \"name\" [\"") + n + "\"]";
}

class WorldBlockTest : public SceneTest {
  public:
    std::unique_ptr<RibObjectTable> table;
    WorldMotion motion;
    // Counts the attribute blocks open at the moment; writeHierarchy updates it, and it must be 0
    // again when the world ends.
    int attributeDepth = 0;

    void SetUp() override { fresh(); }

    // An empty scene and table, for each case of a table-driven test.
    void fresh() {
        sc.clear();
        table = std::make_unique<RibObjectTable>();
    }

    // Samples the frame and the one after it, then returns the host to the frame, as the export
    // driver does before the world block.
    void sampleFrame(double frame = 1) {
        samplePass(*table, frame);
        samplePass(*table, frame + 1);
        // Hierarchy transforms are read from the host and not from the samples. Left at the later
        // frame, a node moving from 0 to 2 would be written at 2.
        moveTo(frame);
    }

    // The world block alone, or after the object definitions the frame prologue writes.
    std::vector<std::string> world(bool defineShapes = false) {
        // Definitions and world share one stream, because object handles made in the prologue are
        // used by the instances in the world.
        auto lines = captureRib([&] {
            if (defineShapes) {
                RibTableIterator it;
                for (it.reset(table.get()); !it.isDone();) {
                    RibObject* s = it.next()->firstSample();
                    // Instances share a sample, so the emitted test keeps a second path from
                    // defining it again. Lights are left to the world block.
                    if (s->hidden || s->kind == RibKindLight || s->emitted) continue;
                    s->define();
                    s->emitted = 1;
                }
            }
            writeWorld(*table, motion, attributeDepth);
        });
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(ribErrors().empty()) << ribErrors().front();
        EXPECT_EQ(attributeDepth, 0);
        EXPECT_EQ(count(lines, "AttributeBegin"), count(lines, "AttributeEnd"));
        return lines;
    }

    // The requests of the object block that carries an identifier, up to its geometry.
    static std::vector<std::string> objectBlock(const std::vector<std::string>& lines,
                                                const char* shape) {
        int at = indexOf(lines, name(shape));
        if (at < 0) return {};
        int end = at + 1;
        while (end < static_cast<int>(lines.size()) && lines[end] != "AttributeEnd" &&
               lines[end] != "AttributeBegin")
            ++end;
        std::vector<std::string> block(lines.begin() + at + 1, lines.begin() + end);
        // Geometry by its request name alone; the shapes' own tests check their arguments.
        for (auto& l : block)
            if (l.rfind("PointsGeneralPolygons", 0) == 0 || l.rfind("NuPatch", 0) == 0)
                l = l.substr(0, l.find(' '));
        return block;
    }
};

TEST_F(WorldBlockTest, LightsStandFirstInTableOrderWithTheDefaultSurface) {
    Node t = transform("t");
    light("pointLight", "key", t);
    light("spotLight", "fill", t);
    Node off = transform("off", t);
    sc.set(off, "visibility", false);
    light("ambientLight", "hiddenLamp", off);
    mesh("shape", t);
    sampleFrame();
    auto lines = world();

    // The table orders entries by the hash of their names, so the expected order is worked out
    // here. Handles count up in writing order: the first light is 1, the second 2.
    bool keyFirst = RibObjectTable::hashName("key") < RibObjectTable::hashName("fill");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "WorldBegin");
    EXPECT_EQ(lines[1].rfind(
                  keyFirst ? "LightSource \"pointlight\" 1" : "LightSource \"spotlight\" 1", 0),
              0u);
    EXPECT_EQ(lines[2].rfind(
                  keyFirst ? "LightSource \"spotlight\" 2" : "LightSource \"pointlight\" 2", 0),
              0u);
    EXPECT_EQ(lines[3], "Surface \"plastic\"");
    EXPECT_EQ(lines[4], "AttributeBegin");
    EXPECT_EQ(count(lines, "LightSource"), 2);
    EXPECT_EQ(table->find(pathOf("|t|key"))->firstSample()->emitted, 1);
}

// The lamp is sampled but hidden by its parent. The default surface depends on a light being
// written, so the mesh stands without one.
TEST_F(WorldBlockTest, NoVisibleLightNoDefaultSurface) {
    Node off = transform("off");
    sc.set(off, "visibility", false);
    light("pointLight", "lamp", off);
    mesh("shape", transform("t"));
    sampleFrame();
    auto lines = world();
    EXPECT_EQ(count(lines, "Surface"), 0);
    EXPECT_EQ(count(lines, "LightSource"), 0);
    EXPECT_EQ(count(lines, "PointsGeneralPolygons"), 1);
}

TEST_F(WorldBlockTest, SiblingsShareTheirParentsBlock) {
    Node a = transform("A", Node(), {1, 2, 3});
    mesh("s1", a);
    mesh("s2", a);
    sampleFrame();
    auto lines = world();
    std::vector<std::string> expected = {"WorldBegin",
                                         "AttributeBegin",
                                         name("A"),
                                         "ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]",
                                         "AttributeBegin",
                                         name("s1"),
                                         "PointsGeneralPolygons",
                                         "AttributeEnd",
                                         "AttributeBegin",
                                         name("s2"),
                                         "PointsGeneralPolygons",
                                         "AttributeEnd",
                                         "AttributeEnd",
                                         "WorldEnd"};
    ASSERT_EQ(lines.size(), expected.size());
    // Expected lines are prefixes: the geometry's arguments are ignored, while a full matrix still
    // has to match.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << i;
}

// s lies three blocks deep, in G, H and its own. K shares no ancestor with it, so all three close
// before K opens.
TEST_F(WorldBlockTest, DeeperObjectThenAnotherBranch) {
    Node g = transform("G");
    Node h = transform("H", g, {0, 1, 0});
    mesh("s", h);
    Node k = transform("K", Node(), {4, 0, 0});
    mesh("t", k);
    sampleFrame();
    auto n = names(world());
    std::vector<std::string> expected = {"WorldBegin",
                                         "AttributeBegin",
                                         "Attribute",
                                         "ConcatTransform",
                                         "AttributeBegin",
                                         "Attribute",
                                         "ConcatTransform",
                                         "AttributeBegin",
                                         "Attribute",
                                         "PointsGeneralPolygons",
                                         "AttributeEnd",
                                         "AttributeEnd",
                                         "AttributeEnd",
                                         "AttributeBegin",
                                         "Attribute",
                                         "ConcatTransform",
                                         "AttributeBegin",
                                         "Attribute",
                                         "PointsGeneralPolygons",
                                         "AttributeEnd",
                                         "AttributeEnd",
                                         "WorldEnd"};
    EXPECT_EQ(n, expected);
}

// Far deeper than any stack would take one call per level: every level gets its block, and a
// sibling at the bottom closes only the deepest one.
TEST_F(WorldBlockTest, HierarchyTensOfThousandsDeep) {
    const int depth = 50000;
    Node parent;
    for (int i = 0; i < depth; ++i)
        parent = sc.createNode("transform", "t" + std::to_string(i), parent);
    Node a = sc.createNode("mesh", "a", parent);
    Node b = sc.createNode("mesh", "b", parent);
    orvane::DagPath first, second;
    orvane::DagNodeFn(a).getPath(first);
    orvane::DagNodeFn(b).getPath(second);
    auto lines = captureRib([&] {
        attributeDepth = 0;
        writeHierarchy(first, orvane::DagPath(), attributeDepth);
        // Given the previous path, this closes just the block of a and opens b; the empty path in
        // the call before meant that nothing was open yet.
        writeHierarchy(second, first, attributeDepth);
        // writeHierarchy leaves its blocks open: 50001 remain for the caller to close.
        for (; attributeDepth > 0; --attributeDepth) RiAttributeEnd();
    });
    EXPECT_TRUE(ribErrors().empty());
    // One block per transform and one for each mesh: 50000 + 2. Only the transforms write a
    // matrix.
    EXPECT_EQ(count(lines, "AttributeBegin"), depth + 2);
    EXPECT_EQ(count(lines, "AttributeEnd"), depth + 2);
    EXPECT_EQ(count(lines, "ConcatTransform"), depth);
    const int sibling = indexOf(lines, name("b"));
    ASSERT_GT(sibling, 2);
    EXPECT_EQ(lines[sibling - 2], "AttributeEnd");
    EXPECT_EQ(lines[sibling - 1], "AttributeBegin");
}

TEST_F(WorldBlockTest, EveryInstanceInItsOwnBlocksAsOneDefinition) {
    Node t1 = transform("T1", Node(), {1, 0, 0});
    Node t2 = transform("T2", Node(), {2, 0, 0});
    Node s = mesh("s", t1);
    sc.addParent(s, t2);
    sampleFrame();
    auto lines = world(true);
    ASSERT_EQ(lines[0], "ObjectBegin 1");
    int first = indexOf(lines, name("T1"));
    int second = indexOf(lines, name("T2"));
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    // From T2's identifier, +1 is its matrix, +2 the AttributeBegin of s, +3 the identifier of s
    // and +4 its geometry.
    EXPECT_EQ(lines[second + 1], "ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 2 0 0 1]");
    EXPECT_EQ(lines[second + 3], name("s"));
    EXPECT_EQ(lines[second + 4], "ObjectInstance 1");
    EXPECT_EQ(count(lines, "ObjectInstance 1"), 2);
}

TEST_F(WorldBlockTest, HiddenAndPrunedPaths) {
    struct Case {
        const char* what;
        bool firstVisible, secondVisible;
        std::vector<std::string> written;  // parents of the written instances
    } cases[] = {
        {"both visible", true, true, {"T1", "T2"}},
        // Instances share the root's sample, but each is shown or hidden by its own path.
        {"root hidden", false, true, {"T2"}},
        {"further path pruned", true, false, {"T1"}},
        {"both hidden", false, false, {}},
    };
    for (const auto& c : cases) {
        fresh();
        Node t1 = transform("T1");
        Node t2 = transform("T2");
        Node s = mesh("s", t1);
        sc.addParent(s, t2);
        sc.set(t1, "visibility", c.firstVisible);
        sc.set(t2, "visibility", c.secondVisible);
        sampleFrame();
        auto lines = world();
        std::vector<std::string> written;
        // A parent's identifier appears only if its block was opened, so a hidden instance may not
        // leave an empty block behind.
        for (const char* parent : {"T1", "T2"})
            if (indexOf(lines, name(parent)) >= 0) written.push_back(parent);
        EXPECT_EQ(written, c.written) << c.what;
        // Nothing was defined, so each written instance carries its geometry inline and can be
        // counted.
        EXPECT_EQ(count(lines, "PointsGeneralPolygons"), static_cast<int>(c.written.size()))
            << c.what;
    }
}

TEST_F(WorldBlockTest, SurfaceAndColourByShaderType) {
    struct Case {
        const char* type;  // null: no shading group
        std::vector<std::string> block;
    } cases[] = {
        {"lambert", {"Surface \"matte\"", "Color [0.5 0.25 1]", "PointsGeneralPolygons"}},
        {"blinn", {"Surface \"plastic\"", "Color [0.5 0.25 1]", "PointsGeneralPolygons"}},
        {"phong", {"Surface \"plastic\"", "Color [0.5 0.25 1]", "PointsGeneralPolygons"}},
        {"checker", {"PointsGeneralPolygons"}},
        {nullptr, {"PointsGeneralPolygons"}},
    };
    for (const auto& c : cases) {
        fresh();
        Node s = mesh("s", transform("T"));
        if (c.type) {
            Node shader = sc.createNode(c.type, "shader");
            sc.set(shader, "color", Double3{0.5, 0.25, 1});
            // The checker has a colour as well, so what keeps Surface and Color out of its block
            // is the shader type.
            if (std::string(c.type) == "checker") sc.set(shader, "outColor", Double3{0.5, 0.25, 1});
            Node group = sc.createNode("shadingEngine", "sg");
            sc.connect(shader, "outColor", group, "surfaceShader");
            sc.addMember(group, s);
        }
        sampleFrame();
        auto block = objectBlock(world(), "s");
        EXPECT_EQ(block, c.block) << (c.type ? c.type : "no group");
    }
}

TEST_F(WorldBlockTest, ObjectBlockOrderWithIgnoredLightsAndTransformMotion) {
    Node lamps = transform("lamps");
    Node key = light("pointLight", "key", lamps);
    Node off = transform("off", lamps);
    sc.set(off, "visibility", false);
    Node hiddenLamp = light("spotLight", "hiddenLamp", off);
    Node t = transform("T");
    sc.setKeys(t, "translate", {{1, Double3{0, 0, 0}}, {2, Double3{2, 0, 0}}});
    Node s = mesh("s", t);
    Node still = mesh("still", transform("U"));
    Node shader = sc.createNode("lambert", "shader");
    sc.set(shader, "color", Double3{0.5, 0.25, 1});
    Node group = sc.createNode("shadingEngine", "sg");
    sc.connect(shader, "outColor", group, "surfaceShader");
    // hiddenLamp is ignored too, but it is never written and so has no handle to name. Only key,
    // as light 1, gets an Illuminate line, and its 0 switches the light off for the object.
    sc.connect(hiddenLamp, "message", group, "ignoredLights[0]");
    sc.connect(key, "message", group, "ignoredLights[1]");
    sc.addMember(group, s);
    sc.addMember(group, still);
    motion.motionBlur = true;
    sampleFrame();
    auto lines = world();

    // The transform's block is read at the frame's own time.
    int at = indexOf(lines, name("T"));
    EXPECT_EQ(lines[at + 1], "ConcatTransform " + Identity);
    auto block = objectBlock(lines, "s");
    // Shading goes before the motion block, which holds only the moving request. Transform
    // replaces the current matrix where ConcatTransform would add to it, so the full matrices of
    // both samples stand here: x is 0 at frame 1 and 2 at frame 2.
    std::vector<std::string> expected = {
        "Illuminate 1 0",    "Surface \"matte\"",     "Color [0.5 0.25 1]",
        "MotionBegin [0 1]", "Transform " + Identity, "Transform [1 0 0 0 0 1 0 0 0 0 1 0 2 0 0 1]",
        "MotionEnd",         "PointsGeneralPolygons"};
    EXPECT_EQ(block, expected);
    // still has the same group and motion blur is on, but its two matrices are equal.
    EXPECT_EQ(count(objectBlock(lines, "still"), "MotionBegin"), 0);

    // The same samples are written again, so only the setting can remove the motion block.
    motion.motionBlur = false;
    EXPECT_EQ(count(world(), "MotionBegin"), 0);
}

// The trim is an attribute both samples share, so it stands once, before MotionBegin; the block
// itself holds the same request twice, as RenderMan requires. Without geometry motion the shape
// falls back to an instance of its definition.
TEST_F(WorldBlockTest, GeometryMotionWritesBothSamplesInPlace) {
    struct Case {
        const char* what;
        bool trimmedSurface;
        int geometryMotion;
        std::vector<std::string> block;
    } cases[] = {
        {"mesh",
         false,
         1,
         {"MotionBegin", "PointsGeneralPolygons", "PointsGeneralPolygons", "MotionEnd"}},
        {"trimmed surface",
         true,
         1,
         {"TrimCurve", "MotionBegin", "NuPatch", "NuPatch", "MotionEnd"}},
        {"mesh without geometry motion", false, 0, {"ObjectInstance"}},
        {"trimmed surface without geometry motion", true, 0, {"TrimCurve", "ObjectInstance"}},
    };
    for (const auto& c : cases) {
        fresh();
        Node t = transform("T");
        if (c.trimmedSurface) {
            Node s = surface("s", t, true);
            sc.setKeys(s, "cvs",
                       {{1, orvane::PointArray{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}},
                        {2, orvane::PointArray{{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}}}});
        } else {
            Node s = mesh("s", t);
            sc.setKeys(s, "points",
                       {{1, orvane::PointArray{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                        {2, orvane::PointArray{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}});
        }
        motion.geometryMotion = c.geometryMotion;
        // Transform blur is off, so a motion block here can only come from the geometry.
        motion.motionBlur = false;
        sampleFrame();
        // deforming records what the samples show, whatever geometryMotion says, so it is 1 in the
        // rows without geometry motion too.
        ASSERT_EQ(table->find(pathOf("|T|s"))->deforming, 1) << c.what;
        // Even a sample that has a definition is written in place inside the block.
        auto lines = world(true);
        auto block = names(objectBlock(lines, "s"));
        EXPECT_EQ(block, c.block) << c.what;
        if (c.geometryMotion) {
            int begin = indexOf(lines, "MotionBegin");
            EXPECT_EQ(lines[begin], "MotionBegin [0 1]") << c.what;
            // Equal lines would mean that one sample had been written twice.
            EXPECT_NE(lines[begin + 1], lines[begin + 2]) << c.what;
        }
    }
}

}  // namespace
}  // namespace scenetest
