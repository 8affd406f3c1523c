"""Thermal array evaluation against NumPy + SciPy, as ratios measured in one run.

    python bench/bench_thermal.py

MgO-like Mie-Grueneisen-Debye model over BM3 (V0 = 1.1248 J/bar, K0 = 160.2 GPa,
K0' = 3.99, theta0 = 773 K, gamma0 = 1.524, q = 1.65, n = 2, Tr = 300 K):

- evaluate_array("pressure", V, T) on 10^5 states, V/V0 in 0.7..1.0, T in 300..3000 K;
- evaluate_array("temperature", P, V) on 10^4 states,

each per point on one worker (RAYON_NUM_THREADS=1, in a subprocess: the pool is sized
once per process) and on the whole pool, against the same thermal pressure written in
NumPy with the Debye integral by scipy.integrate.quad per point (and, for the
temperature, scipy.optimize.brentq on it), timed on a subset and taken per point;

- a failing map of 10^6 states on the pool against the valid one: a misspelt quantity
  ("Pressure") and an invalid temperature at every element, then every element failing
  from the middle on, each as a ratio to the valid map's time (it should not exceed ~1).

Not a test: it prints figures and checks only that the results agree.
"""
import json
import os
import subprocess
import sys

import numpy as np

from bench_arrays import best_time
from molvarine._rust import RtEos, ThermalEos

V0, K0, KP = 1.1248, 160.2, 3.99
TR, THETA0, GAMMA0, Q, N_ATOMS = 300.0, 773.0, 1.524, 1.65, 2.0
R = 8.31446261815324
N_PRESSURE = 100_000
N_TEMPERATURE = 10_000
N_SCIPY = 1_000      # states timed for the SciPy versions
N_FAILING = 1_000_000


def model():
    return ThermalEos.mie_gruneisen_debye(RtEos.bm3(V0, K0, KP), TR, THETA0, GAMMA0, Q, N_ATOMS)


def states(n, seed=0):
    rng = np.random.default_rng(seed)
    return V0 * rng.uniform(0.7, 1.0, n), rng.uniform(300.0, 3000.0, n)


# ---- the same model in NumPy + SciPy

def bm3_pressure(v):
    x23 = (V0 / v) ** (2.0 / 3.0)
    return 1.5 * K0 * (x23 ** 3.5 - x23 ** 2.5) * (1.0 + 0.75 * (KP - 4.0) * (x23 - 1.0))


def gamma_theta(v):
    gamma = GAMMA0 * (v / V0) ** Q
    return gamma, THETA0 * np.exp((GAMMA0 - gamma) / Q)


def debye_energy(theta, t):
    from scipy.integrate import quad
    x = theta / t
    with np.errstate(over="ignore"):     # far above theta/T the integrand is 0 (s^3/inf)
        integral = quad(lambda s: s ** 3 / np.expm1(s), 0.0, x)[0]
    return 3.0 * N_ATOMS * R * t * 3.0 / x ** 3 * integral


def scipy_thermal_pressure(v, t):
    gamma, theta = gamma_theta(v)
    return gamma / v * (debye_energy(theta, t) - debye_energy(theta, TR)) / 1e4


def scipy_pressure(v, t):
    return np.array([bm3_pressure(a) + scipy_thermal_pressure(a, b) for a, b in zip(v, t)])


def scipy_temperature(p, v):
    from scipy.optimize import brentq
    out = np.empty(len(p))
    for k, (a, b) in enumerate(zip(p, v)):
        target = a - bm3_pressure(b)
        out[k] = brentq(lambda t: scipy_thermal_pressure(b, t) - target, 1.0, 1e5, xtol=1e-10, rtol=1e-13)
    return out


# ---- timings

def native_times():
    eos = model()
    v, t = states(N_PRESSURE)
    p = eos.evaluate_array("pressure", v, t)
    vt, tt = states(N_TEMPERATURE, seed=1)
    pt = eos.evaluate_array("pressure", vt, tt)
    back = eos.evaluate_array("temperature", pt, vt)
    assert np.allclose(back, tt, rtol=1e-8)
    return {
        "pressure": best_time(lambda: eos.evaluate_array("pressure", v, t), repeat=3) / N_PRESSURE,
        "temperature": best_time(lambda: eos.evaluate_array("temperature", pt, vt), repeat=3) / N_TEMPERATURE,
        "check": float(p[:N_SCIPY].sum()),
    }


def failing_map_ratios():
    """Time of each failing map of N_FAILING states over that of the valid map."""
    import molvarine.errors as errors

    eos = model()
    v, t = states(N_FAILING, seed=2)
    bad_t = np.full(N_FAILING, -1.0)
    half_bad = t.copy()
    half_bad[N_FAILING // 2:] = -1.0

    def failing(quantity, temperatures):
        def run():
            try:
                eos.evaluate_array(quantity, v, temperatures)
            except (errors.UnsupportedOperationError, errors.EosValidationError):
                return
            raise AssertionError("the map did not fail")
        return run

    valid = best_time(lambda: eos.evaluate_array("pressure", v, t), repeat=3)
    cases = (("misspelt quantity, every element", failing("Pressure", t)),
             ("invalid temperature, every element", failing("pressure", bad_t)),
             ("invalid temperature, second half", failing("pressure", half_bad)))
    return valid, [(name, best_time(fn, repeat=3) / valid) for name, fn in cases]


def main():
    if os.environ.get("MOLVARINE_BENCH_CHILD"):
        print(json.dumps(native_times()))
        return
    env = dict(os.environ, MOLVARINE_BENCH_CHILD="1", RAYON_NUM_THREADS="1")
    single = json.loads(subprocess.run([sys.executable, __file__], env=env, check=True, capture_output=True,
                                       text=True).stdout)
    workers = int(os.environ.get("RAYON_NUM_THREADS") or 0) or os.cpu_count()
    pool = native_times()

    eos = model()
    v, t = states(N_SCIPY)
    reference = scipy_pressure(v, t)
    native = eos.evaluate_array("pressure", v, t)
    assert np.allclose(native, reference, rtol=1e-9, atol=1e-9), np.max(np.abs(native - reference))
    scipy_p = best_time(lambda: scipy_pressure(v, t), repeat=2) / N_SCIPY
    vt, tt = states(N_SCIPY // 5, seed=1)
    pt = eos.evaluate_array("pressure", vt, tt)
    assert np.allclose(scipy_temperature(pt, vt), tt, rtol=1e-7)
    scipy_t = best_time(lambda: scipy_temperature(pt, vt), repeat=1) / len(pt)

    print(f"MgO Mie-Grueneisen-Debye over BM3; {workers} workers in the pool")
    print(f"{'per point (us)':28} {'1 worker':>10} {'pool':>10} {'NumPy+SciPy':>12} {'pool speed-up':>14} "
          f"{'1 worker vs SciPy':>18}")
    for name, ref, n in (("pressure", scipy_p, N_PRESSURE), ("temperature", scipy_t, N_TEMPERATURE)):
        s, p = single[name], pool[name]
        print(f"{name + f' ({n} states)':28} {s * 1e6:10.2f} {p * 1e6:10.2f} {ref * 1e6:12.1f} "
              f"{s / p:9.2f} ({s / p / workers:.2f} x workers) {ref / s:12.1f} x")

    valid, ratios = failing_map_ratios()
    print(f"\nfailing maps of {N_FAILING} states on the pool, time / valid map ({valid:.3f} s)")
    for name, ratio in ratios:
        print(f"  {name:<40} {ratio:8.4f}")


if __name__ == "__main__":
    main()
