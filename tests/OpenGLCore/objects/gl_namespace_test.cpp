// Name ranges, the direct table and its switch to hash chains, deletion
// through the delete operation, and release of shared namespaces.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "OpenGLCore/objects/gl_namespace.h"
#include "tools/gl_host/gl_recording_backend.h"

namespace nivra_test {
namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// A record kept in a namespace: the delete operation frees it unless it
// is held.
struct Thing {
    GlSharedObjectHeader head;
    uint32_t name;
    bool held;
};
int g_deleted = 0;
GlNamespace* g_ns = nullptr;
bool DeleteThing(GlContext* ctx, void* object) {
    auto* t = static_cast<Thing*>(object);
    if (t->held) return false;
    // The protocol: the name leaves the ranges while the namespace lives.
    if (g_ns) __glDeleteNames(ctx, g_ns, t->name, 1);
    ++g_deleted;
    ctx->os.free(ctx, t);
    return true;
}

class GlNamespaceTest : public ::testing::Test {
protected:
    void SetUp() override { g_deleted = 0; }
    void TearDown() override {
        g_ns = nullptr;
        for (GlNamespace* n : made) __glFreeNamespace(c.ctx, n);
    }
    GlNamespace* Make(uint32_t direct, uint32_t limit, uint32_t buckets) {
        GlNamespace* n = __glCreateNamespace(c.ctx, direct, limit, buckets, &DeleteThing);
        made.push_back(n);
        g_ns = n;
        return n;
    }
    Thing* NewThing(uint32_t name) {
        auto* t = static_cast<Thing*>(c.ctx->os.calloc(c.ctx, 1, sizeof(Thing)));
        t->name = name;
        return t;
    }
    static Ranges RangesOf(GlNamespace* n) {
        Ranges r;
        for (GlNameRange* q = n->ranges; q; q = q->next) r.push_back({q->first, q->count});
        return r;
    }
    GlRecordingBackEnd backend;
    GlTestContext c;
    std::vector<GlNamespace*> made;
};

// One step on the names: generate n (expect the first name) or delete a range.
struct Step {
    char op;  // 'g' generate, 'd' delete
    int32_t a;
    uint32_t b;  // generate: the first name expected; delete: the count
};
struct RangeCase {
    const char* what;
    std::vector<Step> steps;
    Ranges after;
};

TEST_F(GlNamespaceTest, NameRangesByTable) {
    const RangeCase cases[] = {
        {"consecutive names share one record", {{'g', 3, 1}, {'g', 2, 4}}, {{1, 5}}},
        {"a gap of two is reused and the ranges merge", {{'g', 5, 1}, {'d', 2, 2}, {'g', 2, 2}}, {{1, 5}}},
        {"a gap too small is passed over", {{'g', 5, 1}, {'d', 2, 2}, {'g', 3, 6}}, {{1, 1}, {4, 5}}},
        {"a gap at the front is reused first-fit", {{'g', 5, 1}, {'d', 1, 2}, {'g', 1, 1}}, {{1, 1}, {3, 3}}},
        {"the front gap filled exactly joins", {{'g', 5, 1}, {'d', 1, 2}, {'g', 2, 1}}, {{1, 5}}},
        {"a middle delete splits a range", {{'g', 10, 1}, {'d', 4, 3}}, {{1, 3}, {7, 4}}},
        {"a delete across two ranges", {{'g', 10, 1}, {'d', 4, 2}, {'d', 2, 8}}, {{1, 1}, {10, 1}}},
        {"zero and negative counts change nothing", {{'g', 2, 1}, {'g', 0, 0}, {'g', -4, 0}, {'d', 1, 0}}, {{1, 2}}},
    };
    for (const RangeCase& k : cases) {
        GlNamespace* n = Make(0, 0, 16);
        for (const Step& s : k.steps) {
            if (s.op == 'g')
                EXPECT_EQ(__glGenNames(c.ctx, n, s.a), s.b) << k.what;
            else
                __glDeleteNames(c.ctx, n, static_cast<uint32_t>(s.a), static_cast<int32_t>(s.b));
        }
        EXPECT_EQ(RangesOf(n), k.after) << k.what;
    }
}

TEST_F(GlNamespaceTest, UsedNamesAndMarking) {
    GlNamespace* n = Make(0, 0, 16);
    EXPECT_FALSE(__glIsNameUsed(c.ctx, n, 0));
    for (uint32_t name : {5u, 7u, 6u, 0xFFFFFFFFu}) EXPECT_TRUE(__glMarkNameUsed(c.ctx, n, name));
    EXPECT_EQ(RangesOf(n), (Ranges{{5, 3}, {0xFFFFFFFFu, 1}}));
    EXPECT_FALSE(__glIsNameUsed(c.ctx, n, 0));
    EXPECT_FALSE(__glIsNameUsed(c.ctx, n, 4));
    EXPECT_TRUE(__glIsNameUsed(c.ctx, n, 7));
    EXPECT_TRUE(__glIsNameUsed(c.ctx, n, 0xFFFFFFFFu));
}

TEST_F(GlNamespaceTest, GenerationThatWouldWrapHandsOutNothing) {
    GlNamespace* n = Make(0, 0, 16);
    EXPECT_EQ(__glGenNames(c.ctx, n, 0x7FFFFFFF), 1u);
    EXPECT_EQ(__glGenNames(c.ctx, n, 0x7FFFFFFF), 0x80000000u);
    EXPECT_EQ(__glGenNames(c.ctx, n, 1), 0xFFFFFFFFu);  // the last name there is
    EXPECT_EQ(__glGenNames(c.ctx, n, 1), 0u);           // would wrap to 0
    EXPECT_EQ(RangesOf(n), (Ranges{{1, 0xFFFFFFFFu}}));
    __glDeleteNames(c.ctx, n, 5, 2);
    EXPECT_EQ(__glGenNames(c.ctx, n, 3), 0u);  // the gap is too small and the end is reached
    EXPECT_EQ(RangesOf(n), (Ranges{{1, 4}, {7, 0xFFFFFFF9u}}));
    EXPECT_EQ(__glGenNames(c.ctx, n, 2), 5u);
}

TEST_F(GlNamespaceTest, DirectTableSwitchesToChainsWithEveryOldNameFound) {
    GlNamespace* n = Make(1024, 8192, 8192);
    std::vector<Thing*> things;
    for (uint32_t name : {1u, 2u, 700u, 1500u, 8190u}) {
        things.push_back(NewThing(name));
        ASSERT_TRUE(__glStoreName(c.ctx, n, name, things.back()));
    }
    EXPECT_NE(n->direct, nullptr);  // 8190 + 1 is still below the limit
    EXPECT_EQ(n->direct_size, 8192u);
    Thing* t8191 = NewThing(8191);
    ASSERT_TRUE(__glStoreName(c.ctx, n, 8191, t8191));
    EXPECT_EQ(n->direct, nullptr);
    EXPECT_EQ(n->direct_size, 0u);
    ASSERT_NE(n->buckets, nullptr);
    for (Thing* t : things) EXPECT_EQ(__glLookupName(c.ctx, n, t->name), t) << t->name;
    EXPECT_EQ(__glLookupName(c.ctx, n, 8191), t8191);
    EXPECT_EQ(__glLookupName(c.ctx, n, 3), nullptr);
    // Names far apart in one bucket: both found, the chain keeps both.
    Thing* far = NewThing(8191 + 8192);
    ASSERT_TRUE(__glStoreName(c.ctx, n, far->name, far));
    EXPECT_EQ(__glLookupName(c.ctx, n, 8191), t8191);
    EXPECT_EQ(__glLookupName(c.ctx, n, far->name), far);
}

TEST_F(GlNamespaceTest, NamesNearTheLimitOfThirtyTwoBitsGoToTheChains) {
    GlNamespace* n = Make(1024, 8192, 8192);
    Thing* first = NewThing(3);
    ASSERT_TRUE(__glStoreName(c.ctx, n, 3, first));
    Thing* top = NewThing(0xFFFFFFFFu);
    ASSERT_TRUE(__glStoreName(c.ctx, n, 0xFFFFFFFFu, top));
    EXPECT_EQ(n->direct, nullptr);
    EXPECT_EQ(__glLookupName(c.ctx, n, 0xFFFFFFFFu), top);
    EXPECT_EQ(__glLookupName(c.ctx, n, 3), first);
    EXPECT_EQ(__glLookupName(c.ctx, n, 0x7FFFFFFFu), nullptr);
}

TEST_F(GlNamespaceTest, HashOnlyNamespaceMakesItsBucketsAtTheFirstStore) {
    GlNamespace* n = Make(0, 0, 512);
    EXPECT_EQ(n->buckets, nullptr);
    EXPECT_EQ(__glLookupName(c.ctx, n, 9), nullptr);
    EXPECT_EQ(__glFindHashedName(c.ctx, n, 9), nullptr);
    ASSERT_TRUE(__glStoreName(c.ctx, n, 9, NewThing(9)));
    ASSERT_NE(n->buckets, nullptr);
    EXPECT_EQ(n->bucket_mask, 511u);
    // A failed node allocation stores nothing.
    GlRecordingBackEnd::FailAllocation(1);
    Thing t{};
    EXPECT_FALSE(__glStoreName(c.ctx, n, 10, &t));
    EXPECT_EQ(__glLookupName(c.ctx, n, 10), nullptr);
}

TEST_F(GlNamespaceTest, DeleteNamedObjectKeepsWhatTheOperationKeeps) {
    for (uint32_t direct : {1024u, 0u}) {
        GlNamespace* n = Make(direct, 8192, 64);
        Thing* held = NewThing(4);
        held->held = true;
        ASSERT_TRUE(__glMarkNameUsed(c.ctx, n, 4));
        ASSERT_TRUE(__glStoreName(c.ctx, n, 4, held));
        __glDeleteNamedObject(c.ctx, n, 4);
        EXPECT_EQ(__glLookupName(c.ctx, n, 4), held);
        EXPECT_TRUE(__glIsNameUsed(c.ctx, n, 4));
        held->held = false;
        __glDeleteNamedObject(c.ctx, n, 4);
        EXPECT_EQ(__glLookupName(c.ctx, n, 4), nullptr);
        EXPECT_FALSE(__glIsNameUsed(c.ctx, n, 4));
        __glDeleteNamedObject(c.ctx, n, 4);  // nothing left: nothing happens
        EXPECT_EQ(g_deleted, direct ? 1 : 2);
    }
}

TEST_F(GlNamespaceTest, SharedNamespaceIsFreedByTheLastRelease) {
    GlNamespace* n = __glCreateNamespace(c.ctx, 1024, 8192, 64, &DeleteThing);
    g_ns = n;
    GlNamespace* other = __glCreateNamespace(c.ctx, 1024, 8192, 64, &DeleteThing);
    ASSERT_EQ(__glGenNames(c.ctx, n, 3), 1u);
    for (uint32_t name = 1; name <= 3; ++name) ASSERT_TRUE(__glStoreName(c.ctx, n, name, NewThing(name)));
    ASSERT_TRUE(__glStoreName(c.ctx, n, 9000, NewThing(9000)));  // and into the chains
    GlNamespace* mine = other;
    __glShareNamespace(c.ctx, &mine, n);  // the other namespace had one user: freed
    EXPECT_EQ(mine, n);
    EXPECT_EQ(n->refs, 2);
    __glFreeNamespace(c.ctx, n);
    EXPECT_EQ(g_deleted, 0);
    size_t live = GlRecordingBackEnd::LiveBlocks();
    __glFreeNamespace(c.ctx, n);  // the delete operations walk the ranges: they go last
    g_ns = nullptr;
    EXPECT_EQ(g_deleted, 4);
    EXPECT_LT(GlRecordingBackEnd::LiveBlocks(), live);
}

TEST_F(GlNamespaceTest, ContextRecordsMoveBetweenInUseAndIdle) {
    GlSharedObjectHeader h{};
    GlContext* other = reinterpret_cast<GlContext*>(&h);  // only compared
    GlObjectContextRef* mine = __glBindObjectInContext(&h, c.ctx);
    ASSERT_NE(mine, nullptr);
    mine->data = 77;
    EXPECT_EQ(__glBindObjectInContext(&h, c.ctx), mine);  // already in use: the same record
    __glUnbindObjectInContext(&h, c.ctx);
    EXPECT_EQ(h.in_use, nullptr);
    EXPECT_EQ(h.idle, mine);
    EXPECT_EQ(__glLookupContextData(c.ctx, &h.idle), 77u);
    EXPECT_EQ(__glLookupContextData(other, &h.idle), 0u);
    EXPECT_EQ(__glBindObjectInContext(&h, c.ctx), mine);  // the idle record comes back
    EXPECT_EQ(h.idle, nullptr);
    __glUnbindObjectInContext(&h, c.ctx);
    GlNamespace* n = Make(16, 64, 16);
    __glReleaseObjectContextRef(c.ctx, n, &h);
    EXPECT_EQ(h.idle, nullptr);
}

TEST_F(GlNamespaceTest, ProgramNamespacesAndTheirSharing) {
    GlTestContext d;
    ASSERT_EQ(__glCreateProgramNamespaces(c.ctx), 1);
    ASSERT_EQ(__glCreateProgramNamespaces(d.ctx), 1);
    auto* programs = static_cast<GlNamespace*>(c.ctx->ns.programs);
    EXPECT_EQ(programs->direct_size, 256u);
    EXPECT_EQ(programs->direct_limit, 1024u);
    EXPECT_EQ(programs->bucket_count, 512u);
    EXPECT_EQ(programs->context_data, &__glLookupContextData);
    auto* vs = static_cast<GlNamespace*>(c.ctx->ns.vertex_shaders);
    EXPECT_EQ(vs->direct, nullptr);
    EXPECT_EQ(vs->bucket_count, 2048u);
    EXPECT_EQ(__glShareProgramNamespaces(d.ctx, c.ctx), 1);
    EXPECT_EQ(d.ctx->ns.programs, c.ctx->ns.programs);
    EXPECT_EQ(d.ctx->ns.fragment_shaders, c.ctx->ns.fragment_shaders);
    EXPECT_NE(d.ctx->ns.shader_objects, c.ctx->ns.shader_objects);  // not shared
    EXPECT_EQ(programs->refs, 2);
    __glFreeProgramNamespaces(d.ctx);
    EXPECT_EQ(programs->refs, 1);
    __glFreeProgramNamespaces(c.ctx);
    EXPECT_EQ(c.ctx->ns.programs, nullptr);
}

}  // namespace
}  // namespace nivra_test
