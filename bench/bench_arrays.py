"""Array evaluation against NumPy and SciPy, as ratios measured in one run.

    python bench/bench_arrays.py

pressure_array of BM3 and Vinet on 10^6 volumes against the same formula written as a
NumPy expression and as a bare C++ loop of the same libm calls (bench/bare_loop_bench.cpp,
the baseline of the map's own cost: its path is taken from MOLVARINE_BARE_LOOP, default
build/bench/bare_loop_bench; `make bench` builds it), once on the worker pool and once
with RAYON_NUM_THREADS=1 (in a subprocess, since the pool is sized once per process);
volume_array on 10^5 pressures against scipy.optimize.brentq per point (timed on a
subset, extrapolated per point). Not a test: it prints figures and checks only that
the results agree (the bare loop's to the bit).
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

from molvarine._rust import RtEos

V0, K0, KP = 11.248, 160.2, 3.99
N_PRESSURE = 1_000_000
N_VOLUME = 100_000
N_BRENTQ = 2_000


def best_time(fn, repeat=15):
    best = float("inf")
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def bm3_numpy(v):
    x = V0 / v
    x23 = x ** (2.0 / 3.0)
    return 1.5 * K0 * (x23 * x23 * x23 * x ** (1.0 / 3.0) - x23 * x) * (1.0 + 0.75 * (KP - 4.0) * (x23 - 1.0))


def vinet_numpy(v):
    eta = np.cbrt(v / V0)
    return 3.0 * K0 * (1.0 - eta) / (eta * eta) * np.exp(1.5 * (KP - 1.0) * (1.0 - eta))


def native_times():
    volumes = np.linspace(0.7 * V0, V0, N_PRESSURE)
    bm3, vinet = RtEos.bm3(V0, K0, KP), RtEos.vinet(V0, K0, KP)
    out = {}
    for name, eos, ref in (("BM3", bm3, bm3_numpy), ("Vinet", vinet, vinet_numpy)):
        native = eos.pressure_array(volumes)
        assert np.allclose(native, ref(volumes), rtol=1e-12, atol=1e-9), name
        out[name] = best_time(lambda: eos.pressure_array(volumes))
        out[name + "_numpy"] = best_time(lambda: ref(volumes))
    pressures = np.linspace(0.0, 120.0, N_VOLUME)
    bm3.volume_array(pressures)
    out["volume"] = best_time(lambda: bm3.volume_array(pressures), repeat=3)
    return out


def bare_loop_times():
    """Best time of the bare C++ loop per model, or None when it is not built."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    exe = os.environ.get("MOLVARINE_BARE_LOOP", os.path.join(root, "build", "bench", "bare_loop_bench"))
    if not os.path.isfile(exe):
        return None
    volumes = np.linspace(0.7 * V0, V0, N_PRESSURE)
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        src, dst = os.path.join(tmp, "in.f64"), os.path.join(tmp, "out.f64")
        volumes.tofile(src)
        for name, eos in (("BM3", RtEos.bm3(V0, K0, KP)), ("Vinet", RtEos.vinet(V0, K0, KP))):
            t = subprocess.run([exe, name.lower(), repr(V0), repr(K0), repr(KP), "15", src, dst], check=True,
                               capture_output=True, text=True).stdout
            same = np.array_equal(np.fromfile(dst).view(np.int64), eos.pressure_array(volumes).view(np.int64))
            assert same, f"{name}: the bare loop and pressure_array differ"
            out[name] = float(t)
    return out


def main():
    if "--child" in sys.argv:
        print(json.dumps(native_times()))
        return
    from scipy.optimize import brentq

    pooled = native_times()
    env = dict(os.environ, RAYON_NUM_THREADS="1")
    single = json.loads(subprocess.run([sys.executable, __file__, "--child"], env=env, check=True,
                                       capture_output=True, text=True).stdout)

    bm3 = RtEos.bm3(V0, K0, KP)
    subset = np.linspace(0.0, 120.0, N_BRENTQ)
    f = lambda v, p: bm3_numpy(v) - p  # noqa: E731 (scalar NumPy on floats)
    t = time.perf_counter()
    roots = [brentq(f, 0.5 * V0, V0 * 1.0000001, args=(p,), xtol=1e-14, rtol=8.9e-16) for p in subset]
    brentq_per_point = (time.perf_counter() - t) / N_BRENTQ
    assert np.allclose(roots, bm3.volume_array(subset), rtol=1e-12)

    cpus = os.sysconf("SC_NPROCESSORS_ONLN")
    print(f"pool: {os.environ.get('RAYON_NUM_THREADS', cpus)} workers; 10^6 volumes for pressure, 10^5 pressures for volume")
    print(f"{'':34}{'pool':>10}{'1 worker':>10}")
    for name in ("BM3", "Vinet"):
        print(f"pressure_array {name:6} vs NumPy expr  {pooled[name + '_numpy'] / pooled[name]:9.2f}x"
              f"{single[name + '_numpy'] / single[name]:9.2f}x")
        print(f"  (native {pooled[name] * 1e3:.2f} ms / {single[name] * 1e3:.2f} ms, NumPy {pooled[name + '_numpy'] * 1e3:.2f} ms)")
    brentq_total = brentq_per_point * N_VOLUME
    print(f"volume_array BM3 vs brentq/point  {brentq_total / pooled['volume']:9.1f}x{brentq_total / single['volume']:9.1f}x")
    print(f"  (native {pooled['volume'] * 1e3:.1f} ms / {single['volume'] * 1e3:.1f} ms, brentq {brentq_per_point * 1e6:.1f} us per point"
          f" -> {brentq_total:.2f} s extrapolated)")
    bare = bare_loop_times()
    if bare is None:
        print("bare C++ loop: not built (make bench builds it)")
    else:
        for name in ("BM3", "Vinet"):
            print(f"pressure_array {name:6} / bare C++ loop (1 worker, same bits)  {single[name] / bare[name]:5.2f}x"
                  f"  (pool {pooled[name] / bare[name]:.2f}x; bare loop {bare[name] * 1e3:.2f} ms)")
    print(f"pool speed-up over 1 worker: pressure BM3 {single['BM3'] / pooled['BM3']:.2f}x, "
          f"Vinet {single['Vinet'] / pooled['Vinet']:.2f}x, volume {single['volume'] / pooled['volume']:.2f}x")


if __name__ == "__main__":
    main()
