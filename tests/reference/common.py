"""Shared pieces of the reference-value scripts: 40-digit arithmetic, printing, and the
textbook isotherms and oscillator functions several models are built on.

Every function here is written from the physics, never from the library's code, so
that the values the scripts print are an independent check of the library.
"""
from mpmath import mp, mpf, exp, expm1, log, sqrt, quad, cbrt, findroot, diff

mp.dps = 40

R = mpf("8.31446261815324")  # J/(mol K), the value the library uses


def show(label, value, digits=20):
    """One reference value as the tests quote it."""
    print(f"{label}: {mp.nstr(value, digits)}")


def debye_d3(x):
    """Debye function D3(x) = (3 / x^3) int_0^x t^3 / (e^t - 1) dt."""
    x = mpf(x)
    return 3 / x**3 * quad(lambda t: t**3 / expm1(t), [0, x])


def vinet_pressure(v, v0, k0, kp):
    """Vinet: P = 3 K0 (1 - x) / x^2 exp(3/2 (K0' - 1)(1 - x)), x = (V/V0)^(1/3)."""
    x = cbrt(mpf(v) / v0)
    return 3 * k0 * (1 - x) / x**2 * exp(mpf(3) / 2 * (kp - 1) * (1 - x))


def bm3_pressure(v, v0, k0, kp):
    """Third-order Birch-Murnaghan: P = 3 K0 f (1 + 2f)^(5/2) (1 + 3/2 (K0' - 4) f),
    Eulerian strain f = ((V0/V)^(2/3) - 1) / 2."""
    f = ((mpf(v0) / v) ** (mpf(2) / 3) - 1) / 2
    return 3 * k0 * f * (1 + 2 * f) ** (mpf(5) / 2) * (1 + mpf(3) / 2 * (kp - 4) * f)


def bulk_modulus(pressure, v):
    """K = -V dP/dV by numerical differentiation at 40 digits."""
    return -v * diff(pressure, mpf(v))


def volume_at(pressure, p, guess):
    """The root V of P(V) = p."""
    return findroot(lambda v: pressure(v) - p, mpf(guess))


def debye_energy_entropy(theta, t, n):
    """Debye solid of n atoms: E = 3 n R T D3(u), S = n R (4 D3(u) - 3 ln(1 - e^-u)), u = theta/T."""
    u = theta / t
    d3 = debye_d3(u)
    return 3 * n * R * t * d3, n * R * (4 * d3 - 3 * log(1 - exp(-u)))
