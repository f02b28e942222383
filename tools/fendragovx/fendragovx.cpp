// fendragovx: registers the server for the current user, or activates a class by ProgID and runs calls on it
// (from the command line or one per line of a file), printing results, statuses and every event received.
#include "HostCalls.h"

#include "FendraGovX_tables.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

#include "base/nvsText.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using nvs::platform::com::BstrToString;
using nvs::platform::com::ComPtr;
using nvs::platform::com::QueryInterfaceOf;
using nvs::platform::com::RefCount;

constexpr const char* kUsage =
    "Usage:\n"
    "  fendragovx --register [MODULE]     register the server for the current user\n"
    "  fendragovx --unregister [MODULE]   remove that registration\n"
    "  fendragovx PROGID [CALL...]        activate PROGID and run each CALL in order\n"
    "  fendragovx PROGID -f FILE          the same, one CALL per line of FILE ('#' starts a comment)\n"
    "MODULE defaults to FendraGovX.ocx beside this program.\n"
    "CALL is one of:\n"
    "  Member                  read a property, or call a member without arguments\n"
    "  Member=VALUE            set a property\n"
    "  Member(VALUE, ...)      call a member\n"
    "  Member may be a path through object properties: SignerSettings.CertificatePath\n"
    "VALUE is \"text\" (\\\" and \\\\ inside), an integer, true or false, @FILE (the file's UTF-8 content),\n"
    "or any other word as text.\n";

// The event's name when the event interface is one of the server's, else its DispID.
std::string eventName(const IID& aEvents, DISPID aDispId) {
  const auto& library = nvs::tlb::FendraGovX::kLibrary;
  for (uint16_t i = 0; i < library.interfaceCount; ++i)
    if (*library.interfaces[i]->iid == aEvents)
      if (const auto* member = nvs::platform::com::FindMember(*library.interfaces[i], aDispId, INVOKE_FUNC))
        return nvs::StringToUtf8(member->name);
  return std::to_string(aDispId);
}

// Prints every event the object raises, with its name (or DispID) and its arguments in declaration order.
class EventPrinter final : public IDispatch {
public:
  explicit EventPrinter(const IID& aEvents) : events_(aEvents) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return QueryInterfaceOf(riid, ppv, {{&IID_IDispatch, this}, {&events_, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo)
      *pctinfo = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo)
      *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID, WORD, DISPPARAMS* pDispParams, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    std::string line = "event " + eventName(events_, dispIdMember) + "(";
    const UINT count = pDispParams ? pDispParams->cArgs : 0;
    for (UINT i = 0; i < count; ++i) {
      VARIANT text;
      VariantInit(&text);
      VariantChangeType(&text, &pDispParams->rgvarg[count - 1 - i], 0, VT_BSTR);
      line += (i ? ", \"" : "\"") + nvs::StringToUtf8(BstrToString(text.bstrVal)) + "\"";
      VariantClear(&text);
    }
    std::printf("%s)\n", line.c_str());
    return S_OK;
  }

private:
  RefCount refs_;
  IID events_;
};

// Connects an EventPrinter to the object's event interface, when it has one, for as long as it lives.
class EventSubscription {
public:
  explicit EventSubscription(IUnknown* aObject) {
    auto container = ComPtr<IConnectionPointContainer>::queryFrom(aObject, IID_IConnectionPointContainer);
    ComPtr<IEnumConnectionPoints> points;
    if (!container || FAILED(container->EnumConnectionPoints(points.put())))
      return;
    IConnectionPoint* raw = nullptr;
    if (points->Next(1, &raw, nullptr) != S_OK)
      return;
    point_ = ComPtr<IConnectionPoint>::adopt(raw);
    IID events{};
    if (FAILED(point_->GetConnectionInterface(&events)))
      return;
    auto printer = ComPtr<IDispatch>::adopt(new EventPrinter(events));
    if (HRESULT hr = point_->Advise(printer.get(), &cookie_); FAILED(hr))
      std::printf("events not connected: %s\n", nvs::host::DescribeStatus(hr).c_str());
  }
  ~EventSubscription() {
    if (point_ && cookie_)
      point_->Unadvise(cookie_);
  }
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

private:
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

std::filesystem::path defaultModule() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : self.parent_path()) / "FendraGovX.ocx";
}

int registerModule(bool aInstall, const std::filesystem::path& aModule) {
  std::error_code ec;
  const std::filesystem::path module = std::filesystem::absolute(aModule, ec);
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::printf("error: cannot load %s: %s\n", module.c_str(), ::dlerror());
    return 2;
  }
  using InstallFunction = HRESULT (*)(BOOL, LPCOLESTR);
  auto install = reinterpret_cast<InstallFunction>(::dlsym(handle, "DllInstall"));
  int status = 2;
  if (!install) {
    std::printf("error: %s has no DllInstall\n", module.c_str());
  } else {
    const HRESULT hr = install(aInstall ? 1 : 0, u"user");
    std::printf("%s %s for the current user: %s\n", aInstall ? "register" : "unregister", module.c_str(),
                nvs::host::DescribeStatus(hr).c_str());
    status = SUCCEEDED(hr) ? 0 : 1;
  }
  ::dlclose(handle);
  return status;
}

// Reads the calls of a file: one per line, blank lines and lines starting with '#' skipped.
bool readCallFile(const std::string& aFile, std::vector<std::string>& aCalls) {
  std::ifstream in(aFile);
  if (!in) {
    std::printf("error: cannot read %s\n", aFile.c_str());
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#')
      aCalls.push_back(line);
  }
  return true;
}

int runCalls(const std::string& aProgId, const std::vector<std::string>& aCalls) {
  // Every call is read before the class is activated, so a mistyped line costs nothing.
  std::vector<nvs::host::Call> calls;
  for (const std::string& text : aCalls) {
    std::string error;
    auto call = nvs::host::ParseCall(text, error);
    if (!call) {
      std::printf("error: %s\n", error.c_str());
      return 2;
    }
    calls.push_back(std::move(*call));
  }
  CLSID clsid{};
  const std::u16string progId = nvs::Utf8ToString(aProgId);
  if (HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid); FAILED(hr)) {
    std::printf("error %s: %s\n", nvs::host::DescribeStatus(hr).c_str(), aProgId.c_str());
    return 2;
  }
  ComPtr<IDispatch> object;
  if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid());
      FAILED(hr)) {
    ComPtr<IErrorInfo> info;
    nvs::platform::com::BstrPtr description;
    if (GetErrorInfo(0, info.put()) == S_OK && info)
      info->GetDescription(description.put());
    std::printf("error %s: %s %s\n", nvs::host::DescribeStatus(hr).c_str(), aProgId.c_str(),
                nvs::StringToUtf8(description.text()).c_str());
    return 2;
  }
  bool allSucceeded = true;
  {
    EventSubscription events(object.get());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      std::printf("> %s\n", aCalls[i].c_str());
      std::fflush(stdout);
      allSucceeded = nvs::host::RunCall(object.get(), calls[i]) && allSucceeded;
      std::fflush(stdout);
    }
  }
  return allSucceeded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--register" || args[0] == "--unregister")
    return registerModule(args[0] == "--register",
                          args.size() > 1 ? std::filesystem::path(args[1]) : defaultModule());

  std::vector<std::string> calls;
  if (args.size() == 3 && args[1] == "-f") {
    if (!readCallFile(args[2], calls))
      return 2;
  } else {
    calls.assign(args.begin() + 1, args.end());
  }
  CoInitialize(nullptr);
  const int status = runCalls(args[0], calls);
  CoUninitialize();
  return status;
}
