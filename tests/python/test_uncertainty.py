"""Delta-method propagation and Monte Carlo summaries from Python, against NumPy."""
import sys
import types

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import LinearPropagation, MonteCarloSummary, linear_uncertainty, monte_carlo_summary

RNG = np.random.default_rng(20261212)


def random_problem(q, p):
    jac = RNG.normal(size=(q, p))
    a = RNG.normal(size=(p, p))
    cov = a @ a.T                      # symmetric positive semidefinite
    state = RNG.uniform(0.0, 2.0, size=q)
    return jac, cov, state


# ---------------------------------------------------------------- propagation


@pytest.mark.parametrize("q,p", [(1, 1), (7, 3), (50, 5), (4, 9)])
def test_propagation_equals_numpy(q, p):
    jac, cov, state = random_problem(q, p)
    expected = jac @ cov @ jac.T + np.diag(state)
    result = linear_uncertainty(jac, cov, state, True)
    assert type(result) is LinearPropagation
    np.testing.assert_allclose(result.variance, np.diag(expected), rtol=1e-12)
    np.testing.assert_allclose(result.covariance, expected, rtol=1e-12, atol=1e-12 * np.abs(expected).max())
    assert result.variance.shape == (q,) and result.covariance.shape == (q, q)
    assert result.covariance.flags.c_contiguous and result.covariance.dtype == np.float64
    # Without the full matrix: the same variances, no covariance.
    plain = linear_uncertainty(jac, cov, state)
    assert np.array_equal(plain.variance, result.variance)
    assert plain.covariance is None


def test_layouts_and_shapes_are_read_by_logical_index():
    jac, cov, state = random_problem(6, 4)
    reference = linear_uncertainty(jac, cov, state, full_covariance=True)
    variants = [
        (np.asfortranarray(jac), cov, state),
        (np.ascontiguousarray(jac.T).T, cov, state),               # a transposed view
        (jac[::-1][::-1], cov.ravel(), state.reshape(6, 1)),       # flat covariance, column of states
        (jac, cov.reshape(2, 8), state.reshape(2, 3)),             # only element counts matter
        (jac, cov.T.copy(order="F"), state),
    ]
    for j, c, s in variants:
        result = linear_uncertainty(j, c, s, full_covariance=np.True_)
        assert np.array_equal(result.variance, reference.variance)
        assert np.array_equal(result.covariance, reference.covariance)


def test_empty_parameter_axis_returns_the_state_variances():
    state = np.array([0.5, 0.0, 3.0])
    result = linear_uncertainty(np.zeros((3, 0)), np.zeros(0), state, True)
    assert np.array_equal(result.variance, state)
    assert np.array_equal(result.covariance, np.diag(state))


def test_variance_is_clamped_but_the_covariance_is_not():
    # A rank-one covariance and a jacobian row along its null direction: J·C·Jᵀ rounds
    # to a tiny negative number, which the variance clamps and the covariance keeps.
    cov = np.array([[9.0, 3.0], [3.0, 1.0]])
    a = 0.014974874371859296
    jac = np.array([[a, -3.0 * a]])
    t = [jac[0, 0] * cov[0, j] + jac[0, 1] * cov[1, j] for j in range(2)]
    raw = t[0] * jac[0, 0] + t[1] * jac[0, 1]
    assert raw < 0.0
    result = linear_uncertainty(jac, cov, np.zeros(1), True)
    assert result.variance[0] == 0.0
    assert result.covariance[0, 0] == raw


@pytest.mark.parametrize("cov,accepted", [
    # K' with K0 in Pa, correlation -0.9: valid in any order of the parameters.
    ([[0.01, -1.8e8], [-1.8e8, 4e18]], True),
    ([[4e18, -1.8e8], [-1.8e8, 0.01]], True),
    # Expansivities with a "correlation" of 1.3: indefinite, whatever its small size.
    ([[1e-12, 1.3e-12], [1.3e-12, 1e-12]], False),
    ([[1e-8, 1e6], [1e6, 4e18]], False),
    ([[1.0, 0.0], [0.0, -1e-13]], True),           # a deficit within the tolerance
])
def test_positive_semidefinite_check_is_independent_of_units(cov, accepted):
    jac = np.array([[1.0, -1.0]])
    call = lambda: linear_uncertainty(jac, np.array(cov), np.zeros(1))
    if accepted:
        assert call().variance[0] >= 0.0
    else:
        with pytest.raises(errors.FitValidationError) as info:
            call()
        assert str(info.value) == "parameter covariance must be positive semidefinite"


GOOD_J, GOOD_C, GOOD_S = np.ones((2, 2)), np.eye(2), np.ones(2)


@pytest.mark.parametrize("args,message", [
    ((np.ones((0, 2)), GOOD_C, np.ones(0)), "invalid dimensions for linear uncertainty propagation"),
    ((GOOD_J, np.eye(3), GOOD_S), "invalid dimensions for linear uncertainty propagation"),
    ((GOOD_J, GOOD_C, np.ones(3)), "invalid dimensions for linear uncertainty propagation"),
    ((np.array([[1.0, np.inf], [0, 0]]), GOOD_C, GOOD_S), "linear uncertainty inputs must be finite"),
    ((GOOD_J, np.array([[1.0, 0], [0, np.nan]]), GOOD_S), "linear uncertainty inputs must be finite"),
    ((GOOD_J, GOOD_C, np.array([1.0, np.inf])), "linear uncertainty inputs must be finite"),
    ((GOOD_J, GOOD_C, np.array([1.0, -1e-300])), "state variances must be nonnegative"),
    ((GOOD_J, np.array([[1.0, 0.5], [0.4, 1.0]]), GOOD_S), "parameter covariance must be symmetric"),
    ((GOOD_J, np.array([[1.0, 2.0], [2.0, 1.0]]), GOOD_S), "parameter covariance must be positive semidefinite"),
])
def test_propagation_errors_are_fit_validation_errors(args, message):
    with pytest.raises(errors.FitValidationError) as info:
        linear_uncertainty(*args)
    err = info.value
    assert type(err) is errors.FitValidationError
    assert (str(err), err.code, err.operation, err.field) == (message, "fit.invalid_input", "fit", None)


@pytest.mark.parametrize("jacobian,covariance,full", [
    ([[3e200, -1e200]], [[1.0, 0.5], [0.5, 1.0]], False),  # inf - inf: NaN before the clamp
    ([[3e200, -1e200]], [[1.0, 0.5], [0.5, 1.0]], True),
    ([[1.0], [1e200]], [[1.0]], True),  # an infinite variance beside a finite one
])
def test_overflow_from_finite_inputs_is_a_numerical_error(jacobian, covariance, full):
    j, c = np.array(jacobian), np.array(covariance)
    with pytest.raises(errors.FitNumericalError) as info:
        linear_uncertainty(j, c, np.zeros(len(j)), full)
    err = info.value
    assert type(err) is errors.FitNumericalError and isinstance(err, ArithmeticError)
    assert (str(err), err.code, err.operation, err.field) == (
        "propagated variance or covariance overflowed", "fit.non_finite_result", "fit", None)


def test_negative_zero_state_variance_passes():
    result = linear_uncertainty(GOOD_J, GOOD_C, np.array([-0.0, 0.0]))
    assert np.array_equal(result.variance, [2.0, 2.0])


# ---------------------------------------------------------------- Monte Carlo


def numpy_summary(samples, confidence):
    alpha = (1.0 - confidence) * 0.5
    return (np.std(samples, axis=0, ddof=1),
            np.quantile(samples, alpha, axis=0, method="linear"),
            np.quantile(samples, 1.0 - alpha, axis=0, method="linear"),
            np.cov(samples, rowvar=False).reshape(samples.shape[1], samples.shape[1]))


@pytest.mark.parametrize("shape,confidence", [((2, 1), 0.5), ((5, 3), 0.5), ((1000, 4), 0.95),
                                              ((1001, 2), 0.683), ((4096, 5), 0.0)])
def test_summary_equals_numpy(shape, confidence):
    samples = RNG.normal(loc=3.0, scale=[1.0, 1e-3, 1e3, 2.0, 5.0][:shape[1]], size=shape)
    result = monte_carlo_summary(samples, confidence, True)
    assert type(result) is MonteCarloSummary
    std, lower, upper, cov = numpy_summary(samples, confidence)
    scale = np.abs(samples).max(axis=0)
    np.testing.assert_allclose(result.standard_error, std, rtol=1e-12)
    # NumPy places the quantile by n·q − q instead of (n − 1)·q: a few ulps apart.
    assert np.all(np.abs(result.lower - lower) <= 8 * np.spacing(scale))
    assert np.all(np.abs(result.upper - upper) <= 8 * np.spacing(scale))
    np.testing.assert_allclose(result.covariance, cov, rtol=1e-12, atol=1e-13 * np.abs(cov).max())
    for name in ("standard_error", "lower", "upper"):
        assert getattr(result, name).shape == (shape[1],)
    assert monte_carlo_summary(samples, confidence).covariance is None


def test_quantile_positions():
    # S = 5 at confidence 0.5: h = 1 and 3 exactly, the second and fourth smallest values.
    samples = RNG.permutation(np.array([[5.0, -1.0], [1.0, -2.0], [4.0, -3.0], [2.0, -4.0], [3.0, -5.0]]))
    result = monte_carlo_summary(samples, 0.5)
    assert np.array_equal(result.lower, [2.0, -4.0])
    assert np.array_equal(result.upper, [4.0, -2.0])
    # S = 1001 at 0.95: alpha lies just above 0.025, so the lower end carries a small share
    # of the 27th smallest value, while the upper position is 975 exactly.
    x = RNG.permutation(np.arange(1001.0) ** 1.5).reshape(1001, 1)
    ordered = np.sort(x[:, 0])
    alpha = (1.0 - 0.95) * 0.5
    h = alpha * 1000
    assert h > 25.0
    result = monte_carlo_summary(x, 0.95)
    assert result.upper[0] == ordered[975]
    assert result.lower[0] == (ordered[26] - ordered[25]) * (h - 25) + ordered[25]
    assert result.lower[0] > ordered[25]
    # Confidence 0: both ends are the (interpolated) median; integers are accepted.
    even = np.array([[1.0], [2.0], [10.0], [20.0]])
    result = monte_carlo_summary(even, 0)
    assert result.lower[0] == result.upper[0] == 6.0


@pytest.mark.parametrize("samples,confidence", [
    (np.ones((1, 3)), 0.5), (np.ones((4, 0)), 0.5), (np.ones((4, 2)), 1.0), (np.ones((4, 2)), -0.1),
    (np.ones((4, 2)), np.nan), (np.ones((4, 2)), np.inf), (np.array([[1.0], [np.inf], [2.0]]), 0.5),
])
def test_summary_errors(samples, confidence):
    with pytest.raises(errors.FitValidationError) as info:
        monte_carlo_summary(samples, confidence)
    err = info.value
    assert (str(err), err.code, err.operation, err.field) == (
        "invalid Monte Carlo samples or confidence", "fit.invalid_input", "fit", None)


# ---------------------------------------------------------------- arguments and results


@pytest.mark.parametrize("call,message", [
    (lambda: linear_uncertainty(np.ones(4), np.eye(2), np.ones(2)), "jacobian must be two-dimensional"),
    (lambda: linear_uncertainty(np.ones((1, 2, 2)), np.eye(2), np.ones(2)), "jacobian must be two-dimensional"),
    (lambda: linear_uncertainty(np.array(1.0), np.eye(1), np.ones(1)),
     "jacobian must be two-dimensional"),
    (lambda: monte_carlo_summary(np.ones(10), 0.5), "samples must be two-dimensional"),
    (lambda: monte_carlo_summary(np.ones((10, 2, 1)), 0.5, True), "samples must be two-dimensional"),
])
def test_dimension_errors_are_plain_validation_errors(call, message):
    with pytest.raises(errors.ValidationError) as info:
        call()
    err = info.value
    assert type(err) is errors.ValidationError
    assert (str(err), err.code, err.operation, err.field) == (message, "validation.invalid_input", None, None)


BOOLS = [True, False, np.True_, np.False_, np.bool_(1)]
NOT_BOOLS = [1, 0, None, "yes", 1.0, np.int64(1), np.array(True), np.array([True])]


@pytest.mark.parametrize("flag", BOOLS)
def test_full_covariance_takes_python_and_numpy_bools(flag):
    samples = RNG.normal(size=(20, 2))
    assert (linear_uncertainty(GOOD_J, GOOD_C, GOOD_S, flag).covariance is None) == (not flag)
    assert (monte_carlo_summary(samples, 0.9, full_covariance=flag).covariance is None) == (not flag)


@pytest.mark.parametrize("flag", NOT_BOOLS, ids=repr)
def test_full_covariance_refuses_everything_else(flag):
    with pytest.raises(TypeError):
        linear_uncertainty(GOOD_J, GOOD_C, GOOD_S, flag)
    with pytest.raises(TypeError):
        monte_carlo_summary(np.ones((3, 2)), 0.9, flag)
    # Arguments are converted before the shape check: a bad flag wins over a 1-D jacobian.
    with pytest.raises(TypeError):
        linear_uncertainty(np.ones(4), GOOD_C, GOOD_S, flag)


@pytest.mark.parametrize("call", [
    lambda: linear_uncertainty([[1.0]], np.eye(1), np.ones(1)),
    lambda: linear_uncertainty(np.ones((1, 1)), [[1.0]], np.ones(1)),
    lambda: linear_uncertainty(np.ones((1, 1)), np.eye(1), np.ones(1, dtype=np.float32)),
    lambda: linear_uncertainty(np.ones((1, 1)), np.eye(1)),
    lambda: linear_uncertainty(np.ones((1, 1)), np.eye(1), np.ones(1), True, True),
    lambda: monte_carlo_summary([[1.0], [2.0]], 0.5),
    lambda: monte_carlo_summary(np.ones((3, 1)), "0.5"),
    lambda: monte_carlo_summary(np.ones((3, 1)), None),
    lambda: monte_carlo_summary(np.ones((3, 1)), 0.5, full=True),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_keywords_and_result_classes():
    samples = RNG.normal(size=(30, 3))
    a = monte_carlo_summary(confidence=0.9, full_covariance=True, samples=samples)
    b = monte_carlo_summary(samples, 0.9, True)
    assert np.array_equal(a.covariance, b.covariance)
    jac, cov, state = random_problem(3, 2)
    c = linear_uncertainty(state_variance=state, covariance=cov, jacobian=jac)
    assert np.array_equal(c.variance, linear_uncertainty(jac, cov, state).variance)
    for cls in (LinearPropagation, MonteCarloSummary):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(AttributeError):
            setattr(a if cls is MonteCarloSummary else c, "variance", None)


@pytest.mark.parametrize("make,names", [
    (lambda: linear_uncertainty(*random_problem(4, 3), True), ["variance", "covariance"]),
    (lambda: monte_carlo_summary(RNG.normal(size=(40, 3)), 0.8, True),
     ["standard_error", "lower", "upper", "covariance"]),
])
def test_every_access_returns_a_new_array(make, names):
    result = make()
    for name in names:
        first, second = getattr(result, name), getattr(result, name)
        assert first is not second and not np.shares_memory(first, second)
        assert type(first) is np.ndarray and first.flags.writeable and first.flags.c_contiguous
        kept = first.copy()
        first[...] = -7.0
        assert np.array_equal(getattr(result, name), kept)


def test_inputs_are_not_written():
    jac, cov, state = random_problem(5, 3)
    samples = RNG.normal(size=(50, 3))
    copies = [a.copy() for a in (jac, cov, state, samples)]
    linear_uncertainty(jac, cov, state, True)
    monte_carlo_summary(samples, 0.9, True)
    for a, b in zip((jac, cov, state, samples), copies):
        assert np.array_equal(a, b)


def test_errors_fall_back_to_runtime_error_without_the_errors_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "molvarine.errors", types.ModuleType("molvarine.errors"))
    with pytest.raises(RuntimeError) as info:
        monte_carlo_summary(np.ones((1, 1)), 0.5)
    assert str(info.value).startswith(
        "invalid Monte Carlo samples or confidence (could not construct molvarine.errors.FitValidationError: "
        "AttributeError: ")
    with pytest.raises(RuntimeError, match=r"^samples must be two-dimensional \(could not construct "
                                           r"molvarine\.errors\.ValidationError: "):
        monte_carlo_summary(np.ones(3), 0.5)
