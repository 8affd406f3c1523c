"""Reference values of the oscillator functions and the Debye function
(tests/cpp/special_functions_test.cpp).

Debye function: D3(x) = (3/x^3) int_0^x t^3/(e^t - 1) dt, by quadrature.
Einstein solid of 3n oscillators: E = 3 n R theta / (e^(theta/T) - 1).
Bose mode with shape parameter d, per R: theta (d - 1)/(2d) + theta z/(1 - z)/(1 + w),
w = theta/(d T), z = (1 + w)^(-d).
Einstein oscillator with its zero-point half quantum, per R: theta/2 + theta/(e^(theta/T) - 1).
"""
from common import R, debye_d3, exp, mpf, show


def einstein_energy(theta, n, t):
    return 3 * n * R * theta / (exp(mpf(theta) / t) - 1)


def bose_mode_energy(theta, t, d):
    theta, t, d = mpf(theta), mpf(t), mpf(d)
    w = theta / (d * t)
    z = (1 + w) ** (-d)
    return theta * (d - 1) / (2 * d) + theta * z / (1 - z) / (1 + w)


def sokolova_einstein_energy(theta, t):
    return mpf(theta) / 2 + theta / (exp(mpf(theta) / t) - 1)


for x in ["0.0005", "0.001", "0.01", "0.1", "1", "2", "5", "10", "50", "100", "150", "200"]:
    show(f"D3({x})", debye_d3(mpf(x)))
show("einstein_energy(300, 2, 500)", einstein_energy(300, 2, 500))
show("einstein_energy(1000, 1, 50)", einstein_energy(1000, 1, 50))
show("bose_mode_energy(500, 300, 2)", bose_mode_energy(500, 300, 2))
show("bose_mode_energy(800, 1000, 0.5)", bose_mode_energy(800, 1000, "0.5"))
show("sokolova_einstein_energy(500, 300)", sokolova_einstein_energy(500, 300))
show("sokolova_einstein_energy(1500, 2000)", sokolova_einstein_energy(1500, 2000))
