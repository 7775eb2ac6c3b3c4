#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norv {

using Json = nlohmann::json;

enum class JsonWriteError { None, Invalid, SerializationFailed, EncodingFailed };

struct JsonWriteResult {
    std::string text;
    JsonWriteError error = JsonWriteError::None;
    std::string description;
    bool ok() const { return error == JsonWriteError::None; }
};

// The one wire form: compact, keys sorted at every depth (std::map byte order), "/" as "\/",
// non-ASCII as raw UTF-8, control chars as \b \f \n \r \t or \u00XX.
// Invalid: a NaN/infinite number (or a binary/discarded value) anywhere; nothing is written.
// EncodingFailed: a string or key that is not valid UTF-8.
// Doubles: whole values without ".0" (-0 as "0"), otherwise the shortest form that reads back
// the same; plain notation for magnitudes in [1e-6, 1e21), exponent form ("1e+21", "1e-07") outside.
// Never throws.
JsonWriteResult writeJson(const Json& value);

// False when any nested number is NaN or infinite.
bool jsonIsFinite(const Json& value);

constexpr int kMaxJsonDepth = 512;

// Strict line reader: top level must be an object or an array, nesting deeper than
// kMaxJsonDepth fails, trailing garbage fails. A number beyond the double range reads as an
// infinite double (its handler refuses it); the escape of a lone surrogate reads as U+FFFD.
// Never throws; never recurses on input depth.
std::optional<Json> parseJsonLine(std::string_view utf8);

struct JsonLineRead {
    std::optional<Json> value;  // as parseJsonLine gives it
    // Well-formed JSON nested deeper than kMaxJsonDepth; nothing of it is kept but, when the top
    // level is an object, its "type" member if that is a string.
    bool tooDeep = false;
    std::optional<std::string> commandType;
    bool cut = false;  // a list named by the cuts had elements past its `keep`
};

// A list shortened while it is read, so that a huge one never stands in memory whole: the array at
// `path` (keys from the top-level object; "*" is every element of an array) keeps its first `keep`
// elements. The rest are still read (a malformed or too deep one fails the line as ever) but not
// built; when one of them is not of type `element`, one null follows the kept elements, so a reader
// that takes the list only when every element is of that type still refuses it.
struct JsonListCut {
    std::vector<std::string> path;
    std::size_t keep = 0;
    Json::value_t element = Json::value_t::object;
};

// At most 8 cuts, each path at most 7 deep; further ones are not applied.
JsonLineRead readJsonLine(std::string_view utf8, std::span<const JsonListCut> cuts = {});

// Same as parseJsonLine, but any top-level value is allowed.
std::optional<Json> parseJsonDocument(std::string_view utf8);

}  // namespace norv
