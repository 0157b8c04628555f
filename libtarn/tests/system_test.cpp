// Library lifecycle and version text.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/System.h"

namespace {

class System : public ::testing::Test {
protected:
    void SetUp() override {
        tarnsim_reset();
        Tarn::SystemShutdown();
    }
    void TearDown() override {
        tarnsim_reset();
        Tarn::SystemShutdown();
    }
};

TEST_F(System, InitAndShutdownRoundTrip) {
    EXPECT_FALSE(Tarn::SystemIsInited());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(Tarn::SystemInit());
        EXPECT_TRUE(Tarn::SystemIsInited());
        EXPECT_TRUE(Tarn::SystemInit());  // a second init keeps the system running
        EXPECT_TRUE(Tarn::SystemIsInited());
        Tarn::SystemShutdown();
        EXPECT_FALSE(Tarn::SystemIsInited());
        Tarn::SystemShutdown();  // harmless when already down
        EXPECT_FALSE(Tarn::SystemIsInited());
    }
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Ok);
}

TEST_F(System, StateIsSharedByAllThreads) {
    ASSERT_TRUE(Tarn::SystemInit());
    bool seen = false;
    std::thread([&] { seen = Tarn::SystemIsInited(); }).join();
    EXPECT_TRUE(seen);

    std::thread([] { Tarn::SystemShutdown(); }).join();
    EXPECT_FALSE(Tarn::SystemIsInited());
}

TEST_F(System, VersionIsStablePrintableText) {
    const char* first = Tarn::GetVersion();
    ASSERT_NE(first, nullptr);
    const std::string version = first;
    ASSERT_FALSE(version.empty());
    for (char c : version) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(static_cast<unsigned char>(c));

    ASSERT_TRUE(Tarn::SystemInit());
    const char* again = Tarn::GetVersion();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again), version);

    std::string on_other_thread;
    std::thread([&] {
        const char* text = Tarn::GetVersion();
        on_other_thread = text ? text : "<null>";
    }).join();
    EXPECT_EQ(on_other_thread, version);
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Ok);
}

}  // namespace
