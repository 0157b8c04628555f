"""Test access to the simulated library's scenario control and call journal.

The library beside the installed module is opened again through ctypes; the
loader hands back the same library, so rules set here act on PyTarn's calls.
"""
import contextlib
import ctypes
import json
import os

import PyTarn

NORMAL, FAIL, FAIL_NO_OUTPUT = 0, 1, 2
TEXT_NULL, TEXT_INVALID_UTF8, TEXT_UNTERMINATED, TEXT_HANDOFF = 3, 4, 5, 6
OVERRIDE_COUNT = 7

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

    def rule(self, operation, action, times=-1, code=0, message=None):
        encoded = message.encode() if message is not None else None
        if self.lib.tarnsim_set_rule(operation.encode(), action, times, code, encoded) != 0:
            raise ValueError("scenario rule refused: %s %d" % (operation, action))

    def fail(self, operation, times=-1, code=0, message=None, write_outputs=True):
        self.rule(operation, FAIL if write_outputs else FAIL_NO_OUTPUT, times, code, message)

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

    def journal(self):
        entries = []
        for index in range(self.lib.tarnsim_journal_size()):
            size = self.lib.tarnsim_journal_entry(index, None, 0)
            buffer = ctypes.create_string_buffer(size + 1)
            self.lib.tarnsim_journal_entry(index, buffer, size + 1)
            entries.append(json.loads(buffer.value.decode()))
        return entries
