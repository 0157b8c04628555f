"""Named starting points for capture settings, each with what it trades.
X1Settings.preset(name) and X2Settings.preset(name) apply them; fields a
preset does not name keep the record's defaults."""
from typing import Any, Dict, Mapping, NamedTuple


class Preset(NamedTuple):
    """A preset: what it trades, the fields it sets in both modes, and those
    it sets in one mode only."""
    summary: str
    both: Mapping[str, Any]
    x1_only: Mapping[str, Any] = {}
    x2_only: Mapping[str, Any] = {}

    def changes(self, mode: str) -> Dict[str, Any]:
        """The fields this preset sets for a mode ("x1" or "x2")."""
        return dict(self.both, **(self.x1_only if mode == "x1" else self.x2_only))


PRESETS: Dict[str, Preset] = {
    "default": Preset("the module's defaults: Normal mode (12 patterns), 11 ms exposure, no filters", {}),
    "fast": Preset(
        "Fast mode (8 patterns): about two thirds of Normal's capture time, for 1.6 times its depth noise",
        {"capture_mode": "Fast"}),
    "quality": Preset(
        "Ultra mode (24 patterns), two scans averaged: about four times Normal's capture time, for less than half "
        "its depth noise",
        {"capture_mode": "Ultra", "scan_times": 2}),
    "hdr": Preset(
        "three exposures (5, 15 and 45 ms), each pixel from the one that measured it best: dark and shiny parts "
        "together, for about three times the capture time",
        {"hdr_exposure_times": 3, "hdr_exposure_time_content": [5, 15, 45]}),
    "clean": Preset(
        "filters against stray points (low confidence, outliers, mixed pixels at edges, small clusters): a cleaner "
        "cloud, for fewer points on edges, steep and dark surfaces",
        {"confidence_threshold": 0.3, "noise_removal_point_number": 100},
        x1_only={"phase_filter_range": 50, "filter_range": 10},
        x2_only={"edge_noise_reduction_threshold": 5}),
}
