// The JSON desktop description.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string_view>

#include "core/text.h"
#include "platform/linux/png_codec.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_language_model.h"
#include "platform/sim/sim_op_args.h"

namespace norv {

namespace {

// Thrown inside this file only; fromJson turns it into the error text.
struct DescError {
  std::string message;
};

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw DescError{path + ": " + what}; }

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

using simop::member;

void expectObject(const Json& j, const std::string& path) {
  if (!j.is_object()) fail(path, "expected an object");
}

// An object whose keys are all among `known`: a misspelled key would otherwise be skipped silently and
// its default taken. The error names the nearest known key, else all of them.
void expectObject(const Json& j, const std::string& path, std::initializer_list<std::string_view> known) {
  expectObject(j, path);
  for (auto& [k, v] : j.items())
    if (auto why = simop::unknownKey(k, known); !why.empty()) fail(join(path, k), why);
}

double number(const Json& j, const std::string& path, double min, double max) {
  if (!j.is_number()) fail(path, "expected a number");
  double v = j.get<double>();
  if (!std::isfinite(v) || v < min || v > max)
    fail(path, "expected a finite number from " + formatShortestDouble(min) + " to " + formatShortestDouble(max));
  return v;
}

std::int64_t integer(const Json& j, const std::string& path, double min, double max) {
  double v = number(j, path, min, max);
  if (v != std::floor(v)) fail(path, "expected a whole number");
  return static_cast<std::int64_t>(v);
}

std::string string(const Json& j, const std::string& path) {
  if (!j.is_string()) fail(path, "expected a string");
  return j.get<std::string>();
}

bool boolean(const Json& j, const std::string& path) {
  if (!j.is_boolean()) fail(path, "expected true or false");
  return j.get<bool>();
}

double optNumber(const Json& obj, const char* key, const std::string& path, double dflt, double min, double max) {
  auto m = member(obj, key);
  return m ? number(*m, join(path, key), min, max) : dflt;
}
bool optBool(const Json& obj, const char* key, const std::string& path, bool dflt) {
  auto m = member(obj, key);
  return m ? boolean(*m, join(path, key)) : dflt;
}
std::string optString(const Json& obj, const char* key, const std::string& path, std::string dflt = "") {
  auto m = member(obj, key);
  return m ? string(*m, join(path, key)) : dflt;
}

using simop::kCoord;
constexpr double kSeconds = 86400;

Rect rect(const Json& j, const std::string& path) {
  expectObject(j, path, {"x", "y", "width", "height"});
  for (const char* k : {"x", "y", "width", "height"})
    if (!member(j, k)) fail(join(path, k), "missing");
  return {number(j["x"], join(path, "x"), -kCoord, kCoord), number(j["y"], join(path, "y"), -kCoord, kCoord),
          number(j["width"], join(path, "width"), 0, kCoord), number(j["height"], join(path, "height"), 0, kCoord)};
}

Point point(const Json& j, const std::string& path) {
  expectObject(j, path, {"x", "y"});
  for (const char* k : {"x", "y"})
    if (!member(j, k)) fail(join(path, k), "missing");
  return {number(j["x"], join(path, "x"), -kCoord, kCoord), number(j["y"], join(path, "y"), -kCoord, kCoord)};
}

AXRange range(const Json& j, const std::string& path) {
  expectObject(j, path, {"location", "length"});
  for (const char* k : {"location", "length"})
    if (!member(j, k)) fail(join(path, k), "missing");
  return {integer(j["location"], join(path, "location"), 0, 1e12), integer(j["length"], join(path, "length"), 0, 1e12)};
}

AXError axError(const Json& j, const std::string& path) {
  return static_cast<AXError>(integer(j, path, -2147483648.0, 2147483647.0));
}

// Attribute values: booleans, numbers, strings, ranges, points, sizes, rects, arrays of these.
AXValue axValue(const Json& j, const std::string& path, int depth = 0) {
  if (depth > 16) fail(path, "nested too deeply");
  if (j.is_null()) return {};
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return static_cast<std::int64_t>(integer(j, path, -9e15, 9e15));
  if (j.is_number()) return number(j, path, -1e300, 1e300);
  if (j.is_string()) return toUtf16(j.get<std::string>());
  if (j.is_array()) {
    AXValueList list;
    for (std::size_t i = 0; i < j.size(); ++i) list.push_back(axValue(j[i], index(path, i), depth + 1));
    return list;
  }
  if (member(j, "location")) return range(j, path);
  if (member(j, "width") && member(j, "x")) return rect(j, path);
  if (member(j, "width")) {
    if (!member(j, "height")) fail(join(path, "height"), "missing");
    return Size{number(j["width"], join(path, "width"), 0, kCoord), number(j["height"], join(path, "height"), 0, kCoord)};
  }
  if (member(j, "x")) return point(j, path);
  fail(path, "unknown value shape");
}

SimReaction reaction(const Json& j, const std::string& path) {
  expectObject(j, path, {"latency", "ignore", "double", "intermediate", "nbsp", "normalize", "autocorrect"});
  SimReaction r;
  r.latency = optNumber(j, "latency", path, 0, 0, kSeconds);
  r.ignore = optBool(j, "ignore", path, false);
  r.twice = optBool(j, "double", path, false);
  r.intermediate = optNumber(j, "intermediate", path, 0, 0, kSeconds);
  r.nbsp = optBool(j, "nbsp", path, false);
  if (member(j, "normalize")) {
    std::string form = optString(j, "normalize", path);
    if (form != "nfc" && form != "nfd") fail(join(path, "normalize"), "expected \"nfc\" or \"nfd\"");
    r.normalize = form == "nfc" ? NormalForm::C : NormalForm::D;
  }
  if (auto a = member(j, "autocorrect")) {
    expectObject(*a, join(path, "autocorrect"));
    for (auto& [from, to] : a->items())
      r.autocorrect.emplace_back(toUtf16(from), toUtf16(string(to, join(join(path, "autocorrect"), from))));
  }
  return r;
}

}  // namespace

struct SimDescriptionLoader {
  SimDesktop& d;
  std::string imageDir;  // relative screen images are found here

  // The absolute path of a screen's picture, checked now so that a wrong one stops start-up with its
  // key, not the first capture.
  std::string screenImage(const Json& j, const std::string& path) {
    std::string image = string(j, path);
    if (image.empty()) fail(path, "expected the path of a PNG file");
    std::filesystem::path resolved(image);
    if (resolved.is_relative()) {
      std::error_code ec;
      std::filesystem::path base = imageDir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(imageDir);
      if (ec) fail(path, image + ": the working directory is unknown (" + ec.message() + ")");
      resolved = base / resolved;
    }
    const std::string file = resolved.lexically_normal().string();
    auto probe = probePngFile(file);
    if (auto* why = std::get_if<std::string>(&probe)) fail(path, file + ": " + *why);
    return file;
  }

  // Attributes naming another element by its ref, resolved once the app is loaded.
  struct RefAttribute {
    std::shared_ptr<SimElement> element;
    std::string name, ref, path;
  };
  std::vector<RefAttribute> refAttributes;

  void setRef(SimApp& app, SimElement& e, const Json& j, const std::string& path) {
    auto m = member(j, "ref");
    if (!m) return;
    std::string ref = string(*m, join(path, "ref"));
    if (ref.empty()) fail(join(path, "ref"), "must not be empty");
    if (d.findRef(app.pid, ref)) fail(join(path, "ref"), "another element of this application has this ref");
    e.ref = ref;
  }

  void resolveRefs(SimApp& app) {
    for (auto& r : refAttributes) {
      auto target = d.findRef(app.pid, r.ref);
      if (!target) fail(r.path, "no element of this application has the ref \"" + r.ref + "\"");
      r.element->attributes[r.name] = d.handle(target);
    }
    refAttributes.clear();
  }

  void element(SimApp& app, const std::shared_ptr<SimElement>& parent, const Json& j, const std::string& path,
               int depth) {
    expectObject(j, path, {"role", "value", "selection", "focused", "frame", "attributes", "ref", "parameterized",
                           "settable", "errors", "writeErrors", "actions", "latency", "timeout", "children",
                           "boundsForRange", "webText"});
    if (depth > 64) fail(path, "nested too deeply");
    std::string role = optString(j, "role", path, "AXGroup");
    Rect frame = member(j, "frame") ? rect(j["frame"], join(path, "frame")) : Rect{};
    std::shared_ptr<SimElement> e;
    bool text = member(j, "value") && j["value"].is_string();
    if (text || role == "AXTextArea" || role == "AXTextField") {
      e = d.addTextArea(app, parent, toUtf16(optString(j, "value", path)), frame, role);
      if (auto s = member(j, "selection")) e->selection = range(*s, join(path, "selection"));
      if (e->selection.location + e->selection.length > static_cast<std::int64_t>(e->text.size()))
        fail(join(path, "selection"), "runs past the end of the value");
    } else {
      e = d.newElement(app, role, parent);
      e->frame = frame;
      if (auto v = member(j, "value")) e->attributes["AXValue"] = axValue(*v, join(path, "value"));
    }
    if (auto a = member(j, "attributes")) {
      expectObject(*a, join(path, "attributes"));
      for (auto& [k, v] : a->items()) {
        std::string p = join(join(path, "attributes"), k);
        if (v.is_object() && v.size() == 1 && member(v, "ref")) refAttributes.push_back({e, k, string(v["ref"], join(p, "ref")), p});
        else e->attributes[k] = axValue(v, p);
      }
    }
    if (auto s = member(j, "settable")) {
      if (!s->is_array()) fail(join(path, "settable"), "expected an array of attribute names");
      e->settable.clear();
      for (std::size_t i = 0; i < s->size(); ++i) e->settable.insert(string((*s)[i], index(join(path, "settable"), i)));
    }
    for (auto [key, target] : {std::pair{"errors", &e->readErrors}, std::pair{"writeErrors", &e->writeErrors}}) {
      if (auto m = member(j, key)) {
        expectObject(*m, join(path, key));
        for (auto& [k, v] : m->items()) (*target)[k] = axError(v, join(join(path, key), k));
      }
    }
    if (auto pn = member(j, "parameterized")) {
      if (!pn->is_array()) fail(join(path, "parameterized"), "expected an array of attribute names");
      e->parameterizedNames.emplace();
      for (std::size_t i = 0; i < pn->size(); ++i)
        e->parameterizedNames->push_back(string((*pn)[i], index(join(path, "parameterized"), i)));
    }
    if (auto a = member(j, "actions")) {
      if (!a->is_array()) fail(join(path, "actions"), "expected an array of action names");
      for (std::size_t i = 0; i < a->size(); ++i) e->actions.push_back(string((*a)[i], index(join(path, "actions"), i)));
    }
    e->latency = optNumber(j, "latency", path, 0, 0, kSeconds);
    if (member(j, "timeout")) e->messagingTimeout = optNumber(j, "timeout", path, 0, 0, kSeconds);
    if (optBool(j, "focused", path, false)) app.focused = e;
    setRef(app, *e, j, path);
    if (auto w = member(j, "webText")) {
      std::string wp = join(path, "webText");
      if (!e->isText) fail(wp, "needs a text element");
      if (member(j, "children")) fail(join(path, "children"), "web text makes its own children");
      expectObject(*w, wp, {"locked", "leafBounds", "recreateAll", "leaves", "spans"});
      SimWebText web;
      auto texts = [&](const char* key, std::vector<std::u16string>& out) {
        auto l = member(*w, key);
        if (!l) return;
        if (!l->is_array()) fail(join(wp, key), "expected an array of texts");
        for (std::size_t i = 0; i < l->size(); ++i) {
          std::string text = string((*l)[i], index(join(wp, key), i));
          if (text.empty()) fail(index(join(wp, key), i), "must not be empty");
          out.push_back(toUtf16(text));
        }
      };
      texts("locked", web.locked);
      texts("spans", web.spans);
      if (auto l = member(*w, "leaves")) {
        const std::string shape = string(*l, join(wp, "leaves"));
        if (shape != "lines" && shape != "nodes") fail(join(wp, "leaves"), "expected \"lines\" or \"nodes\"");
        web.leafPerNode = shape == "nodes";
      }
      web.leafBounds = optBool(*w, "leafBounds", wp, true);
      web.recreateAll = optBool(*w, "recreateAll", wp, false);
      d.makeWebText(e, std::move(web));
    }
    if (auto b = member(j, "boundsForRange")) {
      std::string bp = join(path, "boundsForRange");
      if (!e->isText) fail(bp, "needs a text element");
      static const std::map<std::string, SimBoundsAnswer> answers{{"layout", SimBoundsAnswer::Layout},
                                                                  {"zero", SimBoundsAnswer::Zero},
                                                                  {"fail", SimBoundsAnswer::Fail},
                                                                  {"missing", SimBoundsAnswer::Missing}};
      auto it = answers.find(string(*b, bp));
      if (it == answers.end()) fail(bp, "expected \"layout\", \"zero\", \"fail\" or \"missing\"");
      e->boundsAnswer = it->second;
    }
    if (auto c = member(j, "children")) {
      if (!c->is_array()) fail(join(path, "children"), "expected an array of elements");
      for (std::size_t i = 0; i < c->size(); ++i) element(app, e, (*c)[i], index(join(path, "children"), i), depth + 1);
    }
  }

  void appFrom(const Json& j, const std::string& path) {
    expectObject(j, path, {"pid", "bundleId", "name", "bundlePath", "files", "copiesHtml", "observerError",
                           "focusReported", "focusError", "webSwitch", "latency", "activation", "open",
                           "reactions", "menus", "windows"});
    if (!member(j, "pid")) fail(join(path, "pid"), "missing");
    auto pid = static_cast<std::int32_t>(integer(j["pid"], join(path, "pid"), 1, 2147483647.0));
    if (d.app(pid)) fail(join(path, "pid"), "another application has this pid");
    SimApp& app = d.addApp(pid, optString(j, "bundleId", path), optString(j, "name", path),
                           optString(j, "bundlePath", path));
    if (auto f = member(j, "files")) {
      if (!f->is_array()) fail(join(path, "files"), "expected an array of paths");
      if (app.bundlePath.empty()) fail(join(path, "files"), "needs a bundlePath");
      for (std::size_t i = 0; i < f->size(); ++i)
        d.files.add(app.bundlePath + "/" + string((*f)[i], index(join(path, "files"), i)));
    }
    app.copiesHtml = optBool(j, "copiesHtml", path, false);
    if (auto o = member(j, "observerError")) app.observerError = axError(*o, join(path, "observerError"));
    if (!optBool(j, "focusReported", path, true)) app.focusError = AXErr::NoValue;
    if (auto f = member(j, "focusError")) app.focusError = axError(*f, join(path, "focusError"));
    if (auto w = member(j, "webSwitch")) {
      app.webSwitch = string(*w, join(path, "webSwitch"));
      if (app.webSwitch != "AXManualAccessibility" && app.webSwitch != "AXEnhancedUserInterface")
        fail(join(path, "webSwitch"), "expected \"AXManualAccessibility\" or \"AXEnhancedUserInterface\"");
    }
    app.latency = optNumber(j, "latency", path, 0, 0, kSeconds);
    if (auto a = member(j, "activation")) {
      std::string p = join(path, "activation");
      expectObject(*a, p, {"accepts", "delay"});
      app.activationAccepted = optBool(*a, "accepts", p, true);
      app.activationDelay = optNumber(*a, "delay", p, 0, 0, kSeconds);
    }
    if (auto o = member(j, "open")) {
      std::string p = join(path, "open");
      expectObject(*o, p, {"succeeds", "bringsToFront", "delay", "error"});
      app.openSucceeds = optBool(*o, "succeeds", p, true);
      app.openBringsToFront = optBool(*o, "bringsToFront", p, true);
      app.openDelay = optNumber(*o, "delay", p, 0, 0, kSeconds);
      app.openError = optString(*o, "error", p, app.openError);
    }
    if (auto r = member(j, "reactions")) {
      std::string p = join(path, "reactions");
      expectObject(*r, p);
      for (auto& [kind, v] : r->items()) {
        static const std::set<std::string> kinds{"copy", "paste", "delete", "type", "setSelectedText", "select"};
        if (!kinds.count(kind)) fail(join(p, kind), "unknown reaction (copy, paste, delete, type, setSelectedText, select)");
        app.reactions[kind] = reaction(v, join(p, kind));
      }
    }
    if (auto m = member(j, "menus")) {
      std::string p = join(path, "menus");
      if (!m->is_array()) fail(p, "expected an array of menus");
      for (std::size_t i = 0; i < m->size(); ++i) {
        std::string mp = index(p, i);
        expectObject((*m)[i], mp, {"title", "items"});
        auto menu = d.addMenu(app, optString((*m)[i], "title", mp));
        if (auto items = member((*m)[i], "items")) {
          if (!items->is_array()) fail(join(mp, "items"), "expected an array of menu items");
          for (std::size_t k = 0; k < items->size(); ++k) {
            std::string ip = index(join(mp, "items"), k);
            const Json& it = (*items)[k];
            expectObject(it, ip, {"title", "cmdChar", "modifiers", "enabled", "command", "errors"});
            std::string command = optString(it, "command", ip);
            if (!command.empty() && command != "copy" && command != "paste" && command != "delete")
              fail(join(ip, "command"), "expected \"copy\", \"paste\" or \"delete\"");
            auto item = d.addMenuItem(app, menu, optString(it, "title", ip), optString(it, "cmdChar", ip),
                                      member(it, "modifiers") ? integer(it["modifiers"], join(ip, "modifiers"), 0, 255) : 0,
                                      command, optBool(it, "enabled", ip, true));
            if (auto e = member(it, "errors")) {
              expectObject(*e, join(ip, "errors"));
              for (auto& [k2, v] : e->items()) item->readErrors[k2] = axError(v, join(join(ip, "errors"), k2));
            }
          }
        }
      }
    }
    if (auto w = member(j, "windows")) {
      std::string p = join(path, "windows");
      if (!w->is_array()) fail(p, "expected an array of windows");
      for (std::size_t i = 0; i < w->size(); ++i) {
        std::string wp = index(p, i);
        const Json& wj = (*w)[i];
        expectObject(wj, wp, {"title", "number", "frame", "main", "focused", "subrole", "ref", "elements"});
        Rect frame = member(wj, "frame") ? rect(wj["frame"], join(wp, "frame")) : Rect{0, 0, 800, 600};
        auto win = d.addWindow(app, optString(wj, "title", wp), frame, optBool(wj, "main", wp, i == 0));
        win->attributes["AXFocused"] = optBool(wj, "focused", wp, i == 0);
        if (auto n = member(wj, "number")) win->windowNumber = integer(*n, join(wp, "number"), 0, 2147483647.0);
        if (auto sr = member(wj, "subrole")) win->attributes["AXSubrole"] = toUtf16(string(*sr, join(wp, "subrole")));
        setRef(app, *win, wj, wp);
        if (auto e = member(wj, "elements")) {
          if (!e->is_array()) fail(join(wp, "elements"), "expected an array of elements");
          for (std::size_t k = 0; k < e->size(); ++k) element(app, win, (*e)[k], index(join(wp, "elements"), k), 0);
        }
      }
    }
    resolveRefs(app);
  }

  void load(const Json& j) {
    expectObject(j, "description");
    expectObject(j, "", {"trusted", "tapCreatable", "messagingTimeout", "observerPid", "hostPid", "keyboard",
                         "screens", "mainScreen", "screenCapture", "pointer", "pasteboard", "files", "apps", "front",
                         "languageModel"});
    d.trusted = optBool(j, "trusted", "", true);
    d.tapCreatable = optBool(j, "tapCreatable", "", true);
    d.globalMessagingTimeout = optNumber(j, "messagingTimeout", "", 6, 0.001, kSeconds);
    if (auto p = member(j, "observerPid")) d.observerPID = static_cast<std::int32_t>(integer(*p, "observerPid", 1, 2147483647.0));
    if (auto p = member(j, "hostPid")) d.hostPID = static_cast<std::int32_t>(integer(*p, "hostPid", 0, 2147483647.0));
    if (auto k = member(j, "keyboard")) {
      expectObject(*k, "keyboard", {"layout", "type"});
      std::string layout = optString(*k, "layout", "keyboard", "us");
      if (layout == "none") d.keyboards.current = nullptr;
      else if (!(d.keyboards.current = SimKeyLayout::named(layout)))
        fail("keyboard.layout", "expected \"us\", \"dvorak\", \"dvorak-qwerty\" or \"none\"");
      if (auto t = member(*k, "type")) d.keyboards.type = static_cast<std::uint32_t>(integer(*t, "keyboard.type", 0, 65535));
    }
    if (auto s = member(j, "screens")) {
      if (!s->is_array()) fail("screens", "expected an array of screens");
      for (std::size_t i = 0; i < s->size(); ++i) {
        std::string p = index("screens", i);
        expectObject((*s)[i], p, {"frame", "image", "visibleFrame"});
        if (!member((*s)[i], "frame")) fail(join(p, "frame"), "missing");
        const Rect frame = rect((*s)[i]["frame"], join(p, "frame"));
        auto image = member((*s)[i], "image");
        d.screens.push_back({frame, image ? screenImage(*image, join(p, "image")) : std::string(), {}});
        if (auto v = member((*s)[i], "visibleFrame")) d.screens.back().visibleFrame = rect(*v, join(p, "visibleFrame"));
      }
    }
    if (auto m = member(j, "mainScreen"))
      d.mainScreenIndex = static_cast<std::size_t>(integer(*m, "mainScreen", 0, std::max<double>(0, double(d.screens.size()) - 1)));
    if (auto c = member(j, "screenCapture")) {
      expectObject(*c, "screenCapture", {"granted", "grantOnRequest"});
      d.screenCapture.granted = optBool(*c, "granted", "screenCapture", false);
      d.screenCapture.grantOnRequest = optBool(*c, "grantOnRequest", "screenCapture", false);
    }
    if (auto p = member(j, "pointer")) d.pointer_ = point(*p, "pointer");
    if (auto pb = member(j, "pasteboard")) pasteboardFrom(*pb);
    if (auto f = member(j, "files")) {
      if (!f->is_array()) fail("files", "expected an array of paths");
      for (std::size_t i = 0; i < f->size(); ++i) {
        std::string file = string((*f)[i], index("files", i));
        if (file.empty() || file[0] != '/') fail(index("files", i), "expected an absolute path");
        d.files.add(file);
      }
    }
    if (auto a = member(j, "apps")) {
      if (!a->is_array()) fail("apps", "expected an array of applications");
      for (std::size_t i = 0; i < a->size(); ++i) appFrom((*a)[i], index("apps", i));
    }
    if (auto m = member(j, "languageModel")) {
      std::string error;
      if (!(d.languageModel = SimLanguageModel::fromJson(d.loop(), *m, error))) throw DescError{error};
    }
    if (auto f = member(j, "front")) {
      auto pid = static_cast<std::int32_t>(integer(*f, "front", 0, 2147483647.0));
      if (pid != 0 && !d.app(pid)) fail("front", "no application has this pid");
      d.frontPID_ = pid;
    }
  }

  void pasteboardFrom(const Json& pb) {
    expectObject(pb, "pasteboard", {"items", "failingTypes", "accessBehavior"});
    if (auto items = member(pb, "items")) {
      if (!items->is_array()) fail("pasteboard.items", "expected an array of items");
      std::vector<PasteboardItem> list;
      for (std::size_t i = 0; i < items->size(); ++i) {
        std::string p = index("pasteboard.items", i);
        expectObject((*items)[i], p);
        PasteboardItem item;
        for (auto& [type, bytes] : (*items)[i].items()) item.entries.emplace_back(type, string(bytes, join(p, type)));
        list.push_back(std::move(item));
      }
      d.pasteboard.clearContents();
      d.pasteboard.writeItems(list);
    }
    if (auto f = member(pb, "failingTypes")) {
      if (!f->is_array()) fail("pasteboard.failingTypes", "expected an array of types");
      for (std::size_t i = 0; i < f->size(); ++i)
        d.pasteboard.failingTypes.insert(string((*f)[i], index("pasteboard.failingTypes", i)));
    }
    if (auto a = member(pb, "accessBehavior"))
      d.pasteboard.setAccessBehavior(static_cast<int>(integer(*a, "pasteboard.accessBehavior", -1000, 1000)));
  }
};

std::shared_ptr<SimDesktop> SimDesktop::fromJson(EventLoop& loop, const Json& description, std::string& error,
                                                 const std::string& imageDir) {
  auto d = create(loop);
  try {
    SimDescriptionLoader{*d, imageDir, {}}.load(description);
  } catch (const DescError& e) {
    error = e.message;
    return nullptr;
  } catch (const std::exception& e) {
    error = std::string("description: ") + e.what();
    return nullptr;
  }
  if (d->screens.empty()) d->screens.push_back({{0, 0, 1440, 900}, "", {}});
  return d;
}

namespace {

// Where the first syntax error of a JSON text is: its byte offset (from 0), line and column, and what
// was wrong; empty when the text parses (then it failed for its depth).
std::string jsonSyntaxError(const std::string& text) {
  struct Sax : nlohmann::json_sax<Json> {
    std::string where;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
      std::string detail = e.what();  // "[json.exception.parse_error.101] parse error at line 2, column 10: ..."
      const auto at = detail.find("parse error at ");
      if (at != std::string::npos) detail = detail.substr(at + 15);
      where = "at byte " + std::to_string(position > 0 ? position - 1 : 0) + ", " + detail;
      return false;
    }
  } sax;
  try {
    Json::sax_parse(text, &sax);
  } catch (...) {
  }
  return sax.where;
}

}  // namespace

std::shared_ptr<SimDesktop> SimDesktop::fromFile(EventLoop& loop, const std::string& path, std::string& error) {
  constexpr std::size_t kMaxBytes = 16 << 20;
  // A relative path is found from the working directory, which may not be the one the user thinks
  // of (a script may change it), so messages name the file that was tried.
  std::string shown = path;
  if (std::error_code ec; std::filesystem::path(path).is_relative()) {
    auto tried = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (!ec) shown = path + " (" + tried.lexically_normal().string() + ")";
  }
  const std::string what = "the desktop description " + shown;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + what + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = what + " is a directory; name a JSON file";
    return nullptr;
  }
  // Read to the end, not by its size, so that a pipe works too.
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + what + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxBytes) {
      ::close(fd);
      error = what + " is larger than 16 MB";
      return nullptr;
    }
  }
  ::close(fd);
  // Screen images named relative to the file are found beside it, wherever the process was started.
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(std::filesystem::path(path), ec).parent_path();
  return fromText(loop, text, shown, error, ec ? std::string() : dir.string());
}

std::shared_ptr<SimDesktop> SimDesktop::fromText(EventLoop& loop, std::string_view text, const std::string& name,
                                                 std::string& error, const std::string& imageDir) {
  const std::string clean = sanitizeUtf8(text);
  auto json = parseJsonDocument(clean);
  if (!json) {
    std::string why = jsonSyntaxError(clean);
    error = "the desktop description " + name + " is not valid JSON: " + (why.empty() ? "nested too deeply" : why);
    return nullptr;
  }
  auto d = fromJson(loop, *json, error, imageDir);
  if (!d) error = "the desktop description " + name + ": " + error;
  return d;
}

std::shared_ptr<SimDesktop> SimDesktop::fromEnvironment(EventLoop& loop, std::string& error) {
  const char* path = std::getenv("NORV_OBSERVER_DESKTOP");
  if (!path || !*path) return demo(loop);
  return fromFile(loop, path, error);
}

}  // namespace norv
