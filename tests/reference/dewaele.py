"""Reference values of the Dewaele (2006) thermal model (tests/cpp/dewaele_test.cpp).

Al'tshuler Grueneisen law gamma(x) = (gamma0 - gamma_inf) x^beta + gamma_inf, x = V/V0;
theta = theta0 exp(-int_1^x gamma(x')/x' dx') by quadrature (not the closed form).
Debye energy E = 3 n R T D3(theta/T). Thermal pressure (V in J/bar, P in GPa, hence 1e4):
  P_th = gamma (E(T) - E(T_ref))/V/1e4 + 1.5 n R (a m x^m + e g x^g)(T^2 - T_ref^2)/V/1e4
         [+ (9/8) n R gamma theta/V/1e4, the zero-point pressure, with T_ref = 0],
and its temperature derivative from the Debye heat capacity 3 n R (4 D3(u) - 3u/(e^u - 1)):
  dP/dT = gamma Cv/V/1e4 + 1.5 n R (a m x^m + e g x^g) 2T/V/1e4.
Fixture: V0 = 11.248, tr = 300, theta0 = 760, gamma0 = 1.5, gamma_inf = 0.5, beta = 2,
a = 2e-5, m = 1.5, e = 5e-5, g = 1.2, n = 2.
"""
from common import R, debye_d3, exp, mpf, quad, show

V0, tr, theta0, g0, ginf, beta = mpf("11.248"), mpf(300), mpf(760), mpf("1.5"), mpf("0.5"), mpf(2)
a, m, e, g, n = mpf("2e-5"), mpf("1.5"), mpf("5e-5"), mpf("1.2"), 2


def gamma(x):
    return (g0 - ginf) * x**beta + ginf


def theta(x):
    return theta0 * exp(-quad(lambda y: gamma(y) / y, [1, x]))


def energy(x, t):
    return 3 * n * R * t * debye_d3(theta(x) / t)


def quadratic_factor(x):
    return mpf("1.5") * n * R * (a * m * x**m + e * g * x**g)


for x, t in [("0.8", 2000), ("0.5", 1500), ("1.05", 600)]:
    x, t = mpf(x), mpf(t)
    v = x * V0
    from_tr = gamma(x) * (energy(x, t) - energy(x, tr)) / v / 10**4 + quadratic_factor(x) * (t**2 - tr**2) / v / 10**4
    absolute = (gamma(x) * energy(x, t) / v / 10**4 + quadratic_factor(x) * t**2 / v / 10**4
                + mpf(9) / 8 * n * R * gamma(x) * theta(x) / v / 10**4)
    u = theta(x) / t
    cv = 3 * n * R * (4 * debye_d3(u) - 3 * u / (exp(u) - 1))
    dp_dt = gamma(x) * cv / v / 10**4 + quadratic_factor(x) * 2 * t / v / 10**4
    show(f"x {x}, T {t}: P_th from tr", from_tr)
    show(f"x {x}, T {t}: P_th absolute with zero point", absolute)
    show(f"x {x}, T {t}: dP/dT", dp_dt)
show("theta(0.8)", theta(mpf("0.8")))
