"""Least-squares fit of biquad cascades to a log-magnitude target.

Each fitted section is (1 + c1 z^-1 + c2 z^-2) / (1 + a1 z^-1 + a2 z^-2). Every
free polynomial is parametrised inside the stability triangle,
    c2 = tanh(u),  c1 = (1 + c2) tanh(v),
so each row, and every blend of two rows whose sections correspond, is stable
(the triangle is convex). A fit either frees numerators and denominators
together (the first point of a walk) or one side only, with the other held.
"""

import math

import numpy as np
from scipy.optimize import least_squares

DB = 20.0 / math.log(10.0)


# Roots stay this far inside the triangle's edges, so that no stored
# coefficient lands on the edge when a fit drives a root towards z = +-1.
EDGE = 1.0 - 1e-7


def to_params(poly):
    """(1, c1, c2) inside the triangle -> (u, v)."""
    c1, c2 = float(poly[1]), float(poly[2])
    limit = EDGE * (1 - 1e-9)
    c2 = min(max(c2 / EDGE, -limit), limit) * EDGE
    t = min(max(c1 / ((1 + c2) * EDGE), -limit), limit)
    return [math.atanh(c2 / EDGE), math.atanh(t)]


def from_params(u, v):
    c2 = EDGE * math.tanh(u)
    return np.array([1.0, (1 + c2) * EDGE * math.tanh(v), c2])


def grid(fs, count=240, top_count=8, top_weight=0.15):
    """Frequencies and weights: a log grid over 10 Hz .. 20 kHz, light points to 0.97 Nyquist."""
    f = np.geomspace(10.0, 20000.0, count)
    w = np.ones_like(f)
    top = np.linspace(20000.0, 0.97 * fs / 2, top_count + 1)[1:]
    return np.concatenate([f, top]), np.concatenate([w, np.full(top_count, top_weight)])


class Problem:
    """Fit of n sections; free is 'both', 'num' or 'den'; held polynomials are fixed."""

    def __init__(self, f, weights, fs, target_db, free, held):
        z1 = np.exp(-2j * math.pi * f / fs)
        self.z1, self.z2 = z1, z1 * z1
        self.w = weights
        self.target = target_db
        self.free = free
        self.held = held  # list of polynomials of the side that is not fitted

    def unpack(self, x, n):
        gain = x[0]
        polys = []
        k = 1
        for _ in range(n):
            if self.free == "both":
                polys.append((from_params(x[k], x[k + 1]), from_params(x[k + 2], x[k + 3])))
                k += 4
            else:
                polys.append(from_params(x[k], x[k + 1]))
                k += 2
        return gain, polys

    def _terms(self, poly):
        return poly[0] + poly[1] * self.z1 + poly[2] * self.z2

    def residual_and_jacobian(self, x, n):
        gain, polys = self.unpack(x, n)
        logmag = np.full(self.z1.shape, gain)
        cols = [np.ones_like(self.z1.real)]
        for i in range(n):
            if self.free == "both":
                pairs = [(polys[i][0], +1.0, x[1 + 4 * i], x[2 + 4 * i]),
                         (polys[i][1], -1.0, x[3 + 4 * i], x[4 + 4 * i])]
            else:
                sign = 1.0 if self.free == "num" else -1.0
                pairs = [(polys[i], sign, x[1 + 2 * i], x[2 + 2 * i])]
                held = self.held[i]
                logmag += -sign * np.log(np.abs(self._terms(held)))
            for poly, sign, u, v in pairs:
                val = self._terms(poly)
                logmag += sign * np.log(np.abs(val))
                d1 = np.real(self.z1 / val)
                d2 = np.real(self.z2 / val)
                c2 = poly[2]
                tu, tv = math.tanh(u), math.tanh(v)
                dc2_du = EDGE * (1 - tu * tu)
                dc1_du = EDGE * tv * dc2_du
                dc1_dv = (1 + c2) * EDGE * (1 - tv * tv)
                cols.append(sign * (d1 * dc1_du + d2 * dc2_du))
                cols.append(sign * (d1 * dc1_dv))
        r = self.w * (DB * logmag - self.target)
        jac = (DB * self.w)[:, None] * np.stack(cols, axis=1)
        return r, jac

    def solve(self, x0, n, anchor=0.0):
        """Least squares from x0. A non-zero anchor also pulls the parameters towards x0,
        which pins the directions the response hardly depends on (a spare zero
        shadowing a spare pole), so that neighbouring solutions stay neighbours."""
        x0 = np.asarray(x0, float)

        def res(x):
            r = self.residual_and_jacobian(x, n)[0]
            return np.concatenate([r, anchor * (x - x0)]) if anchor else r

        def jac(x):
            j = self.residual_and_jacobian(x, n)[1]
            return np.vstack([j, anchor * np.eye(len(x))]) if anchor else j
        sol = least_squares(res, x0, jac=jac, method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=4000)
        return sol.x


def pack(gain_log, polys_or_pairs, free):
    x = [gain_log]
    for item in polys_or_pairs:
        if free == "both":
            x += to_params(item[0]) + to_params(item[1])
        else:
            x += to_params(item)
    return np.array(x)


def section_roots(polys):
    roots = []
    for p in polys:
        roots.extend(np.roots(p))
    return np.array(roots, dtype=complex)


def _units(roots):
    """Real roots one by one, complex roots as conjugate pairs."""
    real = [r.real for r in roots if abs(r.imag) <= 1e-12 * max(1.0, abs(r))]
    upper = [r for r in roots if r.imag > 1e-12 * max(1.0, abs(r))]
    return real, upper


def pairings(polys):
    """Every way of sharing the roots of the polynomials among the same number of sections."""
    n = len(polys)
    real, upper = _units(section_roots(polys))
    results = []

    def place(i, real_left, upper_left, acc):
        if i == n:
            results.append(acc)
            return
        for j, c in enumerate(upper_left):
            place(i + 1, real_left, upper_left[:j] + upper_left[j + 1:],
                  acc + [np.array([1.0, -2 * c.real, abs(c) ** 2])])
        for a in range(len(real_left)):
            for b in range(a + 1, len(real_left)):
                r1, r2 = real_left[a], real_left[b]
                rest = [r for k, r in enumerate(real_left) if k not in (a, b)]
                place(i + 1, rest, upper_left, acc + [np.array([1.0, -(r1 + r2), r1 * r2])])

    place(0, real, upper, [])
    return results


def same_assignment(a, b, tol=1e-9):
    return all(np.allclose(p, q, atol=tol, rtol=0) for p, q in zip(a, b))
