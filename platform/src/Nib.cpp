// Loading interface files.
#include "pde/Nib.h"

#include "pde/Formatter.h"
#include "pde/Log.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <sstream>

namespace pde {

NibOwner::~NibOwner() = default;

namespace {

using json = nlohmann::json;

constexpr int kMaxDepth = 32;

std::vector<std::weak_ptr<Nib>> &Live() {
  static std::vector<std::weak_ptr<Nib>> live;
  return live;
}

struct Connection {
  std::string outlet;
  View *object;
};

class Loader {
public:
  explicit Loader(const std::string &path) : path_(path) {}

  // Builds one object and its subviews; false (with `error_`) when the file
  // is malformed.
  std::shared_ptr<View> build(const json &node, const std::string &where, int depth) {
    if (depth > kMaxDepth) return fail(where, "objects nested too deeply");
    if (!node.is_object()) return fail(where, "an object must be a JSON object");
    std::string cls;
    if (!text(node, "class", where, &cls)) return nullptr;
    std::shared_ptr<View> view = make(cls, where);
    std::string outlet;
    if (!text(node, "outlet", where, &outlet)) return nullptr;
    view->setNibIdentity(cls, outlet);

    if (auto it = node.find("frame"); it != node.end()) {
      if (!it->is_array() || it->size() != 4) return fail(where, "\"frame\" must be [x, y, width, height]");
      constexpr double kMaxFrame = 100000; // finite; sizes not negative; nothing beyond any screen
      for (size_t k = 0; k < 4; ++k) {
        const auto &n = (*it)[k];
        double d = n.is_number() ? n.get<double>() : 0;
        if (!n.is_number() || !(d >= (k < 2 ? -kMaxFrame : 0) && d <= kMaxFrame))
          return fail(where, "\"frame\" must hold finite numbers, sizes from 0 and all within 100000");
      }
      view->setFrame(Rect{{(*it)[0].get<double>(), (*it)[1].get<double>()},
                          {(*it)[2].get<double>(), (*it)[3].get<double>()}});
    }
    bool flag;
    if (!boolean(node, "hidden", where, &flag)) return nullptr;
    if (node.contains("hidden")) view->setHidden(flag);

    auto *control = dynamic_cast<Control *>(view.get());
    if (node.contains("enabled")) {
      if (!boolean(node, "enabled", where, &flag)) return nullptr;
      if (control) control->setEnabled(flag);
    }
    std::string title;
    if (!text(node, "title", where, &title)) return nullptr;
    if (node.contains("title")) {
      if (auto *b = dynamic_cast<Button *>(view.get())) b->setTitle(U(title));
      else if (auto *w = dynamic_cast<Window *>(view.get())) w->setTitle(U(title));
      else if (auto *t = dynamic_cast<TextField *>(view.get())) t->setStringValue(U(title));
    }
    auto *field = dynamic_cast<TextField *>(view.get());
    if (node.contains("editable")) {
      if (!boolean(node, "editable", where, &flag)) return nullptr;
      if (field) field->setEditable(flag);
    }
    std::string formatter;
    if (!text(node, "formatter", where, &formatter)) return nullptr;
    if (!formatter.empty()) {
      if (!field) {
        NSLog("%s: %s: a %s cannot carry a formatter", path_.c_str(), where.c_str(), cls.c_str());
      } else if (auto f = MakeFormatter(formatter)) {
        field->setFormatter(std::move(f));
      } else {
        NSLog("%s: %s: unknown formatter class %s; the field has no formatter", path_.c_str(), where.c_str(),
              formatter.c_str());
      }
    }
    std::string action;
    if (!text(node, "action", where, &action)) return nullptr;
    if (!action.empty()) actions_.push_back({action, view.get(), where});
    if (!outlet.empty()) connections_.push_back({outlet, view.get()});

    if (auto it = node.find("subviews"); it != node.end()) {
      if (!it->is_array()) return fail(where, "\"subviews\" must be a list");
      for (size_t i = 0; i < it->size(); ++i) {
        auto sub = build((*it)[i], where + ".subviews[" + std::to_string(i) + "]", depth + 1);
        if (!sub) return nullptr;
        view->addSubview(sub);
      }
    }
    return view;
  }

  void connect(NibOwner *owner) {
    for (auto &[outlet, object] : connections_)
      if (!owner || !owner->connectOutlet(outlet, object))
        NSLog("%s: the owner has no outlet %s that takes a %s", path_.c_str(), outlet.c_str(),
              object->nibClass().c_str());
    for (auto &a : actions_) {
      auto *control = dynamic_cast<Control *>(a.object);
      Action action = owner ? owner->actionForSelector(a.selector) : Action();
      if (!control)
        NSLog("%s: %s: a %s cannot send an action", path_.c_str(), a.where.c_str(), a.object->nibClass().c_str());
      else if (!action)
        NSLog("%s: %s: the owner has no action %s", path_.c_str(), a.where.c_str(), a.selector.c_str());
      else
        control->setAction(std::move(action));
    }
  }

  const std::string &error() const { return error_; }

private:
  struct PendingAction {
    std::string selector;
    View *object;
    std::string where;
  };

  std::shared_ptr<View> fail(const std::string &where, const std::string &message) {
    error_ = where + ": " + message;
    return nullptr;
  }

  bool text(const json &node, const char *key, const std::string &where, std::string *out) {
    auto it = node.find(key);
    if (it == node.end()) return true;
    if (!it->is_string()) {
      fail(where, std::string("\"") + key + "\" must be a string");
      return false;
    }
    *out = it->get<std::string>();
    return true;
  }

  bool boolean(const json &node, const char *key, const std::string &where, bool *out) {
    auto it = node.find(key);
    if (it == node.end()) return true;
    if (!it->is_boolean()) {
      fail(where, std::string("\"") + key + "\" must be true or false");
      return false;
    }
    *out = it->get<bool>();
    return true;
  }

  std::shared_ptr<View> make(const std::string &cls, const std::string &where) {
    if (cls == "TextField") return std::make_shared<TextField>();
    if (cls == "SecureTextField") return std::make_shared<SecureTextField>();
    if (cls == "PopUpButton") return std::make_shared<PopUpButton>();
    if (cls == "Button") return std::make_shared<Button>();
    if (cls == "Window") return std::make_shared<Window>();
    if (cls != "View" && cls != "ImageView" && cls != "Box")
      NSLog("%s: %s: unknown class %s; a plain view stands in", path_.c_str(), where.c_str(), cls.c_str());
    return std::make_shared<View>();
  }

  std::string path_;
  std::string error_;
  std::vector<Connection> connections_;
  std::vector<PendingAction> actions_;
};

} // namespace

std::vector<View *> Nib::namedObjects() const {
  std::vector<View *> out;
  for (auto &top : topLevel_)
    top->forEachView([&](View &v) {
      if (!v.outletName().empty()) out.push_back(&v);
    });
  return out;
}

std::shared_ptr<View> Nib::retain(const View *object) const {
  std::function<std::shared_ptr<View>(const std::shared_ptr<View> &)> find =
      [&](const std::shared_ptr<View> &v) -> std::shared_ptr<View> {
    if (v.get() == object) return v;
    for (auto &sub : v->subviews())
      if (auto hit = find(sub)) return hit;
    return nullptr;
  };
  for (auto &top : topLevel_)
    if (auto hit = find(top)) return hit;
  return nullptr;
}

std::shared_ptr<Nib> Nib::Load(const std::string &path, NibOwner *owner) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    NSLog("%s: cannot read the interface file", path.c_str());
    return nullptr;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  json doc;
  try {
    doc = json::parse(ss.str());
  } catch (const json::parse_error &e) {
    NSLog("%s: byte %zu: malformed interface file", path.c_str(), static_cast<size_t>(e.byte));
    return nullptr;
  } catch (const std::exception &) {
    NSLog("%s: malformed interface file", path.c_str());
    return nullptr;
  }
  if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
    NSLog("%s: an interface file is an object with a list \"objects\"", path.c_str());
    return nullptr;
  }
  Loader loader(path);
  auto nib = std::shared_ptr<Nib>(new Nib());
  nib->path_ = path;
  const json &objects = doc["objects"];
  for (size_t i = 0; i < objects.size(); ++i) {
    auto view = loader.build(objects[i], "objects[" + std::to_string(i) + "]", 0);
    if (!view) {
      NSLog("%s: %s", path.c_str(), loader.error().c_str());
      return nullptr;
    }
    nib->topLevel_.push_back(std::move(view));
  }
  loader.connect(owner);
  auto &live = Live();
  std::erase_if(live, [](const std::weak_ptr<Nib> &w) { return w.expired(); });
  live.push_back(nib);
  return nib;
}

std::vector<std::shared_ptr<Nib>> Nib::LiveNibs() {
  std::vector<std::shared_ptr<Nib>> out;
  for (auto &w : Live())
    if (auto n = w.lock()) out.push_back(n);
  return out;
}

} // namespace pde
