/*
 * Implements the name helpers shared by the model rebuilds. value and reference_updates scan names
 * in order and read values at the same index, so values must be at least as long as names, which
 * check_lengths tests. quoted relies on utf8_sequence to tell a non-ASCII byte that starts
 * well-formed text, kept whole, from one that is escaped.
 */
#include "fit/native_fit.hpp"

#include <cstdint>

namespace molvarine::native_fit {

double value(std::span<const std::string> names, std::span<const double> values, std::string_view wanted,
             double current) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == wanted) return values[i];
    }
    return current;
}

ReferenceUpdates reference_updates(std::span<const std::string> names, std::span<const double> values) {
    ReferenceUpdates updates;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].starts_with(kReferencePrefix)) {
            // A name that is exactly the prefix yields an empty reference name; the duplicates are
            // all kept, in input order.
            updates.names.push_back(names[i].substr(kReferencePrefix.size()));
            updates.values.push_back(values[i]);
        }
    }
    return updates;
}

namespace {

// Length of the well-formed UTF-8 sequence of at least two bytes that starts at
// `i`, or 0 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t b0 = byte(i);
    std::size_t len;
    // The first continuation byte's range is narrowed below for E0 and F0 (overlong forms), ED
    // (surrogates) and F4 (above U+10FFFF).
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of the string
    // is rejected rather than read past it.
    if (s.size() - i < len) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

std::string quoted(std::string_view name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(name.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < name.size();) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else if (const std::size_t len = c >= 0x80 ? utf8_sequence(name, i) : 0; len > 0) {
            out.append(name.substr(i, len));
            i += len;
            continue;
        } else {
            out += "\\x";
            // The high and low nibbles as lowercase hex: byte 0x1B becomes \x1b.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
        ++i;
    }
    out.push_back('"');
    return out;
}

std::optional<fit::FitError> check_lengths(std::span<const std::string> names, std::span<const double> values) {
    if (names.size() != values.size()) {
        return fit::FitError::invalid_input("native EOS parameter names and values have different lengths");
    }
    return std::nullopt;
}

fit::FitError unavailable(std::string_view name) {
    return fit::FitError::invalid_input("parameter " + quoted(name) + " is unavailable for the native EOS");
}

}  // namespace molvarine::native_fit
