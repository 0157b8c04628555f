"""Test access to the simulated library's scenario control and call journal.

The library beside the installed module is opened again through ctypes; the
loader hands back the same library, so rules set here act on PyTarn's calls.
"""
import contextlib
import ctypes
import json
import os

import numpy

import PyTarn

NORMAL, FAIL, FAIL_NO_OUTPUT = 0, 1, 2
TEXT_NULL, TEXT_INVALID_UTF8, TEXT_UNTERMINATED, TEXT_HANDOFF = 3, 4, 5, 6
OVERRIDE_COUNT = 7

MAP_KINDS = {"DepthMap": 1, "ConfidenceMap": 2, "CorrespondMap": 3}

LIBRARY_PATH = os.path.join(os.path.dirname(PyTarn.__file__), "libTarn.so.1")


class Simulator:
    def __init__(self, path=LIBRARY_PATH):
        self.path = path
        self.lib = ctypes.CDLL(path)  # calls release the interpreter lock
        self.lib_locked = ctypes.PyDLL(path)  # calls keep it
        for lib in (self.lib, self.lib_locked):
            lib.tarnsim_set_rule.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_char_p]
            lib.tarnsim_journal_entry.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
            lib.tarnsim_handoff_wait_started.argtypes = [ctypes.c_int]
            lib.tarnsim_handoff_poison.argtypes = [ctypes.c_int]
            lib.tarnsim_create_test_map.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                    ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
            lib.tarnsim_destroy_test_map.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
            for pose_call in (lib.tarnsim_set_device_pose, lib.tarnsim_get_device_pose):
                pose_call.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
            doubles = ctypes.POINTER(ctypes.c_double)
            lib.tarnsim_render_external_view.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, doubles, doubles,
                                                         doubles, ctypes.POINTER(ctypes.c_ubyte)]

    def rule(self, operation, action, times=-1, code=0, message=None):
        encoded = message.encode() if message is not None else None
        if self.lib.tarnsim_set_rule(operation.encode(), action, times, code, encoded) != 0:
            raise ValueError("scenario rule refused: %s %d" % (operation, action))

    def fail(self, operation, times=-1, code=0, message=None, write_outputs=True):
        self.rule(operation, FAIL if write_outputs else FAIL_NO_OUTPUT, times, code, message)

    def set_device_pose(self, serial, cell_from_device):
        """Moves a loaded device: a 4x4 rigid transform from its frame to the cell's."""
        matrix = (ctypes.c_double * 16)(*[float(v) for v in numpy.asarray(cell_from_device, dtype=float).ravel()])
        if self.lib.tarnsim_set_device_pose(serial.encode(), matrix) != 0:
            raise ValueError("device pose refused for %s" % serial)

    def device_pose(self, serial):
        matrix = (ctypes.c_double * 16)()
        if self.lib.tarnsim_get_device_pose(serial.encode(), matrix) != 0:
            raise ValueError("no loaded device %s" % serial)
        return numpy.array(matrix[:]).reshape(4, 4)

    def render_external_view(self, serial, width, height, intrinsics, distortion, camera_from_device):
        """The grey image (height, width) of an external camera fixed to a device,
        given its 3x3 intrinsics, 5 distortion coefficients and the 4x4 rigid
        transform from the device's frame to the camera's."""
        def doubles(values, count):
            flat = numpy.asarray(values, dtype=float).ravel()
            if flat.size != count:
                raise ValueError("%d values needed, %d given" % (count, flat.size))
            return (ctypes.c_double * count)(*flat)

        grey = numpy.zeros((height, width), numpy.uint8) if width > 0 and height > 0 else numpy.zeros(1, numpy.uint8)
        pixels = grey.ctypes.data_as(ctypes.POINTER(ctypes.c_ubyte))
        if self.lib.tarnsim_render_external_view(serial.encode(), width, height, doubles(intrinsics, 9),
                                                 doubles(distortion, 5), doubles(camera_from_device, 16),
                                                 pixels) != 0:
            raise ValueError("external view refused for %s" % serial)
        return grey

    def reset(self):
        self.lib.tarnsim_reset()

    @contextlib.contextmanager
    def recording(self):
        """Journal the calls made inside the block; yields the list it fills."""
        calls = []
        self.lib.tarnsim_journal_clear()
        self.lib.tarnsim_journal_enable(1)
        try:
            yield calls
        finally:
            self.lib.tarnsim_journal_enable(0)
            calls.extend(self.journal())

    def calls(self, operation, calls):
        """The argument records of the journaled calls of one operation."""
        return [call["args"] for call in calls if call["op"] == operation]

    def make_map(self, map_class, width, height):
        """A library map of the given class (DepthMap, ConfidenceMap or
        CorrespondMap) filled with value = row * width + column, and + 0.5 in
        a correspondence pixel's second value. Cameras are the only other
        source of such maps."""
        kind = MAP_KINDS[map_class.__name__]
        slot, generation = ctypes.c_uint(), ctypes.c_uint()
        if self.lib.tarnsim_create_test_map(kind, width, height, ctypes.byref(slot), ctypes.byref(generation)) != 0:
            raise ValueError("no test map of %d x %d" % (width, height))
        handle = map_class()
        write_handle(handle, slot.value, generation.value)
        return handle

    def journal(self):
        entries = []
        for index in range(self.lib.tarnsim_journal_size()):
            size = self.lib.tarnsim_journal_entry(index, None, 0)
            buffer = ctypes.create_string_buffer(size + 1)
            self.lib.tarnsim_journal_entry(index, buffer, size + 1)
            entries.append(json.loads(buffer.value.decode()))
        return entries


# A pybind11 instance keeps a pointer to its native value right after the
# object header; the value of a handle class is the handle's two words.
_VALUE_POINTER_OFFSET = ctypes.sizeof(ctypes.c_ssize_t) + ctypes.sizeof(ctypes.c_void_p)


def handle_words(handle):
    """The two words of a PyTarn handle object."""
    value = ctypes.c_void_p.from_address(id(handle) + _VALUE_POINTER_OFFSET).value
    words = (ctypes.c_uint * 2).from_address(value)
    return words[0], words[1]


def write_handle(handle, slot, generation):
    """Makes a PyTarn handle object name the given library object."""
    value = ctypes.c_void_p.from_address(id(handle) + _VALUE_POINTER_OFFSET).value
    words = (ctypes.c_uint * 2).from_address(value)
    words[0], words[1] = slot, generation
