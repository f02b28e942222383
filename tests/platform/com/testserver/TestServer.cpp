// A test server library: one coclass over the runtime's dispatch helper and string lists, with the two
// exports an in-process server needs for activation. Tests load it as hosts load the real server.
#include "ComTest_tables.h"

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Strings.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using namespace nvs::platform::com;

std::atomic<int> gObjects{0};
std::atomic<int> gLocks{0};

HRESULT putBstr(BSTR* aOut, std::u16string_view aText) {
  if (!aOut)
    return E_POINTER;
  *aOut = SysAllocStringLen(aText.data(), static_cast<UINT>(aText.size()));
  return S_OK;
}

class TestObject final : public TableDispatch<ITestObject>, public ISupportErrorInfo {
public:
  TestObject() : TableDispatch<ITestObject>(nvs::tlb::ComTest::kITestObject) { ++gObjects; }
  ~TestObject() { --gObjects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv)
      return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITestObject)
      *ppv = static_cast<ITestObject*>(this);
    else if (riid == IID_ISupportErrorInfo)
      *ppv = static_cast<ISupportErrorInfo*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0)
      delete this;
    return left;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_ITestObject ? S_OK : S_FALSE;
  }

  HRESULT Echo(BSTR aText, BSTR* Value) override { return putBstr(Value, BstrToString(aText)); }
  HRESULT Sum(LONG aLeft, LONG aRight, LONG* Value) override {
    *Value = aLeft + aRight;
    return S_OK;
  }
  HRESULT Describe(BSTR aText, LONG aNumber, VARIANT_BOOL aFlag, DATE aWhen, double aReal, VARIANT aAny,
                   BSTR* Value) override {
    VariantHolder any;
    if (FAILED(VariantChangeType(any.get(), &aAny, 0, VT_BSTR)))
      return ReportFailure(u"variant sem texto");
    char numbers[128];
    std::snprintf(numbers, sizeof numbers, "|%d|%d|%.4f|%.2f|", aNumber, aFlag, aWhen, aReal);
    std::u16string text = BstrToString(aText);
    for (const char* p = numbers; *p; ++p)
      text += static_cast<char16_t>(*p);
    text += BstrToString(any->bstrVal);
    return putBstr(Value, text);
  }
  HRESULT Fail(BSTR aMessage) override { return ReportFailure(BstrToString(aMessage)); }
  HRESULT SplitFirst(BSTR aText, BSTR* aRest, BSTR* Value) override {
    const std::u16string text = BstrToString(aText);
    const std::size_t blank = text.find(u' ');
    putBstr(aRest, blank == std::u16string::npos ? std::u16string() : text.substr(blank + 1));
    return putBstr(Value, text.substr(0, blank));
  }
  HRESULT Fill(IStrings** aList, LONG aCount, VARIANT_BOOL* Value) override {
    // An in/out list: replaced by this object's own list, as a server hands back a list it keeps.
    if (!aList)
      return E_POINTER;
    fillList_->items().clear();
    for (LONG i = 0; i < aCount; ++i)
      fillList_->add(u"linha " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)));
    if (*aList)
      (*aList)->Release();
    *aList = nullptr;
    if (HRESULT hr = NewStringsView(fillList_, aList); FAILED(hr))
      return hr;
    *Value = aCount > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Decorate(BSTR aSource, VARIANT_BOOL aUpper, BSTR aSuffix, BSTR* Value) override {
    std::u16string text = BstrToString(aSource);
    if (aUpper)
      for (auto& c : text)
        if (c >= u'a' && c <= u'z')
          c = static_cast<char16_t>(c - 32);
    return putBstr(Value, text + BstrToString(aSuffix));
  }
  HRESULT get_Name(BSTR* Value) override { return putBstr(Value, name_); }
  HRESULT put_Name(BSTR Value) override {
    name_ = BstrToString(Value);
    return S_OK;
  }
  HRESULT get_Color(TTestColor* Value) override {
    *Value = color_;
    return S_OK;
  }
  HRESULT put_Color(TTestColor Value) override {
    color_ = Value;
    return S_OK;
  }
  HRESULT get_Lines(IStrings** Value) override {
    if (!lines_)
      if (HRESULT hr = NewStringsView(linesList_, lines_.put()); FAILED(hr))
        return hr;
    *Value = lines_.get();
    lines_->AddRef();
    return S_OK;
  }
  HRESULT get_Cell(LONG aIndex, BSTR* Value) override { return putBstr(Value, cells_[aIndex]); }
  HRESULT put_Cell(LONG aIndex, BSTR Value) override {
    cells_[aIndex] = BstrToString(Value);
    return S_OK;
  }
  HRESULT Throw(BSTR aMessage) override {
    std::string message;
    for (char16_t c : BstrToString(aMessage))
      message += static_cast<char>(c);
    throw std::runtime_error(message);
  }
  HRESULT Short(int16_t aValue, int16_t* Value) override {
    *Value = static_cast<int16_t>(aValue * 2);
    return S_OK;
  }

private:
  std::atomic<ULONG> refs_{1};
  std::u16string name_;
  TTestColor color_ = tcGreen;
  std::shared_ptr<VectorStringList> linesList_ = std::make_shared<VectorStringList>();
  std::shared_ptr<VectorStringList> fillList_ = std::make_shared<VectorStringList>();
  ComPtr<IStrings> lines_;
  std::map<LONG, std::u16string> cells_;
};

class Factory final : public IClassFactory {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv)
      return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static: it lives as long as the library.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (!ppvObject)
      return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter)
      return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) TestObject();
    if (!object)
      return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL fLock) override {
    gLocks += fLock ? 1 : -1;
    return S_OK;
  }
};

Factory gFactory;

} // namespace

extern "C" NVS_COMRT_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv)
    return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == CLSID_TestObject))
    return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(riid, ppv);
}

extern "C" NVS_COMRT_API HRESULT DllCanUnloadNow() {
  return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}
