// The settings cipher: substitution over the paired alphabets and the marker around it.
// Values already stored by hosts depend on every detail here, the rounding of the split point included.
#include "lib/signing/nvsCryptography.h"

namespace nvs {

namespace {

/// Each character by its partner in the first alphabet that holds it; characters in none are dropped.
String substitute(StringView aValue) {
  struct Pair {
    StringView from;
    StringView to;
  };
  static constexpr Pair kPairs[] = {
      {TnvsCriptografia::kFirstAlphabet, TnvsCriptografia::kSecondAlphabet},
      {TnvsCriptografia::kSecondAlphabet, TnvsCriptografia::kFirstAlphabet},
      {TnvsCriptografia::kThirdAlphabet, TnvsCriptografia::kFourthAlphabet},
      {TnvsCriptografia::kFourthAlphabet, TnvsCriptografia::kThirdAlphabet},
  };
  String result;
  result.reserve(aValue.size());
  for (char16_t c : aValue) {
    for (const Pair& pair : kPairs) {
      const std::size_t position = pair.from.find(c);
      if (position != StringView::npos) {
        result += pair.to[position];
        break;
      }
    }
  }
  return result;
}

/// Half the length rounded to the nearest whole number, an exact half to the even neighbour (2 for 5 and
/// for 3, 0 for 1, 4 for 7), as the run-time's Round does.
std::size_t splitPoint(std::size_t aLength) {
  const std::size_t half = aLength / 2;
  const bool exactHalf = aLength % 2 == 1;
  return exactHalf && half % 2 == 1 ? half + 1 : half;
}

} // namespace

bool TnvsCriptografia::isCrypto(StringView aValue) {
  if (aValue.empty())
    return false;
  const String substituted = substitute(aValue);
  for (char16_t c : kMarker)
    if (substituted.find(c) == String::npos)
      return false;
  return true;
}

String TnvsCriptografia::Encrypt(StringView aValue) {
  if (aValue.empty())
    return {};
  if (isCrypto(aValue))
    return String(aValue);
  const std::size_t split = splitPoint(aValue.size());
  String marked(aValue.substr(0, split));
  marked += kMarker;
  marked += aValue.substr(split);
  return substitute(marked);
}

String TnvsCriptografia::Decrypt(StringView aValue) {
  if (aValue.empty() || !isCrypto(aValue))
    return String(aValue);
  const String substituted = substitute(aValue);
  const std::size_t marker = substituted.find(kMarker);
  if (marker != String::npos)
    return substituted.substr(0, marker) + substituted.substr(marker + kMarker.size());
  // The marker's characters are all there but scattered: with the marker "found" at position 0, the text
  // before it is empty and the rest starts at the marker's length, i.e. from the nineteenth character on.
  const std::size_t restStart = kMarker.size() - 1;
  return restStart < substituted.size() ? substituted.substr(restStart) : String();
}

} // namespace nvs
