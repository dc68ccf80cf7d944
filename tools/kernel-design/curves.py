"""The intended curves of the four equaliser bands.

Every band entry is described here by an analog prototype: a broadband gain, an
optional sub-sonic roll-off, and a cascade of second-order sections in s whose
parameters follow the band's gain position p (0 = full cut, 0.5 = centre,
1 = full boost). The figures the curves are built from (readout rows, centre
frequencies, widths, plateaus, corner frequencies) are kept as data at the top
so the solver below and the report read the same numbers.
"""

import math

import numpy as np
from scipy.interpolate import PchipInterpolator
from scipy.optimize import brentq, least_squares

# --- Figures -----------------------------------------------------------------

# Readout rows: knob dB -10 .. +10 in 1 dB steps (21 values).
def _row(cut, boost):
    return np.array(cut + [0.0] + boost)

LF_READOUT = {
    "33 Hz": _row([-16.84, -12.82, -10.13, -8.11, -6.49, -5.12, -3.93, -2.86, -1.87, -0.92],
                  [0.92, 1.87, 2.86, 3.93, 5.12, 6.49, 8.11, 10.13, 12.82, 16.84]),
    "56 Hz": _row([-17.66, -13.59, -10.85, -8.76, -7.06, -5.61, -4.32, -3.16, -2.07, -1.02],
                  [1.02, 2.07, 3.16, 4.32, 5.61, 7.06, 8.76, 10.85, 13.59, 17.66]),
    "100 Hz": _row([-18.01, -13.92, -11.14, -9.03, -7.29, -5.81, -4.49, -3.28, -2.15, -1.06],
                   [1.06, 2.15, 3.28, 4.49, 5.81, 7.29, 9.03, 11.14, 13.92, 18.01]),
    "180 Hz": _row([-18.09, -14.00, -11.22, -9.09, -7.35, -5.86, -4.53, -3.31, -2.17, -1.07],
                   [1.07, 2.17, 3.31, 4.53, 5.86, 7.35, 9.09, 11.22, 14.00, 18.09]),
    "330 Hz": _row([-18.12, -14.03, -11.24, -9.11, -7.37, -5.87, -4.54, -3.32, -2.17, -1.08],
                   [1.08, 2.17, 3.32, 4.54, 5.87, 7.37, 9.11, 11.24, 14.03, 18.12]),
}

HF_READOUT = {
    "3.3 kHz": _row([-18.06, -14.01, -11.24, -9.12, -7.38, -5.88, -4.54, -3.32, -2.18, -1.08],
                    [1.08, 2.18, 3.32, 4.54, 5.88, 7.38, 9.12, 11.24, 14.01, 18.06]),
    "4.7 kHz": _row([-17.97, -13.98, -11.23, -9.11, -7.37, -5.87, -4.54, -3.32, -2.18, -1.08],
                    [1.08, 2.18, 3.32, 4.54, 5.87, 7.37, 9.11, 11.23, 13.98, 17.97]),
    "6.8 kHz": _row([-17.82, -13.92, -11.19, -9.09, -7.36, -5.86, -4.54, -3.32, -2.17, -1.08],
                    [1.08, 2.17, 3.32, 4.54, 5.86, 7.36, 9.09, 11.19, 13.92, 17.82]),
    "10 kHz": _row([-17.53, -13.80, -11.13, -9.05, -7.33, -5.85, -4.53, -3.31, -2.17, -1.07],
                   [1.07, 2.17, 3.31, 4.53, 5.85, 7.33, 9.05, 11.13, 13.80, 17.53]),
    "15 kHz": _row([-16.63, -13.41, -10.92, -8.92, -7.25, -5.79, -4.49, -3.28, -2.15, -1.07],
                   [1.07, 2.15, 3.28, 4.49, 5.79, 7.25, 8.92, 10.92, 13.41, 16.63]),
}

# Bell readout rows: boost rows for knob 0 .. +10, cut rows for knob -10 .. 0.
BELL_BOOST_ROWS = {
    "B1": [0.18, 1.01, 1.95, 2.92, 3.91, 4.96, 6.07, 7.27, 8.59, 10.07, 11.78],
    "B2": [0.18, 1.03, 1.99, 2.98, 4.00, 5.07, 6.21, 7.45, 8.81, 10.36, 12.15],
    "B3": [0.18, 1.02, 1.97, 2.95, 3.96, 5.01, 6.14, 7.36, 8.70, 10.21, 11.96],
}
BELL_CUT_ROWS = {
    "C1": [-18.75, -14.93, -12.18, -9.99, -8.15, -6.53, -5.07, -3.71, -2.42, -1.17, 0.18],
    "C2": [-18.74, -14.93, -12.18, -9.99, -8.15, -6.53, -5.07, -3.71, -2.42, -1.17, 0.18],
    "C3": [-18.73, -14.92, -12.17, -9.99, -8.15, -6.53, -5.06, -3.71, -2.42, -1.17, 0.18],
    "C4": [-20.04, -15.71, -12.71, -10.38, -8.44, -6.75, -5.23, -3.82, -2.49, -1.21, 0.18],
    "C5": [-20.05, -15.71, -12.71, -10.38, -8.44, -6.75, -5.23, -3.82, -2.49, -1.21, 0.18],
    "C6": [-19.37, -15.31, -12.44, -10.18, -8.29, -6.64, -5.15, -3.76, -2.45, -1.19, 0.18],
    "C7": [-19.36, -15.31, -12.44, -10.18, -8.29, -6.64, -5.15, -3.76, -2.45, -1.19, 0.18],
}

HM_CHOICES = [  # label, centre Hz, boost row, cut row, boost width, cut width (octaves)
    ("1.5 kHz", 1470.0, "B1", "C1", 3.42, 2.12),
    ("1.8 kHz", 1827.0, "B1", "C1", 2.96, 1.78),
    ("2.2 kHz", 2184.0, "B1", "C2", 2.55, 1.49),
    ("2.7 kHz", 2715.0, "B1", "C1", 3.00, 1.81),
    ("3.3 kHz", 3245.0, "B1", "C2", 2.60, 1.53),
    ("3.9 kHz", 3878.0, "B1", "C1", 2.25, 1.30),
    ("4.7 kHz", 4728.0, "B1", "C1", 2.97, 1.78),
    ("5.6 kHz", 5650.0, "B1", "C1", 2.57, 1.51),
    ("6.8 kHz", 6752.0, "B1", "C1", 2.54, 1.48),
    ("8.2 kHz", 8231.0, "B1", "C3", 2.17, 1.25),
]
LM_CHOICES = [
    ("220 Hz", 224.0, "B1", "C1", 3.42, 2.12),
    ("270 Hz", 273.0, "B1", "C1", 2.98, 1.79),
    ("330 Hz", 326.0, "B1", "C1", 2.58, 1.52),
    ("390 Hz", 390.0, "B2", "C4", 2.88, 1.64),
    ("470 Hz", 466.0, "B2", "C5", 2.51, 1.40),
    ("560 Hz", 568.0, "B2", "C5", 2.13, 1.16),
    ("680 Hz", 679.0, "B2", "C5", 2.85, 1.62),
    ("820 Hz", 828.0, "B2", "C5", 2.43, 1.34),
    ("1.0 kHz", 989.0, "B3", "C6", 2.91, 1.70),
    ("1.2 kHz", 1206.0, "B3", "C7", 2.48, 1.42),
]

# Bells: centre gain at gain position 0.5 (the boost entry and the cut entry),
# and the full cut of the boost entry, whose negative side mirrors its boosts.
BELL_BOOST_CENTRE_AT_HALF = 0.08
BELL_CUT_CENTRE_AT_HALF = 0.05
HM_BOOST_ENTRY_FULL_CUT = -11.55
# Centre gains of the cut entry on its boost side (gain positions 0.5 .. 1).
HM_CUT_ENTRY_BOOST_LAW = [0.05, 3.16, 6.64, 11.16, 18.95]
BELL_BROADBAND_DB = 0.18      # the "Off" bell entry, and every bell's skirt
BELL_OFF_AT_20HZ_DB = 0.14
LF_OFF_AT_20HZ_DB = -0.02

HF_SHELVES = [  # entry, readout label, gain at 16 kHz at full boost, half-gain Hz
    (1, "15 kHz", 16.0, 4070.0),
    (3, "10 kHz", 17.2, 2660.0),
    (5, "6.8 kHz", 17.7, 1950.0),
    (7, "4.7 kHz", 17.9, 1390.0),
    (9, "3.3 kHz", 18.02, 980.0),
]
HF_VARIANT_PEAK_OVER_HALF_GAIN = 2 ** 1.5
HF_VARIANT_PEAK_LIMIT_HZ = 14000.0
HF_VARIANT_Q = 0.5
HF_ENTRY9_LAW = [0.0, 2.74, 5.88, 10.12, 18.02]  # 16 kHz, gain positions 0.5 .. 1

LF_SHELVES = [  # entry, readout label, gain at 20 Hz at full boost, half-gain Hz
    (2, "33 Hz", 17.2, 103.0),
    (4, "56 Hz", 17.8, 172.0),
    (6, "100 Hz", 17.95, 335.0),
    (8, "180 Hz", 17.9, 603.0),
    (10, "330 Hz", 17.9, 1108.0),
]
LF_ENTRY6_LAW = [-0.02, 2.69, 5.81, 10.06, 17.95]  # 20 Hz, gain positions 0.5 .. 1
LF_FULL_CUT_RANGE = (-18.1, -16.9)   # 20 Hz at gain position 0, over the shelves
LF_BELLS = [(1, 33.0), (3, 56.0), (5, 98.0), (7, 170.0), (9, 320.0)]
LF_BELL_PEAK_DB = 17.0
LF_BELL_Q = 1.0

LAW_POSITIONS = [0.5, 0.625, 0.75, 0.875, 1.0]

# The LF shelf's 20 Hz figures at full boost, moved so that the mirrored cut
# lands as close to the stated full-cut range as the boost allows: a shelf
# whose cut is the reciprocal of its boost cannot both overshoot its plateau
# at 20 Hz on boost and stay at the plateau on cut.
LF_BOOST_AT_20HZ_DESIGN = {2: 17.07, 4: 17.8, 6: 17.95, 8: 17.9, 10: 17.9}
# The flattest shelf the LF band uses; the 180 Hz and 330 Hz shelves would need
# far less to fall short of their plateaus at 20 Hz as their figures say.
LF_LOWEST_Q = 0.55


# --- Helpers ------------------------------------------------------------------

def knob_of(p):
    return (np.asarray(p, dtype=float) - 0.5) * 20.0


def db(h):
    return 20.0 * np.log10(np.abs(h))


class AnalogSection:
    """(b2 s^2 + b1 s + b0) / (a2 s^2 + a1 s + a0), coefficients highest power first."""

    def __init__(self, num, den):
        self.num = np.asarray(num, dtype=float)
        self.den = np.asarray(den, dtype=float)

    def response(self, w):
        s = 1j * np.asarray(w, dtype=float)
        return np.polyval(self.num, s) / np.polyval(self.den, s)

    def reciprocal(self):
        return AnalogSection(self.den, self.num)

    def warp_frequency(self):
        """Natural frequency of the section, where the bilinear map is pinned."""
        roots = np.concatenate([np.roots(self.num), np.roots(self.den)])
        roots = roots[np.abs(roots) > 0]
        return float(np.exp(np.mean(np.log(np.abs(roots))))) if roots.size else 1.0


def bell_section(f0, q, g, g_centre=1.0):
    """Bell with centre gain g (linear).

    Above the centre of the gain axis (g >= g_centre) the poles stay put (Q q)
    and the zeros move; below it the zeros stay where the centre left them
    (Q q / g_centre) and the poles move, so both sides meet at g_centre.
    """
    w0 = 2 * math.pi * f0
    if g >= g_centre:
        return AnalogSection([1, w0 * g / q, w0 * w0], [1, w0 / q, w0 * w0])
    qz = q / g_centre
    return AnalogSection([1, w0 / qz, w0 * w0], [1, w0 / (g * qz), w0 * w0])


def high_shelf_section(fp, q, plateau):
    """High shelf with fixed poles; the zeros slide with the plateau (linear gain)."""
    wp = 2 * math.pi * fp
    wz = wp / math.sqrt(plateau)
    return AnalogSection([plateau, plateau * wz / q, plateau * wz * wz], [1, wp / q, wp * wp])


def low_shelf_section(fp, q, plateau):
    """Low shelf with fixed poles; the zeros slide with the plateau (linear gain)."""
    wp = 2 * math.pi * fp
    wz = wp * math.sqrt(plateau)
    return AnalogSection([1, wz / q, wz * wz], [1, wp / q, wp * wp])


def subsonic_corner(loss_db_at_20hz):
    """First-order high-pass corner losing the given dB (positive) at 20 Hz."""
    return 20.0 * math.sqrt(10 ** (loss_db_at_20hz / 10) - 1)


BELL_SUBSONIC_HZ = subsonic_corner(BELL_BROADBAND_DB - BELL_OFF_AT_20HZ_DB)
LF_SUBSONIC_HZ = subsonic_corner(-LF_OFF_AT_20HZ_DB)


def subsonic_response(fc, f):
    s = 1j * np.asarray(f, dtype=float)
    return s / (s + fc)


# --- Gain laws ----------------------------------------------------------------

def _pchip(x, y):
    return PchipInterpolator(np.asarray(x, float), np.asarray(y, float), extrapolate=True)


def plateau_law(readout, bump_db=0.0):
    """Plateau in dB over the gain position, through the readout row.

    bump_db lifts the boosts (and deepens the cuts) around 7.5 dB of the knob,
    between two readout points, leaving the points themselves almost alone."""
    interp = _pchip(np.arange(-10, 11), readout)

    def law(p):
        k = float(knob_of(p))
        return float(interp(k)) + math.copysign(bump_db, k) * _law_bump(abs(k))
    return law


LAW_BUMP_KNOB = 7.5
LAW_BUMP_WIDTH = 0.6


def _law_bump(knob):
    return math.exp(-((knob - LAW_BUMP_KNOB) / LAW_BUMP_WIDTH) ** 2)


def bell_boost_entry_law(boost_row):
    """Centre gain (dB) of a boost entry: the boost row, mirrored below the centre."""
    knobs = np.arange(0, 11)
    values = np.array(boost_row, float)
    values[0] = BELL_BOOST_CENTRE_AT_HALF
    boost = _pchip(knobs, values)
    c = BELL_BOOST_CENTRE_AT_HALF
    scale = (c - HM_BOOST_ENTRY_FULL_CUT) / (boost_row[-1] - c)

    def law(p):
        k = float(knob_of(p))
        if k >= 0:
            return float(boost(k))
        return c - (float(boost(-k)) - c) * scale
    return law


def _mirror_ratio():
    """How much the cut entry's boosts exceed the mirror of its cuts, by knob."""
    c = BELL_CUT_CENTRE_AT_HALF
    cut = _cut_interp(BELL_CUT_ROWS["C1"])
    knobs = [2.5, 5.0, 7.5, 10.0]
    ratios = [(HM_CUT_ENTRY_BOOST_LAW[i + 1] - c) / (c - float(cut(-k))) for i, k in enumerate(knobs)]
    return _pchip([0.0] + knobs, [ratios[0]] + ratios)


def _cut_interp(cut_row):
    values = np.array(cut_row, float)
    values[-1] = BELL_CUT_CENTRE_AT_HALF
    return _pchip(np.arange(-10, 1), values)


def bell_cut_entry_law(cut_row):
    """Centre gain (dB) of a cut entry: the cut row, mirrored (and stretched) above."""
    cut = _cut_interp(cut_row)
    ratio = _mirror_ratio()
    c = BELL_CUT_CENTRE_AT_HALF

    def law(p):
        k = float(knob_of(p))
        if k <= 0:
            return float(cut(k))
        return c + (c - float(cut(-k))) * float(ratio(k))
    return law


# --- Entries ------------------------------------------------------------------

class Entry:
    """One curve of a band table.

    kind:
      "inverter"  exact inversion at every gain (HF "Off")
      "fixed"     the same curve at every gain ("Off" of the other bands)
      "mirrored"  cut rows are the reciprocal of the mirrored boost rows
      "bell"      separate boost and cut sides meeting at the centre
    subsonic_hz: corner of the fixed first-order roll-off, or None.
    broadband_db: gain outside the band.
    sections(p): analog sections of the variable part at gain position p
      (for mirrored entries only the boost side, p >= 0.5, is described).
    """

    def __init__(self, name, kind, subsonic_hz=None, broadband_db=0.0, sections=None, info=None):
        self.name = name
        self.kind = kind
        self.subsonic_hz = subsonic_hz
        self.broadband_db = broadband_db
        self._sections = sections
        self.info = info or {}

    def sections(self, p):
        if self.kind == "mirrored" and p < 0.5:
            return [s.reciprocal() for s in self._sections(1.0 - p)]
        return self._sections(p) if self._sections else []

    def variable_response(self, f, p):
        w = 2 * math.pi * np.asarray(f, float)
        h = np.ones_like(w, dtype=complex)
        for s in self.sections(p):
            h = h * s.response(w)
        return h

    def fixed_response(self, f):
        h = np.full(np.shape(f), 10 ** (self.broadband_db / 20), dtype=complex)
        if self.subsonic_hz:
            h = h * subsonic_response(self.subsonic_hz, f)
        return h

    def target_db(self, f, p):
        return db(self.fixed_response(f) * self.variable_response(f, p))


def _bell_total_db(f, f0, q, g, fixed, g_centre):
    return db(fixed(f) * bell_section(f0, q, g, g_centre).response(2 * math.pi * np.asarray(f, float)))


def bell_width(f0, q, g, fixed, g_centre=1.0):
    """Octaves over which the gain (dB) exceeds half of its peak (or, on cut, falls below)."""
    peak = float(_bell_total_db(np.array([f0]), f0, q, g, fixed, g_centre)[0])
    half = peak / 2

    def excess(lf):
        v = float(_bell_total_db(np.array([math.exp(lf)]), f0, q, g, fixed, g_centre)[0]) - half
        return v if peak > 0 else -v
    lo = brentq(excess, max(math.log(f0) - 8, math.log(15.0)), math.log(f0))
    hi = brentq(excess, math.log(f0), math.log(f0) + 8)
    return (hi - lo) / math.log(2)


def _bell_gain_for_centre(centre_db, f0, fixed):
    return 10 ** ((centre_db - float(db(fixed(np.array([f0])))[0])) / 20)


def make_bell(name, f0, law, width_at, width, fixed, subsonic_hz, broadband_db):
    """Bell whose Q makes the width at gain position width_at equal to width."""
    g_end = _bell_gain_for_centre(law(width_at), f0, fixed)
    g_centre = _bell_gain_for_centre(law(0.5), f0, fixed)
    q = brentq(lambda q: bell_width(f0, q, g_end, fixed, g_centre) - width, 0.2, 20.0)

    def sections(p):
        return [bell_section(f0, q, _bell_gain_for_centre(law(p), f0, fixed), g_centre)]
    return Entry(name, "bell", subsonic_hz, broadband_db, sections,
                 {"f0": f0, "q": q, "law": law, "width_at": width_at, "width": width, "g_centre": g_centre})


def bell_band(choices):
    fixed = Entry("skirt", "fixed", BELL_SUBSONIC_HZ, BELL_BROADBAND_DB).fixed_response
    entries = [Entry("Off", "fixed", BELL_SUBSONIC_HZ, BELL_BROADBAND_DB)]
    for label, f0, boost_row, cut_row, boost_width, cut_width in choices:
        entries.append(make_bell(f"{label} boost", f0, bell_boost_entry_law(BELL_BOOST_ROWS[boost_row]),
                                 1.0, boost_width, fixed, BELL_SUBSONIC_HZ, BELL_BROADBAND_DB))
        entries.append(make_bell(f"{label} cut", f0, bell_cut_entry_law(BELL_CUT_ROWS[cut_row]),
                                 0.0, cut_width, fixed, BELL_SUBSONIC_HZ, BELL_BROADBAND_DB))
    return entries


def _solve_shelf(shape, f_ref, ref_db, f_half, plateau_db, fixed, q0=0.7):
    """Corner and Q of a fixed-pole shelf from its gain at f_ref and half of it at f_half."""
    plateau = 10 ** (plateau_db / 20)

    def gain(params, f):
        fp, q = math.exp(params[0]), math.exp(params[1])
        return float(db(fixed(np.array([f])) * shape(fp, q, plateau).response(np.array([2 * math.pi * f])))[0])

    def residual(params):
        return [gain(params, f_ref) - ref_db, gain(params, f_half) - ref_db / 2]
    fp0 = f_half
    sol = least_squares(residual, [math.log(fp0), math.log(q0)], xtol=1e-14, ftol=1e-14, gtol=1e-14)
    return math.exp(sol.x[0]), math.exp(sol.x[1])


def hf_band():
    fixed = lambda f: np.ones(np.shape(f), complex)
    entries = [None] * 11
    entries[0] = Entry("Off", "inverter")
    for entry, label, g16, f_half in HF_SHELVES:
        law = plateau_law(HF_READOUT[label])
        fp, q = _solve_shelf(high_shelf_section, 16000.0, g16, f_half, law(1.0), fixed)

        def sections(p, fp=fp, q=q, law=law):
            return [high_shelf_section(fp, q, 10 ** (law(p) / 20))]
        entries[entry] = Entry(label, "mirrored", None, 0.0, sections,
                               {"fp": fp, "q": q, "law": law, "f_half": f_half})

        # The variant: a broad boost centred above the shelf's corner, so its
        # top end rolls off again.
        f_peak = min(HF_VARIANT_PEAK_OVER_HALF_GAIN * f_half, HF_VARIANT_PEAK_LIMIT_HZ)

        def variant(p, f_peak=f_peak, law=law):
            return [bell_section(f_peak, HF_VARIANT_Q, 10 ** (law(p) / 20))]
        entries[entry + 1] = Entry(f"{label} rolled off", "mirrored", None, 0.0, variant,
                                   {"f0": f_peak, "q": HF_VARIANT_Q, "law": law})
    return entries


def _corner_for_half_gain(shape, q, f_ref, f_half, plateau_db, fixed):
    """Corner of a fixed-pole shelf of given Q whose gain at f_half is half that at f_ref."""
    plateau = 10 ** (plateau_db / 20)

    def gain(fp, f):
        return float(db(fixed(np.array([f])) * shape(fp, q, plateau).response(np.array([2 * math.pi * f])))[0])

    return math.exp(brentq(lambda lf: gain(math.exp(lf), f_half) - gain(math.exp(lf), f_ref) / 2,
                           math.log(f_half / 8), math.log(f_half * 8)))


def _lf_shelf(entry, label, f_half, bump_db, fixed):
    law = plateau_law(LF_READOUT[label], bump_db)
    fp, q = _solve_shelf(low_shelf_section, 20.0, LF_BOOST_AT_20HZ_DESIGN[entry], f_half, law(1.0), fixed)
    if q < LF_LOWEST_Q:
        # Falling short of the plateau at 20 Hz with a corner this high takes a shelf
        # spread over decades; keep the shape and let the 20 Hz figure go instead.
        q = LF_LOWEST_Q
        fp = _corner_for_half_gain(low_shelf_section, q, 20.0, f_half, law(1.0), fixed)

    def sections(p):
        return [low_shelf_section(fp, q, 10 ** (law(p) / 20))]
    return Entry(label, "mirrored", LF_SUBSONIC_HZ, 0.0, sections,
                 {"fp": fp, "q": q, "law": law, "f_half": f_half})


def _lf_law_bump(fixed):
    """The lift that brings entry 6 at 20 Hz to its gain law at 7.5 dB of the knob.

    The readout points either side (7 and 8 dB) and a smooth law put that
    gain 0.08 dB low; the lift is shared evenly between the law figure and
    the two readout points."""
    entry, label, _, f_half = LF_SHELVES[2]
    p = LAW_POSITIONS[3]
    plain = _lf_shelf(entry, label, f_half, 0.0, fixed)
    miss = LF_ENTRY6_LAW[3] - float(plain.target_db(np.array([20.0]), p)[0])
    side = _law_bump(LAW_BUMP_KNOB + 0.5)
    return miss / (1.0 + side)


def lf_band():
    fixed = Entry("skirt", "fixed", LF_SUBSONIC_HZ, 0.0).fixed_response
    entries = [None] * 11
    entries[0] = Entry("Off", "fixed", LF_SUBSONIC_HZ, 0.0)
    bump = _lf_law_bump(fixed)
    for entry, label, _, f_half in LF_SHELVES:
        entries[entry] = _lf_shelf(entry, label, f_half, bump, fixed)
    for (entry, f0), (_, label, _, _) in zip(LF_BELLS, LF_SHELVES):
        shelf_law = plateau_law(LF_READOUT[label])
        scale = LF_BELL_PEAK_DB / shelf_law(1.0)

        def sections(p, f0=f0, shelf_law=shelf_law, scale=scale):
            return [bell_section(f0, LF_BELL_Q, 10 ** (shelf_law(p) * scale / 20))]
        entries[entry] = Entry(f"{f0:g} Hz bell", "mirrored", LF_SUBSONIC_HZ, 0.0, sections,
                               {"f0": f0, "q": LF_BELL_Q})
    return entries


def all_bands():
    return {
        "hf": hf_band(),
        "hm": bell_band(HM_CHOICES),
        "lm": bell_band(LM_CHOICES),
        "lf": lf_band(),
    }
