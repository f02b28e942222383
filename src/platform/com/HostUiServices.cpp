// A host's C table of UI services, installed as the UiServices the server calls: each service converts its
// texts to UTF-8 and back, and a service the host left NULL keeps the headless behaviour.
#include "platform/com/HostUiServices.h"

#include "platform/com/UiServices.h"

#include "base/nvsText.h"

#include <cstdlib>
#include <memory>

namespace nvs::platform::com {
namespace {

// Deleter for texts the host allocated with malloc, so they go back through free rather than
// delete.
struct FreeText {
  void operator()(char* aText) const { std::free(aText); }
};
using HostText = std::unique_ptr<char, FreeText>;

// A text the host handed back (malloc'd UTF-8, or NULL), taken over and freed here.
std::optional<std::u16string> takeText(char* aText) {
  // Ownership is taken before the conversion, so the text is freed even when Utf8ToString throws.
  const HostText owned(aText);
  if (!owned)
    return std::nullopt;
  return Utf8ToString(owned.get());
}

// Keeps its own copy of the host's table, so the host may drop its struct after SetHostUiServices
// returns; each override falls back to the base UiServices when its function pointer is NULL.
class TableUiServices final : public UiServices {
public:
  explicit TableUiServices(const NvsUiServices& aTable) : table_(aTable) {}

  std::optional<std::u16string> browseForFolder(const std::u16string& aTitle, int32_t aFlags) override {
    if (!table_.browseForFolder)
      return UiServices::browseForFolder(aTitle, aFlags);
    // The UTF-8 copies are locals, so their buffers stay valid for the whole host call, as the
    // header promises.
    const std::string title = StringToUtf8(aTitle);
    return takeText(table_.browseForFolder(table_.context, title.c_str(), aFlags));
  }

  std::optional<std::u16string> chooseSaveFile(const SaveFileRequest& aRequest) override {
    if (!table_.chooseSaveFile)
      return UiServices::chooseSaveFile(aRequest);
    const std::string title = StringToUtf8(aRequest.title);
    const std::string folder = StringToUtf8(aRequest.initialFolder);
    const std::string fileName = StringToUtf8(aRequest.fileName);
    const std::string filter = StringToUtf8(aRequest.filter);
    const std::string extension = StringToUtf8(aRequest.defaultExtension);
    const NvsSaveFileRequest request{title.c_str(), folder.c_str(), fileName.c_str(), filter.c_str(),
                                     extension.c_str()};
    return takeText(table_.chooseSaveFile(table_.context, &request));
  }

  PrinterChoice choosePrinter(const std::u16string& aCurrentPrinter, int32_t aCopies) override {
    if (!table_.choosePrinter)
      return UiServices::choosePrinter(aCurrentPrinter, aCopies);
    const std::string current = StringToUtf8(aCurrentPrinter);
    char* name = nullptr;
    // name starts as NULL and copies as the count asked, as the header tells the host; a name left
    // there is freed by takeText even when the user declined, and NULL becomes an empty name
    // meaning the default printer.
    int32_t copies = aCopies;
    const bool accepted = table_.choosePrinter(table_.context, current.c_str(), &name, &copies) != 0;
    return PrinterChoice{accepted, takeText(name).value_or(std::u16string()), copies};
  }

  bool showPreview(const std::u16string& aTitle, const std::u16string& aDocumentFile) override {
    if (!table_.showPreview)
      return UiServices::showPreview(aTitle, aDocumentFile);
    const std::string title = StringToUtf8(aTitle);
    const std::string file = StringToUtf8(aDocumentFile);
    return table_.showPreview(table_.context, title.c_str(), file.c_str()) != 0;
  }

  bool runDesigner(const std::u16string& aTemplateFile) override {
    if (!table_.runDesigner)
      return UiServices::runDesigner(aTemplateFile);
    const std::string file = StringToUtf8(aTemplateFile);
    return table_.runDesigner(table_.context, file.c_str()) != 0;
  }

  void showError(const std::u16string& aCaption, const std::u16string& aMessage) override {
    if (!table_.showError) {
      UiServices::showError(aCaption, aMessage);
      return;
    }
    const std::string caption = StringToUtf8(aCaption);
    const std::string message = StringToUtf8(aMessage);
    table_.showError(table_.context, caption.c_str(), message.c_str());
  }

private:
  const NvsUiServices table_;
};

} // namespace
} // namespace nvs::platform::com

extern "C" {

HRESULT SetHostUiServices(const NvsUiServices* services) {
  using namespace nvs::platform::com;
  if (!services) {
    SetUiServices(nullptr);
    return S_OK;
  }
  // A table shorter than this runtime's struct is refused, since its later function pointers would
  // be read past its end.
  if (services->size < sizeof(NvsUiServices))
    return E_INVALIDARG;
  try {
    // The copied table goes into a shared object that replaces the installed services; an
    // allocation failure here is what the catch below turns into a status.
    SetUiServices(std::make_shared<TableUiServices>(*services));
  } catch (...) { // nothing unwinds into a C host
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

} // extern "C"
