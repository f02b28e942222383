// The error-info slot, the exception-to-status and status-to-text roads, GUID texts and initialisation
// counters.
#include "ComTestKit.h"

#include "platform/com/ErrorInfo.h"
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace nvs::platform::com;

TEST(ErrorInfo, ReportFailureSetsTheThreadsErrorInfo) {
  // ReportFailure returns E_UNEXPECTED and leaves an error info holding only the description: GUID
  // IID_IUnknown, no source, no help file and help context 0.
  EXPECT_EQ(ReportFailure(u"Certificado não configurado!"), E_UNEXPECTED);
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  GUID guid;
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_TRUE(guid == IID_IUnknown);
  BstrPtr description, source, helpFile;
  info->GetDescription(description.put());
  info->GetSource(source.put());
  info->GetHelpFile(helpFile.put());
  // Preset so the test sees GetHelpContext write 0.
  DWORD context = 99;
  info->GetHelpContext(&context);
  EXPECT_EQ(description.text(), u"Certificado não configurado!");
  EXPECT_EQ(source.get(), nullptr);
  EXPECT_EQ(helpFile.get(), nullptr);
  EXPECT_EQ(context, 0u);
  // Taken: the slot is empty now.
  ComPtr<IErrorInfo> again;
  // GetErrorInfo takes the object out of the slot, so a second call finds nothing and reports
  // S_FALSE.
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_FALSE(again);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  ReportFailure(u"desta thread");
  std::u16string seenElsewhere;
  std::thread other([&] {
    // The new thread starts with an empty slot, so it reads empty text.
    seenElsewhere = TakeErrorDescription();
    ReportFailure(u"da outra thread"); // released when that thread ends
  });
  other.join();
  EXPECT_EQ(seenElsewhere, u"");
  // The other thread's report did not reach this thread's slot.
  EXPECT_EQ(TakeErrorDescription(), u"desta thread");
}

TEST(ErrorInfo, SetErrorInfoWithNullClearsTheSlot) {
  ReportFailure(u"x");
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(TakeErrorDescription(), u"");
}

// Trailing blanks, control characters and full stops are trimmed from the end, while "!", leading
// blanks and inner stops stay. When nothing remains, the status decides the text: E_UNEXPECTED has
// its own wording, and any other status gives "OLE error" with eight upper-case hex digits.
TEST(ErrorInfo, FailureTextTrimsTrailingBlanksControlsAndFullStops) {
  struct Case {
    HRESULT status;
    std::u16string description;
    std::u16string text;
  } cases[] = {
      {E_UNEXPECTED, u"Não foi possível carregar o vencimento do certificado.",
       u"Não foi possível carregar o vencimento do certificado"},
      {E_UNEXPECTED, u"Certificado não configurado!", u"Certificado não configurado!"},
      {E_UNEXPECTED, u"Falhou. \r\n\t. ", u"Falhou"},
      {E_UNEXPECTED, u" . . .\r\n", u"Falha catastrófica"},
      {E_UNEXPECTED, u"", u"Falha catastrófica"},
      {E_FAIL, u"...", u"OLE error 80004005"},
      {static_cast<HRESULT>(0x8007000Eu), u"", u"OLE error 8007000E"},
      {E_UNEXPECTED, u"  interior. kept", u"  interior. kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nvs::StringToUtf8(c.description));
    EXPECT_EQ(TrimmedFailureText(c.status, c.description), c.text);
  }
  ReportFailure(u"Mensagem do motor. ");
  // FailureTextOf reads and takes the thread's error info, so "Mensagem do motor. " is trimmed to
  // "Mensagem do motor".
  EXPECT_EQ(FailureTextOf(E_UNEXPECTED), u"Mensagem do motor");
  EXPECT_EQ(FailureTextOf(E_UNEXPECTED), u"Falha catastrófica"); // the first call took the error info
}

TEST(Guid, TextFormRoundTrips) {
  const GUID libid = {0xA3018573, 0x1288, 0x41C0, {0xA5, 0xF2, 0xDE, 0x15, 0x17, 0x1F, 0x99, 0xF3}};
  EXPECT_EQ(GuidToString(libid), u"{A3018573-1288-41C0-A5F2-DE15171F99F3}");
  // Parsing accepts lower-case hex, while formatting wrote upper case.
  auto parsed = StringToGuid(u"{a3018573-1288-41c0-a5f2-de15171f99f3}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(*parsed == libid);
  // Rejected inputs: no braces, a short last group, a wrong separator, a non-hex digit and empty
  // text.
  for (const char16_t* bad :
       {u"A3018573-1288-41C0-A5F2-DE15171F99F3", u"{A3018573-1288-41C0-A5F2-DE15171F99F}",
        u"{A3018573x1288-41C0-A5F2-DE15171F99F3}", u"{G3018573-1288-41C0-A5F2-DE15171F99F3}", u""}) {
    SCOPED_TRACE(nvs::StringToUtf8(bad));
    EXPECT_FALSE(StringToGuid(bad).has_value());
    IID iid;
    EXPECT_EQ(IIDFromString(bad, &iid), E_INVALIDARG);
  }
  OLECHAR small[38];
  EXPECT_EQ(StringFromGUID2(libid, small, 38), 0); // no room for the NUL
  OLECHAR exact[39];
  EXPECT_EQ(StringFromGUID2(libid, exact, 39), 39);
}

TEST(CoInitialize, CountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  // A second initialisation on the same thread only counts up and reports S_FALSE, even though a
  // different model is asked.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  HRESULT otherThread = E_FAIL;
  std::thread([&] {
    // Counts are kept per thread, so the other thread's first call gets S_OK.
    otherThread = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(otherThread, S_OK);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize(); // one too many: harmless
  // Once the count is back at zero, initialising starts afresh with S_OK.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

} // namespace
