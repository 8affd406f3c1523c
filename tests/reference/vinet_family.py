"""Reference values of the Vinet-family isotherms (tests/cpp/vinet_family_test.cpp).

x = (V/V0)^(1/3).
Vinet (universal EOS):     P = 3 K0 (1 - x)/x^2 exp(3/2 (K0' - 1)(1 - x))
Murnaghan:                 P = K0/K0' ((V0/V)^K0' - 1)
Rydberg-Stacey:            P = 3 K0 x^(-3 Kinf') (1 - x) exp((3/2 K0' - 3 Kinf' + 1/2)(1 - x))
Holzapfel (AP2):           P = 3 K0 x^-5 (1 - x) exp(c0 (1 - x)) (1 + c2 x (1 - x)),
                           c0 = -ln(3 K0 / (P_FG0)), P_FG0 = 1003.6 (n Z / (10 V0))^(5/3) GPa
                           (the Fermi-gas pressure at V0), c2 = 3/2 (K0' - 3) - c0.
Second-order Murnaghan:    V = V0 exp(-int_P0^P dp / K(p)), K(p) = K0 + K0' (p - P0) + K0'' (p - P0)^2/2,
                           by quadrature (no closed form involved).
K = -V dP/dV and K' = dK/dP = (dK/dV)/(dP/dV) by numerical differentiation.
V0 = 10, K0 = 160, K0' = 4.5 (Murnaghan 4), Kinf' = 1.5, n = 2, Z = 20.
"""
from common import bulk_modulus, cbrt, diff, exp, log, mpf, quad, show, vinet_pressure, volume_at

V0, K0 = mpf(10), mpf(160)


def murnaghan(v, kp=4):
    return K0 / kp * ((V0 / v) ** kp - 1)


def rydberg_stacey(v, kp=mpf("4.5"), kinf=mpf("1.5")):
    x = cbrt(v / V0)
    return 3 * K0 * x ** (-3 * kinf) * (1 - x) * exp((mpf(3) / 2 * kp - 3 * kinf + mpf(1) / 2) * (1 - x))


N, Z, KP = mpf(2), mpf(20), mpf("4.5")
C0 = -log(3 * K0 / (mpf("1003.6") * (N * Z / (10 * V0)) ** (mpf(5) / 3)))
C2 = mpf(3) / 2 * (KP - 3) - C0


def holzapfel(v):
    x = cbrt(v / V0)
    return 3 * K0 * x**-5 * (1 - x) * exp(C0 * (1 - x)) * (1 + C2 * x * (1 - x))


models = {
    "Vinet": lambda v: vinet_pressure(v, V0, K0, KP),
    "Murnaghan": murnaghan,
    "RS": rydberg_stacey,
    "Holzapfel": holzapfel,
}
for name, p in models.items():
    for v in [6, 8, mpf("9.5"), 11]:
        show(f"{name} P({v})", p(mpf(v)), 17)
        show(f"{name} K({v})", bulk_modulus(p, v), 17)
show("Holzapfel c0", C0, 17)
show("Holzapfel c2", C2, 17)
show("Vinet V(30)", volume_at(models["Vinet"], 30, 8.7), 16)
show("Murnaghan V(30)", V0 * (1 + 4 * mpf(30) / K0) ** (-mpf(1) / 4), 16)
show("Murnaghan V(10)", V0 * (1 + 4 * mpf(10) / K0) ** (-mpf(1) / 4), 16)
show("RS V(30)", volume_at(models["RS"], 30, 8.7), 16)

KPP, P0 = mpf("-0.03"), mpf(1)
for p in [-2, 10, 30, 80]:
    integral = quad(lambda q: 1 / (K0 + KP * (q - P0) + KPP * (q - P0) ** 2 / 2), [P0, p])
    show(f"SecondOrderMurnaghan V({p})", V0 * exp(-integral), 17)

for v in [6, 8, mpf("9.5"), 10, 11]:
    k = lambda w: bulk_modulus(holzapfel, w)
    show(f"Holzapfel K'({v})", diff(k, mpf(v)) / diff(holzapfel, mpf(v)), 17)
