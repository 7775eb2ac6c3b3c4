#include "core/json.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <locale.h>
#include <span>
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

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UTF-16 unit of a "\uXXXX" escape starting at `at`; -1 when there is none.
long escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        if (!isHex(text[k])) return -1;
        const char c = text[k];
        unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// Rewrites each number token that overflows a double as "0" and lists it, and each escape of a lone
// surrogate as "\ufffd" (what a host writes when it cuts a string inside a character). A scan that
// only tells strings from the rest is enough: the rewritten text is parsed strictly again, so a
// malformed document still fails. `changed` tells whether anything was rewritten.
std::string repairText(std::string_view text, std::vector<Overflow>& found, bool& changed) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string out;
    out.reserve(text.size());
    std::size_t ordinal = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            if (const long unit = escapedUnit(text, i); unit >= 0xD800 && unit <= 0xDFFF) {
                const long next = unit <= 0xDBFF ? escapedUnit(text, i + 6) : -1;
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    out.append(text.substr(i, 12));
                    i += 12;
                } else {
                    out.append("\\ufffd");
                    changed = true;
                    i += 6;
                }
                continue;
            }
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
            changed = true;
        } else {
            out.append(token);
        }
        ++ordinal;
        i = end;
    }
    return out;
}

// DOM builder that stops building past kMaxJsonDepth, and turns the listed number tokens into
// infinities (numbers outside the double range are numbers, not errors: the command reaches its
// handler, whose number reader refuses what is not finite). Past the depth limit it builds nothing
// more but reads on, so that a well-formed line too deep to take is still known for one, with the
// top-level object's string "type" when it has one. The elements of a cut list past its `keep` are
// read the same way, without being built.
class BoundedDomSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    BoundedDomSax(Json& root, const std::vector<Overflow>& overflows, std::span<const JsonListCut> cuts)
        : Base(root, false), overflows_(overflows), cuts_(cuts.subspan(0, std::min<std::size_t>(cuts.size(), 8))) {}

    bool null() { return value(nullptr) || element(Json::value_t::null) || Base::null(); }
    bool boolean(bool v) { return value(nullptr) || element(Json::value_t::boolean) || Base::boolean(v); }
    bool string(Json::string_t& v) { return value(&v) || element(Json::value_t::string) || Base::string(v); }
    bool binary(Json::binary_t& v) { return value(nullptr) || element(Json::value_t::binary) || Base::binary(v); }
    bool number_integer(Json::number_integer_t v) {
        if (value(nullptr) || element(Json::value_t::number_integer)) return skipNumber();
        return overflowed() ? infinity() : Base::number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        if (value(nullptr) || element(Json::value_t::number_unsigned)) return skipNumber();
        return overflowed() ? infinity() : Base::number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        if (value(nullptr) || element(Json::value_t::number_float)) return skipNumber();
        return overflowed() ? infinity() : Base::number_float(v, s);
    }
    bool start_object(std::size_t n) {
        if (depth_ == 0) topObject_ = true;
        const bool skipped = element(Json::value_t::object);
        if (open(skipped)) return true;
        push(false, depth_ == 1 ? rootMask() : childMask_);
        return Base::start_object(n);
    }
    bool key(Json::string_t& k) {
        if (depth_ == 1) typeKey_ = k == "type";
        if (tooDeep_ || skipFrom_) return true;
        if (!frames_.empty()) childMask_ = advance(frames_.back().at, k);
        return Base::key(k);
    }
    bool end_object() { return close() || Base::end_object(); }
    bool start_array(std::size_t n) {
        const bool skipped = element(Json::value_t::array);
        if (open(skipped)) return true;
        push(true, depth_ == 1 ? 0 : childMask_);
        return Base::start_array(n);
    }
    bool end_array() {
        if (tooDeep_ || skipFrom_) return close();
        const bool stray = !frames_.empty() && frames_.back().stray;
        close();
        if (stray && !Base::null()) return false;
        return Base::end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
        if constexpr (std::is_base_of_v<nlohmann::detail::exception, Exception>) {
            numberOverflow_ = ex.id == 406;
            loneSurrogate_ = ex.id == 101 && std::strstr(ex.what(), "surrogate");
        }
        return Base::parse_error(position, token, ex);
    }
    bool numberOverflow() const { return numberOverflow_; }
    bool loneSurrogate() const { return loneSurrogate_; }
    bool tooDeep() const { return tooDeep_; }
    bool cut() const { return cut_; }
    // The top-level object's last "type" member when that is a string (as the built object would hold).
    const std::optional<std::string>& topType() const { return topType_; }
    bool topObject() const { return topObject_; }

  private:
    // An open container that is built. `at` has bit 8 * c + p when the container stands at step p of
    // cut c's path.
    struct Frame {
        bool array = false;
        std::uint64_t at = 0;
        const JsonListCut* cut = nullptr;  // this array is that cut's list
        std::size_t count = 0;             // its elements so far
        bool stray = false;                // one past `keep` was not of the cut's element type
    };

    // Notes a value; true when it is past the depth limit and so not built.
    bool value(const Json::string_t* text) {
        if (depth_ == 1 && typeKey_) {
            topType_ = text ? std::optional<std::string>(*text) : std::nullopt;
            typeKey_ = false;
        }
        return tooDeep_;
    }
    // Counts a value in the array it stands in; true when it is not built (inside a skipped element,
    // or past a cut list's `keep`). An array's elements stand one step further along "*" paths.
    bool element(Json::value_t type) {
        if (skipFrom_) return true;
        if (frames_.empty() || !frames_.back().array) return false;
        Frame& in = frames_.back();
        childMask_ = advance(in.at, "*");
        if (!in.cut || in.count++ < in.cut->keep) return false;
        cut_ = true;
        if (type != in.cut->element) in.stray = true;
        return true;
    }
    // Opens a container; true when it is not built. A skipped one is skipped with all it holds.
    bool open(bool skipped) {
        value(nullptr);
        if (++depth_ > kMaxJsonDepth) tooDeep_ = true;
        if (skipped && !skipFrom_) skipFrom_ = depth_;
        return tooDeep_ || skipFrom_;
    }
    // Closes a container; true when it was not built.
    bool close() {
        if (skipFrom_ == depth_) {
            skipFrom_ = 0;
            --depth_;
            return true;
        }
        --depth_;
        if (tooDeep_ || skipFrom_) return true;
        if (!frames_.empty()) frames_.pop_back();
        return false;
    }
    std::uint64_t rootMask() const {
        std::uint64_t mask = 0;
        for (std::size_t c = 0; c < cuts_.size(); ++c) mask |= std::uint64_t{1} << (8 * c);
        return mask;
    }
    // The steps of `mask` that `step` moves one further.
    std::uint64_t advance(std::uint64_t mask, std::string_view step) const {
        std::uint64_t next = 0;
        for (std::size_t c = 0; c < cuts_.size() && mask; ++c) {
            const auto& path = cuts_[c].path;
            for (std::size_t p = 0; p < path.size() && p < 7; ++p)
                if ((mask >> (8 * c + p) & 1) && path[p] == step) next |= std::uint64_t{1} << (8 * c + p + 1);
        }
        return next;
    }
    void push(bool array, std::uint64_t at) {
        Frame frame{array, at, nullptr, 0, false};
        if (array)
            for (std::size_t c = 0; c < cuts_.size() && at; ++c)
                if (cuts_[c].path.size() < 8 && (at >> (8 * c + cuts_[c].path.size()) & 1)) frame.cut = &cuts_[c];
        frames_.push_back(frame);
    }
    bool skipNumber() {
        ++numbers_;  // the listed overflows count every number token
        while (next_ < overflows_.size() && overflows_[next_].ordinal < numbers_) ++next_;
        return true;
    }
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
    std::span<const JsonListCut> cuts_;
    std::vector<Frame> frames_;
    std::uint64_t childMask_ = 0;  // where the next container stands on the cuts' paths
    std::size_t numbers_ = 0, next_ = 0;
    bool negative_ = false;
    bool numberOverflow_ = false;
    bool loneSurrogate_ = false;
    int depth_ = 0;
    int skipFrom_ = 0;  // the depth of the skipped element being read; 0: none
    bool tooDeep_ = false;
    bool cut_ = false;
    bool topObject_ = false;
    bool typeKey_ = false;
    std::optional<std::string> topType_;
};

struct ParseOutcome {
    std::optional<Json> value;
    bool repairable = false;  // a number beyond the double range, or a lone surrogate escape
    bool tooDeep = false;
    std::optional<std::string> commandType;
    bool cut = false;
};

ParseOutcome parseOnce(std::string_view utf8, const std::vector<Overflow>& overflows,
                       std::span<const JsonListCut> cuts) {
    ParseOutcome outcome;
    try {
        Json root;
        BoundedDomSax sax(root, overflows, cuts);
        const bool ok = Json::sax_parse(utf8.begin(), utf8.end(), &sax, nlohmann::detail::input_format_t::json,
                                        /*strict=*/true);
        outcome.repairable = sax.numberOverflow() || sax.loneSurrogate();
        outcome.cut = sax.cut();
        if (ok && sax.tooDeep()) {
            outcome.tooDeep = true;
            if (sax.topObject()) outcome.commandType = sax.topType();
        } else if (ok && !sax.is_errored() && !root.is_discarded()) {
            outcome.value = std::move(root);
        }
    } catch (...) {
    }
    return outcome;
}

ParseOutcome parseBounded(std::string_view utf8, std::span<const JsonListCut> cuts = {}) {
    ParseOutcome outcome = parseOnce(utf8, {}, cuts);
    if (!outcome.repairable) return outcome;
    // Rare: only then is the text scanned and copied.
    try {
        std::vector<Overflow> overflows;
        bool changed = false;
        const std::string repaired = repairText(utf8, overflows, changed);
        if (changed) return parseOnce(repaired, overflows, cuts);
    } catch (...) {
    }
    return {};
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

JsonLineRead readJsonLine(std::string_view utf8, std::span<const JsonListCut> cuts) {
    ParseOutcome outcome = parseBounded(utf8, cuts);
    JsonLineRead read;
    if (outcome.value && (outcome.value->is_object() || outcome.value->is_array())) read.value = std::move(outcome.value);
    read.tooDeep = outcome.tooDeep;
    read.commandType = std::move(outcome.commandType);
    read.cut = outcome.cut;
    return read;
}

std::optional<Json> parseJsonLine(std::string_view utf8) { return readJsonLine(utf8).value; }

std::optional<Json> parseJsonDocument(std::string_view utf8) { return parseBounded(utf8).value; }

}  // namespace norv
