"""tarn's capture settings: plain values holding every field of the module's
records with the records' defaults, checked as they are set, and the same
after any round trip (record, dict, JSON, YAML, the library's settings
file, the values stored with the device)."""
import dataclasses
import math

import numpy as np
import pytest

import PyTarn
import tarn
from tarn._fields import Choice, Flag, Real, Region, Table

SETTINGS = [tarn.X1Settings, tarn.X2Settings]


def changed_value(kind, default):
    """A valid value other than the default, from the field's kind."""
    if isinstance(kind, Flag):
        return not default
    if isinstance(kind, Choice):
        return next(member for member in kind.enumeration if member != default)
    if isinstance(kind, Region):
        return tarn.Roi(16, 8, 64, 32)
    if isinstance(kind, Table):
        return tuple(changed_value(kind.entry, entry) for entry in default)
    low, high = kind.low, kind.high
    candidate = default + 1 if default + 1 <= high else low
    if isinstance(kind, Real):
        candidate = default + 0.1 if default + 0.1 <= high else (low + high) / 2
    return candidate


def every_field_changed(settings_class):
    defaults = settings_class()
    return settings_class(**{field.name: changed_value(field.metadata["kind"], getattr(defaults, field.name))
                             for field in dataclasses.fields(settings_class)})


@pytest.mark.parametrize("settings_class", SETTINGS)
def test_defaults_and_every_field_are_the_records(settings_class):
    record = settings_class.RECORD()
    assert settings_class.from_raw(record) == settings_class()
    names = {field.name for field in dataclasses.fields(settings_class)}
    attributes = {name for name in dir(record) if not name.startswith("_") and not callable(getattr(record, name))}
    tables = {name for name in names if name.startswith("hdr_") and name.endswith("_content")}
    assert names - tables == attributes  # every attribute of the record, and the four HDR tables
    assert len(tables) == 4


@pytest.mark.parametrize("settings_class", SETTINGS)
@pytest.mark.parametrize("trip", [
    lambda s: type(s).from_raw(s.to_raw()),
    lambda s: type(s).from_dict(s.to_dict()),
    lambda s: type(s).from_json(s.to_json()),
    lambda s: type(s).from_yaml(s.to_yaml()),
], ids=["record", "dict", "json", "yaml"])
def test_round_trips_keep_every_field(settings_class, trip):
    changed = every_field_changed(settings_class)
    assert changed != settings_class()
    back = trip(changed)
    assert back == changed, [f.name for f in dataclasses.fields(changed)
                             if getattr(back, f.name) != getattr(changed, f.name)]


def test_single_precision_fields_keep_their_decimals_through_the_record():
    settings = tarn.X1Settings(gain_3d=0.1, hdr_gain_content=(0.1, 0.2, 0.3))
    record = settings.to_raw()
    assert record.gain_3d == pytest.approx(0.1, rel=1e-7) and record.gain_3d != 0.1  # 32-bit in the record
    assert tarn.X1Settings.from_raw(record) == settings


@pytest.mark.parametrize("settings_class, field, value, error, words", [
    (tarn.X1Settings, "exposure_time_3d", 0, tarn.InvalidArgumentError, "exposure_time_3d must be at least 1 ms"),
    (tarn.X1Settings, "confidence_threshold", 1.5, tarn.InvalidArgumentError, "within 0..1"),
    (tarn.X1Settings, "gain_3d", math.nan, tarn.InvalidArgumentError, "gain_3d must be at least 0 dB"),
    (tarn.X1Settings, "hdr_exposure_time_content", (5, 10, 101), tarn.InvalidArgumentError,
     "hdr_exposure_time_content[2] must be within 3..100 ms, not 101"),
    (tarn.X1Settings, "hdr_scan_times_content", (3, 1, 5), tarn.InvalidArgumentError, "[2] must be within 2..4"),
    (tarn.X2Settings, "line_scanner_laser_position", 65536, tarn.InvalidArgumentError, "within 0..65535"),
    (tarn.X1Settings, "capture_mode", "Fastest", tarn.InvalidArgumentError, "one of Fast, Normal"),
    (tarn.X1Settings, "roi", (0, -1, 10, 10), tarn.InvalidArgumentError, "roi.y must be at least 0"),
    (tarn.X1Settings, "calc_normal", 1, TypeError, "X1Settings.calc_normal takes a bool, not int"),
    (tarn.X1Settings, "exposure_time_3d", 20.0, TypeError, "takes an int, not float"),
    (tarn.X1Settings, "exposure_time_3d", True, TypeError, "takes an int, not bool"),
    (tarn.X1Settings, "hdr_gain_content", (1.0, 2.0), TypeError, "a sequence of 3 floats"),
    (tarn.X1Settings, "capture_mode", 2, TypeError, "takes a CaptureMode"),
    (tarn.X2Settings, "transform_to_camera", True, TypeError, "takes a CameraId"),
])
def test_a_refused_value_names_the_field_and_its_limits(settings_class, field, value, error, words):
    settings = settings_class()
    with pytest.raises(error, match=None) as raised:
        setattr(settings, field, value)
    assert words in str(raised.value)
    assert settings == settings_class()  # unchanged
    with pytest.raises(error):
        settings_class(**{field: value})


def test_unknown_fields_are_refused_everywhere():
    with pytest.raises(AttributeError, match="no field 'exposure_3d'"):
        tarn.X1Settings().exposure_3d = 5
    with pytest.raises(tarn.InvalidArgumentError, match="no such field: exposure_3d"):
        tarn.X1Settings.from_dict({"exposure_3d": 5})
    with pytest.raises(tarn.InvalidArgumentError, match="no such field: filter_range"):  # an X1 field
        tarn.X2Settings.from_dict({"filter_range": 5})
    with pytest.raises(TypeError, match="from_dict takes a mapping"):
        tarn.X1Settings.from_json("[1, 2]")


def test_plain_data_uses_names_and_lists():
    settings = tarn.X2Settings(capture_mode=tarn.CaptureMode.FAST, roi=tarn.Roi(1, 2, 3, 4),
                               transform_to_camera=tarn.CameraId.RIGHT, hdr_exposure_time_content=(5, 6, 7))
    plain = settings.to_dict()
    assert (plain["capture_mode"], plain["transform_to_camera"], plain["roi"], plain["hdr_exposure_time_content"]) == (
        "Fast", "Right", {"x": 1, "y": 2, "width": 3, "height": 4}, [5, 6, 7])
    assert tarn.X2Settings.from_dict({"capture_mode": "Fast", "roi": [1, 2, 3, 4]}).roi == tarn.Roi(1, 2, 3, 4)


def test_repr_shows_what_differs_from_the_defaults():
    assert repr(tarn.X1Settings()) == "X1Settings()"
    assert repr(tarn.X1Settings(exposure_time_3d=20, capture_mode="Fast")) == (
        "X1Settings(exposure_time_3d=20, capture_mode=CaptureMode.FAST)")
    assert "exposure_time_3d:" in tarn.X1Settings.__doc__ and "default 11" in tarn.X1Settings.__doc__


def test_the_record_refusing_a_value_raises_with_the_reason():
    # A value past tarn's own checks (set behind them) still fails with a
    # reason, though the module's setter reports nothing but False.
    settings = tarn.X1Settings()
    object.__setattr__(settings, "hdr_projector_brightness_content", (240, 241, 240))
    with pytest.raises(tarn.InvalidArgumentError) as raised:
        settings.to_raw()
    assert raised.value.operation == "X1_CaptureOptions.SetHDRProjectorBrightnessContent"
    assert "hdr_projector_brightness_content[1] = 241 refused" in raised.value.message
    assert PyTarn.GetLastError() == 0 or "Brightness" not in PyTarn.GetLastErrorMessage()


@pytest.mark.parametrize("settings_class", SETTINGS)
def test_presets_are_valid_and_say_what_they_trade(settings_class):
    presets = settings_class.presets()
    assert {"default", "fast", "quality", "hdr", "clean"} <= set(presets)
    assert all(len(summary) > 40 for summary in presets.values())
    assert settings_class.preset("default") == settings_class()
    assert settings_class.preset("fast").capture_mode is tarn.CaptureMode.FAST
    with pytest.raises(tarn.InvalidArgumentError, match="no preset 'fastest'; one of default, fast"):
        settings_class.preset("fastest")


def test_settings_are_copied_not_shared():
    settings = tarn.X1Settings(exposure_time_3d=20)
    copy = settings.replace(gain_3d=2.0)
    assert (copy.exposure_time_3d, copy.gain_3d, settings.gain_3d) == (20, 2.0, 0.0)
    assert np.int64(30) == tarn.X1Settings(exposure_time_3d=np.int64(30)).exposure_time_3d
