// Shared pieces of the parameter-vector rebuilds of the model families: the fitted
// names and values as the optimiser hands them over, the lookup of one field's new
// value, the "rt_eos." names that reach into a thermal model's reference, and the
// quoting of a refused name.
//
// A name is matched byte for byte; when a name occurs more than once its first
// occurrence wins.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/error.hpp"

namespace molvarine::native_fit {

// The prefix of a reference-model parameter in a thermal fit.
inline constexpr std::string_view kReferencePrefix = "rt_eos.";

// values[i] for the first names[i] equal to `wanted`, else `current`. The caller
// guarantees equal lengths.
double value(std::span<const std::string> names, std::span<const double> values, std::string_view wanted,
             double current);

// The names that begin with "rt_eos.", the prefix removed, and their values, in input
// order.
struct ReferenceUpdates {
    std::vector<std::string> names;
    std::vector<double> values;
};
ReferenceUpdates reference_updates(std::span<const std::string> names, std::span<const double> values);

// The name between double quotes, with '"' and '\' escaped by a backslash and tab,
// line feed and carriage return as \t, \n, \r. Other control characters and bytes
// that are not part of well-formed UTF-8 are written as \xHH, so the message stays
// valid UTF-8 whatever the name holds; well-formed non-ASCII text passes unchanged.
std::string quoted(std::string_view name);

// The list checks shared by both families.
std::optional<fit::FitError> check_lengths(std::span<const std::string> names, std::span<const double> values);
fit::FitError unavailable(std::string_view name);

}  // namespace molvarine::native_fit
