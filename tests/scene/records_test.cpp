/*
 * Checks what one captured sample of a shape or light holds and writes, and how the object table
 * keeps two samples per path as passes go by. A test builds a small scene, then either captures a
 * path directly or runs samplePass at rising frames, and reads back flags, matrices, handles and
 * requests. Passes must run in frame order, since from the third on each one shifts the newer
 * sample into the older place. Writers run inside captureRib, which gives them a stream and
 * collects their errors.
 */
#include "scene/records.h"

#include <functional>
#include <string>

#include "tests/scene/scene_fixture.h"

namespace scenetest {
namespace {

class RecordsTest : public SceneTest {
  protected:
    // Builds a sample outside any table, so it carries nothing over from an earlier pass and can
    // serve as the yardstick for one that the table holds.
    static std::unique_ptr<RibObject> capture(const DagPath& path) {
        return std::make_unique<RibObject>(path);
    }
};

// Each row after the first hides the path by one flag alone, so a flag that is not consulted fails
// its own row. isPathVisible must look at the whole path, isNodeVisible at its last node: with
// only the group invisible, the first is false and the second still true.
TEST_F(RecordsTest, HiddenWhenTheNodeOrAnyAncestorIsInvisible) {
    struct Case {
        bool topVisible, groupVisible, shapeVisible, shapeIntermediate, hidden;
    } cases[] = {
        {true, true, true, false, false}, {true, false, true, false, true},
        {false, true, true, false, true},  // the top-level node counts too
        {true, true, false, false, true}, {true, true, true, true, true},
    };
    for (const auto& c : cases) {
        sc.clear();
        Node top = transform("top");
        Node group = transform("group", top);
        Node shape = mesh("shape", group);
        sc.set(top, "visibility", c.topVisible);
        sc.set(group, "visibility", c.groupVisible);
        sc.set(shape, "visibility", c.shapeVisible);
        sc.set(shape, "intermediateObject", c.shapeIntermediate);
        DagPath path = pathOf("|top|group|shape");
        EXPECT_EQ(!isPathVisible(path), c.hidden);
        EXPECT_EQ(isNodeVisible(path), c.shapeVisible && !c.shapeIntermediate);
        EXPECT_EQ(capture(path)->hidden, c.hidden);
    }
}

TEST_F(RecordsTest, EveryInstanceHasItsMatrixAndMovesByItself) {
    Node t1 = transform("t1", Node(), {1, 0, 0});
    Node t2 = transform("t2");
    Node t3 = transform("t3", Node(), {0, 0, 3});
    Node shape = mesh("shape", t1);
    sc.addParent(shape, t2);
    sc.addParent(shape, t3);
    sc.setKeys(t2, "translate", {{1, Double3{0, 0, 0}}, {2, Double3{0, 5, 0}}});
    auto paths = allPaths(shape);

    RibObjectTable table;
    samplePass(table, 1);
    // All instances share one sample, reached here through the first path, with one matrix per
    // path in getAllPaths order.
    RibObject* first = table.find(paths[0])->firstSample();
    ASSERT_EQ(first->matrices.size(), 3u);
    // Must be compared before the next pass: t2 is animated, so its matrix depends on the frame
    // the host stands at.
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(first->matrix(i), paths[i].inclusiveMatrix());

    samplePass(table, 2);
    EXPECT_EQ(table.find(paths[0])->moving, 0);
    EXPECT_EQ(table.find(paths[1])->moving, 1);
    EXPECT_EQ(table.find(paths[2])->moving, 0);
}

TEST_F(RecordsTest, AnInstanceBeyondASamplesMatricesDoesNotMove) {
    Node t1 = transform("t1");
    Node t2 = transform("t2", Node(), {7, 0, 0});
    Node shape = mesh("shape", t1);
    RibObjectTable table;
    samplePass(table, 1);
    // The new path arrives between passes: the sample of frame 1 holds one matrix, that of frame 2
    // holds two.
    sc.addParent(shape, t2);
    samplePass(table, 2);

    RibNode* added = table.find(allPaths(shape)[1]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->firstSample()->matrices.size(), 1u);
    // Index 1 has no matrix in the first sample, and matrix(1) then answers identity. Comparing
    // that with the translation of 7 in the second sample would report motion that never happened,
    // so moving has to stay 0.
    EXPECT_EQ(added->moving, 0);
    EXPECT_TRUE(added->firstSample()->matrix(1).isIdentity());
    EXPECT_EQ(added->secondSample()->matrix(1), allPaths(shape)[1].inclusiveMatrix());
}

// Follows one table entry through three passes: the first fills sample0, the second sample1, and
// the third moves sample1 into sample0 and puts a new sample in its place. A shape that did not
// change passes its definition on, so it need not be defined again; a deforming one must not, or
// the older geometry would be drawn for the newer sample.
TEST_F(RecordsTest, ThirdSampleCarriesTheDefinitionOnlyOfAnUnchangedShape) {
    struct Case {
        bool deforms;
        bool secondDefined;  // as the frame prologue does with geometry motion
        bool carried;
    } cases[] = {{false, false, true}, {true, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        sc.clear();
        Node shape = mesh("shape", transform("t"));
        if (c.deforms) {
            // z runs from 0 at frame 1 to 2 at frame 3, so frames 1 and 2 already differ.
            sc.setKeys(shape, "points",
                       {{1, orvane::PointArray{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                        {3, orvane::PointArray{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}}});
        }
        RibObjectTable table;
        samplePass(table, 1);
        RibNode* e = table.find(pathOf("|t|shape"));
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e->sample0.get(), nullptr);
        EXPECT_EQ(e->sample1.get(), nullptr);
        EXPECT_EQ(e->moving, 0);
        EXPECT_EQ(e->deforming, 0);

        samplePass(table, 2);
        EXPECT_EQ(e->deforming, c.deforms ? 1 : 0);
        RibObject* second = e->sample1.get();
        captureRib([&] {
            e->sample0->define();
            e->sample0->emitted = 1;
            if (c.secondDefined) {
                second->define();
                second->emitted = 1;
            }
        });
        ASSERT_TRUE(ribErrors().empty());
        // Both handles are copied now because the third pass drops the sample that sample0 holds.
        RtObjectHandle firstHandle = e->sample0->objectHandle;
        RtObjectHandle secondHandle = second->objectHandle;
        ASSERT_NE(firstHandle, nullptr);

        samplePass(table, 3);
        ASSERT_EQ(e->sample0.get(), second);
        if (c.carried) {
            // In the unchanged row, second was never defined itself, so its handle and its emitted
            // of 1 can only come from the dropped sample.
            EXPECT_EQ(second->objectHandle, firstHandle);
            EXPECT_EQ(second->emitted, 1);
        } else {
            EXPECT_EQ(second->objectHandle, secondHandle);
            EXPECT_EQ(second->emitted, c.secondDefined ? 1 : 0);
        }
        EXPECT_EQ(e->sample1->objectHandle, nullptr);
        EXPECT_EQ(e->sample1->emitted, 0);
    }
}

TEST_F(RecordsTest, ARefilledSampleIsWhatAFreshCaptureGives) {
    // From the third pass on, the table refills the sample it drops. The shapes grow, shrink,
    // lose and regain their trims, UVs and instances between passes; every refilled sample must
    // hold and write what a sample captured anew holds and writes.
    Node t = transform("t");
    Node t2 = transform("t2", Node(), {4, 0, 0});
    Node quad = mesh("quad", t);
    Node patch = surface("patch", t, true);
    // One change runs before each pass, and the first is empty to give a baseline. A sample is
    // refilled two passes after it was captured: frame 3 reuses the trimmed patch of frame 1 for
    // an untrimmed one, and frame 4 reuses the four-point quad of frame 2 for three points, which
    // is where leftovers would show.
    const std::function<void()> changes[] = {
        [] {},
        [&] {
            // Two triangles over four points have 3 + 3 = 6 corners, so polygonConnects, normalIds
            // and uvIds need six entries each.
            sc.set(quad, "points", orvane::PointArray{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
            sc.set(quad, "polygonCounts", orvane::IntArray{3, 3});
            sc.set(quad, "polygonConnects", orvane::IntArray{0, 1, 2, 0, 2, 3});
            sc.set(quad, "normals", orvane::FloatVectorArray{{0, 0, 1}, {0, 0, -1}});
            sc.set(quad, "normalIds", orvane::IntArray{0, 0, 0, 1, 1, 1});
            sc.set(quad, "uValues", orvane::FloatArray{0, 1, 1, 0});
            sc.set(quad, "vValues", orvane::FloatArray{0, 0, 1, 1});
            sc.set(quad, "uvIds", orvane::IntArray{0, 1, 2, 0, 2, 3});
            sc.setTrims(patch, {});
        },
        [&] {
            sc.set(quad, "points", orvane::PointArray{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
            sc.set(quad, "polygonCounts", orvane::IntArray{3});
            sc.set(quad, "polygonConnects", orvane::IntArray{0, 1, 2});
            sc.set(quad, "normals", orvane::FloatVectorArray{{0, 0, 1}});
            sc.set(quad, "normalIds", orvane::IntArray{0, 0, 0});
            sc.set(quad, "uvIds", orvane::IntArray{});
            surface("patch2", t, true);  // a new node among the refilled ones
            // Degree 1 with 3 control points along u takes 3 + 1 - 1 = 3 knots, and 3 x 2 = 6 cvs.
            sc.set(patch, "cvCountU", 3);
            sc.set(patch, "knotsU", orvane::DoubleArray{0, 1, 2});
            sc.set(patch, "cvs",
                   orvane::PointArray{
                       {0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}});
        },
        [&] {
            // quad is now reached through t and t2, and hiding t hides just the first of these
            // paths, whereas patch has no other path and goes with it.
            sc.addParent(quad, t2);
            sc.set(t, "visibility", false);
        },
        [&] { sc.set(t, "visibility", true); },
    };
    RibObjectTable table;
    double frame = 1;
    for (const auto& change : changes) {
        change();
        samplePass(table, frame);
        for (Node node : {quad, patch}) {
            for (const DagPath& path : allPaths(node)) {
                RibNode* entry = table.find(path);
                ASSERT_NE(entry, nullptr);
                // After the first pass there is no second sample; later the second is the newest,
                // and that is the one taken at the frame the host stands at.
                RibObject* held =
                    entry->secondSample() ? entry->secondSample() : entry->firstSample();
                const auto fresh = capture(path);
                const std::string where =
                    path.fullPathName().str() + " at frame " + std::to_string(frame);
                EXPECT_EQ(held->kind, fresh->kind) << where;
                EXPECT_EQ(held->hidden, fresh->hidden) << where;
                EXPECT_EQ(held->hiddenInstances, fresh->hiddenInstances) << where;
                EXPECT_EQ(held->matrices, fresh->matrices) << where;
                EXPECT_EQ(held->objectHandle, nullptr) << where;
                EXPECT_EQ(held->emitted, 0) << where;
                EXPECT_FALSE(held->archived) << where;
                EXPECT_EQ(captureRib([&] { held->writeInline(); }),
                          captureRib([&] { fresh->writeInline(); }))
                    << where;
                EXPECT_EQ(held->shapeDiffers(*fresh), 0) << where;
            }
        }
        frame += 1;
    }
}

// A trim is an attribute, so it stays outside the object definition: define() leaves TrimCurve out
// and writeInstance() sends it before ObjectInstance. A light has no object to define, and all
// three writers send the light itself.
TEST_F(RecordsTest, WritersByKind) {
    struct Case {
        const char* what;
        std::function<void(SceneTest&)> build;
        std::vector<std::string> define, inlined, instance;
    } cases[] = {
        {"mesh",
         [](SceneTest& t) { t.mesh("shape", t.transform("t")); },
         {"ObjectBegin", "PointsGeneralPolygons", "ObjectEnd"},
         {"PointsGeneralPolygons"},
         {"ObjectInstance"}},
        {"surface",
         [](SceneTest& t) { t.surface("shape", t.transform("t"), false); },
         {"ObjectBegin", "NuPatch", "ObjectEnd"},
         {"NuPatch"},
         {"ObjectInstance"}},
        {"trimmed surface",
         [](SceneTest& t) { t.surface("shape", t.transform("t"), true); },
         {"ObjectBegin", "NuPatch", "ObjectEnd"},
         {"TrimCurve", "NuPatch"},
         {"TrimCurve", "ObjectInstance"}},
        {"light",
         [](SceneTest& t) { t.light("pointLight", "shape", t.transform("t")); },
         {"LightSource"},
         {"LightSource"},
         {"LightSource"}},
    };
    for (const auto& c : cases) {
        sc.clear();
        c.build(*this);
        const auto o = capture(pathOf("|t|shape"));
        EXPECT_EQ(o->lightHandle(0), nullptr) << c.what;

        EXPECT_EQ(names(captureRib([&] { o->define(); })), c.define) << c.what;
        EXPECT_EQ(names(captureRib([&] { o->writeInline(); })), c.inlined) << c.what;
        // An object's writeInstance() needs the handle that define() leaves in the sample, so both
        // share one stream. The lines of define(), three for a mesh, are then cut off to leave
        // those of the instance.
        auto lines = captureRib([&] {
            o->define();
            o->writeInstance();
        });
        EXPECT_TRUE(ribErrors().empty()) << c.what << ": " << ribErrors().front();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(c.define.size()));
        EXPECT_EQ(names(lines), c.instance) << c.what;

        // A light's handle is kept per instance, apart from objectHandle, which stays null.
        if (o->kind == RibKindLight) {
            EXPECT_EQ(o->objectHandle, nullptr);
            EXPECT_NE(o->lightHandle(0), nullptr);
        } else {
            EXPECT_NE(o->objectHandle, nullptr) << c.what;
            EXPECT_EQ(o->lightHandle(0), nullptr) << c.what;
        }
    }
}

TEST_F(RecordsTest, ShapesDifferOnlyWhenBothHaveData) {
    Node t = transform("t");
    Node lamp = light("spotLight", "lamp", t);
    mesh("flat", t, 0);
    mesh("raised", t, 1);
    sc.setKeys(t, "translate", {{1, Double3{0, 0, 0}}, {2, Double3{3, 0, 0}}});
    // Intensity goes from 1 to 4, yet the lamp has no shape data to compare, so it is marked as
    // moving with its parent but not as deforming.
    sc.setKeys(lamp, "intensity", {{1, 1.0}, {2, 4.0}});

    RibObjectTable table;
    samplePass(table, 1);
    samplePass(table, 2);
    RibNode* light = table.find(pathOf("|t|lamp"));
    EXPECT_EQ(light->moving, 1);
    EXPECT_EQ(light->deforming, 0);
    EXPECT_EQ(light->sample0->shapeDiffers(*light->sample1), 0);

    const auto flat = capture(pathOf("|t|flat"));
    const auto raised = capture(pathOf("|t|raised"));
    const auto none = capture(pathOf("|t"));  // a transform captures no data
    EXPECT_EQ(flat->shapeDiffers(*raised), 1);
    EXPECT_EQ(flat->shapeDiffers(*none), 0);
    EXPECT_EQ(none->shapeDiffers(*flat), 0);
    // With no data every writer must return quietly, without even an empty ObjectBegin and
    // ObjectEnd pair.
    EXPECT_EQ(names(captureRib([&] {
                  none->define();
                  none->writeInline();
                  none->writeInstance();
              })),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace scenetest
