"""An argument whose conversion runs Python code (`__float__`, `__index__`) that sets the
dtype of an array converted before it, in place: to int8, float32 or the other byte
order. Every entry point must then refuse that array with the TypeError it gives an
array refused outright, never read float64 elements at the new 1- or 4-byte strides
(past the end of the buffer) or in the wrong byte order.

Each case runs in its own interpreter (this file run as a script) over arrays whose
buffer ends where an unreadable page begins: a read past the end is a crash of that
interpreter, reported as a failure, and not of the test run."""
import ctypes
import itertools
import mmap
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from molvarine._rust import (RtEos, ThermalEos, fit_least_squares, fit_rt_eos_native, fit_thermal_eos_native,
                             monte_carlo_summary)

_libc = ctypes.CDLL(None, use_errno=True)
_libc.mmap.restype = ctypes.c_void_p
_libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
_libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]


def guarded_copy(values):
    """A C-ordered float64 copy of `values` whose last byte is followed by a page that
    cannot be read (the mapping is kept for the life of the process)."""
    nbytes = values.size * 8
    pages = max(1, -(-nbytes // mmap.PAGESIZE))
    base = _libc.mmap(None, (pages + 1) * mmap.PAGESIZE, mmap.PROT_READ | mmap.PROT_WRITE,
                      mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    assert base not in (None, ctypes.c_void_p(-1).value), ctypes.get_errno()
    assert _libc.mprotect(base + pages * mmap.PAGESIZE, mmap.PAGESIZE, 0) == 0, ctypes.get_errno()
    buffer = (ctypes.c_char * nbytes).from_address(base + pages * mmap.PAGESIZE - nbytes)
    copy = np.frombuffer(buffer, dtype=np.float64).reshape(values.shape)
    copy[...] = values
    return copy


class Retyping:
    """A number whose conversion first sets the dtype of the given arrays."""

    def __init__(self, arrays, dtype, value):
        self.arrays, self.dtype, self.value = arrays, dtype, value

    def retype(self):
        for a in self.arrays:
            a.dtype = a.dtype.newbyteorder() if self.dtype == "swapped" else self.dtype


class RetypingFloat(Retyping):
    def __float__(self):
        self.retype()
        return float(self.value)


class RetypingIndex(Retyping):
    def __index__(self):
        self.retype()
        return int(self.value)


HOLZ = RtEos.holzapfel(10.0, 160.0, 4.5, 2.0, 20.0)
BM3 = RtEos.bm3(10.0, 160.0, 4.0)
MGD = ThermalEos.mie_gruneisen_debye(BM3, 300.0, 760.0, 1.5, 1.5, 2.0)
LINEAR = ThermalEos.linear_thermal_pressure(RtEos.bm3(10.0, 100.0, 4.0), 300.0, 0.001)


def rt_fit_arguments(n):
    v = np.linspace(10.0, 8.0, n)
    return {"model": RtEos.bm3(10.0, 100.0, 4.0), "parameter_names": ["K0", "K0_prime"],
            "initial": np.array([150.0, 4.0]), "lower": np.array([50.0, 1.0]), "upper": np.array([400.0, 10.0]),
            "pressure": BM3.pressure_array(v), "volume": v, "pressure_sigma": np.full(n, 0.1),
            "volume_sigma": np.full(n, 0.01), "observation_cholesky": np.tile(np.eye(2), (n, 1, 1)), "loss": "linear",
            "f_scale": 1.0, "max_nfev": 50}


def thermal_fit_arguments(n):
    v, t = np.linspace(10.0, 8.0, n), np.linspace(300.0, 1900.0, n)
    return {"model": LINEAR, "parameter_names": ["rt_eos.K0", "alpha_KT"], "initial": np.array([150.0, 0.004]),
            "lower": np.array([50.0, 0.0]), "upper": np.array([400.0, 0.1]), "pressure": np.linspace(1.0, 30.0, n),
            "volume": v, "temperature": t, "pressure_sigma": np.full(n, 0.1), "volume_sigma": np.full(n, 0.01),
            "temperature_sigma": np.full(n, 5.0), "observation_cholesky": np.tile(np.eye(3), (n, 1, 1)), "loss": "linear",
            "f_scale": 1.0, "max_nfev": 50}


def least_squares_arguments(n):
    return {"residual_function": lambda x: x - 1.0, "initial": np.zeros(n), "lower": np.full(n, -10.0),
            "upper": np.full(n, 10.0), "loss": "linear", "f_scale": 1.0, "max_nfev": 50,
            "global_parameter_count": 1, "point_count": 1, "latent_coordinate_count": n - 1}


# Every entry point that takes an array and converts, after it, an argument through
# which Python code can run: (entry point, counts, arguments in signature order for a
# count, the converted arguments with the hooks they call). Both sides of each map's
# limit. linear_uncertainty has none: its one later argument is a bool, whose
# conversion runs no Python code.
CASES = {
    "bulk_modulus_derivative_array": (
        HOLZ.bulk_modulus_derivative_array, (65535, 70000),
        lambda n: {"volumes": np.linspace(6.0, 12.0, n), "epsilon": 1e-4},
        {"epsilon": (RetypingFloat, RetypingIndex)}),
    # The refusal is a conversion error, raised before the model is looked at.
    "bulk_modulus_derivative_array of a BM3": (
        BM3.bulk_modulus_derivative_array, (10,),
        lambda n: {"volumes": np.linspace(6.0, 12.0, n), "epsilon": 1e-4},
        {"epsilon": (RetypingFloat,)}),
    "volume_with_dac_confinement_array": (
        MGD.volume_with_dac_confinement_array, (2047, 2048),
        lambda n: {"cold_pressures": np.linspace(0.0, 60.0, n), "temperatures": np.linspace(300.0, 2500.0, n),
                   "f_dac": 0.3},
        {"f_dac": (RetypingFloat, RetypingIndex)}),
    "fit_least_squares": (
        fit_least_squares, (40,), least_squares_arguments,
        {"f_scale": (RetypingFloat, RetypingIndex), "max_nfev": (RetypingIndex,),
         "global_parameter_count": (RetypingIndex,), "point_count": (RetypingIndex,),
         "latent_coordinate_count": (RetypingIndex,)}),
    "fit_rt_eos_native": (
        fit_rt_eos_native, (30,), rt_fit_arguments,
        {"f_scale": (RetypingFloat, RetypingIndex), "max_nfev": (RetypingIndex,)}),
    "fit_thermal_eos_native": (
        fit_thermal_eos_native, (30,), thermal_fit_arguments,
        {"f_scale": (RetypingFloat, RetypingIndex), "max_nfev": (RetypingIndex,)}),
    "monte_carlo_summary": (
        monte_carlo_summary, (500,),
        lambda n: {"samples": np.linspace(0.0, 1.0, 3 * n).reshape(n, 3), "confidence": 0.9,
                   "full_covariance": True},
        {"confidence": (RetypingFloat, RetypingIndex)}),
}

DTYPES = (np.int8, np.float32, "swapped")
ORDER = "big-endian" if sys.byteorder == "little" else "little-endian"


def refusal(function, name, dtype):
    """The TypeError text of an array refused by its converter."""
    if dtype == "swapped":
        return (f"{function.__name__}() argument '{name}' must be a float64 numpy.ndarray in native byte order, "
                f"not a non-native ({ORDER}) float64 numpy.ndarray")
    return (f"{function.__name__}() argument '{name}' must be a float64 numpy.ndarray, "
            f"not a numpy.ndarray of {np.dtype(dtype)}")


def run_case(case, converted):
    """Every array of the case (each alone, then all at once), every dtype, hook and
    way of passing the arguments; prints the number of calls, or the failures."""
    function, counts, make_arguments, hooks = CASES[case]
    calls, failures = 0, []
    for n in counts:
        arrays = [name for name, value in make_arguments(n).items() if isinstance(value, np.ndarray)]
        targets = [(name,) for name in arrays] + ([tuple(arrays)] if len(arrays) > 1 else [])
        for target, dtype, hook, keyword in itertools.product(targets, DTYPES, hooks[converted], (False, True)):
            arguments = make_arguments(n)
            retyped = [guarded_copy(arguments[name]) for name in target]
            arguments.update(zip(target, retyped))
            arguments[converted] = hook(retyped, dtype, arguments[converted])
            what = f"n={n} {'+'.join(target)} as {dtype} by {hook.__name__}, {'keyword' if keyword else 'positional'}"
            try:
                result = function(**arguments) if keyword else function(*arguments.values())
                failures.append(f"{what}: returned a {type(result).__name__}")
            except TypeError as e:
                # The first array in signature order is the one reported.
                if str(e) != refusal(function, target[0], dtype):
                    failures.append(f"{what}: {e}")
            except Exception as e:
                failures.append(f"{what}: {type(e).__name__}: {e}")
            calls += 1
    print("\n".join(failures) if failures else calls)
    return not failures


@pytest.mark.parametrize("case,converted", [(case, converted) for case, entry in CASES.items() for converted in entry[3]])
def test_an_array_retyped_by_a_later_conversion_is_refused(case, converted):
    proc = subprocess.run([sys.executable, __file__, case, converted], capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, f"exit {proc.returncode}\n{proc.stdout}\n{proc.stderr}"
    arrays = sum(isinstance(v, np.ndarray) for v in CASES[case][2](2).values())
    targets = arrays + (arrays > 1)
    expected = len(CASES[case][1]) * targets * len(DTYPES) * len(CASES[case][3][converted]) * 2
    assert int(proc.stdout) == expected


def test_guarded_memory_ends_at_an_unreadable_page():
    # The fixture itself: reading one element past a guarded copy is a crash.
    code = ("import numpy as np, test_hostile_arrays as t\n"
            "a = t.guarded_copy(np.ones(1000))\n"
            "print(a.sum())\n"
            "np.lib.stride_tricks.as_strided(a, (1001,), (8,)).sum()\n")
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60,
                          cwd=pathlib.Path(__file__).parent)
    assert proc.stdout.strip() == "1000.0" and proc.returncode < 0, proc.stderr


if __name__ == "__main__":
    sys.exit(0 if run_case(sys.argv[1], sys.argv[2]) else 1)
