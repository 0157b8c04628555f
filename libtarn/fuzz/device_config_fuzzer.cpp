// The device configuration (the JSON file TARN_SIM_DEVICES names) from
// arbitrary bytes. A file that is accepted must describe devices the rest
// of the library can hold: texts that fit a DeviceInfo field, unique serials,
// sizes and ranges as documented.
#include <set>
#include <string>
#include <vector>

#include "core/failure.h"
#include "devices/device_config.h"
#include "devices/ipv4.h"
#include "fuzz_support.h"

namespace {

// A text of 31 characters passes and one of 32 fails; an empty text fails as well.
bool text_fits(const std::string& text) { return !text.empty() && text.size() <= 31; }

void check_model(const tarnsim::DeviceModel& model) {
    if (!text_fits(model.serial) || !text_fits(model.name) || !text_fits(model.port) || !text_fits(model.factory_date))
        tarnfuzz::broken("a device text does not fit a DeviceInfo field");
    // Both sides are bounded inclusively: 16 and 8192 pass, 15 and 8193 fail.
    if (model.width < 16 || model.width > 8192 || model.height < 16 || model.height > 8192)
        tarnfuzz::broken("a device resolution is out of range");
    if (!model.support_x1 && !model.support_x2) tarnfuzz::broken("a device offers neither mode");
    if (model.capture_modes == 0 || model.projector_colors == 0) tarnfuzz::broken("a device offers no mode or colour");
    // Near must be at least 1 and strictly below far, so equal distances fail; far may be at most
    // 20000.
    if (model.working_distance_near_mm < 1 || model.working_distance_near_mm >= model.working_distance_far_mm ||
        model.working_distance_far_mm > 20000)
        tarnfuzz::broken("a device working distance is out of range");
    if (model.mtu < 576 || model.mtu > 9000) tarnfuzz::broken("a device MTU is out of range");
    // The warm-up test is written as a negated conjunction so that a NaN warm-up fails, since
    // every comparison with NaN is false; the seed must not exceed the largest signed 32-bit
    // value.
    if (!(model.warm_up_seconds >= 0.0 && model.warm_up_seconds <= 1e7) || model.seed > 2147483647u)
        tarnfuzz::broken("a device's warm-up or seed is out of range");
    std::uint32_t address;
    // Only GigE devices must carry an IPv4 address in their port text; other port types are not
    // parsed. address is only an output slot.
    if (model.port_type == Tarn::PortType_GIGE && !tarnsim::parse_ipv4(model.port.c_str(), address))
        tarnfuzz::broken("a GigE device has no IPv4 address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tarnfuzz::write_scratch_file("devices.json", data, size);
    std::vector<tarnsim::DeviceModel> models;
    // A refusal is fine as long as it carries a code and a reason; nothing more is checked for
    // that input.
    if (tarnsim::Status read = tarnsim::read_device_config(path, models); !read) {
        tarnfuzz::expect_failure("read_device_config", read.failure());
        return 0;
    }
    // Serials are compared across the whole file, so a duplicate anywhere in the list fails even
    // if each device passes alone.
    std::set<std::string> serials;
    for (const tarnsim::DeviceModel& model : models) {
        check_model(model);
        if (!serials.insert(model.serial).second) tarnfuzz::broken("two devices share a serial");
    }
    return 0;
}
