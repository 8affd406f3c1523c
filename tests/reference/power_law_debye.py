"""Reference values of the Mie-Grueneisen-Debye model with an asymptotic power-law
Grueneisen parameter (tests/cpp/power_law_debye_test.cpp).

gamma(V) = gamma0 (1 - a + a (V/V0)^b); theta(V) = theta0 exp(-int_0^ln(V/V0) gamma dt)
by quadrature; the Debye solid's E = 3 n R T D3(theta/T) and S = n R (4 D3 - 3 ln(1 - e^-u)).
Fixture: V0 = 11.248, theta0 = 760, gamma0 = 1.5, a = 0.6, b = 2.5, n = 2, at T = 1500.
"""
from common import debye_energy_entropy, exp, log, mpf, quad, show

V0, theta0, gamma0, a, b, n, t = mpf("11.248"), mpf(760), mpf("1.5"), mpf("0.6"), mpf("2.5"), 2, mpf(1500)
for v in [9, mpf("12.5")]:
    theta = theta0 * exp(-quad(lambda s: gamma0 * (1 - a + a * exp(b * s)), [0, log(v / V0)]))
    e, s = debye_energy_entropy(theta, t, n)
    show(f"V {v}: theta", theta)
    show(f"V {v}: E", e)
    show(f"V {v}: S", s)
