"""Fits against bounds, with SciPy's trust-region reflective solver as the oracle: a
parameter held at its bound moves no other parameter, success is reported only at a
minimum (or a minimum on the bounds), and a cost or a step that is not finite is no
convergence."""
import itertools

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import RtEos, ThermalEos, fit_least_squares, fit_rt_eos_native, fit_thermal_eos_native

optimize = pytest.importorskip("scipy.optimize")

INF = np.inf
# The latent coordinates' lower bound in the native fits (the smallest normal double).
LATENT_LOWER = 2.2250738585072014e-308


def trf(residual, x0, lower, upper, max_nfev=10_000, **options):
    """SciPy's reference solution, run to its tightest tolerances (options: loss, f_scale, jac)."""
    return optimize.least_squares(residual, x0, bounds=(lower, upper), method="trf", xtol=1e-15, ftol=1e-15,
                                  gtol=1e-15, max_nfev=max_nfev, **options)


# ---------------------------------------------------------------- bounded problems


def bounded_linear():
    """30 x 4 linear least squares whose last coefficient wants to be 1.5 but is held at or below 0."""
    rng = np.random.default_rng(15)
    a = rng.normal(size=(30, 4))
    b = a @ np.array([1.0, -2.0, 0.5, 1.5]) + 0.1 * rng.normal(size=30)
    return (lambda x: a @ x - b), np.zeros(4), np.full(4, -INF), np.array([INF, INF, INF, 0.0])


DECAY_T = np.linspace(0.0, 4.0, 40)
DECAY_Y = 3.0 * np.exp(-1.0 * DECAY_T) + 0.5 + 0.02 * np.sin(7.0 * DECAY_T)


def decay_residual(x):
    return x[0] * np.exp(-x[1] * DECAY_T) + x[2] - DECAY_Y


def decay_offset_at_most():
    """y = a exp(-k t) + c with c <= 0.3 (the data's offset is 0.5)."""
    return decay_residual, np.array([1.0, 0.5, 0.0]), np.full(3, -INF), np.array([INF, INF, 0.3])


def decay_rate_at_least():
    """The same decay with k >= 1.5 (the data's rate is 1)."""
    return decay_residual, np.array([1.0, 2.0, 0.0]), np.array([-INF, 1.5, -INF]), np.full(3, INF)


LINE_T = np.linspace(0.0, 5.0, 25)
LINE_Y = 1.0 + 1.0 * LINE_T + 0.05 * np.cos(3.0 * LINE_T)


def line_slope_at_most():
    """y = a + b t with b <= 0.5 (the data's slope is 1)."""
    return (lambda x: x[0] + x[1] * LINE_T - LINE_Y), np.zeros(2), np.full(2, -INF), np.array([INF, 0.5])


def rosenbrock_above():
    """Rosenbrock's residuals with x1 >= 1.5: the minimum sits on the bound."""
    return (lambda x: np.array([10.0 * (x[1] - x[0] ** 2), 1.0 - x[0]])), np.array([2.0, 2.0]), \
        np.array([-INF, 1.5]), np.full(2, INF)


BOUNDED = {
    "linear, x3 <= 0": bounded_linear,
    "decay, c <= 0.3": decay_offset_at_most,
    "decay, k >= 1.5": decay_rate_at_least,
    "line, slope <= 0.5": line_slope_at_most,
    "Rosenbrock, x1 >= 1.5": rosenbrock_above,
}


@pytest.mark.parametrize("name", list(BOUNDED))
def test_bounded_problems_reach_the_constrained_minimum(name):
    residual, x0, lower, upper = BOUNDED[name]()
    ours = fit_least_squares(residual, x0, lower, upper)
    theirs = trf(residual, x0, lower, upper)
    assert ours.success, ours.message
    # Both stop on their own tolerances: ours on a cost change of 1e-8 relative.
    assert ours.cost == pytest.approx(theirs.cost, rel=5e-10)
    # The bound that holds the minimum is met exactly (trf stays a hair inside).
    bound = np.where(np.abs(theirs.x - lower) < 1e-8, lower, upper)
    active = np.abs(theirs.x - bound) < 1e-8
    assert active.sum() == 1
    np.testing.assert_array_equal(ours.x[active], bound[active])
    assert ours.nfev <= 15


def test_rosenbrock_on_its_bound_converges_to_the_constrained_point():
    residual, x0, lower, upper = rosenbrock_above()
    result = fit_least_squares(residual, x0, lower, upper)
    assert result.success, result.message
    assert result.x[1] == 1.5
    # The independent high-precision value of the constrained minimiser.
    assert result.x[0] == pytest.approx(1.2243707487, abs=1e-8)
    assert result.cost == pytest.approx(0.0252130939468, rel=1e-10)
    assert result.nfev <= 10


# ---------------------------------------------------------------- errors in variables from wide starts


def bm3(v, v0, k0, kp):
    f = (v0 / v) ** (2.0 / 3.0)
    return 1.5 * k0 * (f ** 3.5 - f ** 2.5) * (1.0 + 0.75 * (kp - 4.0) * (f - 1.0))


EIV_COUNT = 20
EIV_SIGMA_P, EIV_SIGMA_V = 0.2, 0.01


@pytest.fixture(scope="module")
def eiv_data():
    """BM3(10, 160, 4) with errors in pressure and volume."""
    rng = np.random.default_rng(2024)
    v_true = 10.0 * np.linspace(1.0, 0.8, EIV_COUNT)
    p_obs = RtEos.bm3(10.0, 160.0, 4.0).pressure_array(v_true) + EIV_SIGMA_P * rng.standard_normal(EIV_COUNT)
    v_obs = v_true + EIV_SIGMA_V * rng.standard_normal(EIV_COUNT)
    return p_obs, v_obs


# Starts far from the data's V0 = 10, K0 = 160, K0' = 4, some of them near bounds.
WIDE_STARTS = list(itertools.product((6.0, 10.0, 16.0), (15.0, 160.0, 1500.0), (1.5, 4.0, 11.0)))
EIV_LOWER = np.array([5.0, 10.0, 1.0])
EIV_UPPER = np.array([20.0, 2000.0, 12.0])


@pytest.mark.parametrize("unit", [1.0, 1e9], ids=["GPa", "Pa"])
def test_latent_volume_fits_from_wide_starts_succeed_only_at_a_minimum(eiv_data, unit):
    """In pascals K0 sets the step test's threshold near 1e3: a step test on its own
    would stop the volumes (sigma 0.01) wherever they are."""
    p_obs, v_obs = eiv_data
    scale = np.array([1.0, unit, 1.0])

    def residual(x):
        v = x[3:]
        return np.concatenate([(bm3(v, *x[:3]) - p_obs * unit) / (EIV_SIGMA_P * unit), (v - v_obs) / EIV_SIGMA_V])

    lower = np.concatenate([EIV_LOWER * scale, np.full(EIV_COUNT, LATENT_LOWER)])
    upper = np.concatenate([EIV_UPPER * scale, np.full(EIV_COUNT, INF)])
    successes = 0
    for start in WIDE_STARTS:
        result = fit_rt_eos_native(RtEos.bm3(10.0, 100.0 * unit, 4.0), ["V0", "K0", "K0_prime"],
                                   np.array(start) * scale, EIV_LOWER * scale, EIV_UPPER * scale, p_obs * unit, v_obs,
                                   np.full(EIV_COUNT, EIV_SIGMA_P * unit), np.full(EIV_COUNT, EIV_SIGMA_V))
        assert np.isfinite(result.cost)
        if not result.success:
            # An honest failure says so.
            assert result.status == 0 and result.message in (
                "No acceptable optimization step could be computed.",
                "The maximum number of function evaluations is exceeded."), (start, result.message)
            continue
        successes += 1
        # Restarted at the reported point, SciPy finds no descent worth the name: the
        # point is a minimum, possibly one on the bounds.
        again = trf(residual, result.x, lower, upper)
        assert (result.cost - again.cost) / result.cost < 1e-6, (start, result.status, result.cost, again.cost)
    assert successes >= 0.9 * len(WIDE_STARTS)


# ---------------------------------------------------------------- costs and steps that are not finite


NATIVE_VOLUMES = 10.0 * np.linspace(0.98, 0.85, 12)
NATIVE_PRESSURES = RtEos.bm3(10.0, 160.0, 4.0).pressure_array(NATIVE_VOLUMES)


def native_bm3(pressure_factor=1.0, **kwargs):
    return fit_rt_eos_native(RtEos.bm3(10.0, 100.0, 4.0), ["V0", "K0", "K0_prime"], np.array([10.5, 140.0, 5.0]),
                             np.array([5.0, 10.0, 1.0]), np.array([20.0, 1000.0, 12.0]),
                             NATIVE_PRESSURES * pressure_factor, NATIVE_VOLUMES, np.full(12, 0.1), **kwargs)


@pytest.mark.parametrize("name,fit", [
    # Residuals beyond the square root of the largest double that no parameter moves:
    # the cost is infinite, the Jacobian and so the projected gradient exactly 0.
    ("constant residuals of 1e300", lambda: fit_least_squares(lambda x: np.full(3, 1e300) + 0.0 * x[0],
                                                                np.array([0.5, 1.0]), np.full(2, -INF),
                                                                np.full(2, INF))),
    # Pressures x 1e160: the model's changes vanish below their last digit, so the
    # finite-difference Jacobian is exactly 0 as well.
    ("pressures x 1e160", lambda: native_bm3(1e160)),
])
def test_no_success_with_a_cost_that_is_not_finite(name, fit):
    result = fit()
    assert result.cost == INF
    assert not result.success and result.status == 0
    assert result.optimality == 0.0


def test_a_step_that_is_not_finite_never_reaches_the_residual_function():
    # 1e160 per unit of x: J^T J overflows and the damped steps come out NaN. The
    # function would answer finite values at NaN, letting the fit wander off.
    seen = []

    def residual(x):
        seen.append(x.copy())
        if not np.all(np.isfinite(x)):
            return np.zeros(2)
        return 1e160 * (x - np.array([1.0, 2.0]))

    result = fit_least_squares(residual, np.zeros(2), np.full(2, -INF), np.full(2, INF))
    assert all(np.all(np.isfinite(x)) for x in seen)
    assert (result.status, result.success, result.nfev) == (0, False, 1)
    assert result.message == "No acceptable optimization step could be computed."


FIT_CALLS = {
    "fit_least_squares": lambda **kw: fit_least_squares(lambda x: x - 1.0, np.zeros(2), np.full(2, -INF),
                                                        np.full(2, INF), **kw),
    "fit_rt_eos_native": lambda **kw: native_bm3(**kw),
    "fit_thermal_eos_native": lambda **kw: fit_thermal_eos_native(
        ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 100.0, 4.0), 300.0, 0.001),
        ["rt_eos.K0", "alpha_KT"], np.array([140.0, 0.004]), np.array([10.0, 0.0]), np.array([1000.0, 0.1]),
        NATIVE_PRESSURES, NATIVE_VOLUMES, np.full(12, 300.0), np.full(12, 0.1), **kw),
}


ROBUST_SCALE_MESSAGE = ("^f_scale of a robust loss must lie between about 1.5e-154 and 1.3e154, so that its "
                        "square, which scales the cost, is a normal, finite double$")


@pytest.mark.parametrize("call", list(FIT_CALLS))
@pytest.mark.parametrize("loss,f_scale", [("huber", 1e-300), ("soft_l1", 1e-200), ("cauchy", 1e-160),
                                          ("arctan", 1e170), ("huber", 1e300)])
def test_a_robust_loss_refuses_a_scale_whose_square_is_not_a_normal_double(call, loss, f_scale):
    # A robust cost is C^2/2 * sum rho: with C^2 = 0, subnormal or infinite every cost
    # would be 0, imprecise, infinite or NaN.
    with pytest.raises(errors.FitValidationError, match=ROBUST_SCALE_MESSAGE) as caught:
        FIT_CALLS[call](loss=loss, f_scale=f_scale)
    assert caught.value.code == "fit.invalid_input"


@pytest.mark.parametrize("call", list(FIT_CALLS))
def test_the_linear_loss_ignores_its_scale(call):
    # Cost sum r^2 / 2 and unit weights whatever f_scale, as SciPy has it: the same fit
    # to the bit over the whole range of positive doubles.
    reference = FIT_CALLS[call]()
    for f_scale in (5e-324, 1e-300, 1e-200, 1e-160, 1e-8, 1e8, 1e154, 1e300, 1.7e308):
        result = FIT_CALLS[call](f_scale=f_scale)
        assert np.array_equal(result.x, reference.x), f_scale
        assert result.cost == reference.cost, f_scale
        assert (result.nfev, result.njev, result.status) == (reference.nfev, reference.njev, reference.status)
        assert np.array_equal(result.jac, reference.jac), f_scale


@pytest.mark.parametrize("loss,f_scale", [("huber", 1.5e-154), ("cauchy", 1.3e154)])
def test_a_robust_scale_whose_square_is_a_normal_double_is_accepted(loss, f_scale):
    assert FIT_CALLS["fit_least_squares"](loss=loss, f_scale=f_scale).nfev >= 1
