// SPDX-License-Identifier: Apache-2.0
// The exported log functions as a host calls them, through the loaded
// bundle: how formats expand, and many threads logging at once.
#include <pde/Journal.h>
#include <pde/Log.h>
#include <pde/Object.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A sanitizer's runtime, where one is linked, reports to this descriptor.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

using LogFn = void (*)(const pde::Object *, const char *, ...);

// The bundle's shared object, loaded as a host loads it.
class LoadedBundle {
public:
  LoadedBundle() : handle_(dlopen(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) log = reinterpret_cast<LogFn>(dlsym(handle_, "_PDELog"));
  }
  ~LoadedBundle() {
    if (handle_) dlclose(handle_);
  }
  LoadedBundle(const LoadedBundle &) = delete;
  LoadedBundle &operator=(const LoadedBundle &) = delete;
  LogFn log = nullptr;

private:
  void *handle_;
};

struct Described : pde::Object {
  explicit Described(std::string text) : text_(std::move(text)) {}
  pde::String description() const override { return pde::U(text_); }
  std::string text_;
};

const Described kSelf("o");
const Described kPercent("ab%d");
int gWritten = -1; // what a "%n" would write into; it must stay

struct FormatCase {
  const char *format;
  std::function<void(LogFn, const char *)> call; // the arguments that follow the format
  std::string line;
};

#define CASE(line, format, ...)                                                                                        \
  FormatCase {                                                                                                         \
    format, [](LogFn log, const char *f) { log(&kSelf, f __VA_OPT__(, ) __VA_ARGS__); }, line                          \
  }

const FormatCase kFormatCases[] = {
    CASE("LOG self(o): plain text", "plain text"),
    CASE("LOG self(o): %d 3", "%%d %d", 3),
    // length modifiers narrow and widen as printf does
    CASE("LOG self(o): 4464|255|-1", "%hd|%hhu|%hhd", 70000, 511, 255),
    CASE("LOG self(o): -5|-9223372036854775808|1099511627776|18446744073709551615|-2|-3|ffffffffffffffff|1099511627776",
         "%ld|%lld|%jd|%zu|%zd|%td|%llx|%qd", -5L, LLONG_MIN, static_cast<intmax_t>(1) << 40, SIZE_MAX,
         static_cast<ssize_t>(-2), static_cast<ptrdiff_t>(-3), ULLONG_MAX, 1LL << 40),
    // flags, widths and precisions, also from the arguments
    CASE("LOG self(o): [42    |+5| 7|003.14|0xff|010|007]", "[%-6d|%+d|% d|%06.2f|%#x|%#o|%.3d]", 42, 5, 7, 3.14159,
         255, 8, 7),
    CASE("LOG self(o): [   42|7   |2.50|    ab|42]", "[%*d|%*d|%.*f|%*.*s|%.*d]", 5, 42, -4, 7, 2, 2.5, 6, 2, "abc", -1,
         42),
    CASE("LOG self(o): 1.500000|1.000000e+03|0.0001|0x1p+0|  2.7", "%Lf|%e|%g|%a|%5.1f", 1.5L, 1000.0, 0.0001, 1.0,
         2.7),
    // narrow and wide characters and strings, written as UTF-8
    CASE("LOG self(o): A|é|Ā|bytes|wide é|Ā😀|   é|x   |", "%c|%lc|%C|%s|%ls|%S|%5.2S|%-4C|", 'A',
         static_cast<wint_t>(L'é'), static_cast<wint_t>(0x100), "bytes", L"wide é", L"Ā😀", L"éx",
         static_cast<wint_t>(L'x')),
    CASE("LOG self(o): (null)||(null)", "%s|%.3s|%S", static_cast<const char *>(nullptr),
         static_cast<const char *>(nullptr), static_cast<const wchar_t *>(nullptr)),
    // an object's description is text, padded and cut like a string
    CASE("LOG self(o): [ab%d|    ab%d|ab%d    |ab|(null)]9", "[%@|%8@|%-8@|%.2@|%@]%d", &kPercent, &kPercent, &kPercent,
         &kPercent, static_cast<const pde::Object *>(nullptr), 9),
    CASE("LOG self(o): 100% 0x10", "100%% %p", reinterpret_cast<void *>(0x10)),
    // formats that cannot be expanded safely: their text, no argument read
    CASE("LOG self(o): %1$d %2$s", "%1$d %2$s", 1, "x"),
    CASE("LOG self(o): %d and %*1$d", "%d and %*1$d", 5),
    CASE("LOG self(o): %d%n", "%d%n", 5, &gWritten),
    CASE("LOG self(o): %y %d", "%y %d", 1),
    CASE("LOG self(o): %Ld", "%Ld", 1LL),
    CASE("LOG self(o): %5%", "%5%"),
    CASE("LOG self(o): 50%", "50%"),
    CASE("LOG self(o): %70000d", "%70000d", 1),
    CASE("LOG self(o): %*d", "%*d", 1000000, 1),
};

// Collects the log's lines for a scope, standard error off.
class LogCapture {
public:
  LogCapture() {
    pde::SetLogToStderr(false);
    sink_ = pde::AddLogSink([this](const std::string &line) { lines.push_back(line); });
  }
  ~LogCapture() {
    pde::RemoveLogSink(sink_);
    pde::SetLogToStderr(true);
  }
  std::vector<std::string> lines; // filled one line at a time by the log

private:
  int sink_;
};

} // namespace

TEST(LogFormats, ExpandAsPrintfOrStayText) {
  LoadedBundle bundle;
  ASSERT_TRUE(bundle.log) << dlerror();
  for (const FormatCase &c : kFormatCases) {
    LogCapture capture;
    c.call(bundle.log, c.format);
    EXPECT_EQ(capture.lines, std::vector<std::string>{c.line}) << "format: " << c.format;
  }
  EXPECT_EQ(gWritten, -1);
}

namespace {

constexpr int kThreads = 8;
constexpr int kLinesEach = 20000;

std::string ThreadLine(int thread, int i) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "LOG self(thread%d): %d:%05d payload|%9s|%.2f", thread, thread, i,
                ("thread" + std::to_string(thread)).c_str(), i / 4.0);
  return buf;
}

// Every line of `lines` (each ending as `line` would) is one of ThreadLine's,
// and each thread's come complete and in its order; the first fault, or "".
std::string CheckThreadLines(const std::vector<std::string> &lines, size_t prefix, bool complete) {
  std::vector<int> next(kThreads, -1);
  for (const std::string &full : lines) {
    std::string line = full.substr(std::min(prefix, full.size()));
    int thread = -1, again = -1, i = -1;
    if (std::sscanf(line.c_str(), "LOG self(thread%d): %d:%d", &thread, &again, &i) != 3 || thread < 0 ||
        thread >= kThreads || line != ThreadLine(thread, i))
      return "torn: " + full;
    if (next[thread] >= 0 && i != next[thread]) return "out of order or lost before: " + full;
    if (next[thread] < 0 && complete && i != 0) return "first line lost: " + full;
    next[thread] = i + 1;
  }
  if (complete)
    for (int t = 0; t < kThreads; ++t)
      if (next[t] != kLinesEach) return "thread " + std::to_string(t) + " ends at " + std::to_string(next[t]);
  return "";
}

std::vector<std::string> ReadLines(FILE *file) {
  std::string text;
  std::rewind(file);
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) text.append(buf, n);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start)); // an unfinished record counts as torn
  return lines;
}

} // namespace

// Eight threads log through the bundle while sinks come and go and the
// journal is read; standard error, a sink, the journal and its listener
// each get every line whole.
TEST(LogThreads, EightThreadsLoseAndTearNoLine) {
  LoadedBundle bundle;
  ASSERT_TRUE(bundle.log) << dlerror();
  std::vector<Described> selves;
  for (int t = 0; t < kThreads; ++t) selves.emplace_back("thread" + std::to_string(t));

  FILE *err = std::tmpfile();
  ASSERT_TRUE(err);
  std::fflush(stderr);
  int savedStderr = dup(STDERR_FILENO);
  if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(savedStderr)));
  dup2(fileno(err), STDERR_FILENO);
  pde::SetLogToStderr(true);
  pde::Journal::shared().clear();
  size_t heard = 0; // the listener is called one event at a time
  pde::Journal::shared().setListener([&](const pde::JournalEvent &e) {
    if (e.kind == pde::JournalEvent::Kind::Log) ++heard;
  });
  std::vector<std::string> lines;
  lines.reserve(kThreads * kLinesEach);
  int sink = pde::AddLogSink([&](const std::string &line) { lines.push_back(line); });

  std::atomic<bool> done{false};
  std::thread churn([&] {
    for (int round = 0; !done; ++round) {
      int id = pde::AddLogSink([](const std::string &) {});
      if (round % 64 == 0) (void)pde::Journal::shared().events().size();
      pde::RemoveLogSink(id);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i)
        bundle.log(&selves[t], "%d:%05d %s|%9@|%.2f", t, i, "payload", &selves[t], i / 4.0);
    });
  for (std::thread &thread : threads) thread.join();
  done = true;
  churn.join();

  pde::RemoveLogSink(sink);
  pde::Journal::shared().setListener(nullptr);
  std::fflush(stderr);
  dup2(savedStderr, STDERR_FILENO);
  if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(STDERR_FILENO)));
  close(savedStderr);

  const size_t total = static_cast<size_t>(kThreads) * kLinesEach;
  EXPECT_EQ(heard, total);
  EXPECT_EQ(lines.size(), total);
  EXPECT_EQ(CheckThreadLines(lines, 0, true), "");

  std::vector<std::string> journal;
  for (const pde::JournalEvent &e : pde::Journal::shared().events()) journal.push_back(e.text);
  EXPECT_EQ(journal.size(), pde::Journal::kCapacity);
  EXPECT_EQ(CheckThreadLines(journal, 0, false), "");
  pde::Journal::shared().clear();

  // "YYYY-MM-DD HH:MM:SS.mmm name[pid] " before each line
  std::vector<std::string> records = ReadLines(err);
  std::fclose(err);
  EXPECT_EQ(records.size(), total);
  std::string stamped;
  size_t prefix = records.empty() ? std::string::npos : records[0].find("] LOG ");
  if (prefix != std::string::npos) prefix += 2;
  for (const std::string &r : records)
    if (prefix == std::string::npos || r.size() < prefix || r[4] != '-' || r[19] != '.' ||
        r.compare(prefix - 2, 2, "] ") != 0) {
      stamped = "unstamped: " + r;
      break;
    }
  EXPECT_EQ(stamped, "");
  if (prefix != std::string::npos) {
    EXPECT_EQ(CheckThreadLines(records, prefix, true), "");
  }
}
