#include "platform/sim/sim_op_args.h"

#include <cmath>
#include <stdexcept>

#include "core/text.h"

namespace norv::simop {

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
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
