"""Reference values of the Dorogokupets-Oganov (2007) thermal model
(tests/cpp/dorogokupets_oganov_test.cpp), at 50 digits.

The thermal Helmholtz energy written from its definition alone, a sum over two Bose
modes (shape parameter d) and two Einstein modes, each weighted by m_i R:
  Bose      (d - 1) theta/(2d) + T ln(1 - (1 + theta/(d T))^-d)
  Einstein  theta/2 + T ln(1 - e^-u),  u = theta/T
plus, per mode, the intrinsic anharmonicity K_i (3 h^2 - 1/2) theta_i^2 with
K_i = a 1e-6 m_i R x^m / 6 and h = 1/(e^u - 1) + 1/2; the conduction electrons -A T^2,
A = 1.5 n R e 1e-6 x^g; the thermal defects -1.5 n R T exp(S_d/x - H_d/(T x^2)).
Every theta_i = theta_i0 exp(-int_1^x gamma(x')/x' dx') with the Al'tshuler law
gamma = gamma_inf + (gamma0 - gamma_inf) x^beta, by quadrature.
S = -dF/dT, E = F + T S, Cv = -T d2F/dT2, P_abs = -dF/dV / 1e4 by numerical differentiation.
Fixture: V0 = 11.248; modes (theta0, d, m) B1 (500, 2, 1.5), B2 (800, 1.5, 1.5),
E1 (300, 1.5), E2 (700, 1.5); gamma0 = 1.5, gamma_inf = 0.6, beta = 1.8, m = 5, g = 1.2,
H_d = 15000, n = 2; (a, e, S_d) per case.
"""
from common import R, diff, exp, log, mp, mpf, quad, show

mp.dps = 50

V0, n = mpf("11.248"), 2
g0, ginf, beta = mpf("1.5"), mpf("0.6"), mpf("1.8")
m_anh, g_el, h_d = mpf(5), mpf("1.2"), mpf(15000)
bose = [(mpf(500), mpf(2), mpf("1.5")), (mpf(800), mpf("1.5"), mpf("1.5"))]
einstein = [(mpf(300), mpf("1.5")), (mpf(700), mpf("1.5"))]


def theta_scale(x):
    return exp(-quad(lambda y: (ginf + (g0 - ginf) * y**beta) / y, [1, x]))


def free_energy(v, t, a, e, s_d):
    x = v / V0
    scale = theta_scale(x)
    f = mpf(0)
    modes = [(th * scale, mm, d) for th, d, mm in bose] + [(th * scale, mm, None) for th, mm in einstein]
    for theta, mult, d in modes:
        u = theta / t
        if d is None:
            f += mult * R * (theta / 2 + t * log(1 - exp(-u)))
        else:
            f += mult * R * ((d - 1) * theta / (2 * d) + t * log(1 - (1 + theta / (d * t)) ** (-d)))
        h = 1 / (exp(u) - 1) + mpf(1) / 2
        k = a * mpf("1e-6") * mult * R * x**m_anh / 6
        f += k * (3 * h**2 - mpf(1) / 2) * theta**2
    f -= mpf("1.5") * n * R * e * mpf("1e-6") * x**g_el * t**2
    f -= mpf("1.5") * n * R * t * exp(s_d / x - h_d / (t * x**2))
    return f


for a, e, s_d, x, t in [(15, 50, 2, "0.8", 2500), (-15, -50, -2, "1.1", 1200), (15, -50, 2, "0.5", 4000)]:
    v, t = mpf(x) * V0, mpf(t)
    f_of_t = lambda tt: free_energy(v, tt, a, e, s_d)
    f = f_of_t(t)
    s = -diff(f_of_t, t)
    label = f"a {a}, e {e}, S_d {s_d}, x {x}, T {t}"
    show(f"{label}: F", f)
    show(f"{label}: E", f + t * s)
    show(f"{label}: S", s)
    show(f"{label}: Cv", -t * diff(f_of_t, t, 2))
    show(f"{label}: P_abs", -diff(lambda vv: free_energy(vv, t, a, e, s_d), v) / 10**4)
