#include "platform/sim/sim_op_args.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace norv::simop {

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string unknownKey(std::string_view key, std::initializer_list<std::string_view> known) {
  if (std::find(known.begin(), known.end(), key) != known.end()) return {};
  if (const std::string nearest = nearestWord(key, known); !nearest.empty())
    return "unknown key (did you mean " + nearest + "?)";
  std::string list;
  for (auto name : known) list += (list.empty() ? "" : ", ") + std::string(name);
  return "unknown key (" + list + ")";
}

void bad(const std::string& message) { throw std::runtime_error(message); }

std::optional<double> optionalNumber(const Json& cmd, const char* key, double min, double max) {
  auto m = member(cmd, key);
  if (!m) return std::nullopt;
  if (!m->is_number()) bad(std::string("\"") + key + "\" must be a number");
  double v = m->get<double>();
  if (!std::isfinite(v) || v < min || v > max)
    bad(std::string("\"") + key + "\" must be a finite number from " + formatShortestDouble(min) + " to " +
        formatShortestDouble(max));
  return v;
}

double number(const Json& cmd, const char* key, double min, double max, std::optional<double> dflt) {
  if (auto v = optionalNumber(cmd, key, min, max)) return *v;
  if (dflt) return *dflt;
  bad(std::string("\"") + key + "\" is missing");
}

Json failure(const std::string& message) { return Json{{"ok", false}, {"error", message}}; }

}  // namespace norv::simop
