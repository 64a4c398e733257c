// SPDX-License-Identifier: Apache-2.0
// The system log: records on standard error and to its sinks, one at a time.
#include "pde/Log.h"

#include "pde/Journal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pde {

namespace {

// The mutex is held while a line goes to standard error and the sinks, so
// that they take one line at a time; recursive, so that a sink may log or
// add and remove sinks.
struct LogState {
  std::recursive_mutex mutex;
  std::map<int, std::shared_ptr<const LogSink>> sinks;
  int nextId = 1;
  bool toStderr = true;
};

LogState &State() {
  static LogState state;
  return state;
}

const char *ProgramName() {
  static std::string name = [] {
    char buf[256] = {0};
    FILE *f = std::fopen("/proc/self/comm", "r");
    if (f) {
      if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
      std::fclose(f);
    }
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s.empty() ? std::string("process") : s;
  }();
  return name.c_str();
}

} // namespace

void LogLine(const std::string &line) {
  // The journal has its own lock and a listener of its own; it is not
  // called under the log's lock, so the two locks never nest.
  Journal::shared().record(JournalEvent::Kind::Log, line);
  LogState &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (state.toStderr) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string record = Format("%s.%03d %s[%d] ", stamp, static_cast<int>(ms), ProgramName(),
                                static_cast<int>(getpid())) + line + "\n";
    std::fwrite(record.data(), 1, record.size(), stderr); // one write: never split
  }
  // A snapshot, so that a sink may remove itself or another while called.
  std::vector<std::shared_ptr<const LogSink>> sinks;
  sinks.reserve(state.sinks.size());
  for (auto &entry : state.sinks) sinks.push_back(entry.second);
  for (auto &sink : sinks) (*sink)(line);
}

void NSLogv(const char *format, va_list args) { LogLine(FormatV(format, args)); }

void NSLog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  NSLogv(format, args);
  va_end(args);
}

int AddLogSink(LogSink sink) {
  LogState &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  int id = state.nextId++;
  state.sinks[id] = std::make_shared<const LogSink>(std::move(sink));
  return id;
}

void RemoveLogSink(int id) {
  LogState &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.sinks.erase(id);
}

void SetLogToStderr(bool on) {
  LogState &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.toStderr = on;
}

} // namespace pde
