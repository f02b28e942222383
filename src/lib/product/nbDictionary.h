// The component model's one keyed container: a hash look-up beside a key list that keeps insertion order,
// with keys compared ignoring the case of the ASCII letters only.
#pragma once

#include "base/nvsExceptions.h"

#include <unordered_map>
#include <vector>

namespace nvs {

/// Key comparison of the model: a..z compare as A..Z, every other code unit compares as itself, so "Ç" and
/// "ç" are two different keys.
class TnbCustomEqualityComparer {
public:
  int Compare(StringView aLeft, StringView aRight) const { return CompareText(aLeft, aRight); }
  bool Equals(StringView aLeft, StringView aRight) const;
  /// Texts equal under Equals hash alike: the hash of the key with a..z upper-cased.
  std::size_t GetHashCode(StringView aValue) const;
};

/// Insertion-ordered dictionary of values it never owns: removing, clearing or destroying it leaves every
/// value alive (their owner frees them).
template <class T> class TnbDictionary {
public:
  void Clear() {
    FDic.clear();
    FList.clear();
  }

  /// A key already present (ignoring ASCII case) raises EListError "Duplicates not allowed" and changes
  /// nothing.
  void Add(const String& aKey, T aValue) {
    if (!FDic.emplace(aKey, std::move(aValue)).second)
      throw EListError(u"Duplicates not allowed");
    FList.push_back(aKey);
  }

  /// An absent key changes nothing; the keys after a removed one move up one place.
  void Remove(StringView aKey) {
    const int index = GetIndexOf(aKey);
    if (index < 0)
      return;
    FDic.erase(FList[static_cast<std::size_t>(index)]);
    FList.erase(FList.begin() + index);
  }

  bool ContainsKey(StringView aKey) const { return FDic.find(String(aKey)) != FDic.end(); }
  int Count() const { return static_cast<int>(FList.size()); }

  /// The value of aKey, or T{} (null) when absent.
  T TryGetValue(StringView aKey) const {
    const auto it = FDic.find(String(aKey));
    return it == FDic.end() ? T{} : it->second;
  }

  /// The position of aKey in insertion order, or -1.
  int GetIndexOf(StringView aKey) const {
    for (std::size_t i = 0; i < FList.size(); ++i) {
      if (FComparer.Compare(FList[i], aKey) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }

  /// The key as first spelled. A bad position raises EArgumentOutOfRangeException "Argument out of range".
  const String& GetKeyOfIndex(int aIndex) const { return FList[checked(aIndex)]; }
  T GetValueOfIndex(int aIndex) const { return FDic.find(FList[checked(aIndex)])->second; }

  /// The value of aKey; an absent key raises EnbItemNotFoundException "Item [%s] não foi encontrado".
  T GetItems(StringView aKey) const {
    const auto it = FDic.find(String(aKey));
    if (it == FDic.end())
      throw EnbItemNotFoundException::CreateFmt(u"Item [%s] não foi encontrado", {aKey});
    return it->second;
  }

private:
  struct Hash {
    std::size_t operator()(const String& aKey) const { return TnbCustomEqualityComparer().GetHashCode(aKey); }
  };
  struct Equal {
    bool operator()(const String& aLeft, const String& aRight) const {
      return TnbCustomEqualityComparer().Equals(aLeft, aRight);
    }
  };

  std::size_t checked(int aIndex) const {
    if (aIndex < 0 || aIndex >= Count())
      throw EArgumentOutOfRangeException(u"Argument out of range");
    return static_cast<std::size_t>(aIndex);
  }

  std::vector<String> FList;
  std::unordered_map<String, T, Hash, Equal> FDic;
  TnbCustomEqualityComparer FComparer;
};

} // namespace nvs
