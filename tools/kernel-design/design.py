#!/usr/bin/python3
"""Designs the equaliser's stored coefficient tables and writes them.

Run from anywhere: /usr/bin/python3 tools/kernel-design/design.py
Writes kernels/tables/*.bin (native little-endian) of the repository.
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import curves  # noqa: E402
import digital  # noqa: E402
import layout  # noqa: E402

REPO = os.path.normpath(os.path.join(HERE, "..", ".."))


def fixed_section(entry, fs):
    """The entry's fixed section: sub-sonic roll-off carrying the broadband gain."""
    if entry.subsonic_hz is None:
        return None
    section = digital.first_order_highpass(entry.subsonic_hz, fs)
    section[:3] *= 10 ** (entry.broadband_db / 20)
    return section


def bilinear_point(entry, p, fs, fixed, exact_denominators):
    sections, gain = [], 1.0
    for analog in entry.sections(p):
        b, a = digital.bilinear(analog, fs)
        if exact_denominators:
            a = np.array([1.0] + [digital.exact_product_coefficient(c) for c in a[1:]])
        gain *= b[0]
        sections.append((b / b[0], a))
    return digital.DigitalPoint(fixed, sections, gain)


def flat_point(like):
    """The centre of a mirrored entry: every numerator equals its denominator."""
    return digital.DigitalPoint(like.fixed, [(d.copy(), d.copy()) for _, d in like.sections], 1.0)


def design_entry(band, entry, fs):
    positions = band.positions()
    n = band.point_count
    fixed = fixed_section(entry, fs)
    if entry.kind in ("inverter", "fixed"):
        return [digital.DigitalPoint(fixed, [], 1.0)] * n
    exact = band.name == "hf"
    if entry.kind == "bell":
        return [bilinear_point(entry, p, fs, fixed, exact) for p in positions]
    mid = band.centre_point()
    points = [None] * n
    for k in range(mid + 1, n):
        points[k] = bilinear_point(entry, positions[k], fs, fixed, exact)
    points[mid] = flat_point(points[mid + 1])
    for k in range(mid):
        points[k] = points[n - 1 - k].reciprocal()
    return points


def design_band(band, entries, fs):
    return [[pt.row(band.section_count) for pt in design_entry(band, e, fs)] for e in entries]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(REPO, "kernels", "tables"))
    args = parser.parse_args()

    bands = curves.all_bands()
    tables = layout.fixed_tables()
    for band in layout.BANDS:
        for fs in layout.RATES:
            rows = design_band(band, bands[band.name], fs)
            table = layout.pack_band(band, rows)
            tables[band.table_symbol(fs)] = table
            tables[band.bounds_symbol(fs)] = layout.boundary_flags(band, table)
    total = layout.write_tables(args.out, tables)
    print(f"wrote {total} bytes to {args.out}")


if __name__ == "__main__":
    main()
