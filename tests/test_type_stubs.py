"""The type stubs installed with the module, held to the module's own
signatures. stubtest cannot do this for pybind11 functions, which carry no
inspectable signature: it checks names, kinds and read-only attributes
(make test-types), this checks parameters, keywords, defaults and types."""
import ast
import os

import pytest

import PyTarn
from stub_signatures import definitions_by_name, property_type, signature_mismatches, stub_attribute_type

MODULE_DIR = os.path.dirname(PyTarn.__file__)
STUB_PATH = os.path.join(MODULE_DIR, "PyTarn.pyi")


@pytest.fixture(scope="module")
def stub():
    with open(STUB_PATH) as file:
        source = file.read()
    return source, ast.parse(source)


def module_functions():
    return sorted(name for name, value in vars(PyTarn).items()
                  if callable(value) and not isinstance(value, type) and not name.startswith("_"))


def module_classes():
    return sorted(name for name, value in vars(PyTarn).items()
                  if isinstance(value, type) and not hasattr(value, "__members__"))


def test_stubs_are_installed_where_mypy_and_editors_look():
    package = os.path.join(MODULE_DIR, "PyTarn-stubs")
    with open(STUB_PATH) as beside_module, open(os.path.join(package, "__init__.pyi")) as in_package:
        assert beside_module.read() == in_package.read()
    assert os.path.isfile(os.path.join(package, "py.typed"))


@pytest.mark.parametrize("name", module_functions())
def test_module_function_signatures(stub, name):
    source, tree = stub
    definitions = definitions_by_name(tree.body).get(name)
    assert definitions, "%s is missing from the stub" % name
    assert list(signature_mismatches(getattr(PyTarn, name), definitions, source, is_method=False)) == []


@pytest.mark.parametrize("class_name", module_classes())
def test_class_member_signatures(stub, class_name):
    source, tree = stub
    stub_class = definitions_by_name(tree.body)[class_name][0]
    members = definitions_by_name(stub_class.body)
    runtime_class = getattr(PyTarn, class_name)
    problems = {}
    for name, member in vars(runtime_class).items():
        if name.startswith("_") and name != "__init__" or type(member).__name__ == "wrapper_descriptor":
            continue
        if isinstance(member, property):
            declared = stub_attribute_type(members.get(name, [None])[0], source)
            if declared != property_type(member):
                problems[name] = ["type %s, the module's %s" % (declared, property_type(member))]
            continue
        if name not in members:
            problems[name] = ["missing from the stub"]
            continue
        found = list(signature_mismatches(getattr(runtime_class, name), members[name], source, is_method=True,
                                          runtime_is_static=isinstance(member, staticmethod)))
        if found:
            problems[name] = found
    assert problems == {}


@pytest.mark.parametrize("to_string, enumeration", [
    (PyTarn.SystemListDeviceTypeToString, PyTarn.SystemListDeviceTypeEnum),
    (PyTarn.ImageTypeToString, PyTarn.ImageTypeEnum),
    (PyTarn.PointMapTypeToString, PyTarn.PointMapTypeEnum),
])
def test_text_typed_optional_can_be_none(to_string, enumeration):
    assert to_string(enumeration(99)) is None


def test_the_checker_sees_mistakes():
    """A stub that differs from the module in each way the checker knows."""
    source = "\n".join([
        "def Capture(self, opts: X1_CaptureOptions) -> bool: ...",                    # keyword allowed
        "def Create(device: Device, /, camid: CameraID = ...) -> X1: ...",             # keyword refused
        "def Save(self, /, filename: int, isBinary: bool = False) -> bool: ...",       # type, default
        "def GetRange(self, /) -> Tuple[bool, int]: ...",                              # result
    ])
    tree = ast.parse(source)
    definitions = definitions_by_name(tree.body)

    class Runtime:
        def __init__(self, doc):
            self.__doc__ = doc

    cases = [
        ("Capture", True, "Capture(self: PyTarn.X1, arg0: PyTarn.X1_CaptureOptions) -> bool", "positional-only"),
        ("Create", False,
         "Create(device: PyTarn.Device, camid: PyTarn.CameraID = <CameraID.CameraID_0: 1>) -> PyTarn.X1",
         "by keyword"),
        ("Save", True, "Save(self: PyTarn.PointMap, filename: str, isBinary: bool = True) -> bool", "type int"),
        ("Save", True, "Save(self: PyTarn.PointMap, filename: str, isBinary: bool = True) -> bool", "default False"),
        ("GetRange", True, "GetRange(self: PyTarn.X1) -> tuple[bool, int, int]", "result"),
    ]
    for name, is_method, doc, expected in cases:
        found = list(signature_mismatches(Runtime(doc), definitions[name], source, is_method=is_method))
        assert any(expected in problem for problem in found), (name, found)
