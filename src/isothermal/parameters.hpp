// The fitted parameters of every isothermal model: the names a fit may give, in the
// order the fields are read and checked, and the field each one sets. A model is
// rebuilt from them through its own `create`, which takes its arguments in exactly
// this order, so a rebuilt model passes the same checks as one built directly and
// derived fields (the modified Tait a, b, c; the Holzapfel c0, c2) are formed afresh.
//
// There is no general table: a model added to RtModel without its row here does not
// compile.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "isothermal/baonza.hpp"
#include "isothermal/density_polynomial.hpp"
#include "isothermal/finite_strain.hpp"
#include "isothermal/modified_tait.hpp"
#include "isothermal/morse_family.hpp"
#include "isothermal/vinet_family.hpp"

namespace molvarine::isothermal {

template <class M>
struct Parameter {
    std::string_view name;
    double M::*field;
};

template <class M>
struct Parameters;

// The lists most isotherms share: V0, K0 and K0', with K0'' for the fourth-order forms.
template <class M>
struct ThirdOrderParameters {
    static constexpr Parameter<M> list[] = {{"V0", &M::v0}, {"K0", &M::k0}, {"K0_prime", &M::k0_prime}};
};
template <class M>
struct FourthOrderParameters {
    static constexpr Parameter<M> list[] = {
        {"V0", &M::v0}, {"K0", &M::k0}, {"K0_prime", &M::k0_prime}, {"K0_double_prime", &M::k0_double_prime}};
};

template <>
struct Parameters<Baonza> : ThirdOrderParameters<Baonza> {};
// The constructor takes V0 and rho0 first, unlike the stored field order.
template <>
struct Parameters<DensityPolynomial3> {
    using M = DensityPolynomial3;
    static constexpr Parameter<M> list[] = {{"V0", &M::v0}, {"rho0", &M::rho0}, {"c0", &M::c0},
                                            {"c1", &M::c1}, {"c2", &M::c2},     {"c3", &M::c3}};
};
template <>
struct Parameters<BM2> {
    static constexpr Parameter<BM2> list[] = {{"V0", &BM2::v0}, {"K0", &BM2::k0}};
};
template <>
struct Parameters<BM3> : ThirdOrderParameters<BM3> {};
template <>
struct Parameters<BM4> : FourthOrderParameters<BM4> {};
template <>
struct Parameters<Morse3> : ThirdOrderParameters<Morse3> {};
template <>
struct Parameters<Murnaghan> : ThirdOrderParameters<Murnaghan> {};
template <>
struct Parameters<SecondOrderMurnaghan> {
    using M = SecondOrderMurnaghan;
    static constexpr Parameter<M> list[] = {{"V0", &M::v0},
                                            {"K0", &M::k0},
                                            {"K0_prime", &M::k0_prime},
                                            {"K0_double_prime", &M::k0_double_prime},
                                            {"P0", &M::p0}};
};
template <>
struct Parameters<ModifiedTait> : FourthOrderParameters<ModifiedTait> {};
template <>
struct Parameters<NaturalStrain2> {
    static constexpr Parameter<NaturalStrain2> list[] = {{"V0", &NaturalStrain2::v0}, {"K0", &NaturalStrain2::k0}};
};
template <>
struct Parameters<NaturalStrain3> : ThirdOrderParameters<NaturalStrain3> {};
template <>
struct Parameters<NaturalStrain4> : FourthOrderParameters<NaturalStrain4> {};
template <>
struct Parameters<RydbergStacey> {
    using M = RydbergStacey;
    static constexpr Parameter<M> list[] = {
        {"V0", &M::v0}, {"K0", &M::k0}, {"K0_prime", &M::k0_prime}, {"K_infinity_prime", &M::k_infinity_prime}};
};
template <>
struct Parameters<SunMorse3> : ThirdOrderParameters<SunMorse3> {};
template <>
struct Parameters<SunMorse4> : ThirdOrderParameters<SunMorse4> {};
template <>
struct Parameters<Vinet> : ThirdOrderParameters<Vinet> {};
// n and Z are fitted like any other parameter; c0 and c2 follow from them.
template <>
struct Parameters<Holzapfel> {
    using M = Holzapfel;
    static constexpr Parameter<M> list[] = {
        {"V0", &M::v0}, {"K0", &M::k0}, {"K0_prime", &M::k0_prime}, {"n", &M::n}, {"Z", &M::z}};
};

// Whether a fit may name this parameter of model M.
template <class M>
bool accepts_parameter(std::string_view name) {
    for (const auto& p : Parameters<M>::list) {
        if (p.name == name) return true;
    }
    return false;
}

// M rebuilt through its `create` with every parameter's new value, `value_of(name,
// current)`, read in table order.
template <class M, class ValueOf>
Result<M> rebuild_with(const M& model, ValueOf&& value_of) {
    constexpr auto& list = Parameters<M>::list;
    double values[std::size(list)];
    for (std::size_t i = 0; i < std::size(list); ++i) values[i] = value_of(list[i].name, model.*(list[i].field));
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return M::create(values[I]...);
    }(std::make_index_sequence<std::size(list)>{});
}

}  // namespace molvarine::isothermal
