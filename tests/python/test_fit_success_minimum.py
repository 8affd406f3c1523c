"""A fit reports success only at a minimum: on standard least-squares problems from far
starts (zero and large residuals, badly scaled parameters, robust losses, binding
bounds) SciPy's trf, restarted at every reported success with the same bounds, loss
and f_scale, finds no descent worth the name; a constant factor on the residuals
changes no decision; f_scale means nothing to the linear loss; a trial point that
overflows is never evaluated; a stiff errors-in-variables fit reports no false success."""
import itertools
from dataclasses import dataclass

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import RtEos, fit_least_squares, fit_rt_eos_native
from test_fit_bounds import LATENT_LOWER, bm3, decay_rate_at_least, rosenbrock_above, trf
from test_fit_least_squares import decay_data, decay_residual, rosenbrock, unbounded
from test_native_fit import bm3_jacobian

INF = np.inf
# A success is at a minimum when trf, restarted there, lowers the cost by less than
# this fraction of it...
RELATIVE_DESCENT = 1e-6
# ...unless the run has brought its cost below this fraction of its first cost: then
# it stands at a zero-residual minimum, where any restart finds "relative" descent in
# the rounding. (The engine itself confirms a zero-residual minimum only where the
# model's decrease is below what rounding x to its last bit can realise, which is far
# lower.) A larger floor (1e-12) would hide whole false successes from the far starts,
# whose first costs reach 6.5e13 against a minimum of 24.5 (Freudenstein-Roth at 100x).
ZERO_COST = 1e-14
# Powers of two near 1e-5 and 1e5, so that the scaled residuals, Jacobians, steps and
# costs are exact multiples of the unscaled ones and the runs can be compared point
# for point.
SMALL, LARGE = 2.0**-17, 2.0**17
SCALES = (1.0, SMALL, LARGE)


@dataclass
class Problem:
    residual: object
    starts: list
    lower: np.ndarray
    upper: np.ndarray
    loss: str = "linear"
    f_scale: float = 1.0


def free(starts, residual, **kw):
    n = len(starts[0])
    return Problem(residual, [np.asarray(s, dtype=float) for s in starts], *unbounded(n), **kw)


def scaled_starts(base, factors=(1.0, 10.0, 100.0)):
    """The standard start and its multiples, the usual test of a far start."""
    return [f * np.asarray(base, dtype=float) for f in factors]


# ---------------------------------------------------------------- zero residual at the solution


def freudenstein_roth(x):
    # Global minimum 0 at (5, 4); a local one of cost 24.49 near (11.41, -0.897).
    return np.array([-13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1],
                     -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1]])


def powell_singular(x):
    # Minimum 0 at the origin, where the Jacobian is singular: Gauss-Newton only
    # converges linearly there.
    return np.array([x[0] + 10.0 * x[1], np.sqrt(5.0) * (x[2] - x[3]), (x[1] - 2.0 * x[2]) ** 2,
                     np.sqrt(10.0) * (x[0] - x[3]) ** 2])


# ---------------------------------------------------------------- large residuals

BROWN_DENNIS_T = np.arange(1, 21) / 5.0


def brown_dennis(x):
    # Minimum cost 85822.2 / 2.
    t = BROWN_DENNIS_T
    return (x[0] + t * x[1] - np.exp(t)) ** 2 + (x[2] + x[3] * np.sin(t) - np.cos(t)) ** 2


BOX_T = 0.1 * np.arange(1, 21)
BOX_NOISE = 0.02 * np.random.default_rng(3).standard_normal(BOX_T.size)


def box_3d_noisy(x):
    t = BOX_T
    return np.exp(-t * x[0]) - np.exp(-t * x[1]) - x[2] * (np.exp(-t) - np.exp(-10.0 * t)) - BOX_NOISE


# ---------------------------------------------------------------- badly scaled

MEYER_T = 45.0 + 5.0 * np.arange(1, 17)
MEYER_Y = np.array([34780.0, 28610.0, 23650.0, 19630.0, 16370.0, 13720.0, 11540.0, 9744.0, 8261.0, 7030.0,
                    6005.0, 5147.0, 4427.0, 3820.0, 3307.0, 2872.0])


def meyer(x):
    # Minimum cost 87.9458 / 2 at (0.0056096, 6181.35, 345.224): parameters 1e6 apart.
    return x[0] * np.exp(x[1] / (MEYER_T + x[2])) - MEYER_Y


PA_VOLUMES = 10.0 * np.linspace(1.0, 0.8, 16)
PA_SIGMA = 1e8                              # 0.1 GPa
PA_PRESSURES = (RtEos.bm3(10.0, 160e9, 4.0).pressure_array(PA_VOLUMES)
                + PA_SIGMA * np.random.default_rng(8).standard_normal(PA_VOLUMES.size))


def bm3_in_pascals(x):
    # V0 ~ 10 cm^3/mol against K0 ~ 1.6e11 Pa.
    return (bm3(PA_VOLUMES, *x) - PA_PRESSURES) / PA_SIGMA


DECAY_T = np.linspace(0.0, 4.0, 40)
DECAY_Y = (3.0 * np.exp(-1.3 * DECAY_T) + 0.5) * (1.0 + 0.02 * np.random.default_rng(4).standard_normal(40))


def decay_in_units(unit):
    """y = a exp(-k t) + c with 2 % noise, y given in units of `unit`: a and c follow
    the unit, k does not."""
    y = DECAY_Y * unit
    return lambda x: x[0] * np.exp(-x[1] * DECAY_T) + x[2] - y


def decay_starts(unit):
    return [np.array([a * unit, k, c * unit]) for a, k, c in ((1.0, 1.0, 0.0), (10.0, 5.0, -1.0), (0.1, 0.1, 2.0))]


# ---------------------------------------------------------------- robust losses and bounds

OUTLIER_T, OUTLIER_Y = decay_data()
OUTLIER_STARTS = [np.array(s) for s in ((1.0, 1.0, 0.0), (5.0, 3.0, 1.0), (0.5, 0.5, 2.0))]


def with_starts(problem, starts):
    residual, _, lower, upper = problem()
    return Problem(residual, [np.asarray(s, dtype=float) for s in starts], lower, upper)


PROBLEMS = {
    "Rosenbrock": free(scaled_starts([-1.2, 1.0]), rosenbrock),
    "Freudenstein-Roth": free(scaled_starts([0.5, -2.0]), freudenstein_roth),
    "Powell singular": free(scaled_starts([3.0, -1.0, 0.0, 1.0]), powell_singular),
    "Brown-Dennis": free(scaled_starts([25.0, 5.0, -5.0, -1.0]), brown_dennis),
    "Box 3-D, noisy": free([[0.0, 10.0, 20.0], [0.0, 10.0, 5.0], [5.0, 0.5, 1.0]], box_3d_noisy),
    "Meyer": free([[0.02, 4000.0, 250.0], [0.01, 5000.0, 300.0], [0.005, 7000.0, 400.0]], meyer),
    "BM3 in Pa": Problem(bm3_in_pascals, [np.array(s) for s in ((9.0, 1e11, 3.0), (11.0, 3e11, 6.0),
                                                                  (10.5, 5e10, 8.0), (8.5, 1e12, 2.0))],
                         np.array([5.0, 1e10, 1.0]), np.array([20.0, 2e12, 12.0])),
    "decay, y ~ 1": free(decay_starts(1.0), decay_in_units(1.0)),
    "decay, y ~ 1e-3": free(decay_starts(1e-3), decay_in_units(1e-3)),
    "decay, y ~ 1e-5": free(decay_starts(1e-5), decay_in_units(1e-5)),
    "decay with outliers, soft_l1": free(OUTLIER_STARTS, decay_residual(OUTLIER_T, OUTLIER_Y), loss="soft_l1",
                                         f_scale=0.1),
    "decay with outliers, cauchy": free(OUTLIER_STARTS, decay_residual(OUTLIER_T, OUTLIER_Y), loss="cauchy",
                                        f_scale=0.05),
    "Rosenbrock, x1 >= 1.5": with_starts(rosenbrock_above, [[2.0, 2.0], [-1.2, 1.5], [10.0, 20.0]]),
    "decay, k >= 1.5": with_starts(decay_rate_at_least, [[1.0, 2.0, 0.0], [10.0, 1.5, 3.0], [0.1, 8.0, -2.0]]),
}


@dataclass
class Run:
    start: np.ndarray
    scale: float
    result: object
    first_cost: float
    path: list          # every point handed to the residual function, in order


def label(start):
    return tuple(float(v) for v in start)


def fit(problem, start, scale=1.0, path=None, **kw):
    def residual(x):
        if path is not None:
            path.append(x.copy())
        return scale * np.asarray(problem.residual(x), dtype=float)

    return fit_least_squares(residual, start, problem.lower, problem.upper, loss=problem.loss,
                             f_scale=problem.f_scale * scale, **kw)


def fit_run(problem, start, scale):
    path = []
    result = fit(problem, start, scale, path)
    return Run(start, scale, result, fit(problem, start, scale, max_nfev=1).cost, path)


@pytest.fixture(scope="module")
def runs():
    """Every problem from every start, its residuals (and f_scale) times each scale."""
    return {name: [fit_run(problem, start, scale) for start in problem.starts for scale in SCALES]
            for name, problem in PROBLEMS.items()}


def trf_descent(problem, result, scale=1.0, **options):
    """How far the cost still falls when trf restarts at the reported point."""
    again = trf(lambda x: scale * np.asarray(problem.residual(x), dtype=float), result.x, problem.lower,
                problem.upper, loss=problem.loss, f_scale=problem.f_scale * scale, **options)
    return result.cost - again.cost


@pytest.mark.parametrize("name", list(PROBLEMS))
def test_a_success_is_a_minimum_that_trf_cannot_improve(runs, name):
    problem = PROBLEMS[name]
    false_successes = []
    for run in runs[name]:
        result = run.result
        if not result.success:
            continue
        assert np.isfinite(result.cost) and np.all(np.isfinite(result.x))
        if result.cost <= ZERO_COST * run.first_cost:
            continue
        descent = trf_descent(problem, result, run.scale)
        if descent > RELATIVE_DESCENT * result.cost:
            false_successes.append((label(run.start), run.scale, result.status, result.nfev, result.cost,
                                    descent / result.cost))
    assert not false_successes, "(start, scale, status, nfev, cost, relative descent):\n" + "\n".join(
        map(str, false_successes))


def test_a_fair_share_of_the_runs_succeeds_at_a_minimum(runs):
    # An engine that never claims success passes the test above; the far starts of
    # Rosenbrock, Brown-Dennis and Meyer may honestly run out of evaluations.
    all_runs = [r for table in runs.values() for r in table]
    successes = sum(r.result.success for r in all_runs)
    assert successes >= 0.75 * len(all_runs), f"{successes} successes in {len(all_runs)} runs"


@pytest.mark.parametrize("name", list(PROBLEMS))
def test_a_constant_factor_on_the_residuals_changes_no_decision(runs, name):
    # The check of a nominee compares the model's decrease with thresholds that are all
    # quadratic in the residuals, and the damping is relative to the normal matrix: at
    # every scale the run visits the same points, to the bit. Only the method's own
    # nominations are absolute (the gradient against gtol, a cost change against
    # ftol * max(cost, 1)), and a smaller scale nominates more often: its run may stop
    # earlier on the same path, at a point the check confirms at every scale, never
    # later.
    by_start = {}
    for r in runs[name]:
        by_start.setdefault(label(r.start), {})[r.scale] = r
    faults = []
    for start, by_scale in by_start.items():
        ordered = [by_scale[s] for s in sorted(by_scale)]
        for shorter, longer in zip(ordered, ordered[1:]):
            tag = f"{start} x{shorter.scale:g} against x{longer.scale:g}"
            if len(shorter.path) > len(longer.path):
                faults.append(f"{tag}: the smaller scale evaluated more ({shorter.result.nfev} against "
                              f"{longer.result.nfev})")
            elif not all(np.array_equal(a, b) for a, b in zip(shorter.path, longer.path)):
                faults.append(f"{tag}: the paths part")
            elif len(shorter.path) < len(longer.path) and not shorter.result.success:
                faults.append(f"{tag}: stopped early without success (status {shorter.result.status})")
    assert not faults, "\n".join(faults)


@pytest.mark.parametrize("name", list(PROBLEMS))
def test_where_every_test_is_relative_a_constant_factor_changes_nothing(runs, name):
    # Where the cost stays above 1 at both scales and the gradient above gtol, the
    # method's tests are relative too: the same statuses and evaluations, and the same
    # parameters to the bit.
    compared = 0
    for r in runs[name]:
        if r.scale != LARGE or r.result.cost < 1.0 or r.result.optimality <= 1e-8:
            continue
        larger = fit(PROBLEMS[name], r.start, LARGE * LARGE)
        assert (larger.status, larger.nfev, larger.njev) == (r.result.status, r.result.nfev, r.result.njev), \
            label(r.start)
        np.testing.assert_array_equal(larger.x, r.result.x)
        compared += 1
    if compared == 0:
        pytest.skip("no run of this problem keeps its cost above 1 at the larger scale")


# ---------------------------------------------------------------- f_scale


LINEAR_F_SCALES = [1e-300, 1e-200, 1e-160, 1e-8, 1.0, 1e8, 1e154, 1e300]


@pytest.mark.parametrize("name,start", [("decay with outliers, soft_l1", 0), ("Meyer", 1)])
def test_the_linear_loss_ignores_f_scale(name, start):
    # Cost 0.5 sum r^2 with unit weights whatever C: the same run, to the last bit.
    problem = PROBLEMS[name]
    start = problem.starts[start]
    runs = {f_scale: fit_least_squares(problem.residual, start, problem.lower, problem.upper, f_scale=f_scale)
            for f_scale in LINEAR_F_SCALES}
    reference = runs[1.0]
    assert reference.success
    for f_scale, result in runs.items():
        assert (result.status, result.nfev, result.cost) == (reference.status, reference.nfev, reference.cost), f_scale
        np.testing.assert_array_equal(result.x, reference.x, err_msg=f"f_scale {f_scale}")
        np.testing.assert_array_equal(result.jac, reference.jac, err_msg=f"f_scale {f_scale}")


@pytest.mark.parametrize("loss", ["huber", "soft_l1", "cauchy", "arctan"])
@pytest.mark.parametrize("f_scale", [1e-200, 1e200])
def test_a_robust_loss_refuses_an_f_scale_whose_square_is_zero_or_infinite(loss, f_scale):
    calls = []

    def residual(x):
        calls.append(x)
        return x - 1.0

    with pytest.raises(errors.FitValidationError, match="f_scale"):
        fit_least_squares(residual, np.zeros(2), *unbounded(2), loss=loss, f_scale=f_scale)
    assert not calls


# ---------------------------------------------------------------- a step that overflows x


def test_a_trial_point_that_overflows_is_never_evaluated():
    # The Gauss-Newton step from 1e308 aims at 2.5e308, beyond the largest double: the
    # sum of a finite x and a finite step is infinite. The residual function answers
    # zeros there, so an engine that evaluates it sees a zero cost and calls it success.
    seen = []

    def residual(x):
        seen.append(x.copy())
        if not np.all(np.isfinite(x)):
            return np.zeros(1)
        return 1e-150 * x - 2.5e158

    result = fit_least_squares(residual, np.array([1e308]), *unbounded(1))
    assert all(np.all(np.isfinite(x)) for x in seen)
    assert np.all(np.isfinite(result.x))
    # |r| > 1e154 everywhere below the largest double: the cost is infinite, never a minimum.
    assert not result.success and result.status == 0


# ---------------------------------------------------------------- a stiff errors-in-variables fit


QUARTZ = (22.69, 37.1, 6.0)          # V0 cm^3/mol, K0 GPa, K0' of alpha-quartz
QUARTZ_LOWER = np.array([18.0, 10.0, 2.0])
QUARTZ_UPPER = np.array([28.0, 200.0, 10.0])
QUARTZ_STARTS = list(itertools.product((19.0, 22.7, 27.0), (12.0, 37.0, 150.0), (2.5, 6.0, 9.5)))


class StiffQuartz:
    """20 P-V points to 11 GPa with sigmas of 0.03 GPa and 0.01 cm^3/mol, but one
    pressure known 1e8 times better: its row outweighs the others by 1e16 in J^T J.
    Parameters: V0, K0, K0', then the latent volumes."""

    def __init__(self):
        rng = np.random.default_rng(1991)
        n = 20
        v_true = QUARTZ[0] * np.linspace(1.0, 0.84, n)
        self.sigma_p, self.sigma_v = np.full(n, 0.03), np.full(n, 0.01)
        self.sigma_p[n // 2] *= 1e-8
        self.p_obs = RtEos.bm3(*QUARTZ).pressure_array(v_true) + self.sigma_p * rng.standard_normal(n)
        self.v_obs = v_true + self.sigma_v * rng.standard_normal(n)
        self.problem = Problem(self.residual, [], np.concatenate([QUARTZ_LOWER, np.full(n, LATENT_LOWER)]),
                               np.concatenate([QUARTZ_UPPER, np.full(n, INF)]))

    def fit(self, start):
        return fit_rt_eos_native(RtEos.bm3(*QUARTZ), ["V0", "K0", "K0_prime"], np.asarray(start, dtype=float),
                                 QUARTZ_LOWER, QUARTZ_UPPER, self.p_obs, self.v_obs, self.sigma_p, self.sigma_v)

    def residual(self, x):
        # The native fit's residuals: pressures first, then the latent volumes.
        v = x[3:]
        return np.concatenate([(RtEos.bm3(*x[:3]).pressure_array(v) - self.p_obs) / self.sigma_p,
                               (v - self.v_obs) / self.sigma_v])

    def jacobian(self, x):
        # Analytic, so that trf need not difference 23 columns at every step.
        v, n = x[3:], self.v_obs.size
        jac = np.zeros((2 * n, 3 + n))
        jac[:n, :3] = bm3_jacobian(v, *x[:3]) / self.sigma_p[:, None]
        jac[:n, 3:] = np.diag(-RtEos.bm3(*x[:3]).bulk_modulus_array(v) / v / self.sigma_p)
        jac[n:, 3:] = np.diag(1.0 / self.sigma_v)
        return jac


def test_a_stiff_errors_in_variables_fit_reports_no_false_success():
    quartz = StiffQuartz()
    false_successes = []
    for start in QUARTZ_STARTS:
        result = quartz.fit(start)
        np.testing.assert_array_equal(quartz.residual(result.x), result.fun)
        if not result.success:
            continue
        # The data's noise keeps the minimum's cost near n: no cost here is "zero". A
        # hundred steps of trf find any descent worth the name; run to its end it
        # creeps along this ill-conditioned valley for thousands.
        descent = trf_descent(quartz.problem, result, jac=quartz.jacobian, max_nfev=100)
        if descent > RELATIVE_DESCENT * result.cost:
            false_successes.append((start, result.status, result.nfev, result.cost, descent / result.cost))
    assert not false_successes, "(start, status, nfev, cost, relative descent):\n" + "\n".join(
        map(str, false_successes))
