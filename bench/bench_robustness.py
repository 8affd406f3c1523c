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
     known 1e8 times better than the others, from 27 starts.

Run: python bench/bench_robustness.py
"""
import pathlib
import sys

import numpy as np
from scipy.optimize import least_squares

from molvarine._rust import RtEos, fit_least_squares, fit_rt_eos_native

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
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


if __name__ == "__main__":
    run_toys()
    run_standard_problems()
    run_stiff()
    run_eiv()
