/* The vtable slots of the host header's C view, read by a C++ test that compares them with the slots the C++
   compiler gives the same members: the two views of FendraGovX.h must lay out the same table. */
#include "FendraGovX.h"

#include <stddef.h>

#define NVS_SLOT(vtbl, member) (offsetof(vtbl, member) / sizeof(void*))

size_t nvsCSlotInvsGovXSignXmlById(void) {
  return NVS_SLOT(InvsGovXVtbl, SignXmlById);
}
size_t nvsCSlotInvsGovXPutCertificateHash(void) {
  return NVS_SLOT(InvsGovXVtbl, put_CertificateHash);
}
size_t nvsCSlotInvsGovXGerarKv5ParaJson(void) {
  return NVS_SLOT(InvsGovXVtbl, GerarKv5ParaJson);
}
size_t nvsCSlotInvsGovUtilsPutSaveLogToFile(void) {
  return NVS_SLOT(InvsGovUtilsVtbl, put_SaveLogToFile);
}
size_t nvsCSlotInvsGovUtilsCompressBase64Gz(void) {
  return NVS_SLOT(InvsGovUtilsVtbl, CompressBase64Gz);
}
size_t nvsCSlotIHttpSettingsPutEncoding(void) {
  return NVS_SLOT(IHttpSettingsVtbl, put_Encoding);
}
size_t nvsCSlotIPrintSettingsGetReportDuplex(void) {
  return NVS_SLOT(IPrintSettingsVtbl, get_ReportDuplex);
}
size_t nvsCSlotIStringsNewEnum(void) {
  return NVS_SLOT(IStringsVtbl, _NewEnum);
}
size_t nvsCSizeVariant(void) {
  return sizeof(VARIANT);
}
size_t nvsCSizeExcepInfo(void) {
  return sizeof(EXCEPINFO);
}
size_t nvsCSizeDispParams(void) {
  return sizeof(DISPPARAMS);
}
int nvsCEnumReportFormatHtml(void) {
  return rfHTML;
}
/* The DispID constants as C sees them, one of them as a case label, as an event sink uses it. */
int nvsCDispIdOf(int event) {
  switch (event) {
  case DISPID_InvsGovXEvents_OnProgress:
    return DISPID_InvsGovXEvents_OnProgress;
  default:
    return -1;
  }
}
int nvsCDispIdIStringsNewEnum(void) {
  return DISPID_IStrings_NewEnum;
}
int nvsCDispIdInvsGovUtilsCompressBase64Gz(void) {
  return DISPID_InvsGovUtils_CompressBase64Gz;
}
