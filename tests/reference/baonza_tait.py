"""Reference volumes of the Baonza and modified Tait isotherms (tests/cpp/baonza_tait_test.cpp).

Baonza: the bulk modulus K(P) = K0 (1 + P/A)^beta with beta = 0.85 and pseudospinodal
pressure A = beta K0 / K0', so V(P) = V0 exp(-int_0^P dp / K(p)), by quadrature.
V0 = 10, K0 = 160, K0' = 4 (A = 34).

Modified Tait (Holland and Powell): V/V0 = 1 - a (1 - (1 + b P)^(-c)),
a = (1 + K0')/(1 + K0' + K0 K0''), b = K0'/K0 - K0''/(1 + K0'),
c = (1 + K0' + K0 K0'')/(K0'^2 + K0' - K0 K0'').
V0 = 10, K0 = 160, K0' = 4.5, K0'' = -4.5/160.
"""
from common import exp, mpf, quad, show

V0, K0 = mpf(10), mpf(160)

beta, kp = mpf("0.85"), mpf(4)
a_spinodal = beta * K0 / kp
for p in [30, 100, -20, -33]:
    integral = quad(lambda q: 1 / (K0 * (1 + q / a_spinodal) ** beta), [0, p])
    show(f"Baonza V({p})", V0 * exp(-integral))

kp, kpp = mpf("4.5"), mpf("-4.5") / 160
a = (1 + kp) / (1 + kp + K0 * kpp)
b = kp / K0 - kpp / (1 + kp)
c = (1 + kp + K0 * kpp) / (kp**2 + kp - K0 * kpp)
for p in [30, 5, 200, -10]:
    show(f"ModifiedTait V({p})", V0 * (1 - a * (1 - (1 + b * p) ** (-c))))
show("ModifiedTait a", a)
show("ModifiedTait b", b, 22)
show("ModifiedTait c", c, 22)
