// The server module as a host meets it: activation through the registry, the factories, the object count
// behind DllCanUnloadNow, aggregation, a failing creation, and what registration writes where.
#include "ServerTestKit.h"

#include "platform/com/UiServices.h"

#include "base/nvsText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace nvs::platform::com;
using nvs::test::RegisteredServerTest;
using nvs::test::ScopedRegistry;
using nvs::test::TestServer;

using ServerActivation = RegisteredServerTest;

TEST_F(ServerActivation, TwoCreationsGiveTwoIndependentObjects) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"ServerTest.FrameTest", &clsid), S_OK);
  ComPtr<IFrameTest> first, second;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFrameTest, first.putVoid()), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IFrameTest, second.putVoid()), S_OK);
  auto firstIdentity = ComPtr<IUnknown>::queryFrom(first.get(), IID_IUnknown);
  auto secondIdentity = ComPtr<IUnknown>::queryFrom(second.get(), IID_IUnknown);
  EXPECT_NE(firstIdentity.get(), secondIdentity.get());

  BstrPtr name(u"primeiro");
  ASSERT_EQ(first->put_Name(name.get()), S_OK);
  // The same BstrPtr is handed to both getters through put(), so the second read replaces what the
  // first one left.
  BstrPtr read;
  ASSERT_EQ(second->get_Name(read.put()), S_OK);
  // A fresh object's name reads back as an empty string and not as a failure, and the name set on
  // the first object does not show up here.
  EXPECT_EQ(read.text(), u"");
  ASSERT_EQ(first->get_Name(read.put()), S_OK);
  // Only the first object sees the name, so the two objects share no state.
  EXPECT_EQ(read.text(), u"primeiro");
}

// Steps the count behind DllCanUnloadNow through three holders: a live object, a child object that
// outlives its parent, and a factory lock. S_OK appears only when none of them is held.
TEST_F(ServerActivation, CanUnloadOnlyWhenNoObjectLivesAndNoFactoryIsLocked) {
  // The test needs the count at zero before it starts, so anything left over from setup fails here
  // first.
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK);
  // Declared outside the block so that the child survives the release of its frame at the closing
  // brace.
  ComPtr<IChildTest> child;
  {
    ComPtr<IFrameTest> frame = createFrame();
    EXPECT_EQ(TestServer().canUnloadNow(), S_FALSE);
    ASSERT_EQ(frame->get_Child(child.put()), S_OK);
  }
  // The child the object made itself still lives, and keeps the server loaded.
  EXPECT_EQ(TestServer().canUnloadNow(), S_FALSE);
  BstrPtr text(u"ainda aqui");
  // Calling the child after its parent is gone shows that it still works, and not only that it is
  // counted.
  EXPECT_EQ(child->put_Text(text.get()), S_OK);
  // Dropping the last reference brings the count back to zero.
  child.reset();
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  // The class object is fetched straight from the export. Holding it alone does not keep the
  // server loaded, as the S_OK after the unlock shows while factory is still held.
  ASSERT_EQ(TestServer().getClassObject(CLSID_ChildTest, IID_IClassFactory, factory.putVoid()), S_OK);
  // LockServer(1) raises the count and LockServer(0) lowers it again. The two calls must pair, or
  // the server stays loaded.
  ASSERT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(TestServer().canUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK);
}

TEST_F(ServerActivation, ClassObjectsAndFactoryStatuses) {
  // Seeded with a non-null value so that the later checks prove each failing call writes nullptr
  // instead of leaving the output untouched.
  void* object = reinterpret_cast<void*>(1);
  // A class id this server does not serve.
  const GUID unknownClass = {0x0E3A7B52, 0x8C41, 0x4F6D, {0xA2, 0xB9, 0x5D, 0x7C, 0x1E, 0x0F, 0x9A, 0x3F}};
  EXPECT_EQ(TestServer().getClassObject(unknownClass, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The class is known, but its class object does not answer IDispatch.
  EXPECT_EQ(TestServer().getClassObject(CLSID_FrameTest, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(TestServer().getClassObject(CLSID_FrameTest, IID_IClassFactory, factory.putVoid()), S_OK);
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFrameTest, nullptr), E_POINTER);
  // A query for an interface the class lacks frees the object again.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IChildTest, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Neither failed creation leaves a live object in the count.
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK);
}

// A host's outer object that aggregates the frame object: it holds the inner IUnknown and answers every
// other interface from it.
class Outer final : public IUnknown {
public:
  // Answers IUnknown with itself, so identity queries made through any inner interface land on the
  // outer object. Every other interface is forwarded to the inner unknown, which makes the inner
  // interfaces reachable.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  // The counts never delete anything. The object lives on the test's stack, and the test reads
  // refs to see which object an interface counts against.
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }

  // Starts at one for the test's own stack reference, so a balanced test ends back at 1.
  ULONG refs = 1;
  // Filled in by the aggregating CreateInstance. It must be set before QueryInterface forwards any
  // interface other than IUnknown.
  IUnknown* inner = nullptr;
};

TEST_F(ServerActivation, AggregationHandsTheOuterObjectTheInnerUnknownOnly) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(TestServer().getClassObject(CLSID_FrameTest, IID_IClassFactory, factory.putVoid()), S_OK);
  Outer outer;
  void* object = reinterpret_cast<void*>(1);
  // Passing an outer object while asking for anything but IUnknown is refused with
  // CLASS_E_NOAGGREGATION, and the output is nulled.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IFrameTest, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);

  // With IID_IUnknown the factory returns the inner unknown, written straight into outer.inner.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  {
    ComPtr<IFrameTest> frame;
    // The query reaches the inner object through Outer::QueryInterface, because Outer answers only
    // IUnknown itself.
    ASSERT_EQ(outer.QueryInterface(IID_IFrameTest, frame.putVoid()), S_OK);
    EXPECT_EQ(outer.refs, 2u); // the interface counts on the outer object
    // Its identity is the outer object's.
    ComPtr<IUnknown> identity;
    // IUnknown asked from the inner interface is answered by the outer object, which returns
    // itself and raises refs from 2 to 3.
    ASSERT_EQ(frame->QueryInterface(IID_IUnknown, identity.putVoid()), S_OK);
    EXPECT_EQ(identity.get(), &outer);
    // Released here so that refs drops back to 2 and only the frame's reference remains until the
    // closing brace.
    identity.reset();
    LONG sum = 0;
    // A call through the aggregated interface still reaches the inner object: 2 + 3 gives 5.
    ASSERT_EQ(frame->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);
  }
  // The frame's release at the closing brace went to the outer object and took refs from 2 to 1.
  EXPECT_EQ(outer.refs, 1u);
  // The inner object is still held through outer.inner, so the server stays loaded.
  EXPECT_EQ(TestServer().canUnloadNow(), S_FALSE);
  // Releasing the inner unknown frees the inner object, and the count returns to zero.
  outer.inner->Release();
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK);
}

// Records what the factory would have shown in a message box.
class RecordingUi final : public UiServices {
public:
  // Stores caption and message in two parallel vectors at the same index, then returns at once
  // instead of waiting on a user.
  void showError(const std::u16string& aCaption, const std::u16string& aMessage) override {
    captions.push_back(aCaption);
    messages.push_back(aMessage);
  }
  std::vector<std::u16string> captions, messages;
};

TEST_F(ServerActivation, FailingCreationShowsItsMessageThroughTheUiServicesWithoutBlocking) {
  auto ui = std::make_shared<RecordingUi>();
  // Installs the recorder for the whole process. It is reset to nullptr right after the call, so
  // later code falls back to the default services.
  SetUiServices(ui);
  void* object = reinterpret_cast<void*>(1);
  // The failed creation reaches CoCreateInstance as E_UNEXPECTED, with the output cleared.
  EXPECT_EQ(CoCreateInstance(CLSID_BrokenTest, nullptr, CLSCTX_INPROC_SERVER, IID_IChildTest, &object),
            E_UNEXPECTED);
  SetUiServices(nullptr);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0], u"Não foi possível iniciar o objeto de teste");
  EXPECT_EQ(ui->captions[0], u"ServerTest");
  // The same text also reaches the host's error info, and TakeErrorInfo reads it out for the
  // check.
  EXPECT_EQ(nvs::test::TakeErrorInfo().description, u"Não foi possível iniciar o objeto de teste");
  EXPECT_EQ(TestServer().canUnloadNow(), S_OK); // the object that failed is gone again

  // Headless (the default services): the same status, and the message in the host's error info.
  EXPECT_EQ(CoCreateInstance(CLSID_BrokenTest, nullptr, CLSCTX_INPROC_SERVER, IID_IChildTest, &object),
            E_UNEXPECTED);
  // With no recorder installed nothing is recorded, but the error info still carries the message.
  EXPECT_EQ(nvs::test::TakeErrorInfo().description, u"Não foi possível iniciar o objeto de teste");
}

// Loads a module whose start-up fails. The failure is shown once at load, and every later
// getClassObject returns an error in place of a class object.
TEST(ServerStartUp, FailedStartUpIsShownAtLoadAndReportedAtEveryActivation) {
  auto ui = std::make_shared<RecordingUi>();
  SetUiServices(ui);
  // The message is recorded while this object is being built, so the recorder is installed only
  // around this line.
  nvs::test::ServerExports broken(NVS_SERVER_BROKENMODULE);
  SetUiServices(nullptr);
  ASSERT_EQ(ui->messages.size(), 1u);
  EXPECT_EQ(ui->messages[0], u"não foi possível carregar o provedor OpenSSL \"legacy\"");
  // Two rounds show that the error is reported again on each activation, not only on the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(broken.getClassObject(CLSID_FrameTest, IID_IClassFactory, &object), E_UNEXPECTED);
    EXPECT_EQ(object, nullptr);
    // The error info text matches the message shown at load.
    EXPECT_EQ(nvs::test::TakeErrorInfo().description, ui->messages[0]);
  }
  // A failed start-up leaves nothing alive, so the module reports that it may unload.
  EXPECT_EQ(broken.canUnloadNow(), S_OK);
}

TEST(ServerRegistration, InstallForTheUserWritesEveryClassUnderTheUserRoot) {
  ScopedRegistry registry;
  // The command line "USER" selects the per-user root, and the machine file is not even created.
  ASSERT_EQ(TestServer().install(1, u"USER"), S_OK);
  EXPECT_FALSE(std::filesystem::exists(registry.machineFile()));

  // The expected InprocServer32 value is the module's canonical path, turned from UTF-8 into
  // UTF-16 to match what registration writes.
  const std::u16string path = nvs::Utf8ToString(std::filesystem::canonical(NVS_SERVER_TESTMODULE).string());
  const std::u16string clsid = u"CLSID\\{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A34}";
  const auto user = RegistryRoot::CurrentUser;
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid), u"Frame test object");
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid + u"\\InprocServer32"), path);
  // The third argument reads the named value ThreadingModel. The two-argument lookups read a key's
  // default value.
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid + u"\\InprocServer32", u"ThreadingModel"), u"Both");
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid + u"\\ProgID"), u"ServerTest.FrameTest");
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid + u"\\Version"), u"1.0");
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid + u"\\TypeLib"),
            u"{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A30}");
  EXPECT_EQ(ScopedRegistry::classesValue(user, u"ServerTest.FrameTest"), u"Frame test object");
  EXPECT_EQ(ScopedRegistry::classesValue(user, u"ServerTest.FrameTest\\Clsid"),
            u"{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A34}");
  EXPECT_EQ(ScopedRegistry::classesValue(user, u"ServerTest.ChildTest\\Clsid"),
            u"{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A35}");
  // The type library entry sits under the platform key linux64 and points at the module as well.
  EXPECT_EQ(
      ScopedRegistry::classesValue(user, u"TypeLib\\{0E3A7B52-8C41-4F6D-A2B9-5D7C1E0F9A30}\\1.0\\0\\linux64"),
      path);

  // Unregistering with "uSeR" shows that the command line is matched regardless of case.
  // Afterwards the keys read as std::nullopt.
  ASSERT_EQ(TestServer().install(0, u"uSeR"), S_OK);
  EXPECT_EQ(ScopedRegistry::classesValue(user, clsid), std::nullopt);
  EXPECT_EQ(ScopedRegistry::classesValue(user, u"ServerTest.FrameTest"), std::nullopt);
}

TEST(ServerRegistration, AnyOtherCommandLineAndTheRegisterExportsUseTheMachineRoot) {
  ScopedRegistry registry;
  const std::u16string progId = u"ServerTest.FrameTest\\Clsid";
  // Empty text, a word other than user, and a null pointer all fall through to the machine root.
  for (const char16_t* commandLine : {u"", u"users", static_cast<const char16_t*>(nullptr)}) {
    // A null pointer is given its label by hand and is never passed to StringToUtf8.
    SCOPED_TRACE(commandLine ? nvs::StringToUtf8(commandLine) : "(null)");
    ASSERT_EQ(TestServer().install(1, commandLine), S_OK);
    // classesValue returns an optional, so EXPECT_TRUE checks only that the value exists.
    EXPECT_TRUE(ScopedRegistry::classesValue(RegistryRoot::LocalMachine, progId));
    EXPECT_FALSE(ScopedRegistry::classesValue(RegistryRoot::CurrentUser, progId));
    ASSERT_EQ(TestServer().install(0, commandLine), S_OK);
    EXPECT_FALSE(ScopedRegistry::classesValue(RegistryRoot::LocalMachine, progId));
  }
  // The register exports take no command line and write to the machine root, just as install does
  // without "user".
  ASSERT_EQ(TestServer().registerServer(), S_OK);
  EXPECT_TRUE(ScopedRegistry::classesValue(RegistryRoot::LocalMachine, progId));
  ASSERT_EQ(TestServer().unregisterServer(), S_OK);
  EXPECT_FALSE(ScopedRegistry::classesValue(RegistryRoot::LocalMachine, progId));
}

TEST(ServerRegistration, FailingRegistrationReturnsFail) {
  ScopedRegistry registry;
  // A root whose folder is a plain file cannot be written.
  nvs::test::WriteFileBytes(registry.dir() / "blocker", "x");
  // The user root's file is pointed below a plain file, so its folder cannot be created and
  // install reports E_FAIL.
  SetRegistryFile(RegistryRoot::CurrentUser, registry.dir() / "blocker" / "user.reg");
  EXPECT_EQ(TestServer().install(1, u"user"), E_FAIL);
  // Removal fails the same way, because the file can be neither opened nor written.
  EXPECT_EQ(TestServer().install(0, u"user"), E_FAIL);
  // The machine root gets the same treatment, so both register exports fail as well.
  SetRegistryFile(RegistryRoot::LocalMachine, registry.dir() / "blocker" / "machine.reg");
  EXPECT_EQ(TestServer().registerServer(), E_FAIL);
  EXPECT_EQ(TestServer().unregisterServer(), E_FAIL);
}

TEST(FendraGovXServer, InstallsForTheUserAndHoldsNoObjectAfterLoading) {
  ScopedRegistry registry;
  // Loads the built module, and the ScopedRegistry in scope catches every registry write.
  nvs::test::ServerExports server(NVS_FENDRAGOVX_OCX);
  EXPECT_EQ(server.canUnloadNow(), S_OK);
  ASSERT_EQ(server.install(1, u"USER"), S_OK);
  const std::u16string path = nvs::Utf8ToString(std::filesystem::canonical(NVS_FENDRAGOVX_OCX).string());
  EXPECT_EQ(ScopedRegistry::classesValue(RegistryRoot::CurrentUser,
                                         u"TypeLib\\{A3018573-1288-41C0-A5F2-DE15171F99F3}\\1.0\\0\\linux64"),
            path);
  EXPECT_EQ(ScopedRegistry::classesValue(RegistryRoot::CurrentUser,
                                         u"Interface\\{FF685738-6A5D-4B83-A159-9148E40ABD02}"),
            u"InvsGovX");
  // As with the test module, a per-user install does not create the machine file.
  EXPECT_FALSE(std::filesystem::exists(registry.machineFile()));
  // Lowercase "user" is accepted the same as "USER".
  ASSERT_EQ(server.install(0, u"user"), S_OK);
  EXPECT_FALSE(ScopedRegistry::classesValue(RegistryRoot::CurrentUser,
                                            u"Interface\\{FF685738-6A5D-4B83-A159-9148E40ABD02}"));
}

TEST(FendraGovXServer, UnloadsAndLoadsAgain) {
  // The start-up and its reverse run at every load and unload: the exit handler the module registers is
  // dropped with it, and a second load starts from scratch.
  void* earlier = ::dlopen(NVS_FENDRAGOVX_OCX, RTLD_NOW | RTLD_NOLOAD);
  // Two rounds make the second load run the start-up again after the first unload.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* handle = ::dlopen(NVS_FENDRAGOVX_OCX, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto canUnloadNow = reinterpret_cast<HRESULT (*)()>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_NE(canUnloadNow, nullptr);
    // Right after loading nothing is held, so DllCanUnloadNow reports S_OK.
    EXPECT_EQ(canUnloadNow(), S_OK);
    // dlclose returns 0 on success.
    EXPECT_EQ(::dlclose(handle), 0);
    if (!earlier) {
      // Without an earlier handle the module must really be gone, and RTLD_NOLOAD confirms it by
      // returning null.
      EXPECT_EQ(::dlopen(NVS_FENDRAGOVX_OCX, RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
  }
  // Drops the reference that the RTLD_NOLOAD dlopen took, leaving the load count where the test
  // found it.
  if (earlier)
    ::dlclose(earlier);
}

} // namespace
