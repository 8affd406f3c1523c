"""Constants quoted in the thermal tests (tests/cpp/thermal_simple_test.cpp,
tests/cpp/reference_state_test.cpp): ln 2, which the log-volume thermal pressure
ln(V0/V) dK/dT + alpha K_T at V = V0/2 and the K' shift c (T - tr) ln(T/tr) at T = 2 tr
bring in."""
from common import log, show

show("ln 2", log(2), 16)
