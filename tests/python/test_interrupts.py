"""Ctrl-C, an exit or any other exception that is not an Exception, raised while the
library's own error is being built (its class's Python code is where a pending signal's
handler runs), reaches the caller, carrying that error as its __context__; an ordinary
Exception there still gives the RuntimeError fallback."""
import os
import signal
import sys
import threading

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import (RtEos, ThermalEos, fit_least_squares, fit_rt_eos_native, fit_thermal_eos_native,
                             linear_uncertainty, monte_carlo_summary)

BM3 = RtEos.bm3(10.0, 160.0, 4.5)
MGD = ThermalEos.mie_gruneisen_debye(BM3, 300.0, 760.0, 1.5, 1.5, 2.0)
LINEAR = ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 100.0, 4.0), 300.0, 0.001)


def ending_with(value, n):
    """n - 1 good pressures (or volumes), then `value`."""
    return np.r_[np.full(n - 1, 9.0), value]


def thermal_fit_with_an_unknown_name():
    n = 5
    v, t = np.linspace(10.0, 8.0, n), np.linspace(300.0, 1900.0, n)
    return fit_thermal_eos_native(LINEAR, ["nonsense"], np.array([1.0]), np.array([0.0]), np.array([2.0]),
                                  np.linspace(1.0, 30.0, n), v, t, np.full(n, 0.1))


def rt_fit_with_a_negative_sigma():
    n = 5
    return fit_rt_eos_native(BM3, ["K0"], np.array([150.0]), np.array([50.0]), np.array([400.0]),
                             np.linspace(1.0, 30.0, n), np.linspace(10.0, 8.0, n), np.full(n, -0.1))


PRESSURE_NAN = ("EosValidationError", "eos.invalid_state", "invalid state variable pressure: must be finite")
VOLUME_BAD = ("EosValidationError", "eos.invalid_state", "invalid state variable volume: must be positive and finite")

# Every way a library error reaches Python: (call, class, code, message). The thermal
# maps above their limit (2047) build the error on a pool worker, the others on the
# calling thread after the map; the fits build theirs once the lock is held again.
CALLS = {
    "rt scalar": (lambda: BM3.volume_scalar(np.nan), *PRESSURE_NAN),
    "rt map, sequential": (lambda: BM3.volume_array(ending_with(np.nan, 500)), *PRESSURE_NAN),
    "rt map, pool": (lambda: BM3.volume_array(ending_with(np.nan, 5000)), *PRESSURE_NAN),
    "thermal scalar": (lambda: MGD.evaluate_scalar("nope", 9.0, 300.0), "UnsupportedOperationError",
                       "operation.unsupported", "quantity 'nope' is unavailable for this thermal model"),
    "thermal map, sequential": (lambda: MGD.evaluate_array("pressure", ending_with(-1.0, 50), np.full(50, 300.0)),
                                *VOLUME_BAD),
    "thermal map, on a worker": (
        lambda: MGD.evaluate_array("pressure", ending_with(-1.0, 3000), np.full(3000, 300.0)), *VOLUME_BAD),
    "confined map, on a worker": (
        lambda: MGD.volume_with_dac_confinement_array(ending_with(np.nan, 3000), np.full(3000, 300.0), 0.3),
        *PRESSURE_NAN),
    "thermal constructor": (lambda: ThermalEos.thermal_modified_tait(BM3, 300.0, 700.0, 2e-5, 2.0),
                            "ConfigurationError", "configuration.invalid",
                            "ThermalModifiedTait requires a ModifiedTait EOS"),
    "thermal native fit": (thermal_fit_with_an_unknown_name, "FitValidationError", "fit.invalid_input",
                           'parameter "nonsense" is unavailable for the native EOS'),
    "rt native fit": (rt_fit_with_a_negative_sigma, "FitValidationError", "fit.invalid_input",
                      "EOS observations and uncertainties must be finite and valid"),
    "fit_least_squares": (lambda: fit_least_squares(lambda x: 1 / 0, np.zeros(2), np.full(2, -1.0), np.full(2, 1.0)),
                          "FitError", "fit.evaluation_failed", "ZeroDivisionError: division by zero"),
    "linear_uncertainty": (lambda: linear_uncertainty(np.ones(3), np.eye(3), np.ones(1)), "ValidationError",
                           "validation.invalid_input", "jacobian must be two-dimensional"),
    "monte_carlo_summary": (lambda: monte_carlo_summary(np.ones((4, 2)), 2.0), "FitValidationError",
                            "fit.invalid_input", "invalid Monte Carlo samples or confidence"),
}


class Cancelled(BaseException):
    """An exception of the caller's own that is not an Exception."""


@pytest.fixture
def failing_class(monkeypatch):
    """Replaces molvarine.errors.<name> by a subclass whose constructor raises `exc` the
    first `times` times; returns the subclass and the list of what it raised."""

    def install(name, exc, times=1):
        raised = []

        class Failing(getattr(errors, name)):
            def __init__(self, *args, **kwargs):
                if len(raised) < times:
                    raised.append(exc)
                    raise exc
                super().__init__(*args, **kwargs)

        monkeypatch.setattr(errors, name, Failing)
        return Failing, raised

    return install


def raised_by(call):
    with pytest.raises(BaseException) as info:
        call()
    return info.value


@pytest.mark.parametrize("make", [KeyboardInterrupt, lambda: SystemExit(3), lambda: Cancelled("stop")],
                         ids=["KeyboardInterrupt", "SystemExit", "BaseException-only"])
@pytest.mark.parametrize("case", CALLS)
def test_an_interruption_while_building_propagates_with_the_error_as_context(failing_class, case, make):
    call, cls, code, message = CALLS[case]
    exc = make()
    failing, raised = failing_class(cls, exc)
    err = raised_by(call)
    assert err is exc and raised == [exc]
    context = err.__context__
    assert type(context) is failing and isinstance(context, getattr(errors, cls))
    assert (str(context), context.code) == (message, code)
    assert context.__context__ is None and err.__cause__ is None


@pytest.mark.parametrize("case", ["rt scalar", "rt map, pool", "thermal map, on a worker", "thermal native fit"])
def test_an_error_that_cannot_be_built_again_leaves_the_fallback_as_context(failing_class, case):
    # The second attempt fails too: the context is the RuntimeError it would have been.
    call, cls, _, message = CALLS[case]
    _, raised = failing_class(cls, SystemExit(3), times=2)
    err = raised_by(call)
    assert type(err) is SystemExit and err.code == 3 and len(raised) == 2
    assert type(err.__context__) is RuntimeError
    assert str(err.__context__) == f"{message} (could not construct molvarine.errors.{cls}: SystemExit: 3)"


@pytest.mark.parametrize("case", ["rt scalar", "thermal map, on a worker", "fit_least_squares"])
def test_an_ordinary_exception_while_building_still_gives_the_fallback(failing_class, case):
    call, cls, _, message = CALLS[case]
    _, raised = failing_class(cls, ValueError("boom"))
    err = raised_by(call)
    assert type(err) is RuntimeError and len(raised) == 1
    assert str(err) == f"{message} (could not construct molvarine.errors.{cls}: ValueError: boom)"
    assert err.__context__ is None and err.__cause__ is None


class InterruptedStr(Exception):
    def __str__(self):
        raise KeyboardInterrupt


def test_an_interruption_while_describing_the_failure_propagates(failing_class):
    # The class fails with an ordinary exception, and Ctrl-C strikes while the fallback
    # reads its text.
    failing_class("EosValidationError", InterruptedStr(), times=10)
    err = raised_by(CALLS["rt scalar"][0])
    assert type(err) is KeyboardInterrupt
    assert type(err.__context__) is RuntimeError
    assert str(err.__context__) == ("invalid state variable pressure: must be finite (could not construct "
                                    "molvarine.errors.EosValidationError: InterruptedStr: <exception str() failed>)")


@pytest.mark.parametrize("case", ["rt map, pool", "thermal map, on a worker", "thermal native fit"])
def test_raised_while_handling_an_exception_each_keeps_its_own_context(failing_class, case):
    call, cls, _, _ = CALLS[case]
    failing_class(cls, KeyboardInterrupt())
    handled = LookupError("being handled")
    try:
        raise handled
    except LookupError:
        err = raised_by(call)
    # The interruption is not chained to the handled exception over its own context:
    # the library error is, as it would have been raised alone.
    assert type(err) is KeyboardInterrupt
    assert isinstance(err.__context__, getattr(errors, cls))
    assert err.__context__.__context__ is handled


def test_only_the_lowest_failure_of_a_map_is_raised_whatever_its_neighbours_met(failing_class):
    # Two failing elements on the pool (a volume, then a temperature); the class fails
    # on its first call, made for either of them: only the lowest index's exception
    # reaches the caller, interrupted or not.
    _, raised = failing_class("EosValidationError", KeyboardInterrupt())
    volumes, temperatures = np.full(3000, 9.0), np.full(3000, 300.0)
    volumes[1000], temperatures[2999] = -1.0, np.nan
    err = raised_by(lambda: MGD.evaluate_array("pressure", volumes, temperatures))
    library = err.__context__ if type(err) is KeyboardInterrupt else err
    assert isinstance(library, errors.EosValidationError) and library.field == "volume"
    assert len(raised) == 1


def test_ctrl_c_during_a_long_map_that_ends_in_an_error():
    # A real SIGINT, sent by another thread while the map runs on the pool: that thread
    # can run only while the calling thread has given up the interpreter lock, which it
    # does nowhere else (the switch interval keeps it otherwise). The signal's handler
    # then runs in the Python code that builds the map's error.
    pressures = np.linspace(0.0, 100.0, 1_000_000)
    pressures[-1] = np.nan
    previous_handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    previous_interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for _ in range(5):
            state = {"cancelled": False, "sent": False}
            go = threading.Event()

            def interrupt():
                go.wait()
                if not state["cancelled"]:
                    state["sent"] = True
                    os.kill(os.getpid(), signal.SIGINT)

            thread = threading.Thread(target=interrupt)
            thread.start()
            go.set()
            try:
                BM3.volume_array(pressures)
                err = None
            except BaseException as e:
                err = e
            # Still holding the lock since the call: a thread that has not sent yet
            # never will.
            state["cancelled"] = True
            thread.join()
            if state["sent"]:
                break
        else:
            pytest.skip("the signalling thread never ran during the map")
    finally:
        sys.setswitchinterval(previous_interval)
        signal.signal(signal.SIGINT, previous_handler)
    assert type(err) is KeyboardInterrupt
    context = err.__context__
    assert type(context) is errors.EosValidationError
    assert (str(context), context.code) == ("invalid state variable pressure: must be finite", "eos.invalid_state")
