"""Starting the library, discovery, devices, their description and network
settings."""
import numpy as np
import pytest

import PyTarn
import simulator
from tarn_constants import NOT_INITIALIZED, INVALID_ARGUMENT, NOT_FOUND, UNSUPPORTED


def gige(serial, **extra):
    return dict({"serial": serial, "port": "GigE", "address": "192.168.10.21"}, **extra)


def usb(serial, **extra):
    return dict({"serial": serial, "port": "USB"}, **extra)


def test_lifecycle():
    PyTarn.SystemShutdown()
    assert PyTarn.SystemIsInited() is False
    assert PyTarn.SystemInit() is True
    assert PyTarn.SystemIsInited() is True
    assert PyTarn.SystemShutdown() is None
    assert PyTarn.SystemIsInited() is False


def test_discovery_needs_a_started_library(sim):
    PyTarn.SystemShutdown()
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert result == NOT_INITIALIZED and devices == []
    assert PyTarn.GetLastError() == NOT_INITIALIZED and "SystemInit" in PyTarn.GetLastErrorMessage()
    assert not PyTarn.SystemFindDevice("anything").IsValid()


def test_default_devices_one_on_each_port(system):
    result, everything = PyTarn.SystemListDevices(PyTarn.All)
    assert result == 0 and len(everything) == 2
    for kind, port in [(PyTarn.USB, PyTarn.PortType_USB), (PyTarn.GigE, PyTarn.PortType_GIGE)]:
        result, devices = PyTarn.SystemListDevices(kind)
        assert len(devices) == 1
        ok, info = devices[0].GetDeviceInfo()
        assert ok and info.type == port
        assert info.name and info.sn and info.factroydate and info.port
        assert info.support_x1 and info.workingdist_near_mm < info.workingdist_far_mm
        modes = int(info.support_capture_mode)
        assert modes & int(PyTarn.CaptureMode_Normal) and bin(modes).count("1") > 1  # several modes combined
        assert isinstance(info.support_capture_mode, PyTarn.CaptureMode)
        assert PyTarn.SystemFindDevice(serialNumber=info.sn).IsValid()


def test_device_info_is_read_only_and_fields_refer_into_it(system):
    ok, info = PyTarn.SystemListDevices(PyTarn.All)[1][0].GetDeviceInfo()
    with pytest.raises(AttributeError):
        info.name = "renamed"
    with pytest.raises(AttributeError):
        info.type = PyTarn.PortType_NONE
    port = info.type
    del info
    assert port in (PyTarn.PortType_USB, PyTarn.PortType_GIGE)  # the record lives on through the field


def test_configured_devices_replace_the_defaults(configure_devices):
    configure_devices([usb("T-0001", name="Bench A", width=640, height=480, extra=True,
                           capture_modes=["Fast", "Robust"], projector_colors=["Blue", "White"],
                           working_distance_mm=[200, 600], factory_date="2026-01-30"),
                       gige("T-0002")])
    result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert [device.GetDeviceInfo()[1].sn for device in devices] == ["T-0001", "T-0002"]
    info = devices[0].GetDeviceInfo()[1]
    assert (info.name, info.factroydate, info.support_extra) == ("Bench A", "2026-01-30", True)
    assert int(info.support_capture_mode) == int(PyTarn.CaptureMode_Fast) | int(PyTarn.CaptureMode_Robust)
    assert int(info.support_color) == int(PyTarn.ProjectorColor_Blue) | int(PyTarn.ProjectorColor_White)
    assert (info.workingdist_near_mm, info.workingdist_far_mm) == (200, 600)
    assert PyTarn.SystemListDevices(PyTarn.USB)[1][0].GetDeviceInfo()[1].sn == "T-0001"


def test_bad_configuration_fails_to_start(tmp_path, monkeypatch):
    path = tmp_path / "devices.json"
    path.write_text('{"devices": [{"serial": "T-1", "colour": true}]}')  # misspelt key
    monkeypatch.setenv("TARN_SIM_DEVICES", str(path))
    PyTarn.SystemShutdown()
    assert PyTarn.SystemInit() is False
    assert "devices.json" in PyTarn.GetLastErrorMessage()


def test_more_devices_than_the_first_array_holds(configure_devices, sim):
    configure_devices([usb("T-%02d" % index) for index in range(20)])
    with sim.recording() as calls:
        result, devices = PyTarn.SystemListDevices(PyTarn.All)
    assert result == 0 and len(devices) == 20
    assert all(device.IsValid() for device in devices)
    assert [device.GetDeviceInfo()[1].sn for device in devices] == ["T-%02d" % index for index in range(20)]
    assert [args["capacity"] for args in sim.calls("SystemListDevices", calls)] == [16, 20]
    assert all(call["gil"] is False for call in calls)


def test_find_device(configure_devices, sim):
    configure_devices([usb("T-0001"), gige("T-0002")])
    assert PyTarn.SystemFindDevice("T-0002").GetDeviceInfo()[1].sn == "T-0002"
    missing = PyTarn.SystemFindDevice("T-9999")
    assert not missing.IsValid() and PyTarn.GetLastError() == NOT_FOUND
    with sim.recording() as calls:
        PyTarn.SystemFindDevice(None)
    assert sim.calls("SystemFindDevice", calls) == [{"serial": None}]
    with pytest.raises(ValueError):
        PyTarn.SystemFindDevice("T-0002\0trailing")


def test_destroy_releases_the_handle_and_discovery_hands_out_a_new_one(system):
    device = PyTarn.SystemListDevices(PyTarn.USB)[1][0]
    serial = device.GetDeviceInfo()[1].sn
    assert PyTarn.Device.Destroy(device) is None
    assert device.IsValid() is False  # the object keeps its copy of the dead handle
    again = PyTarn.SystemFindDevice(serial)
    assert again.IsValid() and again.GetDeviceInfo()[1].sn == serial


def test_handles_end_with_the_system(system):
    device = PyTarn.SystemListDevices(PyTarn.All)[1][0]
    PyTarn.SystemShutdown()
    assert device.IsValid() is False
    assert device.GetDeviceInfo()[0] is False


def test_devices_cannot_be_made_from_python():
    for cls in (PyTarn.Device, PyTarn.DeviceInfo):
        with pytest.raises(TypeError, match=r"^PyTarn\.%s: No constructor defined!$" % cls.__name__):
            cls()


def test_print_describes_the_device(system, capfd):
    device = PyTarn.SystemListDevices(PyTarn.GigE)[1][0]
    device.Print()
    out = capfd.readouterr().out
    assert device.GetDeviceInfo()[1].sn in out


def test_firmware_match_follows_the_configuration(configure_devices):
    configure_devices([usb("T-1"), usb("T-2", firmware_match=False)])
    assert [d.IsFirmwareMatch() for d in PyTarn.SystemListDevices(PyTarn.All)[1]] == [True, False]


@pytest.mark.parametrize("field, action, expected", [
    ("sn", simulator.TEXT_UNTERMINATED, lambda sn: len(sn) == 32),
    ("sn", simulator.TEXT_INVALID_UTF8, UnicodeDecodeError),
    ("name", simulator.TEXT_NULL, lambda name: name == ""),
])
def test_unusual_texts_in_the_description(system, sim, field, action, expected):
    device = PyTarn.SystemListDevices(PyTarn.All)[1][0]
    sim.rule("Device::GetDeviceInfo", action, times=1)
    ok, info = device.GetDeviceInfo()
    if isinstance(expected, type):
        with pytest.raises(expected):
            getattr(info, field)
    else:
        assert expected(getattr(info, field))


def test_failed_description_reads_as_empty(system, sim):
    device = PyTarn.SystemListDevices(PyTarn.All)[1][0]
    sim.fail("Device::GetDeviceInfo", write_outputs=False)
    ok, info = device.GetDeviceInfo()
    assert ok is False
    assert (info.sn, info.boardmodel, info.support_x1, int(info.type)) == ("", 0, False, 0)


class TestNetwork:
    @pytest.fixture
    def device(self, configure_devices):
        configure_devices([gige("T-NET", extra=True), usb("T-USB")])
        return PyTarn.SystemFindDevice("T-NET")

    def test_dhcp_by_default(self, device):
        kind, ip, mask, gateway, mtu = device.GetNetworkConfig(PyTarn.NetworkDevice_LeftCamera)
        assert kind == PyTarn.NetworkType_DHCP and isinstance(ip, bytes) and mtu > 0

    def test_static_settings_are_kept(self, device):
        assert device.SetNetworkConfig(PyTarn.NetworkDevice_ExtraCamera, PyTarn.NetworkType_STATIC,
                                       "192.168.10.30", "255.255.255.0", "192.168.10.1") is True
        kind, ip, mask, gateway, mtu = device.GetNetworkConfig(PyTarn.NetworkDevice_ExtraCamera)
        assert (kind, ip, mask, gateway) == (PyTarn.NetworkType_STATIC, b"192.168.10.30", b"255.255.255.0",
                                             b"192.168.10.1")
        assert type(kind) is PyTarn.NetworkType

    @pytest.mark.parametrize("addresses", [
        ("192.168.10.300", "255.255.255.0", "192.168.10.1"),
        ("192.168.10", "255.255.255.0", "192.168.10.1"),
        ("192.168.10.30", "255.0.255.0", "192.168.10.1"),
        ("192.168.10.30", "255.255.255.0", "gateway"),
        (None, "255.255.255.0", "192.168.10.1"),
        ("", "255.255.255.0", "192.168.10.1"),
        (" 192.168.10.30", "255.255.255.0", "192.168.10.1"),
    ])
    def test_refused_static_settings_change_nothing(self, device, addresses):
        before = device.GetNetworkConfig(PyTarn.NetworkDevice_LightMachine)
        assert device.SetNetworkConfig(PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkType_STATIC,
                                       *addresses) is False
        assert PyTarn.GetLastError() != 0 and PyTarn.GetLastErrorMessage()
        assert device.GetNetworkConfig(PyTarn.NetworkDevice_LightMachine) == before

    def test_usb_devices_have_no_network(self, device):
        usb_device = PyTarn.SystemFindDevice("T-USB")
        assert usb_device.SetNetworkConfig(PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkType_DHCP,
                                           None, None, None) is False
        assert PyTarn.GetLastError() == UNSUPPORTED

    def test_status_other_than_zero_is_failure(self, device, sim):
        sim.rule("Device::SetNetworkConfig", simulator.FAIL, code=1)
        assert device.SetNetworkConfig(PyTarn.NetworkDevice_LightMachine, PyTarn.NetworkType_DHCP,
                                       None, None, None) is False

    def test_texts_read_back_bounded(self, device, sim):
        sim.rule("Device::GetNetworkConfig", simulator.TEXT_UNTERMINATED, times=1)
        kind, ip, mask, gateway, mtu = device.GetNetworkConfig(PyTarn.NetworkDevice_LightMachine)
        assert len(ip) == len(mask) == len(gateway) == 16

    def test_nothing_written_reads_as_empty(self, device, sim):
        sim.fail("Device::GetNetworkConfig", write_outputs=False)
        assert device.GetNetworkConfig(PyTarn.NetworkDevice_LightMachine) == (
            PyTarn.NetworkType_DHCP, b"", b"", b"", 0)

    def test_arguments_reach_the_library_in_order(self, device, sim):
        with sim.recording() as calls:
            device.SetNetworkConfig(PyTarn.NetworkDevice_RightCamera, PyTarn.NetworkType_STATIC,
                                    "10.0.0.2", "255.0.0.0", None)
        (args,) = sim.calls("Device::SetNetworkConfig", calls)
        assert [args[key] for key in ("part", "type", "ip", "netmask", "gateway")] == [2, 1, "10.0.0.2",
                                                                                      "255.0.0.0", None]


def test_a_moved_device_sees_the_scene_from_where_it_stands(configure_devices, sim):
    """Moving a device 10 mm towards the plane brings the plane 10 mm nearer,
    from the next capture on; the pose starts as configured."""
    turned = [0.0, -1.0, 0.0, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]
    configure_devices([usb("T-POSE", width=160, height=128), usb("T-TURNED", pose=turned)])
    assert (sim.device_pose("T-TURNED").ravel() == turned).all()
    with pytest.raises(ValueError):
        sim.set_device_pose("T-POSE", [[2, 0, 0, 0], [0, 2, 0, 0], [0, 0, 2, 0], [0, 0, 0, 1]])
    camera = PyTarn.X1.Create(PyTarn.SystemFindDevice("T-POSE"))
    assert camera.Open()

    def depths():
        assert camera.Capture(PyTarn.X1_CaptureOptions())
        point_map = camera.GetPointMap()
        z = np.array(point_map, copy=True)[..., 2]
        PyTarn.PointMapDestroy(point_map)
        return z

    before = depths()
    sim.set_device_pose("T-POSE", np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 10], [0, 0, 0, 1]]))
    after = depths()
    both = (before > 0) & (after > 0)
    assert both.mean() > 0.5
    assert np.median(before[both] - after[both]) == pytest.approx(10.0, abs=0.05)
    camera.Close()
    PyTarn.X1.Destroy(camera)
