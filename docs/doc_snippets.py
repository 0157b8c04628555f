"""pytest plugin of `make docs`: runs the Python code blocks of the Markdown
pages it is given (the README, docs/), so that no page shows code that does
not work.

Each page runs as one session: its blocks in order, sharing one namespace,
in a scratch working folder so that the files a snippet writes go there.
A block fenced as `python` runs; one fenced otherwise (`text`, `sh`, ...)
is only shown.
"""
import os
import shutil
import tempfile
from pathlib import Path

from sybil import Sybil
from sybil.parsers.myst import PythonCodeBlockParser


def _enter_scratch_folder(namespace):
    namespace["__snippet_folders__"] = (os.getcwd(), tempfile.mkdtemp(prefix="doc-snippets-"))
    os.chdir(namespace["__snippet_folders__"][1])


def _leave_scratch_folder(namespace):
    previous, scratch = namespace["__snippet_folders__"]
    os.chdir(previous)
    shutil.rmtree(scratch)


pytest_collect_file = Sybil(
    parsers=[PythonCodeBlockParser()],
    patterns=["*.md"],
    path=str(Path(__file__).resolve().parent.parent),  # the repository, which holds the README
    setup=_enter_scratch_folder,
    teardown=_leave_scratch_folder,
).pytest()
