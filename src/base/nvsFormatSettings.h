// The regional settings every number and date text is written with: fixed Brazilian values, never read
// from the locale, held once for the process with a setter for tests.
#pragma once

#include "base/nvsText.h"

namespace nvs {

struct TFormatSettings {
  char16_t DecimalSeparator = u',';
  char16_t ThousandSeparator = u'.';
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  String ShortDateFormat = u"dd/mm/yyyy";
  String LongTimeFormat = u"hh:nn:ss";
};

/// A snapshot of the process-wide settings: readers never see a half-written change.
TFormatSettings FormatSettings();
/// Replaces the process-wide settings.
void SetFormatSettings(const TFormatSettings& aSettings);

} // namespace nvs
