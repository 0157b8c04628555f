"""Lists the connected devices with what each offers.

For every device: name, serial, port, board, factory date, firmware match,
camera modes and capture modes, extras; and on GigE devices the network
settings of each network part. The same summary is written as devices.json
into the directory given (default out/).

Needs only PyTarn and numpy.

    python examples/list_devices.py [output-directory]
"""
import json
import os

import PyTarn
from _common import devices_with_info, fail, library, output_directory

NETWORK_PARTS = [PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkDevice_LeftCamera,
                 PyTarn.NetworkDevice_RightCamera, PyTarn.NetworkDevice_ExtraCamera]


def network_settings(device, info):
    """Settings of each network part the device has; USB devices have none."""
    if info.type != PyTarn.PortType_GIGE:
        return {}
    parts = NETWORK_PARTS if info.support_extra else NETWORK_PARTS[:-1]
    settings = {}
    for part in parts:
        kind, ip, netmask, gateway, mtu = device.GetNetworkConfig(part)
        if mtu <= 0:  # the call reports no status; a failed read leaves the MTU 0
            fail("GetNetworkConfig(%s)" % part.name)
        texts = [text.decode(errors="replace") for text in (ip, netmask, gateway)]
        settings[part.name] = dict(zip(("type", "ip", "netmask", "gateway", "mtu"), [kind.name, *texts, mtu]))
    return settings


def flag_names(enumeration, flags):
    return [member.name for member in enumeration.__members__.values() if int(flags) & int(member)]


def describe(device, info):
    return {"name": info.name, "serial": info.sn, "port": info.port, "port_type": info.type.name,
            "board_model": info.boardmodel, "factory_date": info.factroydate,
            "firmware_match": device.IsFirmwareMatch(), "x1": info.support_x1, "x2": info.support_x2,
            "projector_colors": flag_names(PyTarn.ProjectorColor, info.support_color), "extra_camera": info.support_extra,
            "protective_cover": info.support_protective_cover,
            "working_distance_mm": [info.workingdist_near_mm, info.workingdist_far_mm],
            "capture_modes": flag_names(PyTarn.CaptureMode, info.support_capture_mode), "network": network_settings(device, info)}


def main(output):
    with library():
        summary = [describe(device, info) for device, info in devices_with_info()]
    for entry in summary:
        print("%(name)s  serial %(serial)s  on %(port)s" % entry)
        for key, value in list(entry.items())[3:-1] + list(entry["network"].items()):
            print("    %-26s %s" % (key, value))
    path = os.path.join(output, "devices.json")
    with open(path, "w") as file:
        json.dump({"devices": summary}, file, indent=2)
    print("saved", path)


if __name__ == "__main__":
    main(output_directory())
