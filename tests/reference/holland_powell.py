"""Reference values of the Holland-Powell thermal pressure (tests/cpp/holland_powell_test.cpp).

An Einstein solid of 3n oscillators with one temperature theta:
heat capacity Cv = 3 n R u^2 e^u / (e^u - 1)^2, u = theta/T; energy E = 3 n R theta/(e^u - 1).
xi0 is Cv at the reference temperature tr; the thermal pressure is
P_th = (alpha0 K0 / xi0) (E(T) - E(tr)).
Fixture: theta = 500, n = 2, tr = 300, alpha0 = 3e-5, K0 = 160.
"""
from common import R, exp, mpf, show


def cv_over_3nr(u):
    return u**2 * exp(u) / (exp(u) - 1) ** 2


def energy(theta, n, t):
    return 3 * n * R * theta / (exp(mpf(theta) / t) - 1)


show("Cv/3nR at u = 1", cv_over_3nr(mpf(1)), 10)
show("Cv/3nR at u = 5", cv_over_3nr(mpf(5)), 10)
theta, n, tr, alpha0, k0 = mpf(500), 2, mpf(300), mpf("3e-5"), mpf(160)
xi0 = 3 * n * R * cv_over_3nr(theta / tr)
coefficient = alpha0 * k0 / xi0
show("xi0", xi0, 17)
show("coefficient", coefficient, 16)
for t in [1000, 150, 2500]:
    show(f"P_th({t})", coefficient * (energy(theta, n, t) - energy(theta, n, tr)), 16)
# The Grueneisen parameter 1e4 V alpha0 K0 / xi0 at V = 10.
show("gamma(V = 10)", 10**4 * 10 * coefficient, 16)
