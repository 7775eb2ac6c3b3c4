#include "core/json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <type_traits>
#include <new>
#include <variant>
#include <vector>

#include "core/text.h"

namespace norv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends the escaped string; returns false when it is not valid UTF-8.
bool appendString(std::string& out, std::string_view s) {
    // One growth for a long text instead of several copies of it (escapes add a little).
    if (s.size() > 4096) out.reserve(out.size() + s.size() + s.size() / 8 + 2);
    out.push_back('"');
    const char* data = s.data();
    const size_t n = s.size();
    size_t run = 0;
    bool sawHigh = false;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c >= 0x80) {
            sawHigh = true;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        out.append(data + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '/': out.append("\\/"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out.append(data + run, n - run);
    out.push_back('"');
    return !sawHigh || isValidUtf8(s);
}

// Scalars only; containers are walked by the caller. Returns the error for a bad scalar.
JsonWriteError appendScalar(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: out.append("null"); return JsonWriteError::None;
        case Json::value_t::boolean:
            out.append(v.get_ref<const Json::boolean_t&>() ? "true" : "false");
            return JsonWriteError::None;
        case Json::value_t::number_integer:
            out.append(std::to_string(v.get_ref<const Json::number_integer_t&>()));
            return JsonWriteError::None;
        case Json::value_t::number_unsigned:
            out.append(std::to_string(v.get_ref<const Json::number_unsigned_t&>()));
            return JsonWriteError::None;
        case Json::value_t::number_float: {
            const double d = v.get_ref<const Json::number_float_t&>();
            if (!std::isfinite(d)) return JsonWriteError::Invalid;
            out.append(formatShortestDouble(d));
            return JsonWriteError::None;
        }
        case Json::value_t::string:
            return appendString(out, v.get_ref<const Json::string_t&>()) ? JsonWriteError::None
                                                                         : JsonWriteError::EncodingFailed;
        default:  // binary, discarded: not JSON
            return JsonWriteError::Invalid;
    }
}

struct ObjectFrame {
    Json::object_t::const_iterator cur, end;
    bool first = true;
};
struct ArrayFrame {
    Json::array_t::const_iterator cur, end;
    bool first = true;
};
using Frame = std::variant<ObjectFrame, ArrayFrame>;

// Iterative so a caller-built value of any depth cannot exhaust the stack.
JsonWriteError writeInto(std::string& out, const Json& root) {
    std::vector<Frame> stack;
    const Json* next = &root;
    for (;;) {
        if (next) {
            const Json& v = *next;
            next = nullptr;
            if (v.is_object()) {
                const auto& obj = v.get_ref<const Json::object_t&>();
                out.push_back('{');
                stack.push_back(ObjectFrame{obj.begin(), obj.end()});
            } else if (v.is_array()) {
                const auto& arr = v.get_ref<const Json::array_t&>();
                out.push_back('[');
                stack.push_back(ArrayFrame{arr.begin(), arr.end()});
            } else if (auto e = appendScalar(out, v); e != JsonWriteError::None) {
                return e;
            }
        }
        if (stack.empty()) return JsonWriteError::None;
        Frame& top = stack.back();
        if (auto* o = std::get_if<ObjectFrame>(&top)) {
            if (o->cur == o->end) {
                out.push_back('}');
                stack.pop_back();
                continue;
            }
            if (!o->first) out.push_back(',');
            o->first = false;
            if (!appendString(out, o->cur->first)) return JsonWriteError::EncodingFailed;
            out.push_back(':');
            next = &o->cur->second;
            ++o->cur;
        } else {
            auto& a = std::get<ArrayFrame>(top);
            if (a.cur == a.end) {
                out.push_back(']');
                stack.pop_back();
                continue;
            }
            if (!a.first) out.push_back(',');
            a.first = false;
            next = &*a.cur;
            ++a.cur;
        }
    }
}

// Number tokens outside the double range, found by a scan of the text: their place among all
// number tokens (document order) and their sign.
struct Overflow {
    std::size_t ordinal;
    bool negative;
};

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Rewrites each number token that overflows a double as "0" and lists it. A scan outside strings is
// enough: the rewritten text is parsed strictly again, so a malformed document still fails.
std::string rewriteOverflows(std::string_view text, std::vector<Overflow>& found) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string out;
    out.reserve(text.size());
    std::size_t ordinal = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            out.push_back(c);
            ++i;
            if (c == '\\' && i < text.size()) out.push_back(text[i++]);
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) && text[end] != '\0') ++end;
        const std::string token(text.substr(i, end - i));
        const double v = cLocale && isJsonNumber(token) ? strtod_l(token.c_str(), nullptr, cLocale) : 0;
        if (std::isinf(v)) {
            found.push_back({ordinal, v < 0});
            out.push_back('0');
        } else {
            out.append(token);
        }
        ++ordinal;
        i = end;
    }
    return out;
}

// DOM builder that refuses nesting deeper than kMaxJsonDepth before building it, and turns the
// listed number tokens into infinities (numbers outside the double range are numbers, not errors:
// the command reaches its handler, whose number reader refuses what is not finite).
class BoundedDomSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    BoundedDomSax(Json& root, const std::vector<Overflow>& overflows) : Base(root, false), overflows_(overflows) {}

    bool start_object(std::size_t n) { return ++depth_ <= kMaxJsonDepth && Base::start_object(n); }
    bool end_object() { --depth_; return Base::end_object(); }
    bool start_array(std::size_t n) { return ++depth_ <= kMaxJsonDepth && Base::start_array(n); }
    bool end_array() { --depth_; return Base::end_array(); }
    bool number_integer(Json::number_integer_t v) {
        return overflowed() ? infinity() : Base::number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        return overflowed() ? infinity() : Base::number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return overflowed() ? infinity() : Base::number_float(v, s);
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        if constexpr (std::is_base_of_v<nlohmann::detail::exception, Exception>) numberOverflow_ = ex.id == 406;
        return Base::parse_error(position, token, ex);
    }
    bool numberOverflow() const { return numberOverflow_; }

  private:
    bool overflowed() {
        const std::size_t ordinal = numbers_++;
        if (next_ < overflows_.size() && overflows_[next_].ordinal == ordinal) {
            negative_ = overflows_[next_++].negative;
            return true;
        }
        return false;
    }
    bool infinity() {
        const double inf = std::numeric_limits<double>::infinity();
        return Base::number_float(negative_ ? -inf : inf, {});
    }

    const std::vector<Overflow>& overflows_;
    std::size_t numbers_ = 0, next_ = 0;
    bool negative_ = false;
    bool numberOverflow_ = false;
    int depth_ = 0;
};

std::optional<Json> parseOnce(std::string_view utf8, const std::vector<Overflow>& overflows, bool& numberOverflow) {
    try {
        Json root;
        BoundedDomSax sax(root, overflows);
        const bool ok = Json::sax_parse(utf8.begin(), utf8.end(), &sax, nlohmann::detail::input_format_t::json,
                                        /*strict=*/true);
        numberOverflow = sax.numberOverflow();
        if (!ok || sax.is_errored() || root.is_discarded()) return std::nullopt;
        return root;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Json> parseBounded(std::string_view utf8) {
    bool numberOverflow = false;
    auto v = parseOnce(utf8, {}, numberOverflow);
    if (v || !numberOverflow) return v;
    // Rare: a number beyond the double range. Only then is the text scanned and copied.
    try {
        std::vector<Overflow> overflows;
        const std::string rewritten = rewriteOverflows(utf8, overflows);
        if (overflows.empty()) return std::nullopt;
        return parseOnce(rewritten, overflows, numberOverflow);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

JsonWriteResult writeJson(const Json& value) {
    JsonWriteResult result;
    try {
        std::string out;
        out.reserve(256);
        const JsonWriteError e = writeInto(out, value);
        result.error = e;
        switch (e) {
            case JsonWriteError::None: result.text = std::move(out); break;
            case JsonWriteError::Invalid: result.description = "value holds a non-finite number or a non-JSON type"; break;
            case JsonWriteError::EncodingFailed: result.description = "string is not valid UTF-8"; break;
            case JsonWriteError::SerializationFailed: break;
        }
    } catch (const std::exception& ex) {
        result.text.clear();
        result.error = JsonWriteError::SerializationFailed;
        result.description = ex.what();
    } catch (...) {
        result.text.clear();
        result.error = JsonWriteError::SerializationFailed;
        result.description = "unknown serialization failure";
    }
    // Invalid outranks an encoding fault found earlier in the walk: a non-finite number means
    // "not a JSON value" wherever it sits.
    if (result.error == JsonWriteError::EncodingFailed && !jsonIsFinite(value)) {
        result.error = JsonWriteError::Invalid;
        result.description = "value holds a non-finite number or a non-JSON type";
    }
    return result;
}

bool jsonIsFinite(const Json& value) {
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* v = pending.back();
        pending.pop_back();
        if (v->is_number_float()) {
            if (!std::isfinite(v->get_ref<const Json::number_float_t&>())) return false;
        } else if (v->is_object()) {
            for (const auto& [k, child] : v->get_ref<const Json::object_t&>()) pending.push_back(&child);
        } else if (v->is_array()) {
            for (const auto& child : v->get_ref<const Json::array_t&>()) pending.push_back(&child);
        }
    }
    return true;
}

std::optional<Json> parseJsonLine(std::string_view utf8) {
    auto v = parseBounded(utf8);
    if (v && !v->is_object() && !v->is_array()) return std::nullopt;
    return v;
}

std::optional<Json> parseJsonDocument(std::string_view utf8) { return parseBounded(utf8); }

}  // namespace norv
