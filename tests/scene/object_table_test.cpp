#include "scene/object_table.h"

#include <pthread.h>

#include <algorithm>

#include "tests/scene/scene_fixture.h"

namespace scenetest {
namespace {

TEST(HashName, SignedBytesAndWrap) {
    struct Case {
        const char* name;
        int bucket;
    } cases[] = {
        {"abc", 4546},
        {"", 0},
        {"\xE9", 15763},             // 0xE9 counts as -23; unsigned it would give 6291
        {"pCylinderShape12", 6766},  // wraps past 2^32
        {"caf\xE9Light", 1149},
    };
    for (const auto& c : cases) EXPECT_EQ(RibObjectTable::hashName(c.name), c.bucket) << c.name;
}

TEST(TableIterator, EmptyTableIsDoneAtOnce) {
    RibObjectTable table;
    RibTableIterator it;
    it.reset(&table);
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it.next(), nullptr);
}

TEST(TableIterator, BucketsInOrderThenChains) {
    RibObjectTable table;
    auto link = [](std::unique_ptr<RibNode>& place) {
        place = std::make_unique<RibNode>(nullptr);
        return place.get();
    };
    RibNode* late = link(table.buckets[9000]);
    RibNode* head = link(table.buckets[5]);
    RibNode* second = link(head->next);
    RibNode* last = link(table.buckets[RibObjectTable::BucketCount - 1]);

    RibTableIterator it;
    it.reset(&table);
    std::vector<RibNode*> seen;
    while (!it.isDone()) seen.push_back(it.next());
    EXPECT_EQ(seen, (std::vector<RibNode*>{head, second, late, last}));
    EXPECT_EQ(it.next(), nullptr);
}

// A scene of many nodes of one name puts them all in one chain. The table frees that chain on a
// thread whose stack could not hold one call per entry.
TEST(ObjectTable, FreesALongChainWithoutNesting) {
    auto table = std::make_unique<RibObjectTable>();
    RibNode* tail = nullptr;
    for (int i = 0; i < 200000; ++i) {
        auto& place = tail ? tail->next : table->buckets[7];
        place = std::make_unique<RibNode>(nullptr);
        tail = place.get();
    }

    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto destroy = [](void* held) -> void* {
        static_cast<std::unique_ptr<RibObjectTable>*>(held)->reset();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, destroy, &table), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(table, nullptr);
}

class ObjectTableTest : public SceneTest {};

TEST_F(ObjectTableTest, InstancePathsChainToTheirPredecessor) {
    Node t1 = transform("t1"), t2 = transform("t2"), t3 = transform("t3");
    Node shape = mesh("shape", t1);
    sc.addParent(shape, t2);
    sc.addParent(shape, t3);
    auto paths = allPaths(shape);
    ASSERT_EQ(paths.size(), 3u);

    RibObjectTable table;
    for (const auto& p : paths) table.addSample(p);
    RibNode* e1 = table.find(paths[0]);
    RibNode* e2 = table.find(paths[1]);
    RibNode* e3 = table.find(paths[2]);
    ASSERT_TRUE(e1 && e2 && e3);
    EXPECT_EQ(e1->source, nullptr);
    EXPECT_EQ(e2->source, e1);
    EXPECT_EQ(e3->source, e2);
    EXPECT_EQ(e3->firstSample(), e1->sample0.get());
    EXPECT_EQ(e2->sample0.get(), nullptr);
    EXPECT_EQ(e3->sample0.get(), nullptr);
    EXPECT_EQ(e1->next.get(), e2);
    EXPECT_EQ(e2->next.get(), e3);

    EXPECT_EQ(table.findByNode(shape), e1);

    // A second pass finds the same entries; the root takes its second sample.
    for (const auto& p : paths) table.addSample(p);
    EXPECT_EQ(table.find(paths[1]), e2);
    EXPECT_EQ(e2->next.get(), e3);
    EXPECT_EQ(e3->next.get(), nullptr);
    ASSERT_NE(e1->sample1.get(), nullptr);
    EXPECT_EQ(e3->secondSample(), e1->sample1.get());
}

TEST_F(ObjectTableTest, EqualNamesShareABucketButNotAnEntry) {
    Node a = transform("a"), b = transform("b");
    Node first = mesh("same", a);
    Node second = mesh("same", b);
    Node stranger = mesh("other", b);

    RibObjectTable table;
    samplePass(table, 1);
    RibNode* head = table.buckets[RibObjectTable::hashName("same")].get();
    ASSERT_NE(head, nullptr);
    RibNode* following = head->next.get();
    ASSERT_NE(following, nullptr);
    EXPECT_EQ(head->source, nullptr);
    EXPECT_EQ(following->source, nullptr);
    EXPECT_EQ(table.findByNode(first), head);
    EXPECT_EQ(table.findByNode(second), following);
    EXPECT_EQ(table.find(pathOf("|b|same")), following);
    EXPECT_EQ(table.find(pathOf("|a|same")), head);

    // A node without an entry, in a bucket that holds others or in an empty one.
    Node unsampled = sc.createNode("lambert", "same");
    EXPECT_EQ(table.findByNode(unsampled), nullptr);
    EXPECT_EQ(table.find(pathOf("|b")), nullptr);
    EXPECT_NE(table.findByNode(stranger), nullptr);
}

// What a walk of the chains finds: the entry of an equal path, the first entry of a node and, for
// a further path of a node, the latest entry of that node before it.
RibNode* walkFind(const RibObjectTable& table, const DagPath& path) {
    const int b = RibObjectTable::hashName(orvane::DependNodeFn(path.node()).name().asChar());
    for (RibNode* e = table.buckets[b].get(); e; e = e->next.get())
        if (e->path == path) return e;
    return nullptr;
}
RibNode* walkFindByNode(const RibObjectTable& table, const Node& node) {
    const int b = RibObjectTable::hashName(orvane::DependNodeFn(node).name().asChar());
    for (RibNode* e = table.buckets[b].get(); e; e = e->next.get())
        if (e->path.node() == node) return e;
    return nullptr;
}

// The index beside the buckets finds exactly what the chains hold, in scenes whose chains are
// long: many nodes of a few names (one bucket per name), several paths per node, and paths that
// come back in later sample passes. The walking order is the chains', so the RIB cannot change.
TEST_F(ObjectTableTest, TheIndexFindsWhatAWalkOfTheChainsFinds) {
    const char* names[] = {"rock", "tree", "lamp", "rock1", "bush", "cloud", "tree"};
    std::vector<Node> shapes;
    std::vector<Node> groups;
    for (int i = 0; i < 12; ++i) groups.push_back(transform(("group" + std::to_string(i)).c_str()));
    for (int i = 0; i < 400; ++i) {
        Node parent = transform(("t" + std::to_string(i)).c_str(), groups[i % groups.size()]);
        const char* name = names[i % 7];
        Node shape = i % 5 == 4 ? light("pointLight", name, parent) : mesh(name, parent, i % 3);
        if (i % 4 == 0) sc.addParent(shape, groups[(i + 3) % groups.size()]);
        if (i % 8 == 0) sc.addParent(shape, groups[(i + 5) % groups.size()]);
        shapes.push_back(shape);
    }

    RibObjectTable table;
    for (double frame : {1.0, 2.0, 3.0}) samplePass(table, frame);

    std::size_t entries = 0, further = 0;
    for (unsigned b = 0; b < RibObjectTable::BucketCount; ++b) {
        for (RibNode* e = table.buckets[b].get(); e; e = e->next.get()) {
            ++entries;
            // A further path of a node has a source and reads the samples of the node's first
            // entry, which holds them.
            RibNode* root = walkFindByNode(table, e->path.node());
            ASSERT_NE(root, nullptr);
            const bool isRoot = root == e;
            EXPECT_EQ(e->source == nullptr, isRoot) << e->path.fullPathName().asChar();
            EXPECT_EQ(e->firstSample(), root->sample0.get());
            EXPECT_EQ(e->secondSample(), root->sample1.get());
            EXPECT_NE(root->sample1.get(), nullptr);
            further += !isRoot;
        }
    }
    std::size_t paths = 0;
    for (const Node& shape : shapes) {
        EXPECT_EQ(table.findByNode(shape), walkFindByNode(table, shape));
        EXPECT_NE(table.findByNode(shape), nullptr);
        for (const DagPath& path : allPaths(shape)) {
            ++paths;
            EXPECT_EQ(table.find(path), walkFind(table, path)) << path.fullPathName().asChar();
            EXPECT_NE(table.find(path), nullptr);
        }
    }
    EXPECT_EQ(entries, paths);
    EXPECT_EQ(further, paths - shapes.size());

    // Lookups in the walk's own order (the order of creation, which the table follows without
    // hashing) and backwards find the same entries as the chains.
    std::vector<DagPath> walked;
    for (orvane::DagIterator it; !it.isDone(); it.next()) {
        DagPath path;
        it.getPath(path);
        if (walkFind(table, path)) walked.push_back(path);
    }
    ASSERT_EQ(walked.size(), paths);
    for (int pass = 0; pass < 2; ++pass) {
        for (const DagPath& path : walked)
            EXPECT_EQ(table.find(path), walkFind(table, path)) << path.fullPathName().asChar();
        std::reverse(walked.begin(), walked.end());
    }

    // Paths and nodes outside the table find nothing, through the index or the chains.
    Node outside = mesh("rock", groups[0]);
    EXPECT_EQ(table.findByNode(outside), nullptr);
    EXPECT_EQ(table.find(allPaths(outside)[0]), nullptr);
    EXPECT_EQ(table.find(allPaths(groups[1])[0]), nullptr);
}

}  // namespace
}  // namespace scenetest
