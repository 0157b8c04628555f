"""Images: creation, the pixel view, files, cloning and destruction."""
import numpy as np
import pytest
from PIL import Image as PILImage

import PyTarn
import simulator
from tarn_constants import INVALID_HANDLE, INVALID_ARGUMENT, NOT_FOUND, FORMAT_ERROR


TYPES = [  # (member, name, bytes a pixel, view shape of a 640 x 480 image)
    (PyTarn.Mono8, "Mono8", 1, (480, 640)),
    (PyTarn.RGB8, "RGB8", 3, (480, 640, 3)),
    (PyTarn.BGR8, "BGR8", 3, (480, 640, 3)),
]


def test_type_names_and_pixel_sizes():
    assert PyTarn.ImageTypeToString(getattr(PyTarn.ImageTypeEnum, "None")) == "None"
    assert PyTarn.ImageTypeGetPixelSize(getattr(PyTarn.ImageTypeEnum, "None")) == 0
    for member, name, pixel_size, _ in TYPES:
        assert PyTarn.ImageTypeToString(member) == name
        assert PyTarn.ImageTypeGetPixelSize(member) == pixel_size
    with pytest.raises(TypeError):
        PyTarn.ImageTypeGetPixelSize(1)


@pytest.mark.parametrize("member, name, pixel_size, shape", TYPES)
def test_pixels_are_viewed_in_place(member, name, pixel_size, shape):
    image = PyTarn.ImageCreate(member, PyTarn.Size(640, 480))
    try:
        view = memoryview(image)
        assert (view.format, view.itemsize, view.shape, view.readonly) == ("B", 1, shape, False)
        assert view.strides == ((640 * pixel_size, 1) if pixel_size == 1 else (640 * 3, 3, 1))
        pixels = np.asarray(image)
        assert not pixels.any()  # new images start black
        pixels[10, 20] = 200
        assert np.asarray(image)[10, 20].tolist() == pixels[10, 20].tolist()  # the same memory again
        assert image.GetType() == member and image.GetSize().width == 640
    finally:
        PyTarn.ImageDestroy(image)


def test_empty_and_typeless_images_export_no_memory():
    view = memoryview(PyTarn.Image())
    assert (view.nbytes, view.ndim) == (0, 0)
    assert np.asarray(PyTarn.Image()).nbytes == 0


@pytest.mark.parametrize("member, size", [
    (PyTarn.Mono8, (0, 0)), (PyTarn.Mono8, (-1, 5)), (PyTarn.BGR8, (100000, 100000)),
    (PyTarn.BGR8, (2**31 - 1, 2)), (getattr(PyTarn.ImageTypeEnum, "None"), (8, 8)),
])
def test_impossible_images_are_refused(sim, member, size):
    image = PyTarn.ImageCreate(member, PyTarn.Size(*size))
    assert not image.IsValid()
    assert PyTarn.GetLastError() == INVALID_ARGUMENT


def pattern(shape):
    return (np.arange(np.prod(shape), dtype=np.uint32) * 7 % 251).astype(np.uint8).reshape(shape)


@pytest.mark.parametrize("extension", [".png", ".bmp", ".pgm", ".PNG"])
@pytest.mark.parametrize("member", [PyTarn.Mono8, PyTarn.BGR8, PyTarn.RGB8])
def test_files_round_trip_and_open_elsewhere(tmp_path, extension, member):
    if extension == ".pgm" and member != PyTarn.Mono8:
        extension = ".ppm"
    image = PyTarn.ImageCreate(member, PyTarn.Size(33, 17))
    pixels = np.asarray(image)
    pixels[...] = pattern(pixels.shape)
    path = str(tmp_path / ("picture" + extension))
    try:
        assert image.SaveImage(path)
        loaded = PyTarn.Image.CreateFromFile(path)
        assert loaded.IsValid()
        # Colour files load in the cameras' order, BGR.
        expected = pixels[..., ::-1] if member == PyTarn.RGB8 else pixels
        assert loaded.GetType() == (PyTarn.Mono8 if member == PyTarn.Mono8 else PyTarn.BGR8)
        assert np.array_equal(np.asarray(loaded), expected)
        other = np.asarray(PILImage.open(path))  # an independent reader sees RGB
        rgb = pixels if member != PyTarn.BGR8 else pixels[..., ::-1]
        assert np.array_equal(other, rgb)
        PyTarn.ImageDestroy(loaded)
    finally:
        PyTarn.ImageDestroy(image)


def test_files_written_elsewhere_load(tmp_path):
    rgba = np.dstack([pattern((20, 30)), pattern((20, 30))[::-1], np.full((20, 30), 9, np.uint8),
                      np.full((20, 30), 128, np.uint8)])
    path = str(tmp_path / "rgba.png")
    PILImage.fromarray(rgba, "RGBA").save(path)
    image = PyTarn.Image.CreateFromFile(path)
    assert np.array_equal(np.asarray(image), rgba[..., 2::-1])  # alpha dropped, BGR order
    PyTarn.ImageDestroy(image)


@pytest.mark.parametrize("name, content, code", [
    ("missing.png", None, NOT_FOUND),
    ("picture.xyz", b"whatever", FORMAT_ERROR),
    ("empty.png", b"", FORMAT_ERROR),
    ("garbage.png", b"\x89PNG\r\n\x1a\n" + b"\x00" * 40, FORMAT_ERROR),
    ("text.bmp", b"this is not a bitmap at all", FORMAT_ERROR),
])
def test_unreadable_files_fail_cleanly(sim, tmp_path, name, content, code):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    image = PyTarn.Image.CreateFromFile(str(path))
    assert not image.IsValid()
    assert PyTarn.GetLastError() == code and name in PyTarn.GetLastErrorMessage()


def test_truncated_png_fails_cleanly(sim, tmp_path):
    source = PyTarn.ImageCreate(PyTarn.BGR8, PyTarn.Size(64, 64))
    np.asarray(source)[...] = pattern((64, 64, 3))
    path = tmp_path / "whole.png"
    assert source.SaveImage(str(path))
    PyTarn.ImageDestroy(source)
    data = path.read_bytes()
    for cut in (8, 33, len(data) // 2, len(data) - 12):
        (tmp_path / "cut.png").write_bytes(data[:cut])
        assert not PyTarn.Image.CreateFromFile(str(tmp_path / "cut.png")).IsValid(), cut
        assert PyTarn.GetLastError() == FORMAT_ERROR


def test_saving_to_an_unknown_format_or_nowhere_fails(sim, tmp_path):
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(4, 4))
    assert image.SaveImage(str(tmp_path / "picture.tiff2")) is False
    assert PyTarn.GetLastError() == FORMAT_ERROR
    assert image.SaveImage(str(tmp_path / "no" / "such" / "dir.png")) is False
    with sim.recording() as calls:
        assert image.SaveImage(None) is False
        assert not PyTarn.Image.CreateFromFile(None).IsValid()
    assert [args["filename"] for args in sim.calls("Image::SaveImage", calls)] == [None]
    assert [args["filename"] for args in sim.calls("Image::CreateFromFile", calls)] == [None]
    with pytest.raises(ValueError):
        image.SaveImage(str(tmp_path / "a.png") + "\0.txt")
    PyTarn.ImageDestroy(image)


def test_clone_copies_the_pixels():
    image = PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(8, 8))
    np.asarray(image)[...] = 5
    copy = image.Clone()
    np.asarray(image)[...] = 9
    assert np.asarray(copy).max() == 5 and copy.GetSize().height == 8
    PyTarn.ImageDestroy(image)
    PyTarn.ImageDestroy(copy)


def test_destroy_flags_and_afterwards(sim):
    images = [PyTarn.ImageCreate(PyTarn.Mono8, PyTarn.Size(8, 8)) for _ in range(3)]
    with sim.recording() as calls:
        PyTarn.ImageDestroy(images[0])
        PyTarn.ImageDestroy(img=images[1], no_reuse=False)
        PyTarn.Image.Destroy(images[2])
    assert [args["no_reuse"] for args in sim.calls("Image::Destroy", calls)] == [True, False, True]
    assert all(call["gil"] is False for call in calls)
    for image in images:
        assert image.IsValid() is False
        assert memoryview(image).nbytes == 0  # nothing left to view
    PyTarn.ImageDestroy(images[0])  # a second destroy is reported, not fatal
    assert PyTarn.GetLastError() == INVALID_HANDLE


def test_signatures_and_docstring():
    assert PyTarn.ImageDestroy.__doc__ == (
        "ImageDestroy(img: Tarn::Image, no_reuse: bool = True) -> None\n\nDestroy the image\n")
    assert PyTarn.ImageCreate.__doc__.startswith(
        "ImageCreate(arg0: PyTarn.ImageTypeEnum, arg1: PyTarn.Size) -> Tarn::Image")
