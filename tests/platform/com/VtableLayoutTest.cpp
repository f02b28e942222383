// The C and C++ views of the host header agree slot for slot and byte for byte, and the header names every
// DispID the type library declares.
#include "FendraGovX.h"
#include "FendraGovX_tables.h"

#include "base/nvsText.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

extern "C" {
size_t nvsCSlotInvsGovXSignXmlById(void);
size_t nvsCSlotInvsGovXPutCertificateHash(void);
size_t nvsCSlotInvsGovXGerarKv5ParaJson(void);
size_t nvsCSlotInvsGovUtilsPutSaveLogToFile(void);
size_t nvsCSlotInvsGovUtilsCompressBase64Gz(void);
size_t nvsCSlotIHttpSettingsPutEncoding(void);
size_t nvsCSlotIPrintSettingsGetReportDuplex(void);
size_t nvsCSlotIStringsNewEnum(void);
size_t nvsCSizeVariant(void);
size_t nvsCSizeExcepInfo(void);
size_t nvsCSizeDispParams(void);
int nvsCEnumReportFormatHtml(void);
int nvsCDispIdOf(int event);
int nvsCDispIdIStringsNewEnum(void);
int nvsCDispIdInvsGovUtilsCompressBase64Gz(void);
}

namespace {

// The vtable slot of a virtual member, from its pointer-to-member (Itanium C++ ABI: 1 + the byte offset).
template <class Member> std::size_t slotOf(Member aMember) {
  static_assert(sizeof(aMember) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  std::memcpy(raw, &aMember, sizeof raw);
  return static_cast<std::size_t>(raw[0] - 1) / sizeof(void*);
}

TEST(VtableLayout, CAndCppViewsPlaceEveryMemberInTheSameSlot) {
  // IUnknown 3 + IDispatch 4 = 7 slots before the interface's own members.
  EXPECT_EQ(slotOf(&InvsGovX::SignXmlById), 7u);
  EXPECT_EQ(slotOf(&InvsGovX::SignXmlById), nvsCSlotInvsGovXSignXmlById());
  EXPECT_EQ(slotOf(&InvsGovX::put_CertificateHash), nvsCSlotInvsGovXPutCertificateHash());
  EXPECT_EQ(slotOf(&InvsGovX::GerarKv5ParaJson), nvsCSlotInvsGovXGerarKv5ParaJson());
  EXPECT_EQ(slotOf(&InvsGovX::GerarKv5ParaJson), 7u + 48u - 1u);
  EXPECT_EQ(slotOf(&InvsGovUtils::put_SaveLogToFile), nvsCSlotInvsGovUtilsPutSaveLogToFile());
  EXPECT_EQ(slotOf(&InvsGovUtils::CompressBase64Gz), nvsCSlotInvsGovUtilsCompressBase64Gz());
  EXPECT_EQ(slotOf(&InvsGovUtils::CompressBase64Gz), 7u + 69u - 1u);
  EXPECT_EQ(slotOf(&IHttpSettings::put_Encoding), nvsCSlotIHttpSettingsPutEncoding());
  EXPECT_EQ(slotOf(&IPrintSettings::get_ReportDuplex), nvsCSlotIPrintSettingsGetReportDuplex());
  EXPECT_EQ(slotOf(&IStrings::_NewEnum), nvsCSlotIStringsNewEnum());
  EXPECT_EQ(sizeof(VARIANT), nvsCSizeVariant());
  EXPECT_EQ(sizeof(EXCEPINFO), nvsCSizeExcepInfo());
  EXPECT_EQ(sizeof(DISPPARAMS), nvsCSizeDispParams());
  EXPECT_EQ(rfHTML, nvsCEnumReportFormatHtml());
  EXPECT_EQ(sizeof(TReportFormat), 4u);
  EXPECT_EQ(sizeof(VARIANT_BOOL), 2u);
  EXPECT_EQ(sizeof(OLECHAR), 2u);
}

TEST(VtableLayout, TheHeaderNamesTheDispIdOfEveryMemberAndEvent) {
  EXPECT_EQ(nvsCDispIdOf(201), 201);
  EXPECT_EQ(nvsCDispIdOf(202), -1);
  EXPECT_EQ(DISPID_InvsGovXEvents_OnProgress, 201);
  EXPECT_EQ(nvsCDispIdIStringsNewEnum(), DISPID_NEWENUM);
  EXPECT_EQ(nvsCDispIdInvsGovUtilsCompressBase64Gz(), 267);
  static_assert(DISPID_InvsGovX_Version == 243 && DISPID_IPrintSettings_ReportDuplex == 210);

  // Every member of every interface the server serves, with the DispID its tables dispatch on (a property's
  // get and put share one line), in the generated header or the one it imports.
  const std::string headers = nvs::test::ReadFileBytes(NVS_TEST_GENERATED_DIR "/FendraGovX.h") +
                              nvs::test::ReadFileBytes(NVS_TEST_GENERATED_DIR "/platform/com/StdVcl.h");
  const auto& library = nvs::tlb::FendraGovX::kLibrary;
  std::size_t checked = 0;
  for (uint16_t i = 0; i < library.interfaceCount; ++i) {
    const auto& iface = *library.interfaces[i];
    for (uint16_t f = 0; f < iface.funcCount; ++f) {
      std::string member = nvs::StringToUtf8(iface.funcs[f].name);
      member.erase(0, member.find_first_not_of('_'));
      const std::string line = "#define DISPID_" + nvs::StringToUtf8(iface.name) + "_" + member +
                               " ((DISPID)" + std::to_string(iface.funcs[f].dispid) + ")\n";
      EXPECT_NE(headers.find(line), std::string::npos) << line;
      EXPECT_EQ(headers.find(line), headers.rfind(line)) << line;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200u);
}

} // namespace
