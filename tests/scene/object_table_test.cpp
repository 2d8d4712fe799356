#include "scene/object_table.h"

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
    auto* late = new RibNode(nullptr);
    auto* head = new RibNode(nullptr);
    auto* second = new RibNode(nullptr);
    auto* last = new RibNode(nullptr);
    table.buckets[9000] = late;
    table.buckets[5] = head;
    head->next = second;
    table.buckets[RibObjectTable::BucketCount - 1] = last;

    RibTableIterator it;
    it.reset(&table);
    std::vector<RibNode*> seen;
    while (!it.isDone()) seen.push_back(it.next());
    EXPECT_EQ(seen, (std::vector<RibNode*>{head, second, late, last}));
    EXPECT_EQ(it.next(), nullptr);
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
    EXPECT_EQ(e3->firstSample(), e1->sample0);
    EXPECT_EQ(e2->sample0, nullptr);
    EXPECT_EQ(e3->sample0, nullptr);
    EXPECT_EQ(e1->next, e2);
    EXPECT_EQ(e2->next, e3);

    EXPECT_EQ(table.findByNode(shape), e1);

    // A second pass finds the same entries; the root takes its second sample.
    for (const auto& p : paths) table.addSample(p);
    EXPECT_EQ(table.find(paths[1]), e2);
    EXPECT_EQ(e2->next, e3);
    EXPECT_EQ(e3->next, nullptr);
    ASSERT_NE(e1->sample1, nullptr);
    EXPECT_EQ(e3->secondSample(), e1->sample1);
}

TEST_F(ObjectTableTest, EqualNamesShareABucketButNotAnEntry) {
    Node a = transform("a"), b = transform("b");
    Node first = mesh("same", a);
    Node second = mesh("same", b);
    Node stranger = mesh("other", b);

    RibObjectTable table;
    samplePass(table, 1);
    RibNode* head = table.buckets[RibObjectTable::hashName("same")];
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->source, nullptr);
    EXPECT_EQ(head->next->source, nullptr);
    EXPECT_EQ(table.findByNode(first), head);
    EXPECT_EQ(table.findByNode(second), head->next);
    EXPECT_EQ(table.find(pathOf("|b|same")), head->next);
    EXPECT_EQ(table.find(pathOf("|a|same")), head);

    // A node without an entry, in a bucket that holds others or in an empty one.
    Node unsampled = sc.createNode("lambert", "same");
    EXPECT_EQ(table.findByNode(unsampled), nullptr);
    EXPECT_EQ(table.find(pathOf("|b")), nullptr);
    EXPECT_NE(table.findByNode(stranger), nullptr);
}

}  // namespace
}  // namespace scenetest
