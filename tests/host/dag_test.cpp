/*
 * Checks how the scene graph behaves when nodes have several parents: the order and numbering of
 * paths, their matrices, iteration, name lookup and path arithmetic. Each test builds a small
 * graph in the one current scene, asks for the paths of a node, and compares full path names and
 * world positions with values worked out by hand. Two tests use thousands of parents or a very
 * deep chain, so that slow or recursive walks would show. The order of createNode and addParent
 * calls matters throughout, because instance numbers follow it.
 */
#include <gtest/gtest.h>

#include "host/internal/scene_impl.h"
#include "host/scene.h"

using namespace orvane;

namespace {

// The scene is shared, so it is cleared before and after each test; otherwise nodes left by one
// test would change the names and paths seen by the next.
class Dag : public ::testing::Test {
  protected:
    void SetUp() override { sc.clear(); }
    void TearDown() override { sc.clear(); }

    // The x offset adds up along a path, so a world x tells which parents the path went through.
    // Without a parent the node lands at the top level.
    Node transform(const char* name, double x, Node parent = Node()) {
        Node t = sc.createNode("transform", name, parent);
        sc.set(t, "translateX", x);
        return t;
    }
    static std::vector<std::string> names(const DagPathArray& paths) {
        std::vector<std::string> out;
        for (const auto& p : paths) out.push_back(p.fullPathName().str());
        return out;
    }

    Scene& sc = Scene::current();
};

// a(1) -> b(10) -> shape, and shape also under c(100) and d(1000); b also under e(10000).
TEST_F(Dag, InstancesAreNumberedThroughParentsInOrder) {
    Node a = transform("a", 1);
    Node b = transform("b", 10, a);
    Node c = transform("c", 100);
    Node d = transform("d", 1000, c);
    Node e = transform("e", 10000);
    // The shape's parents end up in the order b, d, c, and b's in the order a, e. Swapping these
    // calls would renumber the paths below.
    Node shape = sc.createNode("mesh", "shape", b);
    sc.addParent(shape, d);
    sc.addParent(b, e);
    sc.addParent(shape, c);

    DagPathArray paths;
    ASSERT_TRUE(ok(DagNodeFn(shape).getAllPaths(paths)));
    // All paths through the first parent come before those of the second. So "|e|b|shape" is
    // number 1, although b gained e only after the shape gained d.
    EXPECT_EQ(names(paths),
              (std::vector<std::string>{"|a|b|shape", "|e|b|shape", "|c|d|shape", "|c|shape"}));
    // Sums of the offsets on each path: 1+10, 10000+10, 100+1000, and 100 alone.
    const double worldX[] = {11, 10010, 1100, 100};
    for (unsigned i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i].instanceNumber(), i) << names(paths)[i];
        EXPECT_TRUE(paths[i].isInstanced());
        EXPECT_EQ(paths[i].inclusiveMatrix()(3, 0), worldX[i]) << names(paths)[i];
        EXPECT_EQ(paths[i].node(), shape);
        EXPECT_EQ(paths[i].transform().isNull(), false);
    }
    // The exclusive matrix leaves out the path's own node; the mesh has no offset, so the result
    // equals the inclusive one.
    EXPECT_EQ(paths[1].exclusiveMatrix()(3, 0), 10010.0);
    EXPECT_EQ(DagNodeFn(shape).instanceCount(), 4u);
    EXPECT_EQ(DagNodeFn(b).parent(1), e);

    DagPath path = paths[2];
    ASSERT_TRUE(ok(path.pop()));
    EXPECT_EQ(path.fullPathName().str(), "|c|d");
    // After the pop the number is that of d, which has a single path, and no longer the shape's 2.
    EXPECT_EQ(path.instanceNumber(), 0u);
    EXPECT_FALSE(path.isInstanced());
    // Popping more nodes than the path has fails and leaves it whole: the pop of 2 that follows
    // still starts from "|c|d" and ends at the root.
    EXPECT_EQ(path.pop(3), Status::Failure);
    ASSERT_TRUE(ok(path.pop(2)));
    EXPECT_TRUE(path.isValid());
    EXPECT_EQ(path, DagPath::root());
    EXPECT_EQ(path.node(), sc.world());
    EXPECT_TRUE(ok(path.push(e)));
    // The shape is not a child of e, so the push is refused and the path stays at "|e", ready for
    // b.
    EXPECT_EQ(path.push(shape), Status::Failure);
    EXPECT_TRUE(ok(path.push(b)));
    EXPECT_EQ(path, pathOf({dataOf(e), dataOf(b)}));
    // "|e|b" is b's second path, after "|a|b".
    EXPECT_EQ(path.instanceNumber(), 1u);
    // A default path is invalid, while the empty path at the world node is valid; the two must not
    // compare equal.
    EXPECT_FALSE(DagPath().isValid());
    EXPECT_NE(DagPath(), DagPath::root());
}

TEST_F(Dag, NumbersFollowLaterInstancing) {
    Node a = transform("a", 1);
    Node b = transform("b", 2);
    Node shape = sc.createNode("mesh", "shape", b);
    DagPath path;
    DagNodeFn(shape).getPath(path);
    EXPECT_EQ(path.instanceNumber(), 0u);
    EXPECT_FALSE(path.isInstanced());
    // Instancing an ancestor afterwards adds paths after the existing ones.
    sc.addParent(b, a);
    // The path was fetched before the second parent existed, yet it answers from the scene as it
    // is now.
    EXPECT_TRUE(path.isInstanced());
    EXPECT_EQ(path.instanceNumber(), 0u);
    DagPathArray paths;
    DagNodeFn(shape).getAllPaths(paths);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1].fullPathName().str(), "|a|b|shape");
    EXPECT_EQ(paths[1].instanceNumber(), 1u);
    // a gives 1 and b gives 2.
    EXPECT_EQ(paths[1].inclusiveMatrix()(3, 0), 3.0);
    Node c = transform("c", 0);
    // b sits at the top level and under a, so a second parent for a adds one path to the shape,
    // not two.
    sc.addParent(a, c);
    DagNodeFn(shape).getAllPaths(paths);
    // The array still held two paths; getAllPaths replaces them instead of appending, or there
    // would be five.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[2].fullPathName().str(), "|c|a|b|shape");
    EXPECT_EQ(paths[2].instanceNumber(), 2u);
    EXPECT_EQ(DagNodeFn(shape).instanceCount(), 3u);
}

TEST_F(Dag, IteratorWalksDepthFirstEveryInstanceAndPrunes) {
    Node a = transform("a", 0);
    Node b = transform("b", 0, a);
    Node s1 = sc.createNode("mesh", "s1", b);
    Node c = transform("c", 0, a);
    Node d = transform("d", 0);
    // b now has two places, so its subtree must be visited once under a and once under d.
    sc.addParent(b, d);
    Node camT = transform("camT", 0, d);
    sc.createNode("camera", "cam", camT);
    sc.createNode("lambert", "notInTheDag");
    (void)s1;
    (void)c;

    std::vector<std::string> order;
    DagIterator it;
    ASSERT_FALSE(it.isDone());
    DagPath root;
    ASSERT_TRUE(ok(it.getPath(root)));
    EXPECT_EQ(root, DagPath::root());
    EXPECT_EQ(it.item().apiType(), Fn::World);
    // The iterator starts on the world node, so one step is taken before names are collected.
    for (it.next(); !it.isDone(); it.next()) order.push_back(it.fullPathName().str());
    EXPECT_EQ(order, (std::vector<std::string>{"|a", "|a|b", "|a|b|s1", "|a|c", "|d", "|d|b",
                                               "|d|b|s1", "|d|camT", "|d|camT|cam"}));

    order.clear();
    for (it.reset(), it.next(); !it.isDone(); it.next()) {
        order.push_back(it.fullPathName().str());
        // Pruning skips what lies below the current item but not its siblings: "|a|c" still
        // follows "|a|b". It applies to one visit only, hence the call at both instances of b.
        if (DependNodeFn(it.item()).name() == String("b")) it.prune();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"|a", "|a|b", "|a|c", "|d", "|d|b", "|d|camT",
                                               "|d|camT|cam"}));

    order.clear();
    // With a filter the iterator already stands on the first match, so the loop takes no step
    // beforehand.
    for (DagIterator cams(Fn::Camera); !cams.isDone(); cams.next()) {
        DagPath p;
        ASSERT_TRUE(ok(cams.getPath(p)));
        order.push_back(p.fullPathName().str());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"|d|camT|cam"}));
    DagIterator none(Fn::SpotLight);
    EXPECT_TRUE(none.isDone());
    // Stepping past the end reports failure.
    EXPECT_EQ(none.next(), Status::Failure);
}

TEST_F(Dag, NamesAndPathLookups) {
    Node a = transform("a", 0);
    Node b = transform("b", 0, a);
    Node c = transform("c", 0);
    Node b2 = transform("b", 0, c);
    Node shape = sc.createNode("mesh", "shape", b2);
    // Two nodes are called b; the bare name gives the one created first.
    EXPECT_EQ(sc.findNode("b"), b);
    EXPECT_EQ(sc.findNode("|c|b"), b2);
    EXPECT_EQ(sc.findNode("c|b|shape"), shape);
    // A leading bar ties the name to the top level, where there is no b.
    EXPECT_TRUE(sc.findNode("|b").isNull());
    EXPECT_TRUE(sc.findNode("nothing").isNull());
    DagPath p;
    DagNodeFn(b2).getPath(p);
    // "b" alone would be ambiguous, so one parent is added; "shape" is unique and stays bare.
    EXPECT_EQ(p.partialPathName().str(), "c|b");
    DagNodeFn(shape).getPath(p);
    EXPECT_EQ(p.partialPathName().str(), "shape");

    SelectionList list;
    EXPECT_TRUE(ok(list.add(String("b"))));
    // An ambiguous name adds every match, here both nodes called b.
    EXPECT_EQ(list.length(), 2u);
    EXPECT_EQ(list.add(String("missing")), Status::Failure);
    EXPECT_TRUE(ok(list.add(String("|c|b"))));
    // Index 2 shows that the failed add left no entry and that a node already in the list is added
    // again.
    ASSERT_TRUE(ok(list.getDagPath(2, p)));
    EXPECT_EQ(p.fullPathName().str(), "|c|b");
    Node node;
    ASSERT_TRUE(ok(list.getDependNode(0, node)));
    EXPECT_EQ(node, b);
    EXPECT_EQ(list.getDependNode(3, node), Status::Failure);
}

// The matrices of many paths at once are the single-path products to the last bit, whatever the
// paths share: rotations and scales that would round differently multiplied in another order,
// paths that share their lower end and paths that share nothing.
TEST_F(Dag, InclusiveMatricesOfManyPathsAreEachPathsOwn) {
    Node top = transform("top", 0.1);
    sc.set(top, "rotate", Double3{13.7, 41.3, 7.9});
    Node left = transform("left", -0.3, top);
    sc.set(left, "scale", Double3{1.1, 0.7, 3.3});
    Node right = transform("right", 0.7, top);
    sc.set(right, "rotate", Double3{-71.2, 3.3, 99.1});
    Node mid = transform("mid", 1.9, left);
    sc.set(mid, "rotate", Double3{0.3, 0.0, 29.0});
    sc.addParent(mid, right);
    Node other = transform("other", 5.5);
    Node shape = sc.createNode("mesh", "shape", mid);
    // The shape now has four paths: two through mid, which differ only in left and right, one
    // through other and one directly under top.
    sc.addParent(shape, other);
    sc.addParent(shape, top);
    for (Node node : {mid, shape}) {
        DagPathArray paths;
        DagNodeFn(node).getAllPaths(paths);
        ASSERT_GE(paths.size(), 2u);
        // The results go through a bare pointer, so the array must already have one matrix per
        // path.
        std::vector<Matrix> together(paths.size());
        inclusiveMatrices(paths, together.data());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const Matrix alone = paths[i].inclusiveMatrix();
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(together[i](r, c), alone(r, c))
                        << paths[i].fullPathName().str() << " [" << r << "][" << c << "]";
        }
    }
}

TEST_F(Dag, ManyParentsNumberInstancesQuickly) {
    Node shape;
    std::vector<Node> parents;
    for (int i = 0; i < 2000; ++i) {
        // The offset equals the parent's index, so path i must have world x of i.
        parents.push_back(transform(("t" + std::to_string(i)).c_str(), i));
        if (i == 0)
            shape = sc.createNode("mesh", "shared", parents[0]);
        else
            sc.addParent(shape, parents.back());
    }
    DagPathArray paths;
    DagNodeFn(shape).getAllPaths(paths);
    ASSERT_EQ(paths.size(), 2000u);
    // Samples 11 of the 2000 paths, from 0 to 1990.
    for (unsigned i = 0; i < paths.size(); i += 199) {
        EXPECT_EQ(paths[i].instanceNumber(), i);
        EXPECT_EQ(paths[i].inclusiveMatrix()(3, 0), double(i));
    }
}

// Instance numbers and paths of a shape at the bottom of a chain far deeper than the call stack
// allows one call per level: an instanced top, so that the walk takes the general route.
TEST_F(Dag, ChainsDeeperThanTheStackCountTheirPaths) {
    constexpr int Depth = 300000;
    Node top = transform("top", 0), other = transform("other", 0);
    Node parent = sc.createNode("transform", "c0", top);
    // Only the top of the chain has two parents, which gives every node below it two paths.
    sc.addParent(parent, other);
    for (int i = 1; i < Depth; ++i)
        parent = sc.createNode("transform", ("c" + std::to_string(i)).c_str(), parent);
    Node shape = sc.createNode("mesh", "deepShape", parent);
    EXPECT_EQ(DagNodeFn(shape).instanceCount(), 2u);
    DagPathArray paths;
    DagNodeFn(shape).getAllPaths(paths);
    ASSERT_EQ(paths.size(), 2u);
    // The chain's nodes plus top and the shape: 300002. The world node is not counted.
    EXPECT_EQ(paths[0].length(), static_cast<unsigned>(Depth) + 2);
    EXPECT_EQ(paths[1].instanceNumber(), 1u);
}

}  // namespace

// The operations a caller walks two paths with: the shared top part, its prefix, its nodes.
TEST_F(Dag, PathsShareTheirTopNodes) {
    Node a = transform("a", 1);
    Node b = transform("b", 10, a);
    Node c = transform("c", 100, a);
    Node shape = sc.createNode("mesh", "shape", b);
    sc.addParent(shape, c);

    DagPathArray paths;
    ASSERT_TRUE(ok(DagNodeFn(shape).getAllPaths(paths)));
    ASSERT_EQ(names(paths), (std::vector<std::string>{"|a|b|shape", "|a|c|shape"}));
    // Counting stops at the first difference, so only a is shared; the common shape at the lower
    // end does not count.
    EXPECT_EQ(paths[0].sharedLength(paths[1]), 1u);
    EXPECT_EQ(paths[0].sharedLength(paths[0]), 3u);
    EXPECT_EQ(paths[0].sharedLength(DagPath()), 0u);
    EXPECT_EQ(paths[0].sharedLength(DagPath::root()), 0u);

    EXPECT_EQ(paths[1].prefix(2).fullPathName().str(), "|a|c");
    EXPECT_EQ(paths[1].prefix(0), DagPath::root());
    EXPECT_EQ(paths[1].prefix(3), paths[1]);
    // The path has three nodes, so a prefix of 3 is the whole path and 4 gives an invalid one.
    EXPECT_FALSE(paths[1].prefix(4).isValid());
    // An invalid path has no prefix at all, not even the empty one that a valid path gives as the
    // root.
    EXPECT_FALSE(DagPath().prefix(0).isValid());

    EXPECT_EQ(paths[1].nodeAt(1), c);
    // Indexes start at 0 below the world node, so 3 is past the end and gives a null node.
    EXPECT_TRUE(paths[1].nodeAt(3).isNull());
    // A node taken from a path must hash like the handle createNode returned, or lookups in a
    // hashed container would miss it.
    EXPECT_EQ(NodeHash()(paths[0].nodeAt(0)), NodeHash()(a));
    EXPECT_NE(NodeHash()(a), NodeHash()(b));
}
