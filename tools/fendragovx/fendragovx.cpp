// fendragovx: registers the server (for the current user or machine-wide), or activates a class by ProgID and
// runs calls on it (from the command line or one per line of a file), printing results, statuses and every
// event received. A command line it cannot run is a usage error (exit 2) that says what is wrong.
#include "HostCalls.h"

#include "FendraGovX_tables.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"
#include "platform/com/Registration.h"

#include "base/nvsText.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nvs::platform::com::BstrToString;
using nvs::platform::com::ComPtr;
using nvs::platform::com::QueryInterfaceOf;
using nvs::platform::com::RefCount;
using nvs::platform::com::RegistryRoot;

// main writes this text to standard output with exit 0 for --help or -h, and to standard error
// with exit 2 when no argument is given; registration() and activation() parse the forms it lists.
constexpr const char* kUsage =
    "Usage:\n"
    "  fendragovx --register [--machine] [MODULE]      register the server for the current user\n"
    "  fendragovx --unregister [--machine] [MODULE]    remove that registration (from the registry alone\n"
    "                                                  when MODULE is gone)\n"
    "  fendragovx --unregister [--machine] {CLSID}     remove one class from the registry\n"
    "  fendragovx PROGID [CALL...]                     activate PROGID and run each CALL in order\n"
    "  fendragovx PROGID -f FILE                       the same, one CALL per line of FILE\n"
    "  fendragovx --version | --help\n"
    "MODULE defaults to the FendraGovX.ocx installed with this program; --machine registers for every user.\n"
    "CALL is one of:\n"
    "  Member                  read a property, or call a member without arguments\n"
    "  Member=VALUE            set a property\n"
    "  Member(VALUE, ...)      call a member\n"
    "  Member may be a path through object properties: SignerSettings.CertificatePath\n"
    "VALUE is \"text\" (\\\" and \\\\ inside), an integer, true or false, @FILE (the file's UTF-8 content),\n"
    "or any other word as text. In FILE, blank lines are skipped and '#' starts a comment (outside quotes,\n"
    "at the start of a line or after a blank).\n";

// A command line the program cannot run: exit status 2, with what is wrong.
int usageError(const std::string& aWhat) {
  // Like every other error here, it goes to standard output; exit status 2 sets usage errors apart
  // from calls that ran and failed (1).
  std::printf("error: %s\nTry 'fendragovx --help'.\n", aWhat.c_str());
  return 2;
}

// The event's name when the event interface is one of the server's, else its DispID.
std::string eventName(const IID& aEvents, DISPID aDispId) {
  // The IID must match one of the library's interfaces exactly; only a method (INVOKE_FUNC) of
  // that interface with this DispID gives a name, so an unknown DispID 5 prints as "5".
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
  // A copy of the connection point's IID is kept, so that QueryInterface can answer for the
  // outgoing interface as well as IDispatch.
  explicit EventPrinter(const IID& aEvents) : events_(aEvents) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Both IIDs map to the same pointer, since a connection point may ask the sink for its
    // connection interface before it accepts it in Advise.
    return QueryInterfaceOf(riid, ppv, {{&IID_IDispatch, this}, {&events_, this}});
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override { return refs_.release(this); }
  // The sink offers no type information and knows no names: the source calls it by DispID alone,
  // and Invoke does not look at the DispID beyond naming it.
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
    // rgvarg holds the last argument first, so index count - 1 - i gives declaration order: with 3
    // arguments, i = 0 reads rgvarg[2], the first declared.
    for (UINT i = 0; i < count; ++i) {
      VARIANT text;
      VariantInit(&text);
      // Every argument is turned into text and printed in quotes, whatever its type; VariantClear
      // then frees the converted copy, not the caller's argument.
      VariantChangeType(&text, &pDispParams->rgvarg[count - 1 - i], 0, VT_BSTR);
      line += (i ? ", \"" : "\"") + nvs::StringToUtf8(BstrToString(text.bstrVal)) + "\"";
      VariantClear(&text);
    }
    std::printf("%s)\n", line.c_str());
    // Every event gets S_OK, so printing never reports a failure back to the object that raised
    // it.
    return S_OK;
  }

private:
  RefCount refs_;
  IID events_;
};

// Connects an EventPrinter to the object's event interface, when it has one, for as long as it lives.
class EventSubscription {
public:
  // Only the first connection point that the enumerator yields is used; an object without
  // IConnectionPointContainer, or without any point, is run without events and without a message.
  explicit EventSubscription(IUnknown* aObject) {
    auto container = ComPtr<IConnectionPointContainer>::queryFrom(aObject, IID_IConnectionPointContainer);
    ComPtr<IEnumConnectionPoints> points;
    if (!container || FAILED(container->EnumConnectionPoints(points.put())))
      return;
    IConnectionPoint* raw = nullptr;
    if (points->Next(1, &raw, nullptr) != S_OK)
      return;
    // adopt takes over the reference that Next handed out, so point_ releases it on destruction.
    point_ = ComPtr<IConnectionPoint>::adopt(raw);
    IID events{};
    if (FAILED(point_->GetConnectionInterface(&events)))
      return;
    // The local printer pointer drops its reference when the constructor ends; after a successful
    // Advise the connection point holds its own reference to the sink.
    auto printer = ComPtr<IDispatch>::adopt(new EventPrinter(events));
    // A failed Advise is reported but does not stop the calls; they run without events.
    if (HRESULT hr = point_->Advise(printer.get(), &cookie_); FAILED(hr))
      std::printf("events not connected: %s\n", nvs::host::DescribeStatus(hr).c_str());
  }
  // Unadvise is called only when a connection point was found and Advise gave a nonzero cookie.
  ~EventSubscription() {
    if (point_ && cookie_)
      point_->Unadvise(cookie_);
  }
  // Copies would each unadvise the same cookie, so the subscription cannot be copied.
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;

private:
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

std::filesystem::path programFolder() {
  std::error_code ec;
  // The /proc/self/exe link gives the running program's path; when it cannot be read, the current
  // directory stands in for the program's folder.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(".") : self.parent_path();
}

// Beside the program in the build tree; installed, in the module folder under the library folder.
std::filesystem::path defaultModule() {
  const std::filesystem::path folder = programFolder();
  std::error_code ec;
  if (std::filesystem::exists(folder / "FendraGovX.ocx", ec))
    return folder / "FendraGovX.ocx";
  // lexically_normal folds the relative steps from the build settings into a plain path without
  // touching the disk; this path is not checked, so a missing module shows up later as a dlopen
  // failure.
  return (folder / NVS_MODULE_FROM_BINDIR / "FendraGovX.ocx").lexically_normal();
}

std::string scopeText(RegistryRoot aRoot) {
  const std::string file = nvs::platform::com::RegistryFile(aRoot).string();
  return (aRoot == RegistryRoot::CurrentUser ? "for the current user" : "for all users") +
         (file.empty() ? std::string(" (no registry file)") : " in " + file);
}

// The description the failed call left in the thread's error info, after ": "; empty when it left none.
std::string failureCause() {
  const std::u16string description = nvs::platform::com::TakeErrorDescription();
  return description.empty() ? std::string() : ": " + nvs::StringToUtf8(description);
}

// Registration through the module's own DllInstall, which writes what the module serves.
int installModule(bool aInstall, RegistryRoot aRoot, const std::filesystem::path& aModule, void* aHandle) {
  using InstallFunction = HRESULT (*)(BOOL, LPCOLESTR);
  // The module must export DllInstall with the signature HRESULT(BOOL, LPCOLESTR); the handle
  // stays open until the caller closes it after this returns.
  auto install = reinterpret_cast<InstallFunction>(::dlsym(aHandle, "DllInstall"));
  if (!install) {
    std::printf("error: %s is not a server module: it has no DllInstall\n", aModule.c_str());
    return 2;
  }
  // Any error info left on the thread is cleared first, so failureCause reports only what
  // DllInstall itself set.
  SetErrorInfo(0, nullptr);
  // The command line "user" asks for a current-user registration; an empty one asks for the
  // machine-wide root.
  const HRESULT hr = install(aInstall ? 1 : 0, aRoot == RegistryRoot::CurrentUser ? u"user" : u"");
  const char* verb = aInstall ? "register" : "unregister";
  if (FAILED(hr)) {
    std::printf("error: cannot %s %s %s: %s%s\n", verb, aModule.c_str(), scopeText(aRoot).c_str(),
                nvs::host::DescribeStatus(hr).c_str(), failureCause().c_str());
    return 1;
  }
  // The verb plus "ed" gives "registered" or "unregistered".
  std::printf("%sed %s %s\n", verb, aModule.c_str(), scopeText(aRoot).c_str());
  return 0;
}

// Unregistration from the registry alone: by class ID, or by the path of a module that is gone.
int removeFromRegistry(RegistryRoot aRoot, const std::string& aTarget, const std::string& aWhyNotLoaded) {
  std::size_t removed = 0;
  HRESULT hr = S_OK;
  const auto clsid = nvs::platform::com::StringToGuid(nvs::Utf8ToString(aTarget));
  // Text that parses as a GUID removes that one class; anything else is taken as a module path
  // whose entries are removed.
  if (clsid)
    hr = nvs::platform::com::RemoveClassEntries(aRoot, *clsid, removed);
  else
    hr = nvs::platform::com::RemoveServerEntries(aRoot, nvs::Utf8ToString(aTarget), removed);
  if (FAILED(hr)) {
    std::printf("error: cannot unregister %s %s: %s%s\n", aTarget.c_str(), scopeText(aRoot).c_str(),
                nvs::host::DescribeStatus(hr).c_str(), failureCause().c_str());
    return 1;
  }
  // Finding nothing to remove counts as failure (exit 1); when the module also failed to load, the
  // loader's reason is added.
  if (removed == 0) {
    std::printf("error: nothing is registered for %s %s%s\n", aTarget.c_str(), scopeText(aRoot).c_str(),
                aWhyNotLoaded.empty() ? "" : (" (and the module cannot be loaded: " + aWhyNotLoaded + ")").c_str());
    return 1;
  }
  std::printf("unregistered %s %s (from the registry alone: %zu entr%s removed)\n", aTarget.c_str(),
              scopeText(aRoot).c_str(), removed, removed == 1 ? "y" : "ies");
  return 0;
}

int registerModule(bool aInstall, RegistryRoot aRoot, const std::optional<std::string>& aTarget) {
  // registration() rejects an empty target, so front() has a character; with --register a '{'
  // target never gets here, since registration() refuses it first.
  if (!aInstall && aTarget && aTarget->front() == '{')
    return removeFromRegistry(aRoot, *aTarget, {});
  std::error_code ec;
  // The absolute, normalized path is both what the messages print and what removeFromRegistry
  // matches when the module cannot be loaded.
  const std::filesystem::path module =
      std::filesystem::absolute(aTarget ? std::filesystem::path(*aTarget) : defaultModule(), ec)
          .lexically_normal();
  // RTLD_NOW resolves every symbol at load time, so a module with unresolved dependencies fails
  // here rather than in the middle of DllInstall.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    const std::string reason = why ? why : "unknown reason";
    if (!aInstall) // a module that is gone is still taken out of the registry
      return removeFromRegistry(aRoot, module.string(), reason);
    std::printf("error: cannot load %s: %s\n", module.c_str(), reason.c_str());
    // A module that cannot be loaded for registration is a usage error (exit 2), not a failed
    // registration (exit 1).
    return 2;
  }
  const int status = installModule(aInstall, aRoot, module, handle);
  ::dlclose(handle);
  return status;
}

// Reads the calls of a file: one per line; blank lines and comments skipped. A '#' outside quotes at the
// start of a line or after a blank starts a comment.
struct FileCall {
  // The call text with its comment and trailing blanks removed; leading blanks remain for
  // ParseCall to trim.
  std::string text;
  // The 1-based line in the file, for error messages; calls from the command line carry 0.
  int line = 0;
};

std::string withoutComment(const std::string& aLine) {
  bool quoted = false;
  for (std::size_t i = 0; i < aLine.size(); ++i) {
    const char c = aLine[i];
    // A backslash inside quotes skips the next character, so \" does not end the text, as in
    // ParseCall.
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == '#' && !quoted && (i == 0 || aLine[i - 1] == ' ' || aLine[i - 1] == '\t')) {
      return aLine.substr(0, i);
    }
  }
  return aLine;
}

std::optional<std::vector<FileCall>> readCallFile(const std::string& aFile) {
  std::ifstream in(aFile);
  if (!in) {
    std::printf("error: cannot read %s: %s\n", aFile.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  std::vector<FileCall> calls;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::string call = withoutComment(line);
    // Trimming '\r' as well lets files with CRLF line ends read the same.
    call.erase(call.find_last_not_of(" \t\r") + 1); // npos + 1 is 0: a blank line becomes empty
    if (!call.empty())
      calls.push_back({call, number});
  }
  return calls;
}

// The ProgIDs registered in either root whose text begins with aPrefix (ignoring case).
std::set<std::string> registeredProgIds(const std::u16string& aPrefix) {
  std::set<std::string> found;
  // Both roots are searched; the set merges names registered in both and keeps them sorted for the
  // message.
  for (RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    nvs::platform::com::RegistryKey tree;
    if (FAILED(nvs::platform::com::ReadRegistry(root, tree)))
      continue;
    if (const auto* classes = tree.find(nvs::platform::com::kClassesKey))
      for (const auto& key : classes->subKeys())
        if (key->find(u"Clsid") && nvs::StartsText(aPrefix, key->name()))
          found.insert(nvs::StringToUtf8(key->name()));
  }
  return found;
}

// Why a ProgID gives no class: a class of this server that was never registered, or a name nobody
// registered (most often a typo), with the registered names that look like it.
std::string unknownProgIdText(const std::string& aProgId) {
  const std::u16string progId = nvs::Utf8ToString(aProgId);
  const auto& library = nvs::tlb::FendraGovX::kLibrary;
  // The match ignores case, like ProgID lookup in the registry.
  for (uint16_t c = 0; c < library.coclassCount; ++c)
    if (nvs::SameText(progId, nvs::platform::com::ProgIdOf(library, library.coclasses[c])))
      return aProgId + " is not registered: run 'fendragovx --register' first";
  const std::size_t dot = progId.find(u'.');
  // The prefix runs up to and including the first dot: "Abc.Def" looks for names beginning with
  // "Abc.", while a name without a dot is searched for whole.
  const std::u16string prefix = progId.substr(0, dot == std::u16string::npos ? progId.size() : dot + 1);
  std::string text = "no class is registered as " + aProgId + " (a mistyped ProgID?)";
  const std::set<std::string> similar = registeredProgIds(prefix);
  if (similar.empty())
    return text + "; nothing registered begins with " + nvs::StringToUtf8(prefix);
  text += "; registered:";
  for (const std::string& name : similar)
    text += " " + name;
  return text;
}

int runCalls(const std::string& aProgId, const std::vector<FileCall>& aCalls, const std::string& aFile) {
  // Every call is read before the class is activated, so a mistyped line costs nothing.
  std::vector<nvs::host::Call> calls;
  for (const FileCall& text : aCalls) {
    std::string error;
    auto call = nvs::host::ParseCall(text.text, error);
    if (!call) {
      // An error in a file names "FILE:LINE:"; calls from the command line have no position to
      // give.
      if (aFile.empty())
        return usageError(error);
      return usageError(aFile + ":" + std::to_string(text.line) + ": " + error);
    }
    calls.push_back(std::move(*call));
  }
  CLSID clsid{};
  const std::u16string progId = nvs::Utf8ToString(aProgId);
  if (HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid); FAILED(hr)) {
    std::printf("error %s: %s\n", nvs::host::DescribeStatus(hr).c_str(), unknownProgIdText(aProgId).c_str());
    return 2;
  }
  ComPtr<IDispatch> object;
  // Only an in-process server is accepted, and the object is asked for IDispatch directly, since
  // every call is late-bound.
  if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid());
      FAILED(hr)) {
    std::printf("error %s: %s%s\n", nvs::host::DescribeStatus(hr).c_str(), aProgId.c_str(),
                failureCause().c_str());
    return 2;
  }
  bool allSucceeded = true;
  {
    // The subscription lives in this block only, so Unadvise runs while object still holds the
    // instance.
    EventSubscription events(object.get());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Each call is echoed as written; flushing before and after puts its output out in order,
      // even when standard output is a fully buffered pipe or file.
      std::printf("> %s\n", aCalls[i].text.c_str());
      std::fflush(stdout);
      // RunCall comes first in the expression so every call runs after an earlier failure; any
      // failure makes the exit status 1.
      allSucceeded = nvs::host::RunCall(object.get(), calls[i]) && allSucceeded;
      std::fflush(stdout);
    }
  }
  return allSucceeded ? 0 : 1;
}

bool isOption(const std::string& aArg) {
  // A lone "-" is not an option, so it passes as a target or a call.
  return aArg.size() > 1 && aArg[0] == '-';
}

int registration(const std::vector<std::string>& aArgs) {
  // main sends only "--register" and "--unregister" here, so anything else means unregistering.
  const bool install = aArgs[0] == "--register";
  RegistryRoot root = RegistryRoot::CurrentUser;
  std::optional<std::string> target;
  for (std::size_t i = 1; i < aArgs.size(); ++i) {
    // --machine may come before or after the target, and more than once.
    if (aArgs[i] == "--machine")
      root = RegistryRoot::LocalMachine;
    else if (isOption(aArgs[i]))
      return usageError("unknown option for " + aArgs[0] + ": " + aArgs[i]);
    else if (target)
      return usageError(aArgs[0] + " takes one MODULE" + (install ? "" : " or {CLSID}") + ", not also " +
                        aArgs[i]);
    else if (aArgs[i].empty())
      return usageError("an empty MODULE");
    else
      target = aArgs[i];
  }
  if (install && target && target->front() == '{')
    return usageError("--register takes a MODULE, not a class ID: " + *target);
  return registerModule(install, root, target);
}

int activation(const std::vector<std::string>& aArgs) {
  std::vector<FileCall> calls;
  std::string file;
  // -f is only recognized directly after the PROGID, and it must be followed by exactly one FILE.
  if (aArgs.size() > 1 && aArgs[1] == "-f") {
    if (aArgs.size() < 3)
      return usageError("-f needs a FILE");
    if (aArgs.size() > 3)
      return usageError("-f FILE takes no CALL after it: " + aArgs[3]);
    file = aArgs[2];
    auto read = readCallFile(file);
    if (!read)
      return 2;
    calls = std::move(*read);
  } else {
    for (std::size_t i = 1; i < aArgs.size(); ++i) {
      if (aArgs[i] == "-f")
        return usageError("-f FILE must come right after the PROGID");
      if (isOption(aArgs[i]))
        return usageError("unknown option: " + aArgs[i]);
      calls.push_back({aArgs[i], 0});
    }
  }
  // COM is set up only for activation; registration goes through dlopen and DllInstall without it.
  // CoUninitialize runs after runCalls has released all its objects.
  CoInitialize(nullptr);
  const int status = runCalls(aArgs[0], calls, file);
  CoUninitialize();
  return status;
}

} // namespace

int main(int argc, char** argv) {
  // argv[0], the program's own name, is left out.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args[0] == "--version") {
    if (args.size() > 1)
      return usageError("--version takes no argument: " + args[1]);
    std::printf("fendragovx %s\n", NVS_VERSION);
    return 0;
  }
  if (args[0] == "--register" || args[0] == "--unregister")
    return registration(args);
  // Any other leading argument that starts with '-' is rejected; everything else is taken as a
  // ProgID.
  if (isOption(args[0]))
    return usageError("unknown option: " + args[0]);
  return activation(args);
}
