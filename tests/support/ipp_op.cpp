// SPDX-License-Identifier: Apache-2.0
// Sends one IPP request to a scheduler as a given user and prints its
// answer, for the tests that show what the scheduler does:
//   ipp_op SERVER USER OPERATION RESOURCE [ATTRIBUTE...]
// SERVER is the scheduler's domain socket (a path) or HOST:PORT; USER goes
// as requesting-user-name, and is the user libcups authenticates as where
// the scheduler asks (by peer credentials over the socket; no password is
// given, so a request that needs one is refused). OPERATION is an IPP
// operation's name ("Set-Job-Attributes"), RESOURCE the HTTP resource
// ("/jobs/"). Each ATTRIBUTE is GROUP:TYPE:NAME=VALUE, with GROUP op, job,
// printer or subscription and TYPE one of uri, name, text, keyword,
// integer, enum, boolean, octetString (VALUE as it stands) or delete (no
// VALUE: the out-of-band deleteAttribute); a keyword VALUE with commas is
// a set. The first line printed is the answer's status keyword (or
// "no-answer: why"); then "name (type) = value" for each attribute of the
// answer, each group or object after the first begun by a line "--".
// Exit 0 when an IPP answer came (whatever its status), 1 when none did,
// 2 for a usage error.
// With --no-proof first, the request goes once, with no credentials, and a
// scheduler that asks who sends it (HTTP 401) is not answered: the line
// printed is then "http-unauthorized", and the request was not acted on.
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *NoPassword(const char *, http_t *, const char *, const char *, void *) { return nullptr; }

std::vector<std::string> Split(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = text.find(',', start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

bool AddAttribute(ipp_t *request, const std::string &spec) {
  auto c1 = spec.find(':'), c2 = spec.find(':', c1 + 1);
  if (c1 == std::string::npos || c2 == std::string::npos) return false;
  std::string group = spec.substr(0, c1), type = spec.substr(c1 + 1, c2 - c1 - 1), rest = spec.substr(c2 + 1);
  ipp_tag_t g = group == "op"             ? IPP_TAG_OPERATION
                : group == "job"          ? IPP_TAG_JOB
                : group == "printer"      ? IPP_TAG_PRINTER
                : group == "subscription" ? IPP_TAG_SUBSCRIPTION
                                          : IPP_TAG_ZERO;
  if (g == IPP_TAG_ZERO) return false;
  if (type == "delete") {
    ippAddOutOfBand(request, g, IPP_TAG_DELETEATTR, rest.c_str());
    return true;
  }
  auto eq = rest.find('=');
  if (eq == std::string::npos) return false;
  std::string name = rest.substr(0, eq), value = rest.substr(eq + 1);
  if (type == "integer" || type == "enum")
    ippAddInteger(request, g, type == "enum" ? IPP_TAG_ENUM : IPP_TAG_INTEGER, name.c_str(), std::atoi(value.c_str()));
  else if (type == "boolean")
    ippAddBoolean(request, g, name.c_str(), value == "true");
  else if (type == "octetString")
    ippAddOctetString(request, g, name.c_str(), value.data(), static_cast<int>(value.size()));
  else if (type == "keyword") {
    std::vector<std::string> values = Split(value);
    std::vector<const char *> pointers;
    for (auto &v : values) pointers.push_back(v.c_str());
    ippAddStrings(request, g, IPP_TAG_KEYWORD, name.c_str(), static_cast<int>(pointers.size()), nullptr,
                  pointers.data());
  } else {
    ipp_tag_t tag = type == "uri" ? IPP_TAG_URI : type == "name" ? IPP_TAG_NAME : type == "text" ? IPP_TAG_TEXT
                                                                                          : IPP_TAG_ZERO;
    if (tag == IPP_TAG_ZERO) return false;
    ippAddString(request, g, tag, name.c_str(), nullptr, value.c_str());
  }
  return true;
}

} // namespace

// The request sent as it stands, its HTTP status read before libcups could
// authenticate and send it again; the answer when the status is 200.
ipp_t *SendWithoutProof(http_t *http, ipp_t *request, const char *resource, http_status_t &status) {
  httpClearFields(http);
  httpSetAuthString(http, nullptr, nullptr);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  status = HTTP_STATUS_ERROR;
  if (httpPost(http, resource)) return nullptr;
  ipp_state_t state;
  while ((state = ippWrite(http, request)) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) return nullptr;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  if (status != HTTP_STATUS_OK) return nullptr;
  ipp_t *answer = ippNew();
  while ((state = ippRead(http, answer)) != IPP_STATE_DATA)
    if (state == IPP_STATE_ERROR) {
      ippDelete(answer);
      return nullptr;
    }
  return answer;
}

int main(int argc, char **argv) {
  bool noProof = argc > 1 && std::strcmp(argv[1], "--no-proof") == 0;
  if (noProof) --argc, ++argv;
  if (argc < 5) {
    std::fprintf(stderr, "usage: ipp_op [--no-proof] SERVER USER OPERATION RESOURCE [GROUP:TYPE:NAME=VALUE...]\n");
    return 2;
  }
  std::string server = argv[1];
  ipp_op_t op = ippOpValue(argv[3]);
  if (op == static_cast<ipp_op_t>(-1)) {
    std::fprintf(stderr, "ipp_op: unknown operation %s\n", argv[3]);
    return 2;
  }
  cupsSetUser(argv[2]);
  cupsSetPasswordCB2(NoPassword, nullptr);
  cupsSetServer(server.c_str());
  std::string host = server;
  int port = 631;
  if (server[0] != '/') {
    auto colon = server.rfind(':');
    if (colon == std::string::npos) return 2;
    host = server.substr(0, colon);
    port = std::atoi(server.c_str() + colon + 1);
  }
  http_t *http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  if (!http) {
    std::printf("no-answer: cannot reach %s\n", argv[1]);
    return 1;
  }
  ipp_t *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, argv[2]);
  for (int i = 5; i < argc; ++i)
    if (!AddAttribute(request, argv[i])) {
      std::fprintf(stderr, "ipp_op: bad attribute %s\n", argv[i]);
      return 2;
    }
  ipp_t *answer = nullptr;
  if (noProof) {
    http_status_t status;
    answer = SendWithoutProof(http, request, argv[4], status);
    ippDelete(request);
    if (status == HTTP_STATUS_UNAUTHORIZED) {
      std::printf("http-unauthorized\n");
      httpClose(http);
      return 0;
    }
    if (!answer) {
      std::printf("no-answer: HTTP %s\n", httpStatus(status));
      httpClose(http);
      return 1;
    }
  } else {
    answer = cupsDoRequest(http, request, argv[4]);
  }
  if (!answer) {
    std::printf("no-answer: %s (%s)\n", ippErrorString(cupsLastError()), cupsLastErrorString());
    httpClose(http);
    return 1;
  }
  std::printf("%s\n", ippErrorString(ippGetStatusCode(answer)));
  ipp_tag_t group = IPP_TAG_ZERO;
  bool separated = false; // a nameless attribute separates two objects of one group
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    if (!ippGetName(a)) {
      separated = true;
      continue;
    }
    if (group != IPP_TAG_ZERO && (ippGetGroupTag(a) != group || separated)) std::printf("--\n");
    group = ippGetGroupTag(a);
    separated = false;
    char value[4096];
    ippAttributeString(a, value, sizeof value);
    std::printf("%s (%s) = %s\n", ippGetName(a), ippTagString(ippGetValueTag(a)), value);
  }
  ippDelete(answer);
  httpClose(http);
  return 0;
}
