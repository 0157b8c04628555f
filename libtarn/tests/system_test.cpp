// Library lifecycle and version text.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "Tarn/Containers.h"
#include "Tarn/ErrorCodes.h"
#include "Tarn/Simulator.h"
#include "Tarn/System.h"

namespace {

// Each test starts and ends with tarnsim_reset and a shutdown, so no test inherits another's
// inited state or the pixels it kept.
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
    // Two rounds show that init works again after a shutdown.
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
    // None of the repeated inits or shutdowns may leave an error behind.
    EXPECT_EQ(Tarn::GetLastError(), Tarn::ErrorCode::Ok);
}

// Whether the page holding `address` is mapped: mincore refuses unmapped ones.
bool is_mapped(const void* address) {
    // mincore needs a page-aligned start, so the address is rounded down to its page (page 4096:
    // 0x12345 becomes 0x12000); it returns 0 only when that page is mapped.
    const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    unsigned char resident;
    return ::mincore(reinterpret_cast<void*>(std::uintptr_t(address) / page * page), 1, &resident) == 0;
}

TEST_F(System, ShutdownReturnsThePixelsKeptForReuse) {
    // 4 MiB of pixels: a block of their own from the kernel.
    const Tarn::Image image = Tarn::Image::Create(Tarn::ImageType::Mono8, Tarn::Size{2048, 2048}, nullptr, true);
    const unsigned char* pixels = image.GetDataPtr();
    ASSERT_NE(pixels, nullptr);
    // Destroy with false keeps the pixels, so their page must stay mapped until the shutdown below
    // unmaps it.
    Tarn::Image::Destroy(image, false);  // kept for the next image of its size
    EXPECT_TRUE(is_mapped(pixels));
    Tarn::SystemShutdown();
    EXPECT_FALSE(is_mapped(pixels));
}

TEST_F(System, StateIsSharedByAllThreads) {
    ASSERT_TRUE(Tarn::SystemInit());
    bool seen = false;
    // join comes before `seen` is read, so the value written by the other thread is visible here.
    std::thread([&] { seen = Tarn::SystemIsInited(); }).join();
    EXPECT_TRUE(seen);

    // A shutdown on another thread must end the state this thread sees.
    std::thread([] { Tarn::SystemShutdown(); }).join();
    EXPECT_FALSE(Tarn::SystemIsInited());
}

TEST_F(System, VersionIsStablePrintableText) {
    const char* first = Tarn::GetVersion();
    ASSERT_NE(first, nullptr);
    const std::string version = first;
    ASSERT_FALSE(version.empty());
    // Every byte must be printable ASCII, 0x20 through 0x7e; a failure reports the byte's value.
    for (char c : version) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << int(static_cast<unsigned char>(c));

    ASSERT_TRUE(Tarn::SystemInit());
    const char* again = Tarn::GetVersion();
    ASSERT_NE(again, nullptr);
    // The text must be the same before and after init.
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
