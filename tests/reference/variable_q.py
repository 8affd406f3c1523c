"""Reference values of the Mie-Grueneisen-Debye model with a volume-dependent
q = q0 (V/V0)^q1 (tests/cpp/variable_q_test.cpp).

gamma = gamma0 exp(q0 (e^(q1 t) - 1)/q1), t = ln(V/V0); theta(V) = theta0 exp(-int_0^ln(V/V0) gamma dt)
by quadrature; the Debye solid's E = 3 n R T D3(theta/T) and S = n R (4 D3 - 3 ln(1 - e^-u)).
Fixture: V0 = 11.248, theta0 = 760, gamma0 = 1.442, q0 = 1.7, q1 = 0.5, n = 2, at T = 1500.
"""
from common import debye_energy_entropy, exp, log, mpf, quad, show

V0, theta0, gamma0, q0, q1, n, t = mpf("11.248"), mpf(760), mpf("1.442"), mpf("1.7"), mpf("0.5"), 2, mpf(1500)
for v in [9, mpf("12.5")]:
    theta = theta0 * exp(-quad(lambda s: gamma0 * exp(q0 * (exp(q1 * s) - 1) / q1), [0, log(v / V0)]))
    e, s = debye_energy_entropy(theta, t, n)
    show(f"V {v}: theta", theta)
    show(f"V {v}: E", e)
    show(f"V {v}: S", s)
