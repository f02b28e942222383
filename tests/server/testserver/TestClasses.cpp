// The test server module: classes built on the server frame exactly as the service classes are (members
// through SafeCall, engine operations through EngineCall, a child made with MakeAutoObject, events through
// RaiseEvent), and the module's start-up sequence with one AddFactory line per class.
#include "server/module/ServerModule.h"

#include "ServerTest_tables.h"

#include "platform/com/Registry.h"
#include "platform/com/Strings.h"

#include "base/nvsText.h"

#include <cstdlib>

namespace nvs {
namespace {

using platform::com::BstrPtr;
using platform::com::BstrToString;
using platform::com::ComPtr;

void putText(BSTR* aOut, StringView aText) {
  *aOut = BstrPtr(aText).detach();
}

// An engine with one reporting operation and one plain operation, both failing with the text given.
class TTestEngine : public TnvsMainAutoObject {
public:
  void Report(const String& aMessage) { throw EnvsException(aMessage); }
  void Plain(const String& aMessage) { throw EnvsException(aMessage); }
  String Notice(const String& aText) { return u"notificado: " + aText; }
};

class TChildTest : public TnvsAutoObject<IChildTest> {
public:
  TChildTest() : TnvsAutoObject(tlb::ServerTest::kClass_ChildTest) {}

  HRESULT Fail(BSTR aMessage) override {
    return SafeCall([&] { throw EnvsException(BstrToString(aMessage)); });
  }
  HRESULT get_Text(BSTR* Value) override {
    return SafeCall([&] { putText(Value, text_); });
  }
  HRESULT put_Text(BSTR Value) override {
    return SafeCall([&] { text_ = BstrToString(Value); });
  }

private:
  String text_;
};

// A class whose initialisation fails, as a class whose engine cannot be made would.
class TBrokenTest : public TChildTest {
protected:
  void Initialize() override { throw EnvsException(u"Não foi possível iniciar o objeto de teste"); }
};

class TFrameTest : public TnvsAutoObject<IFrameTest> {
public:
  TFrameTest() : TnvsAutoObject(tlb::ServerTest::kClass_FrameTest) {}

  HRESULT ReportingFail(BSTR aMessage) override {
    return SafeCall([&] { EngineCall(engine_, [&] { engine_.Report(BstrToString(aMessage)); }); });
  }
  HRESULT PlainFail(BSTR aMessage) override {
    return SafeCall([&] { engine_.Plain(BstrToString(aMessage)); });
  }
  HRESULT OwnFail(BSTR aMessage) override {
    return SafeCall([&] { throw EnvsException(BstrToString(aMessage)); });
  }
  HRESULT ChildFail(BSTR aMessage) override {
    return SafeCall([&] { OleCheck(child_->Fail(aMessage)); });
  }
  HRESULT Notify(BSTR aText, LONG aCount, BSTR* Value) override {
    return SafeCall([&] {
      const String text = BstrToString(aText);
      RaiseEvent(1, {text, IntToStr(aCount)});
      putText(Value, EngineCall(engine_, [&] { return engine_.Notice(text); }));
    });
  }
  HRESULT get_Child(IChildTest** Value) override {
    return SafeCall([&] {
      child_->AddRef();
      *Value = child_.get();
    });
  }
  HRESULT get_Name(BSTR* Value) override {
    return SafeCall([&] { putText(Value, name_); });
  }
  HRESULT put_Name(BSTR Value) override {
    return SafeCall([&] { name_ = BstrToString(Value); });
  }
  HRESULT Add(LONG aLeft, LONG aRight, LONG* Value) override {
    return SafeCall([&] { *Value = aLeft + aRight; });
  }
  HRESULT Negate(VARIANT_BOOL aFlag, VARIANT_BOOL* Value) override {
    return SafeCall([&] { *Value = aFlag ? VARIANT_FALSE : VARIANT_TRUE; });
  }
  HRESULT Lines(BSTR aText, IStrings** Value) override {
    return SafeCall([&] {
      lines_->items().clear();
      String text = BstrToString(aText);
      for (std::size_t start = 0;;) {
        const std::size_t bar = text.find(u'|', start);
        lines_->add(text.substr(start, bar - start));
        if (bar == String::npos)
          break;
        start = bar + 1;
      }
      if (!linesView_)
        OleCheck(platform::com::NewStringsView(lines_, linesView_.put()));
      linesView_->AddRef();
      *Value = linesView_.get();
    });
  }
  HRESULT get_Today(DATE* Value) override {
    return SafeCall([&] { *Value = 46000.5; }); // 09/12/2025 12:00
  }

protected:
  void Initialize() override { child_ = MakeAutoObject<TChildTest>(); }

private:
  TTestEngine engine_;
  ComPtr<TChildTest> child_;
  String name_;
  std::shared_ptr<platform::com::VectorStringList> lines_ =
      std::make_shared<platform::com::VectorStringList>();
  ComPtr<IStrings> linesView_;
};

} // namespace

const platform::com::TypeLibDesc& ServerTypeLibrary() {
  return tlb::ServerTest::kLibrary;
}

void StartUpServer(ComServer& aServer) {
  // The host program's tests of machine-wide registration move the machine's root to a file of their own.
  // Only this test module reads the variable: the product has no such switch.
  if (const char* machine = std::getenv("NVS_TEST_MACHINE_REGISTRY"))
    platform::com::SetRegistryFile(platform::com::RegistryRoot::LocalMachine, machine);
  aServer.AddFactory<TChildTest>(tlb::ServerTest::kClass_ChildTest);
  aServer.AddFactory<TFrameTest>(tlb::ServerTest::kClass_FrameTest);
  aServer.AddFactory<TBrokenTest>(tlb::ServerTest::kClass_BrokenTest);
}

void ShutDownServer(ComServer& aServer) {
  aServer.RemoveFactories();
}

} // namespace nvs
