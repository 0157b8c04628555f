"""The main job: start the library, list the devices it finds and what each
one offers.

Runs against the simulated library by default (set TARN_SIM_DEVICES to a
device configuration file to change the simulated devices); put a real
libTarn.so.1 next to the installed module to drive real devices.
"""
import PyTarn


def capture_modes(info):
    bits = int(info.support_capture_mode)
    return [name.replace("CaptureMode_", "") for name, member in PyTarn.CaptureMode.__members__.items()
            if bits & int(member)]


def main():
    print("Tarn library", PyTarn.GetVersion())
    if not PyTarn.SystemInit():
        raise SystemExit("SystemInit failed: %s" % PyTarn.GetLastErrorMessage())
    try:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
        if result != 0:
            raise SystemExit("discovery failed: %s" % PyTarn.GetLastErrorMessage())
        print("%d device(s) found" % len(devices))
        for device in devices:
            ok, info = device.GetDeviceInfo()
            if not ok:
                print("  (no description: %s)" % PyTarn.GetLastErrorMessage())
                continue
            print("  %s  serial %s  on %s (%s)" % (info.name, info.sn, info.port, info.type.name))
            print("    modes: %s; X1 %s, X2 %s; working distance %d..%d mm" % (
                ", ".join(capture_modes(info)), info.support_x1, info.support_x2,
                info.workingdist_near_mm, info.workingdist_far_mm))
    finally:
        PyTarn.SystemShutdown()


if __name__ == "__main__":
    main()
