"""The settings records: X1/X2 capture options and custom transformation
options. Records are plain native values; no library call is involved."""
import ctypes
import gc
import math
import weakref

import numpy as np
import pytest

import PyTarn
from PyTarn import X1_CaptureOptions as X1, X2_CaptureOptions as X2

X1T, X2T = PyTarn.X1_CustomTransformOptions, PyTarn.X2_CustomTransformOptions

ROI_DEFAULT = (0, 0, 0, 0)

# Attribute -> default, in registration order.
X1_DEFAULTS = {
    "calc_normal": False, "calc_normal_radius": 5, "light_contrast_threshold": 3, "transform_to_camera": True,
    "filter_range": 0, "use_auto_noise_removal": True, "noise_removal_distance": 0.0,
    "noise_removal_point_number": 40, "phase_filter_range": 0, "projector_brightness": 240,
    "exposure_time_2d": 11, "exposure_time_3d": 11, "gain_2d": 0.0, "gain_3d": 0.0, "gamma_2d": 1.0,
    "gamma_3d": 1.0, "hdr_exposure_times": 0, "use_projector_capturing_2d_image": True,
    "smoothness": PyTarn.SmoothnessLevel_Off, "downsample_distance": 0.0, "scan_times": 1,
    "truncate_z_min": -9999.0, "truncate_z_max": 9999.0, "use_auto_bilateral_filter": True,
    "bilateral_filter_kernal_size": 0, "bilateral_filter_depth_sigma": 0.0, "bilateral_filter_space_sigma": 0.0,
    "reflection_filter_threshold": 0, "smooth_sigma": 1.75, "enable_2d_in_capture": True,
    "capture_mode": PyTarn.CaptureMode_Normal, "confidence_threshold": 0.0, "roi": ROI_DEFAULT,
}

X2_DEFAULTS = {
    "transform_to_camera": PyTarn.CameraID_Left, "projector_brightness": 240, "calc_normal": False,
    "calc_normal_radius": 5, "light_contrast_threshold": 3, "edge_noise_reduction_threshold": 2,
    "use_auto_noise_removal": True, "noise_removal_distance": 0.0, "noise_removal_point_number": 40,
    "exposure_time_2d": 11, "exposure_time_3d": 11, "gain_2d": 0.0, "gain_3d": 0.0, "hdr_exposure_times": 0,
    "use_projector_capturing_2d_image": True, "correspond2d": False, "smoothness": PyTarn.SmoothnessLevel_Off,
    "downsample_distance": 0.0, "scan_times": 1, "use_auto_bilateral_filter": True,
    "bilateral_filter_kernal_size": 0, "bilateral_filter_depth_sigma": 0.0, "bilateral_filter_space_sigma": 0.0,
    "line_scanner_scan_time_ms": 1000, "line_scanner_exposure_time_us": 300, "line_scanner_min_distance": 0,
    "line_scanner_max_distance": 0, "line_scanner_laser_position": 32768, "line_scanner_brightness_threshold": 5,
    "reflection_filter_threshold": 0, "smooth_sigma": 1.75, "roi": ROI_DEFAULT, "enable_2d_in_capture": True,
    "pointcloud_completion": False,
    # registered after the HDR accessors
    "gamma_2d": 1.0, "gamma_3d": 1.0, "projector_color": PyTarn.ProjectorColor_Blue,
    "capture_mode": PyTarn.CaptureMode_Normal, "confidence_threshold": 0.0,
}

# The HDR accessors, in registration order, and the attribute they follow.
HDR_METHODS = {
    X1: ("enable_2d_in_capture", [
        "GetHDRExposureTimeContent", "SetHDRExposureTimeContent", "GetHDRGainContent", "SetHDRGainContent",
        "GetHDRScanTimesContent", "SetHDRScanTimesContent", "GetHDRProjectorBrightnessContent",
        "SetHDRProjectorBrightnessContent"]),
    X2: ("pointcloud_completion", [
        "GetHDRExposureTimeContent", "SetHDRExposureTimeContent", "GetHDRGainContent", "SetHDRGainContent",
        "GetHDRProjectorBrightnessContent", "SetHDRProjectorBrightnessContent", "SetHDRScanTimesContent",
        "GetHDRScanTimesContent"]),
}

DEFAULTS = {X1: X1_DEFAULTS, X2: X2_DEFAULTS}
HDR_TABLES = ("ExposureTime", "Gain", "ScanTimes", "ProjectorBrightness")
HDR_DEFAULTS = {"ExposureTime": [11, 20, 50], "Gain": [0.0, 0.0, 0.0], "ScanTimes": [1, 1, 1],
                "ProjectorBrightness": [240, 240, 240]}
# Accepted values, both ends included.
HDR_RANGES = {
    X1: {"ExposureTime": (3, 100), "Gain": (0.0, 20.0), "ScanTimes": (2, 4), "ProjectorBrightness": (1, 240)},
    X2: {"ExposureTime": (3, 100), "Gain": (0.0, 20.0), "ScanTimes": (1, 8), "ProjectorBrightness": (1, 240)},
}


def name_of(value):
    return value.__name__ if isinstance(value, type) else None


def read(opts, name):
    value = getattr(opts, name)
    return (value.x, value.y, value.width, value.height) if isinstance(value, PyTarn.ROI) else value


def hdr(opts):
    """Every HDR entry, read through the getters."""
    return {table: [getattr(opts, "GetHDR%sContent" % table)(i) for i in range(3)] for table in HDR_TABLES}


@pytest.mark.parametrize("record", [X1, X2], ids=name_of)
def test_defaults_are_the_native_ones(record):
    opts = record()
    actual = {name: read(opts, name) for name in DEFAULTS[record]}
    assert actual == DEFAULTS[record]
    # same value is not enough: True == 1 == 1.0, and members compare to ints
    assert {name: type(value) for name, value in actual.items()} == \
        {name: type(value) for name, value in DEFAULTS[record].items()}
    assert hdr(opts) == HDR_DEFAULTS
    assert type(opts.GetHDRGainContent(0)) is float


def test_x2_transform_to_camera_is_left_camera_zero():
    value = X2().transform_to_camera
    assert value == PyTarn.CameraID_Left == PyTarn.CameraID_0


def public_names(record):
    return [name for name in vars(record) if not name.startswith("_")]


@pytest.mark.parametrize("record", [X1, X2], ids=name_of)
def test_registration_order(record):
    after, methods = HDR_METHODS[record]
    names = list(DEFAULTS[record])
    cut = names.index(after) + 1
    assert public_names(record) == names[:cut] + methods + names[cut:]
    assert all(isinstance(vars(record)[name], property) for name in names)


@pytest.mark.parametrize("record", [X1T, X2T], ids=name_of)
def test_transform_record_members(record):
    assert public_names(record) == ["coordinate_select", "SetTransform"]
    assert not hasattr(record(), "transform")


@pytest.mark.parametrize("record", [X1, X2, X1T, X2T], ids=name_of)
def test_only_a_plain_constructor_and_no_new_attributes(record):
    with pytest.raises(TypeError):
        record(1)
    with pytest.raises(AttributeError):
        record().unknown = 1


def hdr_cases():
    """(record, table, index, value, stored): stored None means refused."""
    cases = []
    for record, ranges in HDR_RANGES.items():
        for table, (low, high) in ranges.items():
            step = 0.001 if table == "Gain" else 1
            cases += [(record, table, 0, low, low), (record, table, 2, high, high),
                      (record, table, 1, low - step, None), (record, table, 1, high + step, None),
                      (record, table, -1, low, None), (record, table, 3, low, None)]
        cases += [(record, "Gain", 1, math.nan, None), (record, "Gain", 1, math.inf, None),
                  (record, "Gain", 1, 7, 7.0),
                  (record, "Gain", 1, 0.1, float(np.float32(0.1))),
                  (record, "Gain", 1, 20.0000001, 20.0)]  # in range once rounded to float32
    return cases


@pytest.mark.parametrize("record, table, index, value, stored", hdr_cases())
def test_hdr_setter(record, table, index, value, stored):
    opts = record()
    expected = hdr(opts)
    if stored is not None:
        expected[table][index] = stored
    result = getattr(opts, "SetHDR%sContent" % table)(index, value)
    assert result is (stored is not None)
    assert hdr(opts) == expected


@pytest.mark.parametrize("value", [1, 8])
def test_scan_times_range_differs_between_records(value):
    assert X1().SetHDRScanTimesContent(0, value) is False
    assert X2().SetHDRScanTimesContent(0, value) is True


@pytest.mark.parametrize("record", [X1, X2], ids=name_of)
@pytest.mark.parametrize("index", [-1, 3, -2**31, 2**31 - 1])
def test_hdr_getter_outside_the_table(record, index):
    opts = record()
    for table in HDR_TABLES:
        value = getattr(opts, "GetHDR%sContent" % table)(index)
        assert (type(value), value) == ((float, -1.0) if table == "Gain" else (int, -1))


@pytest.mark.parametrize("call", [
    lambda opts: opts.GetHDRExposureTimeContent(2**31),
    lambda opts: opts.SetHDRExposureTimeContent(0, 2**31),
    lambda opts: opts.SetHDRExposureTimeContent(0, 5.0),
    lambda opts: opts.SetHDRScanTimesContent(index=0, value=2),
    lambda opts: opts.SetHDRGainContent(0, "1"),
], ids=["index-int32", "value-int32", "int-from-float", "no-keywords", "gain-from-str"])
@pytest.mark.parametrize("record", [X1, X2], ids=name_of)
def test_hdr_argument_conversion(record, call):
    with pytest.raises(TypeError):
        call(record())


@pytest.mark.parametrize("record, name, other", [
    (X1, "roi", None),
    (X2, "roi", None),
    (X1, "capture_mode", PyTarn.CaptureMode_Fast),
    (X1, "smoothness", PyTarn.SmoothnessLevel_Strong),
    (X2, "transform_to_camera", PyTarn.CameraID_Right),
    (X2, "projector_color", PyTarn.ProjectorColor_Red),
    (X1T, "coordinate_select", PyTarn.X1CustomTransformCoordinate.CoordinateSelect_CaliBoard),
    (X2T, "coordinate_select", PyTarn.X2CustomTransformCoordinate.CoordinateSelect_CameraExtra),
])
def test_fields_read_as_views_into_the_record(record, name, other):
    opts = record()
    view = getattr(opts, name)
    if name == "roi":
        view.x = 5
        opts.roi.width = 7
        assert (opts.roi.x, view.width) == (5, 7)
    else:
        setattr(opts, name, other)
        assert view == other  # the member read earlier shows the assignment
    alive = weakref.ref(opts)
    del opts
    gc.collect()
    assert alive() is not None  # the view keeps its record
    del view
    gc.collect()
    assert alive() is None


@pytest.mark.parametrize("record, name, value, expected", [
    (X1, "calc_normal_radius", 2**32 - 1, 2**32 - 1),
    (X2, "calc_normal_radius", 0, 0),
    (X1, "calc_normal_radius", -1, TypeError),
    (X2, "calc_normal_radius", 2**32, TypeError),
    (X2, "line_scanner_laser_position", 0, 0),
    (X2, "line_scanner_laser_position", 65535, 65535),
    (X2, "line_scanner_laser_position", 65536, TypeError),
    (X2, "line_scanner_laser_position", -1, TypeError),
    (X2, "line_scanner_laser_position", 1.0, TypeError),
    (X1, "gain_2d", 0.1, 0.10000000149011612),
    (X2, "gamma_3d", 0.1, 0.10000000149011612),
    (X1, "confidence_threshold", 0.1, 0.1),
    (X2, "smooth_sigma", 2, 2.0),
    (X1, "exposure_time_2d", 1.5, TypeError),
    (X2, "noise_removal_point_number", -2**31, -2**31),
    (X1, "calc_normal", None, False),
    (X2, "pointcloud_completion", 2, True),
    (X1, "transform_to_camera", 0.0, False),
    (X2, "correspond2d", "yes", TypeError),
    (X1, "capture_mode", 1, TypeError),
    (X2, "transform_to_camera", PyTarn.ProjectorColor_Red, TypeError),
])
def test_field_conversions(record, name, value, expected):
    opts = record()
    if expected is TypeError:
        before = read(opts, name)
        with pytest.raises(TypeError):
            setattr(opts, name, value)
        assert read(opts, name) == before
    else:
        setattr(opts, name, value)
        assert (type(read(opts, name)), read(opts, name)) == (type(expected), expected)


def test_roi_assignment_copies():
    opts, roi = X1(), PyTarn.ROI(1, 2, 3, 4)
    opts.roi = roi
    roi.x = 9
    assert read(opts, "roi") == (1, 2, 3, 4)


X1_ONLY = {"filter_range", "phase_filter_range", "truncate_z_min", "truncate_z_max"}
X2_ONLY = {"edge_noise_reduction_threshold", "correspond2d", "line_scanner_scan_time_ms",
           "line_scanner_exposure_time_us", "line_scanner_min_distance", "line_scanner_max_distance",
           "line_scanner_laser_position", "line_scanner_brightness_threshold", "pointcloud_completion",
           "projector_color"}


def test_record_specific_attributes():
    assert X1_ONLY == set(X1_DEFAULTS) - set(X2_DEFAULTS)
    assert X2_ONLY == set(X2_DEFAULTS) - set(X1_DEFAULTS)
    for record, names in ((X2, X1_ONLY), (X1, X2_ONLY)):
        for name in names:
            assert not hasattr(record(), name), (record.__name__, name)


# The transform has no attribute; tests read it from the native record. A
# pybind11 instance keeps the pointer to its record right after the object
# header; the transform follows the 4-byte coordinate choice at offset 8.
VALUE_POINTER_OFFSET = ctypes.sizeof(ctypes.c_ssize_t) + ctypes.sizeof(ctypes.c_void_p)
IDENTITY = [1.0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def native(opts, ctype, offset):
    record = ctypes.c_void_p.from_address(id(opts) + VALUE_POINTER_OFFSET).value
    return ctype.from_address(record + offset)


def transform(opts):
    return list(native(opts, ctypes.c_double * 16, 8))


@pytest.fixture(params=[X1T, X2T], ids=name_of)
def transform_options(request):
    """A custom transformation record whose native memory the test reads."""
    opts = request.param()
    coordinate = type(opts.coordinate_select).__members__["CoordinateSelect_CaliBoard"]
    opts.coordinate_select = coordinate
    # the reader finds the record: it sees the coordinate just set and the default identity
    assert native(opts, ctypes.c_uint, 0).value == int(coordinate)
    assert transform(opts) == IDENTITY
    return opts


MATRIX = np.arange(16.0).reshape(4, 4) + 0.5


@pytest.mark.parametrize("argument, expected", [
    (MATRIX, MATRIX.ravel()),
    (MATRIX.ravel(), MATRIX.ravel()),
    (MATRIX.T, MATRIX.T.ravel()),  # read in logical row-major order
    (np.asfortranarray(MATRIX), MATRIX.ravel()),
    (MATRIX.reshape(2, 8), MATRIX.ravel()),
    (MATRIX.ravel()[::-1], MATRIX.ravel()[::-1]),
    (np.arange(16).reshape(4, 4).tolist(), np.arange(16.0)),
    (np.full(16, 0.1, dtype=np.float32), np.full(16, np.float32(0.1), dtype=np.float64)),
    (np.arange(17.0), np.arange(16.0)),  # extra values are ignored
], ids=["4x4", "flat", "transposed", "fortran", "2x8", "reversed-view", "int-list", "float32", "17-values"])
def test_set_transform_copies_16_values_row_major(transform_options, argument, expected):
    assert transform_options.SetTransform(argument) is None
    assert transform(transform_options) == list(expected)


@pytest.mark.parametrize("argument, error", [
    (np.arange(15.0), ValueError),
    (np.zeros((0, 4)), ValueError),
    (3.0, ValueError),  # a scalar converts to one value
    ([["a"] * 4] * 4, TypeError),
])
def test_set_transform_refusals_leave_the_record(transform_options, argument, error):
    transform_options.SetTransform(MATRIX)
    with pytest.raises(error) as raised:
        transform_options.SetTransform(argument)
    if error is ValueError:
        assert "16" in str(raised.value)
    assert transform(transform_options) == list(MATRIX.ravel())


def test_set_transform_signature():
    for record in (X1T, X2T):
        assert record.SetTransform.__doc__.startswith(
            "SetTransform(self: PyTarn.%s, arg0: numpy.ndarray[numpy.float64]) -> None" % record.__name__)


def test_coordinate_select_takes_only_its_own_enumeration():
    assert type(X1T().coordinate_select) is PyTarn.X1CustomTransformCoordinate
    assert type(X2T().coordinate_select) is PyTarn.X2CustomTransformCoordinate
    assert int(X1T().coordinate_select) == int(X2T().coordinate_select) == 0
    with pytest.raises(TypeError):
        X1T().coordinate_select = PyTarn.X2CustomTransformCoordinate.CoordinateSelect_CameraLeft
