"""Reference values of the linear Us-up shock Hugoniot (tests/cpp/hugoniot_test.cpp).

Rankine-Hugoniot jump conditions from rest with Us = c0 + s up:
mass  V = V0 (1 - up/Us), momentum  P - P0 = rho0 Us up;
with eta = 1 - V/V0 (so up = eta Us), P - P0 = rho0 c0^2 eta / (1 - s eta)^2.
Copper-like: V0 = 10, rho0 = 8.93, c0 = 3.94, s = 1.49; and V0 = 11 at V = 10.
"""
from common import mpf, show

rho0, c0, s = mpf("8.93"), mpf("3.94"), mpf("1.49")
up = mpf(1)
us = c0 + s * up
show("P(up = 1)", rho0 * us * up, 17)
show("V(up = 1)", 10 * (1 - up / us), 17)
eta = 1 - mpf(10) / 11
show("P(V = 10), V0 = 11", rho0 * c0**2 * eta / (1 - s * eta) ** 2, 17)
