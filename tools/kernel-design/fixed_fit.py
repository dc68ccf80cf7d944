"""High-pass and low-pass rows for the rates without printed rows.

Each entry is fitted to the 48 kHz entry's magnitude over 10 Hz .. 20 kHz, keeping its
structure: every section keeps the order of its 48 kHz counterpart, the high-pass
sections keep their zeros at DC, and every fitted polynomial stays stable (so the
low-pass zeros stay minimum phase, as in the printed rows). The fit starts from the
48 kHz row carried over by bilinear maps (48 kHz -> s -> the new rate).
"""

import math

import numpy as np
from scipy.optimize import least_squares

import digital
import fit
from fixed_filters import FIXED_TABLES
from layout import rate_tag

REFERENCE_RATE = 48000.0
# Per section, how its numerator and denominator are fitted (see Shape).
HIGH_PASS_KINDS = [("held", "s")] * 3
LOW_PASS_KINDS = [("z", "z")] * 2
GRID = np.geomspace(10.0, 20000.0, 400)


def _order(poly):
    return 2 if poly[2] != 0.0 else 1


def to_analog(poly, fs):
    """A polynomial in z^-1 at rate fs as the analog polynomial the bilinear map takes
    to it, highest power first (times (c + s)^order, c = 2 fs)."""
    c = 2.0 * fs
    p0, p1, p2 = poly
    if _order(poly) == 1:
        return np.array([p0 - p1, c * (p0 + p1)])
    return np.array([p0 - p1 + p2, 2 * c * (p0 - p2), c * c * (p0 + p1 + p2)])


def to_digital(analog, fs):
    """Bilinear map (s = c (1 - z^-1) / (1 + z^-1), c = 2 fs) of an analog polynomial."""
    c = 2.0 * fs
    if len(analog) == 2:
        a1, a0 = analog
        return np.array([a1 * c + a0, a0 - a1 * c, 0.0])
    a2, a1, a0 = analog
    return np.array([a2 * c * c + a1 * c + a0, 2 * a0 - 2 * a2 * c * c, a2 * c * c - a1 * c + a0])


class Shape:
    """How each polynomial of a row is fitted: "held" as it starts; "z": free inside the
    stability triangle (zeros and poles well away from z = 1); "s": an analog
    polynomial with positive coefficients, mapped bilinearly (the high-pass poles, which
    sit closer to z = 1 than the triangle's margin allows)."""

    def __init__(self, polys, kinds, fs):
        self.fs = fs
        self.polys = [[(kind, _order(p), p) for kind, p in zip(section_kinds, pair)]
                      for pair, section_kinds in zip(polys, kinds)]

    def start(self, gain):
        x = [math.log(gain)]
        for pair in self.polys:
            for kind, order, p in pair:
                if kind == "s":
                    analog = to_analog(p, self.fs)
                    x += list(np.log(analog[1:] / analog[0]))
                elif kind == "z" and order == 2:
                    x += fit.to_params(p)
                elif kind == "z":
                    x.append(math.atanh(p[1] / fit.EDGE))
        return np.array(x)

    def unpack(self, x):
        k, polys = 1, []
        for pair in self.polys:
            out = []
            for kind, order, held in pair:
                if kind == "s":
                    d = to_digital(np.concatenate([[1.0], np.exp(x[k:k + order])]), self.fs)
                    out.append(d / d[0])
                elif kind == "z" and order == 2:
                    out.append(fit.from_params(x[k], x[k + 1]))
                elif kind == "z":
                    out.append(np.array([1.0, fit.EDGE * math.tanh(x[k]), 0.0]))
                else:
                    out.append(held)
                k += 0 if kind == "held" else order
            polys.append(tuple(out))
        return math.exp(x[0]), polys


def to_row(gain, polys):
    row = np.array([np.concatenate([num, den[1:]]) for num, den in polys])
    row[0, :3] *= gain
    return row


def fitted_row(reference, fs, kinds):
    """One entry at rate fs, fitted to the 48 kHz row `reference` (sections x 5)."""
    target = digital_db(reference, GRID, REFERENCE_RATE)
    start, gain = [], 1.0
    for b0, b1, b2, a1, a2 in reference:
        num = to_digital(to_analog(np.array([b0, b1, b2]), REFERENCE_RATE), fs)
        den = to_digital(to_analog(np.array([1.0, a1, a2]), REFERENCE_RATE), fs)
        gain *= num[0] / den[0]
        start.append((num / num[0], den / den[0]))
    shape = Shape(start, kinds, fs)

    def residual(x):
        return digital_db(to_row(*shape.unpack(x)), GRID, fs) - target

    sol = least_squares(residual, shape.start(gain), method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                        max_nfev=20000)
    return to_row(*shape.unpack(sol.x))


def digital_db(row, f, fs):
    return 20.0 * np.log10(np.abs(digital.row_response(row, f, fs)))


def fitted_tables(rates):
    """{symbol: rows} of the high-pass and low-pass tables at the given rates."""
    tables = {}
    for name, kinds in (("hp", HIGH_PASS_KINDS), ("lp", LOW_PASS_KINDS)):
        reference = np.array(FIXED_TABLES[f"{name}Table48k"], float)
        for fs in rates:
            tables[f"{name}Table{rate_tag(fs)}"] = np.array([fitted_row(r, fs, kinds) for r in reference])
    return tables
