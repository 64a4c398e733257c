// Text and JSON output.
#include "pdehost/Output.h"

#include <vector>

namespace pdehost {

namespace {

std::string TextOf(const json &v) {
  if (v.is_null()) return "(null)";
  if (v.is_boolean()) return v.get<bool>() ? "YES" : "NO";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

class TextOutput : public Output {
public:
  TextOutput(std::FILE *out, bool interactive) : out_(out), interactive_(interactive) {}

  void beginLine(int, const std::string &echo) override {
    if (!interactive_) print("> " + echo);
  }
  void endLine(int, const std::string &call, const Result &result, bool nested) override {
    if (!result) return;
    if (nested) print("< " + call);
    const json &r = *result;
    if (r.is_object()) {
      if (r.empty()) print("  (empty)");
      for (auto &[k, v] : r.items()) {
        if (v.is_object()) {
          std::string line = "  " + k;
          for (auto &[ck, cv] : v.items()) line += " " + ck + "=" + (cv.is_string() ? cv.dump() : TextOf(cv));
          print(line);
        } else {
          print("  " + k + " = " + TextOf(v));
        }
      }
    } else if (r.is_array()) {
      if (r.empty()) print("  (empty list)");
      for (auto &v : r) print("  " + TextOf(v));
    } else {
      print("  " + TextOf(r));
    }
  }
  void refusedLine(int, const std::string &, bool) override {}
  void event(const pde::JournalEvent &e) override {
    using K = pde::JournalEvent::Kind;
    switch (e.kind) {
    case K::Alert: print("! alert " + json(e.text).dump()); break;
    case K::Beep: print("! beep " + e.text); break;
    case K::WindowOpen: print("! window open " + json(e.text).dump()); break;
    case K::WindowClose: print("! window close"); break;
    case K::Help: print("! help " + e.text); break;
    case K::Log: print("! log " + e.text); break;
    }
  }
  void job(const std::string &text) override { print("! " + text); }
  void endOfInputInWindow() override { print("! end of input: Cancel"); }
  void flushPreamble() override {}

private:
  void print(const std::string &line) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
  }
  std::FILE *out_;
  bool interactive_;
};

class JSONOutput : public Output {
public:
  explicit JSONOutput(std::FILE *out) : out_(out) {}

  void beginLine(int, const std::string &) override { frames_.push_back(json::array()); }
  void endLine(int line, const std::string &call, const Result &result, bool) override {
    print({{"line", line}, {"call", call}, {"result", result ? *result : json(nullptr)}, {"events", popFrame()}});
  }
  void refusedLine(int line, const std::string &message, bool begun) override {
    json events = begun ? popFrame() : json::array();
    json out = {{"line", line}, {"error", message}};
    if (!events.empty()) out["events"] = events;
    print(out);
  }
  void event(const pde::JournalEvent &e) override {
    using K = pde::JournalEvent::Kind;
    json ev;
    switch (e.kind) {
    case K::Alert: ev = {{"alert", e.text}, {"buttons", e.detail}}; break;
    case K::Beep: ev = {{"beep", e.text}}; break;
    case K::WindowOpen: ev = {{"window", "open"}, {"title", e.text}}; break;
    case K::WindowClose: ev = {{"window", "close"}, {"title", e.text}}; break;
    case K::Help: ev = {{"help", e.text}}; break;
    case K::Log: ev = {{"log", e.text}}; break;
    }
    frame().push_back(std::move(ev));
  }
  void job(const std::string &text) override { frame().push_back({{"job", text}}); }
  void endOfInputInWindow() override {}
  void flushPreamble() override {
    if (preamble_.empty()) return;
    print({{"line", 0}, {"call", nullptr}, {"result", nullptr}, {"events", preamble_}});
    preamble_ = json::array();
  }

private:
  json &frame() { return frames_.empty() ? preamble_ : frames_.back(); }
  json popFrame() {
    json events = std::move(frames_.back());
    frames_.pop_back();
    return events;
  }
  void print(const json &object) {
    std::fprintf(out_, "%s\n", object.dump().c_str());
    std::fflush(out_);
  }
  std::FILE *out_;
  /// The events of each line being run, innermost last: a modal window's
  /// lines run inside the line that opened it.
  std::vector<json> frames_;
  json preamble_ = json::array();
};

} // namespace

std::unique_ptr<Output> MakeTextOutput(std::FILE *out, bool interactive) {
  return std::make_unique<TextOutput>(out, interactive);
}
std::unique_ptr<Output> MakeJSONOutput(std::FILE *out) { return std::make_unique<JSONOutput>(out); }

} // namespace pdehost
