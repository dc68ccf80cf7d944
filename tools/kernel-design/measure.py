"""Measurements of the stored tables, as the stage plays them."""

import math

import numpy as np
from scipy.optimize import brentq

import curves
import digital
import layout
import rules

AUDIO = np.geomspace(20.0, 20000.0, 600)


class Tables:
    def __init__(self, directory):
        self.raw = rules.load_tables(directory)

    def band(self, band, fs):
        return rules.band_view(band, self.raw, fs)


def axis_position(band, control):
    """Position on the stored axis of a control value (gain position), as the stage maps it."""
    x = min(max(control, 0.0), 1.0)
    if band.warped:
        x = math.acos(1.0 - 2.0 * x) / math.pi
    return min(x * (band.point_count - 1), band.point_count - 1)


def stage_row(band, table, entry, control):
    """The blended row the stage loads for a control value."""
    s = axis_position(band, control)
    seg = min(int(s), band.point_count - 2)
    w = min(max(s - seg, 0.0), 1.0)
    lower, upper = table[entry, seg, 0], table[entry, seg, 1]
    return lower + w * (upper - lower)


def control_of(band, seg, w):
    """Gain position of a point inside a segment (the inverse of axis_position)."""
    x = (seg + w) / (band.point_count - 1)
    return (1.0 - math.cos(math.pi * x)) / 2.0 if band.warped else x


def gain_db(row, f, fs):
    return curves.db(digital.row_response(row, np.atleast_1d(np.asarray(f, float)), fs))


def gain_at(row, f, fs):
    return float(gain_db(row, [f], fs)[0])


def crossing(row, fs, level, lo, hi):
    """Frequency between lo and hi where the gain passes level (log-frequency search)."""
    g = lambda lf: gain_at(row, math.exp(lf), fs) - level
    return math.exp(brentq(g, math.log(lo), math.log(hi), xtol=1e-12))


def extremum(row, fs, f_guess, find_max):
    """Frequency and gain of the peak (or dip) nearest f_guess."""
    f = np.geomspace(f_guess / 4, min(f_guess * 4, 21000.0), 4000)
    g = gain_db(row, f, fs)
    i = int(np.argmax(g) if find_max else np.argmin(g))
    lo, hi = f[max(i - 1, 0)], f[min(i + 1, len(f) - 1)]
    fine = np.geomspace(lo, hi, 2000)
    gf = gain_db(row, fine, fs)
    j = int(np.argmax(gf) if find_max else np.argmin(gf))
    return float(fine[j]), float(gf[j])


def bell_width(row, fs, f_centre, peak_db):
    half = peak_db / 2
    lo = crossing(row, fs, half, max(f_centre / 2 ** 8, 12.0), f_centre)
    hi = crossing(row, fs, half, f_centre, 21500.0)
    return math.log2(hi / lo)


def lf_plateau(row, fs):
    """Low-frequency plateau of an LF row without its sub-sonic roll-off: the roll-off
    section's passband gain (at Nyquist) times the other sections at DC."""
    first = digital.row_response(row[:1], np.array([fs / 2]), fs)
    rest = digital.row_response(row[1:], np.array([0.0]), fs)
    return float(curves.db(first * rest)[0])


def readout_value(row_values, knob):
    """The readout figure at a knob dB, as the display interpolates its row."""
    p = np.float32(knob + 10.0)
    m = int(min(max(math.floor(p), 0), 19))
    return float(row_values[m] + (p - m) * (row_values[m + 1] - row_values[m]))


REFERENCE_RATE = 48000.0
# The 48 kHz curves are the reference the other rates are held to up to here; above
# it the lower rates' curves bend towards their Nyquist.
AGREEMENT_TOP_HZ = 18000.0


def _worst_in(d, mask):
    return float(np.max(np.abs(d[mask]))) if np.any(mask) else 0.0


def rate_difference(band, tables, entry, controls, fs, reference=REFERENCE_RATE, f=AUDIO):
    """Worst |dB(fs) - dB(reference)| at the control values: (up to AGREEMENT_TOP_HZ, above it)."""
    t, _ = tables.band(band, fs)
    t_ref, _ = tables.band(band, reference)
    low = high = 0.0
    for c in controls:
        d = gain_db(stage_row(band, t, entry, c), f, fs) - gain_db(stage_row(band, t_ref, entry, c), f, reference)
        low = max(low, _worst_in(d, f <= AGREEMENT_TOP_HZ))
        high = max(high, _worst_in(d, f > AGREEMENT_TOP_HZ))
    return low, high


def row_difference(row, fs, row_ref, reference=REFERENCE_RATE, f=AUDIO):
    """The same for one fixed row at fs against its counterpart at the reference rate."""
    d = gain_db(row, f, fs) - gain_db(row_ref, f, reference)
    return _worst_in(d, f <= AGREEMENT_TOP_HZ), _worst_in(d, f > AGREEMENT_TOP_HZ)


def stored_and_blend_controls(band, weights=(0.0, 0.5)):
    return [control_of(band, seg, w) for seg in range(band.point_count - 1) for w in weights] + [1.0]


def intended_error(band, table, entry_index, entry, fs, weights=(0.25, 0.5, 0.75)):
    """Worst |played - intended| (dB) over 20 Hz .. 20 kHz, for blends inside every segment."""
    worst = (0.0, None)
    for seg in range(band.point_count - 1):
        for w in weights:
            c = control_of(band, seg, w)
            played = gain_db(stage_row(band, table, entry_index, c), AUDIO, fs)
            intended = entry.target_db(AUDIO, c)
            e = float(np.max(np.abs(played - intended)))
            if e > worst[0]:
                worst = (e, c)
    return worst


def flagged_rows_agree(band, table, flags, fs):
    """Worst response difference (dB) between the two rows at flagged boundaries."""
    worst = 0.0
    for e, j in np.argwhere(flags):
        a = gain_db(table[e, j - 1, 1], AUDIO, fs)
        b = gain_db(table[e, j, 0], AUDIO, fs)
        worst = max(worst, float(np.max(np.abs(a - b))))
    return worst


BANDS = layout.BAND_BY_NAME
