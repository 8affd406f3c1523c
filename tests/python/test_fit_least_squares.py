"""fit_least_squares with Python residual functions: convergence, counts, covariance,
robust losses against SciPy, structured problems, the residual adapter and errors."""
import sys
import types
import warnings

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import LeastSquaresResult, fit_least_squares

INF = np.inf
BUDGET_MESSAGE = "The maximum number of function evaluations is exceeded."
GTOL_MESSAGE = "`gtol` termination condition is satisfied."


def rosenbrock(x):
    return np.array([10.0 * (x[1] - x[0] ** 2), 1.0 - x[0]])


def unbounded(n):
    return np.full(n, -INF), np.full(n, INF)


# ---------------------------------------------------------------- convergence and counts


@pytest.mark.parametrize("start", [(2.0, 2.0), (-1.2, 1.0)])
def test_rosenbrock_reaches_the_minimum(start):
    result = fit_least_squares(rosenbrock, np.array(start), *unbounded(2))
    assert type(result) is LeastSquaresResult
    assert result.success is True and result.status in (1, 2, 3, 4)
    np.testing.assert_allclose(result.x, [1.0, 1.0], atol=1e-5)
    assert result.cost < 1e-10
    assert np.array_equal(result.fun, rosenbrock(result.x))


def test_rosenbrock_against_a_lower_bound_lands_exactly_on_it():
    # With x1 >= 1.5 the constrained minimum is x0 = 1.2243707487, on the bound.
    result = fit_least_squares(rosenbrock, np.array([2.0, 2.0]), np.array([-INF, 1.5]), np.array([INF, INF]))
    assert result.success
    assert result.x[1] == 1.5
    assert result.x[0] == pytest.approx(1.2243707487, abs=1e-4)
    assert result.cost == pytest.approx(0.0252130939468, rel=5e-5)


def test_a_budget_of_one_evaluation_reports_the_start():
    x0 = np.array([2.0, 2.0])
    result = fit_least_squares(rosenbrock, x0, *unbounded(2), max_nfev=1)
    assert (result.nfev, result.njev, result.status, result.success) == (1, 1, 0, False)
    assert result.message == BUDGET_MESSAGE
    assert np.array_equal(result.x, x0)
    # Gradient Jᵀr at (2, 2) is (801, -200): the optimality is its largest magnitude.
    assert result.optimality == pytest.approx(801.0, rel=1e-6)


def test_starting_at_the_optimum_stops_on_the_gradient():
    result = fit_least_squares(rosenbrock, np.array([1.0, 1.0]), *unbounded(2))
    assert (result.status, result.nfev, result.njev, result.success) == (1, 1, 2, True)
    assert result.message == GTOL_MESSAGE
    assert result.cost == 0.0 and result.optimality == 0.0


@pytest.mark.parametrize("budget", [2, 3, 5, 8, 13])
def test_evaluations_never_exceed_the_budget(budget):
    calls = []

    def residual(x):
        calls.append(x.copy())
        return rosenbrock(x)

    result = fit_least_squares(residual, np.array([-1.2, 1.0]), *unbounded(2), max_nfev=budget)
    assert result.nfev <= budget
    assert len(calls) >= result.nfev        # Jacobian evaluations come on top
    if result.status == 0:
        assert result.message == BUDGET_MESSAGE


# ---------------------------------------------------------------- linear problems and covariance


def linear_problem(m, n, column_scales, seed):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(m, n)) * np.asarray(column_scales)
    b = rng.normal(size=m)
    return a, b


@pytest.mark.parametrize("scales", [[1.0, 1.0, 1.0], [1.0, 3.0, 0.2],
                                    # Columns 10^8 apart: an unscaled pseudoinverse would drop a
                                    # well-determined direction and report a variance of zero.
                                    [1e4, 1.0, 1e-4]])
def test_linear_problem_matches_lstsq_and_the_inverse_normal_matrix(scales):
    scales = np.asarray(scales)
    a, b = linear_problem(12, 3, scales, seed=7)
    result = fit_least_squares(lambda x: a @ x - b, np.zeros(3), *unbounded(3))
    expected, *_ = np.linalg.lstsq(a, b, rcond=None)
    # Compared in the units of each column (the engine stops on its 1e-8 tolerances).
    np.testing.assert_allclose(result.x * scales, expected * scales, rtol=0, atol=1e-8)
    r = a @ result.x - b
    assert result.cost == pytest.approx(0.5 * r @ r, rel=1e-12)
    cov = result.parameter_covariance
    assert cov.shape == (3, 3) and cov.flags.c_contiguous and cov.dtype == np.float64
    # Against the analytic normal matrix (finite differences cost a few 1e-9), and
    # against the inverse of the reported Jacobian's normal matrix.
    np.testing.assert_allclose(cov, np.linalg.inv(a.T @ a), rtol=1e-6)
    jac = result.jac
    np.testing.assert_allclose(cov, np.linalg.inv(jac.T @ jac), rtol=1e-9)
    assert np.all(np.diag(cov) > 0.0)
    again = result.parameter_covariance
    assert again is not cov and not np.shares_memory(again, cov)
    assert np.array_equal(again, cov)


@pytest.mark.parametrize("weight", [1.0, 1e6, 1e8])
def test_one_heavy_residual_leaves_the_others_their_covariance(weight, inverse_information):
    # A quadratic in t on [0, 1] with residual 7 weighted (its sigma 1/weight of the
    # others'). From 1e7 on, the eigen pseudoinverse of JᵀJ dropped well-determined
    # directions; at 1e8 it kept only the heavy row's, and every esd came out ~1e-8.
    t = np.linspace(0.0, 1.0, 20)
    a = np.column_stack([np.ones_like(t), t, t * t])
    w = np.ones(20)
    w[7] = weight
    y = np.sin(7.0 * t)
    result = fit_least_squares(lambda x: w * (a @ x - y), np.zeros(3), *unbounded(3))
    cov = result.parameter_covariance
    expected = inverse_information(result.jac)
    scale = np.sqrt(np.outer(np.diag(expected), np.diag(expected)))
    np.testing.assert_array_less(np.abs(cov - expected) / scale, 1e-12)
    # The light rows alone fix what the heavy one leaves free: esds of order one.
    assert np.all(np.sqrt(np.diag(cov)) > 0.5)


def test_result_properties():
    a, b = linear_problem(5, 2, [1.0, 1.0], seed=3)
    result = fit_least_squares(lambda x: a @ x - b, np.zeros(2), *unbounded(2))
    assert result.predicted_pressure is None
    assert result.jac.shape == (5, 2) and result.jac.flags.c_contiguous
    assert result.fun.shape == (5,) and result.x.shape == (2,)
    assert type(result.cost) is float and type(result.optimality) is float
    assert type(result.status) is int and type(result.nfev) is int and type(result.njev) is int
    assert type(result.message) is str
    assert result.success is True
    for name in ("x", "fun", "jac", "parameter_covariance"):
        first, second = getattr(result, name), getattr(result, name)
        assert first is not second and np.array_equal(first, second)
        kept = first.copy()
        first[...] = 123.0
        assert np.array_equal(getattr(result, name), kept)
    for name in ("x", "cost", "status", "extra"):
        with pytest.raises(AttributeError):
            setattr(result, name, 1)
    with pytest.raises(TypeError):
        LeastSquaresResult()


def test_class_surface():
    assert LeastSquaresResult.__doc__ == "Private SciPy-compatible view of a native least-squares result."
    assert LeastSquaresResult.__module__ == "molvarine._rust"
    names = ["x", "fun", "predicted_pressure", "jac", "parameter_covariance", "cost", "optimality",
             "success", "message", "status", "nfev", "njev"]
    assert [n for n in vars(LeastSquaresResult) if not n.startswith("__")] == names
    docs = {n: vars(LeastSquaresResult)[n].__doc__ for n in names}
    assert docs.pop("predicted_pressure") == "Pressure predictions are present for end-to-end native EOS fits."
    assert docs.pop("parameter_covariance") == "Leading model-parameter covariance after profiling latent coordinates."
    assert set(docs.values()) == {None}
    assert fit_least_squares.__text_signature__ == (
        '(residual_function, initial, lower, upper, loss="linear", f_scale=1.0, max_nfev=None, '
        'global_parameter_count=None, point_count=None, latent_coordinate_count=None)')
    assert fit_least_squares.__doc__ is None


# ---------------------------------------------------------------- robust losses against SciPy


def decay_data():
    t = np.linspace(0.0, 4.0, 40)
    y = 3.0 * np.exp(-1.3 * t) + 0.5 + 0.01 * np.sin(7.0 * t)
    y[5] += 2.0           # two outliers
    y[27] -= 1.5
    return t, y


def decay_residual(t, y):
    return lambda x: x[0] * np.exp(-x[1] * t) + x[2] - y


def decay_jacobian(t, x):
    e = np.exp(-x[1] * t)
    return np.column_stack([e, -x[0] * t * e, np.ones_like(t)])


@pytest.mark.parametrize("loss", ["soft_l1", "huber", "cauchy", "arctan"])
@pytest.mark.parametrize("f_scale", [0.5, 2.0])
def test_robust_losses_match_scipy(loss, f_scale):
    optimize = pytest.importorskip("scipy.optimize")
    from scipy.optimize._lsq.least_squares import construct_loss_function

    t, y = decay_data()
    residual = decay_residual(t, y)
    x0 = np.array([1.0, 1.0, 0.0])
    ours = fit_least_squares(residual, x0, *unbounded(3), loss=loss, f_scale=f_scale)
    theirs = optimize.least_squares(residual, x0, method="trf", loss=loss, f_scale=f_scale,
                                    xtol=1e-14, ftol=1e-14, gtol=1e-14)
    assert ours.success
    # The two engines stop by different rules (ours on a cost change of 1e-8 relative):
    # equal costs to 1e-9, parameters to a few 1e-5 where the minimum is flat.
    assert ours.cost == pytest.approx(theirs.cost, rel=1e-9)
    np.testing.assert_allclose(ours.x, theirs.x, rtol=5e-5)
    # The cost is SciPy's robust cost of our residuals, exactly the same formula.
    rho = construct_loss_function(t.size, loss, f_scale)
    assert ours.cost == pytest.approx(rho(ours.fun, cost_only=True), rel=1e-12)
    # The reported Jacobian is scaled row by row as SciPy scales its own.
    z = rho(ours.fun)
    scale = z[1] + 2.0 * z[2] * ours.fun ** 2
    scale = np.sqrt(np.where(scale < np.finfo(float).eps, np.finfo(float).eps, scale))
    expected = decay_jacobian(t, ours.x) * scale[:, None]
    np.testing.assert_allclose(ours.jac, expected, rtol=1e-6, atol=1e-7 * np.abs(expected).max())


def test_linear_loss_cost_does_not_depend_on_f_scale():
    t, y = decay_data()
    a = fit_least_squares(decay_residual(t, y), np.array([1.0, 1.0, 0.0]), *unbounded(3), f_scale=1.0)
    b = fit_least_squares(decay_residual(t, y), np.array([1.0, 1.0, 0.0]), *unbounded(3), f_scale=4.0)
    np.testing.assert_allclose(a.x, b.x, rtol=1e-10)
    assert a.cost == pytest.approx(0.5 * a.fun @ a.fun, rel=1e-14)


# ---------------------------------------------------------------- structured problems


def bm3_pressure(beta, v):
    v0, k0, kp = beta
    f = (v0 / v) ** (2.0 / 3.0)
    return 1.5 * k0 * (f ** 3.5 - f ** 2.5) * (1.0 + 0.75 * (kp - 4.0) * (f - 1.0))


def eiv_problem(n=15, seed=11):
    rng = np.random.default_rng(seed)
    truth = np.array([10.0, 160.0, 4.0])
    v_true = np.linspace(10.0, 8.2, n)
    sigma_p, sigma_v = 0.3, 0.01
    p_obs = bm3_pressure(truth, v_true) + rng.normal(scale=sigma_p, size=n)
    v_obs = v_true + rng.normal(scale=sigma_v, size=n)

    def residual(x):
        beta, v = x[:3], x[3:]
        return np.concatenate([(bm3_pressure(beta, v) - p_obs) / sigma_p, (v - v_obs) / sigma_v])

    start = np.concatenate([[10.3, 150.0, 4.5], v_obs])
    return residual, start, p_obs, v_obs, sigma_p, sigma_v


def test_structured_equals_dense_and_its_covariance_profiles_the_latent_volumes():
    residual, start, p_obs, v_obs, sigma_p, sigma_v = eiv_problem()
    n = v_obs.size
    lower, upper = unbounded(start.size)
    dense = fit_least_squares(residual, start, lower, upper)
    structured = fit_least_squares(residual, start, lower, upper, global_parameter_count=3, point_count=n,
                                   latent_coordinate_count=1)
    assert dense.success and structured.success
    # One problem, two ways of solving each step: equal to the engine's tolerances.
    np.testing.assert_allclose(structured.x, dense.x, rtol=1e-7)
    assert structured.cost == pytest.approx(dense.cost, rel=1e-9)
    assert structured.jac.shape == (2 * n, 3 + n)
    cov = structured.parameter_covariance
    assert cov.shape == (3, 3)
    assert dense.parameter_covariance.shape == (3 + n, 3 + n)
    jac = structured.jac
    full = np.linalg.inv(jac.T @ jac)
    np.testing.assert_allclose(cov, full[:3, :3], rtol=1e-8)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        odr = pytest.importorskip("scipy.odr")
        fit = odr.ODR(odr.RealData(v_obs, p_obs, sx=sigma_v, sy=sigma_p), odr.Model(bm3_pressure),
                      beta0=[10.3, 150.0, 4.5], maxit=200, sstol=1e-15, partol=1e-15).run()
    np.testing.assert_allclose(structured.x[:3], fit.beta, rtol=1e-6)
    np.testing.assert_allclose(structured.x[3:], fit.xplus, rtol=1e-6)
    # ODR reports cov_beta unscaled (sd_beta carries the residual variance).
    np.testing.assert_allclose(cov, fit.cov_beta, rtol=1e-6)


def test_structured_input_shapes_and_latent_blocks():
    # g = 2, P = 3, L = 2: eight parameters; residuals in three blocks of three.
    seen = []

    def residual(x):
        seen.append(x.shape)
        g, lat = x[:2], x[2:].reshape(2, 3)
        return np.concatenate([g[0] + g[1] * lat[0] - lat[1], lat[0] - [1.0, 2.0, 3.0], lat[1] - [0.5, 0.1, 2.0]])

    start = np.arange(8.0).reshape(2, 4) / 10.0      # any shape, read row-major
    result = fit_least_squares(residual, start, *unbounded(8), global_parameter_count=2, point_count=3,
                               latent_coordinate_count=2)
    assert set(seen) == {(8,)}
    assert result.x.shape == (8,) and result.fun.shape == (9,)
    assert result.parameter_covariance.shape == (2, 2)


# ---------------------------------------------------------------- the residual adapter


class Outer:
    class Boom(Exception):
        pass


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def raiser(exc):
    def residual(x):
        raise exc
    return residual


@pytest.mark.parametrize("residual,message", [
    (raiser(ValueError("boom")), "ValueError: boom"),
    (raiser(KeyboardInterrupt()), "KeyboardInterrupt: "),
    (raiser(SystemExit(3)), "SystemExit: 3"),
    (raiser(Outer.Boom("deep")), "Outer.Boom: deep"),
    (raiser(BadStr()), "BadStr: <exception str() failed>"),
    (raiser(ValueError("lone \udc80 surrogate")), "ValueError: lone \udc80 surrogate"),
    (lambda x: [1.0, 2.0], "'list' object is not an instance of 'ndarray'"),
    (lambda x: np.float64(1.0), "'float64' object is not an instance of 'ndarray'"),
    (lambda x: 1.0, "'float' object is not an instance of 'ndarray'"),
    (lambda x: None, "'None' is not an instance of 'ndarray'"),
    (lambda x: x.astype(np.float32), "'ndarray' object is not an instance of 'ndarray'"),
    (lambda x: x.astype(">f8" if sys.byteorder == "little" else "<f8"),
     "'ndarray' object is not an instance of 'ndarray'"),
])
def test_residual_failures_end_the_fit_as_fit_errors(residual, message):
    with pytest.raises(errors.FitError) as info:
        fit_least_squares(residual, np.ones(2), *unbounded(2))
    err = info.value
    assert type(err) is errors.FitError
    assert (str(err), err.code, err.operation, err.field) == (message, "fit.evaluation_failed", "fit", None)
    assert err.__cause__ is None and err.__context__ is None


@pytest.mark.parametrize("returned", [
    lambda x: np.array([]),                               # empty
    lambda x: np.array([1.0, np.nan]),                    # not finite
    lambda x: np.array([1.0, np.inf]),
])
def test_invalid_residual_vectors(returned):
    with pytest.raises(errors.FitError) as info:
        fit_least_squares(returned, np.ones(2), *unbounded(2))
    assert str(info.value) == "residual evaluation returned an invalid vector"
    assert info.value.code == "fit.evaluation_failed"


def test_a_residual_vector_that_changes_length_is_refused():
    calls = []

    def residual(x):
        calls.append(1)
        return np.ones(3 if len(calls) == 1 else 2) * x[0]

    with pytest.raises(errors.FitError, match="^residual evaluation returned an invalid vector$"):
        fit_least_squares(residual, np.ones(1), *unbounded(1))


def test_residual_arrays_of_any_shape_are_read_in_row_major_order():
    target = np.arange(6.0)

    def residual(x):
        return (x - target).reshape(3, 2).T.copy().T        # (3, 2), column-major memory

    result = fit_least_squares(residual, np.zeros(6), *unbounded(6))
    np.testing.assert_allclose(result.x, target, atol=1e-10)
    scalar = fit_least_squares(lambda x: np.array(x[0] - 2.0).reshape(()), np.zeros(1), *unbounded(1))
    assert scalar.fun.shape == (1,) and scalar.x[0] == pytest.approx(2.0)


def test_each_call_gets_a_fresh_copy_and_the_inputs_stay_untouched():
    initial = np.array([[2.0, 2.0]])[:, ::-1].copy()
    lower, upper = np.array([-10.0, -10.0]), np.array([10.0, 10.0])
    arrays = []

    def residual(x):
        arrays.append(x)
        assert type(x) is np.ndarray and x.dtype == np.float64 and x.ndim == 1 and x.flags.writeable
        r = rosenbrock(x)
        x[...] = 1e9                      # scribbling on the argument changes nothing
        initial[...] = -1.0               # nor on the caller's arrays
        lower[...] = 5.0
        return r

    result = fit_least_squares(residual, initial, lower, upper)
    np.testing.assert_allclose(result.x, [1.0, 1.0], atol=1e-5)
    assert len({id(a) for a in arrays}) == len(arrays)
    assert np.array_equal(arrays[0], np.full(2, 1e9))


class SubArray(np.ndarray):
    pass


def test_residual_may_be_an_ndarray_subclass_and_initial_any_layout():
    start = np.array([[0.0, 5.0], [0.0, 5.0]]).T[0]          # strided view
    result = fit_least_squares(lambda x: (x - 1.0).view(SubArray), start, *unbounded(2))
    np.testing.assert_allclose(result.x, [1.0, 1.0], atol=1e-12)


def test_a_residual_function_may_run_another_fit():
    inner_results = []

    def residual(x):
        inner = fit_least_squares(lambda y: np.array([y[0] - x[0]]), np.zeros(1), *unbounded(1))
        inner_results.append(inner.x[0])
        return np.array([inner.x[0] - 3.0, x[1] + 1.0])

    result = fit_least_squares(residual, np.zeros(2), *unbounded(2))
    np.testing.assert_allclose(result.x, [3.0, -1.0], atol=1e-6)
    assert len(inner_results) > result.nfev


# ---------------------------------------------------------------- arguments and errors in order


def never(x):
    raise AssertionError("the residual function must not be called")


GOOD = (np.zeros(2), np.full(2, -1.0), np.full(2, 1.0))


@pytest.mark.parametrize("kwargs,exc", [
    (dict(initial=[0.0, 0.0]), TypeError),
    (dict(lower=np.zeros(2, dtype=np.float32)), TypeError),
    (dict(upper=np.float64(1.0)), TypeError),
    (dict(loss=None), TypeError),
    (dict(loss=b"linear"), TypeError),
    (dict(f_scale=None), TypeError),
    (dict(f_scale="1.0"), TypeError),
    (dict(max_nfev=-1), OverflowError),
    (dict(max_nfev=1.0), TypeError),
    (dict(max_nfev=True, point_count=-1), OverflowError),
    (dict(global_parameter_count=-1), OverflowError),
    (dict(latent_coordinate_count=2 ** 70), OverflowError),
    (dict(point_count="3"), TypeError),
    # Conversion comes first: a bad count wins over an unknown loss.
    (dict(loss="nope", max_nfev=-5), OverflowError),
])
def test_conversion_errors(kwargs, exc):
    args = dict(zip(("initial", "lower", "upper"), GOOD))
    args.update(kwargs)
    with pytest.raises(exc):
        fit_least_squares(never, **args)


def test_missing_and_surplus_arguments():
    with pytest.raises(TypeError):
        fit_least_squares(never, *GOOD[:2])
    with pytest.raises(TypeError):
        fit_least_squares(never, *GOOD, "linear", 1.0, None, None, None, None, None)
    with pytest.raises(TypeError):
        fit_least_squares(never, *GOOD, los="linear")


def check(err, cls, message):
    assert type(err) is cls
    assert str(err) == message
    assert err.operation == "fit" and err.field is None


@pytest.mark.parametrize("args,kwargs,message", [
    # The loss is looked up before the structured dimensions are examined.
    (GOOD, dict(loss="Linear", point_count=3), "unsupported loss function: Linear"),
    (GOOD, dict(loss=" huber"), "unsupported loss function:  huber"),
    (GOOD, dict(loss=""), "unsupported loss function: "),
    (GOOD, dict(loss="soft_l1\x00"), "unsupported loss function: soft_l1\x00"),
    (GOOD, dict(loss="huber\udc80"), "unsupported loss function: huber\udc80"),
    (GOOD, dict(point_count=3), "all structured least-squares dimensions must be supplied together"),
    (GOOD, dict(global_parameter_count=1, latent_coordinate_count=1),
     "all structured least-squares dimensions must be supplied together"),
    # Then the layout, before the engine's own checks (mismatched bound lengths here).
    ((np.zeros(2), np.full(3, -1.0), np.full(2, 1.0)),
     dict(global_parameter_count=2, point_count=3, latent_coordinate_count=0),
     "structured layout does not match the parameter vector"),
    ((np.zeros(7),) + unbounded(7), dict(global_parameter_count=2, point_count=3, latent_coordinate_count=2),
     "structured layout does not match the parameter vector"),
    ((np.zeros(9),) + unbounded(9), dict(global_parameter_count=2, point_count=3, latent_coordinate_count=2),
     "structured layout does not match the parameter vector"),
    ((np.zeros(2),) + unbounded(2), dict(global_parameter_count=0, point_count=1, latent_coordinate_count=2),
     "structured layout does not match the parameter vector"),
    # g + P·L wraps around a machine word to exactly len(initial): no match all the same.
    ((np.zeros(3),) + unbounded(3), dict(global_parameter_count=3, point_count=2 ** 63, latent_coordinate_count=2),
     "structured layout does not match the parameter vector"),
    ((np.zeros(3),) + unbounded(3), dict(global_parameter_count=2 ** 64 - 1, point_count=2, latent_coordinate_count=2),
     "structured layout does not match the parameter vector"),
    # The engine's validation, before any evaluation.
    ((np.zeros(2), np.full(3, -1.0), np.full(2, 1.0)), {},
     "initial values and bounds must have the same non-zero length"),
    ((np.zeros(0), np.zeros(0), np.zeros(0)), {}, "initial values and bounds must have the same non-zero length"),
    ((np.array([0.0, 2.0]), np.full(2, -1.0), np.full(2, 1.0)), {}, "invalid initial value or bounds at parameter 1"),
    ((np.zeros(2), np.array([-1.0, 0.0]), np.array([1.0, 0.0])), {}, "invalid initial value or bounds at parameter 1"),
    (GOOD, dict(f_scale=0.0), "f_scale must be positive and finite"),
    (GOOD, dict(f_scale=float("nan")), "f_scale must be positive and finite"),
    (GOOD, dict(max_nfev=0), "max_evaluations must be positive"),
])
def test_validation_errors_in_order(args, kwargs, message):
    with pytest.raises(errors.FitValidationError) as info:
        fit_least_squares(never, *args, **kwargs)
    check(info.value, errors.FitValidationError, message)
    assert info.value.code == "fit.invalid_input"


def test_a_structured_problem_checks_its_first_residual_vector():
    with pytest.raises(errors.FitValidationError) as info:
        fit_least_squares(lambda x: np.ones(5), np.zeros(8), *unbounded(8), global_parameter_count=2, point_count=3,
                          latent_coordinate_count=2)
    check(info.value, errors.FitValidationError, "structured layout does not match the residual vector")


def test_a_residual_error_after_progress_still_ends_the_fit():
    calls = []

    def residual(x):
        calls.append(1)
        if len(calls) > 12:
            raise ArithmeticError("late")
        return rosenbrock(x)

    with pytest.raises(errors.FitError, match="^ArithmeticError: late$"):
        fit_least_squares(residual, np.array([-1.2, 1.0]), *unbounded(2))


def test_fit_errors_fall_back_to_runtime_error(monkeypatch):
    monkeypatch.setitem(sys.modules, "molvarine.errors", types.ModuleType("molvarine.errors"))
    with pytest.raises(RuntimeError) as info:
        fit_least_squares(raiser(ValueError("boom")), np.ones(2), *unbounded(2))
    assert str(info.value).startswith("ValueError: boom (could not construct molvarine.errors.FitError: ")
    with pytest.raises(RuntimeError, match=r"^all structured least-squares dimensions must be supplied together "
                                           r"\(could not construct molvarine\.errors\.FitValidationError: "):
        fit_least_squares(never, *GOOD, point_count=1)


def test_keywords_recorded_by_the_errors_module(monkeypatch):
    seen = []

    class Recorder(Exception):
        def __init__(self, *args, **kwargs):
            super().__init__(*args)
            seen.append((args, list(kwargs.items())))

    fake = types.ModuleType("molvarine.errors")
    fake.FitError = fake.FitValidationError = Recorder
    monkeypatch.setitem(sys.modules, "molvarine.errors", fake)
    with pytest.raises(Recorder):
        fit_least_squares(raiser(ValueError("x")), np.ones(2), *unbounded(2))
    with pytest.raises(Recorder):
        fit_least_squares(never, *GOOD, loss="L2")
    assert seen == [(("ValueError: x",), [("code", "fit.evaluation_failed"), ("operation", "fit")]),
                    (("unsupported loss function: L2",), [("code", "fit.invalid_input"), ("operation", "fit")])]
