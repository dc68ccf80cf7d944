"""Digital biquad rows: representation, responses, stability and the bilinear map."""

import math

import numpy as np

IDENTITY = (np.array([1.0, 0.0, 0.0]), np.array([1.0, 0.0, 0.0]))


class DigitalPoint:
    """One stored curve: a fixed section, variable sections and the variable part's gain.

    Each variable section is (num, den), both monic: (1, c1, c2) and (1, a1, a2).
    The stored row puts gain, sign and the fixed section's scale into the
    numerator of the first section, so that the row inverts the signal.
    """

    def __init__(self, fixed, sections, gain):
        self.fixed = fixed
        self.sections = [(np.asarray(n, float), np.asarray(d, float)) for n, d in sections]
        self.gain = float(gain)

    def reciprocal(self):
        return DigitalPoint(self.fixed, [(d, n) for n, d in self.sections], 1.0 / self.gain)

    def row(self, section_count):
        rows = []
        if self.fixed is not None:
            rows.append(np.array(self.fixed, float))
        for n, d in self.sections:
            rows.append(np.concatenate([n, d[1:]]))
        while len(rows) < section_count:
            rows.append(np.concatenate([IDENTITY[0], IDENTITY[1][1:]]))
        if len(rows) != section_count:
            raise ValueError(f"{len(rows)} sections do not fit in {section_count}")
        rows[0] = rows[0].copy()
        rows[0][:3] *= -self.gain
        return np.array(rows)


def row_response(row, f, fs):
    """Complex response of a stored row (sections x 5) at frequencies f."""
    z1 = np.exp(-2j * math.pi * np.asarray(f, float) / fs)
    z2 = z1 * z1
    h = np.ones_like(z1)
    for b0, b1, b2, a1, a2 in np.asarray(row, float):
        h = h * (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)
    return h


def bilinear(section, fs):
    """Bilinear map of an analog section, pinned at its natural frequency."""
    w = section.warp_frequency()
    k = w / math.tan(w / (2 * fs)) if w / (2 * fs) < math.pi / 2 * 0.999 else 2 * fs

    def map_poly(p):
        c2, c1, c0 = p
        return np.array([c2 * k * k + c1 * k + c0, 2 * c0 - 2 * c2 * k * k, c2 * k * k - c1 * k + c0])

    b = map_poly(section.num)
    a = map_poly(section.den)
    return b / a[0], a / a[0]


def first_order_highpass(fc, fs):
    """Bilinear first-order high-pass: (b0, b1, 0, a1, 0)."""
    k = math.tan(math.pi * fc / fs)
    b0 = 1.0 / (1.0 + k)
    return np.array([b0, -b0, 0.0, (k - 1.0) / (k + 1.0), 0.0])


def exact_product_coefficient(x):
    """x rounded to 28 significant bits, so x times any float is exact in double."""
    if x == 0.0:
        return 0.0
    m, e = math.frexp(x)
    return math.ldexp(round(m * (1 << 28)) / (1 << 28), e)
