"""Module registration, class objects, text signatures and the lazy NumPy import."""
import inspect
import sys

import pytest

import molvarine._rust as rust
from molvarine._rust import HugoniotEos, LeastSquaresResult, LinearPropagation, MonteCarloSummary, RtEos, ThermalEos

CLASSES = [RtEos, HugoniotEos, ThermalEos, LeastSquaresResult, LinearPropagation, MonteCarloSummary]


def test_all_lists_the_registered_names_in_order():
    assert rust.__all__ == ["RtEos", "HugoniotEos", "ThermalEos", "LeastSquaresResult", "LinearPropagation",
                            "MonteCarloSummary", "fit_least_squares", "fit_rt_eos_native", "fit_thermal_eos_native",
                            "linear_uncertainty", "monte_carlo_summary", "holzapfel_derivative_analytical"]
    assert rust.__doc__ == ""
    assert rust.__name__ == "molvarine._rust"
    for name in rust.__all__:
        assert getattr(rust, name) is not None


@pytest.mark.parametrize("cls,doc", [
    (RtEos, "Private native representation of a built-in isothermal EOS."),
    (HugoniotEos, "Private native representation of a built-in shock Hugoniot."),
    (ThermalEos, "Private native representation of a built-in thermal EOS."),
    (LeastSquaresResult, "Private SciPy-compatible view of a native least-squares result."),
    (LinearPropagation, "Private result of native delta-method covariance propagation."),
    (MonteCarloSummary, "Private result of native Monte Carlo summary statistics."),
])
def test_classes_are_closed_immutable_and_documented(cls, doc):
    assert cls.__module__ == "molvarine._rust"
    assert cls.__doc__ == doc
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(TypeError):
        cls.extra = 1


def test_instances_take_no_new_attributes_and_properties_are_read_only():
    eos = RtEos.bm3(10.0, 160.0, 4.0)
    with pytest.raises(AttributeError):
        eos.model_name = "Vinet"
    with pytest.raises(AttributeError):
        eos.reference_volume = 1.0
    with pytest.raises(AttributeError):
        eos.anything = 1
    hug = HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0)
    with pytest.raises(AttributeError):
        hug.anything = 1


RT_SIGNATURES = {
    "density_polynomial_3": "(v0, rho0, c0, c1, c2, c3)",
    "baonza": "(v0, k0, k0_prime)",
    "bm2": "(v0, k0)",
    "bm3": "(v0, k0, k0_prime)",
    "bm4": "(v0, k0, k0_prime, k0_double_prime)",
    "murnaghan": "(v0, k0, k0_prime)",
    "morse3": "(v0, k0, k0_prime)",
    "modified_tait": "(v0, k0, k0_prime, k0_double_prime)",
    "natural_strain2": "(v0, k0)",
    "natural_strain3": "(v0, k0, k0_prime)",
    "natural_strain4": "(v0, k0, k0_prime, k0_double_prime)",
    "rydberg_stacey": "(v0, k0, k0_prime, k_infinity_prime)",
    "sun_morse3": "(v0, k0, k0_prime)",
    "sun_morse4": "(v0, k0, k0_prime)",
    "second_order_murnaghan": "(v0, k0, k0_prime, k0_double_prime, p0)",
    "vinet": "(v0, k0, k0_prime)",
    "holzapfel": "(v0, k0, k0_prime, n, z)",
    "pressure_scalar": "($self, volume)",
    "bulk_modulus_scalar": "($self, volume)",
    "bulk_modulus_derivative_scalar": "($self, volume, epsilon)",
    "volume_scalar": "($self, pressure)",
    "pressure_array": "($self, volumes)",
    "bulk_modulus_array": "($self, volumes)",
    "bulk_modulus_derivative_array": "($self, volumes, epsilon)",
    "volume_array": "($self, pressures)",
}
HUGONIOT_SIGNATURES = {
    "linear_us_up": "(v0, rho0, c0, s, p0)",
    "evaluate_scalar": "($self, quantity, value)",
    "evaluate_array": "($self, quantity, values)",
}


@pytest.mark.parametrize("cls,table", [(RtEos, RT_SIGNATURES), (HugoniotEos, HUGONIOT_SIGNATURES)])
def test_method_tables_and_text_signatures(cls, table):
    # The method table's order is observable through the class dictionary.
    own = [name for name, value in vars(cls).items()
           if not name.startswith("__") and callable(getattr(cls, name)) and name in table]
    assert own == list(table)
    for name, text in table.items():
        func = getattr(cls, name)
        assert func.__text_signature__ == text, name
        assert func.__doc__ is None, name
        expected = text.replace("$self, ", "self, /, ")  # $self is positional-only
        assert str(inspect.signature(func)) == expected, name
    if cls is RtEos:
        assert isinstance(vars(cls)["bm3"], staticmethod)
        assert [n for n in vars(cls) if n in ("model_name", "reference_volume")] == ["model_name",
                                                                                     "reference_volume"]


@pytest.mark.parametrize("name,signature", [
    ("holzapfel_derivative_analytical", "(v0, volume, bulk_modulus, k0, c0, c2)"),
    ("fit_least_squares", '(residual_function, initial, lower, upper, loss="linear", f_scale=1.0, max_nfev=None, '
                          'global_parameter_count=None, point_count=None, latent_coordinate_count=None)'),
    ("linear_uncertainty", "(jacobian, covariance, state_variance, full_covariance=False)"),
    ("monte_carlo_summary", "(samples, confidence, full_covariance=False)"),
])
def test_module_functions_are_bound_to_the_module(name, signature):
    fn = getattr(rust, name)
    assert fn.__module__ == "molvarine._rust"
    assert fn.__self__ is rust
    assert fn.__text_signature__ == signature
    assert fn.__doc__ is None


@pytest.mark.parametrize("call", [
    lambda: RtEos.bm3(1.0, 2.0),                          # missing
    lambda: RtEos.bm3(1.0, 2.0, 3.0, 4.0),                # surplus
    lambda: RtEos.bm3(1.0, 2.0, k0_primee=3.0),           # unknown keyword
    lambda: RtEos.bm3(1.0, 2.0, 3.0, v0=1.0),             # duplicate
    lambda: RtEos.bm3(1.0, 2.0, 3.0, **{"\udc80": 1.0}),  # unknown keyword with no UTF-8 form
    lambda: RtEos.bm3(1.0, 2.0, "4"),                     # wrong type
    lambda: RtEos.bm3(1.0, None, 4.0),
    lambda: HugoniotEos.linear_us_up(11.0, 8.93, 3.94, 1.49, 0.0).evaluate_scalar(b"volume", 1.0),
])
def test_argument_errors_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_arguments_by_keyword_and_conversions():
    class Index:
        def __index__(self):
            return 10

    a = RtEos.bm3(k0_prime=4.5, k0=160, v0=Index())
    b = RtEos.bm3(10.0, 160.0, 4.5)
    assert a.pressure_scalar(volume=9.0) == b.pressure_scalar(9.0)
    with pytest.raises(OverflowError):
        RtEos.bm3(10 ** 400, 160.0, 4.5)


def test_reimport_gives_a_new_module_with_the_same_types():
    old = sys.modules.pop("molvarine._rust")
    try:
        import molvarine._rust as again  # noqa: F401
        new = sys.modules["molvarine._rust"]
        assert new is not old
        for cls in CLASSES:
            assert getattr(new, cls.__name__) is cls
        assert new.holzapfel_derivative_analytical is not old.holzapfel_derivative_analytical
        assert new.__all__ == old.__all__
    finally:
        sys.modules["molvarine._rust"] = old


def test_importing_does_not_import_numpy_until_the_first_array(run_python):
    out = run_python("""
        import sys
        import molvarine
        print("molvarine._rust" in sys.modules, "numpy" in sys.modules)
        from molvarine._rust import RtEos
        eos = RtEos.bm3(10.0, 160.0, 4.0)
        eos.pressure_scalar(9.0)
        eos.volume_scalar(1.0)
        print("numpy" in sys.modules)
        import numpy
        eos.pressure_array(numpy.ones(3))
        print("ok")
    """)
    assert out.split() == ["False", "False", "False", "ok"]


SUBINTERPRETER_SNIPPET = """
    import os
    try:
        import _interpreters as interpreters
    except ImportError:
        import _xxsubinterpreters as interpreters
    import molvarine._rust  # loaded in the main interpreter first

    def create(shared_gil):
        if not shared_gil:
            return interpreters.create()
        try:
            return interpreters.create(isolated=False)   # 3.12
        except TypeError:
            return interpreters.create("legacy")         # 3.13+

    for shared_gil in (False, True):
        iid = create(shared_gil)
        interpreters.run_string(iid, os.environ["SUB_CODE"])
        interpreters.destroy(iid)
"""
SUB_CODE = """
try:
    import molvarine._rust
    print("imported")
except ImportError as e:
    print("ImportError:", e)
"""


@pytest.mark.skipif(sys.version_info < (3, 12), reason="sub-interpreters need CPython 3.12+")
def test_a_second_interpreter_cannot_import_the_module(run_python):
    # With its own GIL the interpreter itself refuses the module; sharing the main
    # GIL, the module's execution step refuses it (its types and pool are process-wide).
    lines = run_python(SUBINTERPRETER_SNIPPET, {"SUB_CODE": SUB_CODE}).splitlines()
    assert len(lines) == 2 and all(line.startswith("ImportError:") for line in lines)
    assert lines[1] == "ImportError: molvarine._rust does not support sub-interpreters"
