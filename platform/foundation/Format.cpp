/*
 * Expands printf-style format strings against a list of FormatArg values. Each FormatArg is built
 * from a Value and keeps a numeric kind, plus that value's description text for most kinds. asInt,
 * asReal and asObjectText convert between kinds when a directive asks for one. formatString walks
 * the format once. For each directive it reads the position, flags, width and precision, picks an
 * argument, and hands a rebuilt conversion to cFormat, which runs snprintf under the C locale.
 * Arguments are taken left to right unless a directive names its position with N$.
 */
#include "platform/foundation/Format.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/foundation/StringUtils.h"

// Bool is folded into Int, so true prints as its integerValue under %d but as its description
// under %@. Every type other than Null and the three numeric ones becomes String and keeps only
// its description.
FormatArg::FormatArg(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            kind_ = Kind::Null;
            break;
        case Value::Type::Bool:
        case Value::Type::Int:
            kind_ = Kind::Int;
            i_ = v.integerValue();
            s_ = v.description();
            break;
        case Value::Type::UInt:
            kind_ = Kind::UInt;
            u_ = v.unsignedValue();
            s_ = v.description();
            break;
        case Value::Type::Real:
            kind_ = Kind::Real;
            d_ = v.doubleValue();
            s_ = v.description();
            break;
        default:
            kind_ = Kind::String;
            s_ = v.description();
            break;
    }
}

std::int64_t FormatArg::asInt() const {
    switch (kind_) {
        case Kind::Int:
            return i_;
        case Kind::UInt:
            return static_cast<std::int64_t>(u_);
        case Kind::Real:
            // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<std::int64_t>(d_);
        case Kind::String:
            return stringIntegerValue(s_);
        case Kind::Null:
            return 0;
    }
    // Not reached for any listed kind; it only gives the function a return on every path.
    return 0;
}

double FormatArg::asReal() const {
    switch (kind_) {
        case Kind::Int:
            return static_cast<double>(i_);
        case Kind::UInt:
            return static_cast<double>(u_);
        case Kind::Real:
            return d_;
        case Kind::String:
            return stringDoubleValue(s_);
        case Kind::Null:
            return 0;
    }
    return 0;
}

std::string FormatArg::asObjectText() const {
    switch (kind_) {
        case Kind::Null:
            return "(null)";
        case Kind::String:
            return s_;
        case Kind::Int:
            // The Value's own description wins; to_string is used only when no description text
            // was kept.
            return s_.empty() ? std::to_string(i_) : s_;
        case Kind::UInt:
            return s_.empty() ? std::to_string(u_) : s_;
        case Kind::Real: {
            if (!s_.empty()) return s_;
            return Value(d_).description();
        }
    }
    return {};
}

namespace {

// snprintf in the C locale, whatever the process locale is.
std::string cFormat(const std::string& conversion, auto value) {
    // Made once per process and never freed. uselocale switches only the calling thread, so other
    // threads keep their own locale while this one formats.
    static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    locale_t old = uselocale(c);
    // Most conversions fit a small buffer: one pass; a longer one is measured
    // by that pass and written again.
    char small[64];
    // snprintf returns the full length even when it truncates. A 100-character result returns 100
    // and leaves small cut short, so the second branch sizes out to 101 bytes for the terminator
    // and trims back to 100.
    int n = std::snprintf(small, sizeof small, conversion.c_str(), value);
    std::string out;
    // An n of 0, or a negative n from an encoding error, leaves out empty.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(out.data(), out.size(), conversion.c_str(), value);
        out.resize(static_cast<std::size_t>(n));
    }
    // The thread's previous locale is restored before returning, so callers never see the C
    // locale.
    uselocale(old);
    return out;
}

}  // namespace

std::string formatString(std::string_view format, std::initializer_list<FormatArg> argList) {
    // The pointers stay valid for the whole call, because the initializer_list's backing array
    // outlives the full expression that called formatString.
    std::vector<const FormatArg*> args;
    for (const auto& a : argList) args.push_back(&a);
    std::string out;
    std::size_t nextArg = 0;
    std::size_t i = 0;
    // An index past the end gives null, which each conversion below turns into 0, 0.0 or "(null)"
    // instead of failing.
    auto take = [&](std::size_t index) -> const FormatArg* { return index < args.size() ? args[index] : nullptr; };

    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // start stays on the '%' so that an unfinished or unknown directive can be copied out as
        // written.
        std::size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Positional argument "%N$".
        std::size_t j = i;
        std::size_t position = 0;
        // The digits are a position only when '$' follows. Otherwise j is dropped and the same
        // digits are read again below as the width. "%2$d" takes args[1], while in "%05d" the 0
        // becomes a flag. "%0$d" is not positional because position must be above 0.
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j])))
            position = position * 10 + static_cast<std::size_t>(format[j++] - '0');
        bool positional = j < format.size() && format[j] == '$' && position > 0;
        if (positional) i = j + 1;

        std::string flags;
        // The grouping flag ' is accepted but never passed on, so snprintf never groups digits.
        while (i < format.size() && std::strchr("-+ #0'", format[i])) {
            if (format[i] != '\'') flags += format[i];
            ++i;
        }
        std::string width;
        if (i < format.size() && format[i] == '*') {
            // A '*' width takes the next sequential argument, even inside a positional directive;
            // a missing argument gives width 0.
            const FormatArg* w = take(nextArg++);
            width = std::to_string(w ? w->asInt() : 0);
            ++i;
        } else {
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) width += format[i++];
        }
        std::string precision;
        bool hasPrecision = false;
        if (i < format.size() && format[i] == '.') {
            hasPrecision = true;
            ++i;
            if (i < format.size() && format[i] == '*') {
                const FormatArg* p = take(nextArg++);
                precision = std::to_string(p ? p->asInt() : 0);
                ++i;
            } else {
                while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
                    precision += format[i++];
            }
        }
        // Length modifiers do not matter: arguments carry their own width.
        while (i < format.size() && std::strchr("hlqLjzt", format[i])) ++i;
        // A directive cut off by the end of the format is copied through as written.
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        char conv = format[i++];
        // A positional directive leaves nextArg unchanged, so when both styles are mixed the
        // sequential directives still count from the first argument.
        const FormatArg* arg = take(positional ? position - 1 : nextArg++);
        // The conversion is rebuilt without its length modifier, and each case appends its own
        // letters: "%-8.3lf" becomes "%-8.3", then "f".
        std::string conversion = "%" + flags + width + (hasPrecision ? "." + precision : "");

        switch (conv) {
            case '@':
            case 's':
            case 'S': {
                std::string text = arg ? arg->asObjectText() : "(null)";
                if (conv == 's' && arg && arg->kind() == FormatArg::Kind::Null) text = "(null)";
                // Going through %s lets width and precision pad or cut the text in bytes: "%.3@"
                // on "hello" gives "hel".
                out += cFormat(conversion + "s", text.c_str());
                break;
            }
            case 'd':
            case 'i':
            case 'D': {
                const auto value = static_cast<long long>(arg ? arg->asInt() : 0);
                // A plain "%d" (titles with a count) needs no round through the C formatter.
                out += conversion.size() == 1 ? std::to_string(value) : cFormat(conversion + "lld", value);
                break;
            }
            case 'u':
            case 'U':
            case 'x':
            case 'X':
            case 'o':
            case 'O':
                // U and O map to u and o; x, X, o and u keep their own letter. Each gets ll to
                // match the unsigned long long argument.
                out += cFormat(conversion + "ll" + std::string(1, conv == 'U' ? 'u' : (conv == 'O' ? 'o' : conv)),
                               static_cast<unsigned long long>(arg ? arg->asUInt() : 0));
                break;
            case 'c':
            case 'C':
                // %c takes an int, so the value is narrowed to int and snprintf writes it as one
                // byte.
                out += cFormat(conversion + "c", static_cast<int>(arg ? arg->asInt() : 0));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                out += cFormat(conversion + std::string(1, conv), arg ? arg->asReal() : 0.0);
                break;
            case 'p':
                // The 0x is put before the padded digits, so "%10p" of 0x1f gives "0x" followed by
                // eight spaces and "1f".
                out += "0x" + cFormat(conversion + "llx", static_cast<unsigned long long>(arg ? arg->asUInt() : 0));
                break;
            default:
                // Unknown conversion: copy it through.
                out.append(format.substr(start, i - start));
                break;
        }
    }
    return out;
}
