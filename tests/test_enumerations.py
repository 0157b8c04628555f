"""The library's enumerations: names, values, conversions, comparisons and
the copies of their members in the module namespace."""

import operator
import pickle

import pytest

import PyTarn
from tarn_constants import ENUMERATIONS, NOT_EXPORTED


MEMBERS = [(enum, name, value) for enum, members in ENUMERATIONS.items() for name, value in members]


def first_name(enum, value):
    return next(name for name, member_value in ENUMERATIONS[enum] if member_value == value)


def expected_exports():
    """Module attribute -> (enumeration, member): later exports replace earlier ones."""
    exports = {}
    for enum, members in ENUMERATIONS.items():
        if enum not in NOT_EXPORTED:
            for name, _ in members:
                exports[name] = (enum, name)
    return exports


def member_id(case):
    enum, name, _ = case
    return f"{enum}.{name}"


@pytest.fixture(params=list(ENUMERATIONS))
def enum_name(request):
    return request.param


@pytest.fixture
def enum_type(enum_name):
    return getattr(PyTarn, enum_name)


# --- members and their values ---------------------------------------------


def test_members_are_registered_in_order(enum_name, enum_type):
    members = enum_type.__members__
    assert [(name, member.value) for name, member in members.items()] == ENUMERATIONS[enum_name]
    for name, member in members.items():
        assert getattr(enum_type, name) is member
        assert type(member) is enum_type


def test_members_mapping_is_a_fresh_copy(enum_name, enum_type):
    first = enum_type.__members__
    assert enum_type.__members__ is not first
    first.clear()
    first["Intruder"] = 99
    assert list(enum_type.__members__) == [name for name, _ in ENUMERATIONS[enum_name]]


@pytest.mark.parametrize("enum, name, value", MEMBERS, ids=[member_id(case) for case in MEMBERS])
def test_member_value_conversions_and_texts(enum, name, value):
    member = getattr(getattr(PyTarn, enum), name)
    shown = first_name(enum, value)
    assert member.value == int(member) == operator.index(member) == member.__index__() == value
    assert type(int(member)) is int
    assert hash(member) == value
    assert member.name == shown
    assert str(member) == f"{enum}.{shown}"
    assert repr(member) == f"<{enum}.{shown}: {value}>"


def test_docstring_lists_every_member(enum_name, enum_type):
    expected = "Members:" + "".join(f"\n\n  {name}" for name, _ in ENUMERATIONS[enum_name])
    assert enum_type.__doc__ == expected


def test_members_sharing_a_value_are_distinct_but_equal():
    left, zero = PyTarn.CameraID.CameraID_Left, PyTarn.CameraID.CameraID_0
    assert left is not zero
    assert left == zero
    assert left.name == "CameraID_0"
    assert {zero: "a"}[left] == "a"
    assert PyTarn.CameraID.CameraID_Extra.name == "CameraID_2"
    assert PyTarn.CameraID.CameraID_Both.name == "CameraID_Both"


# --- construction from an integer ------------------------------------------


@pytest.mark.parametrize(
    "value, shown",
    [(0, "CameraID_NONE"), (2, "CameraID_1"), (3, "CameraID_Both"), (5, "???"), (2**31, "???"), (2**32 - 1, "???")],
)
def test_construction_from_unsigned_32_bit_value(value, shown):
    for member in (PyTarn.CameraID(value), PyTarn.CameraID(value=value)):
        assert type(member) is PyTarn.CameraID
        assert member.value == int(member) == hash(member) == value
        assert member.name == shown
        assert str(member) == f"CameraID.{shown}"
        assert repr(member) == f"<CameraID.{shown}: {value}>"


def test_construction_yields_a_new_equal_object(enum_name, enum_type):
    for name, value in ENUMERATIONS[enum_name]:
        built = enum_type(value)
        assert built == getattr(enum_type, name)
        assert built is not getattr(enum_type, name)


@pytest.mark.parametrize("bad", [-1, 2**32, 1.5, 1.0, "USB", None], ids=repr)
@pytest.mark.parametrize("enum_name", ["CameraID", "SystemListDeviceTypeEnum", "ProtectiveCoverStatus"])
def test_construction_rejects_values_outside_unsigned_32_bits(enum_name, bad):
    with pytest.raises(TypeError):
        getattr(PyTarn, enum_name)(bad)


def test_construction_rejects_unknown_keyword():
    with pytest.raises(TypeError):
        PyTarn.PortType(v=1)


# --- comparison, hashing and operators ----------------------------------------


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (PyTarn.CameraID.CameraID_0, PyTarn.CameraID.CameraID_0, True),
        (PyTarn.CameraID.CameraID_0, PyTarn.CameraID.CameraID_Left, True),
        (PyTarn.CameraID.CameraID_0, PyTarn.CameraID.CameraID_1, False),
        (PyTarn.CameraID.CameraID_0, PyTarn.PortType.PortType_USB, True),
        (PyTarn.CameraID.CameraID_0, PyTarn.PortType.PortType_GIGE, False),
        (getattr(PyTarn.ImageTypeEnum, "None"), getattr(PyTarn.PointMapTypeEnum, "None"), True),
        (PyTarn.CameraID.CameraID_0, 1, True),
        (PyTarn.CameraID.CameraID_0, 1.0, True),
        (PyTarn.CameraID.CameraID_0, 2, False),
        (PyTarn.CameraID(2**32 - 1), 2**32 - 1, True),
        (PyTarn.CameraID.CameraID_NONE, None, False),
        (PyTarn.CameraID.CameraID_NONE, 0.5, False),
        (PyTarn.CameraID.CameraID_0, "CameraID_0", False),
    ],
)
def test_equality_compares_the_integer_value(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal
    assert (right != left) is not equal


def test_members_key_dictionaries_by_value():
    table = {PyTarn.CameraID.CameraID_0: "a", PyTarn.CameraID.CameraID_Both: "b"}
    assert table[PyTarn.CameraID.CameraID_Left] == "a"
    assert table[PyTarn.CameraID(3)] == "b"
    assert table[1] == "a"
    assert len({PyTarn.CameraID.CameraID_0, PyTarn.CameraID.CameraID_Left, PyTarn.CameraID(1)}) == 1


@pytest.mark.parametrize(
    "op", [operator.lt, operator.le, operator.gt, operator.ge, operator.and_, operator.or_, operator.xor]
)
@pytest.mark.parametrize(
    "left, right",
    [
        (PyTarn.CaptureMode.CaptureMode_Fast, PyTarn.CaptureMode.CaptureMode_Normal),
        (PyTarn.CameraID.CameraID_0, PyTarn.CameraID.CameraID_0),
    ],
)
def test_no_ordering_or_bitwise_operators(op, left, right):
    with pytest.raises(TypeError):
        op(left, right)


# --- pickling ---------------------------------------------------------------


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_round_trip(enum_name, enum_type, protocol):
    values = [value for _, value in ENUMERATIONS[enum_name]] + [2**32 - 1]
    for value in values:
        restored = pickle.loads(pickle.dumps(enum_type(value), protocol))
        assert type(restored) is enum_type
        assert restored.value == value
        assert restored.name == (first_name(enum_name, value) if value != 2**32 - 1 else "???")


# --- the module namespace -----------------------------------------------------


def test_exported_members_are_the_last_registered_of_each_name():
    for attribute, (enum, name) in expected_exports().items():
        assert getattr(PyTarn, attribute) is getattr(getattr(PyTarn, enum), name), attribute


@pytest.mark.parametrize(
    "attribute, owner",
    [
        ("CoordinateSelect_Disabled", PyTarn.X2CustomTransformCoordinate),
        ("CoordinateSelect_CaliBoard", PyTarn.X2CustomTransformCoordinate),
        ("CoordinateSelect_Camera", PyTarn.X1CustomTransformCoordinate),
        ("CoordinateSelect_CameraExtra", PyTarn.X2CustomTransformCoordinate),
        ("None", PyTarn.PointMapTypeEnum),
        ("Mono8", PyTarn.ImageTypeEnum),
        ("CameraID_Left", PyTarn.CameraID),
    ],
)
def test_export_of_names_registered_twice_or_aliased(attribute, owner):
    exported = getattr(PyTarn, attribute)
    assert type(exported) is owner
    assert exported is getattr(owner, attribute)


@pytest.mark.parametrize("name", [name for name, _ in ENUMERATIONS["ProtectiveCoverStatus"]])
def test_protective_cover_status_members_are_not_exported(name):
    assert isinstance(PyTarn.ProtectiveCoverStatus, type)
    with pytest.raises(AttributeError):
        getattr(PyTarn, name)
