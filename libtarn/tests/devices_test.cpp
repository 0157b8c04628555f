// Discovery and Tarn::Device: the default devices, handles over the life of
// the system, network settings, scripted failures and concurrent use.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/registry.h"
#include "device_fixture.h"

namespace {

using Tarn::Device;
using Tarn::DeviceInfo;
using Tarn::SystemListDeviceType;
namespace Error = Tarn::ErrorCode;

// USB, GigE, USB, GigE (the second GigE device without an extra camera): the
// ports interleaved, so order and filtering both show.
const char* const kMixedConfig = R"({"devices": [
    {"serial": "U-1", "port": "USB"},
    {"serial": "G-1", "port": "GigE", "address": "10.0.0.5", "extra": true},
    {"serial": "U-2", "port": "USB"},
    {"serial": "G-2", "port": "GigE", "address": "10.0.0.6"}
]})";

// Builds a string from a 32-byte text field, stopping at the first NUL or at the 32nd byte. A
// field that has no terminator, as the TEXT_UNTERMINATED rule produces, can then be compared
// without reading past the array.
std::string Field(const char (&field)[32]) { return std::string(field, strnlen(field, sizeof field)); }

// The fixture adds nothing to DeviceTest; the tests below use its helpers and tarnsim_reset as
// they are.
class Devices : public DeviceTest {};

// With no UseConfig call the system starts with two devices, a USB one then a GigE one. Each
// record is checked field by field against the rules that DeviceInfo must keep.
TEST_F(Devices, DefaultsAreAUsbAndAGigEDeviceWithCompleteInfo) {
    ASSERT_TRUE(Tarn::SystemInit());
    std::vector<Device> devices = List();
    ASSERT_EQ(devices.size(), 2u);

    // Indexed like the discovery result: the ports and the camera text in the printed summary must
    // match each device's position.
    const Tarn::PortType expected_ports[] = {Tarn::PortType_USB, Tarn::PortType_GIGE};
    const char* const expected_cameras[] = {"1280 x 1024 mono", "1920 x 1200 colour"};
    std::set<std::string> serials;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE("device " + std::to_string(i));
        DeviceInfo info;
        std::memset(&info, 0xAB, sizeof info);  // every byte must be written
        ASSERT_TRUE(devices[i].GetDeviceInfo(&info));
        // Each text field is 32 bytes. memchr bounded to 32 proves the NUL is there before strlen
        // reads the field, so an unterminated field stops the test instead of over-reading.
        for (const char* field : {info.name, info.sn, info.factroydate, info.port}) {
            ASSERT_NE(std::memchr(field, '\0', 32), nullptr) << "unterminated text field";
            EXPECT_GT(std::strlen(field), 0u);
        }
        // The record was pre-filled with 0xAB, so a zero here shows the library cleared the
        // reserved bytes and did not just skip them.
        for (unsigned char byte : info.reserved) ASSERT_EQ(byte, 0);
        // A set collapses duplicates, so the size check after the loop proves the two default
        // serials differ.
        serials.insert(info.sn);

        const std::string date = info.factroydate;
        // The factory date must be ten characters with dashes after the fourth and seventh
        // characters.
        EXPECT_TRUE(date.size() == 10 && date[4] == '-' && date[7] == '-') << date;
        EXPECT_EQ(info.type, expected_ports[i]);
        // The port field means different things by port type: a fixed name for USB and a dotted
        // IPv4 address for GigE. inet_pton returns 1 only for a well-formed address.
        if (info.type == Tarn::PortType_USB) {
            EXPECT_STREQ(info.port, "USB3-1");
        } else {
            in_addr address;
            EXPECT_EQ(inet_pton(AF_INET, info.port, &address), 1) << info.port;
        }
        EXPECT_EQ(info.cameraid, Tarn::CameraID_Both);
        EXPECT_TRUE(info.support_x1);
        EXPECT_TRUE(info.support_x2);
        EXPECT_NE(info.support_capture_mode, 0u);
        // Capture modes must fit in the low 8 bits and colours in the low 4. For example,
        // support_color 0x5 passes, but 0x15 fails because 0x15 & ~0xF leaves 0x10.
        EXPECT_EQ(info.support_capture_mode & ~0xFFu, 0u) << "bits outside CaptureMode";
        EXPECT_NE(info.support_color, 0u);
        EXPECT_EQ(info.support_color & ~0xFu, 0u) << "bits outside ProjectorColor";
        EXPECT_GT(info.workingdist_near_mm, 0);
        EXPECT_LT(info.workingdist_near_mm, info.workingdist_far_mm);
        // Both default devices must report matching firmware; the invalid-handle test checks the
        // false case.
        EXPECT_TRUE(devices[i].IsFirmwareMatch());

        // The resolution is for the cameras, not in DeviceInfo.
        EXPECT_NE(Printed(devices[i]).find(expected_cameras[i]), std::string::npos) << Printed(devices[i]);
    }
    EXPECT_EQ(serials.size(), 2u);
    // None of the successful calls above may leave an error behind.
    EXPECT_EQ(Tarn::GetLastError(), Error::Ok);
}

// kMixedConfig interleaves USB and GigE, so a filter that lost the configuration order or mixed
// the ports would give the wrong indexes.
TEST_F(Devices, DiscoveryFiltersByPortKindInConfigurationOrder) {
    UseConfig(kMixedConfig);
    ASSERT_TRUE(Tarn::SystemInit());
    // The unfiltered list is the reference: each filtered result must repeat some of these handles
    // in the same relative order.
    const std::vector<Device> all = List(SystemListDeviceType::All);
    ASSERT_EQ(all.size(), 4u);
    struct Case {
        SystemListDeviceType::Enum type;
        std::vector<std::size_t> expected;  // indexes into `all`
    };
    // USB keeps positions 0 and 2 (U-1, U-2); GigE keeps 1 and 3 (G-1, G-2).
    const Case cases[] = {
        {SystemListDeviceType::All, {0, 1, 2, 3}},
        {SystemListDeviceType::USB, {0, 2}},
        {SystemListDeviceType::GigE, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SystemListDeviceType::ToString(c.type));
        const std::vector<Device> found = List(c.type);
        ASSERT_EQ(found.size(), c.expected.size());
        // The test compares keys, not serials, so a filter that created a second handle for an
        // already listed device would fail here.
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(Key(found[i]), Key(all[c.expected[i]])) << "one device, one handle, whatever the filter";
    }
    // The serials of the unfiltered list must come back exactly in configuration order.
    std::vector<std::string> serials;
    for (const Device& device : all) serials.push_back(Serial(device));
    EXPECT_EQ(serials, (std::vector<std::string>{"U-1", "G-1", "U-2", "G-2"}));
}

// The count must report every device even when the array is too small, and the library must write
// no slot past the capacity given.
TEST_F(Devices, CountBeyondCapacityWritesOnlyCapacityHandles) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> all = List();
    ASSERT_EQ(all.size(), 2u);
    for (unsigned long capacity : {0ul, 1ul, 2ul, 4ul}) {
        SCOPED_TRACE("capacity " + std::to_string(capacity));
        // Every slot of a five-element array starts as this sentinel, so any write beyond the
        // capacity, or beyond the two devices, stays visible.
        const Tarn::HandleValue sentinel{0xDEAD, 0xBEEF};
        std::vector<Device> devices(5);
        // The test writes the raw slot and generation through the HandleValue base, bypassing
        // anything Device itself would do.
        for (Device& device : devices) static_cast<Tarn::HandleValue&>(device) = sentinel;
        // Starts at 99 so that an unwritten count cannot pass as 2.
        unsigned long count = 99;
        // Capacity 0 with a non-null array still succeeds: the call only reports the count.
        ASSERT_EQ(Tarn::SystemListDevices(devices.data(), capacity, &count, SystemListDeviceType::All), 0);
        EXPECT_EQ(count, 2u);
        // Only min(capacity, 2) entries are written. For example, capacity 1 gives all[0] at index
        // 0 and the sentinel at 1..4; capacity 4 writes indexes 0 and 1 and leaves 2..4 as the
        // sentinel.
        for (std::size_t i = 0; i < devices.size(); ++i)
            EXPECT_EQ(Key(devices[i]), i < std::min(capacity, 2ul) ? Key(all[i]) : Key(sentinel)) << i;
    }
}

// Each case breaks exactly one argument, and every case must fail with InvalidArgument, set a
// non-empty message and clear any count it can reach.
TEST_F(Devices, ListRefusesBadArguments) {
    ASSERT_TRUE(Tarn::SystemInit());
    Device devices[2];
    struct Case {
        const char* what;
        bool with_devices;
        unsigned long capacity;
        bool with_count;
        unsigned type;
    };
    // A null array is refused when the capacity is non-zero. Type values 0 and 4 are refused as
    // list types.
    const Case cases[] = {
        {"null count", true, 2, false, SystemListDeviceType::All},
        {"null devices with capacity", false, 1, true, SystemListDeviceType::All},
        {"type 0", true, 2, true, 0},
        {"type 4", true, 2, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from tarnsim_reset, so the error checks after the call cannot pass on
        // state left by an earlier case.
        tarnsim_reset();
        // 77 makes the zero check prove that even a refused call clears the count when it is given
        // one.
        unsigned long count = 77;
        const int result = Tarn::SystemListDevices(c.with_devices ? devices : nullptr, c.capacity,
                                                   c.with_count ? &count : nullptr,
                                                   static_cast<SystemListDeviceType::Enum>(c.type));
        EXPECT_EQ(result, Error::InvalidArgument);
        EXPECT_EQ(Tarn::GetLastError(), Error::InvalidArgument);
        EXPECT_STRNE(Tarn::GetLastErrorMessage(), "");
        // There is no count to inspect when the case passed a null pointer.
        if (c.with_count) {
            EXPECT_EQ(count, 0u);
        }
    }
}

// Before SystemInit, discovery must fail with NotInitialized, zero the count and give a message
// that names SystemInit.
TEST_F(Devices, DiscoveryNeedsARunningSystem) {
    unsigned long count = 5;
    Device devices[2];
    EXPECT_EQ(Tarn::SystemListDevices(devices, 2, &count, SystemListDeviceType::All), Error::NotInitialized);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Tarn::GetLastError(), Error::NotInitialized);
    EXPECT_NE(std::string(Tarn::GetLastErrorMessage()).find("SystemInit"), std::string::npos)
        << Tarn::GetLastErrorMessage();

    tarnsim_reset();
    // Reset first, so the NotInitialized checked below comes from SystemFindDevice itself. A key
    // of 0 is the empty handle that marks a failed lookup.
    const Device found = Tarn::SystemFindDevice("TSU1280-20417");
    EXPECT_EQ(Key(found), 0u);
    EXPECT_EQ(Tarn::GetLastError(), Error::NotInitialized);
}

// Shutdown must invalidate every copy of every handle, and a later restart must not bring any of
// them back.
TEST_F(Devices, ShutdownInvalidatesEveryHandleForGood) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> before = List();
    ASSERT_EQ(before.size(), 2u);
    Tarn::SystemShutdown();

    // Each old handle is a copy. The error is NotInitialized, not InvalidHandle, because the check
    // for a running system is what fails.
    for (Device device : before) {
        EXPECT_FALSE(device.IsValid());
        DeviceInfo info{};
        EXPECT_FALSE(device.GetDeviceInfo(&info));
        EXPECT_EQ(Tarn::GetLastError(), Error::NotInitialized);
    }
    unsigned long count = 3;
    // A count-only query is refused too while the system is down.
    EXPECT_EQ(Tarn::SystemListDevices(nullptr, 0, &count, SystemListDeviceType::All), Error::NotInitialized);

    // After a restart the slots are reused, but the old handles stay dead.
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> after = List();
    ASSERT_EQ(after.size(), 2u);
    // An old handle must never equal a new one, so a stale copy cannot address a device of the
    // restarted system.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(after[i].IsValid());
        EXPECT_FALSE(before[i].IsValid());
        EXPECT_NE(Key(after[i]), Key(before[i]));
    }
}

// A second SystemInit while the system runs ignores the new configuration; only shutdown followed
// by init reads it.
TEST_F(Devices, SecondInitKeepsTheRunningSystemAndRestartReloads) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> first = List();
    ASSERT_EQ(first.size(), 2u);

    // This single-device configuration takes effect only after the shutdown below. Until then
    // discovery returns the same two handles.
    UseConfig(R"({"devices": [{"serial": "NEW-1"}]})");
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> second = List();
    ASSERT_EQ(second.size(), 2u) << "a second SystemInit must not reload";
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(Key(second[i]), Key(first[i]));

    Tarn::SystemShutdown();
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> restarted = List();
    ASSERT_EQ(restarted.size(), 1u);
    // The restarted system holds only the device of the new configuration.
    EXPECT_EQ(Serial(restarted[0]), "NEW-1");
}

TEST_F(Devices, DestroyReleasesTheHandleAndDiscoveryMakesANewOne) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> first = List();
    ASSERT_EQ(first.size(), 2u);
    // Repeating discovery must return the existing handles and not mint new ones.
    const std::vector<Device> again = List();
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(Key(again[i]), Key(first[i])) << "discovery keeps handles";

    // Settings belong to the device, not to the handle.
    Device gige = first[1];
    // A static configuration is stored before the handle is destroyed, so reading it back through
    // the renewed handle shows settings outlive handles.
    ASSERT_EQ(gige.SetNetworkConfig(Tarn::NetworkDevice_LeftCamera, Tarn::NetworkType_STATIC, "10.9.8.7",
                                    "255.255.255.0", "10.9.8.1"),
              0);
    // The serial is captured while the handle still works; afterwards it can no longer be read
    // through gige.
    const std::string serial = Serial(gige);

    Device::Destroy(gige);
    EXPECT_FALSE(gige.IsValid());
    EXPECT_TRUE(first[0].IsValid()) << "the other device's handle is untouched";
    DeviceInfo info{};
    EXPECT_FALSE(gige.GetDeviceInfo(&info));
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidHandle);

    // Reset, so the InvalidHandle checked after the second Destroy comes from that call and not
    // from the GetDeviceInfo above.
    tarnsim_reset();
    Device::Destroy(gige);  // twice: reported, harmless
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidHandle);

    // Rediscovery returns the untouched device's old handle and a new handle for the destroyed
    // one, for the same device with the same serial.
    const std::vector<Device> rediscovered = List();
    ASSERT_EQ(rediscovered.size(), 2u);
    EXPECT_EQ(Key(rediscovered[0]), Key(first[0]));
    Device renewed = rediscovered[1];
    EXPECT_NE(Key(renewed), Key(gige));
    EXPECT_TRUE(renewed.IsValid());
    EXPECT_FALSE(gige.IsValid()) << "a new handle must not revive the destroyed one";
    EXPECT_EQ(Serial(renewed), serial);
    // A lookup by serial must also yield the renewed handle, never the destroyed one.
    EXPECT_EQ(Key(Tarn::SystemFindDevice(serial.c_str())), Key(renewed));

    Tarn::NetworkType type;
    char ip[16], netmask[16], gateway[16];
    int mtu = 0;
    // The 16-byte buffers match the size the network calls promise to write.
    ASSERT_EQ(renewed.GetNetworkConfig(Tarn::NetworkDevice_LeftCamera, &type, ip, netmask, gateway, &mtu), 0);
    EXPECT_EQ(type, Tarn::NetworkType_STATIC);
    EXPECT_STREQ(ip, "10.9.8.7");
}

// SystemFindDevice returns the handle that discovery returned for that serial, and only for an
// exact match.
TEST_F(Devices, FindDeviceMatchesTheExactSerial) {
    UseConfig(kMixedConfig);
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> all = List();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(Key(Tarn::SystemFindDevice("G-1")), Key(all[1]));
    EXPECT_EQ(Key(Tarn::SystemFindDevice("U-2")), Key(all[2]));

    // Each near-miss must be NotFound: the empty string, prefixes, a case change, leading or
    // trailing space, and a longer serial. So matching is exact and case-sensitive, with no
    // trimming or prefix match.
    for (const char* serial : {"", "G", "G-", "g-1", "G-1 ", " G-1", "G-12"}) {
        SCOPED_TRACE(std::string("\"") + serial + "\"");
        tarnsim_reset();
        EXPECT_EQ(Key(Tarn::SystemFindDevice(serial)), 0u);
        EXPECT_EQ(Tarn::GetLastError(), Error::NotFound);
    }
    tarnsim_reset();
    // Null is an argument error, not a failed search.
    EXPECT_EQ(Key(Tarn::SystemFindDevice(nullptr)), 0u);
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidArgument);
}

// Each bad handle must fail every device operation with InvalidHandle and leave every out-value as
// it was.
TEST_F(Devices, InvalidHandlesFailEveryOperationAndWriteNothing) {
    ASSERT_TRUE(Tarn::SystemInit());
    const Device live = List()[1];  // GigE: every operation has work to do
    struct Case {
        const char* what;
        Tarn::HandleValue handle;
    };
    // There are three bad forms: all zero; the live slot with the generation one ahead; and the
    // live index re-tagged with the image kind in the bits above kKindShift, keeping the
    // generation.
    const Case cases[] = {
        {"empty", {}},
        {"later generation", {live.slot, live.generation + 1}},
        {"another kind", {(std::uint32_t(tarnsim::kImage) << tarnsim::kKindShift) | (live.slot & tarnsim::kIndexMask),
                          live.generation}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device device;
        static_cast<Tarn::HandleValue&>(device) = c.handle;
        EXPECT_FALSE(device.IsValid());

        DeviceInfo info;
        // 0x5A fill: after the refused call the first name byte must still be 0x5A, so nothing was
        // written.
        std::memset(&info, 0x5A, sizeof info);
        EXPECT_FALSE(device.GetDeviceInfo(&info));
        EXPECT_EQ(Tarn::GetLastError(), Error::InvalidHandle);
        EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0x5A);

        // Reset between operations, so each InvalidHandle check belongs to the call just made.
        tarnsim_reset();
        EXPECT_FALSE(device.IsFirmwareMatch());
        EXPECT_EQ(Tarn::GetLastError(), Error::InvalidHandle);

        // DHCP with empty strings is a setting that the network table accepts on a live device, so
        // the handle is the only reason for this call to fail.
        EXPECT_EQ(device.SetNetworkConfig(Tarn::NetworkDevice_LightMachine, Tarn::NetworkType_DHCP, "", "", ""),
                  Error::InvalidHandle);

        // Sentinels: type 9, "untouched" text and mtu -7 must all survive the refused call.
        Tarn::NetworkType type = static_cast<Tarn::NetworkType>(9);
        char ip[16] = "untouched", netmask[16] = "untouched", gateway[16] = "untouched";
        int mtu = -7;
        EXPECT_EQ(device.GetNetworkConfig(Tarn::NetworkDevice_LightMachine, &type, ip, netmask, gateway, &mtu),
                  Error::InvalidHandle);
        EXPECT_EQ(type, 9u);
        EXPECT_STREQ(ip, "untouched");
        EXPECT_EQ(mtu, -7);
    }
    tarnsim_reset();
    // The handle is live here, so the null out-pointer makes this an InvalidArgument failure
    // rather than InvalidHandle.
    EXPECT_FALSE(Device(live).GetDeviceInfo(nullptr));
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidArgument);
}

// A live device prints at least eight lines that contain its text fields. A destroyed one prints
// exactly one line and sets InvalidHandle.
TEST_F(Devices, PrintWritesASummaryOrAOneLineNotice) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> devices = List();
    for (const Device& device : devices) {
        const DeviceInfo info = Info(device);
        const std::string out = Printed(device);
        SCOPED_TRACE(out);
        for (const char* text : {info.name, info.sn, info.port, info.factroydate})
            EXPECT_NE(out.find(text), std::string::npos) << text;
        EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 8);
    }

    Device dead = devices[0];
    Device::Destroy(dead);
    // Reset after Destroy, so the InvalidHandle checked below comes from printing.
    tarnsim_reset();
    const std::string out = Printed(dead);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidHandle);
}

// Network settings, read back through 24-byte buffers so that writing more
// than the promised 16 bytes shows.
class Network : public DeviceTest {
protected:
    // Holds one GetNetworkConfig result. The three strings stay empty unless the call succeeded.
    struct Read {
        int result;
        Tarn::NetworkType type;
        std::string ip, netmask, gateway;
        int mtu;
    };

    Read Get(Device device, Tarn::NetworkDevice part) {
        Read read{};
        char ip[24], netmask[24], gateway[24];
        for (char* buffer : {ip, netmask, gateway}) std::memset(buffer, 0x7F, 24);
        read.result = device.GetNetworkConfig(part, &read.type, ip, netmask, gateway, &read.mtu);
        for (char* buffer : {ip, netmask, gateway}) {
            for (int i = 16; i < 24; ++i) EXPECT_EQ(buffer[i], 0x7F) << "byte " << i << " written";
            // On failure only the guard bytes are checked; what is in the first 16 bytes does not
            // matter.
            if (read.result != 0) continue;
            const std::size_t length = strnlen(buffer, 16);
            EXPECT_LT(length, 16u);
            for (std::size_t i = length; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << "not NUL-padded";
        }
        // The text is copied only on success, because otherwise the buffers may hold only fill
        // bytes with no NUL.
        if (read.result == 0) {
            read.ip = ip;
            read.netmask = netmask;
            read.gateway = gateway;
        }
        return read;
    }
};

// An accepted setting must read back exactly; a refused one must fail with InvalidArgument and a
// message, and leave the last accepted setting in place.
TEST_F(Network, SettingsAreValidatedAndRefusalsChangeNothing) {
    ASSERT_TRUE(Tarn::SystemInit());
    Device device = List(SystemListDeviceType::GigE).at(0);
    const auto S = Tarn::NetworkType_STATIC;
    const auto D = Tarn::NetworkType_DHCP;
    struct Case {
        Tarn::NetworkType type;
        const char* ip;
        const char* netmask;
        const char* gateway;
        bool accepted;
    };
    // 15 characters is the longest dotted quad and just fits 16 bytes with its NUL. DHCP accepts
    // null or empty strings, but any address it is given is still validated, as the last DHCP
    // cases show. Type 2 is refused.
    const Case cases[] = {
        {S, "192.168.10.50", "255.255.255.0", "192.168.10.1", true},
        {S, "10.0.0.2", "255.0.0.0", "10.0.0.1", true},
        {S, "172.16.5.4", "255.255.255.255", "172.16.5.1", true},
        {S, "100.200.250.255", "255.255.255.128", "100.200.250.129", true},  // 15 characters
        {D, nullptr, nullptr, nullptr, true},
        {D, "192.168.1.20", "255.255.255.0", "192.168.1.1", true},
        {D, "", "", "", true},
        // a static configuration needs all three
        {S, nullptr, "255.255.255.0", "192.168.1.1", false},
        {S, "192.168.1.20", "", "192.168.1.1", false},
        {S, "192.168.1.20", "255.255.255.0", nullptr, false},
        // dotted quads only
        {S, "192.168.1", "255.255.255.0", "192.168.1.1", false},
        {S, "192.168.1.2.3", "255.255.255.0", "192.168.1.1", false},
        {S, "256.1.1.1", "255.255.255.0", "192.168.1.1", false},
        {S, "+1.2.3.4", "255.255.255.0", "192.168.1.1", false},
        {S, " 1.2.3.4", "255.255.255.0", "192.168.1.1", false},
        {S, "1.2.3.4 ", "255.255.255.0", "192.168.1.1", false},
        {S, "1..2.3", "255.255.255.0", "192.168.1.1", false},
        {S, ".1.2.3", "255.255.255.0", "192.168.1.1", false},
        {S, "1.2.3.", "255.255.255.0", "192.168.1.1", false},
        {S, "1.2.3.-4", "255.255.255.0", "192.168.1.1", false},
        {S, "a.b.c.d", "255.255.255.0", "192.168.1.1", false},
        {S, "1.2.3.4/24", "255.255.255.0", "192.168.1.1", false},
        {S, "1.2.3.4\n", "255.255.255.0", "192.168.1.1", false},
        {S, "1234.1.1.1", "255.255.255.0", "192.168.1.1", false},
        {S, "192.168.001.010", "255.255.255.0", "192.168.1.1", false},  // octal to some readers
        {S, "1.2.3.4", "255.255.255.0", "192.168.1.1.", false},
        // masks are contiguous and not empty
        {S, "192.168.1.20", "255.0.255.0", "192.168.1.1", false},
        {S, "192.168.1.20", "255.255.255.1", "192.168.1.1", false},
        {S, "192.168.1.20", "0.0.0.0", "192.168.1.1", false},
        {S, "192.168.1.20", "255.255.256.0", "192.168.1.1", false},
        {D, "192.168.1", nullptr, nullptr, false},
        {D, nullptr, "255.0.255.0", nullptr, false},
        {static_cast<Tarn::NetworkType>(2), "192.168.1.20", "255.255.255.0", "192.168.1.1", false},
    };
    // The LightMachine part starts as DHCP with three empty strings and MTU 1500.
    Read stored = Get(device, Tarn::NetworkDevice_LightMachine);
    ASSERT_EQ(stored.result, 0);
    EXPECT_EQ(stored.type, Tarn::NetworkType_DHCP);
    EXPECT_EQ(stored.ip + stored.netmask + stored.gateway, "");
    EXPECT_EQ(stored.mtu, 1500);

    // stored is the expected state. Only accepted cases update it, so every refused case must
    // leave the previous accepted values.
    for (const Case& c : cases) {
        auto show = [](const char* text) { return text ? "\"" + std::string(text) + "\"" : std::string("null"); };
        SCOPED_TRACE("type " + std::to_string(c.type) + " " + show(c.ip) + " " + show(c.netmask) + " " + show(c.gateway));
        tarnsim_reset();
        const int result = device.SetNetworkConfig(Tarn::NetworkDevice_LightMachine, c.type, c.ip, c.netmask, c.gateway);
        const Read read = Get(device, Tarn::NetworkDevice_LightMachine);
        ASSERT_EQ(read.result, 0);
        if (c.accepted) {
            EXPECT_EQ(result, 0) << Tarn::GetLastErrorMessage();
            stored = Read{0, c.type, c.ip ? c.ip : "", c.netmask ? c.netmask : "", c.gateway ? c.gateway : "", 1500};
        } else {
            EXPECT_EQ(result, Error::InvalidArgument);
            EXPECT_EQ(Tarn::GetLastError(), Error::InvalidArgument);
            EXPECT_STRNE(Tarn::GetLastErrorMessage(), "");
        }
        // Comparing after every case also catches a refused call that wrote part of a setting,
        // such as the ip, before failing on the netmask.
        EXPECT_EQ(read.type, stored.type);
        EXPECT_EQ(read.ip, stored.ip);
        EXPECT_EQ(read.netmask, stored.netmask);
        EXPECT_EQ(read.gateway, stored.gateway);
        EXPECT_EQ(read.mtu, stored.mtu);
    }
}

TEST_F(Network, PartsAreSeparateAndExistOnlyOnGigE) {
    UseConfig(kMixedConfig);
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> all = List();
    // usb is U-1, with_extra is G-1, whose configuration sets "extra", and without_extra is G-2.
    Device usb = all[0], with_extra = all[1], without_extra = all[3];

    ASSERT_EQ(with_extra.SetNetworkConfig(Tarn::NetworkDevice_LeftCamera, Tarn::NetworkType_STATIC, "10.0.0.7",
                                          "255.255.255.0", "10.0.0.1"),
              0);
    // Setting the left camera must leave the other three parts of the same device on DHCP.
    for (auto part : {Tarn::NetworkDevice_LightMachine, Tarn::NetworkDevice_RightCamera,
                      Tarn::NetworkDevice_ExtraCamera}) {
        const Read read = Get(with_extra, part);
        EXPECT_EQ(read.result, 0) << part;
        EXPECT_EQ(read.type, Tarn::NetworkType_DHCP) << part;
    }
    EXPECT_EQ(Get(with_extra, Tarn::NetworkDevice_LeftCamera).ip, "10.0.0.7");
    // The same part on another GigE device keeps its own default.
    EXPECT_EQ(Get(without_extra, Tarn::NetworkDevice_LeftCamera).type, Tarn::NetworkType_DHCP)
        << "devices do not share settings";

    struct Case {
        const char* what;
        Device device;
        unsigned part;
        int expected;
    };
    // USB devices have no network parts, and the extra camera exists only where the configuration
    // sets it; both give Unsupported. Part 4 is out of range and gives InvalidArgument.
    const Case cases[] = {
        {"USB light machine", usb, Tarn::NetworkDevice_LightMachine, Error::Unsupported},
        {"USB left camera", usb, Tarn::NetworkDevice_LeftCamera, Error::Unsupported},
        {"no extra camera", without_extra, Tarn::NetworkDevice_ExtraCamera, Error::Unsupported},
        {"part 4", with_extra, 4, Error::InvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tarnsim_reset();
        const auto part = static_cast<Tarn::NetworkDevice>(c.part);
        EXPECT_EQ(Device(c.device).SetNetworkConfig(part, Tarn::NetworkType_DHCP, nullptr, nullptr, nullptr),
                  c.expected);
        EXPECT_EQ(Tarn::GetLastError(), c.expected);
        // The helper read must fail with the same code, and it still checks that the guard bytes
        // were not written.
        EXPECT_EQ(Get(c.device, part).result, c.expected);
    }
}

TEST_F(Network, GetRefusesNullPointersWithoutWritingAny) {
    ASSERT_TRUE(Tarn::SystemInit());
    Device device = List(SystemListDeviceType::GigE).at(0);
    // missing picks the null argument: 0 type, 1 ip, 2 netmask, 3 gateway, 4 mtu. The other four
    // must keep their sentinels, so the null check comes before any write.
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE("null out-pointer " + std::to_string(missing));
        tarnsim_reset();
        Tarn::NetworkType type = static_cast<Tarn::NetworkType>(9);
        char ip[16] = "x", netmask[16] = "x", gateway[16] = "x";
        int mtu = -7;
        const int result = device.GetNetworkConfig(Tarn::NetworkDevice_LightMachine, missing == 0 ? nullptr : &type,
                                                   missing == 1 ? nullptr : ip, missing == 2 ? nullptr : netmask,
                                                   missing == 3 ? nullptr : gateway, missing == 4 ? nullptr : &mtu);
        EXPECT_EQ(result, Error::InvalidArgument);
        EXPECT_EQ(type, 9u);
        EXPECT_STREQ(ip, "x");
        EXPECT_STREQ(netmask, "x");
        EXPECT_STREQ(gateway, "x");
        EXPECT_EQ(mtu, -7);
    }
}

TEST_F(Devices, ScriptedRulesReachDiscoveryAndDeviceInfo) {
    ASSERT_TRUE(Tarn::SystemInit());
    const std::vector<Device> all = List();
    Device device = all[0];
    // The normal record is taken before any rule, for comparison with scripted results.
    const DeviceInfo normal = Info(device);

    DeviceInfo info;
    std::memset(&info, 0x5A, sizeof info);
    // FAIL_NO_OUTPUT: the call fails with Simulated and leaves the record, whose first serial byte
    // stays 0x5A.
    ASSERT_EQ(tarnsim_set_rule("Device::GetDeviceInfo", TARNSIM_FAIL_NO_OUTPUT, 1, 0, nullptr), 0);
    EXPECT_FALSE(device.GetDeviceInfo(&info));
    EXPECT_EQ(Tarn::GetLastError(), Error::Simulated);
    EXPECT_EQ(static_cast<unsigned char>(info.sn[0]), 0x5A) << "FAIL_NO_OUTPUT wrote the record";

    // FAIL with a chosen code reports Timeout but still fills the record as on success.
    ASSERT_EQ(tarnsim_set_rule("Device::GetDeviceInfo", TARNSIM_FAIL, 1, Error::Timeout, "late"), 0);
    EXPECT_FALSE(device.GetDeviceInfo(&info));
    EXPECT_EQ(Tarn::GetLastError(), Error::Timeout);
    EXPECT_STREQ(info.sn, normal.sn) << "FAIL writes out-values as on success";

    // TEXT_UNTERMINATED: the call succeeds, but every text field fills all 32 bytes with no NUL.
    // rfind(normal.sn, 0) returns 0 only if the bounded serial starts with the normal one.
    // Non-text fields such as boardmodel are unchanged.
    ASSERT_EQ(tarnsim_set_rule("Device::GetDeviceInfo", TARNSIM_TEXT_UNTERMINATED, 1, 0, nullptr), 0);
    EXPECT_TRUE(device.GetDeviceInfo(&info));
    for (const char* field : {info.name, info.sn, info.factroydate, info.port})
        EXPECT_EQ(std::memchr(field, '\0', 32), nullptr) << "a text field kept its NUL";
    EXPECT_EQ(Field(info.sn).rfind(normal.sn, 0), 0u);
    EXPECT_EQ(info.boardmodel, normal.boardmodel);

    unsigned long count = 0;
    Device listed[2];
    // OVERRIDE_COUNT 9: the call succeeds and reports 9, while the handles written are still the
    // real ones.
    ASSERT_EQ(tarnsim_set_rule("SystemListDevices", TARNSIM_OVERRIDE_COUNT, 1, 9, nullptr), 0);
    EXPECT_EQ(Tarn::SystemListDevices(listed, 2, &count, SystemListDeviceType::All), 0);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(Key(listed[1]), Key(all[1]));

    count = 5;
    // A failing discovery under FAIL_NO_OUTPUT must leave the count at 5.
    ASSERT_EQ(tarnsim_set_rule("SystemListDevices", TARNSIM_FAIL_NO_OUTPUT, 1, 0, nullptr), 0);
    EXPECT_EQ(Tarn::SystemListDevices(listed, 2, &count, SystemListDeviceType::All), Error::Simulated);
    EXPECT_EQ(count, 5u);

    Device gige = all[1];
    Tarn::NetworkType type = static_cast<Tarn::NetworkType>(9);
    char ip[16] = "x", netmask[16] = "x", gateway[16] = "x";
    int mtu = -7;
    // The same rule on GetNetworkConfig leaves the mtu and the text sentinels.
    ASSERT_EQ(tarnsim_set_rule("Device::GetNetworkConfig", TARNSIM_FAIL_NO_OUTPUT, 1, 0, nullptr), 0);
    EXPECT_EQ(gige.GetNetworkConfig(Tarn::NetworkDevice_LightMachine, &type, ip, netmask, gateway, &mtu),
              Error::Simulated);
    EXPECT_EQ(mtu, -7);
    EXPECT_STREQ(ip, "x");
}

// The journal must record each call's arguments as received, results aside: null pointers as null,
// other out-pointers as "ptr", strings by content, and handles as "slot:generation".
TEST_F(Devices, JournalRecordsWhatEachCallReceived) {
    ASSERT_TRUE(Tarn::SystemInit());
    Device gige = List(SystemListDeviceType::GigE).at(0);
    tarnsim_journal_enable(1);

    unsigned long count;
    // count is never read by the test; only the pointer is passed, and it is journalled as "ptr".
    Tarn::SystemListDevices(nullptr, 0, &count, SystemListDeviceType::GigE);
    gige.SetNetworkConfig(Tarn::NetworkDevice_RightCamera, Tarn::NetworkType_STATIC, "10.0.0.2", nullptr, "10.0.0.1");
    Tarn::NetworkType type;
    char text[16];
    // One buffer for all three texts and a null mtu: the journal must still show the part, the
    // non-null pointers, and mtu as null.
    gige.GetNetworkConfig(Tarn::NetworkDevice_LeftCamera, &type, text, text, text, nullptr);
    Tarn::SystemFindDevice(nullptr);
    Device::Destroy(gige);

    const std::string handle = "\"" + std::to_string(gige.slot) + ":" + std::to_string(gige.generation) + "\"";
    // Parts and types are journalled as numbers: the GigE filter appears as type 2, RightCamera as
    // part 2, STATIC as type 1 and LeftCamera as part 1.
    const std::vector<std::string> expected = {
        "\"op\": \"SystemListDevices\"", "\"devices\": null, \"capacity\": 0, \"count\": \"ptr\", \"type\": 2",
        "\"op\": \"Device::SetNetworkConfig\"",
        "\"handle\": " + handle + ", \"part\": 2, \"type\": 1, \"ip\": \"10.0.0.2\", \"netmask\": null, "
                                  "\"gateway\": \"10.0.0.1\"",
        "\"op\": \"Device::GetNetworkConfig\"", "\"part\": 1, \"type\": \"ptr\", \"ip\": \"ptr\"", "\"mtu\": null",
        "\"op\": \"SystemFindDevice\"", "\"serial\": null",
        "\"op\": \"Device::Destroy\"", "\"handle\": " + handle,
    };
    std::string journal;
    // Each entry is read into a 1024-byte buffer; a negative return fails the test.
    for (int i = 0; i < tarnsim_journal_size(); ++i) {
        char entry[1024];
        ASSERT_GE(tarnsim_journal_entry(i, entry, sizeof entry), 0);
        journal += std::string(entry) + "\n";
    }
    SCOPED_TRACE(journal);
    std::size_t from = 0;  // in call order
    // Each search starts at the previous hit, so the fragments must appear in the listed order.
    // Two fragments from the same entry may sit next to each other.
    for (const std::string& part : expected) {
        const std::size_t at = journal.find(part, from);
        ASSERT_NE(at, std::string::npos) << part;
        from = at;
    }
}

// Threads discover, inspect, destroy and reconfigure at once; afterwards
// each device must have exactly one live handle, and a reader must never see
// a mix of two network configurations.
TEST_F(Devices, ConcurrentUseKeepsOneHandlePerDevice) {
    // Six devices, three of them GigE (C-0, C-2, C-5); the others give no port.
    UseConfig(R"({"devices": [
        {"serial": "C-0", "port": "GigE"}, {"serial": "C-1"}, {"serial": "C-2", "port": "GigE"},
        {"serial": "C-3"}, {"serial": "C-4"}, {"serial": "C-5", "port": "GigE"}]})");
    ASSERT_TRUE(Tarn::SystemInit());
    const std::set<std::string> serials = {"C-0", "C-1", "C-2", "C-3", "C-4", "C-5"};
    // Each thread gets its own copy of the C-0 handle. The threads only reconfigure that device
    // and never destroy it.
    Device gige = Tarn::SystemFindDevice("C-0");
    ASSERT_TRUE(gige.IsValid());

    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    // The shared count of unexpected outcomes is atomic because every thread adds to it.
    std::atomic<int> faults{0};
    // One set per thread, so the threads record keys without any lock.
    std::vector<std::set<std::uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, gige]() mutable {
            Device devices[8];
            for (int round = 0; round < kRounds; ++round) {
                unsigned long count = 0;
                // Every round must list all six devices, because discovery gives a destroyed
                // device a new handle.
                if (Tarn::SystemListDevices(devices, 8, &count, SystemListDeviceType::All) != 0 || count != 6) {
                    ++faults;
                    continue;
                }
                for (unsigned long i = 0; i < count; ++i) seen[t].insert(Key(devices[i]));
                // The index runs from 1 to 5. For example, round 7 of thread 2 gives 1 + 9 % 5 =
                // 5, which is C-5.
                Device device = devices[1 + (round + t) % 5];  // C-0 keeps its handle for the settings below
                DeviceInfo info{};
                // Another thread may destroy this handle after listing, so InvalidHandle is
                // allowed. Any other error, or an unknown serial, is counted.
                if (device.GetDeviceInfo(&info)) {
                    if (!serials.count(info.sn)) ++faults;
                } else if (Tarn::GetLastError() != Error::InvalidHandle) {
                    ++faults;
                }
                // Threads 0 and 3 destroy on rounds 0, 3, 6…, thread 1 on 1, 4…, and thread 2 on
                // 2, 5…, so every round some thread destroys a device.
                if (round % 3 == t % 3) Device::Destroy(device);

                // The parity of round + t alternates the triple, so the threads write different
                // settings at the same time.
                const bool first = (round + t) % 2 == 0;
                gige.SetNetworkConfig(Tarn::NetworkDevice_RightCamera, Tarn::NetworkType_STATIC,
                                      first ? "10.1.1.10" : "172.20.30.40", first ? "255.255.255.0" : "255.255.0.0",
                                      first ? "10.1.1.1" : "172.20.0.1");
                Tarn::NetworkType type;
                char ip[16], netmask[16], gateway[16];
                int mtu;
                if (gige.GetNetworkConfig(Tarn::NetworkDevice_RightCamera, &type, ip, netmask, gateway, &mtu) != 0)
                    ++faults;
                // Only one of the two whole triples is allowed; an ip from one write mixed with a
                // netmask from the other is counted.
                const std::string triple = std::string(ip) + " " + netmask + " " + gateway;
                if (triple != "10.1.1.10 255.255.255.0 10.1.1.1" && triple != "172.20.30.40 255.255.0.0 172.20.0.1")
                    ++faults;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);

    // After join, discovery must give six valid handles with distinct keys.
    const std::vector<Device> final_handles = List();
    ASSERT_EQ(final_handles.size(), 6u);
    std::set<std::uint64_t> live;
    for (const Device& device : final_handles) {
        EXPECT_TRUE(device.IsValid());
        live.insert(Key(device));
    }
    EXPECT_EQ(live.size(), 6u);
    // Every key that any thread saw outside the final set must be dead. The key is split back into
    // the slot (high 32 bits) and the generation (low 32 bits).
    for (const auto& keys : seen) {
        for (std::uint64_t key : keys) {
            if (live.count(key)) continue;
            Device old;
            old.slot = std::uint32_t(key >> 32);
            old.generation = std::uint32_t(key);
            EXPECT_FALSE(old.IsValid()) << "a handle outside the final set is still live: " << old.slot;
        }
    }
}

// Known list types have names. Value 0 gives nullptr and sets InvalidArgument.
TEST_F(Devices, ListTypeNames) {
    EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::USB), "USB");
    EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::GigE), "GigE");
    EXPECT_STREQ(SystemListDeviceType::ToString(SystemListDeviceType::All), "All");
    EXPECT_EQ(SystemListDeviceType::ToString(static_cast<SystemListDeviceType::Enum>(0)), nullptr);
    EXPECT_EQ(Tarn::GetLastError(), Error::InvalidArgument);
}

}  // namespace
