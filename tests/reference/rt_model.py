"""Reference volumes at 30 GPa (and 10 GPa) through the reference-model variant
(tests/cpp/rt_model_test.cpp; the BM3 root is also the one quoted in
tests/cpp/thermal_support.hpp and tests/cpp/mie_gruneisen_test.cpp).

Roots of the textbook pressures P(V) = P: third-order Birch-Murnaghan and Vinet;
closed-form inverses: Murnaghan V = V0 (1 + K0' P/K0)^(-1/K0'), modified Tait
V = V0 (1 - a (1 - (1 + b P)^(-c))) with a, b, c from K0, K0', K0'' (Holland and Powell).
V0 = 10, K0 = 160, K0' = 4.5 (Murnaghan 4), K0'' = -K0'/K0 for the Tait form.
"""
from common import bm3_pressure, mpf, show, vinet_pressure, volume_at

V0, K0, KP = mpf(10), mpf(160), mpf("4.5")
show("BM3 V(30)", volume_at(lambda v: bm3_pressure(v, V0, K0, KP), 30, 8.7), 16)
show("Vinet V(30)", volume_at(lambda v: vinet_pressure(v, V0, K0, KP), 30, 8.7), 16)
for p in [30, 10]:
    show(f"Murnaghan V({p})", V0 * (1 + 4 * mpf(p) / K0) ** (-mpf(1) / 4), 16)
kpp = -KP / K0
a = (1 + KP) / (1 + KP + K0 * kpp)
b = KP / K0 - kpp / (1 + KP)
c = (1 + KP + K0 * kpp) / (KP**2 + KP - K0 * kpp)
show("ModifiedTait V(30)", V0 * (1 - a * (1 - (1 + b * 30) ** (-c))), 16)
