/*
 * Helpers for UTF-8 text that behave like the platform's string and path methods. They parse
 * leading numbers and booleans, trim by Unicode class, map case, fold, normalize and split
 * characters through ICU, edit slash-separated paths, and measure or cut text in UTF-16 units. The
 * functions keep no state between calls except a C numeric locale built once and ICU's shared
 * normalizer. Decoding goes through nextCodePoint, which maps ill-formed bytes to U+FFFD, and the
 * path functions share standardSlashes and lastComponentOf.
 */
#include "platform/foundation/StringUtils.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace {

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Decodes one code point at i; advances i. Invalid bytes decode as U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    int32_t idx = static_cast<int32_t>(i);
    UChar32 c;
    // U8_NEXT works on int32_t indices, so i round-trips through idx. It advances past the whole
    // sequence, or past the ill-formed bytes it rejected, and sets c negative in the second case.
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
    i = static_cast<std::size_t>(idx);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

template <typename Pred>
std::string trimWith(std::string_view s, Pred pred) {
    // The first loop moves begin past the leading code points that match. If every code point
    // matches, begin reaches the end and the result is empty.
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!pred(nextCodePoint(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < s.size()) {
        char32_t c = nextCodePoint(s, i);
        // end is set just past each code point that does not match, so it ends up after the last
        // kept one: " a b " gives begin 1, end 4, "a b".
        if (!pred(c)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

std::int64_t stringIntegerValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    bool negative = false;
    // Only one sign is taken; "--5" stops at the second '-' and yields 0.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint64_t acc = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // This checks whether acc * 10 + d would pass 2^63, the magnitude of INT64_MIN. For
        // "-9223372036854775808" the last step has d = 8 and acc = 922337203685477580, which
        // equals (2^63 - 8) / 10, so it is accepted. Once set, overflow stays set while the
        // remaining digits are consumed.
        if (acc > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 - d) / 10) overflow = true;
        if (!overflow) acc = acc * 10 + d;
        ++i;
    }
    // A negative result is formed by unsigned negation, so acc == 2^63 gives INT64_MIN. Anything
    // larger clamps to it, and a positive overflow clamps to INT64_MAX. Parsing stops at the first
    // non-digit: "12ab" gives 12, and "" gives 0.
    if (negative) {
        if (overflow || acc > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(0 - acc);
    }
    if (overflow || acc > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(acc);
}

double stringDoubleValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    // Take the longest prefix made of number characters and let strtod decide
    // how much of it is a number. Hexadecimal and "inf"/"nan" are not numbers here.
    std::string digits;
    std::size_t j = i;
    // Signs and exponent letters are collected wherever they appear. For "1.5e3x", strtod sees
    // "1.5e3" and returns 1500. For "1e-", it reads only "1".
    while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.' || s[j] == 'e' ||
                            s[j] == 'E' || s[j] == '+' || s[j] == '-'))
        digits += s[j++];
    // Leading letters such as "inf", "nan" or "0x" produce no digits, or a prefix strtod reads as
    // 0, so the result is 0.
    if (digits.empty()) return 0;
    // The C locale's strtod, independent of the process locale.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    double d = strtod_l(digits.c_str(), &end, c);
    // If strtod consumed nothing, as for "+." or "e5", the result is 0.
    return end == digits.c_str() ? 0 : d;
}

// Spaces, any run of signs and leading zeros are skipped, then the first character decides: "
// -007" is true, while "000", "0.5" and "no" are false.
bool stringBoolValue(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    while (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool isWhitespaceOrNewline(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) || c == 0x85 || c == 0x0A || c == 0x0D;
}

std::string stringByTrimmingWhitespaceAndNewlines(std::string_view s) {
    return trimWith(s, isWhitespaceOrNewline);
}

std::string stringByTrimmingWhitespace(std::string_view s) {
    // White space without line breaks: blanks, tabs and the Unicode space separators.
    return trimWith(s,
                    [](char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; });
}

// Matches are found left to right without overlap: replacing "aa" in "aaa" with "b" gives "ba". An
// empty target returns the input unchanged.
std::string stringByReplacingOccurrences(std::string_view s, std::string_view target, std::string_view replacement) {
    if (target.empty()) return std::string(s);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(target, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(replacement);
        pos = hit + target.size();
    }
    out.append(s.substr(pos));
    return out;
}

// Adjacent or trailing separators produce empty strings: "a,,b," splits into "a", "", "b", "". An
// empty input gives one empty string.
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    if (separator.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(separator, pos);
        if (hit == std::string_view::npos) break;
        out.emplace_back(s.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    out.emplace_back(s.substr(pos));
    return out;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

bool stringContains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

std::string lowercaseString(std::string_view s) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string uppercaseString(std::string_view s) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Folds text so that comparisons ignore case and diacritics: "É" becomes "e".
std::string foldedForSearch(std::string_view s) {
    bool ascii = true;
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Folding ASCII is lower-casing; most card text takes this path.
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // The non-ASCII path case-folds, decomposes to NFD, and then drops the nonspacing marks the
    // decomposition split off. If NFD is unavailable or fails, the folded text keeps its marks.
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString decomposed = nfd->normalize(u, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString bare;
            // char32At returns the full code point at a lead surrogate. U16_LENGTH then advances 2
            // for supplementary characters and 1 otherwise.
            for (int32_t i = 0; i < decomposed.length();) {
                UChar32 c = decomposed.char32At(i);
                if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
                i += U16_LENGTH(c);
            }
            u = std::move(bare);
        }
    }
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string canonicallyDecomposed(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // On any ICU failure the input bytes are returned as they were.
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString result =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))), status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    return result.toUTF8String(out);
}

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // caseCompare may return any sign-carrying value; this clamps it to -1, 0 or 1.
    int r = ua.caseCompare(ub, U_FOLD_CASE_DEFAULT);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// "/a//b/" gives "/", "a", "b", "/". A lone "/" gives just "/", because the trailing check needs
// size > 1. An empty path gives no components.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> out;
    if (path.empty()) return out;
    if (path.front() == '/') out.emplace_back("/");
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != '/') ++i;
        if (i > start) out.emplace_back(path.substr(start, i - start));
    }
    if (path.size() > 1 && path.back() == '/') {
        // The platform reports a trailing slash as a final "/" component.
        out.emplace_back("/");
    }
    return out;
}

namespace {
// Folds repeated slashes and drops a trailing one (but keeps a lone "/").
std::string standardSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // Whole runs up to and with each slash, then past the slashes that repeat it.
    for (std::size_t i = 0; i < path.size();) {
        // Each pass copies text up to and including one slash, then jumps past the run of slashes
        // after it. "a//b///" becomes "a/b/", then "a/b" once the trailing slash is popped.
        const std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) {
            out.append(path.substr(i));
            break;
        }
        out.append(path.substr(i, slash + 1 - i));
        i = path.find_first_not_of('/', slash);
        if (i == std::string_view::npos) break;
    }
    // size > 1 keeps a root "/", and with it "//", which folds to "/".
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The last component as lastPathComponent gives it, within the path.
std::string_view lastComponentOf(std::string_view path) {
    // The returned view points into the argument, so the caller's string must outlive it. "/a/b/"
    // gives "b", an all-slash path gives "/", and "" gives "".
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) return path.substr(0, 1);  // "" or "/"
    path = path.substr(0, end + 1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

std::string shortenedNameForDisplay(std::string_view name) {
    // A character here is a code point, counted at each byte that is not a continuation byte.
    // Names over 60 code points keep the first 40 and the last 15 around an ellipsis: 100 code
    // points become 56.
    std::vector<std::size_t> starts;  // where each UTF-8 character begins
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= 60) return std::string(name);
    return std::string(name.substr(0, starts[40])) + "\u2026" + std::string(name.substr(starts[starts.size() - 15]));
}

std::string lastPathComponent(std::string_view path) {
    return std::string(lastComponentOf(path));
}

std::string pathExtension(std::string_view path) {
    const std::string_view last = lastComponentOf(path);
    auto dot = last.rfind('.');
    // A dot at position 0 marks a name like ".profile", which has no extension. "a.tar.gz" gives
    // "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(last.substr(dot + 1));
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    std::string p = standardSlashes(path);
    // "/a" deletes to "/", "a" to "", and "a/b/" to "a".
    if (p == "/") return p;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string stringByDeletingPathExtension(std::string_view path) {
    std::string p = standardSlashes(path);
    const std::string_view last = lastComponentOf(p);
    auto dot = last.rfind('.');
    // The resize removes the dot and what follows it from p's end: "dir/file.txt" has last
    // "file.txt" with dot 4, so 4 bytes go, leaving "dir/file". last views p and is read before p
    // shrinks.
    if (dot == std::string::npos || dot == 0) return p;
    p.resize(p.size() - (last.size() - dot));
    return p;
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    // Joining always normalizes slashes, so "a/" and "/b" give "a/b".
    if (path.empty()) return standardSlashes(component);
    if (component.empty()) return standardSlashes(path);
    std::string joined(path);
    joined += '/';
    joined.append(component);
    return standardSlashes(joined);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view ext) {
    // The trailing slash is folded away first, so "dir/" with "txt" gives "dir.txt".
    std::string p = standardSlashes(path);
    p += '.';
    p.append(ext);
    return p;
}

std::u16string toUTF16(std::string_view s) {
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // fromUTF8 turns ill-formed input into U+FFFD, so the UTF-16 copy is always well formed.
    return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), static_cast<std::size_t>(u.length()));
}

std::string fromUTF16(std::u16string_view s) {
    icu::UnicodeString u(reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()));
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0, i = 0;
    while (i < s.size()) n += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
    return n;
}

std::string prefixWithinUTF16Length(std::string_view s, std::size_t maxUnits) {
    std::size_t units = 0, i = 0;
    while (i < s.size()) {
        std::size_t next = i;
        const std::size_t width = nextCodePoint(s, next) > 0xFFFF ? 2 : 1;
        // The loop stops before a code point that would not fit, so a surrogate pair is never
        // split. "ab" plus an emoji with maxUnits 3 gives "ab".
        if (units + width > maxUnits) break;
        units += width;
        i = next;
    }
    return std::string(s.substr(0, i));
}

std::string suffixWithinUTF16Length(std::string_view s, std::size_t maxUnits) {
    // Code point starts, walked from the end: a start is any byte that is not
    // a UTF-8 continuation byte (the text is expected to be valid UTF-8).
    std::size_t units = 0, start = s.size();
    while (start > 0) {
        std::size_t lead = start - 1;
        while (lead > 0 && start - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
        std::size_t next = lead;
        const std::size_t width = nextCodePoint(s, next) > 0xFFFF ? 2 : 1;
        if (units + width > maxUnits) break;
        units += width;
        start = lead;
    }
    return std::string(s.substr(start));
}

std::vector<std::string> composedCharacterSequences(std::string_view s) {
    std::vector<std::string> out;
    auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    // Grapheme-cluster boundaries from the root locale keep a base letter and its combining marks
    // in one piece. If the iterator cannot be created, the result is empty.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return out;
    it->setText(u);
    int32_t start = it->first();
    // start trails end by one boundary, so each slice is one cluster between consecutive
    // boundaries.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII eight bytes at a time, then one character.
        for (uint64_t word = 0; i + 8 <= bytes.size(); i += 8) {
            std::memcpy(&word, data + i, 8);
            if (word & 0x8080808080808080ull) break;
        }
        if (i == bytes.size()) break;
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        int32_t idx = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(data, idx, static_cast<int32_t>(bytes.size()), c);
        // U8_NEXT rejects the sequence at idx, so one bad character fails the whole string. Empty
        // input is valid.
        if (c < 0) return false;
        i = static_cast<std::size_t>(idx);
    }
    return true;
}

std::string sanitizeUTF8(std::string_view bytes) {
    // Valid input is copied as it is. Otherwise, each ill-formed run that U8_NEXT consumes becomes
    // one replacement character, and well-formed characters are copied byte for byte.
    if (isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t start = i;
        int32_t idx = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), idx, static_cast<int32_t>(bytes.size()), c);
        i = static_cast<std::size_t>(idx);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

std::string escapedExcerpt(std::string_view text, std::size_t maxBytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 16);
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // U8_NEXT indexes with int32_t, so longer text is only scanned up to INT32_MAX bytes.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    while (i < text.size() && i < static_cast<std::size_t>(length)) {
        int32_t idx = static_cast<int32_t>(i);
        UChar32 c;
        U8_NEXT(bytes, idx, length, c);
        std::size_t next = static_cast<std::size_t>(idx);
        // maxBytes counts input bytes, and text is cut only at whole characters. "abcdefghij" with
        // maxBytes 4 gives "abcd", then the ellipsis and " (10 bytes)".
        if (next > maxBytes) break;
        auto escapeByte = [&](uint8_t b) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        };
        if (c < 0) {
            // Each byte of an ill-formed sequence is shown as its own \xNN.
            for (std::size_t k = i; k < next; ++k) escapeByte(bytes[k]);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            // C0 and C1 controls (ESC, CSI) and the Unicode line separators never reach a log line raw.
            if (c < 0x100) {
                // A C1 control is shown by its code point value, not its two UTF-8 bytes: U+0085
                // prints as \x85.
                escapeByte(static_cast<uint8_t>(c));
            } else {
                out += c == 0x2028 ? "\\u2028" : "\\u2029";
            }
        } else {
            out.append(text.substr(i, next - i));
        }
        i = next;
    }
    if (i < text.size()) {
        out += "\xE2\x80\xA6 (";
        out += std::to_string(text.size());
        out += " bytes)";
    }
    return out;
}

// The byte count follows the code point range. For example, U+00E9 gives 0xC0|0x03 and 0x80|0x29,
// that is 0xC3 0xA9.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
