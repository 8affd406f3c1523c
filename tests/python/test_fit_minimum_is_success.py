"""A minimum is a success: a fit that stops at a minimum reports success, also where
the Gauss-Newton model cannot see it as one: a cost of exactly 0 under soft_l1 on data
the model reproduces, parameters that only enter together (the model's decrease then
lies along a direction the data do not fix), a Jacobian that loses a rank at the
minimum. SciPy's trf, restarted at every such success with the same bounds and loss,
finds no descent. And the converse stays honest: no success in the flat valley of a
nearly dependent polynomial above its minimum, none at the start of a residual whose
zero lies 2e300 away."""
import numpy as np
import pytest

from molvarine._rust import RtEos, fit_least_squares, fit_rt_eos_native
from test_fit_bounds import LATENT_LOWER, trf
from test_fit_least_squares import unbounded

# A reported minimum that a restart of trf lowers by more than this fraction of its
# cost is none.
RELATIVE_DESCENT = 1e-6

FAMILY_NAMES = {
    "bm3": ["V0", "K0", "K0_prime"],
    "bm4": ["V0", "K0", "K0_prime", "K0_double_prime"],
    "second_order_murnaghan": ["V0", "K0", "K0_prime", "K0_double_prime", "P0"],
    "density_polynomial_3": ["V0", "rho0", "c0", "c1", "c2", "c3"],
}


class EosFit:
    """A native fit of an RtEos family to P-V data, and its residuals in Python for trf:
    every parameter not named keeps the template's value; residuals (P_model -
    P)/sigma_P and, given volume sigmas, the latent volumes after the parameters with
    residuals (V - V_obs)/sigma_V, starting at the observed volumes."""

    def __init__(self, family, template, names, lower, upper, p_obs, v_obs, sigma_p, sigma_v=None,
                 loss="linear", f_scale=1.0):
        self.family, self.template, self.names = family, tuple(template), list(names)
        self.lower, self.upper = np.asarray(lower, dtype=float), np.asarray(upper, dtype=float)
        self.p_obs, self.v_obs, self.sigma_p, self.sigma_v = p_obs, v_obs, sigma_p, sigma_v
        self.options = dict(loss=loss, f_scale=f_scale)
        self.g, n = len(self.names), v_obs.size
        self.slots = [FAMILY_NAMES[family].index(name) for name in self.names]
        if sigma_v is None:
            self.bounds = (self.lower, self.upper)
        else:
            self.bounds = (np.concatenate([self.lower, np.full(n, LATENT_LOWER)]),
                           np.concatenate([self.upper, np.full(n, np.inf)]))

    def model(self, params):
        full = list(self.template)
        for slot, value in zip(self.slots, params):
            full[slot] = value
        return getattr(RtEos, self.family)(*full)

    def residual(self, x):
        v = self.v_obs if self.sigma_v is None else x[self.g:]
        rp = (self.model(x[:self.g]).pressure_array(v) - self.p_obs) / self.sigma_p
        return rp if self.sigma_v is None else np.concatenate([rp, (v - self.v_obs) / self.sigma_v])

    def first_point(self, start):
        return start if self.sigma_v is None else np.concatenate([start, self.v_obs])

    def native(self, start):
        return fit_rt_eos_native(getattr(RtEos, self.family)(*self.template), self.names,
                                 np.asarray(start, dtype=float), self.lower, self.upper, self.p_obs, self.v_obs,
                                 self.sigma_p, self.sigma_v, **self.options)

    def descent(self, result):
        """The cost that trf, restarted at the result, still removes, relative to it."""
        if result.cost == 0.0:
            return 0.0
        again = trf(self.residual, np.clip(result.x, *self.bounds), *self.bounds, max_nfev=2000, **self.options)
        return max(result.cost - again.cost, 0.0) / result.cost


def pv_data(model, p_max, seed, n=12, relative_sigma_v=2e-4):
    """n volumes evenly spaced from zero pressure to p_max on `model`, their pressures,
    sigmas of 0.02 GPa + 0.5 % and 2e-4 of V; seed None: exact data, else the data
    with that noise (both coordinates; a P-only fit takes the volumes as exact)."""
    v = np.linspace(model.volume_scalar(0.0), model.volume_scalar(p_max), n)
    p = model.pressure_array(v)
    sigma_p, sigma_v = 0.02 + 0.005 * p, relative_sigma_v * v
    if seed is not None:
        rng = np.random.default_rng(seed)
        p = p + sigma_p * rng.standard_normal(n)
        v = v + sigma_v * rng.standard_normal(n)
    return p, v, sigma_p, sigma_v


MGO = (11.248, 160.2, 3.99)                 # cm^3/mol, GPa
# The K0'' with which BM4 is BM3, so that BM4 too reproduces BM3 data.
MGO_K0PP = -((3.0 - MGO[2]) * (4.0 - MGO[2]) + 35.0 / 9.0) / MGO[1]
EXACT_BOUNDS = {"bm3": ((10.0, 50.0, 1.0), (13.0, 500.0, 10.0)),
                "bm4": ((10.0, 50.0, 1.0, -1.0), (13.0, 500.0, 10.0, 1.0))}
EXACT_STARTS = {
    "bm3": [(11.47, 163.4, 4.07), (10.9, 210.0, 5.0), (12.2, 70.0, 8.0)],
    "bm4": [(11.47, 163.4, 4.07, 1.02 * MGO_K0PP), (10.9, 210.0, 5.0, -0.05), (12.2, 70.0, 8.0, 0.0)],
}

SOM = (11.248, 160.2, 3.99, -0.03, 0.0)     # V0, K0, K0', K0'' (1/GPa), P0 (GPa)
# K0'' <= 0 keeps q^2 = K0'^2 - 2 K0 K0'' positive; P0 and V0 may slide far along the
# isotherm, K0 and K0' with them.
SOM_BOUNDS = ((8.0, 20.0, 0.5, -1.0, -50.0), (15.0, 1500.0, 15.0, 0.0, 150.0))
SOM_STARTS = [(11.0, 150.0, 4.5, -0.02, -2.0), (11.8, 250.0, 3.0, -0.1, 0.0), (10.5, 80.0, 7.0, -0.005, 5.0)]

RHO0 = 3.58                                 # g/cm^3
C1, C2, C3 = 6.8, 1.0, 0.8                  # GPa per power of g/cm^3: K0 near 160 GPa
DENSITY = (MGO[0], RHO0, -((C3 * RHO0 + C2) * RHO0 + C1) * RHO0, C1, C2, C3)   # P(V0) = 0
# c1 >= 0, c2 >= 0 and c3 > 0 keep dP/drho positive at every density: every step is a model.
DENSITY_BOUNDS = ((5.0, 1.5, -1000.0, 0.0, 0.0, 1e-6), (25.0, 8.0, 1000.0, 500.0, 100.0, 50.0))
DENSITY_STARTS = [(11.0, 3.7, -60.0, 10.0, 2.0, 0.5), (12.0, 3.3, -100.0, 2.0, 0.5, 1.2),
                  (10.0, 4.0, -30.0, 20.0, 3.0, 0.2)]


# ---------------------------------------------------------------- native fits at a minimum


def exact_soft_l1(family, eiv, f_scale):
    p, v, sigma_p, sigma_v = pv_data(RtEos.bm3(*MGO), 100.0, seed=None)
    template = MGO if family == "bm3" else MGO + (MGO_K0PP,)
    return EosFit(family, template, FAMILY_NAMES[family], *EXACT_BOUNDS[family], p, v, sigma_p,
                  sigma_v if eiv else None, loss="soft_l1", f_scale=f_scale), EXACT_STARTS[family]


def redundant(family, truth, bounds, starts, p_max, eiv, seed):
    p, v, sigma_p, sigma_v = pv_data(getattr(RtEos, family)(*truth), p_max, seed=seed)
    return EosFit(family, truth, FAMILY_NAMES[family], *bounds, p, v, sigma_p, sigma_v if eiv else None), starts


NATIVE_AT_A_MINIMUM = {
    # soft_l1's cost rounds to exactly 0 once every |r| < ~1e-8 f_scale: no cost is lower.
    "BM3 by BM3, soft_l1, P only": lambda: exact_soft_l1("bm3", False, 0.1),
    "BM3 by BM4, soft_l1, latent volumes": lambda: exact_soft_l1("bm4", True, 1.0),
    # The reference point slides along the isotherm: P0 with V0, K0, K0', K0''.
    "second-order Murnaghan with P0, P only": lambda: redundant(
        "second_order_murnaghan", SOM, SOM_BOUNDS, SOM_STARTS, 100.0, False, 161),
    "second-order Murnaghan with P0, latent volumes": lambda: redundant(
        "second_order_murnaghan", SOM, SOM_BOUNDS, SOM_STARTS, 100.0, True, 161),
    # Only V0 rho0 enters the density.
    "density polynomial with V0 and rho0, P only": lambda: redundant(
        "density_polynomial_3", DENSITY, DENSITY_BOUNDS, DENSITY_STARTS, 100.0, False, 162),
    "density polynomial with V0 and rho0, latent volumes": lambda: redundant(
        "density_polynomial_3", DENSITY, DENSITY_BOUNDS, DENSITY_STARTS, 100.0, True, 162),
}


@pytest.mark.parametrize("name", list(NATIVE_AT_A_MINIMUM))
def test_a_native_fit_that_stops_at_a_minimum_reports_success(name):
    problem, starts = NATIVE_AT_A_MINIMUM[name]()
    np.testing.assert_allclose(problem.residual(problem.native(starts[0]).x), problem.native(starts[0]).fun,
                               rtol=1e-9, atol=1e-12)
    for start in starts:
        result = problem.native(start)
        descent = problem.descent(result)
        assert descent < RELATIVE_DESCENT, (start, result.status, result.cost, descent)
        assert result.success, (start, result.status, result.message, result.cost)


# ---------------------------------------------------------------- small problems at a minimum


def opposed_squares(x):
    # Minimum 1/8 at (1, 2), where the Jacobian's second column vanishes: the residuals'
    # curvature, not their slope, holds x1 there.
    s = (x[1] - 2.0) ** 2
    return np.array([x[0] - 1.0, s, s + 0.5])


JS_I = np.arange(1, 11)


def jennrich_sampson(x):
    # Minimum cost 62.18.../... at x0 = x1 = 0.2578: the Jacobian's two columns are equal there.
    return 2.0 + 2.0 * JS_I - (np.exp(JS_I * x[0]) + np.exp(JS_I * x[1]))


@pytest.mark.parametrize("residual,start,loss,minimum", [
    (opposed_squares, (5.0, 5.0), "linear", (1.0, 2.0)),
    (opposed_squares, (5.0, 5.0), "soft_l1", (1.0, 2.0)),
    (jennrich_sampson, (0.3, 0.4), "linear", (0.2578252, 0.2578252)),
])
def test_a_minimum_the_model_cannot_see_is_a_success(residual, start, loss, minimum):
    lower, upper = unbounded(len(start))
    result = fit_least_squares(residual, np.array(start), lower, upper, loss=loss)
    assert result.success, (result.status, result.message, result.x)
    np.testing.assert_allclose(result.x, minimum, atol=1e-4)
    again = trf(residual, result.x, lower, upper, loss=loss)
    assert result.cost - again.cost <= RELATIVE_DESCENT * result.cost


# ---------------------------------------------------------------- and no success elsewhere


def density_valley(seed, n, eiv):
    """c0...c3 fitted on 0-3 GPa: columns 1, rho, rho^2, rho^3 over a 2 % range of
    densities, nearly dependent (scaled, the weakest direction is ~1e-8 of the
    strongest); the minimum has c2 or c3 on a bound. The damped steps crawl along the
    valley and stall in it, where the Gauss-Newton model still sees the way down."""
    p, v, sigma_p, sigma_v = pv_data(RtEos.density_polynomial_3(*DENSITY), 3.0, seed=seed, n=n)
    return EosFit("density_polynomial_3", DENSITY, ["c0", "c1", "c2", "c3"], DENSITY_BOUNDS[0][2:],
                  DENSITY_BOUNDS[1][2:], p, v, sigma_p, sigma_v if eiv else None)


VALLEY_STARTS = [start[2:] for start in DENSITY_STARTS] + [(-50.0, 5.0, 0.0, 1.5), (-200.0, 40.0, 5.0, 0.1),
                                                          (-6.4, 1.0, 1.0, 1.0), (-150.0, 30.0, 0.1, 2.0)]


# Data sets (seed, points, latent volumes) in several of which the runs stall above the
# minimum with a gradient too small to tell from 100 step-test radii.
@pytest.mark.parametrize("seed,n,eiv", [(63, 12, False), (63, 12, True), (60, 16, False), (61, 12, True),
                                        (67, 12, False)])
def test_no_success_in_a_flat_valley_above_its_minimum(seed, n, eiv):
    problem = density_valley(seed, n, eiv)
    truth = np.array(DENSITY[2:])
    minimum = trf(problem.residual, problem.first_point(truth), *problem.bounds).cost
    false_successes = []
    for start in VALLEY_STARTS:
        result = problem.native(start)
        if result.success and result.cost > minimum * (1.0 + RELATIVE_DESCENT):
            false_successes.append((start, result.status, result.nfev, result.cost / minimum - 1.0))
    assert not false_successes, f"minimum {minimum}; (start, status, nfev, relative excess):\n" + "\n".join(
        map(str, false_successes))


def test_no_success_at_the_start_of_a_slope_of_1e_minus_300():
    # r = 1e-300 x - 1 from x = -1e300, cost 2, its zero at +1e300. The gradient
    # (2e-300) passes any gradient test, and J^T J (1e-600) underflows: a step from the
    # damped normal equations rounds onto x. The model's step from J itself does not.
    start = np.array([-1e300])
    result = fit_least_squares(lambda x: 1e-300 * x - 1.0, start, *unbounded(1))
    assert not (result.success and result.x[0] == start[0]), (result.status, result.message)
    assert not (result.success and result.cost > 1.0), (result.status, result.x, result.cost)
