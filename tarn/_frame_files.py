"""Frame.save's writers, one for each kind of content. The library writes
points, images and (while the camera still holds the frame's capture) depth
files; numpy writes arrays, and Pillow depth files from a frame's own copy."""
from typing import TYPE_CHECKING, Any, Callable, Dict

import numpy as np

from ._files import write_whole
from .errors import WrongStateError

if TYPE_CHECKING:
    from .frame import Frame


def save(frame: "Frame", path: str, suffix: str, content: str) -> None:
    """Writes the content named (Frame.SAVE_FORMATS) to the path."""
    if content == "everything":
        arrays = frame.arrays()
        write_whole(path, lambda temporary: _savez(temporary, arrays), "Frame.save")
    elif suffix == ".npy":
        array = _required(frame, content)
        write_whole(path, lambda temporary: np.save(temporary, array), "Frame.save")
    else:
        WRITERS[content](frame, path, suffix)


def _savez(path: str, arrays: Dict[str, Any]) -> None:
    with open(path, "wb") as file:  # a file object: numpy would add .npz to a name
        np.savez(file, **arrays)


def _required(frame: "Frame", content: str) -> Any:
    array = getattr(frame, content)
    if array is None:
        raise WrongStateError("Frame.save", "the frame has no %s%s" % (content, {
            "image": " (the capture took none: enable_2d_in_capture was off)",
            "normals": " (the settings asked for none: calc_normal)",
            "correspondence": " (X2 captures have one)"}.get(content, "")))
    return array


def _points(frame: "Frame", path: str, suffix: str) -> None:
    image = frame.camera_image(frame.info.camera)
    same_size = image is not None and image.size == frame.point_map.size
    frame.point_map.save(path, image if same_size else None)


def _image(frame: "Frame", path: str, suffix: str) -> None:
    _required(frame, "image")
    image = frame.camera_image(frame.info.camera)
    assert image is not None
    image.save(path)


def _depth(frame: "Frame", path: str, suffix: str) -> None:
    as_float = suffix in (".tif", ".tiff")
    core = frame._core
    if core is not None and core.save_depth(frame, path, as_float):
        return
    # The camera holds a later capture by now: the frame's own copy, through Pillow.
    depth = _required(frame, "depth")
    try:
        from PIL import Image as PillowImage
    except ImportError:
        raise ImportError("saving the depth of a frame after its camera captured again needs Pillow "
                          "(pip install pillow); or save it as .npy") from None
    if as_float:
        picture = PillowImage.fromarray(depth.astype(np.float32), mode="F")
        write_whole(path, lambda temporary: picture.save(temporary, format="TIFF"), "Frame.save")
    else:
        whole = np.clip(np.rint(depth), 0, 65535).astype(np.uint16)
        picture = PillowImage.fromarray(whole, mode="I;16")
        write_whole(path, lambda temporary: picture.save(temporary, format="PNG"), "Frame.save")


WRITERS: Dict[str, Callable[["Frame", str, str], None]] = {"points": _points, "image": _image, "depth": _depth}
