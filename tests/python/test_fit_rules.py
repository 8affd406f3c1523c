"""The residual adapter of fit_least_squares names types by their qualified names, exactly:
nested classes keep their dotted path, and a name holding lone surrogates keeps them."""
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
