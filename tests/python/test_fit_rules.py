"""Rules of fit_least_squares beyond convergence: the residual adapter names types by their
qualified names exactly (nested classes keep their dotted path, a name holding lone
surrogates keeps them); a covariance that cannot be formed fails on each access without
harming the result; fits on several threads share nothing."""
import sys
import threading

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import fit_least_squares

INF = np.inf


def renamed(base, qualname):
    cls = type("Plain", (base,), {})
    cls.__qualname__ = qualname
    return cls


class Outer:
    class Inner:
        pass

    class Failure(Exception):
        pass


def raising(cls):
    def residual(x):
        raise cls("boom")
    return residual


def returning(cls):
    return lambda x: cls()


@pytest.mark.parametrize("residual,message", [
    (raising(Outer.Failure), "Outer.Failure: boom"),
    (raising(renamed(Exception, "Q\udc80")), "Q\udc80: boom"),
    (raising(renamed(Exception, "Outer.\udcff")), "Outer.\udcff: boom"),
    (returning(Outer.Inner), "'Outer.Inner' object is not an instance of 'ndarray'"),
    (returning(renamed(object, "T\udc80")), "'T\udc80' object is not an instance of 'ndarray'"),
])
def test_failed_evaluations_name_the_qualified_type_exactly(residual, message):
    with pytest.raises(errors.FitError) as info:
        fit_least_squares(residual, np.ones(1), np.full(1, -INF), np.full(1, INF))
    assert str(info.value) == message
    assert info.value.code == "fit.evaluation_failed"


def step_residual(x):
    # A jump of 3.4e308 across the finite-difference step: the Jacobian entry overflows
    # to inf, the fit itself still returns (budget of one evaluation).
    return np.array([1.7e308 if x[0] > 1.0 else -1.7e308, x[1]])


def test_a_covariance_that_cannot_be_formed_raises_on_every_access_and_spares_the_result():
    result = fit_least_squares(step_residual, np.array([1.0, 0.0]), np.full(2, -INF), np.full(2, INF), max_nfev=1)
    assert np.isinf(result.jac[0, 0]) and result.status == 0
    for _ in range(2):
        with pytest.raises(errors.FitValidationError) as info:
            result.parameter_covariance
        assert (str(info.value), info.value.code, info.value.operation, info.value.field) == (
            "invalid symmetric matrix for pseudoinverse", "fit.invalid_input", "fit", None)
        assert np.array_equal(result.x, [1.0, 0.0]) and result.fun.shape == (2,)


def test_fits_on_several_threads_do_not_share_state():
    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)          # residual calls of the fits interleave finely
    t = np.linspace(0.0, 1.0, 40)
    found = {}

    def work(k):
        y = (k + 1.0) * np.exp(-(k + 0.5) * t)
        found[k] = fit_least_squares(lambda x: x[0] * np.exp(-x[1] * t) - y, np.ones(2), np.full(2, -INF),
                                     np.full(2, INF)).x

    try:
        threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
    finally:
        sys.setswitchinterval(old)
    for k in range(4):
        np.testing.assert_allclose(found[k], [k + 1.0, k + 0.5], rtol=1e-8)
