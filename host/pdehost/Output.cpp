// SPDX-License-Identifier: Apache-2.0
// Text and JSON output. Every text leaves as valid UTF-8; text mode also
// shows control characters escaped, so nothing from a PPD, a file name or
// a script reaches the terminal raw. A run of identical events is shown
// once with its count. Lines are written unflushed: the host flushes the
// stream once a command is done, before it waits for the next line.
#include "pdehost/Output.h"

#include "core/Text.h"
#include "pdehost/Core.h"

#include <vector>

namespace pdehost {

namespace {

/// Whether every string and key of the value is valid UTF-8.
bool IsValid(const json &v) {
  if (v.is_string()) return IsValidUTF8(v.get_ref<const std::string &>());
  if (v.is_array()) {
    for (auto &e : v)
      if (!IsValid(e)) return false;
  } else if (v.is_object()) {
    for (auto &[k, e] : v.items())
      if (!IsValidUTF8(k) || !IsValid(e)) return false;
  }
  return true;
}

/// A copy of the value with every string and key made valid UTF-8.
json ValidCopy(const json &v) {
  if (v.is_string()) return ValidUTF8(v.get_ref<const std::string &>());
  if (v.is_array()) {
    json out = json::array();
    for (auto &e : v) out.push_back(ValidCopy(e));
    return out;
  }
  if (v.is_object()) {
    json out = json::object();
    for (auto &[k, e] : v.items()) out[ValidUTF8(k)] = ValidCopy(e);
    return out;
  }
  return v;
}

/// The value with every string and key valid UTF-8: the value itself when
/// it is so (nearly always), else its valid copy, kept in `copy`.
const json &Sanitized(const json &v, json &copy) { return IsValid(v) ? v : (copy = ValidCopy(v)); }

std::string Quoted(const std::string &text) { return json(ValidUTF8(text)).dump(); }

std::string TextOf(const json &v) {
  if (v.is_null()) return "(null)";
  if (v.is_boolean()) return v.get<bool>() ? "YES" : "NO";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

class TextOutput : public Output {
public:
  TextOutput(std::FILE *out, bool interactive) : out_(out), interactive_(interactive) {}
  ~TextOutput() override { flushRun(); }

  void beginLine(int, const std::string &echo) override {
    if (!interactive_) print("> " + echo);
  }
  void endLine(int, const std::string &call, const Answer &result, bool nested) override {
    if (!result) return flushRun();
    if (nested) print("< " + call);
    json copy;
    const json &r = Sanitized(*result, copy);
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
  void refusedLine(int, const std::string &, bool) override { flushRun(); }
  void event(const pde::JournalEvent &e) override {
    using K = pde::JournalEvent::Kind;
    switch (e.kind) {
    case K::Alert: eventLine("alert " + Quoted(e.text)); break;
    case K::Beep: eventLine("beep " + e.text); break;
    case K::WindowOpen: eventLine("window open " + Quoted(e.text)); break;
    case K::WindowClose: eventLine("window close"); break;
    case K::Help: eventLine("help " + e.text); break;
    case K::Log: eventLine("log " + e.text); break;
    }
  }
  void hostEvent(const char *kind, const std::string &text) override { eventLine(std::string(kind) + " " + text); }
  void job(const std::string &text) override { eventLine(text); }
  void endOfInputInWindow() override { eventLine("end of input: Cancel"); }
  void flushPreamble() override { flushRun(); }
  void flush() override { flushRun(); }

private:
  void eventLine(const std::string &text) {
    if (runCount_ && text == run_) {
      ++runCount_;
      return;
    }
    flushRun();
    run_ = text;
    runCount_ = 1;
  }
  void flushRun() {
    if (!runCount_) return;
    std::string line = "! " + run_;
    if (runCount_ > 1) line += " (" + std::to_string(runCount_) + " times)";
    runCount_ = 0;
    write(line);
  }
  void print(const std::string &line) {
    flushRun();
    write(line);
  }
  void write(const std::string &line) {
    std::string shown = TerminalText(line);
    shown += '\n';
    std::fwrite(shown.data(), 1, shown.size(), out_);
  }
  std::FILE *out_;
  bool interactive_;
  std::string run_; ///< the last event line, not yet printed
  long runCount_ = 0;
};

class JSONOutput : public Output {
public:
  explicit JSONOutput(std::FILE *out) : out_(out) {}

  void beginLine(int, const std::string &) override { frames_.push_back(json::array()); }
  void endLine(int line, const std::string &call, const Answer &result, bool) override {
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
    switch (e.kind) {
    case K::Alert: add({{"alert", e.text}, {"buttons", e.detail}}); break;
    case K::Beep: add({{"beep", e.text}}); break;
    case K::WindowOpen: add({{"window", "open"}, {"title", e.text}}); break;
    case K::WindowClose: add({{"window", "close"}, {"title", e.text}}); break;
    case K::Help: add({{"help", e.text}}); break;
    case K::Log: add({{"log", e.text}}); break;
    }
  }
  void hostEvent(const char *kind, const std::string &text) override { add({{kind, text}}); }
  void job(const std::string &text) override { add({{"job", text}}); }
  void endOfInputInWindow() override { add({{"end_of_input", "Cancel"}}); }
  void flushPreamble() override {
    if (preamble_.empty()) return;
    print({{"line", nullptr}, {"call", nullptr}, {"result", nullptr}, {"events", preamble_}});
    preamble_ = json::array();
  }
  void flush() override { flushPreamble(); }

private:
  // An event equal to the one before it counts there instead.
  void add(json event) {
    json &events = frames_.empty() ? preamble_ : frames_.back();
    if (!events.empty()) {
      json last = events.back();
      long count = last.contains("count") ? last["count"].get<long>() : 1;
      last.erase("count");
      if (last == event) {
        events.back()["count"] = count + 1;
        return;
      }
    }
    events.push_back(std::move(event));
  }
  json popFrame() {
    json events = std::move(frames_.back());
    frames_.pop_back();
    return events;
  }
  void print(const json &object) {
    json copy;
    std::fprintf(out_, "%s\n", Sanitized(object, copy).dump().c_str());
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
