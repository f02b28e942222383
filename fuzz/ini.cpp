// INI files as found on disk: every section listed, every key of each read.
#include "FuzzInput.h"

#include "lib/core/nvsIniFile.h"

#include <exception>
#include <fstream>

// Writes the input over nfeconfig.ini in the shared scratch folder, closing the stream before the
// reader opens it, then reads every key as string, integer and bool. At most 16 sections and 16
// keys of each are read, bounding the work per input; a std::exception counts as a refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const auto path = nvs::fuzz::scratch().path() / "nfeconfig.ini";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aData), static_cast<std::streamsize>(aSize));
  }
  try {
    const nvs::TnvsIniFile ini(nvs::Utf8ToString(path.string()));
    nvs::TStringList sections;
    ini.ReadSections(sections);
    for (int32_t i = 0; i < sections.Count() && i < 16; ++i) {
      nvs::TStringList keys;
      ini.ReadSection(sections.Strings(i), keys);
      for (int32_t k = 0; k < keys.Count() && k < 16; ++k) {
        ini.ReadString(sections.Strings(i), keys.Strings(k), u"");
        ini.ReadInteger(sections.Strings(i), keys.Strings(k), 0);
        ini.ReadBool(sections.Strings(i), keys.Strings(k), false);
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
