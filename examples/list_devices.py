"""Lists the connected devices with what each offers.

For every device: its description (name, serial, port, board, factory date,
firmware match, camera modes and capture modes, extras, and on GigE devices
the network settings of each network part), as tarn's Device.describe()
writes it. The same summary is written as devices.json into the directory
given (default out/).

Needs only PyTarn (with its tarn package) and numpy.

    python examples/list_devices.py [output-directory]
"""
import json
import os

import tarn
from _common import devices, run

# The module's names of the network parts, as devices.json has them.
PART_NAMES = {"light_machine": "NetworkDevice_LightMachine", "left_camera": "NetworkDevice_LeftCamera",
              "right_camera": "NetworkDevice_RightCamera", "extra_camera": "NetworkDevice_ExtraCamera"}


def summary(device):
    info = device.info
    network = {}
    for part in device.network_parts():  # none on USB
        config = device.network_config(part)
        network[PART_NAMES[part]] = {"type": "NetworkType_" + config.type, "ip": config.ip,
                                     "netmask": config.netmask, "gateway": config.gateway, "mtu": config.mtu}
    return {"name": info.name, "serial": info.serial, "port": info.port,
            "port_type": "PortType_" + {"USB": "USB", "GigE": "GIGE"}.get(info.port_type, "NONE"),
            "board_model": info.board_model, "factory_date": info.factory_date,
            "firmware_match": device.firmware_matches, "x1": "x1" in info.modes, "x2": "x2" in info.modes,
            "projector_colors": ["ProjectorColor_" + colour.value for colour in info.projector_colors],
            "extra_camera": info.extra_camera, "protective_cover": info.protective_cover,
            "working_distance_mm": list(info.working_distance_mm),
            "capture_modes": ["CaptureMode_" + mode.value for mode in info.capture_modes], "network": network}


def main(output):
    with tarn.Library() as library:
        found = devices(library)
        for device in found:
            print(device.describe())
        entries = [summary(device) for device in found]
    path = os.path.join(output, "devices.json")
    with open(path, "w") as file:
        json.dump({"devices": entries}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    run(main)
