"""Fitting equations of state of periclase (MgO) to compression data.

1. A room-temperature P-V data set with errors in both pressure and volume, fitted
   with a third-order Birch-Murnaghan EOS (volumes in cm^3/mol, pressures in GPa).
2. A P-V-T data set fitted with a Mie-Grueneisen-Debye thermal EOS over that isotherm
   (volumes in J/bar = 10 cm^3/mol, as the thermal models take them).

The data are synthetic: drawn from known parameters with seeded Gaussian noise, so
the fitted values can be compared with the truth.

About the standard errors. `parameter_covariance` is (J^T J)^-1 of the residuals in
units of their sigmas: it takes the sigmas as absolute and is NOT scaled by the
reduced chi-square. Programs differ here: EosFit inflates its esds by sqrt(chi2_w)
only when chi2_w > 1; scipy.odr (sd_beta) and most least-squares programs always
scale by it. Both are printed below, beside the reduced chi-square, so the choice
stays visible.
"""
import numpy as np

from molvarine._rust import RtEos, ThermalEos, fit_rt_eos_native, fit_thermal_eos_native

rng = np.random.default_rng(2026)


def report(title, names, res, truth):
    g = len(names)
    cov = res.parameter_covariance
    esd = np.sqrt(np.diag(cov))
    dof = res.fun.size - res.x.size          # residuals minus fitted variables (latent ones too)
    chi2_red = 2.0 * res.cost / dof          # cost = chi^2 / 2
    print(f"{title}: {res.message} ({res.nfev} evaluations)")
    print(f"  reduced chi^2 = {chi2_red:.3f} on {dof} degrees of freedom")
    print(f"  {'parameter':<16} {'fitted':>12} {'esd':>10} {'esd*sqrt(chi2)':>15} {'EosFit esd':>11} {'truth':>10}")
    scale = np.sqrt(chi2_red)
    for i, name in enumerate(names):
        eosfit = esd[i] * max(scale, 1.0)
        print(f"  {name:<16} {res.x[i]:12.5f} {esd[i]:10.5f} {esd[i] * scale:15.5f} {eosfit:11.5f} {truth[i]:10.4f}")
    corr = cov / np.outer(esd, esd)
    print("  correlation matrix:")
    for i in range(g):
        print(f"    {names[i]:<16}" + "".join(f"{corr[i, j]:8.3f}" for j in range(i + 1)))


def pv_fit():
    # MgO at 300 K: BM3 with V0 = 11.248 cm^3/mol, K0 = 160.2 GPa, K0' = 3.99.
    truth = np.array([11.248, 160.2, 3.99])
    v_true = 11.248 * np.linspace(1.0, 0.80, 24)
    p_true = RtEos.bm3(*truth).pressure_array(v_true)
    sigma_p = 0.05 + 0.01 * p_true                # pressure-scale error grows with P
    sigma_v = np.full_like(v_true, 0.002 * 11.248)
    p_obs = p_true + sigma_p * rng.standard_normal(v_true.size)
    v_obs = v_true + sigma_v * rng.standard_normal(v_true.size)

    names = ["V0", "K0", "K0_prime"]
    res = fit_rt_eos_native(RtEos.bm3(11.0, 150.0, 4.0), names,
                            initial=np.array([11.0, 150.0, 4.0]),
                            lower=np.array([10.0, 50.0, 1.0]), upper=np.array([13.0, 400.0, 10.0]),
                            pressure=p_obs, volume=v_obs, pressure_sigma=sigma_p, volume_sigma=sigma_v)
    report("MgO, P-V at 300 K, BM3, errors in P and V", names, res, truth)
    n = v_obs.size
    print("  the fitted volumes (latent coordinates) move the observations by at most "
          f"{np.max(np.abs(res.x[3:3 + n] - v_obs) / sigma_v):.2f} sigma_V")
    print()


def pvt_fit():
    # MgO: BM3 isotherm at 300 K plus a Mie-Grueneisen-Debye thermal pressure
    # (theta0 = 773 K, gamma0 = 1.524, q = 1.65, two atoms per formula unit).
    truth = np.array([1.1248, 160.2, 3.99, 1.524, 1.65])
    theta0, tr, n_atoms = 773.0, 300.0, 2.0
    eos = ThermalEos.mie_gruneisen_debye(RtEos.bm3(*truth[:3]), tr, theta0, truth[3], truth[4], n_atoms)
    n = 60
    v_true = 1.1248 * rng.uniform(0.80, 1.0, n)
    t_true = rng.uniform(300.0, 2500.0, n)
    p_true = eos.evaluate_array("pressure", v_true, t_true)
    sigma_p, sigma_v, sigma_t = np.full(n, 0.2), np.full(n, 0.001), np.full(n, 10.0)
    p_obs = p_true + sigma_p * rng.standard_normal(n)
    v_obs = v_true + sigma_v * rng.standard_normal(n)
    t_obs = t_true + sigma_t * rng.standard_normal(n)

    # The thermal model's own names, and "rt_eos."-prefixed names for its isotherm.
    names = ["rt_eos.V0", "rt_eos.K0", "rt_eos.K0_prime", "gamma0", "q"]
    template = ThermalEos.mie_gruneisen_debye(RtEos.bm3(1.12, 150.0, 4.0), tr, theta0, 1.5, 1.5, n_atoms)
    res = fit_thermal_eos_native(template, names,
                                 initial=np.array([1.12, 150.0, 4.0, 1.5, 1.5]),
                                 lower=np.array([1.0, 50.0, 1.0, 0.1, 0.1]),
                                 upper=np.array([1.3, 400.0, 10.0, 5.0, 5.0]),
                                 pressure=p_obs, volume=v_obs, temperature=t_obs, pressure_sigma=sigma_p,
                                 volume_sigma=sigma_v, temperature_sigma=sigma_t)
    report("MgO, P-V-T, Mie-Grueneisen-Debye over BM3, errors in P, V and T", names, res, truth)
    print(f"  largest |P_model - P_obs| / sigma_P: {np.max(np.abs(res.predicted_pressure - p_obs) / sigma_p):.2f}")


if __name__ == "__main__":
    pv_fit()
    pvt_fit()
