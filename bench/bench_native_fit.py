"""Native EOS fits against SciPy on the same problems, as ratios measured in one run.

    python bench/bench_native_fit.py

- BM3, 50 P-V points with errors in pressure and volume (errors in variables):
  fit_rt_eos_native with volume_sigma against scipy.odr.ODR on a NumPy BM3 function.
- Mie-Grueneisen-Debye over BM3 (MgO-like), 200 P-V-T points with errors in pressure,
  volume and temperature: fit_thermal_eos_native against scipy.optimize.least_squares
  (trf) on the same residuals written in NumPy (the Debye energy by a fixed 24-point
  Gauss-Legendre rule, where the library integrates adaptively), once with SciPy's
  dense finite-difference Jacobian and once given the sparsity of the latent-coordinate
  problem (whose inexact lsmr steps stop short of the minimum: its distance is shown).
- The native thermal fit across pool sizes: a closed-form model (BM3 + Holland-Powell,
  48 P-V-T points, latent V and T) and a Debye one (the Mie-Grueneisen-Debye fit
  above), each timed with RAYON_NUM_THREADS = 1, 2, 4 and 8 (subprocesses, since the
  pool is sized once per process; the best of three processes, whose speeds differ on
  a virtual machine) relative to one worker, with the threads the fit started (0: it
  stayed on its own thread; the pool hands a pass over only when it pays).
The native fits must reach the minimum (model parameters to 1e-6 relative) that odr,
and SciPy's dense run to tight tolerances, find; the run stops with an AssertionError
otherwise. Not a test: it prints figures.
"""
import json
import os
import subprocess
import sys

# One thread for SciPy's linear algebra. The native thermal fit computes its pressures
# on the module's worker pool (RAYON_NUM_THREADS threads, by default one per processor)
# when a pass over them is long enough; the isothermal fit runs on the calling thread.
for _var in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(_var, "1")

import numpy as np  # noqa: E402
from scipy import odr
from scipy.optimize import least_squares  # noqa: E402
from scipy.sparse import lil_matrix  # noqa: E402

from bench_arrays import best_time  # noqa: E402
from molvarine._rust import RtEos, ThermalEos, fit_rt_eos_native, fit_thermal_eos_native

DBL_MIN = 2.2250738585072014e-308
R = 8.31446261815324


def line(name, ours, theirs, note=""):
    print(f"{name:<52} {ours * 1e3:10.3f} ms {theirs * 1e3:10.3f} ms   speed-up {theirs / ours:7.1f}x  {note}")


def agree(ours, theirs, what):
    """The largest relative difference, which must not exceed 1e-6."""
    worst = np.max(np.abs(ours - theirs) / np.abs(theirs))
    assert worst <= 1e-6, f"{what}: the two minima differ by {worst:.2e} (relative)"
    return f"parameters agree to {worst:.1e}"


def bm3(v, v0, k0, kp):
    eta = (v0 / v) ** (1.0 / 3.0)
    return 1.5 * k0 * (eta**7 - eta**5) * (1.0 + 0.75 * (kp - 4.0) * (eta**2 - 1.0))


def bm3_errors_in_variables():
    rng = np.random.default_rng(50)
    n = 50
    v_true = 10.0 * (1.0 - 0.005 * np.arange(n))
    sp, sv = np.full(n, 0.15), np.full(n, 0.01)
    v_obs = v_true + sv * rng.standard_normal(n)
    p_obs = bm3(v_true, 10.0, 160.0, 4.0) + sp * rng.standard_normal(n)
    start = np.array([10.3, 140.0, 5.0])
    lower, upper = np.array([5.0, 10.0, 0.0]), np.array([20.0, 500.0, 12.0])
    template = RtEos.bm3(10.0, 100.0, 4.0)
    names = ["V0", "K0", "K0_prime"]

    def ours():
        return fit_rt_eos_native(template, names, start, lower, upper, p_obs, v_obs, sp, sv)

    model = odr.Model(lambda beta, x: bm3(x, *beta))
    data = odr.RealData(v_obs, p_obs, sx=sv, sy=sp)

    def theirs():
        return odr.ODR(data, model, beta0=start).run()

    a, b = ours(), theirs()
    assert a.success
    note = f"ours {agree(a.x[:3], b.beta, 'BM3 / odr')}; nfev {a.nfev}, odr iterations {b.iwork[21]}"
    line("BM3 50 P-V points, sigma P and V / scipy.odr", best_time(ours, 31), best_time(theirs, 31), note)


# Gauss-Legendre nodes on [0, 1] for the Debye integral (smooth integrand, u below ~5).
NODES, WEIGHTS = np.polynomial.legendre.leggauss(24)
NODES, WEIGHTS = 0.5 * (NODES + 1.0), 0.5 * WEIGHTS


def debye_energy(theta, t, cvmax):
    """E = T Cvmax D3(theta/T), D3(u) = 3/u^3 int_0^u x^3/(e^x - 1) dx."""
    u = theta / t
    x = np.multiply.outer(u, NODES)
    integral = u * ((x**3 / np.expm1(x)) @ WEIGHTS)
    return t * cvmax * 3.0 * integral / u**3


def mgd_pressure(v, t, v0, k0, kp, gamma0, q, theta0, tr, n_atoms):
    """Mie-Grueneisen-Debye, integrated Grueneisen law, thermal pressure from Tr."""
    x = v / v0
    gamma = gamma0 * x**q
    theta = theta0 * np.exp(-gamma0 * np.expm1(q * np.log(x)) / q)
    cvmax = 3.0 * n_atoms * R
    thermal = gamma * (debye_energy(theta, t, cvmax) - debye_energy(theta, tr, cvmax)) / v / 1e4
    return bm3(v, v0, k0, kp) + thermal


THETA0, TR, N_ATOMS = 773.0, 300.0, 2.0
MGD_TRUTH = (1.1248, 160.2, 3.99, 1.524, 1.65)
MGD_START = np.array([1.13, 150.0, 4.3, 1.3, 1.0])
MGD_LOWER = np.array([0.9, 50.0, 1.0, 0.1, 0.1])
MGD_UPPER = np.array([1.4, 400.0, 10.0, 5.0, 5.0])


def pvt_observations(truth, n, seed, temperatures):
    """Noisy P-V-T observations of a thermal model: (p, v, t, sp, sv, st)."""
    rng = np.random.default_rng(seed)
    v_true = 1.1248 * rng.uniform(0.78, 1.0, n)
    t_true = rng.uniform(*temperatures, n)
    sp, sv, st = np.full(n, 0.2), np.full(n, 0.001), np.full(n, 10.0)
    p_obs = truth.evaluate_array("pressure", v_true, t_true) + sp * rng.standard_normal(n)
    v_obs = v_true + sv * rng.standard_normal(n)
    t_obs = t_true + st * rng.standard_normal(n)
    return p_obs, v_obs, t_obs, sp, sv, st, v_true, t_true


def mgd_fit():
    """The native Mie-Grueneisen-Debye fit of 200 points (a function of no argument), the
    true model and its observations."""
    eos = ThermalEos.mie_gruneisen_debye(RtEos.bm3(*MGD_TRUTH[:3]), TR, THETA0, *MGD_TRUTH[3:], N_ATOMS)
    obs = pvt_observations(eos, 200, 200, (300.0, 2500.0))
    template = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.1248, 160.0, 4.0), TR, THETA0, 1.5, 1.5, N_ATOMS)
    names = ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "gamma0", "q"]
    return (lambda: fit_thermal_eos_native(template, names, MGD_START, MGD_LOWER, MGD_UPPER, *obs[:6])), eos, obs


def holland_powell_fit():
    """The native BM3 + Holland-Powell fit of 48 points, latent V and T, from a start
    some way off (a function of no argument)."""
    truth = ThermalEos.holland_powell_thermal_pressure(RtEos.bm3(1.1248, 160.2, 3.99), 298.15, 540.0, 3.1e-5, 2.0)
    obs = pvt_observations(truth, 48, 48, (300.0, 2000.0))
    template = ThermalEos.holland_powell_thermal_pressure(RtEos.bm3(1.16, 120.0, 5.5), 298.15, 540.0, 1.5e-5, 2.0)
    names = ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "alpha0"]
    start = np.array([1.16, 120.0, 5.5, 1.5e-5])
    lower, upper = np.array([0.9, 50.0, 1.0, 0.0]), np.array([1.4, 400.0, 10.0, 1e-4])
    return lambda: fit_thermal_eos_native(template, names, start, lower, upper, *obs[:6])


POOL_FITS = {
    "BM3 + Holland-Powell, 48 P-V-T points, latent V, T": (holland_powell_fit, 41),
    "Mie-Grueneisen-Debye, 200 P-V-T points, latent V, T": (lambda: mgd_fit()[0], 7),
}


def pool_child(label):
    """In a child process: the best time of one fit and the threads it started."""
    make, repeat = POOL_FITS[label]
    fit = make()
    before = len(os.listdir("/proc/self/task"))
    assert fit().success
    started = len(os.listdir("/proc/self/task")) - before
    print(json.dumps([best_time(fit, repeat), started]))


def pool_sizes():
    sizes = (1, 2, 4, 8)
    print("\nnative thermal fits by pool size: time relative to 1 worker (threads started)")
    print(f"{'':<52} {'1 worker':>10} " + " ".join(f"{k:>12}" for k in sizes[1:]))
    for label in POOL_FITS:
        runs = {}
        for k in sizes:
            env = dict(os.environ, RAYON_NUM_THREADS=str(k), MOLVARINE_POOL_CHILD=label)
            outs = [json.loads(subprocess.run([sys.executable, __file__], env=env, check=True, capture_output=True,
                                              text=True).stdout) for _ in range(3)]
            runs[k] = (min(t for t, _ in outs), max(s for _, s in outs))
        base = runs[1][0]
        print(f"{label:<52} {base * 1e3:7.2f} ms " +
              " ".join(f"{runs[k][0] / base:7.2f} ({runs[k][1]})" for k in sizes[1:]))


def mgd_pvt():
    ours, eos, (p_obs, v_obs, t_obs, sp, sv, st, v_true, t_true) = mgd_fit()
    assert np.allclose(mgd_pressure(v_true, t_true, *MGD_TRUTH, THETA0, TR, N_ATOMS),
                       eos.evaluate_array("pressure", v_true, t_true), rtol=1e-11, atol=1e-11)
    n = len(p_obs)
    start, lower, upper = MGD_START, MGD_LOWER, MGD_UPPER
    g = len(start)

    def residuals(x):
        v, t = x[g:g + n], x[g + n:]
        p = mgd_pressure(v, t, *x[:g], THETA0, TR, N_ATOMS)
        return np.concatenate([(p - p_obs) / sp, (v - v_obs) / sv, (t - t_obs) / st])

    x0 = np.concatenate([start, v_obs, t_obs])
    bounds = (np.concatenate([lower, np.full(2 * n, DBL_MIN)]), np.concatenate([upper, np.full(2 * n, np.inf)]))
    # Row p of each block depends on the globals and on point p's own V and T.
    sparsity = lil_matrix((3 * n, g + 2 * n), dtype=int)
    for block in range(3):
        rows = block * n + np.arange(n)
        sparsity[rows, :g] = 1
        sparsity[rows, g + np.arange(n)] = 1
        sparsity[rows, g + n + np.arange(n)] = 1

    def theirs_dense():
        return least_squares(residuals, x0, bounds=bounds, method="trf")

    def theirs_sparse():
        return least_squares(residuals, x0, bounds=bounds, method="trf", jac_sparsity=sparsity)

    a = ours()
    assert a.success
    # The minimum itself: SciPy's dense run to tight tolerances (with the sparsity,
    # its inexact lsmr steps stop short of it).
    reference = least_squares(residuals, x0, bounds=bounds, method="trf", xtol=1e-14, ftol=1e-14, gtol=1e-14)
    note = f"ours {agree(a.x[:g], reference.x[:g], 'MGD / the minimum')}"
    for label, fn, repeat in (("dense Jacobian", theirs_dense, 3), ("given the sparsity", theirs_sparse, 5)):
        b = fn()
        worst = np.max(np.abs(b.x[:g] - reference.x[:g]) / np.abs(reference.x[:g]))
        line(f"MGD 200 P-V-T points, 3 sigmas / least_squares, {label}", best_time(ours, 7),
             best_time(fn, repeat), f"{note}; scipy's within {worst:.1e}, cost {b.cost / reference.cost - 1.0:+.1e} "
             f"relative; nfev ours {a.nfev}, scipy {b.nfev}")


if __name__ == "__main__":
    if os.environ.get("MOLVARINE_POOL_CHILD"):
        pool_child(os.environ["MOLVARINE_POOL_CHILD"])
        sys.exit()
    print(f"{'':<52} {'molvarine':>13} {'SciPy':>13}   (pool: RAYON_NUM_THREADS="
          f"{os.environ.get('RAYON_NUM_THREADS', 'unset')}, {os.cpu_count()} processors)")
    bm3_errors_in_variables()
    mgd_pvt()
    pool_sizes()
