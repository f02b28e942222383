// Owning C++ wrappers for COM references, BSTRs and VARIANTs, so that C++ code on either side of the boundary
// never releases or frees by hand.
#pragma once

#include "platform/com/ComApi.h"

#include <string>
#include <string_view>
#include <utility>

namespace nvs::platform::com {

/// One counted reference to an interface.
template <class T> class ComPtr {
public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  /// Takes a new reference (AddRef).
  explicit ComPtr(T* aPtr) : ptr_(aPtr) {
    if (ptr_)
      ptr_->AddRef();
  }
  ComPtr(const ComPtr& aOther) : ComPtr(aOther.ptr_) {}
  ComPtr(ComPtr&& aOther) noexcept : ptr_(std::exchange(aOther.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr aOther) noexcept {
    std::swap(ptr_, aOther.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  /// Adopts a reference the caller already owns (no AddRef).
  static ComPtr adopt(T* aPtr) {
    ComPtr result;
    result.ptr_ = aPtr;
    return result;
  }
  /// Queries any interface pointer for T; null when the object does not support it.
  template <class U> static ComPtr queryFrom(U* aSource, const IID& aIid) {
    void* raw = nullptr;
    if (aSource && SUCCEEDED(aSource->QueryInterface(aIid, &raw)))
      return adopt(static_cast<T*>(raw));
    return {};
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  /// Hands the reference over to the caller.
  T* detach() { return std::exchange(ptr_, nullptr); }
  void reset() {
    if (T* old = std::exchange(ptr_, nullptr))
      old->Release();
  }
  /// The address to pass as an out parameter; releases what was held.
  T** put() {
    reset();
    return &ptr_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
  T* ptr_ = nullptr;
};

/// BSTR as text: the null BSTR is the empty text; the length prefix counts, so embedded NULs survive.
inline std::u16string BstrToString(BSTR aBstr) {
  return aBstr ? std::u16string(aBstr, SysStringLen(aBstr)) : std::u16string();
}

/// One owned BSTR.
class BstrPtr {
public:
  BstrPtr() = default;
  explicit BstrPtr(std::u16string_view aText)
      : bstr_(SysAllocStringLen(aText.data(), static_cast<UINT>(aText.size()))) {}
  BstrPtr(const BstrPtr&) = delete;
  BstrPtr& operator=(const BstrPtr&) = delete;
  BstrPtr(BstrPtr&& aOther) noexcept : bstr_(std::exchange(aOther.bstr_, nullptr)) {}
  BstrPtr& operator=(BstrPtr&& aOther) noexcept {
    reset(aOther.detach());
    return *this;
  }
  ~BstrPtr() { reset(); }

  static BstrPtr adopt(BSTR aBstr) {
    BstrPtr result;
    result.bstr_ = aBstr;
    return result;
  }
  BSTR get() const { return bstr_; }
  BSTR detach() { return std::exchange(bstr_, nullptr); }
  void reset(BSTR aBstr = nullptr) {
    if (BSTR old = std::exchange(bstr_, aBstr))
      SysFreeString(old);
  }
  BSTR* put() {
    reset();
    return &bstr_;
  }
  std::u16string text() const { return BstrToString(bstr_); }

private:
  BSTR bstr_ = nullptr;
};

/// One owned VARIANT, cleared on destruction.
class VariantHolder {
public:
  VariantHolder() { VariantInit(&value_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  ~VariantHolder() { VariantClear(&value_); }

  VARIANT* get() { return &value_; }
  const VARIANT* get() const { return &value_; }
  VARIANT* operator->() { return &value_; }
  /// Hands the value over; this holder becomes empty.
  VARIANT detach() {
    VARIANT result = value_;
    VariantInit(&value_);
    return result;
  }

private:
  VARIANT value_;
};

} // namespace nvs::platform::com
