"""Native EOS fits: fit_rt_eos_native and fit_thermal_eos_native against analytic
Jacobians, scipy.optimize.curve_fit, scipy.odr and scipy.optimize.least_squares; the
order of their errors; the interpreter lock released during a fit."""
import math
import threading
import time

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import LeastSquaresResult, RtEos, ThermalEos, fit_rt_eos_native, fit_thermal_eos_native

scipy_optimize = pytest.importorskip("scipy.optimize")
odr = pytest.importorskip("scipy.odr")


def bm3(v, v0, k0, kp):
    eta = (v0 / v) ** (1.0 / 3.0)
    return 1.5 * k0 * (eta**7 - eta**5) * (1.0 + 0.75 * (kp - 4.0) * (eta**2 - 1.0))


def bm3_jacobian(v, v0, k0, kp):
    """dP/d(V0, K0, K0') of the third-order Birch-Murnaghan pressure, by hand."""
    eta = (v0 / v) ** (1.0 / 3.0)
    a = 1.5 * k0 * (eta**7 - eta**5)
    b = 1.0 + 0.75 * (kp - 4.0) * (eta**2 - 1.0)
    da_deta = 1.5 * k0 * (7.0 * eta**6 - 5.0 * eta**4)
    db_deta = 1.5 * (kp - 4.0) * eta
    deta_dv0 = eta / (3.0 * v0)
    return np.column_stack([(da_deta * b + a * db_deta) * deta_dv0, a * b / k0, a * 0.75 * (eta**2 - 1.0)])


# The noise-free reference data: BM3(10, 160, 4) at 20 volumes, sigma_P = 0.1 GPa.
TRUE = np.array([10.0, 160.0, 4.0])
NAMES = ["V0", "K0", "K0_prime"]
START = np.array([10.5, 140.0, 5.0])
LOWER = np.array([5.0, 50.0, 1.0])
UPPER = np.array([20.0, 400.0, 10.0])
VOLUMES = 10.0 * (1.0 - 0.01 * np.arange(20))
PRESSURES = bm3(VOLUMES, *TRUE)
SIGMA_P = np.full(20, 0.1)
TEMPLATE = RtEos.bm3(10.0, 100.0, 4.0)   # only its kind and unfitted fields matter


def fit_rt(**overrides):
    kwargs = dict(model=TEMPLATE, parameter_names=NAMES, initial=START, lower=LOWER, upper=UPPER,
                  pressure=PRESSURES, volume=VOLUMES, pressure_sigma=SIGMA_P)
    kwargs.update(overrides)
    return fit_rt_eos_native(**kwargs)


@pytest.fixture(scope="module")
def noisy_pv():
    """Seeded P-V data with errors in both coordinates (sigma_V = 0.2 % of V)."""
    rng = np.random.default_rng(20261212)
    n = 30
    v_true = 10.0 * (1.0 - 0.008 * np.arange(n))
    sigma_v = np.full(n, 0.02)
    sigma_p = np.linspace(0.1, 0.3, n)
    v_obs = v_true + sigma_v * rng.standard_normal(n)
    p_obs = bm3(v_true, *TRUE) + sigma_p * rng.standard_normal(n)
    return v_obs, p_obs, sigma_v, sigma_p


# ---------------------------------------------------------------- isothermal fits

def test_noise_free_bm3_is_recovered_with_the_analytic_covariance():
    res = fit_rt()
    assert isinstance(res, LeastSquaresResult)
    assert res.success and res.status > 0
    np.testing.assert_allclose(res.x, TRUE, rtol=1e-7)
    np.testing.assert_allclose(res.predicted_pressure, PRESSURES, rtol=0, atol=1e-8)
    np.testing.assert_allclose(res.fun, (res.predicted_pressure - PRESSURES) / SIGMA_P, rtol=0, atol=1e-12)
    assert res.jac.shape == (20, 3) and res.fun.shape == (20,)

    j = bm3_jacobian(VOLUMES, *res.x) / SIGMA_P[:, None]
    expected = np.linalg.inv(j.T @ j)
    cov = res.parameter_covariance
    assert cov.shape == (3, 3)
    np.testing.assert_allclose(cov, expected, rtol=1e-6)
    # The same covariance as SciPy's, whose sigmas are taken as absolute.
    popt, pcov = scipy_optimize.curve_fit(lambda v, *p: bm3(v, *p), VOLUMES, PRESSURES, p0=START, sigma=SIGMA_P,
                                          absolute_sigma=True)
    np.testing.assert_allclose(res.x, popt, rtol=1e-7)
    np.testing.assert_allclose(cov, pcov, rtol=1e-5)


def test_errors_in_volume_match_scipy_odr(noisy_pv):
    v_obs, p_obs, sigma_v, sigma_p = noisy_pv
    n, g = len(v_obs), 3
    res = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p, volume_sigma=sigma_v)
    assert res.success
    assert res.x.shape == (g + n,) and res.fun.shape == (2 * n,) and res.jac.shape == (2 * n, g + n)
    assert res.parameter_covariance.shape == (g, g) and res.predicted_pressure.shape == (n,)

    model = odr.Model(lambda beta, x: bm3(x, *beta))
    out = odr.ODR(odr.RealData(v_obs, p_obs, sx=sigma_v, sy=sigma_p), model, beta0=START,
                  maxit=500, sstol=1e-14, partol=1e-14).run()
    np.testing.assert_allclose(res.x[:g], out.beta, rtol=1e-6)
    np.testing.assert_allclose(res.x[g:], out.xplus, rtol=1e-6)
    # odr's cov_beta is unscaled as well: its standard errors sd_beta are
    # sqrt(diag(cov_beta) * res_var), res_var being the reduced chi-square, which here
    # has the same degrees of freedom (2n residuals - (g + n) variables = n - g).
    np.testing.assert_allclose(res.parameter_covariance, out.cov_beta, rtol=1e-4)
    reduced_chi_square = 2.0 * res.cost / (n - g)
    assert reduced_chi_square == pytest.approx(out.res_var, rel=1e-6)
    np.testing.assert_allclose(np.sqrt(np.diag(res.parameter_covariance) * reduced_chi_square), out.sd_beta,
                               rtol=1e-4)
    np.testing.assert_allclose(res.predicted_pressure, bm3(res.x[g:], *res.x[:g]), rtol=1e-12, atol=1e-12)


def test_pressure_only_fit_of_noisy_data_matches_curve_fit(noisy_pv):
    v_obs, p_obs, _, sigma_p = noisy_pv
    res = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p)
    popt, pcov = scipy_optimize.curve_fit(lambda v, *p: bm3(v, *p), v_obs, p_obs, p0=START, sigma=sigma_p,
                                          absolute_sigma=True)
    np.testing.assert_allclose(res.x, popt, rtol=1e-6)
    np.testing.assert_allclose(res.parameter_covariance, pcov, rtol=1e-4)


@pytest.mark.parametrize("heavy", [None, 0, 7, 14])
def test_one_pressure_known_far_better_leaves_the_others_their_covariance(heavy, inverse_information):
    # Quartz-like BM3 (V0 112.98 A^3, K0 37.12 GPa, K0' 5.99) with pressures to 0.01 GPa
    # and one to 1e-10 GPa. JᵀJ then spans 1e16 in its eigenvalues: with the heavy
    # point inside the range, its eigen pseudoinverse kept only that point's direction
    # and gave esds ~1e-10 for V0, K0 and K0'.
    truth = np.array([112.98, 37.12, 5.99])
    volumes = np.linspace(112.9, 92.0, 15)
    sigma = np.full(15, 0.01)
    if heavy is not None:
        sigma[heavy] = 1e-10
    res = fit_rt(model=RtEos.bm3(113.0, 37.0, 6.0), initial=truth, lower=np.array([100.0, 10.0, 1.0]),
                 upper=np.array([130.0, 100.0, 10.0]), pressure=bm3(volumes, *truth), volume=volumes,
                 pressure_sigma=sigma)
    cov = res.parameter_covariance
    expected = inverse_information(res.jac)
    scale = np.sqrt(np.outer(np.diag(expected), np.diag(expected)))
    np.testing.assert_array_less(np.abs(cov - expected) / scale, 1e-12)
    # K0 and K0' rest on the other pressures: esds of 0.01 to 1 GPa, and 0.01 to 0.1.
    assert 0.01 < math.sqrt(cov[1, 1]) < 1.0 and 0.01 < math.sqrt(cov[2, 2]) < 0.1


@pytest.mark.parametrize("kind,factor", [
    ("identity factors equal unit sigmas", "identity"),
    ("diagonal factors equal the sigmas they hold", "diagonal"),
])
def test_cholesky_factors_encode_the_sigmas(noisy_pv, kind, factor):
    v_obs, p_obs, sigma_v, sigma_p = noisy_pv
    n = len(v_obs)
    if factor == "identity":
        sp, sv = np.ones(n), np.ones(n)
    else:
        sp, sv = sigma_p, sigma_v
    factors = np.zeros((n, 2, 2))
    factors[:, 0, 0], factors[:, 1, 1] = sp, sv
    by_sigma = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sp, volume_sigma=sv)
    # The sigmas are ignored once factors are given: give them wrong on purpose.
    by_factor = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=np.full(n, 7.0), volume_sigma=np.full(n, 3.0),
                       observation_cholesky=factors)
    flat = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=np.full(n, 7.0), volume_sigma=np.full(n, 3.0),
                  observation_cholesky=factors.ravel())
    for res in (by_factor, flat):
        np.testing.assert_allclose(res.x, by_sigma.x, rtol=1e-13)
        np.testing.assert_allclose(res.fun, by_sigma.fun, rtol=1e-12, atol=1e-14)
        np.testing.assert_allclose(res.parameter_covariance, by_sigma.parameter_covariance, rtol=1e-10)
    np.testing.assert_array_equal(flat.x, by_factor.x)


def test_correlated_errors_weigh_the_mahalanobis_distance(noisy_pv):
    v_obs, p_obs, sigma_v, sigma_p = noisy_pv
    n = len(v_obs)
    rho = 0.6
    cov = np.zeros((n, 2, 2))
    cov[:, 0, 0], cov[:, 1, 1] = sigma_p**2, sigma_v**2
    cov[:, 0, 1] = cov[:, 1, 0] = rho * sigma_p * sigma_v
    factors = np.linalg.cholesky(cov)
    res = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p, volume_sigma=sigma_v,
                 observation_cholesky=factors)
    # The objective at the solution: sum over observations of r^T C^-1 r.
    r = np.stack([res.predicted_pressure - p_obs, res.x[3:] - v_obs], axis=1)
    mahalanobis = np.einsum("ni,nij,nj->", r, np.linalg.inv(cov), r)
    assert 2.0 * res.cost == pytest.approx(mahalanobis, rel=1e-10)
    assert res.cost < fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p, volume_sigma=sigma_v,
                             max_nfev=1).cost


def test_arrays_of_any_shape_and_layout_are_read_in_row_major_order():
    flat = fit_rt()
    as_grid = fit_rt(pressure=PRESSURES.reshape(4, 5), volume=VOLUMES.reshape(4, 5),
                     pressure_sigma=SIGMA_P.reshape(2, 10), initial=START.reshape(3, 1))
    # Fortran-ordered and reversed views: logical order, not memory order, counts.
    fortran = fit_rt(pressure=np.asfortranarray(PRESSURES.reshape(4, 5)), volume=VOLUMES[::-1][::-1],
                     pressure_sigma=np.asfortranarray(SIGMA_P.reshape(5, 4)), lower=LOWER[::-1].copy()[::-1])
    for res in (as_grid, fortran):
        np.testing.assert_array_equal(res.x, flat.x)
        np.testing.assert_array_equal(res.predicted_pressure, flat.predicted_pressure)
    scrambled = fit_rt(pressure=PRESSURES.reshape(4, 5).T)   # transposed: another order, another fit
    assert not np.array_equal(scrambled.predicted_pressure, flat.predicted_pressure)
    # A zero-dimensional array is one value.
    one = fit_rt(parameter_names=["K0"], initial=np.array(140.0), lower=np.array(50.0), upper=np.array(400.0),
                 model=RtEos.bm3(10.0, 100.0, 4.0))
    assert one.x.shape == (1,) and one.parameter_covariance.shape == (1, 1) and one.jac.shape == (20, 1)
    assert one.x[0] == pytest.approx(160.0, rel=1e-9)


def test_a_fit_that_runs_out_of_evaluations_is_a_result():
    res = fit_rt(max_nfev=1)
    assert not res.success and res.status == 0 and res.nfev == 1
    assert res.message == "The maximum number of function evaluations is exceeded."
    assert res.parameter_covariance.shape == (3, 3)


def test_robust_loss_and_scale_reach_the_engine(noisy_pv):
    v_obs, p_obs, _, sigma_p = noisy_pv
    p_bad = p_obs.copy()
    p_bad[5] += 20.0   # an outlier of 100 sigma
    linear = fit_rt(pressure=p_bad, volume=v_obs, pressure_sigma=sigma_p)
    robust = fit_rt(pressure=p_bad, volume=v_obs, pressure_sigma=sigma_p, loss="soft_l1", f_scale=2.0)
    clean = fit_rt(pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p)
    assert abs(robust.x[1] - clean.x[1]) < 0.2 * abs(linear.x[1] - clean.x[1])
    # The same residuals and loss through SciPy.
    ref = scipy_optimize.least_squares(lambda p: (bm3(v_obs, *p) - p_bad) / sigma_p, START, bounds=(LOWER, UPPER),
                                       loss="soft_l1", f_scale=2.0, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    # The robust cost is flat near its minimum: the engine's ftol of 1e-8 settles the
    # cost, not the last digits of the parameters.
    assert robust.cost == pytest.approx(ref.cost, rel=1e-8)
    np.testing.assert_allclose(robust.x, ref.x, rtol=1e-4)


def test_other_isothermal_families_use_their_own_names():
    volumes = np.linspace(10.0, 8.0, 15)
    truth = RtEos.vinet(10.0, 160.0, 4.5)
    pressures = truth.pressure_array(volumes)
    res = fit_rt_eos_native(RtEos.vinet(10.0, 160.0, 4.5), ("K0", "K0_prime"), np.array([150.0, 4.0]),
                            np.array([10.0, 1.0]), np.array([500.0, 10.0]), pressures, volumes, np.full(15, 0.05))
    np.testing.assert_allclose(res.x, [160.0, 4.5], rtol=1e-7)
    holz = RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 12.0)
    res = fit_rt_eos_native(holz, ["K0"], np.array([150.0]), np.array([10.0]), np.array([500.0]),
                            holz.pressure_array(volumes), volumes, np.full(15, 0.05))
    np.testing.assert_allclose(res.x, [160.0], rtol=1e-8)


# ---------------------------------------------------------------- thermal fits

THERMAL_TRUE = np.array([10.0, 160.0, 4.0, 0.005])
THERMAL_NAMES = ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "alpha_KT"]
THERMAL_START = np.array([10.3, 145.0, 4.6, 0.004])
THERMAL_LOWER = np.array([5.0, 50.0, 1.0, 0.0])
THERMAL_UPPER = np.array([20.0, 400.0, 10.0, 0.1])
TR = 300.0


def linear_thermal(v, t, v0, k0, kp, alpha_kt):
    return bm3(v, v0, k0, kp) + alpha_kt * (t - TR)


def thermal_template():
    return ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 100.0, 4.0), TR, 0.001)


@pytest.fixture(scope="module")
def pvt():
    """A grid of states: six volumes on each of five isotherms."""
    v, t = np.meshgrid(10.0 * (1.0 - 0.02 * np.arange(6)), np.array([300.0, 700.0, 1100.0, 1500.0, 1900.0]))
    v, t = v.ravel(), t.ravel()
    return v, t, linear_thermal(v, t, *THERMAL_TRUE)


def fit_thermal(v, t, p, **overrides):
    n = len(v)
    kwargs = dict(model=thermal_template(), parameter_names=THERMAL_NAMES, initial=THERMAL_START,
                  lower=THERMAL_LOWER, upper=THERMAL_UPPER, pressure=p, volume=v, temperature=t,
                  pressure_sigma=np.full(n, 0.1))
    kwargs.update(overrides)
    return fit_thermal_eos_native(**kwargs)


@pytest.mark.parametrize("latent", [(), ("volume_sigma",), ("temperature_sigma",),
                                    ("volume_sigma", "temperature_sigma")])
def test_noise_free_pvt_data_are_recovered_with_latent_coordinates(pvt, latent):
    v, t, p = pvt
    n, g = len(v), 4
    sigmas = {"volume_sigma": np.full(n, 0.01), "temperature_sigma": np.full(n, 10.0)}
    res = fit_thermal(v, t, p, **{k: sigmas[k] for k in latent})
    assert res.success
    count = len(latent)
    assert res.x.shape == (g + count * n,) and res.fun.shape == ((count + 1) * n,)
    assert res.jac.shape == ((count + 1) * n, g + count * n)
    assert res.parameter_covariance.shape == (g, g)
    np.testing.assert_allclose(res.x[:g], THERMAL_TRUE, rtol=1e-7)
    # The latent blocks, volumes first, sit on their observed values.
    observed = {"volume_sigma": v, "temperature_sigma": t}
    for k, name in enumerate(("volume_sigma", "temperature_sigma")):
        if name in latent:
            block = latent.index(name)
            np.testing.assert_allclose(res.x[g + block * n:g + (block + 1) * n], observed[name], rtol=1e-9)
    np.testing.assert_allclose(res.predicted_pressure, p, rtol=0, atol=1e-7)


def test_noisy_pvt_fit_matches_scipy_least_squares(pvt):
    v, t, p = pvt
    n, g = len(v), 4
    rng = np.random.default_rng(7)
    sp, sv, st = np.full(n, 0.1), np.full(n, 0.01), np.full(n, 8.0)
    v_obs, t_obs = v + sv * rng.standard_normal(n), t + st * rng.standard_normal(n)
    p_obs = p + sp * rng.standard_normal(n)
    res = fit_thermal(v_obs, t_obs, p_obs, pressure_sigma=sp, volume_sigma=sv, temperature_sigma=st)

    def residuals(x):
        vv, tt = x[g:g + n], x[g + n:]
        return np.concatenate([(linear_thermal(vv, tt, *x[:g]) - p_obs) / sp, (vv - v_obs) / sv, (tt - t_obs) / st])

    x0 = np.concatenate([THERMAL_START, v_obs, t_obs])
    lb = np.concatenate([THERMAL_LOWER, np.full(2 * n, 2.2250738585072014e-308)])
    ub = np.concatenate([THERMAL_UPPER, np.full(2 * n, np.inf)])
    ref = scipy_optimize.least_squares(residuals, x0, bounds=(lb, ub), xtol=1e-14, ftol=1e-14, gtol=1e-14)
    np.testing.assert_allclose(res.x, ref.x, rtol=1e-6)
    assert res.cost == pytest.approx(ref.cost, rel=1e-9)
    # Profiled covariance of the model parameters = leading block of (J^T J)^-1.
    full = np.linalg.inv(ref.jac.T @ ref.jac)
    np.testing.assert_allclose(res.parameter_covariance, full[:g, :g], rtol=1e-4)


def test_thermal_cholesky_factors_equal_the_sigmas(pvt):
    v, t, p = pvt
    n = len(v)
    sp, sv, st = np.full(n, 0.1), np.full(n, 0.01), np.full(n, 10.0)
    p_obs = p + 0.1 * np.sin(np.arange(n))
    by_sigma = fit_thermal(v, t, p_obs, pressure_sigma=sp, volume_sigma=sv, temperature_sigma=st)
    factors = np.zeros((n, 3, 3))
    factors[:, 0, 0], factors[:, 1, 1], factors[:, 2, 2] = sp, sv, st
    for chol in (factors, factors.ravel()):
        res = fit_thermal(v, t, p_obs, pressure_sigma=np.ones(n), volume_sigma=np.ones(n),
                          temperature_sigma=np.ones(n), observation_cholesky=chol)
        np.testing.assert_allclose(res.x, by_sigma.x, rtol=1e-13)
        np.testing.assert_allclose(res.parameter_covariance, by_sigma.parameter_covariance, rtol=1e-10)


def test_mie_gruneisen_debye_fit_recovers_the_thermal_parameters():
    truth = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.524, 1.65, 2.0)
    v = np.tile(1.1248 * np.linspace(1.0, 0.85, 6), 4)
    t = np.repeat([300.0, 1000.0, 1700.0, 2400.0], 6)
    p = truth.evaluate_array("pressure", v, t)
    template = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.3, 1.0, 2.0)
    res = fit_thermal_eos_native(template, ["rt_eos.K0", "gamma0", "q"], np.array([150.0, 1.3, 1.0]),
                                 np.array([50.0, 0.1, 0.0]), np.array([400.0, 5.0, 5.0]), p, v, t, np.full(24, 0.1))
    np.testing.assert_allclose(res.x, [160.2, 1.524, 1.65], rtol=1e-6)


def profiled_covariance_80_digits(jac, g, points, latent):
    """The globals' covariance of a structured Jacobian, each point's latent block
    profiled out by its Schur complement in 80-digit arithmetic."""
    mp = pytest.importorskip("mpmath").mp
    mp.dps = 80
    j = [[mp.mpf(float(x)) for x in row] for row in jac]
    info = mp.matrix(g, g)
    for row in j:
        for a in range(g):
            for b in range(g):
                info[a, b] += row[a] * row[b]
    for p in range(points):
        rows = [j[q * points + p] for q in range(latent + 1)]
        cols = [g + k * points + p for k in range(latent)]
        block, coupling = mp.matrix(latent, latent), mp.matrix(latent, g)
        for row in rows:
            for k in range(latent):
                for l in range(latent):
                    block[k, l] += row[cols[k]] * row[cols[l]]
                for a in range(g):
                    coupling[k, a] += row[cols[k]] * row[a]
        info -= coupling.T * mp.inverse(block) * coupling
    cov = mp.inverse(info)
    return np.array([[float(cov[a, b]) for b in range(g)] for a in range(g)])


@pytest.mark.parametrize("sigma_p", [1e-6, 1e-7])
def test_volumes_against_temperature_with_stiff_pressures_keep_their_covariance(sigma_p):
    # Rutile-like unit-cell volumes from 300 to 1500 K at zero pressure, known to
    # sigma_P GPa: the pressure rows outweigh the volume and temperature rows by ~1e9.
    # Profiling the latent V and T by subtracting squares lost about ten digits here
    # (esds several times too small at 1e-6, an indefiniteness error at 1e-7).
    def trs(v0, a0, a1):
        return ThermalEos.thermal_reference_state(RtEos.bm3(v0, 211.0, 6.5), 298.15, a0, -0.03, a1,
                                                  thermal_expansion_law="linear_temperature")

    rng = np.random.default_rng(5)
    t = np.linspace(300.0, 1500.0, 25)
    n, g = t.size, 3
    p = np.zeros(n)
    sv, st = 0.005, 2.0
    v = trs(62.43, 2.2e-5, 8e-9).evaluate_array("volume", p, t) + sv * rng.standard_normal(n)
    t = t + st * rng.standard_normal(n)
    res = fit_thermal_eos_native(trs(62.4, 2e-5, 5e-9), ["rt_eos.V0", "alpha0", "alpha1"],
                                 np.array([62.4, 2e-5, 5e-9]), np.array([50.0, 0.0, -1e-6]),
                                 np.array([80.0, 1e-3, 1e-6]), p, v, t, np.full(n, sigma_p), np.full(n, sv),
                                 np.full(n, st))
    cov = res.parameter_covariance
    expected = profiled_covariance_80_digits(res.jac, g, n, 2)
    scale = np.sqrt(np.outer(np.diag(expected), np.diag(expected)))
    np.testing.assert_array_less(np.abs(cov - expected) / scale, 1e-12)
    # The esds of a volume known to 0.005 A^3: V0 to a few 1e-3, alpha0 to ~3e-7 /K.
    assert 1e-3 < math.sqrt(cov[0, 0]) < 1e-2 and 1e-7 < math.sqrt(cov[1, 1]) < 1e-6


# ---------------------------------------------------------------- errors and their order

def expect_fit_error(cls, code, message, call):
    with pytest.raises(cls) as info:
        call()
    err = info.value
    assert type(err) is cls
    assert (err.code, err.operation) == (code, "fit")
    assert str(err) == message
    return err


BAD_OBSERVATIONS = dict(pressure=PRESSURES[:5])   # lengths differ
OBS_MESSAGE = "EOS observation arrays must have the same non-zero length"


@pytest.mark.parametrize("overrides,cls,code,message", [
    # The loss is looked up before anything about the observations is known.
    (dict(loss="Huber", **BAD_OBSERVATIONS), errors.FitValidationError, "fit.invalid_input",
     "unsupported loss function: Huber"),
    (dict(loss="Linear"), errors.FitValidationError, "fit.invalid_input", "unsupported loss function: Linear"),
    # A zero budget is the engine's refusal: after the observations are checked.
    (dict(max_nfev=0, **BAD_OBSERVATIONS), errors.FitValidationError, "fit.invalid_input", OBS_MESSAGE),
    (dict(max_nfev=0), errors.FitValidationError, "fit.invalid_input", "max_evaluations must be positive"),
    (dict(max_nfev=0, parameter_names=["v0"]), errors.FitValidationError, "fit.invalid_input",
     "max_evaluations must be positive"),
    # Unknown names surface only at the first residual evaluation.
    (dict(parameter_names=["V0", "k0", "K0_prime"], **BAD_OBSERVATIONS), errors.FitValidationError,
     "fit.invalid_input", OBS_MESSAGE),
    (dict(parameter_names=["V0", "k0", "K0_prime"]), errors.FitValidationError, "fit.invalid_input",
     'parameter "k0" is unavailable for the native EOS'),
    (dict(parameter_names=["V0", 'a"b\\c\n']), errors.FitValidationError, "fit.invalid_input",
     "native EOS parameter names and values have different lengths"),
    (dict(parameter_names=["V0", "K0", 'a"b\\c\n']), errors.FitValidationError, "fit.invalid_input",
     'parameter "a\\"b\\\\c\\n" is unavailable for the native EOS'),
    # A lone surrogate reaches the name check intact and is quoted byte by byte.
    (dict(parameter_names=["V0", "K0", "sur\udcffrogate"]), errors.FitValidationError, "fit.invalid_input",
     'parameter "sur\\xed\\xb3\\xbfrogate" is unavailable for the native EOS'),
    (dict(lower=LOWER[:2], parameter_names=["v0"]), errors.FitValidationError, "fit.invalid_input",
     "EOS initial parameters and bounds must have the same non-zero length"),
    (dict(f_scale=math.nan, parameter_names=["v0"]), errors.FitValidationError, "fit.invalid_input",
     "f_scale must be positive and finite"),
    (dict(initial=np.array([30.0, 140.0, 5.0])), errors.FitValidationError, "fit.invalid_input",
     "invalid initial value or bounds at parameter 0"),
    (dict(f_scale=0.0), errors.FitValidationError, "fit.invalid_input", "f_scale must be positive and finite"),
    (dict(pressure_sigma=np.zeros(20)), errors.FitValidationError, "fit.invalid_input",
     "EOS observations and uncertainties must be finite and valid"),
    (dict(volume_sigma=np.ones(19)), errors.FitValidationError, "fit.invalid_input",
     "volume_sigma must contain one positive finite value per observation"),
    (dict(observation_cholesky=np.tile(np.eye(2), (20, 1, 1))), errors.FitValidationError, "fit.invalid_input",
     "correlated pressure-volume errors require latent volumes"),
    (dict(observation_cholesky=np.ones((20, 2, 2)), volume_sigma=np.ones(20)), errors.FitValidationError,
     "fit.invalid_input", "observation Cholesky factors must be lower triangular"),
])
def test_isothermal_errors_in_their_order(overrides, cls, code, message):
    expect_fit_error(cls, code, message, lambda: fit_rt(**overrides))


def test_a_step_out_of_the_model_domain_is_the_constructor_error():
    # Bounds that let V0 go negative: the rebuild refuses it with the model's own error.
    err = expect_fit_error(errors.FitEosValidationError, "eos.invalid_parameter",
                           "invalid parameter V0: must be positive and finite",
                           lambda: fit_rt(initial=np.array([-1.0, 140.0, 5.0]), lower=np.array([-5.0, 50.0, 1.0])))
    assert err.field == "V0"


@pytest.mark.parametrize("overrides,message", [
    (dict(temperature=np.zeros(30)), "temperature must contain one positive finite value per observation"),
    (dict(temperature_sigma=np.full(30, -1.0)),
     "temperature_sigma must contain one positive finite value per observation"),
    (dict(observation_cholesky=np.tile(np.eye(3), (30, 1, 1)), volume_sigma=np.ones(30)),
     "correlated pressure-volume-temperature errors require latent coordinates"),
    (dict(observation_cholesky=np.tile(np.eye(2), (30, 1, 1)), volume_sigma=np.ones(30),
          temperature_sigma=np.ones(30)), "observation Cholesky factors have invalid dimensions or values"),
    (dict(parameter_names=["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "rt_eos.Tr"]),
     'parameter "Tr" is unavailable for the native EOS'),
    (dict(parameter_names=["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "V0"]),
     'parameter "V0" is unavailable for the native EOS'),
    (dict(loss="L1", temperature=np.zeros(30)), "unsupported loss function: L1"),
])
def test_thermal_errors(pvt, overrides, message):
    v, t, p = pvt
    expect_fit_error(errors.FitValidationError, "fit.invalid_input", message, lambda: fit_thermal(v, t, p, **overrides))


F32 = PRESSURES.astype(np.float32)


@pytest.mark.parametrize("overrides,exc", [
    (dict(pressure=list(PRESSURES)), TypeError),
    (dict(pressure=F32), TypeError),
    (dict(volume=VOLUMES.astype(">f8")), TypeError),
    (dict(initial=10.5), TypeError),
    (dict(pressure_sigma=np.float64(0.1)), TypeError),
    (dict(volume_sigma=[0.1] * 20), TypeError),
    (dict(observation_cholesky=np.ones((20, 2, 2), dtype=np.int64)), TypeError),
    (dict(parameter_names="V0"), TypeError),
    (dict(parameter_names=["V0", 1, "K0_prime"]), TypeError),
    (dict(parameter_names=[b"V0", "K0", "K0_prime"]), TypeError),
    (dict(parameter_names=None), TypeError),
    (dict(model=RtEos), TypeError),
    (dict(model=thermal_template()), TypeError),
    (dict(model=None), TypeError),
    (dict(loss=None), TypeError),
    (dict(f_scale=None), TypeError),
    (dict(f_scale="1"), TypeError),
    (dict(max_nfev=1.0), TypeError),
    (dict(max_nfev=-1), OverflowError),
    # Conversion runs in signature order: the first bad argument is the one reported.
    (dict(model=None, loss="Huber"), TypeError),
    (dict(max_nfev=-1, loss="Huber"), OverflowError),
])
def test_arguments_that_cannot_be_converted(overrides, exc):
    with pytest.raises(exc):
        fit_rt(**overrides)


def test_first_conversion_failure_is_the_one_raised():
    with pytest.raises(TypeError, match="pressure"):
        fit_rt(pressure=F32, volume_sigma=[1.0], max_nfev=-1)


def test_thermal_function_refuses_an_isothermal_model(pvt):
    v, t, p = pvt
    with pytest.raises(TypeError):
        fit_thermal(v, t, p, model=TEMPLATE)
    with pytest.raises(TypeError):
        fit_thermal(v, t, list(p))


def test_parameter_names_accept_any_sequence_of_str():
    ref = fit_rt()
    for names in (tuple(NAMES), list(NAMES)):
        np.testing.assert_array_equal(fit_rt(parameter_names=names).x, ref.x)


def test_signatures_and_positional_use():
    assert fit_rt_eos_native.__text_signature__ == (
        '(model, parameter_names, initial, lower, upper, pressure, volume, pressure_sigma, volume_sigma=None, '
        'observation_cholesky=None, loss="linear", f_scale=1.0, max_nfev=None)')
    assert fit_thermal_eos_native.__text_signature__ == (
        '(model, parameter_names, initial, lower, upper, pressure, volume, temperature, pressure_sigma, '
        'volume_sigma=None, temperature_sigma=None, observation_cholesky=None, loss="linear", f_scale=1.0, '
        'max_nfev=None)')
    assert fit_rt_eos_native.__doc__ is None
    positional = fit_rt_eos_native(TEMPLATE, NAMES, START, LOWER, UPPER, PRESSURES, VOLUMES, SIGMA_P, None, None,
                                   "linear", 1.0, None)
    np.testing.assert_array_equal(positional.x, fit_rt().x)
    with pytest.raises(TypeError):
        fit_rt_eos_native(TEMPLATE, NAMES, START, LOWER, UPPER, PRESSURES, VOLUMES)   # pressure_sigma missing


def test_an_impossible_jacobian_is_a_memory_error():
    # 2^20 points with latent volumes: a dense 2n x (n + 1) Jacobian of 17 TB.
    try:
        with open("/proc/sys/vm/overcommit_memory") as f:
            if f.read().strip() == "1":
                pytest.skip("the kernel grants any allocation here")
    except OSError:
        pytest.skip("no overcommit policy to rely on")
    n = 1 << 20
    v = np.full(n, 9.0)
    with pytest.raises(MemoryError):
        fit_rt_eos_native(TEMPLATE, ["K0"], np.array([150.0]), np.array([10.0]), np.array([500.0]),
                          bm3(v, 10.0, 160.0, 4.0), v, np.ones(n), np.ones(n))


# ---------------------------------------------------------------- threads

def long_fit_arrays():
    n = 400_000
    v = np.linspace(10.0, 7.0, n)
    return v, bm3(v, *TRUE), np.full(n, 0.1)


def test_the_interpreter_runs_other_threads_during_a_fit(ticks_during):
    v, p, s = long_fit_arrays()
    results = []
    start = time.perf_counter()
    inside = ticks_during(lambda: results.append(fit_rt(pressure=p, volume=v, pressure_sigma=s)))
    assert time.perf_counter() - start > 0.1, "the fit is too short to tell"
    np.testing.assert_allclose(results[0].x, TRUE, rtol=1e-7)
    assert inside > 1000


def test_changing_the_inputs_during_a_fit_has_no_effect():
    v, p, s = long_fit_arrays()
    expected = fit_rt(pressure=p, volume=v, pressure_sigma=s)
    names = list(NAMES)
    arrays = dict(initial=START.copy(), lower=LOWER.copy(), upper=UPPER.copy(), pressure=p.copy(), volume=v.copy(),
                  pressure_sigma=s.copy())
    go = threading.Event()
    stop = threading.Event()
    strikes = []

    def vandal():
        go.wait()
        time.sleep(0.05)   # the fit has copied its inputs and let go of the interpreter by now
        while not stop.is_set():
            for a in arrays.values():
                a[...] = np.nan
            names[:] = ["nonsense"]
            strikes.append(1)

    thread = threading.Thread(target=vandal)
    thread.start()
    try:
        go.set()
        res = fit_rt(parameter_names=names, **arrays)
    finally:
        stop.set()
        thread.join()
    assert strikes, "the other thread never ran during the fit"
    np.testing.assert_array_equal(res.x, expected.x)
    np.testing.assert_array_equal(res.parameter_covariance, expected.parameter_covariance)


# Noisy observations of a Mie-Grueneisen-Debye model: 80 points (p, v, t).
PVT_DATA_SNIPPET = """
    import hashlib
    import os
    import time
    import numpy as np
    from molvarine._rust import RtEos, ThermalEos, fit_thermal_eos_native

    def mgd(v0, k0, kp, gamma0, q):
        return ThermalEos.mie_gruneisen_debye(RtEos.bm3(v0, k0, kp), 300.0, 773.0, gamma0, q, 2.0)

    rng = np.random.default_rng(80)
    n = 80
    v = 1.1248 * rng.uniform(0.78, 1.0, n)
    t = rng.uniform(300.0, 2500.0, n)
    p = mgd(1.1248, 160.2, 3.99, 1.524, 1.65).evaluate_array("pressure", v, t) + 0.2 * rng.standard_normal(n)
    v = v + 0.001 * rng.standard_normal(n)
    t = t + 10.0 * rng.standard_normal(n)
"""

# A Mie-Grueneisen-Debye fit with latent volumes and temperatures, large enough for
# its pressures to go to the worker pool; prints every output of the fit bit for bit,
# then the number of threads the fit started (the pool's, made at its first use).
PARALLEL_FIT_SNIPPET = PVT_DATA_SNIPPET + """
    before = len(os.listdir("/proc/self/task"))
    res = fit_thermal_eos_native(mgd(1.13, 150.0, 4.3, 1.3, 1.0), ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime",
                                 "gamma0", "q"], np.array([1.13, 150.0, 4.3, 1.3, 1.0]),
                                 np.array([0.9, 50.0, 1.0, 0.1, 0.1]), np.array([1.4, 400.0, 10.0, 5.0, 5.0]),
                                 p, v, t, np.full(n, 0.2), np.full(n, 0.001), np.full(n, 10.0))
    assert res.success and res.nfev > 2, res.message
    digest = lambda a: hashlib.sha256(np.ascontiguousarray(a, dtype=np.float64).tobytes()).hexdigest()
    print(digest(res.x), digest(res.fun), digest(res.jac), digest(res.parameter_covariance),
          digest(res.predicted_pressure), res.cost.hex(), res.optimality.hex(), res.nfev, res.njev, res.status,
          repr(res.message))
    print(len(os.listdir("/proc/self/task")) - before)
"""


def test_a_thermal_fit_on_the_pool_is_the_sequential_fit_to_the_bit(run_python):
    def fit(env=None):
        result, started = run_python(PARALLEL_FIT_SNIPPET, env).splitlines()
        return result, int(started)

    sequential, _ = fit({"RAYON_NUM_THREADS": "1"})
    for threads in (3, 8):
        assert fit({"RAYON_NUM_THREADS": str(threads)}) == (sequential, threads)
    assert fit()[0] == sequential   # the processor count


# A Debye fit (the fit above, three times): the threads it started and the processor
# time spent by the other threads, then by the calling thread. Whether a pass is worth
# the pool is timed; the decision itself is tested with a clock of the test's own
# (HandOffWhenWorth in the C++ tests), here only what holds whatever the machine's load.
THREADS_OF_A_FIT_SNIPPET = PVT_DATA_SNIPPET + """
    def mgd_fit():
        return fit_thermal_eos_native(mgd(1.13, 150.0, 4.3, 1.3, 1.0), ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime",
                                      "gamma0", "q"], np.array([1.13, 150.0, 4.3, 1.3, 1.0]),
                                      np.array([0.9, 50.0, 1.0, 0.1, 0.1]), np.array([1.4, 400.0, 10.0, 5.0, 5.0]),
                                      p, v, t, np.full(n, 0.2), np.full(n, 0.001), np.full(n, 10.0))

    before = len(os.listdir("/proc/self/task"))
    cpu, own = time.process_time(), time.thread_time()
    for _ in range(3):
        assert mgd_fit().success
    own = time.thread_time() - own
    print(len(os.listdir("/proc/self/task")) - before, time.process_time() - cpu - own, own)
"""


def test_a_fit_keeps_to_its_thread_unless_the_pool_pays(run_python):
    def threads_of_fit(pool):
        out = run_python(THREADS_OF_A_FIT_SNIPPET, {"RAYON_NUM_THREADS": pool, "OPENBLAS_NUM_THREADS": "1"})
        started, others, own = out.split()
        return int(started), float(others), float(own)

    # A pool of one worker: every pressure on the fit's own thread.
    _, others, own = threads_of_fit("1")
    assert others < 0.05 * own
    # A pool of four: the Debye fit's passes (a millisecond, far above the threshold,
    # and only longer on a loaded machine) are worth it, and every worker takes part.
    started, others, own = threads_of_fit("4")
    assert started == 4 and others > 0.5 * own


def test_the_interpreter_runs_other_threads_during_a_thermal_fit(ticks_during):
    # Pressures only (no latent coordinates): the pool's workers compute them while the
    # calling thread waits without the interpreter lock.
    truth = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.524, 1.65, 2.0)
    n = 4000
    v = np.tile(1.1248 * np.linspace(1.0, 0.85, n // 4), 4)
    t = np.repeat([300.0, 1000.0, 1700.0, 2400.0], n // 4)
    p = truth.evaluate_array("pressure", v, t)
    template = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.3, 1.0, 2.0)
    results = []
    start = time.perf_counter()
    inside = ticks_during(lambda: results.append(fit_thermal_eos_native(
        template, ["rt_eos.K0", "gamma0", "q"], np.array([150.0, 1.3, 1.0]), np.array([50.0, 0.1, 0.0]),
        np.array([400.0, 5.0, 5.0]), p, v, t, np.full(n, 0.1))))
    assert time.perf_counter() - start > 0.1, "the fit is too short to tell"
    np.testing.assert_allclose(results[0].x, [160.2, 1.524, 1.65], rtol=1e-6)
    assert inside > 1000


def test_concurrent_thermal_fits_on_the_pool_match_a_fit_alone():
    # Several callers' batches share the pool's queue, each caller computing pressures
    # of its own batch too; every fit must come out as it does alone.
    truth = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.524, 1.65, 2.0)
    rng = np.random.default_rng(5)
    n = 60
    v = 1.1248 * rng.uniform(0.8, 1.0, n)
    t = rng.uniform(300.0, 2500.0, n)
    p = truth.evaluate_array("pressure", v, t) + 0.2 * rng.standard_normal(n)
    template = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.2, 3.99), 300.0, 773.0, 1.3, 1.0, 2.0)

    def fit():
        return fit_thermal_eos_native(template, ["rt_eos.K0", "gamma0", "q"], np.array([150.0, 1.3, 1.0]),
                                      np.array([50.0, 0.1, 0.0]), np.array([400.0, 5.0, 5.0]), p, v, t,
                                      np.full(n, 0.2), None, np.full(n, 10.0))

    alone = fit()
    start = threading.Barrier(6)
    results, failures = [], []

    def worker():
        try:
            start.wait()
            for _ in range(3):
                results.append(fit())
        except BaseException as exc:  # noqa: BLE001 - reported below
            failures.append(exc)

    threads = [threading.Thread(target=worker) for _ in range(6)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert len(results) == 18
    for res in results:
        assert (res.x.tobytes(), res.jac.tobytes(), res.nfev, res.njev) == \
            (alone.x.tobytes(), alone.jac.tobytes(), alone.nfev, alone.njev)
