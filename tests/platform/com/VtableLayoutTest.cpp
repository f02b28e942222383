// The C and C++ views of the host header agree slot for slot and byte for byte.
#include "FendraGovX.h"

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

} // namespace
