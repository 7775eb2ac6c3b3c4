// The JSON desktop description and the built-in demo desktop.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "platform/sim/sim_desktop.h"

namespace norv {

namespace {

// Thrown inside this file only; fromJson turns it into the error text.
struct DescError {
  std::string message;
};

[[noreturn]] void fail(const std::string& path, const std::string& what) { throw DescError{path + ": " + what}; }

std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

void expectObject(const Json& j, const std::string& path) {
  if (!j.is_object()) fail(path, "expected an object");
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

constexpr double kCoord = 1e7;
constexpr double kSeconds = 86400;

Rect rect(const Json& j, const std::string& path) {
  expectObject(j, path);
  for (const char* k : {"x", "y", "width", "height"})
    if (!member(j, k)) fail(join(path, k), "missing");
  return {number(j["x"], join(path, "x"), -kCoord, kCoord), number(j["y"], join(path, "y"), -kCoord, kCoord),
          number(j["width"], join(path, "width"), 0, kCoord), number(j["height"], join(path, "height"), 0, kCoord)};
}

Point point(const Json& j, const std::string& path) {
  expectObject(j, path);
  for (const char* k : {"x", "y"})
    if (!member(j, k)) fail(join(path, k), "missing");
  return {number(j["x"], join(path, "x"), -kCoord, kCoord), number(j["y"], join(path, "y"), -kCoord, kCoord)};
}

AXRange range(const Json& j, const std::string& path) {
  expectObject(j, path);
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
  expectObject(j, path);
  SimReaction r;
  r.latency = optNumber(j, "latency", path, 0, 0, kSeconds);
  r.ignore = optBool(j, "ignore", path, false);
  r.twice = optBool(j, "double", path, false);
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

  void element(SimApp& app, const std::shared_ptr<SimElement>& parent, const Json& j, const std::string& path,
               int depth) {
    expectObject(j, path);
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
      for (auto& [k, v] : a->items()) e->attributes[k] = axValue(v, join(join(path, "attributes"), k));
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
    if (auto a = member(j, "actions")) {
      if (!a->is_array()) fail(join(path, "actions"), "expected an array of action names");
      for (std::size_t i = 0; i < a->size(); ++i) e->actions.push_back(string((*a)[i], index(join(path, "actions"), i)));
    }
    e->latency = optNumber(j, "latency", path, 0, 0, kSeconds);
    if (member(j, "timeout")) e->messagingTimeout = optNumber(j, "timeout", path, 0, 0, kSeconds);
    if (optBool(j, "focused", path, false)) app.focused = e;
    if (auto c = member(j, "children")) {
      if (!c->is_array()) fail(join(path, "children"), "expected an array of elements");
      for (std::size_t i = 0; i < c->size(); ++i) element(app, e, (*c)[i], index(join(path, "children"), i), depth + 1);
    }
  }

  void appFrom(const Json& j, const std::string& path) {
    expectObject(j, path);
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
    if (auto a = member(j, "activation")) {
      std::string p = join(path, "activation");
      expectObject(*a, p);
      app.activationAccepted = optBool(*a, "accepts", p, true);
      app.activationDelay = optNumber(*a, "delay", p, 0, 0, kSeconds);
    }
    if (auto o = member(j, "open")) {
      std::string p = join(path, "open");
      expectObject(*o, p);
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
        expectObject((*m)[i], mp);
        auto menu = d.addMenu(app, optString((*m)[i], "title", mp));
        if (auto items = member((*m)[i], "items")) {
          if (!items->is_array()) fail(join(mp, "items"), "expected an array of menu items");
          for (std::size_t k = 0; k < items->size(); ++k) {
            std::string ip = index(join(mp, "items"), k);
            const Json& it = (*items)[k];
            expectObject(it, ip);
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
        expectObject(wj, wp);
        Rect frame = member(wj, "frame") ? rect(wj["frame"], join(wp, "frame")) : Rect{0, 0, 800, 600};
        auto win = d.addWindow(app, optString(wj, "title", wp), frame, optBool(wj, "main", wp, i == 0));
        win->attributes["AXFocused"] = optBool(wj, "focused", wp, i == 0);
        if (auto n = member(wj, "number")) win->windowNumber = integer(*n, join(wp, "number"), 0, 2147483647.0);
        if (auto e = member(wj, "elements")) {
          if (!e->is_array()) fail(join(wp, "elements"), "expected an array of elements");
          for (std::size_t k = 0; k < e->size(); ++k) element(app, win, (*e)[k], index(join(wp, "elements"), k), 0);
        }
      }
    }
  }

  void load(const Json& j) {
    expectObject(j, "description");
    static const std::set<std::string> known{"trusted",     "tapCreatable", "messagingTimeout", "observerPid",
                                             "hostPid",     "keyboard",     "screens",          "mainScreen",
                                             "screenCapture", "pointer",    "pasteboard",       "files",
                                             "apps",        "front"};
    for (auto& [k, v] : j.items())
      if (!known.count(k)) fail(k, "unknown key");
    d.trusted = optBool(j, "trusted", "", true);
    d.tapCreatable = optBool(j, "tapCreatable", "", true);
    d.globalMessagingTimeout = optNumber(j, "messagingTimeout", "", 6, 0.001, kSeconds);
    if (auto p = member(j, "observerPid")) d.observerPID = static_cast<std::int32_t>(integer(*p, "observerPid", 1, 2147483647.0));
    if (auto p = member(j, "hostPid")) d.hostPID = static_cast<std::int32_t>(integer(*p, "hostPid", 0, 2147483647.0));
    if (auto k = member(j, "keyboard")) {
      expectObject(*k, "keyboard");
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
        expectObject((*s)[i], p);
        if (!member((*s)[i], "frame")) fail(join(p, "frame"), "missing");
        d.screens.push_back({rect((*s)[i]["frame"], join(p, "frame")), optString((*s)[i], "image", p)});
        if (auto v = member((*s)[i], "visibleFrame")) d.screens.back().visibleFrame = rect(*v, join(p, "visibleFrame"));
      }
    }
    if (auto m = member(j, "mainScreen"))
      d.mainScreenIndex = static_cast<std::size_t>(integer(*m, "mainScreen", 0, std::max<double>(0, double(d.screens.size()) - 1)));
    if (auto c = member(j, "screenCapture")) {
      expectObject(*c, "screenCapture");
      d.screenCapture.granted = optBool(*c, "granted", "screenCapture", false);
      d.screenCapture.grantOnRequest = optBool(*c, "grantOnRequest", "screenCapture", false);
    }
    if (auto p = member(j, "pointer")) d.pointer_ = point(*p, "pointer");
    if (auto pb = member(j, "pasteboard")) pasteboardFrom(*pb);
    if (auto f = member(j, "files")) {
      if (!f->is_array()) fail("files", "expected an array of paths");
      for (std::size_t i = 0; i < f->size(); ++i) d.files.add(string((*f)[i], index("files", i)));
    }
    if (auto a = member(j, "apps")) {
      if (!a->is_array()) fail("apps", "expected an array of applications");
      for (std::size_t i = 0; i < a->size(); ++i) appFrom((*a)[i], index("apps", i));
    }
    if (auto f = member(j, "front")) {
      auto pid = static_cast<std::int32_t>(integer(*f, "front", 0, 2147483647.0));
      if (pid != 0 && !d.app(pid)) fail("front", "no application has this pid");
      d.frontPID_ = pid;
    }
  }

  void pasteboardFrom(const Json& pb) {
    expectObject(pb, "pasteboard");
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

std::shared_ptr<SimDesktop> SimDesktop::fromJson(EventLoop& loop, const Json& description, std::string& error) {
  auto d = create(loop);
  try {
    SimDescriptionLoader{*d}.load(description);
  } catch (const DescError& e) {
    error = e.message;
    return nullptr;
  } catch (const std::exception& e) {
    error = std::string("description: ") + e.what();
    return nullptr;
  }
  if (d->screens.empty()) d->screens.push_back({{0, 0, 1440, 900}, ""});
  return d;
}

std::shared_ptr<SimDesktop> SimDesktop::fromFile(EventLoop& loop, const std::string& path, std::string& error) {
  constexpr std::streamoff kMaxBytes = 16 << 20;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the desktop description " + path;
    return nullptr;
  }
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxBytes) {
    error = "the desktop description " + path + " is larger than 16 MB";
    return nullptr;
  }
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), size);
  auto json = parseJsonDocument(sanitizeUtf8(text));
  if (!json) {
    error = "the desktop description " + path + " is not valid JSON";
    return nullptr;
  }
  auto d = fromJson(loop, *json, error);
  if (!d) error = path + ": " + error;
  return d;
}

std::shared_ptr<SimDesktop> SimDesktop::fromEnvironment(EventLoop& loop, std::string& error) {
  const char* path = std::getenv("NORV_OBSERVER_DESKTOP");
  if (!path || !*path) return demo(loop);
  return fromFile(loop, path, error);
}

Json SimDesktop::demoDescription() {
  return Json::parse(R"({
  "trusted": true,
  "tapCreatable": true,
  "keyboard": {"layout": "us"},
  "screens": [{"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}}],
  "screenCapture": {"granted": true, "grantOnRequest": true},
  "pointer": {"x": 400, "y": 300},
  "pasteboard": {"items": [{"public.utf8-plain-text": "earlier clipboard"}]},
  "front": 501,
  "apps": [
    {"pid": 501, "bundleId": "com.example.TextEdit", "name": "TextEdit", "bundlePath": "/Applications/TextEdit.app",
     "copiesHtml": true,
     "menus": [{"title": "Edit", "items": [
        {"title": "Copy", "cmdChar": "C", "command": "copy"},
        {"title": "Paste", "cmdChar": "V", "command": "paste"}]}],
     "windows": [{"title": "Notes", "frame": {"x": 200, "y": 120, "width": 800, "height": 500},
       "elements": [{"role": "AXScrollArea", "frame": {"x": 200, "y": 142, "width": 800, "height": 478}, "children": [
         {"role": "AXTextArea", "focused": true, "frame": {"x": 210, "y": 150, "width": 780, "height": 460},
          "value": "The meeting is on Tuesday. Their going to bring the notes.\nSee https://example.com/docs for the agenda. We will discuss it tomorow.",
          "selection": {"location": 0, "length": 0}}]}]}]},
    {"pid": 502, "bundleId": "com.example.Browser", "name": "Browser", "bundlePath": "/Applications/Browser.app",
     "files": ["Contents/Frameworks/Browser Framework.framework/Helpers/Browser Helper (Renderer).app"],
     "windows": [{"title": "Example Domain", "frame": {"x": 100, "y": 60, "width": 1200, "height": 780},
       "elements": [{"role": "AXWebArea", "frame": {"x": 100, "y": 140, "width": 1200, "height": 700}, "children": [
         {"role": "AXTextArea", "focused": true, "frame": {"x": 140, "y": 200, "width": 600, "height": 120},
          "value": "", "attributes": {"AXDOMIdentifier": "comment"}}]}]}]}
  ]
})");
}

std::shared_ptr<SimDesktop> SimDesktop::demo(EventLoop& loop) {
  std::string error;
  auto d = fromJson(loop, demoDescription(), error);
  return d;
}

}  // namespace norv
