"""Fitting and uncertainty against NumPy and SciPy, as ratios measured in one run.

    python bench/bench_fit.py

- linear_uncertainty: q = 10^5 derived quantities of p = 5 parameters, variances only,
  against diag(J C Jᵀ) + s written with einsum; the full covariance at q = 2000 against
  J @ C @ J.T + diag(s).
- monte_carlo_summary: S = 10^5 samples of p = 5 quantities with the covariance,
  against np.std(ddof=1), two np.quantile calls and np.cov.
- fit_least_squares against scipy.optimize.least_squares(method="trf") on the same
  Python residual: Rosenbrock from (-1.2, 1), and a 200-point exponential decay with
  outliers and the soft_l1 loss. The evaluation counts are printed beside SciPy's.
Not a test: it prints figures and checks only that the results agree.
"""
import numpy as np

from bench_arrays import best_time
from molvarine._rust import fit_least_squares, linear_uncertainty, monte_carlo_summary


def line(name, ours, theirs, note=""):
    print(f"{name:<44} {ours * 1e3:10.3f} ms {theirs * 1e3:10.3f} ms   ratio {ours / theirs:6.2f}  {note}")


def propagation():
    rng = np.random.default_rng(1)
    p = 5
    a = rng.normal(size=(p, p))
    cov = a @ a.T
    for q, full in ((100_000, False), (2000, True)):
        jac = rng.normal(size=(q, p))
        state = rng.uniform(size=q)
        if full:
            def ref():
                return jac @ cov @ jac.T + np.diag(state)
        else:
            def ref():
                return np.einsum("ij,ij->i", jac @ cov, jac) + state
        ours = linear_uncertainty(jac, cov, state, full)
        expected = ref()
        got = ours.covariance if full else ours.variance
        assert np.allclose(got, expected, rtol=1e-12, atol=1e-12 * np.abs(expected).max())
        line(f"linear_uncertainty q={q} p={p}{' full' if full else ''}",
             best_time(lambda: linear_uncertainty(jac, cov, state, full)), best_time(ref))


def monte_carlo():
    rng = np.random.default_rng(2)
    samples = rng.normal(size=(100_000, 5))
    confidence = 0.95
    alpha = (1.0 - confidence) * 0.5

    def ref():
        return (np.std(samples, axis=0, ddof=1), np.quantile(samples, alpha, axis=0),
                np.quantile(samples, 1.0 - alpha, axis=0), np.cov(samples, rowvar=False))

    ours = monte_carlo_summary(samples, confidence, True)
    std, lo, hi, cov = ref()
    assert np.allclose(ours.standard_error, std, rtol=1e-12) and np.allclose(ours.lower, lo, rtol=1e-12)
    assert np.allclose(ours.upper, hi, rtol=1e-12) and np.allclose(ours.covariance, cov, rtol=1e-10)
    line("monte_carlo_summary S=1e5 p=5 full", best_time(lambda: monte_carlo_summary(samples, confidence, True),
                                                          repeat=7), best_time(ref, repeat=7))


class Counted:
    def __init__(self, fn):
        self.fn, self.calls = fn, 0

    def __call__(self, x):
        self.calls += 1
        return self.fn(x)


def fits():
    from scipy.optimize import least_squares

    def rosenbrock(x):
        return np.array([10.0 * (x[1] - x[0] ** 2), 1.0 - x[0]])

    t = np.linspace(0.0, 5.0, 200)
    y = 3.0 * np.exp(-1.3 * t) + 0.5 + 0.02 * np.random.default_rng(3).normal(size=t.size)
    y[[20, 90, 150]] += [2.0, -1.5, 1.0]

    def decay(x):
        return x[0] * np.exp(-x[1] * t) + x[2] - y

    cases = [("Rosenbrock", rosenbrock, np.array([-1.2, 1.0]), "linear"),
             ("decay 200 points, soft_l1", decay, np.array([1.0, 1.0, 0.0]), "soft_l1")]
    for name, fn, x0, loss in cases:
        n = x0.size
        lower, upper = np.full(n, -np.inf), np.full(n, np.inf)
        ours_fn, theirs_fn = Counted(fn), Counted(fn)
        ours = fit_least_squares(ours_fn, x0, lower, upper, loss=loss)
        theirs = least_squares(theirs_fn, x0, method="trf", loss=loss)
        assert np.allclose(ours.x, theirs.x, rtol=1e-5, atol=1e-6), (ours.x, theirs.x)
        note = (f"nfev/njev/calls: ours {ours.nfev}/{ours.njev}/{ours_fn.calls}, "
                f"scipy {theirs.nfev}/{theirs.njev}/{theirs_fn.calls}")
        line(f"fit_least_squares {name}",
             best_time(lambda: fit_least_squares(fn, x0, lower, upper, loss=loss)),
             best_time(lambda: least_squares(fn, x0, method="trf", loss=loss)), note)


if __name__ == "__main__":
    print(f"{'':<44} {'molvarine':>13} {'NumPy/SciPy':>13}")
    propagation()
    monte_carlo()
    fits()
