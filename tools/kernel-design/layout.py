"""The stored table layout: bands, axes, packing and files."""

import math
import os

import numpy as np

from fixed_filters import FIXED_TABLES


class Band:
    def __init__(self, name, entry_count, point_count, section_count, warped, subsonic):
        self.name = name
        self.entry_count = entry_count
        self.point_count = point_count
        self.section_count = section_count
        self.warped = warped
        self.subsonic = subsonic

    def table_symbol(self, rate):
        return f"{self.name}Table{rate_tag(rate)}"

    def bounds_symbol(self, rate):
        return f"{self.name}Bounds{rate_tag(rate)}"

    def positions(self):
        """Gain position of every point of the control axis."""
        k = np.arange(self.point_count)
        x = k / (self.point_count - 1)
        if self.warped:
            return (1.0 - np.cos(math.pi * x)) / 2.0
        return x

    def centre_point(self):
        return (self.point_count - 1) // 2


BANDS = [
    Band("hf", 11, 129, 2, False, False),
    Band("hm", 21, 65, 4, True, True),
    Band("lm", 21, 65, 4, True, True),
    Band("lf", 11, 65, 6, True, True),
]
BAND_BY_NAME = {band.name: band for band in BANDS}
RATES = [44100.0, 48000.0]

# Every table in the order the library lays them out.
TABLE_ORDER = [
    "hpTable44k", "hpTable48k", "lpTable44k", "lpTable48k",
    "hfTable44k", "hfTable48k", "hfBounds44k", "hfBounds48k",
    "hmTable44k", "hmTable48k", "lmTable44k", "lmTable48k",
    "lfTable44k", "lfTable48k", "hmBounds44k", "hmBounds48k",
    "lmBounds44k", "lmBounds48k", "lfBounds44k", "lfBounds48k",
]
TOTAL_BYTES = 2_858_720


def rate_tag(rate):
    return "44k" if rate == 44100.0 else "48k"


def pack_band(band, rows_per_entry):
    """rows_per_entry[e][k]: (upper, lower) rows of point k: the end of segment k - 1 and
    the start of segment k, the same row unless the sections are re-assigned there."""
    table = np.empty((band.entry_count, band.point_count - 1, 2, band.section_count, 5))
    for e, rows in enumerate(rows_per_entry):
        for seg in range(band.point_count - 1):
            table[e, seg, 0] = rows[seg][1]
            table[e, seg, 1] = rows[seg + 1][0]
    return table


def boundary_flags(band, table):
    """A flag wherever the rows meeting at a boundary differ (never at boundary 0)."""
    flags = np.zeros((band.entry_count, band.point_count - 1), dtype=np.uint8)
    for j in range(1, band.point_count - 1):
        flags[:, j] = np.any(table[:, j - 1, 1] != table[:, j, 0], axis=(1, 2))
    return flags


def fixed_tables():
    return {name: np.array([[[float(c) for c in sec] for sec in row] for row in rows])
            for name, rows in FIXED_TABLES.items()}


def write_tables(directory, tables):
    os.makedirs(directory, exist_ok=True)
    total = 0
    for name in TABLE_ORDER:
        data = tables[name]
        dtype = "<u1" if "Bounds" in name else "<f8"
        blob = np.ascontiguousarray(data, dtype=dtype).tobytes()
        with open(os.path.join(directory, name + ".bin"), "wb") as f:
            f.write(blob)
        total += len(blob)
    if total != TOTAL_BYTES:
        raise RuntimeError(f"tables hold {total} bytes, expected {TOTAL_BYTES}")
    return total
