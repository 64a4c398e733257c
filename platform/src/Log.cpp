// The system log and the printf-style formatting with "%@".
#include "pde/Log.h"

#include "pde/Journal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace pde {

namespace {

struct LogState {
  std::mutex mutex;
  std::map<int, LogSink> sinks;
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

// Formats one conversion spec (without "%@") with the matching argument.
void AppendConversion(std::string &out, const std::string &spec, char conversion, const std::string &length,
                      va_list &args) {
  char buf[512];
  int n = 0;
  const char *f = spec.c_str();
  switch (conversion) {
  case 'd':
  case 'i':
  case 'o':
  case 'u':
  case 'x':
  case 'X':
  case 'c':
    if (length == "ll" || length == "j" || length == "q")
      n = std::snprintf(buf, sizeof buf, f, va_arg(args, long long));
    else if (length == "l" || length == "z" || length == "t")
      n = std::snprintf(buf, sizeof buf, f, va_arg(args, long));
    else
      n = std::snprintf(buf, sizeof buf, f, va_arg(args, int));
    break;
  case 'f':
  case 'F':
  case 'e':
  case 'E':
  case 'g':
  case 'G':
  case 'a':
  case 'A':
    if (length == "L")
      n = std::snprintf(buf, sizeof buf, f, va_arg(args, long double));
    else
      n = std::snprintf(buf, sizeof buf, f, va_arg(args, double));
    break;
  case 's': {
    const char *s = va_arg(args, const char *);
    if (!s) s = "(null)";
    int needed = std::snprintf(nullptr, 0, f, s);
    if (needed > 0) {
      std::string tmp(static_cast<size_t>(needed) + 1, '\0');
      std::snprintf(tmp.data(), tmp.size(), f, s);
      tmp.resize(static_cast<size_t>(needed));
      out += tmp;
    }
    return;
  }
  case 'p':
    n = std::snprintf(buf, sizeof buf, f, va_arg(args, void *));
    break;
  case 'n':
    (void)va_arg(args, int *); // never written through
    return;
  default:
    out += spec;
    return;
  }
  if (n > 0) out.append(buf, static_cast<size_t>(std::min<int>(n, sizeof buf - 1)));
}

} // namespace

std::string FormatV(const char *format, va_list argsIn) {
  std::string out;
  if (!format) return out;
  va_list args;
  va_copy(args, argsIn);
  for (const char *p = format; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    const char *start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    if (*p == '@') {
      ++p;
      out += ToUTF8(DescriptionOf(va_arg(args, const Object *)));
      continue;
    }
    // flags, width, precision (a '*' takes an int argument)
    std::string spec = "%";
    while (*p && std::strchr("-+ #0'", *p)) spec.push_back(*p++);
    auto number = [&] {
      if (*p == '*') {
        spec += std::to_string(va_arg(args, int));
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') spec.push_back(*p++);
      }
    };
    number();
    if (*p == '.') {
      spec.push_back(*p++);
      number();
    }
    std::string length;
    while (*p && std::strchr("hlLqjzt", *p)) length.push_back(*p++);
    if (!*p) {
      out.append(start);
      break;
    }
    char conversion = *p++;
    std::string passLength = (length == "q" || length == "j") ? "ll" : (length == "hh" || length == "h") ? "" : length;
    AppendConversion(out, spec + passLength + conversion, conversion, length, args);
  }
  va_end(args);
  return out;
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

void LogLine(const std::string &line) {
  LogState &state = State();
  std::map<int, LogSink> sinks;
  bool toStderr;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    sinks = state.sinks;
    toStderr = state.toStderr;
  }
  if (toStderr) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03d %s[%d] %s\n", stamp, static_cast<int>(ms), ProgramName(),
                 static_cast<int>(getpid()), line.c_str());
  }
  Journal::shared().record(JournalEvent::Kind::Log, line);
  for (auto &[id, sink] : sinks) sink(line);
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
  std::lock_guard<std::mutex> lock(state.mutex);
  int id = state.nextId++;
  state.sinks[id] = std::move(sink);
  return id;
}

void RemoveLogSink(int id) {
  LogState &state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.sinks.erase(id);
}

void SetLogToStderr(bool on) {
  LogState &state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.toStderr = on;
}

} // namespace pde
