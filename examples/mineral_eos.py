"""Compression of two mantle minerals and the shock Hugoniot of copper.

Units throughout: volumes in cm^3/mol, pressures and moduli in GPa, densities in g/cm^3,
velocities in km/s (so rho * Us * up is in GPa).
"""
import numpy as np

from molvarine._rust import HugoniotEos, RtEos
from molvarine.errors import EosValidationError

# Periclase MgO, third-order Birch-Murnaghan (Speziale et al. 2001, K0' close to 4).
mgo = RtEos.bm3(v0=11.248, k0=160.2, k0_prime=3.99)
# MgSiO3 bridgmanite, Vinet (parameters of Tange et al. 2012).
bridgmanite = RtEos.vinet(v0=24.45, k0=257.1, k0_prime=3.71)
# Copper, linear Us-up Hugoniot (LASL shock data): V0 = M / rho0.
copper = HugoniotEos.linear_us_up(v0=63.546 / 8.93, rho0=8.93, c0=3.94, s=1.49, p0=0.0)


def compression_table(name, eos):
    print(f"{name}: {eos!r}, V0 = {eos.reference_volume} cm^3/mol")
    ratios = np.linspace(1.0, 0.70, 7)
    volumes = ratios * eos.reference_volume
    pressures = eos.pressure_array(volumes)
    moduli = eos.bulk_modulus_array(volumes)
    print(f"  {'V/V0':>6} {'V':>8} {'P (GPa)':>9} {'K (GPa)':>9}")
    for r, v, p, k in zip(ratios, volumes, pressures, moduli):
        print(f"  {r:6.3f} {v:8.4f} {p:9.2f} {k:9.1f}")


def inversion_table(name, eos, pressures):
    volumes = eos.volume_array(np.asarray(pressures, dtype=np.float64))
    print(f"  {name} volumes at given pressures (inverted numerically):")
    for p, v in zip(pressures, volumes):
        back = eos.pressure_scalar(v)
        print(f"    P = {p:6.1f} GPa -> V = {v:8.4f} cm^3/mol (V/V0 = {v / eos.reference_volume:.4f}), "
              f"P(V) - P = {back - p:.1e}")


def hugoniot_table():
    print(f"Copper Hugoniot: {copper!r}")
    up = np.array([0.25, 0.5, 1.0, 1.5, 2.0, 3.0])
    us = copper.evaluate_array("shock_velocity_from_particle_velocity", up)
    p = copper.evaluate_array("pressure_from_particle_velocity", up)
    v = copper.evaluate_array("volume_from_particle_velocity", up)
    rho = copper.evaluate_array("density", v)
    e = copper.evaluate_array("specific_internal_energy_change", v)
    print(f"  {'up':>5} {'Us':>6} {'P (GPa)':>8} {'V':>7} {'rho':>7} {'dE (kJ/g)':>10}")
    for row in zip(up, us, p, v, rho, e):
        print("  {:5.2f} {:6.3f} {:8.2f} {:7.4f} {:7.3f} {:10.3f}".format(*row))
    # Pressure back to volume along the Hugoniot.
    print(f"  V at 100 GPa on the Hugoniot: {copper.evaluate_scalar('volume', 100.0):.4f} cm^3/mol")


def main():
    compression_table("MgO (BM3)", mgo)
    inversion_table("MgO", mgo, [0.0, 10.0, 25.0, 50.0, 100.0, 135.0])
    print()
    compression_table("MgSiO3 bridgmanite (Vinet)", bridgmanite)
    inversion_table("Bridgmanite", bridgmanite, [0.0, 25.0, 50.0, 100.0, 135.0])
    print()
    hugoniot_table()
    print()
    try:
        mgo.volume_scalar(-200.0)   # a tension the model cannot reach
    except EosValidationError as err:
        print(f"Errors carry a stable code: {err.code!r} ({err})")


if __name__ == "__main__":
    main()
