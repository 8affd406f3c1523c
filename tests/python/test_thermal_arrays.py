"""ThermalEos array methods: both paths around the limit of 2047 elements, the error of
the lowest failing index, exceptions built on the worker threads, and the interpreter
lock left free during a parallel map."""
import gc
import sys
import threading

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import ThermalEos

from thermal_cases import BM3, MODELS, NAMES, TR

LIMIT = 2047
MGD = MODELS["MieGruneisenDebye"]


def bits(a):
    return np.asarray(a, dtype=np.float64).view(np.int64)


def states(n, seed=1):
    rng = np.random.default_rng(seed)
    return rng.uniform(8.5, 10.3, n), rng.uniform(320.0, 2800.0, n)


def scalar_loop(eos, quantity, first, second):
    return np.array([eos.evaluate_scalar(quantity, a, b) for a, b in zip(first.ravel(), second.ravel())]).reshape(
        first.shape)


@pytest.mark.parametrize("n", [LIMIT, LIMIT + 1])
@pytest.mark.parametrize("quantity", ["pressure", "temperature", "volume", "heat_capacity_p"])
def test_values_equal_the_scalar_loop_bitwise(n, quantity):
    v, t = states(n)
    if quantity in ("temperature", "volume"):
        p = MGD.evaluate_array("pressure", v, t)
        first, second = (p, v) if quantity == "temperature" else (p, t)
    else:
        first, second = v, t
    result = MGD.evaluate_array(quantity, first, second)
    assert type(result) is np.ndarray and result.dtype == np.float64 and result.shape == (n,)
    assert np.array_equal(bits(result), bits(scalar_loop(MGD, quantity, first, second)))


@pytest.mark.parametrize("name", NAMES)
def test_every_variant_maps_on_the_pool(name):
    eos = MODELS[name]
    v, t = states(LIMIT + 1, seed=3)
    result = eos.evaluate_array("thermal_pressure", v, t)
    assert np.array_equal(bits(result), bits(scalar_loop(eos, "thermal_pressure", v, t)))


@pytest.mark.parametrize("n", [LIMIT, LIMIT + 1])
def test_confined_volume_array_equals_the_scalar_loop(n):
    rng = np.random.default_rng(7)
    p, t = rng.uniform(0.0, 60.0, n), rng.uniform(300.0, 2500.0, n)
    result = MGD.volume_with_dac_confinement_array(p, t, 0.3)
    expected = np.array([MGD.volume_with_dac_confinement_scalar(a, b, 0.3) for a, b in zip(p, t)])
    assert np.array_equal(bits(result), bits(expected))
    assert np.array_equal(bits(MGD.volume_with_dac_confinement_array(p, t, 0)), bits(MGD.evaluate_array("volume", p, t)))


def test_shapes_layouts_and_empty_inputs():
    v, t = states(24)
    grid_v, grid_t = v.reshape(2, 3, 4), t.reshape(2, 3, 4)
    expected = scalar_loop(MGD, "pressure", grid_v, grid_t)
    assert np.array_equal(MGD.evaluate_array("pressure", grid_v, grid_t), expected)
    # Equal shapes in different memory orders are paired by index.
    fortran = np.asfortranarray(grid_t)
    result = MGD.evaluate_array("pressure", grid_v, fortran)
    assert result.flags.c_contiguous and np.array_equal(result, expected)
    assert np.array_equal(MGD.evaluate_array("pressure", grid_v[:, ::-1], grid_t[:, ::-1]), expected[:, ::-1])
    # 0-d in, 0-d out.
    zero_d = MGD.evaluate_array("pressure", np.array(9.5), np.array(1000.0))
    assert zero_d.shape == () and zero_d[()] == MGD.evaluate_scalar("pressure", 9.5, 1000.0)
    # Nothing is evaluated for an empty array: an unknown quantity or a bad f_dac passes.
    for shape in [(0,), (3, 0)]:
        empty = np.zeros(shape)
        assert MGD.evaluate_array("no such quantity", empty, empty).shape == shape
        assert MGD.volume_with_dac_confinement_array(empty, empty, 7.0).shape == shape
    # ... but shapes must still match exactly.
    for a, b in [(np.zeros(3), np.zeros((1, 3))), (np.zeros((2, 3)), np.zeros((3, 2))), (np.zeros(0), np.zeros((0, 1)))]:
        for call in (lambda: MGD.evaluate_array("nonsense", a, b), lambda: MGD.volume_with_dac_confinement_array(a, b, 2.0)):
            with pytest.raises(errors.ValidationError) as info:
                call()
            assert str(info.value) == "native array inputs must have matching broadcasted shapes"
            assert info.value.code == "validation.invalid_input"


@pytest.mark.parametrize("value", [[9.0, 9.5], 9.0, np.ones(2, dtype=np.float32), np.ones(2, dtype=np.int64), None])
def test_arguments_are_converted_in_order(value):
    ok = np.ones(2) * 9.5
    with pytest.raises(TypeError):
        MGD.evaluate_array("pressure", value, ok)
    with pytest.raises(TypeError):
        MGD.evaluate_array("pressure", ok, value)
    with pytest.raises(TypeError):
        MGD.volume_with_dac_confinement_array(ok, value, 0.1)
    # Conversion precedes the shape check and the quantity name.
    with pytest.raises(TypeError):
        MGD.evaluate_array(1, ok, np.ones(3))
    with pytest.raises(TypeError):
        MGD.volume_with_dac_confinement_array(ok, np.ones(3), "0.1")


# Two different failures planted; the one with the lower index must win on both paths,
# and also when the array is read backwards through a negative stride.
@pytest.mark.parametrize("n", [100, LIMIT, LIMIT + 1, 6000])
@pytest.mark.parametrize("reverse", [False, True])
def test_lowest_index_error_on_both_paths(n, reverse):
    v, t = states(n)
    t[n // 3] = -5.0           # invalid temperature
    v[n - 2] = 0.0             # invalid volume
    if reverse:
        v, t = v[::-1].copy()[::-1], t[::-1].copy()[::-1]
    with pytest.raises(errors.EosValidationError) as info:
        MGD.evaluate_array("pressure", v, t)
    assert info.value.field == "temperature"
    t[n // 3] = 500.0
    with pytest.raises(errors.EosValidationError) as info:
        MGD.evaluate_array("pressure", v, t)
    assert info.value.field == "volume"
    p = np.full(n, 5.0)
    temps = np.full(n, 1000.0)
    p[n // 2] = np.nan
    temps[n - 1] = 0.0
    with pytest.raises(errors.EosValidationError) as info:
        MGD.volume_with_dac_confinement_array(p, temps, 0.2)
    assert info.value.field == "pressure"
    with pytest.raises(errors.EosValidationError) as info:
        MGD.volume_with_dac_confinement_array(p, temps, 1.0)    # every element fails: the first one's error
    assert info.value.field == "f_dac"


@pytest.mark.parametrize("n", [10, LIMIT + 1])
def test_unknown_quantity_on_both_paths(n):
    v, t = states(n)
    for quantity in ("Volume", "\udcff", "entropy"):
        with pytest.raises(errors.UnsupportedOperationError) as info:
            MGD.evaluate_array(quantity, v, t)
        assert str(info.value) == f"quantity '{quantity}' is unavailable for this thermal model"


@pytest.fixture
def counting_errors(monkeypatch):
    """Replaces two classes of molvarine.errors with subclasses that record the thread
    that constructs each instance."""
    made = []
    lock = threading.Lock()

    def counting(base):
        class Counting(base):
            def __init__(self, *args, **kwargs):
                with lock:
                    made.append((base.__name__, threading.get_ident()))
                super().__init__(*args, **kwargs)
        return Counting

    for name in ("EosValidationError", "UnsupportedOperationError"):
        monkeypatch.setattr(errors, name, counting(getattr(errors, name)))
    return made


def at_most_one_per_worker(made, main):
    """Exceptions built on the pool: none on the calling thread, and at most one per
    worker (its ranges come in increasing index order, so after its first failure none
    of its elements can be below the lowest failure known)."""
    idents = [ident for _, ident in made]
    return len(idents) >= 1 and main not in idents and len(set(idents)) == len(idents)


def test_exceptions_are_built_on_the_workers(counting_errors):
    main = threading.get_ident()
    n = 6000
    v, t = states(n)
    failing = np.arange(100, n, 7)
    t[failing] = -1.0
    with pytest.raises(errors.EosValidationError) as info:
        MGD.evaluate_array("pressure", v, t)
    assert info.value.field == "temperature"
    assert at_most_one_per_worker(counting_errors, main)
    # Up to the limit the map stays on the calling thread and stops at the first
    # failure; one element more and it runs on the pool.
    for n_elements, on_main in ((LIMIT, True), (LIMIT + 1, False)):
        counting_errors.clear()
        with pytest.raises(errors.EosValidationError):
            MGD.evaluate_array("pressure", v[:n_elements], t[:n_elements])
        if on_main:
            assert [ident == main for _, ident in counting_errors] == [True]
        else:
            assert at_most_one_per_worker(counting_errors, main)
    # A mistyped quantity fails at every element of a parallel map: still no more
    # exceptions than workers.
    counting_errors.clear()
    with pytest.raises(errors.UnsupportedOperationError):
        MGD.evaluate_array("presure", np.tile(v, 50), np.tile(t, 50))
    assert at_most_one_per_worker(counting_errors, main)


def test_confined_volume_exceptions_are_built_on_the_workers(counting_errors):
    # The confined-volume map follows the same rule as evaluate_array.
    main = threading.get_ident()
    n = LIMIT + 1
    pressures, temperatures = np.full(n, 10.0), np.full(n, 1500.0)
    failing = np.arange(3, n, 11)
    temperatures[failing] = -1.0
    with pytest.raises(errors.EosValidationError) as info:
        MGD.volume_with_dac_confinement_array(pressures, temperatures, 0.5)
    assert info.value.field == "temperature"
    assert at_most_one_per_worker(counting_errors, main)


def exception_fields(exc):
    return type(exc), exc.args, exc.code, exc.operation, exc.field


N_MANY = 40000
K_LATE = N_MANY - 1500


def bad_volume(v, t):
    v[...] = 0.0


def bad_temperature(v, t):
    t[...] = -1.0


# Many failing elements spread over the ranges of the pool, the lowest one (k) with an
# error of its own. In the first two cases every element after k fails too: those are
# met first in time, since their ranges fail at once while k's range first evaluates
# valid elements.
@pytest.mark.parametrize("k, planted", [
    (0, [(slice(0, 1), bad_volume), (slice(1, None), bad_temperature)]),
    (N_MANY // 2 + 101, [(slice(N_MANY // 2 + 101, N_MANY // 2 + 102), bad_temperature),
                         (slice(N_MANY // 2 + 102, None), bad_volume)]),
    (K_LATE, [(slice(K_LATE, K_LATE + 1), bad_volume), (slice(K_LATE + 1000, K_LATE + 1001), bad_temperature)]),
], ids=["every-element", "every-element-from-k", "k-and-k+1000"])
def test_the_lowest_failure_is_raised_among_many(counting_errors, k, planted):
    main = threading.get_ident()
    v, t = states(N_MANY, seed=11)
    for where, bad in planted:
        bad(v[where], t[where])
    with pytest.raises(errors.EosValidationError) as parallel:
        MGD.evaluate_array("pressure", v, t)
    assert at_most_one_per_worker(counting_errors, main)
    with pytest.raises(errors.EosValidationError) as scalar:
        MGD.evaluate_scalar("pressure", v[k], t[k])
    assert exception_fields(parallel.value) == exception_fields(scalar.value)
    # The calling thread's path up to the limit, on a window that starts just below k.
    low = max(0, k - LIMIT // 2)
    with pytest.raises(errors.EosValidationError) as sequential:
        MGD.evaluate_array("pressure", v[low:low + LIMIT], t[low:low + LIMIT])
    assert exception_fields(sequential.value) == exception_fields(scalar.value)


# Each confined volume is a root solve: a smaller map, still on the pool.
@pytest.mark.parametrize("k", [0, LIMIT + 7, 3 * LIMIT - 1])
def test_the_lowest_confined_volume_failure_is_raised_among_many(k):
    n = 3 * LIMIT
    p, t = np.full(n, 10.0), np.full(n, 1500.0)
    t[k] = -1.0
    p[k + 1:] = np.nan
    with pytest.raises(errors.EosValidationError) as parallel:
        MGD.volume_with_dac_confinement_array(p, t, 0.3)
    with pytest.raises(errors.EosValidationError) as scalar:
        MGD.volume_with_dac_confinement_scalar(p[k], t[k], 0.3)
    assert exception_fields(parallel.value) == exception_fields(scalar.value)
    assert parallel.value.field == "temperature"


def test_a_misspelt_quantity_raises_as_on_the_calling_thread():
    v, t = states(N_MANY)
    raised = []
    for first, second in ((v, t), (v[:10], t[:10])):
        with pytest.raises(errors.UnsupportedOperationError) as info:
            MGD.evaluate_array("Pressure", first, second)
        raised.append(exception_fields(info.value))
    assert raised[0] == raised[1]


def test_dropped_exceptions_are_released():
    # Many failing elements on the pool; every exception but one is released.
    v, t = states(30000)
    t[::2] = np.nan
    quantity = "pressure"
    gc.collect()
    before = (sys.getrefcount(quantity), sys.getrefcount(MGD), sys.getrefcount(errors.EosValidationError))
    live = len(gc.get_objects())
    for _ in range(5):
        with pytest.raises(errors.EosValidationError):
            MGD.evaluate_array(quantity, v, t)
    gc.collect()
    assert (sys.getrefcount(quantity), sys.getrefcount(MGD), sys.getrefcount(errors.EosValidationError)) == before
    assert len(gc.get_objects()) - live < 1000


def test_the_interpreter_is_free_during_a_long_map(ticks_during):
    v, t = states(40000)
    assert ticks_during(lambda: MGD.evaluate_array("pressure", v, t)) > 100


def test_nested_map_from_an_exception_class_on_a_worker(monkeypatch):
    # An exception class whose constructor itself runs a parallel thermal map, on a
    # worker thread of the pool: it must run inline, not wait on its own pool.
    inner = states(LIMIT + 1)

    class Nested(errors.EosValidationError):
        def __init__(self, *args, **kwargs):
            MGD.evaluate_array("pressure", *inner)
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(errors, "EosValidationError", Nested)
    v, t = states(LIMIT + 1)
    t[5] = 0.0
    with pytest.raises(Nested) as info:
        MGD.evaluate_array("pressure", v, t)
    assert info.value.field == "temperature"


def test_concurrent_maps_from_python_threads():
    v, t = states(5000)
    expected = MGD.evaluate_array("pressure", v, t)
    bad_t = t.copy()
    bad_t[4000] = 0.0
    failures = []

    def worker():
        for _ in range(3):
            if not np.array_equal(MGD.evaluate_array("pressure", v, t), expected):
                failures.append("mismatch")
            try:
                MGD.evaluate_array("pressure", v, bad_t)
                failures.append("no error")
            except errors.EosValidationError as e:
                if e.field != "temperature":
                    failures.append(e.field)

    threads = [threading.Thread(target=worker) for _ in range(6)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert failures == []
