#!/usr/bin/python3
"""Designs the equaliser's stored coefficient tables, at every rate, and writes them.

Run from anywhere: /usr/bin/python3 tools/kernel-design/design.py
Writes the repository's kernels/tables/*.bin (little-endian, as both targets read them),
docs/eq-curves.md (every curve figure, target against achieved) and docs/plots/.
"""

import argparse
import multiprocessing
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import curves  # noqa: E402
import digital  # noqa: E402
import fit  # noqa: E402
import fixed_fit  # noqa: E402
import layout  # noqa: E402
import report  # noqa: E402

REPO = os.path.normpath(os.path.join(HERE, "..", ".."))


def fixed_section(entry, fs):
    """The entry's fixed section: sub-sonic roll-off carrying the broadband gain."""
    if entry.subsonic_hz is None:
        return None
    section = digital.first_order_highpass(entry.subsonic_hz, fs)
    section[:3] *= 10 ** (entry.broadband_db / 20)
    return section


def bilinear_point(entry, p, fs, fixed):
    """The bilinear map of the prototype: where the fits start."""
    sections, gain = [], 1.0
    for analog in entry.sections(p):
        b, a = digital.bilinear(analog, fs)
        gain *= b[0]
        sections.append((b / b[0], a))
    return digital.DigitalPoint(fixed, sections, gain)


def flat_point(like):
    """The centre of a mirrored entry: every numerator equals its denominator."""
    return digital.DigitalPoint(like.fixed, [(d.copy(), d.copy()) for _, d in like.sections], 1.0)


FITTED_SECTIONS = {"hf": 2, "hm": 3, "lm": 3, "lf": 3}
# Starting spare sections (numerator, denominator) for the first fit of a walk;
# each set is tried and the closest fit kept.
SPARE_STARTS = [
    [((1.0, 0.5, 0.08), (1.0, 0.6, 0.1)), ((1.0, -0.2, 0.05), (1.0, -0.1, 0.04))],
    [((1.0, 1.2, 0.4), (1.0, 1.3, 0.5)), ((1.0, 0.2, -0.3), (1.0, 0.1, -0.2))],
    [((1.0, 1.6, 0.7), (1.0, 1.5, 0.6)), ((1.0, 0.9, 0.3), (1.0, 1.0, 0.35))],
]


def fixed_db(fixed, f, fs):
    if fixed is None:
        return np.zeros_like(f)
    return curves.db(digital.row_response(fixed[None, :], f, fs))


def extrapolate(history, position):
    """Start of the next fit: the line through the two previous solutions."""
    if len(history) == 1 or history[-2][0] is None:
        return history[-1][1]
    (p2, x2), (p1, x1) = history[-2], history[-1]
    return x1 + (x1 - x2) * (position - p1) / (p1 - p2)


# A fit whose worst error exceeds both of these has lost its way: the poles or
# zeros it needs are held by the wrong sections, so other assignments are tried.
LOST_ABSOLUTE_DB = 0.002
# Pull of each walk fit towards its start (dB of residual per unit of parameter).
WALK_ANCHOR = 1e-3
LOST_GROWTH = 2.0


class Walk:
    """Fits one side of the gain axis point by point, each from its neighbours."""

    def __init__(self, f, weights, fs, target, free, held, count, may_reassign):
        self.may_reassign = may_reassign
        self.f, self.weights, self.fs = f, weights, fs
        self.target, self.free, self.held, self.count = target, free, held, count
        self.main = weights == 1.0

    def error(self, problem, x):
        r = problem.residual_and_jacobian(x, self.count)[0]
        return float(np.max(np.abs(r[self.main])))

    def run(self, positions, ks, x0):
        """Returns {k: (x, repaired)}: repaired holds the previous point's polynomials
        re-shared among the sections when the assignment had to change before k."""
        history, results, last_error = [(None, x0)], {}, None
        for k in ks:
            problem = fit.Problem(self.f, self.weights, self.fs, self.target(positions[k]), self.free, self.held)
            best = None
            for start in (extrapolate(history, positions[k]), history[-1][1]):
                x = problem.solve(start, self.count, WALK_ANCHOR)
                e = self.error(problem, x)
                if best is None or e < best[1]:
                    best = (x, e, None)
            if self.may_reassign and last_error is not None and best[1] > max(LOST_GROWTH * last_error, LOST_ABSOLUTE_DB):
                g_prev, polys_prev = problem.unpack(history[-1][1], self.count)
                for alt in fit.pairings(polys_prev):
                    if fit.same_assignment(alt, polys_prev):
                        continue
                    x = problem.solve(fit.pack(g_prev, alt, self.free), self.count, WALK_ANCHOR)
                    e = self.error(problem, x)
                    if e < 0.5 * best[1]:
                        best = (x, e, alt)
                if best[2] is not None:
                    history = [(None, fit.pack(g_prev, best[2], self.free))]
            history.append((positions[k], best[0]))
            results[k] = (best[0], best[2])
            last_error = best[1]
        return results


class StoredPoint:
    """A point of the axis: the row ending the segment below it and the row starting the one above."""

    def __init__(self, upper, lower=None):
        self.upper = upper          # end of segment k - 1
        self.lower = lower or upper  # start of segment k

    def reciprocal(self):
        return StoredPoint(self.lower.reciprocal(), self.upper.reciprocal())


def _collect(walk_results, ks, make_point, stored, step):
    """Turns walk results into stored points; a re-sharing changes the previous point's row
    on the side facing this point (step is -1 when walking down the axis)."""
    for k in ks:
        x, repaired = walk_results[k]
        stored[k] = StoredPoint(make_point(x, None))
        if repaired is not None:
            prev = stored[k - step]
            facing = make_point(None, repaired, prev.upper)
            if step == -1:
                stored[k - step] = StoredPoint(facing, prev.lower)
            else:
                stored[k - step] = StoredPoint(prev.upper, facing)


def fitted_entry(band, entry, fs):
    """Fits every point of a band entry: denominators from a free fit at full boost,
    then one side at a time, point by point outwards from the centre."""
    positions = band.positions()
    n = band.point_count
    mid = band.centre_point()
    fixed = fixed_section(entry, fs)
    if entry.kind in ("inverter", "fixed"):
        return [StoredPoint(digital.DigitalPoint(fixed, [], 1.0))] * n
    f, w = fit.grid(fs)
    base = fixed_db(fixed, f, fs)
    count = FITTED_SECTIONS[band.name]

    def target(p):
        return entry.target_db(f, p) - base

    start = bilinear_point(entry, 1.0, fs, fixed)
    full = fit.Problem(f, w, fs, target(1.0), "both", None)
    best = None
    for spares in SPARE_STARTS:
        pairs = [(nm, dn) for nm, dn in start.sections]
        pairs += [tuple(np.array(q) for q in sp) for sp in spares[:count - len(pairs)]]
        x = full.solve(fit.pack(np.log(abs(start.gain)), pairs, "both"), count)
        e = float(np.max(np.abs(full.residual_and_jacobian(x, count)[0][w == 1.0])))
        if best is None or e < best[1]:
            best = (x, e)
    solved = full.unpack(best[0], count)[1]
    dens = [d for _, d in solved]
    if band.name == "hf":
        dens = [np.array([1.0] + [digital.exact_product_coefficient(c) for c in d[1:]]) for d in dens]

    stored = [None] * n
    unpack = fit.Problem(f, w, fs, None, "num", dens).unpack

    def boost_point(x, polys, like=None):
        g = like.gain if like is not None else np.exp(unpack(x, count)[0])
        polys = polys if polys is not None else unpack(x, count)[1]
        return digital.DigitalPoint(fixed, list(zip(polys, dens)), g)

    # Outwards from the centre, where each numerator starts on its own
    # denominator, so every zero stays in the section of the pole it left.
    flat = fit.pack(0.0, dens, "num")
    first = mid + 1 if entry.kind == "mirrored" else mid
    boost_ks = list(range(first, n))
    walk = Walk(f, w, fs, target, "num", dens, count, band.name != "hf")
    _collect(walk.run(positions, boost_ks, flat), boost_ks, boost_point, stored, +1)
    if entry.kind == "mirrored":
        stored[mid] = StoredPoint(flat_point(stored[mid + 1].upper))
        for k in range(mid):
            stored[k] = stored[n - 1 - k].reciprocal()
        return stored

    held = [nm for nm, _ in stored[mid].lower.sections]
    cut_ks = list(range(mid - 1, -1, -1))
    centre_x = fit.pack(np.log(stored[mid].lower.gain), dens, "den")
    cut = Walk(f, w, fs, target, "den", held, count, True).run(positions, cut_ks, centre_x)
    unpack_cut = fit.Problem(f, w, fs, None, "den", held).unpack

    def cut_point(x, polys, like=None):
        g = like.gain if like is not None else np.exp(unpack_cut(x, count)[0])
        polys = polys if polys is not None else unpack_cut(x, count)[1]
        return digital.DigitalPoint(fixed, list(zip(held, polys)), g)
    _collect(cut, cut_ks, cut_point, stored, -1)
    return stored


def _design_job(job):
    band_name, entry_index, fs = job
    band = layout.BAND_BY_NAME[band_name]
    entry = curves.all_bands()[band_name][entry_index]
    return [(pt.upper.row(band.section_count), pt.lower.row(band.section_count))
            for pt in fitted_entry(band, entry, fs)]


def design_all(jobs_in_parallel):
    """Rows of every band, rate and entry: {(band, rate): [[(upper, lower) per point] per entry]}."""
    jobs = [(band.name, e, fs) for band in layout.BANDS for fs in layout.RATES for e in range(band.entry_count)]
    with multiprocessing.Pool(jobs_in_parallel) as pool:
        rows = pool.map(_design_job, jobs, chunksize=1)
    result = {}
    for (band_name, e, fs), r in zip(jobs, rows):
        result.setdefault((band_name, fs), []).append(r)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(REPO, "kernels", "tables"))
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--docs", default=os.path.join(REPO, "docs"))
    parser.add_argument("--no-report", dest="report", action="store_false",
                        help="write the tables only")
    parser.add_argument("--report-only", action="store_true",
                        help="write the report and plots from the tables in --out, without designing them")
    args = parser.parse_args()

    if not args.report_only:
        design_tables(args)
    if args.report or args.report_only:
        figs, failing = report.write_report(args.out, args.docs)
        print(f"report: {len(figs) - len(failing)} of {len(figs)} figures within tolerance")
        for f in failing:
            print(f"  outside: {f.group}: {f.name}: worst error {f.worst():.4g}")


def design_tables(args):
    designed = design_all(args.jobs)
    tables = layout.fixed_tables()
    tables.update(fixed_fit.fitted_tables([fs for fs in layout.RATES if fs not in layout.PRINTED_RATES]))
    for band in layout.BANDS:
        for fs in layout.RATES:
            table = layout.pack_band(band, designed[(band.name, fs)])
            tables[band.table_symbol(fs)] = table
            tables[band.bounds_symbol(fs)] = layout.boundary_flags(band, table)
    total = layout.write_tables(args.out, tables)
    print(f"wrote {total} bytes to {args.out}")


if __name__ == "__main__":
    main()
