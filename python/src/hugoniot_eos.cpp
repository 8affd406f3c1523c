// "HugoniotEos": the linear Us-up shock Hugoniot, asked for one of ten quantities by
// name on a float or element by element on a float64 array.
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "args.hpp"
#include "arrays.hpp"
#include "classes.hpp"
#include "errors.hpp"
#include "hugoniot.hpp"

namespace molvarine::py {

namespace {

using hugoniot::LinearUsUpHugoniot;
using error::EosError;
namespace reason = error::reason;

struct PyHugoniotEos {
    PyObject_HEAD
    LinearUsUpHugoniot model;
};

constexpr std::size_t array_limit = 65535;

const LinearUsUpHugoniot& model_of(PyObject* self) { return reinterpret_cast<PyHugoniotEos*>(self)->model; }

// The compression branch of the Hugoniot inverted for a pressure: with
// x = (P - P0) / (rho0 c0^2), eta = 1 - V/V0 is the smaller root of x (1 - s eta)^2 = eta,
// taken in the rationalised form 2x / (sqrt(1 + 4 s x) + 1 + 2 s x), free of
// cancellation. Pressures so large that an intermediate overflows have no
// representable state: they are outside the invertible range, never V0.
Result<double> volume_at_pressure(const LinearUsUpHugoniot& h, double pressure) {
    if (!is_finite(pressure)) return fail(EosError::invalid_parameter("pressure", reason::finite));
    if (pressure < h.p0) return fail(EosError::outside_invertible_range());
    const double x = (pressure - h.p0) / (h.rho0 * h.c0 * h.c0);
    if (!is_finite(x)) return fail(EosError::outside_invertible_range());
    double eta = 0.0;
    if (x != 0.0) {
        const double four_s_x = 4.0 * h.s * x;
        const double root = std::sqrt(1.0 + four_s_x);
        const double denominator = root + (1.0 + 2.0 * h.s * x);
        if (!is_finite(four_s_x) || !is_finite(root) || !is_finite(denominator)) {
            return fail(EosError::outside_invertible_range());
        }
        eta = 2.0 * x / denominator;
    }
    const double volume = (1.0 - eta) * h.v0;
    if (!is_positive_finite(volume) || h.s * eta >= 1.0) return fail(EosError::outside_invertible_range());
    return volume;
}

Result<double> shock_velocity_from_particle_velocity(const LinearUsUpHugoniot& h, double up) {
    if (!is_finite(up)) return fail(EosError::invalid_parameter("particle_velocity", reason::finite));
    if (up < 0.0) return fail(EosError::invalid_state("particle_velocity", reason::non_negative));
    return finite_result(up * h.s + h.c0);
}

enum class Quantity {
    Volume,
    Pressure,
    ParticleVelocity,
    Density,
    SpecificInternalEnergyChange,
    ShockVelocity,
    TangentModulus,
    VolumeFromParticleVelocity,
    PressureFromParticleVelocity,
    ShockVelocityFromParticleVelocity,
    Unknown,
};

Quantity parse_quantity(std::string_view q) {
    static constexpr std::pair<std::string_view, Quantity> table[] = {
        {"volume", Quantity::Volume},
        {"pressure", Quantity::Pressure},
        {"particle_velocity", Quantity::ParticleVelocity},
        {"density", Quantity::Density},
        {"specific_internal_energy_change", Quantity::SpecificInternalEnergyChange},
        {"shock_velocity", Quantity::ShockVelocity},
        {"tangent_modulus", Quantity::TangentModulus},
        {"volume_from_particle_velocity", Quantity::VolumeFromParticleVelocity},
        {"pressure_from_particle_velocity", Quantity::PressureFromParticleVelocity},
        {"shock_velocity_from_particle_velocity", Quantity::ShockVelocityFromParticleVelocity},
    };
    for (const auto& [name, quantity] : table) {
        if (name == q) return quantity;
    }
    return Quantity::Unknown;
}

// The dispatch by quantity; a pure function of its arguments, safe on any thread.
Result<double> evaluate_model(const LinearUsUpHugoniot& h, Quantity q, double value) {
    switch (q) {
        case Quantity::Volume: return volume_at_pressure(h, value);
        case Quantity::Pressure: return h.pressure(value);
        case Quantity::ParticleVelocity: return h.particle_velocity(value);
        case Quantity::Density: return h.density(value);
        case Quantity::SpecificInternalEnergyChange: return h.specific_internal_energy_change(value);
        case Quantity::ShockVelocity: return h.shock_velocity(value);
        case Quantity::TangentModulus: return h.tangent_modulus(value);
        case Quantity::VolumeFromParticleVelocity: return h.volume_from_particle_velocity(value);
        case Quantity::PressureFromParticleVelocity: return h.pressure_from_particle_velocity(value);
        case Quantity::ShockVelocityFromParticleVelocity: return shock_velocity_from_particle_velocity(h, value);
        case Quantity::Unknown: break;
    }
    return fail(EosError::invalid_state("quantity", "unknown shock Hugoniot quantity"));
}

void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    reinterpret_cast<PyHugoniotEos*>(self)->model.~LinearUsUpHugoniot();
    type->tp_free(self);
    Py_DECREF(type);
}

PyObject* linear_us_up(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "linear_us_up", "v0", "rho0", "c0", "s", "p0");
    return guarded([&]() -> PyObject* {
        PyObject* objs[5];
        double x[5];
        if (!match_arguments(sig, args, nargs, kwnames, objs)) return nullptr;
        for (int i = 0; i < 5; ++i) {
            if (!to_double(objs[i], &x[i])) return nullptr;
        }
        auto built = LinearUsUpHugoniot::create(x[0], x[1], x[2], x[3], x[4]);
        if (!built) return raise_eos_error(built.error());
        PyTypeObject* type = hugoniot_eos_type();
        if (type == nullptr) return nullptr;
        PyObject* self = type->tp_alloc(type, 0);
        if (self == nullptr) return nullptr;
        new (&reinterpret_cast<PyHugoniotEos*>(self)->model) LinearUsUpHugoniot(*built);
        return self;
    });
}

PyObject* evaluate_scalar(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "evaluate_scalar", "quantity", "value");
    return guarded([&]() -> PyObject* {
        PyObject* objs[2];
        std::string_view quantity;
        double value;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_str(objs[0], sig, 0, &quantity) ||
            !to_double(objs[1], &value)) {
            return nullptr;
        }
        auto r = evaluate_model(model_of(self), parse_quantity(quantity), value);
        if (!r) return raise_eos_error(r.error());
        return PyFloat_FromDouble(*r);
    });
}

PyObject* evaluate_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    MOLVARINE_SIGNATURE(sig, "evaluate_array", "quantity", "values");
    return guarded([&]() -> PyObject* {
        PyObject* objs[2];
        std::string_view quantity;
        ArrayView in;
        if (!match_arguments(sig, args, nargs, kwnames, objs) || !to_str(objs[0], sig, 0, &quantity) ||
            !to_array(objs[1], sig, 1, &in)) {
            return nullptr;
        }
        const LinearUsUpHugoniot& h = model_of(self);
        const Quantity q = parse_quantity(quantity);
        return map_array(in, array_limit, [&h, q](double v) { return evaluate_model(h, q, v); });
    });
}

PyObject* repr(PyObject* self) {
    return guarded([&]() -> PyObject* {
        const std::string text = "HugoniotEos(" + model_of(self).debug_string() + ")";
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    });
}

#define FAST(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn))

PyMethodDef methods[] = {
    {"linear_us_up", FAST(linear_us_up), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "linear_us_up(v0, rho0, c0, s, p0)\n--\n\n"},
    {"evaluate_scalar", FAST(evaluate_scalar), METH_FASTCALL | METH_KEYWORDS,
     "evaluate_scalar($self, quantity, value)\n--\n\n"},
    {"evaluate_array", FAST(evaluate_array), METH_FASTCALL | METH_KEYWORDS,
     "evaluate_array($self, quantity, values)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>("Private native representation of a built-in shock Hugoniot.")},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

PyType_Spec spec = {
    "molvarine._rust.HugoniotEos",
    sizeof(PyHugoniotEos),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

TypeOnce hugoniot_eos_once;

}  // namespace

PyTypeObject* hugoniot_eos_type() noexcept { return hugoniot_eos_once.get(&spec); }

}  // namespace molvarine::py
