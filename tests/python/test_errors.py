"""How library errors reach Python: classes, codes, keywords, and the fallback."""
import sys
import types

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import HugoniotEos, RtEos, holzapfel_derivative_analytical

HUG = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0)
BM3 = RtEos.bm3(10.0, 160.0, 4.5)


# One case per error kind: class, code, field and message as Python sees them.
@pytest.mark.parametrize("call,cls,code,field,message", [
    (lambda: RtEos.bm3(0.0, 160.0, 4.5), errors.EosValidationError, "eos.invalid_parameter", "V0",
     "invalid parameter V0: must be positive and finite"),
    (lambda: BM3.pressure_scalar(-1.0), errors.EosValidationError, "eos.invalid_state", "volume",
     "invalid state variable volume: must be positive and finite"),
    (lambda: BM3.volume_scalar(-1e6), errors.EosValidationError, "eos.outside_invertible_range", None,
     "pressure is outside the invertible expansion range"),
    (lambda: BM3.volume_scalar(1e300), errors.EosValidationError, "eos.bracketing_failed", None,
     "failed to bracket a root"),
    (lambda: HUG.evaluate_scalar("pressure_from_particle_velocity", 1e308), errors.EosNumericalError,
     "eos.non_finite_result", None, "model returned a non-finite result"),
    (lambda: BM3.bulk_modulus_derivative_scalar(1.0, 1e-4), errors.UnsupportedOperationError,
     "operation.unsupported", None, "bulk-modulus derivative is only defined for Holzapfel"),
])
def test_error_mapping(call, cls, code, field, message):
    with pytest.raises(cls) as info:
        call()
    err = info.value
    assert type(err) is cls
    assert (err.code, err.field, str(err)) == (code, field, message)
    expected_operation = None if cls is errors.UnsupportedOperationError else "eos"
    assert err.operation == expected_operation


class Recorder(Exception):
    def __init__(self, *args, **kwargs):
        super().__init__(*args)
        self.args_seen = args
        self.kwargs_seen = kwargs


def fake_errors(**attrs):
    module = types.ModuleType("molvarine.errors")
    for name, value in attrs.items():
        setattr(module, name, value)
    return module


@pytest.mark.parametrize("call,cls,kwargs", [
    (lambda: RtEos.bm3(10.0, 0.0, 4.5), "EosValidationError",
     [("code", "eos.invalid_parameter"), ("operation", "eos"), ("field", "K0")]),
    (lambda: BM3.volume_scalar(-1e6), "EosValidationError",
     [("code", "eos.outside_invertible_range"), ("operation", "eos")]),
    (lambda: BM3.bulk_modulus_derivative_array(np.ones(3), 1e-4), "UnsupportedOperationError",
     [("code", "operation.unsupported")]),
    (lambda: HUG.evaluate_array("x", np.ones(2)), "EosValidationError",
     [("code", "eos.invalid_state"), ("operation", "eos"), ("field", "quantity")]),
])
def test_keywords_are_passed_in_order_and_absent_ones_left_out(monkeypatch, call, cls, kwargs):
    monkeypatch.setitem(sys.modules, "molvarine.errors", fake_errors(**{cls: Recorder}))
    with pytest.raises(Recorder) as info:
        call()
    assert len(info.value.args_seen) == 1
    assert list(info.value.kwargs_seen.items()) == kwargs


def test_the_errors_module_is_looked_up_at_every_request(monkeypatch):
    first, second = type("First", (Recorder,), {}), type("Second", (Recorder,), {})
    monkeypatch.setitem(sys.modules, "molvarine.errors", fake_errors(EosValidationError=first))
    with pytest.raises(first):
        BM3.pressure_scalar(0.0)
    monkeypatch.setitem(sys.modules, "molvarine.errors", fake_errors(EosValidationError=second))
    with pytest.raises(second):
        BM3.pressure_scalar(0.0)


class BadStr(Exception):
    def __str__(self):
        raise ValueError("no text")


def raising(exc):
    def factory(*args, **kwargs):
        raise exc
    return factory


PREFIX = "invalid parameter V0: must be positive and finite (could not construct molvarine.errors.EosValidationError: "


@pytest.mark.parametrize("module,tail", [
    (None, "ModuleNotFoundError: import of molvarine.errors halted; None in sys.modules)"),
    (fake_errors(), "AttributeError: module 'molvarine.errors' has no attribute 'EosValidationError')"),
    (fake_errors(EosValidationError=raising(KeyError("k"))), "KeyError: 'k')"),
    (fake_errors(EosValidationError=raising(BadStr())), "BadStr: <exception str() failed>)"),
    (fake_errors(EosValidationError=ValueError), None),  # rejects the keywords
])
def test_fallback_runtime_error_is_not_chained(monkeypatch, module, tail):
    monkeypatch.setitem(sys.modules, "molvarine.errors", module)
    with pytest.raises(RuntimeError) as info:
        RtEos.bm3(0.0, 1.0, 1.0)
    err = info.value
    text = str(err)
    assert text.startswith(PREFIX)
    if tail is not None:
        assert text == PREFIX + tail
    else:
        assert text.startswith(PREFIX + "TypeError: ")
    assert err.__cause__ is None and err.__context__ is None
    assert type(err) is RuntimeError


def test_fallback_on_worker_threads(monkeypatch):
    # The parallel path converts the lowest failing element after the map.
    monkeypatch.setitem(sys.modules, "molvarine.errors", None)
    volumes = np.full(70000, 9.0)
    volumes[12345] = -1.0
    with pytest.raises(RuntimeError, match=r"^invalid state variable volume: must be positive and finite \("):
        BM3.pressure_array(volumes)


@pytest.mark.parametrize("returned,expected", [
    (lambda *a, **k: 5, TypeError),                 # not an exception at all
    (lambda *a, **k: KeyError, KeyError),           # a class: raised without a value
    (lambda *a, **k: KeyError("kept"), KeyError),   # an instance: raised unchanged
])
def test_what_the_errors_class_returns_is_raised(monkeypatch, returned, expected):
    monkeypatch.setitem(sys.modules, "molvarine.errors", fake_errors(EosValidationError=returned))
    with pytest.raises(expected) as info:
        RtEos.bm3(0.0, 1.0, 1.0)
    if expected is TypeError:
        assert "exceptions must derive from BaseException" in str(info.value)
    elif returned(None) is KeyError:
        assert info.value.args == ()
    else:
        assert info.value.args == ("kept",)


def test_errors_module_classes_keep_their_keywords():
    err = errors.EosValidationError("msg", code="eos.invalid_state", operation="eos", field="volume")
    assert (err.message, err.code, err.operation, err.field) == ("msg", "eos.invalid_state", "eos", "volume")
    assert isinstance(err, errors.ValidationError) and isinstance(err, ValueError)
    fit = errors.FitEosNumericalError("m", code="fit.eos", operation="fit")
    assert isinstance(fit, errors.FitError) and fit.field is None
    for name in errors.__all__:
        assert issubclass(getattr(errors, name), Exception)


def test_raised_errors_survive_pickling_and_copying():
    import copy
    import pickle

    with pytest.raises(errors.EosValidationError) as info:
        RtEos.bm3(10.0, -1.0, 4.0)
    for clone in (pickle.loads(pickle.dumps(info.value)), copy.copy(info.value)):
        assert type(clone) is errors.EosValidationError
        assert (str(clone), clone.code, clone.operation, clone.field) == (
            str(info.value), "eos.invalid_parameter", "eos", "K0")


def test_holzapfel_analytical_errors():
    with pytest.raises(errors.EosValidationError) as info:
        holzapfel_derivative_analytical(10.0, 0.0, 160.0, 160.0, 1.0, 1.0)
    assert (info.value.code, info.value.field) == ("eos.invalid_state", "volume")
    with pytest.raises(errors.EosValidationError) as info:
        holzapfel_derivative_analytical(0.0, 9.0, 160.0, 160.0, 1.0, 1.0)
    assert (info.value.code, info.value.field) == ("eos.invalid_parameter", "V0")
