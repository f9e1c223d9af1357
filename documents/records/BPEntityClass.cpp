/*
 * Implements the registry's out-of-line parts: readable class names for messages, the object-kind
 * test, lookup of a class's declared properties, and unboxing numbers from one boxed kind to
 * another.
 */
#include "documents/records/BPEntityClass.h"

#include <cstdlib>
#include <cxxabi.h>

std::string BPObject::className() const {
    if (!pointer_) return "(null)";
    if (type_ == std::type_index(typeid(std::string))) return "NSString";
    int status = 0;
    // The demangled name is malloc'd by the runtime, hence std::free; on failure the mangled name
    // is kept.
    char* demangled = abi::__cxa_demangle(type_.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type_.name();
    std::free(demangled);
    return name;
}

bool BPPropertyKindIsObject(BPPropertyKind kind) {
    switch (kind) {
        case BPPropertyKind::String:
        case BPPropertyKind::Array:
        case BPPropertyKind::MutableArray:
        case BPPropertyKind::Date:
        case BPPropertyKind::Data:
        case BPPropertyKind::Object:
            return true;
        default:
            return false;
    }
}

const BPPropertyDescription* BPEntityClass::declaredProperty(std::string_view name) const {
    // A linear scan in declaration order, so with duplicate names the first declared wins.
    for (const auto& p : properties_)
        if (p.name == name) return &p;
    return nullptr;
}

std::optional<std::int64_t> BPValueInteger(const BPValue& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return *i;
    // Wraps modulo 2^64: 2^64-1 becomes -1.
    if (auto u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
    if (auto d = std::get_if<double>(&v)) {
        // The platform's integer reading of a real: truncation, saturating.
        if (*d != *d) return 0;
        // The bound is 2^63, so 1e19 saturates to INT64_MAX.
        if (*d >= 9.2233720368547758e18) return INT64_MAX;
        if (*d <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> BPValueUnsigned(const BPValue& v) {
    if (auto u = std::get_if<std::uint64_t>(&v)) return *u;
    // Negatives wrap: -1 becomes UINT64_MAX.
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<std::uint64_t>(*i);
    if (auto d = std::get_if<double>(&v)) {
        // Negatives, zero and NaN all fail this test and give 0; -3.5 gives 0.
        if (!(*d > 0)) return 0;
        // The bound is 2^64.
        if (*d >= 1.8446744073709552e19) return UINT64_MAX;
        return static_cast<std::uint64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> BPValueDouble(const BPValue& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
    return std::nullopt;
}
