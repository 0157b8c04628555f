"""The module entry: registration order, the interpreter check, linking, and
the library-wide functions GetVersion, GetLastError and GetLastErrorMessage."""
import glob
import os
import re
import shutil
import subprocess
import sys
import threading

import pytest

import PyTarn
import simulator
from tarn_constants import EXPORTED_MEMBERS, FORMAT_ERROR

# The registration table, in order: (name, kind); enumerations export the
# members of tarn_constants.EXPORTED_MEMBERS.
REGISTRATIONS = [
    ("GetVersion", "function"), ("GetLastError", "function"), ("GetLastErrorMessage", "function"),
    ("Size", "class"), ("ROI", "class"), ("ROIRange", "class"),
    ("CameraID", "enum"), ("PortType", "enum"), ("CameraTempSelector", "enum"), ("ProjectorColor", "enum"),
    ("BalanceSelector", "enum"), ("NetworkType", "enum"), ("NetworkDevice", "enum"),
    ("X1CustomTransformCoordinate", "enum"), ("X2CustomTransformCoordinate", "enum"),
    ("DeviceInfo", "class"), ("Device", "class"),
    ("SystemListDeviceTypeEnum", "enum"), ("PointMapUnitEnum", "enum"),
    ("SystemListDeviceTypeToString", "function"), ("SystemListDevices", "function"),
    ("ImageTypeEnum", "enum"), ("ProtectiveCoverStatus", "enum"),
    ("ImageTypeToString", "function"), ("ImageTypeGetPixelSize", "function"), ("ImageCreate", "function"),
    ("ImageDestroy", "function"), ("Image", "class"),
    ("DepthMap", "class"), ("ConfidenceMap", "class"), ("CorrespondMap", "class"),
    ("PointMapTypeEnum", "enum"),
    ("PointMapTypeToString", "function"), ("PointMapCreate", "function"), ("PointMapDestroy", "function"),
    ("PointMap", "class"), ("NormalData", "class"),
    ("SystemInit", "function"), ("SystemIsInited", "function"), ("SystemShutdown", "function"),
    ("SystemFindDevice", "function"),
    ("X1_CaptureOptions", "class"), ("X1_CustomTransformOptions", "class"),
    ("SmoothnessLevel", "enum"), ("CaptureMode", "enum"),
    ("X1", "class"),
    ("X2_CaptureOptions", "class"), ("X2_CustomTransformOptions", "class"),
    ("X2", "class"),
    ("Compensator_FixedMarkers", "class"),
    ("GetExternalCameraExtrinsicMatrix", "function"), ("GetExternalCameraPointMap", "function"),
    ("CodedCircleMarkerType", "class"), ("CodedCircleMarker", "class"),
    ("DetectCodedCircleMarker", "function"),
    ("GetTwoCameraTransformByCodedCircleMarker", "function"), ("TransformPointCloud", "function"),
    ("TestAccuracy", "function"),
]

# Library operations the module calls, as `nm -C` prints them.
LIBRARY_OPERATIONS = set(filter(None, (line.strip() for line in """
    Tarn::GetVersion()
    Tarn::GetLastError()
    Tarn::GetLastErrorMessage()
    Tarn::SystemInit()
    Tarn::SystemIsInited()
    Tarn::SystemShutdown()
    Tarn::SystemListDevices(Tarn::Device*, unsigned long, unsigned long*, Tarn::SystemListDeviceType::Enum)
    Tarn::SystemFindDevice(char const*)
    Tarn::SystemListDeviceType::ToString(Tarn::SystemListDeviceType::Enum)
    Tarn::Device::Destroy(Tarn::Device)
    Tarn::Device::IsValid() const
    Tarn::Device::Print() const
    Tarn::Device::GetDeviceInfo(Tarn::DeviceInfo*)
    Tarn::Device::IsFirmwareMatch()
    Tarn::Device::SetNetworkConfig(Tarn::NetworkDevice, Tarn::NetworkType, char const*, char const*, char const*)
    Tarn::Device::GetNetworkConfig(Tarn::NetworkDevice, Tarn::NetworkType*, char*, char*, char*, int*)
    Tarn::ImageType::ToString(Tarn::ImageType::Enum)
    Tarn::ImageType::GetPixelSize(Tarn::ImageType::Enum)
    Tarn::Image::Create(Tarn::ImageType::Enum, Tarn::Size, unsigned char*, bool)
    Tarn::Image::Destroy(Tarn::Image, bool)
    Tarn::Image::CreateFromFile(char const*)
    Tarn::Image::IsValid() const
    Tarn::Image::GetSize() const
    Tarn::Image::SaveImage(char const*) const
    Tarn::Image::GetType() const
    Tarn::Image::Clone() const
    Tarn::Image::GetDataPtr() const
    Tarn::PointMapType::ToString(Tarn::PointMapType::Enum)
    Tarn::PointMap::Create(Tarn::PointMapType::Enum, Tarn::Size, double*, bool)
    Tarn::PointMap::Destroy(Tarn::PointMap, bool)
    Tarn::PointMap::CreateFromFile(char const*, Tarn::Size, Tarn::PointMapUnit::Enum)
    Tarn::PointMap::IsValid() const
    Tarn::PointMap::GetSize() const
    Tarn::PointMap::Clone() const
    Tarn::PointMap::GetNormalDataPtr()
    Tarn::PointMap::GetPointDataPtr()
    Tarn::PointMap::Save(char const*, Tarn::PointMapUnit::Enum, bool, Tarn::Image const&)
    Tarn::DepthMap::IsValid()
    Tarn::DepthMap::GetSize()
    Tarn::DepthMap::GetDataPtr()
    Tarn::DepthMap::SaveDepthMap(char const*, bool)
    Tarn::ConfidenceMap::IsValid()
    Tarn::ConfidenceMap::GetSize()
    Tarn::ConfidenceMap::GetDataPtr()
    Tarn::CorrespondMap::IsValid()
    Tarn::CorrespondMap::GetSize()
    Tarn::CorrespondMap::GetDataPtr()
    Tarn::DetectCodedCircleMarker(Tarn::Image const&, Tarn::CodedCircleMarkerType const&, int*, Tarn::CodedCircleMarker*)
    Tarn::GetTwoCameraTransformByCodedCircleMarker(Tarn::PointMap const&, Tarn::Image const&, Tarn::PointMap const&, Tarn::Image const&, Tarn::CodedCircleMarkerType const&, double*, double*)
    Tarn::Compensator_FixedMarkers::Compensator_FixedMarkers()
    Tarn::Compensator_FixedMarkers::~Compensator_FixedMarkers()
    Tarn::Compensator_FixedMarkers::Initialize(Tarn::PointMap const&, Tarn::Image const&, int)
    Tarn::Compensator_FixedMarkers::Update(Tarn::PointMap const&, Tarn::Image const&, double&)
    Tarn::Compensator_FixedMarkers::Apply(Tarn::PointMap&)
    Tarn::GetExternalCameraExtrinsicMatrix(Tarn::Image const&, Tarn::PointMap const&, unsigned char const*, Tarn::Image const&, Tarn::PointMap const&, unsigned char const*, Tarn::Image const&, Tarn::PointMap const&, unsigned char const*, int, int, float const*, float const*, float*, double&)
    Tarn::GetExternalCameraPointMap(Tarn::PointMap const&, int, int, float const*, float const*, float const*)
    Tarn::TransformPointCloud(double const*, double const*, Tarn::PointMap&)
    Tarn::TestAccuracy(Tarn::Image const&, Tarn::PointMap const&, float const*, float const*, int, int, float, float*, float*, float&, float&)
    Tarn::X1::Create(Tarn::Device const&, Tarn::CameraID)
    Tarn::X1::Capture2D(Tarn::X1::CaptureOptions const&)
    Tarn::X1::Capture2D()
    Tarn::X1::GetImage()
    Tarn::X1::GetCameraTemperature(Tarn::CameraTempSelector, float&)
    Tarn::X1::SetBalanceRatio(Tarn::BalanceSelector, float)
    Tarn::X1::GetBalanceRatio(Tarn::BalanceSelector, float*)
    Tarn::X1::GetBalanceRange(Tarn::BalanceSelector, float*, float*)
    Tarn::X1::GetExtrinsicMatrix(float*)
    Tarn::X1::GetIntrinsicParameters(float*, float*)
    Tarn::X1::Destroy(Tarn::X1&)
    Tarn::X1::Open()
    Tarn::X1::IsOpen()
    Tarn::X1::Close()
    Tarn::X1::IsValid()
    Tarn::X1::IsPhysicallyConnected()
    Tarn::X1::Capture(Tarn::X1::CaptureOptions const&)
    Tarn::X1::Capture()
    Tarn::X1::SetBandwidth(float)
    Tarn::X1::SetCustomTransformation(Tarn::X1::CustomTransformOptions const&)
    Tarn::X1::GetCustomTransformation(Tarn::X1::CustomTransformOptions&)
    Tarn::X1::GetCameraResolution(Tarn::Size&)
    Tarn::X1::GetProjectorTemperature(float&)
    Tarn::X1::GetExposureTimeRange(int*, int*)
    Tarn::X1::GetGainRange(float*, float*)
    Tarn::X1::GetGammaRange(float*, float*)
    Tarn::X1::GetDepthMap()
    Tarn::X1::GetPointMap()
    Tarn::X1::GetConfidenceMap()
    Tarn::X1::SaveEncodedImagesData(char const*)
    Tarn::X1::AutoWhiteBalance(int, Tarn::X1::CaptureOptions const&, Tarn::ROI const&)
    Tarn::X1::SaveCaptureOptionParameters(Tarn::X1::CaptureOptions const&)
    Tarn::X1::LoadCaptureOptionParameters(Tarn::X1::CaptureOptions&)
    Tarn::X1::GetAutoCaptureSetting(Tarn::X1::CaptureOptions&, Tarn::ROI const&)
    Tarn::X1::GetAutoHdrCaptureSetting(Tarn::X1::CaptureOptions&, Tarn::ROI const&)
    Tarn::X1::GetAutoNoiseRemovalSetting(Tarn::X1::CaptureOptions&)
    Tarn::X1::LoadSettingFromFile(char const*)
    Tarn::X1::SaveSettingToFile(char const*)
    Tarn::X1::CheckRoi(Tarn::ROI)
    Tarn::X1::AutoAdjustRoi(Tarn::ROI)
    Tarn::X1::GetRoiRange(Tarn::ROIRange&)
    Tarn::X1::OpenProtectiveCover()
    Tarn::X1::CloseProtectiveCover()
    Tarn::X1::ResetProtectiveCover()
    Tarn::X1::OpenProtectiveCoverAsync()
    Tarn::X1::CloseProtectiveCoverAsync()
    Tarn::X1::GetProtectiveCoverStatus(Tarn::ProtectiveCoverStatus&)
    Tarn::X2::Create(Tarn::Device const&)
    Tarn::X2::StartFixedLineScan(Tarn::X2::CaptureOptions const&)
    Tarn::X2::StartFixedLineScan()
    Tarn::X2::GetFixedLineScanPointMap()
    Tarn::X2::GetFixedLineScanPointMap(Tarn::PointMap&)
    Tarn::X2::StopFixedLineScan()
    Tarn::X2::Capture2D(Tarn::CameraID, Tarn::X2::CaptureOptions const&)
    Tarn::X2::Capture2D(Tarn::CameraID)
    Tarn::X2::GetImage(Tarn::CameraID)
    Tarn::X2::GetCorrespondMap()
    Tarn::X2::GetExtrinsicMatrix(Tarn::CameraID, float*)
    Tarn::X2::GetIntrinsicParameters(Tarn::CameraID, float*, float*)
    Tarn::X2::GetCameraTemperature(Tarn::CameraID, Tarn::CameraTempSelector, float&)
    Tarn::X2::Destroy(Tarn::X2&)
    Tarn::X2::Open()
    Tarn::X2::IsOpen()
    Tarn::X2::Close()
    Tarn::X2::IsValid()
    Tarn::X2::IsPhysicallyConnected()
    Tarn::X2::Capture(Tarn::X2::CaptureOptions const&)
    Tarn::X2::Capture()
    Tarn::X2::SetBandwidth(float)
    Tarn::X2::SetCustomTransformation(Tarn::X2::CustomTransformOptions const&)
    Tarn::X2::GetCustomTransformation(Tarn::X2::CustomTransformOptions&)
    Tarn::X2::GetCameraResolution(Tarn::Size&)
    Tarn::X2::GetProjectorTemperature(float&)
    Tarn::X2::GetExposureTimeRange(int*, int*)
    Tarn::X2::GetGainRange(float*, float*)
    Tarn::X2::GetGammaRange(float*, float*)
    Tarn::X2::GetDepthMap()
    Tarn::X2::GetPointMap()
    Tarn::X2::GetConfidenceMap()
    Tarn::X2::SaveEncodedImagesData(char const*)
    Tarn::X2::AutoWhiteBalance(int, Tarn::X2::CaptureOptions const&, Tarn::ROI const&)
    Tarn::X2::SaveCaptureOptionParameters(Tarn::X2::CaptureOptions const&)
    Tarn::X2::LoadCaptureOptionParameters(Tarn::X2::CaptureOptions&)
    Tarn::X2::GetAutoCaptureSetting(Tarn::X2::CaptureOptions&, Tarn::ROI const&)
    Tarn::X2::GetAutoHdrCaptureSetting(Tarn::X2::CaptureOptions&, Tarn::ROI const&)
    Tarn::X2::GetAutoNoiseRemovalSetting(Tarn::X2::CaptureOptions&)
    Tarn::X2::LoadSettingFromFile(char const*)
    Tarn::X2::SaveSettingToFile(char const*)
    Tarn::X2::CheckRoi(Tarn::ROI)
    Tarn::X2::AutoAdjustRoi(Tarn::ROI)
    Tarn::X2::GetRoiRange(Tarn::ROIRange&)
    Tarn::X2::OpenProtectiveCover()
    Tarn::X2::CloseProtectiveCover()
    Tarn::X2::ResetProtectiveCover()
    Tarn::X2::OpenProtectiveCoverAsync()
    Tarn::X2::CloseProtectiveCoverAsync()
    Tarn::X2::GetProtectiveCoverStatus(Tarn::ProtectiveCoverStatus&)
""".splitlines())))


def module_names():
    return [name for name in vars(PyTarn) if not (name.startswith("__") and name.endswith("__"))]


def expected_names():
    """Names in insertion order: a re-exported member keeps its first place."""
    names = []
    for name, kind in REGISTRATIONS:
        names.append(name)
        for member in (EXPORTED_MEMBERS.get(name) or []) if kind == "enum" else []:
            if member not in names:
                names.append(member)
    return names


def kind_of(value):
    if hasattr(type(value), "__members__") and not isinstance(value, type):
        return "member"
    if isinstance(value, type):
        return "enum" if hasattr(value, "__members__") else "class"
    return "function" if callable(value) else "other"


def test_registration_order_and_kinds():
    assert module_names() == expected_names()
    for name, kind in REGISTRATIONS:
        assert kind_of(getattr(PyTarn, name)) == kind, name


def test_namespace_counts():
    kinds = [kind_of(getattr(PyTarn, name)) for name in module_names()]
    for kind in ("function", "class", "enum"):
        assert kinds.count(kind) == sum(1 for _, registered in REGISTRATIONS if registered == kind), kind
    # 24 function registrations under 22 names: two names carry two overloads.
    assert (kinds.count("function"), kinds.count("class"), kinds.count("enum")) == (22, 20, 16)
    assert kinds.count("member") == 62  # 65 exports, three of them replacing an earlier one


@pytest.mark.parametrize("name, owner, value", [
    ("CoordinateSelect_Disabled", "X2CustomTransformCoordinate", 0),
    ("CoordinateSelect_CaliBoard", "X2CustomTransformCoordinate", 3),
    ("CoordinateSelect_Camera", "X1CustomTransformCoordinate", 1),
    ("None", "PointMapTypeEnum", 0),
])
def test_later_exports_replace_earlier_ones(name, owner, value):
    member = getattr(PyTarn, name)
    assert type(member) is getattr(PyTarn, owner)
    assert member is getattr(PyTarn, owner).__members__[name]
    assert int(member) == value


DOCUMENTED = {
    "ImageDestroy": "Destroy the image",
    "SystemInit": "Initialize system.",
    "SystemIsInited": "System Is Inited?",
    "SystemShutdown": "Shut down the system.",
    "SystemFindDevice": "Find the device with serial number.",
}


def test_only_five_functions_carry_a_docstring():
    assert PyTarn.__doc__ is None
    assert PyTarn.GetVersion.__doc__ == "GetVersion() -> str\n"
    for name, kind in REGISTRATIONS:
        if kind == "function":
            signature, _, text = getattr(PyTarn, name).__doc__.partition("\n")
            assert signature.startswith(name + "(")
            if "Overloaded function." in text:  # the signatures only
                assert all(line[:1].isdigit() or line == "Overloaded function." for line in text.split("\n") if line)
            else:
                assert text.strip() == DOCUMENTED.get(name, ""), name


def other_cpython():
    """An installed CPython other than 3.8, to load the module into."""
    candidates = [shutil.which("python3.11"), shutil.which("python3")]
    candidates += sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.*/bin/python3.[0-9]*")))
    for path in candidates:
        if path and os.access(path, os.X_OK) and not re.search(r"python3\.\d+-config$", path):
            version = subprocess.run([path, "-c", "import sys; print(sys.version_info[:2] != (3, 8))"],
                                     capture_output=True, text=True)
            if version.stdout.strip() == "True":
                return path
    return None


def test_import_under_another_interpreter_names_both_versions():
    python = other_cpython()
    if python is None:
        pytest.skip("no CPython other than 3.8 on this machine")
    probe = (
        "import importlib.machinery as m, importlib.util as u, sys\n"
        "loader = m.ExtensionFileLoader('PyTarn', sys.argv[1])\n"
        "found = u.spec_from_file_location('PyTarn', sys.argv[1], loader=loader)\n"
        "try:\n"
        "    u.module_from_spec(found)\n"
        "except ImportError as error:\n"
        "    expected = ('Python version mismatch: module was compiled for Python 3.8, but the interpreter '\n"
        "                'version is incompatible: %s.' % sys.version)\n"
        "    print('same' if str(error) == expected else 'got: %s' % error)\n"
        "else:\n"
        "    print('imported')\n"
    )
    result = subprocess.run([python, "-c", probe, PyTarn.__file__], capture_output=True, text=True, timeout=120)
    assert result.stdout.strip() == "same", result.stdout + result.stderr


def elf_output(tool, *args):
    if shutil.which(tool) is None:
        pytest.skip("%s is not installed" % tool)
    return subprocess.run([tool, *args, PyTarn.__file__], capture_output=True, text=True, check=True).stdout


def test_module_calls_exactly_the_library_operations_it_binds():
    undefined = elf_output("nm", "-DC", "--undefined-only")
    used = {line.split(None, 1)[1].strip() for line in undefined.splitlines() if "Tarn::" in line}
    assert used == LIBRARY_OPERATIONS


def test_module_needs_the_library_by_soname_next_to_itself():
    dynamic = elf_output("readelf", "-d")
    assert re.search(r"\(NEEDED\)\s+Shared library: \[libTarn\.so\.1\]", dynamic)
    # $ORIGIN first; a repaired wheel adds the folder of the libraries it carries.
    assert re.search(r"\(RUNPATH\)\s+Library runpath: \[\$ORIGIN(:[^\]]*)?\]", dynamic)
    assert os.path.exists(simulator.LIBRARY_PATH)


def test_version_is_the_library_text():
    version = PyTarn.GetVersion()
    assert isinstance(version, str) and re.match(r"\d+\.\d+\.\d+", version)


def test_no_error_before_any_failure(sim):
    assert PyTarn.GetLastError() == 0
    assert PyTarn.GetLastErrorMessage() == ""


def test_failure_is_reported_by_the_last_error(sim):
    sim.fail("GetVersion", times=1, code=FORMAT_ERROR, message="version store unreadable")
    assert PyTarn.GetVersion() is None
    assert PyTarn.GetLastError() == FORMAT_ERROR
    assert PyTarn.GetLastErrorMessage() == "version store unreadable"
    assert PyTarn.GetVersion() is not None  # the rule was for one call


@pytest.mark.parametrize("code", [-2147483648, 2147483647])
def test_last_error_code_keeps_its_sign_and_range(sim, code):
    sim.rule("GetLastError", simulator.OVERRIDE_COUNT, code=code)
    assert PyTarn.GetLastError() == code


@pytest.mark.parametrize("function, action, outcome", [
    (PyTarn.GetVersion, simulator.TEXT_NULL, None),
    (PyTarn.GetVersion, simulator.TEXT_INVALID_UTF8, UnicodeDecodeError),
    (PyTarn.GetLastErrorMessage, simulator.TEXT_NULL, RuntimeError),
    (PyTarn.GetLastErrorMessage, simulator.TEXT_INVALID_UTF8, UnicodeDecodeError),
])
def test_unusual_library_texts(sim, function, action, outcome):
    sim.rule(function.__name__, action)
    if outcome is None:
        assert function() is None
    else:
        with pytest.raises(outcome) as error:
            function()
        if outcome is RuntimeError:
            assert str(error.value) == "basic_string::_M_construct null not valid"


def test_each_function_releases_the_lock_around_its_library_call(sim):
    with sim.recording() as calls:
        PyTarn.GetVersion()
        PyTarn.GetLastError()
        PyTarn.GetLastErrorMessage()
    assert [(call["op"], call["gil"]) for call in calls] == [
        ("GetVersion", False), ("GetLastError", False), ("GetLastErrorMessage", False)]


@pytest.mark.parametrize("function", [PyTarn.GetLastErrorMessage, PyTarn.GetVersion])
def test_library_text_is_copied_before_the_lock_is_taken_back(sim, function):
    # A second thread takes the interpreter lock while the call is inside the
    # library and keeps it (through a ctypes call that holds the lock) until
    # it has overwritten the library's text. Only a copy made before the lock
    # was taken back still reads the original text.
    sim.fail("GetVersion", times=1, message="original text")
    PyTarn.GetVersion()
    expected = function()
    sim.rule(function.__name__, simulator.TEXT_HANDOFF, times=1)

    def poison():
        assert sim.lib.tarnsim_handoff_wait_started(5000) == 0
        assert sim.lib_locked.tarnsim_handoff_poison(200) == 0

    poisoner = threading.Thread(target=poison)
    poisoner.start()
    try:
        assert function() == expected
    finally:
        poisoner.join()
