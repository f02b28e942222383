// IStrings, the automation view of a list of texts: a live view over a list that the server owns, held by
// weak reference so that a view the host keeps after the owner is gone fails cleanly instead of touching
// freed memory.
#pragma once

#include "platform/com/StdVcl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nvs::platform::com {

/// The list behind a view. Indices are 0-based and checked by the view before they get here.
class NVS_COMRT_API StringListSource {
public:
  virtual ~StringListSource();
  virtual int32_t count() const = 0;
  virtual std::u16string get(int32_t aIndex) const = 0;
  virtual void put(int32_t aIndex, std::u16string aText) = 0;
  virtual void remove(int32_t aIndex) = 0;
  virtual void clear() = 0;
  /// Adds at the end (or where the list's order says) and returns the new item's index.
  virtual int32_t add(std::u16string aText) = 0;
};

/// A plain list of texts in insertion order.
class NVS_COMRT_API VectorStringList : public StringListSource {
public:
  int32_t count() const override;
  std::u16string get(int32_t aIndex) const override;
  void put(int32_t aIndex, std::u16string aText) override;
  void remove(int32_t aIndex) override;
  void clear() override;
  int32_t add(std::u16string aText) override;

  std::vector<std::u16string>& items() { return items_; }

private:
  std::vector<std::u16string> items_;
};

/// A new view (one reference) over aList. Members: ControlDefault and Item read and write an item (an index
/// outside the list fails with "List index out of bounds (%d)"), Count, Remove, Clear, Add (returns the
/// index), _NewEnum (an IEnumVARIANT over a copy of the texts). Once the list is gone every member returns
/// E_UNEXPECTED with the description "A lista de textos não está mais disponível".
NVS_COMRT_API HRESULT NewStringsView(std::weak_ptr<StringListSource> aList, IStrings** aView) noexcept;

} // namespace nvs::platform::com
