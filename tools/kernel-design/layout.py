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
# The rates with printed high-pass and low-pass rows come first; the others are
# designed here in full (fixed_fit.py).
PRINTED_RATES = [44100.0, 48000.0]
RATES = PRINTED_RATES + [88200.0, 96000.0]
RATE_TAGS = {44100.0: "44k", 48000.0: "48k", 88200.0: "88k", 96000.0: "96k"}


def rate_tag(rate):
    return RATE_TAGS[rate]


def _tables_of_rates(tags):
    """The twenty tables of two rates, in the order the library lays them out."""
    a, b = tags
    return [
        f"hpTable{a}", f"hpTable{b}", f"lpTable{a}", f"lpTable{b}",
        f"hfTable{a}", f"hfTable{b}", f"hfBounds{a}", f"hfBounds{b}",
        f"hmTable{a}", f"hmTable{b}", f"lmTable{a}", f"lmTable{b}",
        f"lfTable{a}", f"lfTable{b}", f"hmBounds{a}", f"hmBounds{b}",
        f"lmBounds{a}", f"lmBounds{b}", f"lfBounds{a}", f"lfBounds{b}",
    ]


# Every table in the order the library lays them out: the 44.1 and 48 kHz tables as
# they always were, then the 88.2 and 96 kHz tables in the same pattern.
TABLE_ORDER = _tables_of_rates(("44k", "48k")) + _tables_of_rates(("88k", "96k"))
BYTES_PER_TWO_RATES = 2_858_720
TOTAL_BYTES = 2 * BYTES_PER_TWO_RATES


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
