"""Reference values of the finite-strain isotherms (tests/cpp/finite_strain_test.cpp).

Birch-Murnaghan (Eulerian strain f = ((V0/V)^(2/3) - 1)/2), third order
  P = 3 K0 f (1 + 2f)^(5/2) (1 + 3/2 (K0' - 4) f),
fourth order adds 3/2 (K0 K0'' + (K0' - 4)(K0' - 3) + 35/9) f^2 to the bracket.
Natural (logarithmic) strain f = ln(V0/V)/3, third order
  P = 3 K0 (V0/V) f (1 + 3/2 (K0' - 2) f),
fourth order adds 3/2 (1 + K0 K0'' + (K0' - 2) + (K0' - 2)^2) f^2 to the bracket.
K = -V dP/dV by numerical differentiation; volumes are roots of P(V) = 30 GPa.
V0 = 10, K0 = 160, K0' = 4.5, K0'' = -0.03.
"""
from common import bm3_pressure, bulk_modulus, log, mpf, show, volume_at

V0, K0, KP, KPP = mpf(10), mpf(160), mpf("4.5"), mpf("-0.03")


def bm4(v):
    f = ((V0 / v) ** (mpf(2) / 3) - 1) / 2
    c2 = mpf(3) / 2 * (K0 * KPP + (KP - 4) * (KP - 3) + mpf(35) / 9)
    return 3 * K0 * f * (1 + 2 * f) ** (mpf(5) / 2) * (1 + mpf(3) / 2 * (KP - 4) * f + c2 * f**2)


def natural_strain(v, fourth_order):
    f = log(V0 / v) / 3
    bracket = 1 + mpf(3) / 2 * (KP - 2) * f
    if fourth_order:
        bracket += mpf(3) / 2 * (1 + K0 * KPP + (KP - 2) + (KP - 2) ** 2) * f**2
    return 3 * K0 * (V0 / v) * f * bracket


models = {
    "BM3": lambda v: bm3_pressure(v, V0, K0, KP),
    "BM4": bm4,
    "NS3": lambda v: natural_strain(v, False),
    "NS4": lambda v: natural_strain(v, True),
}
for name, p in models.items():
    for v in [6, 8, mpf("9.5"), 11]:
        show(f"{name} P({v})", p(mpf(v)), 17)
        show(f"{name} K({v})", bulk_modulus(p, v), 17)
for name in ["BM3", "BM4", "NS3"]:
    show(f"{name} V(30 GPa)", volume_at(models[name], 30, 8.7), 17)
show("BM3 (10, 100, 4) P(9)", bm3_pressure(9, V0, 100, 4), 17)
show("BM3 (10, 100, 5) P(9)", bm3_pressure(9, V0, 100, 5), 17)
