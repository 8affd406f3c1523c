"""Array evaluation: accepted inputs and layouts, both paths around each limit, error
order, the worker pool, concurrency and reference counts."""
import gc
import os
import subprocess
import textwrap
import sys
import threading

import numpy as np
import pytest

import molvarine.errors as errors
from molvarine._rust import HugoniotEos, RtEos

BM3 = RtEos.bm3(10.0, 160.0, 4.5)
HOLZ = RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 20.0)
CU = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0)

# (name, array method, scalar evaluation, limit, make input values from a count)
METHODS = [
    ("volume_array", lambda a: BM3.volume_array(a), BM3.volume_scalar, 511,
     lambda n: np.linspace(-5.0, 80.0, n)),
    ("pressure_array", lambda a: BM3.pressure_array(a), BM3.pressure_scalar, 65535,
     lambda n: np.linspace(6.0, 12.0, n)),
    ("bulk_modulus_array", lambda a: BM3.bulk_modulus_array(a), BM3.bulk_modulus_scalar, 65535,
     lambda n: np.linspace(6.0, 12.0, n)),
    ("bulk_modulus_derivative_array", lambda a: HOLZ.bulk_modulus_derivative_array(a, 1e-4),
     lambda v: HOLZ.bulk_modulus_derivative_scalar(v, 1e-4), 65535, lambda n: np.linspace(6.0, 12.0, n)),
    ("hugoniot evaluate_array", lambda a: CU.evaluate_array("volume", a),
     lambda p: CU.evaluate_scalar("volume", p), 65535, lambda n: np.linspace(0.0, 300.0, n)),
]


def scalar_loop(scalar, a):
    return np.array([scalar(x) for x in np.asarray(a).ravel()]).reshape(np.shape(a))


@pytest.mark.parametrize("name,method,scalar,limit,make", METHODS, ids=[m[0] for m in METHODS])
@pytest.mark.parametrize("extra", [0, 1])
def test_values_equal_the_scalar_loop_on_both_sides_of_the_limit(name, method, scalar, limit, make, extra):
    values = make(limit + extra)
    result = method(values)
    assert type(result) is np.ndarray and result.dtype == np.float64 and result.shape == values.shape
    # Bit for bit, on the calling thread and on the pool alike.
    assert np.array_equal(result.view(np.int64), scalar_loop(scalar, values).view(np.int64))


def layouts(n_rows, n_cols):
    base = np.linspace(0.0, 60.0, n_rows * n_cols).reshape(n_rows, n_cols)
    read_only = base.copy()
    read_only.flags.writeable = False
    raw = np.zeros(base.size * 8 + 1, dtype=np.uint8)
    unaligned = raw[1:].view(np.float64).reshape(n_rows, n_cols)
    unaligned[...] = base
    assert not unaligned.flags.aligned

    class Sub(np.ndarray):
        pass

    return {
        "c_order": base,
        "fortran": np.asfortranarray(base),
        "every_second": base[:, ::2],
        "reversed": base[::-1, ::-1],
        "transposed": base.T,
        "read_only": read_only,
        "unaligned": unaligned,
        "subclass": base.view(Sub),
        "broadcast": np.broadcast_to(base[0], base.shape),   # zero stride
        "flat_strided": base.ravel()[::-3],
    }


@pytest.mark.parametrize("rows,cols", [(10, 20), (40, 40)], ids=["sequential", "parallel"])
@pytest.mark.parametrize("layout", list(layouts(2, 2)))
def test_layouts_are_read_in_logical_order(rows, cols, layout):
    a = layouts(rows, cols)[layout]
    before = np.array(a, copy=True)
    result = BM3.volume_array(a)
    assert type(result) is np.ndarray
    assert result.shape == a.shape and result.flags.c_contiguous and result.flags.writeable
    assert result.flags.owndata or result.base is not None
    assert np.array_equal(result, scalar_loop(BM3.volume_scalar, a))
    assert np.array_equal(a, before)                 # the input is never written
    assert not np.shares_memory(result, a)


@pytest.mark.parametrize("shape", [(), (0,), (3, 0), (0, 4, 2)])
def test_zero_dimensional_and_empty(shape):
    a = np.full(shape, 9.0)
    for method in (BM3.pressure_array, BM3.volume_array):
        result = method(a)
        assert result.shape == shape and type(result) is np.ndarray
    if shape == ():
        assert BM3.pressure_array(a)[()] == BM3.pressure_scalar(9.0)
    else:
        # Nothing is evaluated: element errors cannot arise, but the Holzapfel check does.
        assert HOLZ.bulk_modulus_derivative_array(a, -1.0).shape == shape
        assert CU.evaluate_array("nonsense", a).shape == shape
        with pytest.raises(errors.UnsupportedOperationError):
            BM3.bulk_modulus_derivative_array(a, 1e-4)


@pytest.mark.parametrize("value", [
    [9.0, 9.5], (9.0,), 9.0, np.float64(9.0), np.ones(3, dtype=np.float32), np.ones(3, dtype=np.int64),
    np.ones(3, dtype=">f8" if sys.byteorder == "little" else "<f8"), np.ones(3, dtype=np.complex128),
    np.ones(3, dtype=np.longdouble), None, "9.0",
])
def test_non_float64_arrays_are_refused(value):
    with pytest.raises(TypeError):
        BM3.pressure_array(value)
    with pytest.raises(TypeError):
        CU.evaluate_array("pressure", value)


SWAPPED = ">" if sys.byteorder == "little" else "<"
OTHER_ORDER = "big-endian" if sys.byteorder == "little" else "little-endian"


class SubArray(np.ndarray):
    pass


# A refused array is named with its dtype as NumPy writes it, a float64 one in the
# other byte order told that this is its fault; any other object is named by its type.
@pytest.mark.parametrize("value,refused", [
    ([9.0], "float64 numpy.ndarray, not list"),
    (np.float64(9.0), "float64 numpy.ndarray, not numpy.float64"),
    (None, "float64 numpy.ndarray, not NoneType"),
    (np.ones(3, dtype=np.float32), "float64 numpy.ndarray, not a numpy.ndarray of float32"),
    (np.ones(3, dtype=np.int64), "float64 numpy.ndarray, not a numpy.ndarray of int64"),
    (np.ones((2, 2), dtype=np.complex128), "float64 numpy.ndarray, not a numpy.ndarray of complex128"),
    (np.array(["abc", "d"]), "float64 numpy.ndarray, not a numpy.ndarray of <U3"),
    (np.array([9.0, None]), "float64 numpy.ndarray, not a numpy.ndarray of object"),
    (np.ones(3, dtype=np.bool_), "float64 numpy.ndarray, not a numpy.ndarray of bool"),
    (np.zeros(2, dtype=[("v", "<f8")]), "float64 numpy.ndarray, not a numpy.ndarray of [('v', '<f8')]"),
    (np.ones(3, dtype=SWAPPED + "f4"), f"float64 numpy.ndarray, not a numpy.ndarray of {SWAPPED}f4"),
    (np.ones(3, dtype=SWAPPED + "c16"), f"float64 numpy.ndarray, not a numpy.ndarray of {SWAPPED}c16"),
    (np.ones(3, dtype=np.int8).view(SubArray), "float64 numpy.ndarray, not a SubArray of int8"),
    (np.ones(3, dtype=SWAPPED + "f8"),
     f"float64 numpy.ndarray in native byte order, not a non-native ({OTHER_ORDER}) float64 numpy.ndarray"),
    (np.array(9.0, dtype=SWAPPED + "f8"),
     f"float64 numpy.ndarray in native byte order, not a non-native ({OTHER_ORDER}) float64 numpy.ndarray"),
    (np.ones((2, 3), dtype=SWAPPED + "f8")[:, ::-2].view(SubArray),
     f"float64 numpy.ndarray in native byte order, not a non-native ({OTHER_ORDER}) float64 SubArray"),
])
def test_refusal_messages(value, refused):
    with pytest.raises(TypeError) as info:
        BM3.pressure_array(value)
    assert str(info.value) == "pressure_array() argument 'volumes' must be a " + refused
    with pytest.raises(TypeError) as info:
        HOLZ.bulk_modulus_derivative_array(epsilon=1e-4, volumes=value)
    assert str(info.value) == "bulk_modulus_derivative_array() argument 'volumes' must be a " + refused


def test_argument_conversion_order_of_the_derivative_array():
    with pytest.raises(TypeError):
        BM3.bulk_modulus_derivative_array([1.0], 1e-4)   # the array first
    with pytest.raises(TypeError):
        BM3.bulk_modulus_derivative_array(np.ones(2), "x")
    with pytest.raises(errors.UnsupportedOperationError) as info:
        BM3.bulk_modulus_derivative_array(np.ones(2), -5.0)
    assert str(info.value) == "bulk-modulus derivative is only defined for Holzapfel"
    with pytest.raises(errors.EosValidationError, match="eps: must be smaller than one"):
        HOLZ.bulk_modulus_derivative_array(np.ones(2), 1.0)


# The lowest failing index wins, whether the map stops there (calling thread) or
# evaluates everything (pool). Two different errors are planted, the later one first
# in memory order where a reversed view is used.
@pytest.mark.parametrize("n", [64, 600, 70000])
@pytest.mark.parametrize("reverse", [False, True])
def test_lowest_index_error_on_both_paths(n, reverse):
    pressures = np.full(n, 30.0)
    pressures[n // 3] = -1e6           # outside the invertible range
    pressures[n - 2] = np.nan          # invalid state
    if reverse:
        pressures = pressures[::-1].copy()[::-1]   # same logical order, negative stride
    with pytest.raises(errors.EosValidationError) as info:
        BM3.volume_array(pressures) if n < 1000 else CU.evaluate_array("volume", pressures)
    assert info.value.code == "eos.outside_invertible_range"
    pressures[n // 3] = 30.0
    with pytest.raises(errors.EosValidationError) as info:
        BM3.volume_array(pressures) if n < 1000 else CU.evaluate_array("volume", pressures)
    assert info.value.code in ("eos.invalid_state", "eos.invalid_parameter")
    assert info.value.field == "pressure"


@pytest.mark.parametrize("n", [100, 70000])
def test_lowest_index_error_among_many_failures(n):
    volumes = np.linspace(5.0, 20.0, n)          # above V0 = 11 from 40 % on
    volumes[n // 2:] = 0.0                       # and non-positive from the middle
    with pytest.raises(errors.EosValidationError) as info:
        CU.evaluate_array("pressure", volumes)
    assert str(info.value) == "invalid state variable volume: must not exceed V0 on a compression Hugoniot"


def test_allocation_failure_is_a_memory_error():
    # 2^40 elements viewed through a zero stride: copying them for the pool cannot succeed.
    huge = np.broadcast_to(np.float64(9.0), (2 ** 40,))
    with pytest.raises(MemoryError):
        BM3.pressure_array(huge)
    with pytest.raises(MemoryError):
        BM3.volume_array(huge)
    assert BM3.pressure_array(np.ones(3)).shape == (3,)    # still usable afterwards


POOL_SNIPPET = """
    import os
    import numpy as np
    from molvarine._rust import RtEos
    eos = RtEos.bm3(10.0, 160.0, 4.0)
    eos.pressure_array(np.ones(10))                 # NumPy loaded, nothing parallel yet
    before = len(os.listdir("/proc/self/task"))
    eos.pressure_array(np.full(70000, 9.0))
    after_first = len(os.listdir("/proc/self/task"))
    eos.volume_array(np.full(2000, 30.0))
    after_second = len(os.listdir("/proc/self/task"))
    print(after_first - before, after_second - after_first, os.sysconf("SC_NPROCESSORS_ONLN"))
"""


@pytest.mark.parametrize("env,expected", [
    ({}, "cpus"),
    ({"RAYON_NUM_THREADS": "3"}, 3),
    ({"RAYON_NUM_THREADS": "1"}, 1),
    ({"RAYON_NUM_THREADS": "0", "RAYON_RS_NUM_CPUS": "2"}, "cpus"),   # 0 selects the processor count
    ({"RAYON_NUM_THREADS": "5", "RAYON_RS_NUM_CPUS": "2"}, 5),
    ({"RAYON_NUM_THREADS": "many", "RAYON_RS_NUM_CPUS": "2"}, 2),
    ({"RAYON_NUM_THREADS": "-4", "RAYON_RS_NUM_CPUS": "3"}, 3),
    ({"RAYON_RS_NUM_CPUS": "4"}, 4),
    ({"RAYON_RS_NUM_CPUS": "0"}, "cpus"),
    ({"RAYON_RS_NUM_CPUS": "x"}, "cpus"),
    ({"RAYON_NUM_THREADS": "2", "RUST_MIN_STACK": "65536"}, 2),
    ({"RAYON_NUM_THREADS": "2", "RUST_MIN_STACK": "junk"}, 2),
])
def test_pool_size_follows_the_environment(run_python, env, expected):
    first, second, cpus = map(int, run_python(POOL_SNIPPET, env).split())
    assert first == (cpus if expected == "cpus" else expected)
    assert second == 0      # workers live on; no new threads for later maps


def test_worker_stack_size(run_python):
    # Thread stacks are anonymous read-write mappings of the requested size (plus a
    # guard page that glibc may count in or out of the mapping).
    snippet = """
        import numpy as np
        from molvarine._rust import RtEos

        def mappings():
            sizes = {}
            for line in open("/proc/self/maps"):
                parts = line.split()
                lo, hi = (int(x, 16) for x in parts[0].split("-"))
                if parts[1].startswith("rw") and len(parts) < 6:
                    sizes[parts[0]] = hi - lo
            return sizes

        eos = RtEos.bm3(10.0, 160.0, 4.0)
        eos.pressure_array(np.ones(10))
        before = mappings()
        eos.pressure_array(np.full(70000, 9.0))
        new = [size for key, size in mappings().items() if key not in before]
        print(" ".join(map(str, new)))
    """
    stack = 3 * 1024 * 1024 + 4096 * 16
    sizes = [int(x) for x in run_python(snippet, {"RAYON_NUM_THREADS": "3", "RUST_MIN_STACK": str(stack)}).split()]
    assert sum(1 for s in sizes if abs(s - stack) <= 8192) == 3
    sizes = [int(x) for x in run_python(snippet, {"RAYON_NUM_THREADS": "3"}).split()]
    assert sum(1 for s in sizes if abs(s - 2 * 1024 * 1024) <= 8192) == 3


def test_concurrent_calls_from_python_threads_on_one_object():
    pressures = np.linspace(0.0, 50.0, 1500)            # parallel path of volume_array
    volumes = np.linspace(7.0, 10.0, 70000)             # parallel path of pressure_array
    small = np.linspace(7.0, 10.0, 100)                 # calling-thread path
    expected = (BM3.volume_array(pressures), BM3.pressure_array(volumes), BM3.pressure_array(small))
    failures = []
    start = threading.Barrier(8)

    def worker():
        start.wait()
        for _ in range(5):
            got = (BM3.volume_array(pressures), BM3.pressure_array(volumes), BM3.pressure_array(small))
            if not all(np.array_equal(g, e) for g, e in zip(got, expected)):
                failures.append("mismatch")
            try:
                BM3.volume_array(np.full(600, np.nan))
            except errors.EosValidationError:
                pass
            else:
                failures.append("no error")

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.parametrize("n", [100, 70000])
def test_no_reference_or_memory_leaks(n):
    values = np.linspace(7.0, 10.0, n)
    bad = values.copy()
    bad[n // 2] = -1.0
    quantity = "pressure" + "x" * 0
    objects = (values, bad, BM3, CU, quantity)

    def exercise():
        BM3.pressure_array(values)
        CU.evaluate_array(quantity, values)
        for call in (lambda: BM3.pressure_array(bad), lambda: CU.evaluate_array(quantity, bad)):
            try:
                call()
            except errors.EosValidationError:
                pass

    exercise()
    gc.collect()
    counts = [sys.getrefcount(o) for o in objects]
    rss = rss_bytes()
    for _ in range(300):
        exercise()
    gc.collect()
    assert [sys.getrefcount(o) for o in objects] == counts
    assert rss_bytes() - rss < 16 * 1024 * 1024


def test_the_parallel_path_releases_the_interpreter_lock(ticks_during):
    # During a map on the pool another Python thread makes steady progress; a map on
    # the calling thread would freeze it.
    pressures = np.linspace(0.0, 80.0, 300000)
    assert ticks_during(lambda: BM3.volume_array(pressures)) > 100


RESIZED_DURING_CONVERSION = """
    import numpy as np
    from molvarine._rust import RtEos
    holz = RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 20.0)

    class Resizer:
        # An epsilon whose conversion reallocates the array converted before it.
        def __init__(self, array, shape):
            self.array, self.shape = array, shape
        def __float__(self):
            self.array.resize(self.shape, refcheck=False)
            self.array[...] = 7.5
            return 1e-4

    for n in (10, 100000):
        for new_shape in ((1,), (3 * n,), (2, 5)):
            a = np.linspace(6.0, 12.0, n).copy()
            for call in range(2):
                eps = Resizer(a, new_shape)
                r = (holz.bulk_modulus_derivative_array(a, eps) if call == 0
                     else holz.bulk_modulus_derivative_array(epsilon=eps, volumes=a))
                assert r.shape == new_shape, (n, new_shape, r.shape)
                assert (r == holz.bulk_modulus_derivative_scalar(7.5, 1e-4)).all()
    print("ok")
"""


def test_arrays_are_read_only_after_every_argument_is_converted(run_python):
    # Crash-prone before the fix (a write past the buffer): in its own interpreter.
    assert run_python(RESIZED_DURING_CONVERSION).strip() == "ok"


# Each limit pinned: at the limit the map stays on the calling thread (the pool is not
# even created), one past it the pool runs it. Values cannot tell the paths apart.
LIMIT_SNIPPET = """
    import os, sys
    import numpy as np
    from molvarine._rust import HugoniotEos, RtEos
    bm3 = RtEos.bm3(10.0, 160.0, 4.5)
    holz = RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 20.0)
    cu = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0)
    methods = {
        "volume_array": lambda a: bm3.volume_array(a * 5.0),
        "pressure_array": bm3.pressure_array,
        "bulk_modulus_array": bm3.bulk_modulus_array,
        "bulk_modulus_derivative_array": lambda a: holz.bulk_modulus_derivative_array(a, 1e-4),
        "evaluate_array": lambda a: cu.evaluate_array("pressure", a),
    }
    method, n = methods[sys.argv[1]], int(sys.argv[2])
    method(np.full(1, 9.0))
    threads = lambda: len(os.listdir("/proc/self/task"))
    before = threads()
    method(np.full(n, 9.0))
    print(threads() - before)
"""


@pytest.mark.parametrize("method,limit", [
    ("volume_array", 511), ("pressure_array", 65535), ("bulk_modulus_array", 65535),
    ("bulk_modulus_derivative_array", 65535), ("evaluate_array", 65535),
])
def test_each_limit_is_the_last_count_on_the_calling_thread(method, limit):
    env = dict(os.environ, RAYON_NUM_THREADS="2")
    counts = []
    for n in (limit, limit + 1):
        out = subprocess.run([sys.executable, "-c", textwrap.dedent(LIMIT_SNIPPET), method, str(n)], env=env,
                             capture_output=True, text=True, timeout=120)
        assert out.returncode == 0, out.stderr
        counts.append(int(out.stdout))
    assert counts == [0, 2]
