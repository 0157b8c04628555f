"""tarn devices: the connected devices, one a line (or --json)."""
import argparse
import json
from typing import Any


def add(commands: Any) -> None:
    parser = commands.add_parser("devices", help="list the connected devices",
                                 description="Lists the connected devices: serial number, name, modes, port.")
    parser.add_argument("--json", action="store_true", help="print a JSON list instead")
    parser.set_defaults(run=run)


def run(arguments: argparse.Namespace) -> int:
    from .. import Library
    with Library() as library:
        found = [device.info for device in library.devices()]
    if arguments.json:
        print(json.dumps([{"serial": info.serial, "name": info.name, "modes": list(info.modes),
                           "port_type": info.port_type, "port": info.port, "extra_camera": info.extra_camera}
                          for info in found], indent=1))
        return 0
    if not found:
        print("no devices found")
    for info in found:
        print("%-20s %-28s %-6s %s %s" % (info.serial, info.name, "+".join(info.modes), info.port_type, info.port))
    return 0
