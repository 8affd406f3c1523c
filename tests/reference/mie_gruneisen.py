"""Reference values of the quasi-harmonic Mie-Grueneisen model (tests/cpp/mie_gruneisen_test.cpp).

gamma(V) = gamma0 x^q, x = V/V0. Characteristic temperature: integrated law
theta = theta0 exp(-int_0^ln x gamma d ln V) (by quadrature, not from its closed form), or
variable exponent theta = theta0 x^(-gamma(V)).
Debye solid: E = 3 n R T D3(u), S = n R (4 D3(u) - 3 ln(1 - e^-u)),
Cv/(3nR) = 4 D3(u) - 3u/(e^u - 1).
Einstein solid: E = 3 n R theta/(e^u - 1), S = 3 n R (u/(e^u - 1) - ln(1 - e^-u)),
Cv/(3nR) = u^2 e^u/(e^u - 1)^2;  u = theta/T.
Fixture: theta0 = 400, gamma0 = 1.5, q = 1.2, n = 2, V0 = 10, at V = 9, T = 1000.
"""
from common import R, debye_d3, debye_energy_entropy, exp, log, mpf, quad, show

theta0, gamma0, q, n = mpf(400), mpf("1.5"), mpf("1.2"), 2
x, t = mpf(9) / 10, mpf(1000)

theta_integrated = theta0 * exp(-quad(lambda s: gamma0 * exp(q * s), [0, log(x)]))
theta_variable = theta0 * x ** (-(gamma0 * x**q))


def debye(theta):
    return debye_energy_entropy(theta, t, n)


def einstein(theta):
    u = theta / t
    return 3 * n * R * theta / (exp(u) - 1), 3 * n * R * (u / (exp(u) - 1) - log(1 - exp(-u)))


for label, theta in [("integrated", theta_integrated), ("variable exponent", theta_variable)]:
    show(f"{label}: theta(9)", theta)
    e, s = debye(theta)
    show(f"{label}: Debye E", e)
    show(f"{label}: Debye S", s)
    # The Einstein form always follows the integrated law.
    e, s = einstein(theta_integrated)
    show(f"{label}: Einstein E", e)
    show(f"{label}: Einstein S", s)

for u in ["0.01", "1", "5", "20"]:
    u = mpf(u)
    show(f"Debye Cv/3nR({u})", 4 * debye_d3(u) - 3 * u / (exp(u) - 1), 15)
    show(f"Einstein Cv/3nR({u})", u**2 * exp(u) / (exp(u) - 1) ** 2, 15)
