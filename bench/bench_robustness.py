"""Robustness of the bounded fits from wide starting values, side by side with SciPy.

For every start of a grid, one fit by molvarine and one by scipy.optimize.least_squares
(method "trf") on the same problem, each classified by what it reports and where it
stopped:
  - at a minimum: trf restarted from the returned point lowers the cost by less than
    1e-6 relative (a bounded minimum counts: the restart keeps the bounds);
  - success at a minimum (good), false success (success reported elsewhere), honest
    failure (success not reported).
Evaluations are residual evaluations (nfev; Jacobian evaluations not counted, as both
libraries count them).

Problems:
  1. bounded toys: Rosenbrock with x1 >= 1.5, a linear least-squares problem, an
     exponential decay and a line, each with one bound that binds at the solution;
  2. BM3 errors-in-variables (latent volumes) fits of MgO-like P-V data from a 4x4x4
     grid of starts spread over the box (corners included), once with an interior
     minimum and with three boxes whose minimum lies on a bound;
  3. the standard problems of tests/python/test_fit_success_minimum.py (zero and large
     residuals, badly scaled parameters, robust losses, binding bounds), each from
     several far starts, with the residuals (and f_scale) multiplied by 1, 1e-5 and
     1e5: a run that has brought its cost below 1e-14 of its first cost is at a
     zero-residual minimum;
  4. a stiff BM3 errors-in-variables fit of quartz-like data in which one pressure is
     known 1e8 times better than the others, from 27 starts;
  5. soft_l1 on data that a model reproduces exactly: BM3 pressures of MgO-like volumes
     fitted by BM3 and BM4 to 3 and to 100 GPa, with pressure sigmas only and with
     latent volumes, f_scale 0.1, 1 and 10, three starts each (72 fits); a cost of
     exactly 0 is a minimum, as is one below 1e-14 of the first cost;
  6. redundant parameters, on noisy data: (a) the second-order Murnaghan with V0, K0,
     K0', K0'' and P0 all fitted (the reference point slides along the isotherm), to 3
     and to 100 GPa, P only and with latent volumes, nine starts each; (b) the density
     polynomial with V0 and rho0 both fitted (only their product enters) and c0...c3,
     on the same four kinds of data, five starts each;
  7. small problems with a known minimum cost, a run within 1e-6 relative of it being
     at the minimum: (x0 - 1, (x1 - 2)^2, (x1 - 2)^2 + 0.5), linear and soft_l1, whose
     Jacobian loses a rank at its minimum (1, 2); Jennrich-Sampson with m = 10;
     1e-300 x - 1 from x = -1e300, where the gradient (2e-300) passes any gradient test
     though the zero lies at x = 1e300;
  8. a guard: the density polynomial to 3 and to 5 GPa with c0...c3 fitted, 12 and 16
     points, P only and with latent volumes, 12 seeds (96 data sets, 7 starts each):
     its columns over a 2 % range of densities are nearly dependent and the minimum
     often has c2 or c3 on a bound, a flat valley in which trf itself stops up to a few
     per cent high; a success more than 1e-6 relative above the minimum (trf from the
     truth, tight tolerances) is false.

Run: python bench/bench_robustness.py
"""
import pathlib
import sys

import numpy as np
from scipy.optimize import least_squares

from molvarine._rust import RtEos, fit_least_squares, fit_rt_eos_native
from molvarine.errors import MolvarineError

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
import test_fit_minimum_is_success as tests_eos  # noqa: E402
from test_fit_minimum_is_success import (DENSITY, DENSITY_BOUNDS, EXACT_BOUNDS, EXACT_STARTS,  # noqa: E402
                                         FAMILY_NAMES, MGO, MGO_K0PP, SOM, SOM_BOUNDS, VALLEY_STARTS, pv_data)
from test_fit_success_minimum import PROBLEMS, QUARTZ_STARTS, SCALES, ZERO_COST, StiffQuartz, fit  # noqa: E402

DESCENT_TOLERANCE = 1e-6


def restart_descent(fun, x, cost, lower, upper, max_nfev=2000, **options):
    """Relative cost drop that trf still finds from x, where a fit reported `cost` (0 at
    a minimum). Options (loss, f_scale, jac) go to trf."""
    again = least_squares(fun, np.clip(x, lower, upper), bounds=(lower, upper), method="trf",
                          xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=max_nfev, **options)
    return max(cost - again.cost, 0.0) / max(cost, 1e-300)


class Tally:
    def __init__(self):
        self.good = self.false_success = self.honest = self.honest_at_minimum = 0
        self.nfev = 0
        self.runs = 0

    def add(self, success, at_minimum, nfev):
        self.runs += 1
        self.nfev += nfev
        if success and at_minimum:
            self.good += 1
        elif success:
            self.false_success += 1
        else:
            self.honest += 1
            self.honest_at_minimum += at_minimum

    def row(self, name):
        return (f"  {name:<10} {self.runs:5d} {self.good:9d} {self.false_success:14d} "
                f"{self.honest:8d} ({self.honest_at_minimum:2d} at a min.) {self.nfev:8d}")


HEADER = f"  {'solver':<10} {'runs':>5} {'success':>9} {'false success':>14} {'failure':>8} {'':>15} {'nfev':>8}"


# ------------------------------------------------------------------ bounded toys

def toy_problems():
    rng = np.random.default_rng(7)
    a = rng.standard_normal((30, 4))
    b = a @ np.array([1.0, -2.0, 0.5, 3.0]) + 0.1 * rng.standard_normal(30)
    t = np.linspace(0.0, 4.0, 25)
    decay = 2.0 * np.exp(-1.3 * t) + 0.5 + 0.01 * rng.standard_normal(25)
    xs = np.linspace(0.0, 10.0, 20)
    line = 0.8 * xs + 1.0 + 0.05 * rng.standard_normal(20)
    inf = np.inf
    return [
        ("Rosenbrock, x1 >= 1.5", lambda x: np.array([10.0 * (x[1] - x[0] ** 2), 1.0 - x[0]]),
         [2.0, 2.0], [-inf, 1.5], [inf, inf]),
        ("linear 30x4, x3 <= 0", lambda x: a @ x - b, [0.0, 0.0, 0.0, -1.0], [-inf] * 4, [inf, inf, inf, 0.0]),
        ("decay, c <= 0.3", lambda x: x[0] * np.exp(-x[1] * t) + x[2] - decay, [1.0, 1.0, 0.0],
         [-inf, -inf, -inf], [inf, inf, 0.3]),
        ("decay, k >= 1.5", lambda x: x[0] * np.exp(-x[1] * t) + x[2] - decay, [1.0, 2.0, 0.0],
         [-inf, 1.5, -inf], [inf, inf, inf]),
        ("line, slope <= 0.5", lambda x: x[0] * xs + x[1] - line, [0.0, 0.0], [-inf, -inf], [0.5, inf]),
    ]


def run_toys():
    print("Bounded problems whose solution lies on a bound")
    print(f"  {'problem':<24} {'molvarine cost':>16} {'nfev':>5} {'st':>3} {'trf cost':>16} {'nfev':>5}"
          f" {'cost / trf - 1':>15}")
    for name, fun, x0, lower, upper in toy_problems():
        x0, lower, upper = (np.asarray(v, dtype=float) for v in (x0, lower, upper))
        ours = fit_least_squares(lambda x, f=fun: np.asarray(f(x), dtype=float), x0, lower, upper)
        trf = least_squares(fun, x0, bounds=(lower, upper), method="trf")
        print(f"  {name:<24} {ours.cost:16.10g} {ours.nfev:5d} {ours.status:3d} {trf.cost:16.10g} {trf.nfev:5d}"
              f" {ours.cost / trf.cost - 1.0:15.2e}")
    print()


# ------------------------------------------------------- errors-in-variables BM3

def eiv_problem():
    # Pressures in MPa, as some diffraction data sets give them: K0 ~ 1.6e5 sets the
    # scale of |x| against volumes known to 0.01 cm^3/mol.
    rng = np.random.default_rng(2026)
    truth = (11.248, 160.2e3, 3.99)
    v_true = 11.248 * np.linspace(1.0, 0.80, 24)
    p_true = RtEos.bm3(*truth).pressure_array(v_true)
    sigma_p = 50.0 + 0.01 * p_true
    sigma_v = np.full_like(v_true, 0.01)
    p_obs = p_true + sigma_p * rng.standard_normal(v_true.size)
    v_obs = v_true + sigma_v * rng.standard_normal(v_true.size)
    return p_obs, v_obs, sigma_p, sigma_v


def bm3_pressure(v0, k0, kp, v):
    f = ((v0 / v) ** (2.0 / 3.0) - 1.0) / 2.0
    return 3.0 * k0 * f * (1.0 + 2.0 * f) ** 2.5 * (1.0 + 1.5 * (kp - 4.0) * f)


BOUND_SETS = [
    ("interior minimum", (10.0, 50e3, 1.0), (13.0, 400e3, 10.0)),
    ("K0' <= 3.5 binds", (10.0, 50e3, 1.0), (13.0, 400e3, 3.5)),
    ("V0 >= 11.3 binds", (11.3, 50e3, 1.0), (13.0, 400e3, 10.0)),
    ("K0 >= 170 GPa binds", (10.0, 170e3, 1.0), (13.0, 400e3, 10.0)),
]


def run_eiv():
    p_obs, v_obs, sigma_p, sigma_v = eiv_problem()
    n = v_obs.size
    names = ["V0", "K0", "K0_prime"]

    def residuals(x):
        v = x[3:]
        with np.errstate(all="ignore"):
            rp = (bm3_pressure(x[0], x[1], x[2], v) - p_obs) / sigma_p
        return np.concatenate([rp, (v - v_obs) / sigma_v])

    print(f"BM3 with latent volumes (24 points, 27 parameters, pressures in MPa), 4x4x4 starts spread "
          "over each box, corners included")
    print(f"  {'bounds':<20}" + HEADER[2:])
    checked = False
    for title, lower_g, upper_g in BOUND_SETS:
        lower_g, upper_g = np.array(lower_g), np.array(upper_g)
        lower = np.concatenate([lower_g, np.full(n, 2.2250738585072014e-308)])
        upper = np.concatenate([upper_g, np.full(n, np.inf)])
        ours, trf_tally = Tally(), Tally()
        grid = [np.linspace(lo, hi, 4) for lo, hi in zip(lower_g, upper_g)]
        for start in ((a, b, c) for a in grid[0] for b in grid[1] for c in grid[2]):
            x0 = np.array(start)
            res = fit_rt_eos_native(RtEos.bm3(*start), names, initial=x0, lower=lower_g, upper=upper_g,
                                    pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p, volume_sigma=sigma_v)
            if not checked:
                # The Python residuals are the native fit's own (same order, same scaling).
                assert np.allclose(residuals(res.x), res.fun, rtol=1e-9, atol=1e-9), "residual layout differs"
                checked = True
            ours.add(res.success, restart_descent(residuals, res.x, res.cost, lower, upper) < DESCENT_TOLERANCE,
                     res.nfev)

            xs = np.concatenate([x0, v_obs])
            trf = least_squares(residuals, xs, bounds=(lower, upper), method="trf", ftol=1e-8, xtol=1e-8,
                                gtol=1e-8)
            trf_tally.add(trf.success, restart_descent(residuals, trf.x, trf.cost, lower, upper) < DESCENT_TOLERANCE,
                          trf.nfev)
        print(f"  {title:<20}" + ours.row("molvarine")[2:])
        print(f"  {'':<20}" + trf_tally.row("scipy trf")[2:])


# ------------------------------------------------ standard problems, scaled residuals

def run_standard_problems():
    runs = sum(len(p.starts) for p in PROBLEMS.values())
    print(f"Standard problems from far starts ({len(PROBLEMS)} problems, {runs} runs a scale), residuals and "
          "f_scale times a constant")
    print(f"  {'residual scale':<20}" + HEADER[2:])
    for scale in SCALES:
        ours, theirs = Tally(), Tally()
        for problem in PROBLEMS.values():
            def fun(x, p=problem, s=scale):
                return s * np.asarray(p.residual(x), dtype=float)

            options = dict(loss=problem.loss, f_scale=problem.f_scale * scale)
            bounds = (problem.lower, problem.upper)
            for start in problem.starts:
                first_cost = fit(problem, start, scale, max_nfev=1).cost

                def at_minimum(result):
                    return (result.cost <= ZERO_COST * first_cost or
                            restart_descent(fun, result.x, result.cost, *bounds, **options) < DESCENT_TOLERANCE)

                res = fit(problem, start, scale)
                ours.add(res.success, at_minimum(res), res.nfev)
                trf = least_squares(fun, start, bounds=bounds, method="trf", **options)
                theirs.add(trf.success, at_minimum(trf), trf.nfev)
        print(f"  {scale:<20g}" + ours.row("molvarine")[2:])
        print(f"  {'':<20}" + theirs.row("scipy trf")[2:])
    print()


# ------------------------------------------------------ stiff errors-in-variables BM3

def run_stiff():
    quartz = StiffQuartz()
    problem = quartz.problem
    bounds = (problem.lower, problem.upper)
    print(f"Stiff BM3 with latent volumes (quartz-like, {quartz.v_obs.size} points, one pressure sigma 1e-8 of "
          f"the others), {len(QUARTZ_STARTS)} starts")
    print(f"  {'':<20}" + HEADER[2:])
    ours, theirs = Tally(), Tally()
    for start in QUARTZ_STARTS:
        res = quartz.fit(start)
        ours.add(res.success, restart_descent(quartz.residual, res.x, res.cost, *bounds, jac=quartz.jacobian)
                 < DESCENT_TOLERANCE, res.nfev)
        trf = least_squares(quartz.residual, np.concatenate([start, quartz.v_obs]), bounds=bounds, method="trf")
        theirs.add(trf.success, restart_descent(quartz.residual, trf.x, trf.cost, *bounds, jac=quartz.jacobian)
                   < DESCENT_TOLERANCE, trf.nfev)
    print(f"  {'':<20}" + ours.row("molvarine")[2:])
    print(f"  {'':<20}" + theirs.row("scipy trf")[2:])
    print()


# ------------------------------------------------------ shared by the groups below

def loss_cost(r, loss="linear", f_scale=1.0):
    """The cost both libraries minimise: half the sum of rho(r^2), rho scaled by f_scale."""
    r = np.asarray(r, dtype=float).ravel()
    if loss == "linear":
        return 0.5 * float(r @ r)
    assert loss == "soft_l1", loss
    return f_scale**2 * float(np.sum(np.sqrt(1.0 + (r / f_scale) ** 2) - 1.0))


class Raised:
    """A fit ended by an exception (a step out of the model's domain): a failure, at no
    minimum."""
    success = False
    nfev = 0
    cost = np.nan

    def __init__(self, error):
        self.status = type(error).__name__


def classify(tally, odd, tag, start, result, verdict):
    """Adds a run to its tally; a failure at a minimum or a false success also to `odd`."""
    at_minimum, descent = verdict
    tally.add(result.success, at_minimum, result.nfev)
    if odd is not None and bool(result.success) != bool(at_minimum):
        odd.append((tag, start, result, at_minimum, descent))


def print_rows(title, ours, theirs):
    print(f"  {title:<20}" + ours.row("molvarine")[2:])
    print(f"  {'':<20}" + theirs.row("scipy trf")[2:])


def print_odd(odd):
    if not odd:
        print("  no molvarine run fails at a minimum or reports a false success")
        return
    print("  molvarine runs failing at a minimum (F) or reporting a false success (S): case, start, status, "
          "cost, relative descent")
    for tag, start, result, at_minimum, descent in odd:
        point = "(" + ", ".join(f"{v:.4g}" for v in start) + ")"
        print(f"    {'F' if at_minimum else 'S'} {tag:<28} {point:<46} {result.status!s:>3} {result.cost:10.3e}"
              f" {descent:8.1e}")


class EosFit(tests_eos.EosFit):
    """The tests' native fit and its Python residuals, with trf beside it; a fit ended
    by an exception (a step out of the model's domain) is a failure."""

    checked = False

    def first_cost(self, start):
        return loss_cost(self.residual(self.first_point(start)), **self.options)

    def native(self, start):
        try:
            result = super().native(start)
        except MolvarineError as error:
            return Raised(error)
        if not self.checked:
            # The Python residuals are the native fit's own (same order, same scaling).
            assert np.allclose(self.residual(result.x), result.fun, rtol=1e-9, atol=1e-12), \
                f"{self.family}: residual layout differs"
            self.checked = True
        return result

    def trf(self, start):
        try:
            return least_squares(self.residual, self.first_point(start), bounds=self.bounds, method="trf",
                                 **self.options)
        except MolvarineError as error:
            return Raised(error)


def restart_verdict(problem, start, result):
    """(at a minimum, relative descent): a cost of exactly 0 or below ZERO_COST of the
    first one is a zero-residual minimum; otherwise a restart of trf decides."""
    if isinstance(result, Raised):
        return False, np.nan
    if result.cost == 0.0 or result.cost <= ZERO_COST * problem.first_cost(start):
        return True, 0.0
    descent = restart_descent(problem.residual, result.x, result.cost, *problem.bounds, **problem.options)
    return descent < DESCENT_TOLERANCE, descent


def minimum_verdict(cost, minimum, first_cost):
    """(at a minimum, relative excess) against a minimum cost known beforehand."""
    if not np.isfinite(cost):
        return False, np.nan
    at_minimum = cost <= minimum * (1.0 + DESCENT_TOLERANCE) or cost <= ZERO_COST * first_cost
    return at_minimum, max(cost - minimum, 0.0) / max(cost, 1e-300)


def run_eos_cases(cases, verdict, ours, theirs, odd):
    """Every start of every (tag, EosFit, starts) by molvarine and by trf."""
    for tag, problem, starts in cases:
        for start in starts:
            start = np.asarray(start, dtype=float)
            for solve, tally, notes in ((problem.native, ours, odd), (problem.trf, theirs, None)):
                result = solve(start)
                classify(tally, notes, tag, start, result, verdict(problem, start, result))


RANGES = (3.0, 100.0)     # GPa


# ----------------------------------------- 5. soft_l1 on data a model reproduces exactly

# soft_l1's cost f^2 (sqrt(1 + (r/f)^2) - 1) rounds to exactly 0 once every |r| is below
# about 1e-8 f: such runs stand at cost 0, the global minimum, a little short of the truth.
def run_exact_soft_l1():
    cases = []
    for p_max in RANGES:
        p, v, sigma_p, sigma_v = pv_data(RtEos.bm3(*MGO), p_max, seed=None)
        for family, template in (("bm3", MGO), ("bm4", MGO + (MGO_K0PP,))):
            for eiv in (False, True):
                for f_scale in (0.1, 1.0, 10.0):
                    problem = EosFit(family, template, FAMILY_NAMES[family], *EXACT_BOUNDS[family], p, v, sigma_p,
                                     sigma_v if eiv else None, loss="soft_l1", f_scale=f_scale)
                    tag = f"{family} {p_max:g} GPa {'EIV' if eiv else 'P'} f{f_scale:g}"
                    cases.append((tag, problem, EXACT_STARTS[family]))
    runs = sum(len(starts) for _, _, starts in cases)
    print(f"5. soft_l1 on exact BM3 data (MgO-like, 12 points), fitted by BM3 and BM4, to 3 and 100 GPa, P only "
          f"and with latent volumes, f_scale 0.1, 1, 10, 3 starts: {runs} runs")
    print(f"  {'':<20}" + HEADER[2:])
    ours, theirs, odd = Tally(), Tally(), []
    run_eos_cases(cases, restart_verdict, ours, theirs, odd)
    print_rows("", ours, theirs)
    print_odd(odd)
    print()


# ------------------------------------------------------------ 6. redundant parameters

SOM_STARTS = [shape + (p0,) for shape in ((11.0, 150.0, 4.5, -0.02), (11.8, 250.0, 3.0, -0.1),
                                          (10.5, 80.0, 7.0, -0.005)) for p0 in (-2.0, 0.0, 5.0)]

REDUNDANT_DENSITY_STARTS = [(11.0, 3.7, -60.0, 10.0, 2.0, 0.5), (12.0, 3.3, -100.0, 2.0, 0.5, 1.2),
                            (10.0, 4.0, -30.0, 20.0, 3.0, 0.2), (11.248, 3.58, 0.0, 1.0, 1.0, 1.0),
                            (13.0, 3.0, -150.0, 30.0, 0.1, 2.0)]


def redundant_cases(family, truth, bounds, starts, seed):
    cases = []
    for p_max in RANGES:
        p, v, sigma_p, sigma_v = pv_data(getattr(RtEos, family)(*truth), p_max, seed=seed + int(p_max))
        for eiv in (False, True):
            problem = EosFit(family, truth, FAMILY_NAMES[family], *bounds, p, v, sigma_p, sigma_v if eiv else None)
            cases.append((f"{p_max:g} GPa {'EIV' if eiv else 'P'}", problem, starts))
    return cases


def run_redundant():
    som = redundant_cases("second_order_murnaghan", SOM, SOM_BOUNDS, SOM_STARTS, seed=61)
    density = redundant_cases("density_polynomial_3", DENSITY, DENSITY_BOUNDS, REDUNDANT_DENSITY_STARTS, seed=62)
    print(f"6. redundant parameters, noisy data (12 points), to 3 and 100 GPa, P only and with latent volumes: "
          f"(a) second-order Murnaghan with P0 fitted, {len(SOM_STARTS)} starts; (b) density polynomial with V0 "
          f"and rho0 fitted, {len(REDUNDANT_DENSITY_STARTS)} starts")
    print(f"  {'':<20}" + HEADER[2:])
    for title, cases in (("(a) Murnaghan, P0", som), ("(b) V0 and rho0", density)):
        ours, theirs, odd = Tally(), Tally(), []
        run_eos_cases(cases, restart_verdict, ours, theirs, odd)
        print_rows(title, ours, theirs)
        print_odd(odd)
    print()


# ------------------------------------------------ 7. small problems with a known minimum

def rank_lost(x):
    # Minimum at (1, 2), where the second column of the Jacobian vanishes.
    return np.array([x[0] - 1.0, (x[1] - 2.0) ** 2, (x[1] - 2.0) ** 2 + 0.5])


JS_I = np.arange(1, 11)


def jennrich_sampson(x):
    return 2.0 + 2.0 * JS_I - (np.exp(JS_I * x[0]) + np.exp(JS_I * x[1]))


def tiny_slope(x):
    # Its zero is at x = 1e300; the gradient is 1e-300 times the residual.
    return 1e-300 * x - 1.0


def tight_trf(fun, x0, lower, upper, **options):
    return least_squares(fun, x0, bounds=(lower, upper), method="trf", xtol=1e-15, ftol=1e-15, gtol=1e-15,
                         max_nfev=10000, **options)


def run_small_problems():
    js_minimum = tight_trf(jennrich_sampson, np.array([0.2578, 0.2578]), -np.inf, np.inf).cost
    problems = [
        ("(x1 - 2)^2, linear", rank_lost, (5.0, 5.0), "linear", loss_cost(rank_lost([1.0, 2.0]))),
        ("(x1 - 2)^2, soft_l1", rank_lost, (5.0, 5.0), "soft_l1", loss_cost(rank_lost([1.0, 2.0]), "soft_l1")),
        ("Jennrich-Sampson m=10", jennrich_sampson, (0.3, 0.4), "linear", js_minimum),
        ("1e-300 x - 1", tiny_slope, (-1e300,), "linear", 0.0),
    ]
    print(f"7. small problems with a known minimum (Jennrich-Sampson: cost {js_minimum:.10g} by trf), "
          f"{len(problems)} runs")
    print(f"  {'problem':<22} {'molvarine x':>24} {'cost':>11} {'st':>3} {'nfev':>5} {'trf x':>24} {'cost':>11}"
          f" {'st':>3} {'nfev':>5}")
    ours, theirs, odd = Tally(), Tally(), []
    for tag, fun, start, loss, minimum in problems:
        start = np.asarray(start, dtype=float)
        lower, upper = np.full(start.size, -np.inf), np.full(start.size, np.inf)
        first = loss_cost(fun(start), loss)
        mine = fit_least_squares(lambda x, f=fun: np.asarray(f(x), dtype=float), start, lower, upper, loss=loss)
        with np.errstate(over="ignore"):        # trf's norms of steps near 1e300
            trf = least_squares(fun, start, bounds=(lower, upper), method="trf", loss=loss)
        classify(ours, odd, tag, start, mine, minimum_verdict(mine.cost, minimum, first))
        classify(theirs, None, tag, start, trf, minimum_verdict(trf.cost, minimum, first))
        point = [", ".join(f"{v:.6g}" for v in r.x) for r in (mine, trf)]
        print(f"  {tag:<22} {point[0]:>24} {mine.cost:11.5g} {mine.status:3d} {mine.nfev:5d} {point[1]:>24}"
              f" {trf.cost:11.5g} {trf.status:3d} {trf.nfev:5d}")
    print(f"  {'':<20}" + HEADER[2:])
    print_rows("", ours, theirs)
    print_odd(odd)
    print()


# ---------------------------------------------------------------------- 8. a guard

# The density polynomial's valleys: 96 data sets (12 seeds; to 3 and 5 GPa; 12 and 16
# points; P only and with latent volumes), the tests' starts.
VALLEY_SETS = [(seed, p_max, n, eiv) for seed in range(60, 72) for p_max in (3.0, 5.0) for n in (12, 16)
               for eiv in (False, True)]


def run_density_guard():
    truth = np.array(DENSITY[2:])
    print(f"8. guard: density polynomial, c0...c3 fitted (V0, rho0 fixed), noisy data, {len(VALLEY_SETS)} data sets "
          f"x {len(VALLEY_STARTS)} starts; minimum by trf from the truth, tight tolerances")
    print(f"  {'':<20}" + HEADER[2:])
    ours, theirs, odd = Tally(), Tally(), []
    for seed, p_max, n, eiv in VALLEY_SETS:
        p, v, sigma_p, sigma_v = pv_data(RtEos.density_polynomial_3(*DENSITY), p_max, seed=seed, n=n)
        problem = EosFit("density_polynomial_3", DENSITY, ["c0", "c1", "c2", "c3"], DENSITY_BOUNDS[0][2:],
                         DENSITY_BOUNDS[1][2:], p, v, sigma_p, sigma_v if eiv else None)
        minimum = tight_trf(problem.residual, problem.first_point(truth), *problem.bounds).cost

        def verdict(problem, start, result, minimum=minimum):
            if isinstance(result, Raised):
                return False, np.nan
            return minimum_verdict(result.cost, minimum, problem.first_cost(start))

        tag = f"seed {seed}, {p_max:g} GPa, {n}, {'EIV' if eiv else 'P'}"
        run_eos_cases([(tag, problem, VALLEY_STARTS)], verdict, ours, theirs, odd)
    print_rows("", ours, theirs)
    print_odd([entry for entry in odd if not entry[3]])   # the false successes
    print()


if __name__ == "__main__":
    run_toys()
    run_standard_problems()
    run_stiff()
    run_eiv()
    print()
    run_exact_soft_l1()
    run_redundant()
    run_small_problems()
    run_density_guard()
