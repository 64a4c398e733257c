// SPDX-License-Identifier: Apache-2.0
// The password, account-ID and PIN-code checks on arbitrary entries and
// limit texts.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Setup();
  pde::Journal::shared().clear(); // keeps each run's allocations balanced
  ppd_file_t *ppd = fuzz::SamplePPD();
  static auto host = std::make_shared<fuzz::Host>(ppd);
  static auto panel = [] {
    auto p = JobAccountingPDE2::initWithCallback(host);
    p->panelView();
    p->willShow();
    return p;
  }();
  static auto id = test::Field(panel, "UserIDBox");
  static auto password = test::SecureField(panel, "EnterPWBox");
  static auto confirmation = test::SecureField(panel, "ConfirmPWBox");
  static auto pin = test::SecureField(panel, "PINCodePWBox");
  // Three entries separated by zero code units; a limit text from the raw bytes.
  pde::String all = fuzz::AsUTF16(data, size), parts[3];
  for (size_t i = 0, k = 0; i < all.size(); ++i) {
    if (all[i] == 0 && k < 2) ++k;
    else parts[k].push_back(all[i]);
  }
  std::string limit(reinterpret_cast<const char *>(data), size);
  (void)LimitFromText(limit.c_str());
  id.get()->setStringValue(parts[0]);
  password.get()->setStringValue(parts[1]);
  confirmation.get()->setStringValue(parts[2]);
  pin.get()->setStringValue(parts[0]);
  bool pw = panel->passwordIsValid();
  if (pw && !pde::CanonicallyEqual(parts[1], parts[2])) __builtin_trap();
  if (panel->UserIDValidationCheck() != AccountIDRule(parts[0])) __builtin_trap();
  (void)panel->IDOnlyValidationCheck();
  return 0;
}
