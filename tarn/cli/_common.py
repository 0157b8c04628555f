"""What the tarn subcommands share: their failures and exit codes, and a
recording opened as a replay device."""
import contextlib
import dataclasses
import json
import os
import tempfile
from typing import TYPE_CHECKING, Any, Dict, Iterator, Optional, Tuple

from ..errors import TarnError

if TYPE_CHECKING:
    from ..camera import Camera
    from ..settings import CaptureSettings

# Exit codes (user guide: The tarn command).
OK = 0
FAILED = 1          # the device or the library failed (its message says why)
USAGE = 2           # the command line is wrong (argparse's own code)
BAD_FILE = 3        # a file or folder that cannot be read or written: missing, broken, of another kind
MISSING_PACKAGE = 4  # an optional package the subcommand needs is not installed
INTERRUPTED = 130   # Ctrl-C (what a recording had captured is kept)


class CliError(Exception):
    """A failure the command reports as one line, with its exit code."""

    def __init__(self, message: str, code: int = FAILED) -> None:
        super().__init__(message)
        self.code = code


def need(module: str, extra: str) -> None:
    """Refuses plainly when an optional package is missing."""
    import importlib
    try:
        importlib.import_module(module)
    except ImportError as error:
        raise CliError("this needs the %s package (%s): pip install 'PyTarn[%s]'" % (module, error, extra),
                       MISSING_PACKAGE) from None


REPLAY_SERIAL = "RECORDING"


@contextlib.contextmanager
def replayed(folder: str) -> Iterator[Tuple["Camera", Optional["CaptureSettings"], int]]:
    """The recording in `folder` served by the simulated library as the
    device REPLAY_SERIAL (once through, no loop): yields (camera, settings,
    frame count): an X1 or X2 tarn camera as the recording's mode is, and
    the settings its frames were captured with (a replay device refuses
    other acquisition settings; None: not recorded). A folder that is no
    valid recording raises CliError(BAD_FILE) with the library's message,
    which names the file and the fault."""
    from .. import Library, sim
    if not sim.is_simulated():
        raise CliError("reading a recording needs the simulated camera library, which serves it as a device")
    manifest = os.path.join(folder, "recording.json")
    if not os.path.isdir(folder):
        raise CliError("%s: no such folder" % folder, BAD_FILE)
    document = _manifest_of(manifest)
    mode = str(document["mode"]).lower()
    with tempfile.TemporaryDirectory(prefix="tarn-replay-") as scratch:
        devices = os.path.join(scratch, "devices.json")
        with open(devices, "w") as out:
            json.dump({"devices": [{"serial": REPLAY_SERIAL, "replay": os.path.abspath(folder),
                                    "at_end": "stop"}]}, out)
        earlier = os.environ.get("TARN_SIM_DEVICES")
        os.environ["TARN_SIM_DEVICES"] = devices
        try:
            try:
                library = Library()
            except TarnError as error:
                raise CliError(str(error), BAD_FILE) from None
            with library, library.camera(REPLAY_SERIAL, mode=mode) as camera:
                yield camera, _recorded_settings(document, mode), len(document["frames"])
        finally:
            if earlier is None:
                os.environ.pop("TARN_SIM_DEVICES", None)
            else:
                os.environ["TARN_SIM_DEVICES"] = earlier


def _recorded_settings(document: Dict[str, Any], mode: str) -> Optional["CaptureSettings"]:
    """The settings of the manifest's capture_options (fields tarn does not
    know are left out); None when it has none or they do not fit."""
    from ..settings import X1Settings, X2Settings
    options = document.get("capture_options")
    if not isinstance(options, dict):
        return None
    settings_class = X2Settings if mode == "x2" else X1Settings
    known = {field.name for field in dataclasses.fields(settings_class)}
    try:
        return settings_class.from_dict({key: value for key, value in options.items() if key in known})
    except (TypeError, ValueError, TarnError):
        return None


def _manifest_of(manifest: str) -> Dict[str, Any]:
    """The manifest, checked only as far as choosing the camera needs: the
    library checks it in full."""
    try:
        with open(manifest, "rb") as source:
            document = json.loads(source.read(64 << 20).decode("utf-8"))
    except FileNotFoundError:
        raise CliError("%s: no such file; a recording's folder holds its manifest, recording.json" % manifest,
                       BAD_FILE) from None
    except (OSError, ValueError) as error:
        raise CliError("%s: not a recording's manifest (%s)" % (manifest, error), BAD_FILE) from None
    mode = document.get("mode") if isinstance(document, dict) else None
    if mode not in ("X1", "X2") or not isinstance(document.get("frames"), list):
        raise CliError("%s: not a recording's manifest (\"mode\" must be \"X1\" or \"X2\", \"frames\" a list)"
                       % manifest, BAD_FILE)
    return dict(document)
