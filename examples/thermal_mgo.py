"""Periclase MgO at high pressure and temperature, and forsterite from a Holland-Powell
data set.

Units: the thermal models work in J/bar for volumes (1 J/bar = 10 cm^3/mol), GPa for
pressures and moduli, K for temperatures, J/(mol K) for heat capacities; with those,
P * V * 1e4 is an energy in J/mol. Give the reference isothermal model its volume in
J/bar too (MgO: 11.248 cm^3/mol = 1.1248 J/bar).
"""
import numpy as np

from molvarine._rust import RtEos, ThermalEos
from molvarine.errors import EosValidationError

# MgO: third-order Birch-Murnaghan at 300 K plus a Mie-Grueneisen-Debye thermal pressure
# with the parameters of Speziale et al. (2001), theta0 = 773 K, gamma0 = 1.524, but a
# constant q = 1.65 (their q0; they let q vary with volume); two atoms per formula unit.
mgo_300 = RtEos.bm3(v0=1.1248, k0=160.2, k0_prime=3.99)
mgo = ThermalEos.mie_gruneisen_debye(mgo_300, tr=300.0, theta0=773.0, gamma0=1.524, q=1.65, n=2.0)

# Forsterite Mg2SiO4 in the Holland-Powell (2011) form: a modified Tait isotherm
# (V0 = 4.366 J/bar, K0 = 128.5 GPa, K0' = 3.84, K0'' = -K0'/K0) and the Einstein
# thermal pressure with alpha0 = 2.85e-5 /K, theta = 10636 / (S/n + 6.44) K, n = 7.
# Its Cv and Cp are those of that single Einstein oscillator (about 135 J/(mol K) at
# 298 K, where the measured Cp is near 118): Holland-Powell use it for the thermal
# pressure only and take Cp from a separate polynomial, which this model does not hold.
forsterite_298 = RtEos.modified_tait(v0=4.366, k0=128.5, k0_prime=3.84, k0_double_prime=-3.84 / 128.5)
forsterite = ThermalEos.thermal_modified_tait(forsterite_298, tr=298.15, theta=10636.0 / (95.1 / 7 + 6.44),
                                              alpha0=2.85e-5, n=7.0)


def isotherms():
    print(f"{mgo!r}: isotherms, P in GPa")
    ratios = np.linspace(1.0, 0.70, 7)
    volumes = ratios * 1.1248
    print(f"  {'V/V0':>6} {'V (J/bar)':>10}" + "".join(f"{f'{t:.0f} K':>10}" for t in (300, 1000, 2000)))
    columns = [mgo.evaluate_array("pressure", volumes, np.full_like(volumes, t)) for t in (300.0, 1000.0, 2000.0)]
    for k, (r, v) in enumerate(zip(ratios, volumes)):
        print(f"  {r:6.3f} {v:10.4f}" + "".join(f"{c[k]:10.2f}" for c in columns))


def volumes_at_pressure_and_temperature():
    print("  V(P, T) in J/bar (root of P(V, T) = P):")
    temperatures = np.array([300.0, 1000.0, 2000.0, 3000.0])
    print(f"  {'P (GPa)':>8}" + "".join(f"{f'{t:.0f} K':>10}" for t in temperatures))
    for p in (0.0, 25.0, 50.0, 100.0):
        v = mgo.evaluate_array("volume", np.full_like(temperatures, p), temperatures)
        print(f"  {p:8.1f}" + "".join(f"{x:10.5f}" for x in v))


def isobar(eos, name, pressure, temperatures):
    """Thermal properties along an isobar: the volume first, then everything at (V, T)."""
    t = np.asarray(temperatures, dtype=np.float64)
    v = eos.evaluate_array("volume", np.full_like(t, pressure), t)
    q = {key: eos.evaluate_array(key, v, t) for key in
         ("thermal_expansivity", "heat_capacity_v", "heat_capacity_p", "bulk_modulus", "adiabatic_bulk_modulus",
          "gruneisen_parameter")}
    print(f"{name} along the {pressure:g} GPa isobar")
    print(f"  {'T (K)':>6} {'V (J/bar)':>10} {'alpha (1e-5/K)':>15} {'Cv':>7} {'Cp':>7} {'K_T':>7} {'K_S':>7} "
          f"{'gamma':>6}")
    for k in range(len(t)):
        print(f"  {t[k]:6.0f} {v[k]:10.5f} {q['thermal_expansivity'][k] * 1e5:15.3f} {q['heat_capacity_v'][k]:7.2f} "
              f"{q['heat_capacity_p'][k]:7.2f} {q['bulk_modulus'][k]:7.1f} {q['adiabatic_bulk_modulus'][k]:7.1f} "
              f"{q['gruneisen_parameter'][k]:6.3f}")
    # Thermodynamic consistency at the hottest state: Cp - Cv = alpha^2 K_T V T 1e4 and
    # gamma = alpha K_T V 1e4 / Cv.
    a, kt, cv = q["thermal_expansivity"][-1], q["bulk_modulus"][-1], q["heat_capacity_v"][-1]
    print(f"  check at {t[-1]:.0f} K: Cp - Cv = {q['heat_capacity_p'][-1] - cv:.4f}, "
          f"alpha^2 K_T V T 1e4 = {a * a * kt * v[-1] * t[-1] * 1e4:.4f}; "
          f"alpha K_T V 1e4 / Cv = {a * kt * v[-1] * 1e4 / cv:.4f}")


def temperature_from_pressure():
    v = 0.95 * 1.1248
    p = mgo.evaluate_scalar("pressure", v, 1800.0)
    t = mgo.evaluate_scalar("temperature", p, v)      # note the order: pressure, then volume
    print(f"  temperature at P = {p:.3f} GPa and V = {v:.5f} J/bar: {t:.6f} K")
    try:
        mgo.evaluate_scalar("volume", 10.0, -5.0)
    except EosValidationError as e:
        print(f"  a negative temperature is refused: {e} (code {e.code}, field {e.field})")


def main():
    isotherms()
    volumes_at_pressure_and_temperature()
    temperature_from_pressure()
    print()
    isobar(mgo, "MgO (Mie-Grueneisen-Debye)", 0.0, [300, 600, 900, 1200, 1500, 1800, 2100])
    isobar(mgo, "MgO (Mie-Grueneisen-Debye)", 50.0, [300, 1000, 2000, 3000])
    print()
    print(f"Forsterite {forsterite!r}, V0 = {forsterite_298.reference_volume} J/bar")
    isobar(forsterite, "Forsterite (Holland-Powell, modified Tait; Cv, Cp of its Einstein oscillator)", 0.0001,
           [298.15, 500, 1000, 1500, 2000])


if __name__ == "__main__":
    main()
