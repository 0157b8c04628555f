"""Buffer requests as the buffer protocol defines their flags, asked through
PyObject_GetBuffer itself: numpy and memoryview always ask for everything, so
only a direct request shows what a narrower one gets."""
import ctypes

import pytest

import PyTarn


class PyBuffer(ctypes.Structure):
    _fields_ = [("buf", ctypes.c_void_p), ("obj", ctypes.c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int), ("ndim", ctypes.c_int),
                ("format", ctypes.c_char_p), ("shape", ctypes.POINTER(ctypes.c_ssize_t)),
                ("strides", ctypes.POINTER(ctypes.c_ssize_t)), ("suboffsets", ctypes.POINTER(ctypes.c_ssize_t)),
                ("internal", ctypes.c_void_p)]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(PyBuffer), ctypes.c_int]
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(PyBuffer)]

# The request flags (Python's C API exports them only as macros).
WRITABLE, FORMAT, ND = 0x1, 0x4, 0x8
STRIDES = 0x10 | ND
C_CONTIGUOUS, F_CONTIGUOUS, ANY_CONTIGUOUS = 0x20 | STRIDES, 0x40 | STRIDES, 0x80 | STRIDES
INDIRECT = 0x100 | STRIDES


def request(exporter, flags):
    """What a consumer asking with `flags` is told, as plain values."""
    view = PyBuffer()
    _get_buffer(exporter, ctypes.byref(view), flags)  # a refusal raises the exporter's error
    try:
        dimensions = max(view.ndim, 0)
        return {
            "len": view.len, "itemsize": view.itemsize, "readonly": view.readonly, "ndim": view.ndim,
            "format": view.format.decode() if view.format else None,
            "shape": tuple(view.shape[:dimensions]) if view.shape else None,
            "strides": tuple(view.strides[:dimensions]) if view.strides else None,
            "suboffsets": bool(view.suboffsets),
        }
    finally:
        _release_buffer(ctypes.byref(view))


@pytest.fixture
def exporters(sim):
    """One object of each exporting class, 4 wide and 2 high, with the
    format, shape and strides each exports in full."""
    image_mono = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 2))
    image_colour = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(4, 2))
    point_map = PyTarn.PointMapCreate(PyTarn.PointsNormals, PyTarn.Size(4, 2))
    made = {
        "Image Mono8": (image_mono, "B", (2, 4), (4, 1)),
        "Image BGR8": (image_colour, "B", (2, 4, 3), (12, 3, 1)),
        "DepthMap": (sim.make_map(PyTarn.DepthMap, 4, 2), "d", (2, 4), (32, 8)),
        "ConfidenceMap": (sim.make_map(PyTarn.ConfidenceMap, 4, 2), "d", (2, 4), (32, 8)),
        "CorrespondMap": (sim.make_map(PyTarn.CorrespondMap, 4, 2), "d", (2, 4, 2), (64, 16, 8)),
        "PointMap": (point_map, "d", (2, 4, 3), (96, 24, 8)),
        "NormalData": (point_map.GetNormalDataPtr(), "d", (2, 4, 3), (96, 24, 8)),
    }
    yield made
    PyTarn.ImageDestroy(image_mono)
    PyTarn.ImageDestroy(image_colour)
    PyTarn.PointMapDestroy(point_map)


CLASSES = ["Image Mono8", "Image BGR8", "DepthMap", "ConfidenceMap", "CorrespondMap", "PointMap", "NormalData"]

# (request, shape told, strides told, format told): each part only when asked
# for; without strides the memory is C-contiguous, as the consumer then assumes.
REQUESTS = [
    ("SIMPLE", 0, False, False, False),
    ("WRITABLE", WRITABLE, False, False, False),
    ("FORMAT", FORMAT, False, False, True),
    ("ND", ND, True, False, False),
    ("CONTIG (ND, writable)", ND | WRITABLE, True, False, False),
    ("STRIDES", STRIDES, True, True, False),
    ("C_CONTIGUOUS", C_CONTIGUOUS, True, True, False),
    ("ANY_CONTIGUOUS", ANY_CONTIGUOUS, True, True, False),
    ("RECORDS", STRIDES | WRITABLE | FORMAT, True, True, True),
    ("FULL", INDIRECT | WRITABLE | FORMAT, True, True, True),
]


@pytest.mark.parametrize("name, flags, with_shape, with_strides, with_format", REQUESTS,
                         ids=[row[0] for row in REQUESTS])
@pytest.mark.parametrize("exporter", CLASSES)
def test_each_request_is_told_what_it_asks_for(exporters, exporter, name, flags, with_shape, with_strides,
                                               with_format):
    obj, format_, shape, strides = exporters[exporter]
    told = request(obj, flags)
    itemsize = 1 if format_ == "B" else 8
    expected_len = itemsize
    for extent in shape:
        expected_len *= extent
    assert (told["len"], told["itemsize"], told["readonly"], told["suboffsets"]) == (expected_len, itemsize, 0, False)
    assert told["format"] == (format_ if with_format else None)
    assert told["ndim"] == (len(shape) if with_shape else 1)
    assert told["shape"] == (shape if with_shape else None)
    assert told["strides"] == (strides if with_strides else None)


@pytest.mark.parametrize("exporter", CLASSES)
def test_fortran_order_is_refused_where_the_memory_is_not_in_it(exporters, exporter):
    with pytest.raises(BufferError):
        request(exporters[exporter][0], F_CONTIGUOUS)


@pytest.mark.parametrize("make, shape", [
    (lambda: PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(1, 1)), (1, 1, 3)),  # one extent above 1
    (lambda: PyTarn.Image(), ()),  # no memory at all
    (lambda: PyTarn.PointMap(), (0, 0, 3)),
])
def test_fortran_order_is_granted_where_both_orders_agree(make, shape):
    exporter = make()
    try:
        told = request(exporter, F_CONTIGUOUS | FORMAT)
        assert (told["ndim"], told["shape"] or ()) == (len(shape), shape)
    finally:
        if isinstance(exporter, PyTarn.Image) and exporter.IsValid():
            PyTarn.ImageDestroy(exporter)


def test_a_refused_request_leaves_the_object_free_to_destroy(sim):
    # A refused request keeps no view counted: the Destroy reaches the
    # library at once instead of waiting for a view that never was.
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 2))
    with pytest.raises(BufferError):
        request(image, F_CONTIGUOUS)
    with sim.recording() as calls:
        PyTarn.ImageDestroy(image)
    assert len(sim.calls("Image::Destroy", calls)) == 1
