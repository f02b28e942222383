// ZIP archives as downloaded: extracted into a folder, which must never be left by an entry's path.
#include "FuzzInput.h"

#include "platform/shell/ZipExtract.h"

#include <exception>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const auto& scratch = nvs::fuzz::scratch().path();
  const auto archive = scratch / "pacote.zip";
  const auto target = scratch / "saida";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aData), static_cast<std::streamsize>(aSize));
  }
  try {
    nvs::platform::shell::SafeEntryPath(nvs::fuzz::bytesOf(aData, aSize));
    nvs::platform::shell::ExtractZip(archive.string(), target.string());
  } catch (const std::exception&) {
  }
  // Whatever was extracted stays inside the target folder.
  for (const auto& entry : std::filesystem::directory_iterator(scratch))
    if (entry.path() != archive && entry.path() != target)
      __builtin_trap();
  std::filesystem::remove_all(target);
  return 0;
}
