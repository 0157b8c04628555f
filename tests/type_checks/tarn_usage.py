"""Uses of tarn that its types must accept, with the types they must give,
and misuses they must refuse. Checked by mypy (make test-types), never run;
each refused line carries `type: ignore[code]`, which strict mode reports
once it is no longer needed."""
from pathlib import Path
from typing import List, Optional, Tuple

import numpy as np
from numpy.typing import NDArray
from typing_extensions import assert_type

import tarn


def session() -> None:
    with tarn.Library() as library:
        assert_type(library.devices(), List[tarn.Device])
        with library.camera("TSU1280-20417", mode="x1") as camera:
            settings = tarn.X1Settings(exposure_time_3d=20, capture_mode=tarn.CaptureMode.FAST)
            assert_type(settings.hdr_exposure_time_content, Tuple[int, int, int])
            with camera.capture(settings, keep=("depth",)) as frame:
                assert_type(frame.points, NDArray[np.float64])
                assert_type(frame.image, Optional[NDArray[np.uint8]])
                assert_type(frame.depth, NDArray[np.float64])
                assert_type(frame.info.timestamp, float)
                assert_type(frame.camera_image("right"), Optional[tarn.Image])
                frame.save(Path("scan.ply"))
                frame.save(42)  # type: ignore[arg-type]  # not a path
            for streamed in camera.stream(settings, count=3, when_full="drop_oldest"):
                assert_type(streamed, tarn.Frame)
            tarn.X1Settings(exposure_time_3d="20")  # type: ignore[arg-type]  # an int field
            settings.exposure = 5  # type: ignore[attr-defined]  # no such field
