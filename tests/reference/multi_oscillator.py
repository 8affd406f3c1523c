"""Reference values of the multi-oscillator thermal model of Sokolova and co-workers
(tests/cpp/multi_oscillator_test.cpp).

Grueneisen parameter from the reference isotherm's P, K and K' = dK/dP at x = V/V0:
  gamma = (9 K K' + 2 P t' - 3 K - 6 K t') / (6 (3 K - 2 P t')) + delta,  t' = t - beta x^(1/3);
all characteristic temperatures scale by exp(int_x^1 gamma(x')/x' dx') (quadrature).
Oscillator energies per R: Einstein theta/2 + theta/(e^u - 1), u = theta/T; Bose
theta (d - 1)/(2d) + theta z/(1 - z)/(1 + w), w = theta/(d T), z = (1 + w)^-d.
P_th = [S(V, T) - S(V, tr) + A(V)(T^2 - tr^2)] / 1e4, S = sum_i m_i R gamma E_i / V,
A(V) = 1.5 n R 1e-6 (a_0 m x^m + e_0 g x^g) / V; dP/dT by differentiation in T.
Isotherm: Vinet V0 = 11.248, K0 = 160, K0' = 4 (K' by differentiating K(V)).
Fixture: tr = 300, Einstein (300, m 3), (700, m 2), delta = 0.05, t = 1.5, a_0 = 10, m = 3,
g = 1.5, e_0 = 20, beta = 0.5, Bose (500, d 2, m 1), (900, d 1.5, m 0.5), n = 2.
"""
from common import R, bulk_modulus, cbrt, diff, exp, mpf, quad, show, vinet_pressure

V0, K0, KP = mpf("11.248"), mpf(160), mpf(4)
tr, delta, t_param, a0, m, g, e0, beta, n = (mpf(300), mpf("0.05"), mpf("1.5"), mpf(10), mpf(3),
                                             mpf("1.5"), mpf(20), mpf("0.5"), 2)
einstein = [(mpf(300), mpf(3)), (mpf(700), mpf(2))]
bose = [(mpf(500), mpf(2), mpf(1)), (mpf(900), mpf("1.5"), mpf("0.5"))]


def pressure(v):
    return vinet_pressure(v, V0, K0, KP)


def gruneisen(x, p, k, kp, delta, t, beta):
    tp = t - beta * cbrt(x)
    return (9 * k * kp + 2 * p * tp - 3 * k - 6 * k * tp) / (6 * (3 * k - 2 * p * tp)) + delta


def gamma(x):
    v = x * V0
    k = lambda w: bulk_modulus(pressure, w)
    kp = diff(k, v) / diff(pressure, v)
    return gruneisen(x, pressure(v), k(v), kp, delta, t_param, beta)


def oscillator_sum(x, scale, temperature):
    total = mpf(0)
    for theta0, mult in einstein:
        theta = theta0 * scale
        total += mult * R * (theta / 2 + theta / (exp(theta / temperature) - 1))
    for theta0, d, mult in bose:
        theta = theta0 * scale
        w = theta / (d * temperature)
        z = (1 + w) ** (-d)
        total += mult * R * (theta * (d - 1) / (2 * d) + theta * z / (1 - z) / (1 + w))
    return total * gamma(x) / (x * V0)


def thermal_pressure(x, scale, temperature):
    a = mpf("1.5") * n * R * mpf("1e-6") * (a0 * m * x**m + e0 * g * x**g) / (x * V0)
    return (oscillator_sum(x, scale, temperature) - oscillator_sum(x, scale, tr) + a * (temperature**2 - tr**2)) / 10**4


for x, t in [("0.35", 3000), ("0.5", 2000), ("0.8", 1200), ("1.1", 500)]:
    x, t = mpf(x), mpf(t)
    scale = exp(quad(lambda y: gamma(y) / y, [x, 1]))
    show(f"x {x}, T {t}: gamma", gamma(x))
    show(f"x {x}, T {t}: theta scale", scale)
    show(f"x {x}, T {t}: P_th", thermal_pressure(x, scale, t))
    show(f"x {x}, T {t}: dP/dT", diff(lambda tt: thermal_pressure(x, scale, tt), t))

# The integrand gamma/x from given P, K, K'.
show("gamma/x at (0.9, 10, 180, 4.2, 0.1, 0.5, 0.3)",
     gruneisen(mpf("0.9"), 10, 180, mpf("4.2"), mpf("0.1"), mpf("0.5"), mpf("0.3")) / mpf("0.9"))
