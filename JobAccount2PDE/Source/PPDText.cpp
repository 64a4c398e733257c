// SPDX-License-Identifier: Apache-2.0
// Reading and decoding the PPD's texts.
#include "PPDText.h"

#include <pde/PPDEncoding.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace {

// What was found in one PPD while its owner lives: a short list (a panel
// reads a dozen names), searched by exact name.
struct AttributeCache {
  ppd_file_t *ppd = nullptr;
  std::weak_ptr<const void> owner;
  std::vector<std::pair<std::string, const char *>> values;
  bool encodingRead = false;
  const char *encoding = nullptr;
};

std::vector<AttributeCache> &Caches() {
  static std::vector<AttributeCache> caches;
  return caches;
}

// The cache of a PPD whose owner lives, or null; those of owners gone go.
AttributeCache *CacheOf(const ppd_file_t *ppd) {
  auto &caches = Caches();
  caches.erase(std::remove_if(caches.begin(), caches.end(), [](const AttributeCache &c) { return c.owner.expired(); }),
               caches.end());
  for (AttributeCache &cache : caches)
    if (cache.ppd == ppd) return &cache;
  return nullptr;
}

const char *FindValue(ppd_file_t *ppd, const char *name) {
  ppd_attr_t *attr = pde::PPDFindAttr(ppd, name);
  return attr ? attr->value : nullptr;
}

const char *EncodingName(ppd_file_t *ppd) {
  AttributeCache *cache = CacheOf(ppd);
  if (!cache) return pde::PPDLanguageEncodingName(ppd);
  if (!cache->encodingRead) {
    cache->encoding = pde::PPDLanguageEncodingName(ppd);
    cache->encodingRead = true;
  }
  return cache->encoding;
}

} // namespace

void RememberPPDAttributes(ppd_file_t *ppd, const std::shared_ptr<const void> &owner) {
  if (!ppd || !owner) return;
  AttributeCache *cache = CacheOf(ppd);
  if (cache && cache->owner.lock() == owner) return;
  if (!cache) cache = &Caches().emplace_back();
  *cache = AttributeCache{};
  cache->ppd = ppd;
  cache->owner = owner;
}

const char *GetCFStrFromPPD(ppd_file_t *ppd, const char *name) {
  if (!ppd || !name) return nullptr;
  AttributeCache *cache = CacheOf(ppd);
  if (!cache) return FindValue(ppd, name);
  for (auto &[known, value] : cache->values)
    if (known == name) return value;
  const char *value = FindValue(ppd, name);
  cache->values.emplace_back(name, value);
  return value;
}

pde::StringEncoding PPDTextEncoding(const ppd_file_t *ppd) {
  if (ppd && ppd->lang_encoding && std::strcmp(ppd->lang_encoding, "UTF-8") == 0) return pde::kUTF8StringEncoding;
  return pde::kISOLatin1StringEncoding;
}

pde::OptString DecodePPDText(const char *text) { return pde::StringWithCString(text, pde::kUTF8StringEncoding); }

// ASCII other than '\' and '~' reads the same in every character set a PPD
// may declare (Shift_JIS alone reads those two as a yen sign and an
// overline): for such a value the declaration need not be looked up.
static bool ReadsAlikeInEveryEncoding(const char *value) {
  for (; *value; ++value)
    if (static_cast<unsigned char>(*value) >= 0x80 || *value == '\\' || *value == '~') return false;
  return true;
}

pde::OptString DecodePPDAttrValue(ppd_file_t *ppd, const char *value) {
  if (value && ReadsAlikeInEveryEncoding(value)) return pde::StringWithBytes(value, pde::kUTF8StringEncoding);
  return pde::DecodePPDBytes(value, EncodingName(ppd));
}

pde::OptString ShownPPDText(const char *text) {
  if (!text) return std::nullopt;
  return pde::U(text); // libcups hands these over as UTF-8
}

pde::OptString ShownPPDAttrValue(ppd_file_t *ppd, const char *value) {
  if (!value) return std::nullopt;
  if (ReadsAlikeInEveryEncoding(value)) return pde::U(value);
  return pde::DecodePPDBytesShown(value, EncodingName(ppd));
}

#pragma GCC diagnostic pop
