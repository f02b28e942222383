// The folder-browse and save dialogs: GtkFileChooserDialog in its folder and save modes, run as modal windows
// of the GTK thread.
#include "platform/desktop/FileDialogs.h"

#include "platform/desktop/GtkThread.h"
#include "platform/desktop/detail/handles.h"

#include "base/nvsText.h"

#include <gtk/gtk.h>

#include <filesystem>

namespace nvs::platform::desktop {
namespace {

// Fallback titles, used when the caller passes an empty title to ChooseSaveFile or ChooseFolder.
constexpr const char* kSaveTitle = "Salvar como";
constexpr const char* kFolderTitle = "Selecionar pasta";

// Splits at every separator and keeps empty pieces, so positions stay aligned for ParseFileFilter.
// For example, "a||b" gives "a", "", "b"; "" gives one empty piece; a trailing separator gives a
// trailing empty piece.
std::vector<std::string> split(const std::string& aText, char aSeparator) {
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto found = aText.find(aSeparator, start);
    // When no separator is left, the length npos takes the rest of the text; otherwise the length
    // is the distance to the separator.
    pieces.push_back(aText.substr(start, found == std::string::npos ? std::string::npos : found - start));
    if (found == std::string::npos)
      return pieces;
    start = found + 1;
  }
}

// The chooser's answer: the chosen file or folder, or nullopt for any other response.
std::optional<std::string> chosenPath(GtkWidget* aDialog, gint aResponse) {
  // Only the accept button gives a path. Cancel, closing the window and any other response give
  // nullopt.
  if (aResponse != GTK_RESPONSE_ACCEPT)
    return std::nullopt;
  // The chooser can report no local filename even after an accept; that case also answers nullopt.
  // The name is copied into a std::string before the holder goes out of scope.
  const detail::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(aDialog)));
  if (!name)
    return std::nullopt;
  return std::string(name.get());
}

using PathAnswer = std::optional<std::string>;

// A chooser dialog whose response ends the modal window with aAnswer(response).
GtkWidget* openChooser(const std::string& aTitle, GtkFileChooserAction aAction, const char* aAcceptLabel,
                       std::function<void(PathAnswer)> aFinish,
                       const std::function<void(GtkFileChooser*)>& aPrepare,
                       std::function<PathAnswer(GtkWidget*, gint)> aAnswer) {
  // The dialog has no parent window: the modal session groups it and presents it. The two buttons
  // map to the responses that chosenPath tests.
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(aTitle.c_str(), nullptr, aAction, "_Cancelar", GTK_RESPONSE_CANCEL,
                                  aAcceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  // Enter activates the accept button.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // aPrepare runs before the window is returned and shown, so filters, folder and name are in
  // place when it appears.
  aPrepare(GTK_FILE_CHOOSER(dialog));
  struct Handler {
    std::function<void(PathAnswer)> finish;
    std::function<PathAnswer(GtkWidget*, gint)> answer;
  };
  detail::ConnectOwning(dialog, "response",
                        G_CALLBACK(+[](GtkWidget* aDialog, gint aResponse, gpointer aHandler) {
                          auto* handler = static_cast<Handler*>(aHandler);
                          // The answer is taken while the dialog still exists, because finish ends
                          // the session and that destroys the window. Only the first call to
                          // finish counts, so later responses are ignored.
                          handler->finish(handler->answer(aDialog, aResponse));
                        }),
                        Handler{std::move(aFinish), std::move(aAnswer)});
  return dialog;
}

// Adds one GtkFileFilter per parsed pair. An empty filter text adds none and leaves the chooser
// unfiltered.
void addFilters(GtkFileChooser* aChooser, const std::string& aFilter) {
  for (const auto& [description, patterns] : ParseFileFilter(aFilter)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, description.c_str());
    for (const std::string& pattern : patterns)
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(aChooser, filter); // the chooser takes the floating reference
  }
}

} // namespace

// Pieces are read in pairs, a description and then its patterns. "Reports|*.pdf;*.PDF|All|*" gives
// ("Reports", ["*.pdf", "*.PDF"]) and ("All", ["*"]).
std::vector<std::pair<std::string, std::vector<std::string>>> ParseFileFilter(const std::string& aFilter) {
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  if (aFilter.empty())
    return filters;
  const std::vector<std::string> pieces = split(aFilter, '|');
  // A last description with no patterns piece after it is ignored: "A|*.a|B" gives only ("A",
  // ["*.a"]).
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    std::vector<std::string> patterns;
    // Empty patterns from ";;" or a trailing ";" are skipped. A pair left with no patterns is
    // dropped.
    for (const std::string& pattern : split(pieces[i + 1], ';')) {
      if (!pattern.empty())
        patterns.push_back(pattern);
    }
    if (!patterns.empty())
      filters.emplace_back(pieces[i], std::move(patterns));
  }
  return filters;
}

// ("report", ".pdf") and ("report", "pdf") both give "report.pdf", while "report.txt" stays as it
// is. An extension of "" or "." adds nothing.
std::string WithDefaultExtension(const std::string& aName, const std::string& aExtension) {
  const std::string extension = aExtension.starts_with('.') ? aExtension.substr(1) : aExtension;
  // Only the file part is tested: "/tmp/a.b/report" gets the extension, and "report." counts as
  // already having one.
  if (extension.empty() || std::filesystem::path(aName).has_extension())
    return aName;
  return aName + "." + extension;
}

// Folder mode, with a button for creating a new folder; a dialog closed without an answer gives
// nullopt.
std::optional<std::string> ChooseFolder(const std::string& aTitle) {
  return RunModalWindow<PathAnswer>(
      [&](std::function<void(PathAnswer)> aFinish) {
        return openChooser(
            aTitle.empty() ? kFolderTitle : aTitle, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Selecionar",
            std::move(aFinish),
            [](GtkFileChooser* aChooser) { gtk_file_chooser_set_create_folders(aChooser, TRUE); },
            chosenPath);
      },
      std::nullopt);
}

// The texts are converted to UTF-8 before the window is built. The builder uses them by reference,
// which holds because RunModalWindow returns only after the session has ended.
std::optional<std::string> ChooseSaveFile(const com::SaveFileRequest& aRequest) {
  const std::string title = StringToUtf8(aRequest.title);
  const std::filesystem::path fileName = StringToUtf8(aRequest.fileName);
  std::string folder = StringToUtf8(aRequest.initialFolder);
  // A file name with a folder, such as "/home/u/report.pdf", opens in "/home/u" with "report.pdf"
  // prefilled, overriding initialFolder.
  if (fileName.has_parent_path())
    folder = fileName.parent_path().string(); // a full path names its own folder
  const std::string filter = StringToUtf8(aRequest.filter);
  const std::string extension = StringToUtf8(aRequest.defaultExtension);
  return RunModalWindow<PathAnswer>(
      [&](std::function<void(PathAnswer)> aFinish) {
        return openChooser(
            title.empty() ? kSaveTitle : title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Salvar", std::move(aFinish),
            [&](GtkFileChooser* aChooser) {
              addFilters(aChooser, filter);
              std::error_code error;
              // The folder is used only if it exists as a directory. The error_code overload does
              // not throw, so a failed check just leaves the chooser's default folder.
              if (!folder.empty() && std::filesystem::is_directory(folder, error))
                gtk_file_chooser_set_current_folder(aChooser, folder.c_str());
              // Only the file part goes into the name field; an empty fileName leaves the field
              // empty.
              gtk_file_chooser_set_current_name(aChooser, fileName.filename().string().c_str());
            },
            [extension](GtkWidget* aDialog, gint aResponse) -> PathAnswer {
              // The default extension is added before the path becomes the answer, so typing
              // "report" returns "…/report.pdf" when the extension is "pdf".
              PathAnswer chosen = chosenPath(aDialog, aResponse);
              if (chosen)
                *chosen = WithDefaultExtension(*chosen, extension);
              return chosen;
            });
      },
      std::nullopt);
}

} // namespace nvs::platform::desktop
