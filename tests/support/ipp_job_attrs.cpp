// SPDX-License-Identifier: Apache-2.0
// Prints every attribute of a job as a given user sees it over IPP, one
// "name (type) = value" line each (a single name, text or keyword value
// as it stands): ipp_job_attrs HOST:PORT USER JOB-ID
#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: ipp_job_attrs HOST:PORT USER JOB-ID\n");
    return 2;
  }
  std::string server = argv[1];
  auto colon = server.rfind(':');
  if (colon == std::string::npos) return 2;
  http_t *http = httpConnect2(server.substr(0, colon).c_str(), std::atoi(server.c_str() + colon + 1), nullptr,
                              AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  if (!http) {
    std::fprintf(stderr, "ipp_job_attrs: cannot reach %s\n", argv[1]);
    return 1;
  }
  char uri[1024];
  std::snprintf(uri, sizeof uri, "ipp://localhost/jobs/%s", argv[3]);
  ipp_t *req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, argv[2]);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t *answer = cupsDoRequest(http, req, "/jobs/");
  if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    std::fprintf(stderr, "ipp_job_attrs: %s\n", cupsLastErrorString());
    return 1;
  }
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    if (!ippGetName(a)) continue;
    char value[4096];
    ipp_tag_t tag = ippGetValueTag(a);
    bool text = tag == IPP_TAG_NAME || tag == IPP_TAG_TEXT || tag == IPP_TAG_KEYWORD;
    if (text && ippGetCount(a) == 1) // as sent, not escaped, so a test can compare it byte for byte
      std::snprintf(value, sizeof value, "%s", ippGetString(a, 0, nullptr));
    else
      ippAttributeString(a, value, sizeof value);
    // A set says so: "a,b" is one value, or two.
    std::printf("%s (%s%s) = %s\n", ippGetName(a), ippGetCount(a) > 1 ? "1setOf " : "", ippTagString(tag), value);
  }
  ippDelete(answer);
  httpClose(http);
  return 0;
}
