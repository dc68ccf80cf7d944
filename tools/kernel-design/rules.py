"""Checks of the stored data rules, run on the written files."""

import os

import numpy as np

import digital
import layout


def load_tables(directory):
    tables = {}
    for name in layout.TABLE_ORDER:
        path = os.path.join(directory, name + ".bin")
        dtype = "<u1" if "Bounds" in name else "<f8"
        tables[name] = np.fromfile(path, dtype=dtype)
    return tables


def band_view(band, tables, fs):
    table = tables[band.table_symbol(fs)].reshape(band.entry_count, band.point_count - 1, 2,
                                                 band.section_count, 5)
    flags = tables[band.bounds_symbol(fs)].reshape(band.entry_count, band.point_count - 1)
    return table, flags


def _stable(rows):
    a1, a2 = rows[..., 3], rows[..., 4]
    return (np.abs(a2) < 1.0) & (np.abs(a1) < 1.0 + a2)


def check_band(band, table, flags):
    """Returns a list of violated rules (empty when the band keeps every rule)."""
    problems = []
    if np.any(flags[:, 0] != 0):
        problems.append("flag 0 set")
    if band.name == "hf" and np.any(flags != 0):
        problems.append("HF flag set")
    for j in range(1, band.point_count - 1):
        same = np.all(table[:, j - 1, 1] == table[:, j, 0], axis=(1, 2))
        if np.any(~same & (flags[:, j] == 0)):
            problems.append(f"rows differ at unflagged boundary {j}")
    if not np.all(_stable(table)):
        problems.append("unstable row")
    mid = table[:, :, 0] + 0.5 * (table[:, :, 1] - table[:, :, 0])
    if not np.all(_stable(mid)):
        problems.append("unstable blend")
    if not np.all(table[:, :, :, 0, 0] < 0):
        problems.append("row does not invert")
    if band.name == "hf":
        centre = table[:, band.centre_point(), 0]
        num, den = centre[:, :, 0:3], np.concatenate([np.ones(centre.shape[:2] + (1,)), centre[:, :, 3:5]], axis=2)
        if not np.all(np.all(num == den, axis=2) | np.all(num == -den, axis=2)):
            problems.append("HF centre row not a pure inversion")
        exact = np.vectorize(digital.exact_product_coefficient)(centre[:, :, 3:5])
        if np.any(exact != centre[:, :, 3:5]):
            problems.append("HF centre denominators not exact in products with floats")
    return problems


HIGH_PASS_NUMERATORS = np.array([[1.0, -2.0, 1.0], [1.0, -2.0, 1.0], [1.0, -1.0, 0.0]])


def check_fitted_filter(name, rows):
    """A fitted high-pass or low-pass table: stable, not inverting, and for the high-pass
    the printed rows' structure (zeros at DC, a first-order last section)."""
    problems = []
    if not np.all(_stable(rows)):
        problems.append("unstable row")
    if not np.all(rows[:, 0, 0] > 0):
        problems.append("row inverts")
    if name.startswith("hp"):
        scaled = rows[:, :, 0:3] / rows[:, :, 0:1]
        if not np.all(scaled == HIGH_PASS_NUMERATORS) or np.any(rows[:, 2, 4] != 0.0):
            problems.append("high-pass zeros not at DC or last section not first order")
    return problems


def check_all(directory):
    tables = load_tables(directory)
    problems = []
    printed = layout.fixed_tables()
    for name, data in printed.items():
        if not np.array_equal(tables[name], data.ravel()):
            problems.append(f"{name} differs from the printed values")
    for fs in layout.RATES:
        for name, sections in ((f"hpTable{layout.rate_tag(fs)}", 3), (f"lpTable{layout.rate_tag(fs)}", 2)):
            if name not in printed:
                rows = tables[name].reshape(6, sections, 5)
                problems += [f"{name}: {p}" for p in check_fitted_filter(name, rows)]
    for band in layout.BANDS:
        for fs in layout.RATES:
            table, flags = band_view(band, tables, fs)
            problems += [f"{band.table_symbol(fs)}: {p}" for p in check_band(band, table, flags)]
    return problems
