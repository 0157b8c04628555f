// The handle registry: which handles resolve, and that a handle once dead
// never reaches any object again, from one thread or several.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/registry.h"

namespace {

using tarnsim::kIndexMask;
using tarnsim::kKindShift;
using Tarn::HandleValue;

struct Thing {
    explicit Thing(int id) : id(id) {}
    int id;
};
using Things = tarnsim::Registry<Thing>;

std::uint32_t with_kind(std::uint8_t kind, std::uint32_t slot) {
    return (std::uint32_t(kind) << kKindShift) | (slot & kIndexMask);
}

TEST(Registry, LiveHandlesResolveToTheirOwnObject) {
    Things things(tarnsim::kImage);
    std::vector<std::shared_ptr<Thing>> objects;
    std::vector<HandleValue> handles;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(std::make_shared<Thing>(i));
        handles.push_back(things.add(objects.back()));
    }
    EXPECT_EQ(things.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(handles[i].slot, 0u) << i;
        EXPECT_NE(handles[i].generation, 0u) << i;
        EXPECT_EQ(things.find(handles[i]), objects[i]) << i;
    }
}

// One object destroyed and its slot taken by a new one, with another object
// alive beside them: the state in which a stale handle is most dangerous.
class RegistryRejects : public ::testing::Test {
protected:
    void SetUp() override {
        destroyed_ = things_.add(std::make_shared<Thing>(1));
        survivor_ = things_.add(survivor_object_);
        ASSERT_NE(things_.remove(destroyed_), nullptr);
        reused_ = things_.add(reused_object_);
        // The new object must sit in the destroyed one's slot, or the stale
        // handle cases below test nothing.
        ASSERT_EQ(reused_.slot, destroyed_.slot);
        ASSERT_NE(reused_.generation, destroyed_.generation);
    }

    void ExpectLiveObjectsIntact() {
        EXPECT_EQ(things_.size(), 2u);
        EXPECT_EQ(things_.find(survivor_), survivor_object_);
        EXPECT_EQ(things_.find(reused_), reused_object_);
    }

    Things things_{tarnsim::kImage};
    std::shared_ptr<Thing> survivor_object_ = std::make_shared<Thing>(2);
    std::shared_ptr<Thing> reused_object_ = std::make_shared<Thing>(3);
    HandleValue destroyed_, survivor_, reused_;
};

TEST_F(RegistryRejects, HandlesNamingNoLiveObjectOfItsKind) {
    struct Case {
        const char* what;
        HandleValue handle;
    };
    const Case cases[] = {
        {"empty handle", {0, 0}},
        {"one past the last slot", {with_kind(tarnsim::kImage, 3), 1}},
        {"slot never made", {with_kind(tarnsim::kImage, 1000), 1}},
        {"index beyond the mask", {with_kind(tarnsim::kImage, kIndexMask), 1}},
        {"live slot, generation not yet made", {survivor_.slot, survivor_.generation + 1}},
        {"live slot, generation zero", {survivor_.slot, 0}},
        {"destroyed, slot reused", destroyed_},
        {"another kind, same slot and generation", {with_kind(tarnsim::kDevice, survivor_.slot), survivor_.generation}},
        {"no kind tag", {survivor_.slot & kIndexMask, survivor_.generation}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(things_.find(c.handle), nullptr);
        // Removing through a bad handle must not take whatever lives in the slot.
        EXPECT_EQ(things_.remove(c.handle), nullptr);
        ExpectLiveObjectsIntact();
    }
}

TEST(Registry, HandleOfOneRegistryDoesNotResolveInAnother) {
    Things images(tarnsim::kImage);
    Things devices(tarnsim::kDevice);
    const HandleValue image = images.add(std::make_shared<Thing>(1));
    const HandleValue device = devices.add(std::make_shared<Thing>(2));
    // Both are the first object of their table: equal but for the kind tag.
    ASSERT_EQ(image.slot & kIndexMask, device.slot & kIndexMask);
    ASSERT_EQ(image.generation, device.generation);
    EXPECT_EQ(devices.find(image), nullptr);
    EXPECT_EQ(images.find(device), nullptr);
    EXPECT_EQ(devices.remove(image), nullptr);
    EXPECT_EQ(devices.size(), 1u);
}

TEST(Registry, RemoveHandsTheObjectOverExactlyOnce) {
    Things things(tarnsim::kPointMap);
    auto object = std::make_shared<Thing>(7);
    const HandleValue handle = things.add(object);
    const HandleValue copy = handle;

    EXPECT_EQ(things.remove(handle), object);
    EXPECT_EQ(things.remove(copy), nullptr);
    EXPECT_EQ(things.find(copy), nullptr);
    EXPECT_EQ(things.size(), 0u);
}

TEST(Registry, NothingToAddGivesTheEmptyHandleAndTakesNoSlot) {
    Things things(tarnsim::kImage);
    const HandleValue empty = things.add(nullptr);
    EXPECT_EQ(empty.slot, 0u);
    EXPECT_EQ(empty.generation, 0u);
    EXPECT_EQ(things.size(), 0u);
    const HandleValue first = things.add(std::make_shared<Thing>(1));
    EXPECT_EQ(first.slot & kIndexMask, 1u);  // the first slot is still free
}

TEST(Registry, ClearInvalidatesEveryHandleAndReturnsEveryObject) {
    Things things(tarnsim::kX1);
    std::vector<HandleValue> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(things.add(std::make_shared<Thing>(i)));
    things.remove(handles[1]);  // a free slot among the live ones

    std::vector<std::shared_ptr<Thing>> cleared = things.clear();
    std::vector<int> ids;
    for (const auto& object : cleared) ids.push_back(object->id);
    EXPECT_EQ(ids, (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(things.size(), 0u);
    EXPECT_TRUE(things.all().empty());

    // Refill the freed slots: the old handles must still name nothing.
    for (int i = 0; i < 4; ++i) things.add(std::make_shared<Thing>(100 + i));
    for (const HandleValue& handle : handles) EXPECT_EQ(things.find(handle), nullptr);
    EXPECT_EQ(things.size(), 4u);
}

TEST(Registry, HolderKeepsObjectAliveAfterRemovalAndTableKeepsNoReference) {
    Things things(tarnsim::kDepthMap);
    std::weak_ptr<Thing> watch;
    HandleValue handle;
    {
        auto object = std::make_shared<Thing>(42);
        watch = object;
        handle = things.add(std::move(object));
    }
    std::shared_ptr<Thing> held = things.find(handle);  // a call in progress
    things.remove(handle);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(held->id, 42);

    held.reset();
    EXPECT_TRUE(watch.expired());  // the table let go of it too

    // The same for clear().
    handle = things.add(std::make_shared<Thing>(43));
    watch = things.find(handle);
    things.clear();
    EXPECT_TRUE(watch.expired());
}

struct Tracked {
    explicit Tracked(int id) : id(id) { ++alive; }
    ~Tracked() { --alive; }
    int id;
    static std::atomic<int> alive;
};
std::atomic<int> Tracked::alive{0};

// Threads add, resolve and destroy objects in slots they keep taking from one
// another. A dead handle must never resolve, nor be able to remove, whatever
// now lives in its slot; a live one must always reach its own object.
TEST(Registry, ConcurrentUseNeverResolvesAStaleHandle) {
    constexpr int kThreads = 4;
    constexpr int kIterations = 3000;
    constexpr std::size_t kWindow = 8;  // live objects each thread keeps

    using Table = tarnsim::Registry<Tracked>;
    Table table(tarnsim::kX2);
    std::atomic<int> failures{0};

    auto work = [&](int thread) {
        struct Live {
            HandleValue handle;
            int id;
        };
        std::vector<Live> live;
        std::vector<HandleValue> dead;
        for (int i = 0; i < kIterations; ++i) {
            const int id = thread * kIterations + i;
            live.push_back({table.add(std::make_shared<Tracked>(id)), id});
            for (const Live& entry : live) {
                auto found = table.find(entry.handle);
                if (!found || found->id != entry.id) ++failures;
            }
            if (live.size() > kWindow) {
                const std::size_t victim = static_cast<std::size_t>(i) % live.size();
                auto removed = table.remove(live[victim].handle);
                if (!removed || removed->id != live[victim].id) ++failures;
                dead.push_back(live[victim].handle);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
            }
            // Recently dead handles: their slots are the ones being reused now.
            const std::size_t from = dead.size() > 16 ? dead.size() - 16 : 0;
            for (std::size_t d = from; d < dead.size(); ++d) {
                if (table.find(dead[d]) || table.remove(dead[d])) ++failures;
            }
        }
        for (const HandleValue& handle : dead)
            if (table.find(handle)) ++failures;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(table.size(), kThreads * kWindow);
    EXPECT_EQ(table.all().size(), kThreads * kWindow);
    table.clear();
    EXPECT_EQ(Tracked::alive.load(), 0);  // nothing leaked in the table
}

}  // namespace
