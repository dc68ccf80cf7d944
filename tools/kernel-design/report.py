"""The design report: every curve figure, target against achieved, at every rate, and plots."""

import math
import os

import numpy as np

import curves
import layout
import measure
import rules

RATES = layout.RATES
GAIN_DB = 0.05
FREQ_REL = 0.01
WIDTH_OCT = 0.02
LF_20HZ_DB = 0.25
RATE_DB = 0.01
BLEND_DB = 0.03


class Figure:
    """A figure at the rates it is measured at; a tolerance of None reports it only."""

    def __init__(self, group, name, target, achieved, tolerance, unit, relative=False, note=""):
        self.group, self.name, self.target = group, name, target
        self.achieved = achieved  # {rate: value}
        self.tolerance, self.unit, self.relative, self.note = tolerance, unit, relative, note

    def error(self, rate):
        a = self.achieved[rate]
        if isinstance(self.target, tuple):
            lo, hi = self.target
            return max(lo - a, a - hi, 0.0)
        e = a - self.target
        return e / self.target if self.relative else e

    def worst(self):
        return max(abs(self.error(r)) for r in self.achieved)

    def ok(self):
        return self.tolerance is None or self.worst() <= self.tolerance + 1e-12


def _fmt(v, unit):
    if v is None:
        return ""
    if isinstance(v, tuple):
        return f"{v[0]:g} .. {v[1]:g}"
    if unit == "Hz":
        return f"{v:.1f}"
    return f"{v:+.4f}" if unit == "dB" else f"{v:.4f}"


HP_FIGURES = [(9.1, -17.4), (29.1, -15.1), (48.9, -15.3), (82.3, -15.6), (153.3, -15.1), (279.5, -15.1)]
LP_CORNERS = [4027.0, 5881.0, 8899.0, 13099.0]


def fixed_figures(tables):
    """The high-pass and low-pass rows against their printed figures (one decimal: +-0.05 dB, 1 %)."""
    figs = []
    hp = {fs: tables.raw[f"hpTable{layout.rate_tag(fs)}"].reshape(6, 3, 5) for fs in RATES}
    lp = {fs: tables.raw[f"lpTable{layout.rate_tag(fs)}"].reshape(6, 2, 5) for fs in RATES}
    for e, (corner, below) in enumerate(HP_FIGURES):
        f3 = {fs: measure.crossing(hp[fs][e], fs, -3.0, 2.0, 2000.0) for fs in RATES}
        octave = {fs: measure.gain_at(hp[fs][e], corner / 2, fs) for fs in RATES}
        figs.append(Figure("HP", f"entry {e} -3 dB point", corner, f3, FREQ_REL, "Hz", True))
        figs.append(Figure("HP", f"entry {e} one octave below the printed -3 dB point", below, octave, GAIN_DB, "dB"))
    figs.append(Figure("HP", "entry 0 at 5 Hz (more than 10 dB down)", (-200.0, -10.0),
                       {fs: measure.gain_at(hp[fs][0], 5.0, fs) for fs in RATES}, 0.0, "dB"))
    for e, corner in enumerate(LP_CORNERS):
        f3 = {fs: measure.crossing(lp[fs][e], fs, -3.0, 1000.0, 20000.0) for fs in RATES}
        figs.append(Figure("LP", f"entry {e} -3 dB point", corner, f3, FREQ_REL, "Hz", True))
    points = [(0, 2 * LP_CORNERS[0], -16.2, "one octave above its -3 dB point"), (4, 20000.0, -2.47, "at 20 kHz"),
              (5, 10000.0, -0.16, "at 10 kHz"), (5, 20000.0, -0.61, "at 20 kHz")]
    for e, f, target, where in points:
        figs.append(Figure("LP", f"entry {e} {where}", target, {fs: measure.gain_at(lp[fs][e], f, fs) for fs in RATES},
                           GAIN_DB, "dB"))
    for name, rows, count in (("HP", hp, 6), ("LP", lp, 6)):
        worst = max(float(np.max(np.abs(measure.gain_db(rows[44100.0][e], measure.AUDIO, 44100.0)
                                        - measure.gain_db(rows[48000.0][e], measure.AUDIO, 48000.0))))
                    for e in range(count))
        figs.append(Figure("Rates", f"{name}: largest |44.1 kHz - 48 kHz|", 0.0, {44100.0: worst, 48000.0: worst},
                           0.004, "dB", note="given rows, not designed here"))
        low, high = {}, {}
        for fs in RATES:
            d = [measure.row_difference(rows[fs][e], fs, rows[48000.0][e]) for e in range(count)]
            low[fs], high[fs] = max(x for x, _ in d), max(x for _, x in d)
        figs += agreement_figures(name, "every entry", low, high)
    return figs


def agreement_figures(name, what, low, high):
    """Agreement with the 48 kHz curves: held below the top of the band, reported above it."""
    top = measure.AGREEMENT_TOP_HZ / 1000
    return [Figure("Rates", f"{name}: largest |rate - 48 kHz|, 20 Hz .. {top:g} kHz ({what})", 0.0, low, RATE_DB, "dB"),
            Figure("Rates", f"{name}: largest |rate - 48 kHz|, {top:g} .. 20 kHz ({what})", 0.0, high, None, "dB",
                   note="the lower rates bend towards their Nyquist")]


def hf_figures(tables, bands):
    band = layout.BAND_BY_NAME["hf"]
    entries = bands["hf"]
    figs = []
    for entry, label, g16, f_half in curves.HF_SHELVES:
        top, half, cut = {}, {}, {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            row = measure.stage_row(band, t, entry, 1.0)
            top[fs] = measure.gain_at(row, 16000.0, fs)
            half[fs] = measure.crossing(row, fs, top[fs] / 2, 100.0, 16000.0)
            cut[fs] = measure.gain_at(measure.stage_row(band, t, entry, 0.0), 16000.0, fs)
        figs.append(Figure("HF", f"entry {entry} ({label}) at 16 kHz, gain position 1", g16, top, GAIN_DB, "dB"))
        figs.append(Figure("HF", f"entry {entry} ({label}) half-gain frequency", f_half, half, FREQ_REL, "Hz", True))
        figs.append(Figure("HF", f"entry {entry} ({label}) at 16 kHz, gain position 0", -g16, cut, GAIN_DB, "dB"))
    for p, target in zip(curves.LAW_POSITIONS, curves.HF_ENTRY9_LAW):
        got = {fs: measure.gain_at(measure.stage_row(band, tables.band(band, fs)[0], 9, p), 16000.0, fs) for fs in RATES}
        figs.append(Figure("HF", f"entry 9 at 16 kHz, gain position {p}", target, got, GAIN_DB, "dB"))
    # The plateau is the prototype's asymptote above the audio band; entry 9 reaches it by 16 kHz.
    worst = {}
    for fs in RATES:
        t, _ = tables.band(band, fs)
        worst[fs] = max(abs(measure.gain_at(measure.stage_row(band, t, 9, k / 20 + 0.5), 16000.0, fs)
                            - measure.readout_value(curves.HF_READOUT["3.3 kHz"], k))
                        for k in range(-10, 11))
    figs.append(Figure("HF readout", "entry 9 (3.3 kHz): |16 kHz gain - readout|, every knob dB",
                       0.0, worst, GAIN_DB, "dB"))
    for entry, label, _, _ in curves.HF_SHELVES:
        law = entries[entry].info["law"]
        dev = max(abs(law(k / 20 + 0.5) - measure.readout_value(curves.HF_READOUT[label], k))
                  for k in range(-10, 11))
        figs.append(Figure("HF readout", f"entry {entry} ({label}): |prototype plateau - readout|, every knob dB",
                           0.0, {fs: dev for fs in RATES}, GAIN_DB, "dB"))
    return figs


def _bell_law_targets(band_name, boost_row, cut_row):
    boost_end = curves.BELL_BOOST_ROWS[boost_row][-1]
    cut_end = curves.BELL_CUT_ROWS[cut_row][0]
    if band_name == "hm":
        boost = [curves.BELL_BOOST_CENTRE_AT_HALF, 2.43, 4.96, 7.90, boost_end]
        cut = curves.HM_CUT_ENTRY_BOOST_LAW
        return boost, cut, curves.HM_BOOST_ENTRY_FULL_CUT, cut_end
    return None, None, None, cut_end


def bell_figures(tables, bands, band_name, choices):
    band = layout.BAND_BY_NAME[band_name]
    up = band_name.upper()
    figs = []
    # "Off"
    on_band, at_20 = {}, {}
    for fs in RATES:
        row = measure.stage_row(band, tables.band(band, fs)[0], 0, 0.5)
        g = measure.gain_db(row, measure.AUDIO[measure.AUDIO >= 200.0], fs)
        on_band[fs] = float(np.max(np.abs(g - curves.BELL_BROADBAND_DB)))
        at_20[fs] = measure.gain_at(row, 20.0, fs)
    figs.append(Figure(up, "entry 0 (Off): |gain - 0.18 dB| above 200 Hz", 0.0, on_band, GAIN_DB, "dB"))
    figs.append(Figure(up, "entry 0 (Off) at 20 Hz", curves.BELL_OFF_AT_20HZ_DB, at_20, GAIN_DB, "dB"))
    for k, (label, f0, boost_row, cut_row, boost_width, cut_width) in enumerate(choices, start=1):
        b, c = 2 * k - 1, 2 * k
        centre_b, centre_c, width_b, width_c, peak_b, dip_c, flat_lo, flat_hi = ({} for _ in range(8))
        for fs in RATES:
            t, _ = tables.band(band, fs)
            rb = measure.stage_row(band, t, b, 1.0)
            rc = measure.stage_row(band, t, c, 0.0)
            centre_b[fs], peak_b[fs] = measure.extremum(rb, fs, f0, True)
            centre_c[fs], dip_c[fs] = measure.extremum(rc, fs, f0, False)
            width_b[fs] = measure.bell_width(rb, fs, centre_b[fs], peak_b[fs])
            width_c[fs] = measure.bell_width(rc, fs, centre_c[fs], dip_c[fs])
            g = np.concatenate([measure.gain_db(measure.stage_row(band, t, e, 0.5), measure.AUDIO, fs) for e in (b, c)])
            flat_lo[fs], flat_hi[fs] = float(np.min(g)), float(np.max(g))
        figs.append(Figure(up, f"k={k} ({label}) centre, full boost", f0, centre_b, FREQ_REL, "Hz", True))
        figs.append(Figure(up, f"k={k} ({label}) centre, full cut", f0, centre_c, FREQ_REL, "Hz", True))
        figs.append(Figure(up, f"k={k} ({label}) width at full boost (octaves)", boost_width, width_b, WIDTH_OCT, "oct"))
        figs.append(Figure(up, f"k={k} ({label}) width at full cut (octaves)", cut_width, width_c, WIDTH_OCT, "oct"))
        figs.append(Figure(up, f"k={k} ({label}) lowest gain at gain position 0.5, both entries",
                           (0.05, 0.18), flat_lo, GAIN_DB, "dB"))
        figs.append(Figure(up, f"k={k} ({label}) highest gain at gain position 0.5, both entries",
                           (0.05, 0.18), flat_hi, GAIN_DB, "dB"))
        boost_law, cut_law, boost_full_cut, cut_end = _bell_law_targets(band_name, boost_row, cut_row)
        laws = [(b, curves.LAW_POSITIONS, boost_law), (c, curves.LAW_POSITIONS, cut_law)]
        if boost_law is None:
            laws = [(b, [1.0], [curves.BELL_BOOST_ROWS[boost_row][-1]])]
        if boost_full_cut is not None:
            laws.append((b, [0.0], [boost_full_cut]))
        laws.append((c, [0.0], [cut_end]))
        for e, ps, values in laws:
            for p, target in zip(ps, values):
                got = {fs: measure.gain_at(measure.stage_row(band, tables.band(band, fs)[0], e, p), f0, fs) for fs in RATES}
                figs.append(Figure(up, f"k={k} entry {e} centre gain, gain position {p}", target, got, GAIN_DB, "dB"))
        readout = {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            errs = []
            for knob in range(-10, 11):
                if knob == 0:
                    continue  # the centre of the knob: the readout shows the broadband 0.18 dB
                if knob >= 0:
                    e, full_row = b, [0.0] * 10 + list(curves.BELL_BOOST_ROWS[boost_row])
                else:
                    e, full_row = c, list(curves.BELL_CUT_ROWS[cut_row]) + [0.0] * 10
                shown = measure.readout_value(full_row, knob)
                got = measure.gain_at(measure.stage_row(band, t, e, knob / 20 + 0.5), f0, fs)
                errs.append(abs(got - shown))
            readout[fs] = max(errs)
        figs.append(Figure(f"{up} readout", f"k={k} ({label}) |centre gain - readout|, every knob dB but 0",
                           0.0, readout, GAIN_DB, "dB"))
    return figs


def lf_figures(tables, bands):
    band = layout.BAND_BY_NAME["lf"]
    figs = []
    off20, off_flat = {}, {}
    for fs in RATES:
        row = measure.stage_row(band, tables.band(band, fs)[0], 0, 0.5)
        off20[fs] = measure.gain_at(row, 20.0, fs)
        off_flat[fs] = float(np.max(np.abs(measure.gain_db(row, measure.AUDIO[measure.AUDIO >= 100.0], fs))))
    figs.append(Figure("LF", "entry 0 (Off) at 20 Hz", curves.LF_OFF_AT_20HZ_DB, off20, GAIN_DB, "dB"))
    figs.append(Figure("LF", "entry 0 (Off): largest |gain| above 100 Hz", 0.0, off_flat, GAIN_DB, "dB"))
    for entry, label, g20, f_half in curves.LF_SHELVES:
        top, half, cut, readout = {}, {}, {}, {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            row = measure.stage_row(band, t, entry, 1.0)
            top[fs] = measure.gain_at(row, 20.0, fs)
            half[fs] = measure.crossing(row, fs, top[fs] / 2, 20.0, 20000.0)
            cut[fs] = measure.gain_at(measure.stage_row(band, t, entry, 0.0), 20.0, fs)
            readout[fs] = max(abs(measure.lf_plateau(measure.stage_row(band, t, entry, k / 20 + 0.5), fs)
                                  - measure.readout_value(curves.LF_READOUT[label], k))
                              for k in range(-10, 11))
        figs.append(Figure("LF", f"entry {entry} ({label}) at 20 Hz, gain position 1", g20, top, LF_20HZ_DB, "dB"))
        figs.append(Figure("LF", f"entry {entry} ({label}) half-gain frequency", f_half, half, FREQ_REL, "Hz", True))
        figs.append(Figure("LF", f"entry {entry} ({label}) at 20 Hz, gain position 0", curves.LF_FULL_CUT_RANGE, cut,
                           LF_20HZ_DB, "dB"))
        figs.append(Figure("LF readout", f"entry {entry} ({label}) |plateau - readout|, every knob dB", 0.0, readout,
                           GAIN_DB, "dB"))
    for p, target in zip(curves.LAW_POSITIONS, curves.LF_ENTRY6_LAW):
        got = {fs: measure.gain_at(measure.stage_row(band, tables.band(band, fs)[0], 6, p), 20.0, fs) for fs in RATES}
        figs.append(Figure("LF", f"entry 6 at 20 Hz, gain position {p}", target, got, GAIN_DB, "dB"))
    for entry, f0 in curves.LF_BELLS:
        centre, peak, dip = {}, {}, {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            centre[fs], peak[fs] = measure.extremum(measure.stage_row(band, t, entry, 1.0), fs, f0, True)
            dip[fs] = measure.extremum(measure.stage_row(band, t, entry, 0.0), fs, f0, False)[1]
        figs.append(Figure("LF bells", f"entry {entry} centre", f0, centre, 0.05, "Hz", True))
        figs.append(Figure("LF bells", f"entry {entry} peak, gain position 1", curves.LF_BELL_PEAK_DB, peak, 0.5, "dB"))
        figs.append(Figure("LF bells", f"entry {entry} dip, gain position 0", -curves.LF_BELL_PEAK_DB, dip, 0.5, "dB"))
    return figs


def system_figures(tables, bands):
    figs = []
    for band in layout.BANDS:
        controls = measure.stored_and_blend_controls(band)
        low, high = {}, {}
        for fs in RATES:
            d = [measure.rate_difference(band, tables, e, controls, fs) for e in range(band.entry_count)]
            low[fs], high[fs] = max(x for x, _ in d), max(x for _, x in d)
        whole = max(low[44100.0], high[44100.0])
        figs.append(Figure("Rates", f"{band.name.upper()}: largest |44.1 kHz - 48 kHz| (stored points and blends)",
                           0.0, {44100.0: whole, 48000.0: whole}, RATE_DB, "dB"))
        figs += agreement_figures(band.name.upper(), "stored points and blends", low, high)
        stored = {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            stored[fs] = max(measure.intended_error(band, t, e, entry, fs, (0.0,))[0]
                             for e, entry in enumerate(bands[band.name]) if entry.kind not in ("inverter", "fixed"))
        figs.append(Figure("Fit", f"{band.name.upper()}: largest |stored row - prototype| at the stored points",
                           0.0, stored, RATE_DB / 2, "dB"))
        blend = {}
        where = {}
        for fs in RATES:
            t, _ = tables.band(band, fs)
            res = [(measure.intended_error(band, t, e, entry, fs), e) for e, entry in enumerate(bands[band.name])
                   if entry.kind not in ("inverter", "fixed")]
            (err, c), e = max(res, key=lambda r: r[0][0])
            blend[fs], where[fs] = err, (e, c)
        note = ", ".join(f"{layout.rate_tag(fs)}: entry {where[fs][0]} at {where[fs][1]:.4f}" for fs in RATES)
        figs.append(Figure("Blending", f"{band.name.upper()}: largest |played - intended| inside segments",
                           0.0, blend, BLEND_DB, "dB", note=note))
    return figs


def data_rule_lines(directory, tables):
    lines = []
    problems = rules.check_all(directory)
    lines.append("- Data rules (continuity at unflagged boundaries, flag 0 clear, no HF flag, every row and "
                 "every midpoint blend inside the stability triangle, inversion of every band row, HF centre "
                 "rows a pure inversion with products exact in double, HP/LP as printed at 44.1 and 48 kHz; at 88.2 and "
                 "96 kHz stable, not inverting, high-pass zeros at DC and a first-order last section): "
                 + ("all kept." if not problems else "VIOLATED: " + "; ".join(problems)))
    for band in layout.BANDS:
        parts = []
        for fs in RATES:
            t, flags = tables.band(band, fs)
            agree = measure.flagged_rows_agree(band, t, flags, fs)
            parts.append(f"{layout.rate_tag(fs)}: {int(flags.sum())} flags"
                         + (f" (rows across them agree within {agree:.1e} dB)" if flags.sum() else ""))
        lines.append(f"- {band.name.upper()} boundary flags: " + "; ".join(parts))
    return lines


def _cell(text):
    return text.replace("|", "\\|")


def design_notes(bands):
    lf = bands["lf"]
    hf = bands["hf"]
    lf_q = ", ".join(f"{lf[e].info['q']:.2f}" for e, *_ in curves.LF_SHELVES)
    hf_q = ", ".join(f"{hf[e].info['q']:.2f}" for e, *_ in curves.HF_SHELVES)
    fixed = curves.Entry("skirt", "fixed", curves.LF_SUBSONIC_HZ, 0.0).fixed_response
    return [
        "## How the curves are made",
        "",
        "- One command writes the tables, this report and the plots (`/usr/bin/python3 "
        "tools/kernel-design/design.py`, about two and a half minutes on 16 cores, all four rates); a rerun "
        "writes the same bytes.",
        "- Every band entry is an analog prototype (`curves.py`) whose parameters are solved from the figures "
        "below, fitted per sample rate by least squares on log magnitude over 10 Hz .. 20 kHz (plus light "
        "points up to 0.97 of Nyquist), with every section parametrised inside the stability triangle "
        "(`fit.py`).",
        "- Denominators come from one free fit at full boost. The boost side then refits only the numerators "
        "point by point, outwards from the centre of the gain axis, each fit started from the line through "
        "its two neighbours and gently anchored to it, so the coefficients move smoothly and every blend of "
        "two neighbouring rows sounds between them. Starting at the centre, where each numerator sits on its "
        "own denominator, keeps every zero in the section of the pole it left: no section assignment changes "
        "anywhere, so no boundary needs a flag.",
        "- Shelves (and the LF bells) cut with the exact reciprocal of their boosts. The HM and LM bells "
        "have one Q per entry, solved from the stated width (boost entries at full boost, cut entries at full "
        "cut); the poles stay put on the boost side and the zeros on the cut side, and the two sides meet at "
        "the centre gain of +0.08 dB (boost entries) or +0.05 dB (cut entries). Both lie on a broadband "
        "+0.18 dB and a first-order sub-sonic roll-off giving 0.14 dB at 20 Hz.",
        f"- HF shelves: fixed-pole second-order shelves (Q {hf_q} for entries 1 .. 9) whose plateau follows "
        "the readout row, corner and Q solved from the 16 kHz gain and the half-gain frequency. The unreachable "
        "even entries are broad boosts (Q "
        f"{curves.HF_VARIANT_Q}) centred 1.5 octaves above the shelf's half-gain frequency (at most "
        f"{curves.HF_VARIANT_PEAK_LIMIT_HZ / 1000:g} kHz), so the top end rolls off again. The centre rows' "
        "denominators are rounded to 28 significant bits, so that the centre's numerator = -denominator "
        "section passes every float input exactly inverted.",
        f"- LF shelves: fixed-pole second-order shelves (Q {lf_q} for entries 2 .. 10) on a first-order "
        "sub-sonic roll-off (-0.02 dB at 20 Hz). The unreachable odd entries are Q 1 bells at "
        "33, 56, 98, 170 and 320 Hz reaching +-17 dB, following their neighbouring shelf's gain law.",
        "- Readout rows are met at every whole dB of the knob. Between whole dBs the display interpolates "
        "linearly, while the curves follow a smooth law through the same points; near the top of the knob, "
        "where the rows bend most (+14.0 to +18.1 dB between 9 and 10 dB), the two differ by up to about "
        "0.17 dB at half-dB knob values.",
        "- 88.2 and 96 kHz: the band tables come from the same prototypes and fits as at 44.1 and 48 kHz. "
        "The HP and LP rows there are fitted (`fixed_fit.py`) to the 48 kHz entry's magnitude over 10 Hz .. "
        "20 kHz, each section keeping the order of its 48 kHz counterpart: the high-pass sections keep their "
        "zeros at DC and fit their poles as analog polynomials mapped bilinearly (they sit closer to z = 1 "
        "than the stability triangle's margin), the low-pass sections fit zeros and poles inside the "
        "triangle. Above 20 kHz the low-pass rows keep falling. Every rate is held to the 48 kHz curves "
        f"within {RATE_DB:g} dB from 20 Hz to {measure.AGREEMENT_TOP_HZ / 1000:g} kHz; above that the "
        "differences are reported.",
        "",
        "## Figures that pull against each other",
        "",
        "- LF at 20 Hz. The 33 Hz and 56 Hz shelves are said to exceed their readout plateaus at 20 Hz "
        "(+17.2 over +16.84, +17.8 over +17.66), which takes a resonant shelf; the 180 Hz and 330 Hz shelves "
        "are said to fall 0.2 dB short of theirs (+17.9 under +18.09 and +18.12) although \"Off\" loses only "
        "0.02 dB there and their corners (half gain at 603 and 1108 Hz) put a shelf on its plateau long before "
        "20 Hz. Falling short would take shelves spread over decades (Q near 0.2); these two keep Q "
        f"{curves.LF_LOWEST_Q} and miss the 20 Hz figure instead. The full cuts are the reciprocal of the "
        "boosts, so a boost above its plateau at 20 Hz is a cut below minus its plateau: the stated full-cut "
        "range (-16.9 .. -18.1 dB) matches the plateaus, not the boosts. The 33 Hz shelf's boost at 20 Hz is "
        f"therefore set to +{curves.LF_BOOST_AT_20HZ_DESIGN[2]:g} dB, splitting the difference between its "
        "boost figure and the cut range.",
        "- LF gain law. Entry 6's +10.06 dB at 20 Hz at gain position 0.875 lies 0.08 dB above what a smooth "
        "law through the readout points at 7 and 8 dB gives. The LF laws are lifted around 7.5 dB of the knob "
        f"by {curves._lf_law_bump(fixed):.3f} dB, sharing the difference between the law figure and those two "
        "readout points.",
        "- HP and LP rows are given at 44.1 and 48 kHz, not designed here. Those two rates agree within "
        "0.0045 dB (the LP rows of 3.9 kHz and 5.6 kHz, near 19.5 kHz), a little more than the 0.004 dB "
        "stated for them; their other figures hold, the one-octave figures of HP measured an octave below the printed -3 dB points.",
        "",
    ]


def write_markdown(path, figs, rule_lines, plot_names, notes):
    out = ["# Equaliser curves: targets and achieved values", "",
           "Written by `tools/kernel-design/design.py` from the stored tables as the stages play them "
           "(rows blended as the stage blends them). Gains in dB, frequencies in Hz, widths in octaves. "
           "Tolerances: gains 0.05 dB, frequencies 1 %, widths 0.02 octave, LF gains at 20 Hz 0.25 dB, "
           "rate agreement 0.01 dB, blends 0.03 dB.", ""]
    failing = [f for f in figs if not f.ok()]
    out.append(f"{len(figs)} figures, {len(figs) - len(failing)} within tolerance.")
    out.append("")
    out += notes
    out.append("## Worst errors")
    out.append("")
    out.append("| Group | Figure | Worst error | Tolerance |")
    out.append("|---|---|---|---|")
    by_group = {}
    for f in figs:
        key = f.group if f.tolerance is not None else f"{f.group} (reported)"
        cand = f.worst() / f.tolerance if f.tolerance else f.worst()
        if key not in by_group or cand > by_group[key][0]:
            by_group[key] = (cand, f)
    for key, (_, f) in by_group.items():
        unit = "%" if f.relative else f.unit
        scale = 100.0 if f.relative else 1.0
        tolerance = "none" if f.tolerance is None else f"{f.tolerance * scale:g} {unit}"
        out.append(f"| {key} | {_cell(f.name)} | {f.worst() * scale:.4f} {unit} | {tolerance} |")
    out.append("")
    out.append("## Data")
    out.append("")
    out += rule_lines
    out.append("")
    out.append("## Every figure")
    out.append("")
    out.append("| Group | Figure | Target | " + " | ".join(f"{fs / 1000:g} kHz" for fs in RATES) + " | Within |")
    out.append("|---|---|---|" + "---|" * len(RATES) + "---|")
    for f in figs:
        within = "reported" if f.tolerance is None else "yes" if f.ok() else "NO"
        out.append(f"| {f.group} | {_cell(f.name)} | {_fmt(f.target, f.unit)} | "
                   + " | ".join(_fmt(f.achieved.get(fs), f.unit) for fs in RATES)
                   + f" | {within}" + (f" ({f.note})" if f.note else "") + " |")
    out.append("")
    out.append("## Plots")
    out.append("")
    for name in plot_names:
        out.append(f"![{name}](plots/{name})")
        out.append("")
    with open(path, "w") as fh:
        fh.write("\n".join(out) + "\n")
    return failing


OTHER_RATES = [fs for fs in RATES if fs != measure.REFERENCE_RATE]


# The gain knob positions each family plots, -10 .. +10.
KNOB_POSITIONS = [-10.0, -7.5, -5.0, -2.5, 0.0, 2.5, 5.0, 7.5, 10.0]


def _choice_hz(label):
    """The frequency of a choice's label ("220 Hz", "1.5 kHz"); 0 for "Off"."""
    if label == "Off":
        return 0.0
    number, unit = label.split()
    return float(number) * (1000.0 if unit == "kHz" else 1.0)


def control_choices(entries):
    """The frequency choices a band's controls reach, as the Freq control lists them (Off
    first, then rising), each with the entry played below knob position 0 ("cut") and the
    one played from 0 up ("boost"). The plugin plays the "boost" and "cut" entries of the
    HM and LM bands by the sign of the knob; the LF bells and the HF roll-off variants are
    in the tables, but no control selects them."""
    choices = {}
    for e, entry in enumerate(entries):
        if entry.name.endswith((" bell", " rolled off")):
            continue
        for side in ("boost", "cut"):
            if entry.name.endswith(" " + side):
                choices.setdefault(entry.name[: -len(side) - 1], {})[side] = e
                break
        else:
            choices[entry.name] = {"boost": e, "cut": e}
    return sorted(choices.items(), key=lambda item: _choice_hz(item[0]))


def frequency_tick_label(hz, _position=None):
    """A frequency axis tick as engineers write it: 20, 100, 1k, 10k."""
    return f"{hz / 1000:g}k" if hz >= 1000 else f"{hz:g}"


def audio_axis(ax):
    """A log frequency axis from 20 Hz to 20 kHz with ticks 20, 50, 100 ... 10k, 20k."""
    from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter
    ax.set_xscale("log")
    ax.set_xlim(20, 20000)
    ax.xaxis.set_major_locator(FixedLocator([20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]))
    ax.xaxis.set_major_formatter(FuncFormatter(frequency_tick_label))
    ax.xaxis.set_minor_formatter(NullFormatter())


def family_gain_limits(responses_db):
    """One gain range for every panel of a band's family, the "Off" choice's too, so that
    a flat line looks flat: the largest cut and boost of the band with a margin, in
    whole multiples of 3 dB."""
    low = min(float(np.min(r)) for r in responses_db)
    high = max(float(np.max(r)) for r in responses_db)
    return 3.0 * math.floor((low - 1.0) / 3.0), 3.0 * math.ceil((high + 1.0) / 3.0)


# The knob positions' colours: saturated from blue (-10) through green to red (+10), so
# that every line keeps its colour beside the thin overlays of the other rates.
def knob_colour(knob):
    import matplotlib
    return matplotlib.colormaps["turbo"](0.08 + 0.84 * (knob - KNOB_POSITIONS[0]) / (KNOB_POSITIONS[-1] - KNOB_POSITIONS[0]))


def _knob_response_db(band, table, sides, knob, rate):
    entry = sides["cut"] if knob < 0.0 else sides["boost"]
    return measure.gain_db(measure.stage_row(band, table, entry, (knob + 10.0) / 20.0), measure.AUDIO, rate)


def plots(directory, tables, bands):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    os.makedirs(directory, exist_ok=True)
    names = []
    knob_scale = matplotlib.colors.Normalize(vmin=KNOB_POSITIONS[0], vmax=KNOB_POSITIONS[-1])
    knob_map = matplotlib.colors.LinearSegmentedColormap.from_list(
        "knob", [knob_colour(k) for k in np.linspace(KNOB_POSITIONS[0], KNOB_POSITIONS[-1], 64)])
    reference = measure.REFERENCE_RATE
    for band in layout.BANDS:
        label = band.name.upper()
        choices = control_choices(bands[band.name])
        cols = 4 if len(choices) > 6 else 3
        rows_n = math.ceil(len(choices) / cols)
        fig, axes = plt.subplots(rows_n, cols, figsize=(4.2 * cols + 1.2, 3.0 * rows_n + 0.9), squeeze=False,
                                 sharex=True, sharey=True, constrained_layout=True)
        diff_fig, diff_axes = plt.subplots(1, len(OTHER_RATES), figsize=(6 * len(OTHER_RATES) + 2, 4.8),
                                           sharey=True, squeeze=False, constrained_layout=True)
        t = {fs: tables.band(band, fs)[0] for fs in RATES}
        drawn = []
        for c, (choice, sides) in enumerate(choices):
            ax = axes[c // cols][c % cols]
            worst = {fs: np.zeros_like(measure.AUDIO) for fs in OTHER_RATES}
            for knob in KNOB_POSITIONS:
                g = {fs: _knob_response_db(band, t[fs], sides, knob, fs) for fs in RATES}
                ax.semilogx(measure.AUDIO, g[reference], color=knob_colour(knob), lw=1.6)
                for fs in OTHER_RATES:
                    ax.semilogx(measure.AUDIO, g[fs], color="k", lw=0.35, ls=(0, (4, 4)), alpha=0.55)
                    worst[fs] = np.maximum(worst[fs], np.abs(g[fs] - g[reference]))
                drawn.append(g[reference])
            for diff_ax, fs in zip(diff_axes[0], OTHER_RATES):
                diff_ax.semilogx(measure.AUDIO, worst[fs], lw=0.9, label=f"{label} Freq {choice}")
            ax.set_title(f"{label} Freq {choice}", fontsize=9)
            audio_axis(ax)
            ax.grid(True, which="both", alpha=0.3)
        axes[0][0].set_ylim(*family_gain_limits(drawn))
        for c in range(len(choices), rows_n * cols):
            axes[c // cols][c % cols].axis("off")
        fig.supxlabel("Frequency (Hz)")
        fig.supylabel("Gain (dB)")
        fig.colorbar(matplotlib.cm.ScalarMappable(norm=knob_scale, cmap=knob_map), ax=axes, shrink=0.8,
                     label=f"{label} Gain knob position", ticks=[-10, -5, 0, 5, 10])
        fig.suptitle(f"{label} band: the response at {label} Gain knob positions -10 to +10, "
                     f"for every {label} Freq choice, all on one gain scale\n(48 kHz in colour, 44.1, 88.2 and 96 kHz "
                     f"thin dashed over it)")
        names.append(_save(fig, directory, f"{band.name}-family.png"))
        for diff_ax, fs in zip(diff_axes[0], OTHER_RATES):
            diff_ax.set_title(f"{fs / 1000:g} kHz against 48 kHz", fontsize=10)
            audio_axis(diff_ax)
            diff_ax.axvline(measure.AGREEMENT_TOP_HZ, color="grey", lw=0.8, ls=":")
            diff_ax.set_xlabel("Frequency (Hz)")
            diff_ax.grid(True, which="both", alpha=0.3)
        diff_axes[0][0].set_ylabel("Difference (dB)")
        diff_axes[0][-1].legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=8)
        diff_fig.suptitle(f"{label} band: the largest difference from 48 kHz over the {label} Gain knob "
                          f"positions (dotted: {measure.AGREEMENT_TOP_HZ / 1000:g} kHz)")
        names.append(_save(diff_fig, directory, f"{band.name}-rates.png"))
    names.append(fixed_filter_plot(plt, directory, tables))
    return names


FILTER_CHOICES = {"hp": ["Off", "27 Hz", "47 Hz", "82 Hz", "150 Hz", "270 Hz"],
                  "lp": ["3.9 kHz", "5.6 kHz", "8.2 kHz", "12 kHz", "18 kHz", "Off"]}
RATE_STYLES = {44100.0: ":", 48000.0: "-", 88200.0: "--", 96000.0: "-."}


def fixed_filter_plot(plt, directory, tables):
    """The high-pass and low-pass choices at every rate, up to each rate's Nyquist."""
    from matplotlib.lines import Line2D
    fig, axes = plt.subplots(1, 2, figsize=(14, 5.5), constrained_layout=True)
    for ax, (name, sections) in zip(axes, (("hp", 3), ("lp", 2))):
        for fs in RATES:
            rows = tables.raw[f"{name}Table{layout.rate_tag(fs)}"].reshape(6, sections, 5)
            f = np.geomspace(5.0, 0.999 * fs / 2, 800)
            for e, choice in enumerate(FILTER_CHOICES[name]):
                ax.semilogx(f, measure.gain_db(rows[e], f, fs), color=f"C{e}", ls=RATE_STYLES[fs], lw=0.9,
                            label=choice if fs == measure.REFERENCE_RATE else None)
        choice_key = ax.legend(fontsize=8, title=f"{name.upper()} Filter", loc="lower left")
        ax.add_artist(choice_key)
        ax.legend([Line2D([], [], color="k", ls=RATE_STYLES[fs], lw=0.9) for fs in RATES],
                  [f"{fs / 1000:g} kHz" for fs in RATES], fontsize=8, title="rate", loc="lower right")
        ax.set_ylim(-60, 3)
        from matplotlib.ticker import FuncFormatter
        ax.xaxis.set_major_formatter(FuncFormatter(frequency_tick_label))
        ax.set_title(f"{name.upper()} Filter: every choice at every rate, up to the rate's Nyquist")
        ax.set_xlabel("Frequency (Hz)")
        ax.set_ylabel("Gain (dB)")
        ax.grid(True, which="both", alpha=0.3)
    return _save(fig, directory, "hp-lp-rates.png")


def _save(fig, directory, name):
    import matplotlib.pyplot as plt
    fig.savefig(os.path.join(directory, name), dpi=80)
    plt.close(fig)
    return name


def write_report(table_dir, docs_dir):
    tables = measure.Tables(table_dir)
    bands = curves.all_bands()
    figs = fixed_figures(tables)
    figs += hf_figures(tables, bands)
    figs += bell_figures(tables, bands, "hm", curves.HM_CHOICES)
    figs += bell_figures(tables, bands, "lm", curves.LM_CHOICES)
    figs += lf_figures(tables, bands)
    figs += system_figures(tables, bands)
    names = plots(os.path.join(docs_dir, "plots"), tables, bands)
    failing = write_markdown(os.path.join(docs_dir, "eq-curves.md"), figs, data_rule_lines(table_dir, tables), names,
                             design_notes(bands))
    return figs, failing
