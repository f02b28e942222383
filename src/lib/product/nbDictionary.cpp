// The key comparer of the component model's dictionary.
#include "lib/product/nbDictionary.h"

#include <functional>

namespace nvs {

bool TnbCustomEqualityComparer::Equals(StringView aLeft, StringView aRight) const {
  if (aLeft.empty() || aRight.empty())
    return aLeft.empty() && aRight.empty();
  return Compare(aLeft, aRight) == 0;
}

std::size_t TnbCustomEqualityComparer::GetHashCode(StringView aValue) const {
  return std::hash<String>()(UpperCase(aValue));
}

} // namespace nvs
