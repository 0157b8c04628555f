"""Size, ROI and ROIRange: plain records of signed 32-bit integer fields."""

import pytest

import PyTarn

INT_MIN = -(2**31)
INT_MAX = 2**31 - 1

# Record -> fields in registration order.
FIELDS = {
    PyTarn.Size: ("width", "height", "cols", "rows"),
    PyTarn.ROI: ("x", "y", "width", "height"),
    PyTarn.ROIRange: (
        "x_step",
        "y_step",
        "width_step",
        "height_step",
        "width_min",
        "height_min",
        "width_max",
        "height_max",
    ),
}

# Fields that are two names for the same storage.
ALIASES = {
    (PyTarn.Size, "width"): "cols",
    (PyTarn.Size, "cols"): "width",
    (PyTarn.Size, "height"): "rows",
    (PyTarn.Size, "rows"): "height",
}

RECORD_FIELDS = [(record, field) for record, fields in FIELDS.items() for field in fields]


def values_of(obj):
    return {field: getattr(obj, field) for field in FIELDS[type(obj)]}


def filled(record):
    """An instance with every field set to a non-zero value."""
    obj = record()
    for number, field in enumerate(FIELDS[record], start=1):
        setattr(obj, field, -number)
    return obj


def record_ids(record):
    return record.__name__


def record_field_ids(case):
    return case.__name__ if isinstance(case, type) else str(case)


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_default_construction_zeroes_every_field(record):
    assert values_of(record()) == dict.fromkeys(FIELDS[record], 0)


@pytest.mark.parametrize(
    "record, args, expected",
    [
        (PyTarn.Size, (640, 480), {"width": 640, "height": 480, "cols": 640, "rows": 480}),
        (PyTarn.Size, (-3, -4), {"width": -3, "height": -4, "cols": -3, "rows": -4}),
        (PyTarn.Size, (INT_MIN, INT_MAX), {"width": INT_MIN, "height": INT_MAX, "cols": INT_MIN, "rows": INT_MAX}),
        (PyTarn.ROI, (1, 2, 3, 4), {"x": 1, "y": 2, "width": 3, "height": 4}),
        (PyTarn.ROI, (-1, INT_MIN, INT_MAX, -7), {"x": -1, "y": INT_MIN, "width": INT_MAX, "height": -7}),
    ],
    ids=["size", "size-negative", "size-limits", "roi", "roi-negative-limits"],
)
def test_positional_construction_stores_values_unchanged(record, args, expected):
    assert values_of(record(*args)) == expected


@pytest.mark.parametrize(
    "make",
    [
        lambda: PyTarn.Size(1.0, 2),
        lambda: PyTarn.Size(1, 2.5),
        lambda: PyTarn.Size("1", 2),
        lambda: PyTarn.Size(None, 2),
        lambda: PyTarn.Size(2**31, 0),
        lambda: PyTarn.Size(0, INT_MIN - 1),
        lambda: PyTarn.Size(width=1, height=2),
        lambda: PyTarn.Size(1),
        lambda: PyTarn.Size(1, 2, 3),
        lambda: PyTarn.ROI(1, 2, 3),
        lambda: PyTarn.ROI(1, 2, 3, 2**31),
        lambda: PyTarn.ROI(x=1, y=2, width=3, height=4),
        lambda: PyTarn.ROIRange(0),
        lambda: PyTarn.ROIRange(x_step=1),
    ],
    ids=[
        "size-float",
        "size-float-second",
        "size-str",
        "size-none",
        "size-above-int32",
        "size-below-int32",
        "size-keywords",
        "size-one-arg",
        "size-three-args",
        "roi-three-args",
        "roi-above-int32",
        "roi-keywords",
        "roirange-positional",
        "roirange-keyword",
    ],
)
def test_construction_rejects_bad_arguments(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize("value", [INT_MIN, -1, 1, INT_MAX])
@pytest.mark.parametrize("record, field", RECORD_FIELDS, ids=record_field_ids)
def test_field_assignment_writes_only_that_field(record, field, value):
    obj = record()
    setattr(obj, field, value)

    expected = dict.fromkeys(FIELDS[record], 0)
    expected[field] = value
    alias = ALIASES.get((record, field))
    if alias:
        expected[alias] = value
    assert values_of(obj) == expected


@pytest.mark.parametrize("bad", [1.5, 2.0, 2**31, INT_MIN - 1, "1", None], ids=repr)
@pytest.mark.parametrize("record, field", RECORD_FIELDS, ids=record_field_ids)
def test_field_assignment_rejects_non_int32_and_keeps_old_value(record, field, bad):
    obj = record()
    setattr(obj, field, 7)
    with pytest.raises(TypeError):
        setattr(obj, field, bad)
    assert getattr(obj, field) == 7


@pytest.mark.parametrize("record, field", RECORD_FIELDS, ids=record_field_ids)
def test_fields_cannot_be_deleted(record, field):
    obj = record()
    setattr(obj, field, 5)
    with pytest.raises(AttributeError):
        delattr(obj, field)
    assert getattr(obj, field) == 5


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_unknown_attributes_are_refused(record):
    obj = record()
    with pytest.raises(AttributeError):
        obj.foo = 1
    assert not hasattr(obj, "foo")


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_instances_own_their_storage(record):
    first = filled(record)
    before = values_of(first)
    second = record()
    assert values_of(second) == dict.fromkeys(FIELDS[record], 0)
    assert values_of(first) == before


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_equality_is_identity_not_value(record):
    first, second = filled(record), filled(record)
    assert values_of(first) == values_of(second)
    assert first == first
    assert not first == second
    assert first != second


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_repr_shows_no_field_values(record):
    obj = record()
    for field in FIELDS[record]:
        setattr(obj, field, -7654321)
    text = repr(obj)
    assert "-7654321" not in text
    assert record.__name__ in text


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_class_has_no_docstring(record):
    assert record.__doc__ is None


@pytest.mark.parametrize("record", FIELDS, ids=record_ids)
def test_fields_are_registered_in_order(record):
    properties = [name for name, value in vars(record).items() if isinstance(value, property)]
    assert properties == list(FIELDS[record])
