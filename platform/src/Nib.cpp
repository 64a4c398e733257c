// SPDX-License-Identifier: Apache-2.0
// Loading interface files: each file is parsed once into a checked form,
// from which every load builds its own objects.
#include "pde/Nib.h"

#include "platform-private.h"

#include "pde/Formatter.h"
#include "pde/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>

namespace pde {

NibOwner::~NibOwner() = default;

/// One object of an interface file as parsed: everything building it needs,
/// checked and converted (titles to text) once.
struct NibNode {
  enum class Kind { View, TextField, SecureTextField, PopUpButton, Button, Window };
  Kind kind = Kind::View;
  NibIdentity identity;
  std::string where; // "objects[0].subviews[2]", for messages
  std::optional<Rect> frame;
  std::optional<bool> hidden, enabled, editable;
  OptString title;
  std::string formatter, action;
  ButtonRole role = ButtonRole::None;
  std::vector<NibNode> subviews;
};

struct ParsedNib {
  std::string path;
  std::vector<NibNode> objects;
  std::vector<std::string> notes; // what the file asks that cannot be done, logged at every load
  size_t outlets = 0, actions = 0;
};

namespace {

using json = nlohmann::json;

constexpr int kMaxDepth = 32;

std::mutex &LiveMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::weak_ptr<Nib>> &Live() {
  static std::vector<std::weak_ptr<Nib>> live;
  return live;
}

bool IsControl(NibNode::Kind kind) { return kind != NibNode::Kind::View && kind != NibNode::Kind::Window; }
bool IsField(NibNode::Kind kind) { return kind == NibNode::Kind::TextField || kind == NibNode::Kind::SecureTextField; }

// The buttons of one window that carry a role, so a second of the same
// role is found.
struct WindowRoles {
  std::string accept, cancel; // where each is, empty while there is none
};

// Counts the lines of the bytes the JSON parser reads through it.
class LineCountingIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char *;
  using reference = const char &;
  LineCountingIterator(const char *p, int *line) : p_(p), line_(line) {}
  reference operator*() const { return *p_; }
  LineCountingIterator &operator++() {
    if (*p_ == '\n') ++*line_;
    ++p_;
    return *this;
  }
  LineCountingIterator operator++(int) {
    LineCountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const LineCountingIterator &other) const { return p_ == other.p_; }

private:
  const char *p_;
  int *line_;
};

// Finds the line of a key's value in the object the parser calls `where`
// ("objects[0].subviews[2]"), naming objects as the parser does, from the
// JSON parser's events: the parsed tree keeps no positions. The last
// occurrence counts, as in the parsed tree.
class KeyLocator : public nlohmann::json_sax<json> {
public:
  KeyLocator(std::string where, std::string key, const int *line)
      : where_(std::move(where)), key_(std::move(key)), line_(line) {}
  int found() const { return found_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t &) override { return value(); }
  bool string(string_t &) override { return value(); }
  bool binary(binary_t &) override { return value(); }
  bool start_object(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool key(string_t &key) override {
    frames_.back().key = key;
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
  struct Frame {
    bool array;
    size_t index = 0;
    std::string where, key;
  };
  // A value begins: the key's, in the object looked for?
  void begin() {
    if (frames_.empty()) return;
    const Frame &f = frames_.back();
    if (!f.array && f.key == key_ && f.where == where_) found_ = 1 + *line_;
  }
  // A value has ended: the next in its list has the next index.
  bool value() {
    begin();
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool open(bool array) {
    begin();
    std::string where;
    if (!frames_.empty()) {
      const Frame &f = frames_.back();
      where = f.array ? f.where + "[" + std::to_string(f.index) + "]" : f.where.empty() ? f.key : f.where + "." + f.key;
    }
    frames_.push_back({array, 0, std::move(where), {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }

  std::string where_, key_;
  const int *line_;
  std::vector<Frame> frames_;
  int found_ = 0;
};

int LineOfKey(const std::string &bytes, const std::string &where, const std::string &key) {
  int newlines = 0;
  KeyLocator locator(where, key, &newlines);
  const char *begin = bytes.data(), *end = begin + bytes.size();
  json::sax_parse(LineCountingIterator(begin, &newlines), LineCountingIterator(end, &newlines), &locator);
  return locator.found();
}

// Reads the JSON tree into its parsed form; false (with `error_`) when the
// file is malformed.
class Parser {
public:
  explicit Parser(ParsedNib &out) : out_(out) {}

  bool build(const json &node, std::string where, int depth, NibNode &out, WindowRoles *window = nullptr) {
    if (depth > kMaxDepth) return fail(where, "objects nested too deeply");
    if (!node.is_object()) return fail(where, "an object must be a JSON object");
    std::string cls;
    if (!text(node, "class", where, &cls)) return false;
    out.kind = kind(cls, where);
    std::string outlet;
    if (!text(node, "outlet", where, &outlet)) return false;
    out.identity = {cls, outlet};

    if (auto it = node.find("frame"); it != node.end()) {
      if (!it->is_array() || it->size() != 4) return fail(where, "\"frame\" must be [x, y, width, height]");
      constexpr double kMaxFrame = 100000; // finite; sizes not negative; nothing beyond any screen
      for (size_t k = 0; k < 4; ++k) {
        const auto &n = (*it)[k];
        double d = n.is_number() ? n.get<double>() : 0;
        if (!n.is_number() || !(d >= (k < 2 ? -kMaxFrame : 0) && d <= kMaxFrame))
          return fail(where, "\"frame\" must hold finite numbers, sizes from 0 and all within 100000");
      }
      out.frame = Rect{{(*it)[0].get<double>(), (*it)[1].get<double>()},
                       {(*it)[2].get<double>(), (*it)[3].get<double>()}};
    }
    bool flag;
    if (!boolean(node, "hidden", where, &flag)) return false;
    if (node.contains("hidden")) out.hidden = flag;

    if (node.contains("enabled")) {
      if (!boolean(node, "enabled", where, &flag)) return false;
      if (IsControl(out.kind)) out.enabled = flag;
    }
    std::string title;
    if (!text(node, "title", where, &title)) return false;
    if (node.contains("title") && out.kind != NibNode::Kind::View && out.kind != NibNode::Kind::PopUpButton)
      out.title = U(title);
    if (node.contains("editable")) {
      if (!boolean(node, "editable", where, &flag)) return false;
      if (IsField(out.kind)) out.editable = flag;
    }
    std::string formatter;
    if (!text(node, "formatter", where, &formatter)) return false;
    if (!formatter.empty()) {
      if (!IsField(out.kind)) out_.notes.push_back(out_.path + ": " + where + ": a " + cls + " cannot carry a formatter");
      else out.formatter = formatter;
    }
    if (!text(node, "action", where, &out.action)) return false;
    if (node.contains("role") && !role(node.at("role"), where, out, window)) return false;
    WindowRoles roles;
    if (out.kind == NibNode::Kind::Window) window = &roles;
    out_.actions += !out.action.empty();
    out_.outlets += !outlet.empty();

    if (auto it = node.find("subviews"); it != node.end()) {
      if (!it->is_array()) return fail(where, "\"subviews\" must be a list");
      out.subviews.resize(it->size());
      for (size_t i = 0; i < it->size(); ++i)
        if (!build((*it)[i], where + ".subviews[" + std::to_string(i) + "]", depth + 1, out.subviews[i], window))
          return false;
    }
    out.where = std::move(where);
    return true;
  }

  const std::string &error() const { return error_; }
  /// The object and key whose value is wrong, for the error's line; empty
  /// when the error has no line of its own.
  const std::string &errorWhere() const { return errorWhere_; }
  const std::string &errorKey() const { return errorKey_; }

private:
  // "role": "accept" or "cancel", at most one of each in a window.
  bool role(const json &value, const std::string &where, NibNode &out, WindowRoles *window) {
    ButtonRole role = !value.is_string()          ? ButtonRole::None
                      : value == "accept" ? ButtonRole::Accept
                      : value == "cancel" ? ButtonRole::Cancel
                                          : ButtonRole::None;
    if (role == ButtonRole::None) return failAt(where, "role", "\"role\" must be \"accept\" or \"cancel\"");
    if (out.kind != NibNode::Kind::Button) {
      out_.notes.push_back(out_.path + ": " + where + ": a " + out.identity.nibClass + " cannot carry a role");
      return true;
    }
    if (!window) {
      out_.notes.push_back(out_.path + ": " + where + ": a button outside a window has no role to play");
      return true;
    }
    std::string &taken = role == ButtonRole::Accept ? window->accept : window->cancel;
    if (!taken.empty())
      return failAt(where, "role", std::string("the window already has its \"") + value.get<std::string>() +
                                       "\" button (" + taken + ")");
    taken = where;
    out.role = role;
    return true;
  }

  bool failAt(const std::string &where, const char *key, const std::string &message) {
    errorWhere_ = where;
    errorKey_ = key;
    return fail(where, message);
  }

  bool fail(const std::string &where, const std::string &message) {
    error_ = where + ": " + message;
    return false;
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

  NibNode::Kind kind(const std::string &cls, const std::string &where) {
    if (cls == "TextField") return NibNode::Kind::TextField;
    if (cls == "SecureTextField") return NibNode::Kind::SecureTextField;
    if (cls == "PopUpButton") return NibNode::Kind::PopUpButton;
    if (cls == "Button") return NibNode::Kind::Button;
    if (cls == "Window") return NibNode::Kind::Window;
    if (cls != "View" && cls != "ImageView" && cls != "Box")
      out_.notes.push_back(out_.path + ": " + where + ": unknown class " + cls + "; a plain view stands in");
    return NibNode::Kind::View;
  }

  ParsedNib &out_;
  std::string error_, errorWhere_, errorKey_;
};

// The line of a byte offset (1-based, as the JSON parser counts bytes read):
// the line of the last byte read.
int LineOfByte(const std::string &bytes, size_t byte) {
  size_t end = std::min(byte > 0 ? byte - 1 : 0, bytes.size());
  return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
}

// Parses a file's bytes, or answers why they are malformed.
Expected<std::shared_ptr<const ParsedNib>> Parse(const std::string &path, const std::string &bytes) {
  json doc;
  try {
    doc = json::parse(bytes);
  } catch (const json::parse_error &e) {
    return LoadError{path, LineOfByte(bytes, e.byte), "malformed interface file"};
  } catch (const std::exception &) {
    return LoadError{path, 0, "malformed interface file"};
  }
  if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
    return LoadError{path, 0, "an interface file is an object with a list \"objects\""};
  auto parsed = std::make_shared<ParsedNib>();
  parsed->path = path;
  Parser parser(*parsed);
  const json &objects = doc["objects"];
  parsed->objects.resize(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!parser.build(objects[i], "objects[" + std::to_string(i) + "]", 0, parsed->objects[i])) {
      for (auto &note : parsed->notes) NSLog("%s", note.c_str());
      int line = parser.errorKey().empty() ? 0 : LineOfKey(bytes, parser.errorWhere(), parser.errorKey());
      return LoadError{path, line, parser.error()};
    }
  }
  return std::shared_ptr<const ParsedNib>(std::move(parsed));
}

// Parsed interface files by path. An entry stands for its file as long as
// a load's stat gives the same device, inode, size and modification time,
// so an edited or replaced file is read again. Until the modification time
// is two seconds old a second write could leave all four unchanged (the
// file system keeps times only so finely), so until then every load reads
// the file and uses the parse only when the bytes are the same. At most
// kKept files are kept, the oldest dropped first. Callers from several
// threads share it under its mutex.
class ParseCache {
public:
  static ParseCache &shared() {
    static ParseCache cache;
    return cache;
  }

  Expected<std::shared_ptr<const ParsedNib>> get(const std::string &path, const FileIdentity &identity) {
    std::shared_ptr<const ParsedNib> cached;
    std::shared_ptr<const std::string> cachedBytes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto &e : entries_)
        if (e.path == path) {
          if (e.identity == identity && identity.regular) {
            if (!e.bytes) return e.parsed; // settled
            cached = e.parsed;
            cachedBytes = e.bytes;
          }
          break;
        }
    }
    std::optional<std::string> bytes = detail::ReadFile(path);
    if (!bytes) return LoadError{path, 0, "cannot read the interface file"};
    if (!cached || *bytes != *cachedBytes) {
      auto fresh = Parse(path, *bytes);
      if (!fresh) {
        forget(path);
        return fresh;
      }
      cached = *std::move(fresh);
    }
    std::shared_ptr<const ParsedNib> parsed = std::move(cached);
    if (!identity.regular) return parsed; // not a file to keep
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bool settled = identity.modifiedSeconds + 2 <= now.tv_sec;
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry &e) { return e.path == path; });
    if (entries_.size() >= kKept) entries_.erase(entries_.begin());
    entries_.push_back({path, identity, parsed, settled ? nullptr : std::make_shared<const std::string>(std::move(*bytes))});
    return parsed;
  }

private:
  void forget(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry &e) { return e.path == path; });
  }

  static constexpr size_t kKept = 16;
  struct Entry {
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const ParsedNib> parsed;
    std::shared_ptr<const std::string> bytes; // while not settled: what was parsed
  };
  std::mutex mutex_;
  std::vector<Entry> entries_; // oldest first
};

struct Connection {
  const std::string *outlet;
  View *object;
};

// Builds one load's objects from a parsed file and connects them.
class Builder {
public:
  explicit Builder(const std::shared_ptr<const ParsedNib> &parsed) : parsed_(parsed) {
    connections_.reserve(parsed->outlets);
    actions_.reserve(parsed->actions);
  }

  std::shared_ptr<View> build(const NibNode &node) {
    std::shared_ptr<View> view;
    TextField *field = nullptr;
    switch (node.kind) {
    case NibNode::Kind::TextField: view = make<TextField>(&field); break;
    case NibNode::Kind::SecureTextField: view = make<SecureTextField>(&field); break;
    case NibNode::Kind::PopUpButton: view = std::make_shared<PopUpButton>(); break;
    case NibNode::Kind::Button: {
      auto button = std::make_shared<Button>();
      if (node.title) button->setTitle(node.title);
      button->setRole(node.role);
      view = std::move(button);
      break;
    }
    case NibNode::Kind::Window: {
      auto window = std::make_shared<Window>();
      if (node.title) window->setTitle(node.title);
      view = std::move(window);
      break;
    }
    case NibNode::Kind::View: view = std::make_shared<View>(); break;
    }
    // The names stay in the parse, which the object keeps alive.
    view->setNibIdentity(std::shared_ptr<const NibIdentity>(parsed_, &node.identity));
    if (node.frame) view->setFrame(*node.frame);
    if (node.hidden) view->setHidden(*node.hidden);
    if (node.enabled) static_cast<Control *>(view.get())->setEnabled(*node.enabled);
    if (field) {
      if (node.title) field->setStringValue(node.title);
      if (node.editable) field->setEditable(*node.editable);
      if (!node.formatter.empty()) {
        if (auto f = MakeFormatter(node.formatter)) field->setFormatter(std::move(f));
        else
          NSLog("%s: %s: unknown formatter class %s; the field has no formatter", parsed_->path.c_str(),
                node.where.c_str(), node.formatter.c_str());
      }
    }
    if (!node.action.empty()) actions_.push_back({&node, view.get()});
    if (!node.identity.outletName.empty()) connections_.push_back({&node.identity.outletName, view.get()});
    view->reserveSubviews(node.subviews.size());
    for (const NibNode &sub : node.subviews) view->addSubview(build(sub));
    return view;
  }

  void connect(NibOwner *owner) {
    const char *path = parsed_->path.c_str();
    for (auto &[outlet, object] : connections_)
      if (!owner || !owner->connectOutlet(*outlet, object))
        NSLog("%s: the owner has no outlet %s that takes a %s", path, outlet->c_str(), object->nibClass().c_str());
    for (auto &[node, object] : actions_) {
      Action action = owner ? owner->actionForSelector(node->action) : Action();
      if (!IsControl(node->kind))
        NSLog("%s: %s: a %s cannot send an action", path, node->where.c_str(), object->nibClass().c_str());
      else if (!action)
        NSLog("%s: %s: the owner has no action %s", path, node->where.c_str(), node->action.c_str());
      else
        static_cast<Control *>(object)->setAction(std::move(action));
    }
  }

private:
  template <class T> std::shared_ptr<View> make(TextField **field) {
    auto made = std::make_shared<T>();
    *field = made.get();
    return made;
  }

  struct PendingAction {
    const NibNode *node;
    View *object;
  };

  const std::shared_ptr<const ParsedNib> &parsed_;
  std::vector<Connection> connections_;
  std::vector<PendingAction> actions_;
};

} // namespace

const std::string &Nib::path() const { return parsed_->path; }

std::vector<View *> Nib::namedObjects() const {
  std::vector<View *> out;
  out.reserve(parsed_->outlets);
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

Expected<std::shared_ptr<Nib>> Nib::Load(const std::string &path, NibOwner *owner) {
  return Load(path, FileIdentity::Of(path).value_or(FileIdentity{}), owner);
}

Expected<std::shared_ptr<Nib>> Nib::Load(const std::string &path, const FileIdentity &identity, NibOwner *owner) {
  auto cached = ParseCache::shared().get(path, identity);
  if (!cached) return cached.error();
  std::shared_ptr<const ParsedNib> parsed = *std::move(cached);
  for (auto &note : parsed->notes) NSLog("%s", note.c_str());
  auto nib = std::shared_ptr<Nib>(new Nib());
  nib->parsed_ = parsed;
  Builder builder(nib->parsed_);
  nib->topLevel_.reserve(parsed->objects.size());
  for (const NibNode &node : parsed->objects) nib->topLevel_.push_back(builder.build(node));
  builder.connect(owner);
  std::lock_guard<std::mutex> lock(LiveMutex());
  auto &live = Live();
  std::erase_if(live, [](const std::weak_ptr<Nib> &w) { return w.expired(); });
  live.push_back(nib);
  return nib;
}

std::vector<std::shared_ptr<Nib>> Nib::LiveNibs() {
  std::lock_guard<std::mutex> lock(LiveMutex());
  std::vector<std::shared_ptr<Nib>> out;
  for (auto &w : Live())
    if (auto n = w.lock()) out.push_back(n);
  return out;
}

} // namespace pde
