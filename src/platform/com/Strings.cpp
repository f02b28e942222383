// The IStrings view and its enumerator. Every member ends in a status; a failure of the list becomes
// E_UNEXPECTED with error info, as every member of an automation object reports it.
#include "platform/com/ComObject.h"
#include "platform/com/Strings.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/StdVcl_tables.h"

#include "base/nvsFormat.h"
#include "base/nvsText.h"

#include <atomic>
#include <new>

namespace nvs::platform::com {
namespace {

constexpr std::u16string_view kListGone = u"A lista de textos não está mais disponível";

// Takes any VARIANT that VariantChangeType can turn into a BSTR, numbers included. Every
// conversion failure becomes DISP_E_TYPEMISMATCH.
HRESULT textOf(const VARIANT& aValue, std::u16string& aText) {
  VariantHolder text;
  if (HRESULT hr = VariantChangeType(text.get(), &aValue, 0, VT_BSTR); FAILED(hr))
    return DISP_E_TYPEMISMATCH;
  aText = BstrToString(text->bstrVal);
  return S_OK;
}

// aOut is initialized first, so even on failure the caller finds an empty VARIANT rather than a
// half-set one.
HRESULT putText(VARIANT* aOut, std::u16string_view aText) {
  VariantInit(aOut);
  BSTR bstr = SysAllocStringLen(aText.data(), static_cast<UINT>(aText.size()));
  // A null BSTR counts as out of memory only for a non-empty text, since an empty text may come
  // back as a null BSTR.
  if (!bstr && !aText.empty())
    return E_OUTOFMEMORY;
  aOut->vt = VT_BSTR;
  aOut->bstrVal = bstr;
  return S_OK;
}

// Walks a snapshot of texts that it shares with its clones through the shared pointer, while each
// enumerator keeps its own position.
class TextEnumerator final : public IEnumVARIANT {
public:
  TextEnumerator(std::shared_ptr<const std::vector<std::u16string>> aItems, std::size_t aPosition)
      : items_(std::move(aItems)), position_(aPosition) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&IID_IEnumVARIANT, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }

  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    if (!rgVar && celt > 0)
      return E_POINTER;
    ULONG fetched = 0;
    while (fetched < celt && position_ < items_->size()) {
      if (FAILED(putText(&rgVar[fetched], (*items_)[position_])))
        break;
      ++fetched;
      ++position_;
    }
    if (pCeltFetched)
      *pCeltFetched = fetched;
    // Example: with 3 items at position 1, Next(5) fills 2 slots, sets *pCeltFetched to 2 and
    // returns S_FALSE.
    return fetched == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    // Example: with 5 items at position 3, Skip(4) finds left = 2, moves position to 5 and returns
    // S_FALSE because fewer than asked were skipped.
    const std::size_t left = items_->size() - position_;
    position_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** ppEnum) override {
    if (!ppEnum)
      return E_POINTER;
    *ppEnum = new (std::nothrow) TextEnumerator(items_, position_);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
  }

private:
  RefCount refs_;
  std::shared_ptr<const std::vector<std::u16string>> items_;
  std::size_t position_;
};

class StringsView final : public TableDispatch<IStrings>, public ISupportErrorInfo {
public:
  explicit StringsView(std::weak_ptr<StringListSource> aList)
      : TableDispatch<IStrings>(nvs::tlb::StdVCL::kIStrings), list_(std::move(aList)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    IStrings* strings = this;
    return QueryInterfaceOf(riid, ppv, {{&IID_IStrings, strings},
                                        {&IID_IDispatch, strings},
                                        {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }
  // Only IStrings members set error info, through ReportFailure in guarded.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_IStrings ? S_OK : S_FALSE; }

  HRESULT get_ControlDefault(LONG Index, VARIANT* Value) override { return get_Item(Index, Value); }
  HRESULT put_ControlDefault(LONG Index, VARIANT Value) override { return put_Item(Index, Value); }
  HRESULT Count(LONG* Value) override {
    return guarded(Value, [&](StringListSource& aList) { *Value = aList.count(); });
  }
  HRESULT get_Item(LONG Index, VARIANT* Value) override {
    // Cleared first, so a failed call still leaves the caller an empty VARIANT.
    if (Value)
      VariantInit(Value);
    return guarded(Value, [&](StringListSource& aList) {
      checkIndex(aList, Index);
      // A failed allocation is thrown so that guarded reports it like any other failure.
      if (FAILED(putText(Value, aList.get(Index))))
        throw std::bad_alloc();
    });
  }
  HRESULT put_Item(LONG Index, VARIANT Value) override {
    std::u16string text;
    // The value is converted before the list is looked up, so a value that is not text returns
    // DISP_E_TYPEMISMATCH without error info, even when the list is gone.
    if (HRESULT hr = textOf(Value, text); FAILED(hr))
      return hr;
    // Members with no out parameter pass this, which is never null, only to satisfy guarded's
    // pointer check.
    return guarded(this, [&](StringListSource& aList) {
      checkIndex(aList, Index);
      aList.put(Index, std::move(text));
    });
  }
  HRESULT Remove(LONG Index) override {
    return guarded(this, [&](StringListSource& aList) {
      checkIndex(aList, Index);
      aList.remove(Index);
    });
  }
  HRESULT Clear() override {
    return guarded(this, [&](StringListSource& aList) { aList.clear(); });
  }
  HRESULT Add(VARIANT Item, LONG* Value) override {
    std::u16string text;
    if (HRESULT hr = textOf(Item, text); FAILED(hr))
      return hr;
    return guarded(Value, [&](StringListSource& aList) { *Value = aList.add(std::move(text)); });
  }
  HRESULT _NewEnum(IUnknown** Value) override {
    if (Value)
      *Value = nullptr;
    return guarded(Value, [&](StringListSource& aList) {
      // The texts are copied now, so the enumerator sees no later edits and does not need the list
      // to outlive it.
      auto items = std::make_shared<std::vector<std::u16string>>();
      for (int32_t i = 0, n = aList.count(); i < n; ++i)
        items->push_back(aList.get(i));
      *Value = new TextEnumerator(std::move(items), 0);
    });
  }

private:
  // Thrown by checkIndex and caught first in guarded, which puts the index into the description.
  // For example, Item(5) on three texts gives "List index out of bounds (5)".
  struct IndexError {
    LONG index;
  };

  static void checkIndex(const StringListSource& aList, LONG aIndex) {
    if (aIndex < 0 || aIndex >= aList.count())
      throw IndexError{aIndex};
  }

  // Runs one member against the list; every failure becomes E_UNEXPECTED with error info.
  template <class Out, class Body> HRESULT guarded(Out* aOut, Body&& aBody) noexcept {
    if (!aOut)
      return E_POINTER;
    // Locking the weak reference keeps the list alive for the whole body, even if its owner drops
    // it meanwhile.
    std::shared_ptr<StringListSource> list = list_.lock();
    if (!list)
      return ReportFailure(kListGone);
    try {
      aBody(*list);
      return S_OK;
    } catch (const IndexError& e) {
      return ReportFailure(nvs::Format(u"List index out of bounds (%d)", {static_cast<int64_t>(e.index)}));
    } catch (const std::exception& e) {
      return ReportFailure(nvs::Utf8ToString(e.what()));
    } catch (...) { // the COM boundary: nothing unwinds into the host
      return ReportFailure(u"");
    }
  }

  RefCount refs_;
  std::weak_ptr<StringListSource> list_;
};

} // namespace

StringListSource::~StringListSource() = default;

int32_t VectorStringList::count() const {
  return static_cast<int32_t>(items_.size());
}
std::u16string VectorStringList::get(int32_t aIndex) const {
  return items_.at(static_cast<std::size_t>(aIndex));
}
void VectorStringList::put(int32_t aIndex, std::u16string aText) {
  items_.at(static_cast<std::size_t>(aIndex)) = std::move(aText);
}
void VectorStringList::remove(int32_t aIndex) {
  items_.erase(items_.begin() + aIndex);
}
void VectorStringList::clear() {
  items_.clear();
}
int32_t VectorStringList::add(std::u16string aText) {
  // Appends, so the new index is the old count: the first add returns 0.
  items_.push_back(std::move(aText));
  return static_cast<int32_t>(items_.size() - 1);
}

HRESULT NewStringsView(std::weak_ptr<StringListSource> aList, IStrings** aView) noexcept {
  if (!aView)
    return E_POINTER;
  *aView = new (std::nothrow) StringsView(std::move(aList));
  return *aView ? S_OK : E_OUTOFMEMORY;
}

} // namespace nvs::platform::com
