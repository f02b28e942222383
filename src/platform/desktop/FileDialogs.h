// GTK's file chooser as the folder-browse and save dialogs of the UI services.
#pragma once

#include "platform/com/UiServices.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nvs::platform::desktop {

/// A folder the user chose (its path, no trailing separator), or nullopt when cancelled.
std::optional<std::string> ChooseFolder(const std::string& aTitle);

/// A file name to save to, or nullopt when cancelled. The request's default extension is added to a chosen
/// name that has none.
std::optional<std::string> ChooseSaveFile(const com::SaveFileRequest& aRequest);

/// The (description, patterns) pairs of a "Description|*.ext;*.ext2|..." filter text; a description without
/// patterns is dropped.
std::vector<std::pair<std::string, std::vector<std::string>>> ParseFileFilter(const std::string& aFilter);

/// aName with aExtension (with or without its dot) added when its file part has no extension.
std::string WithDefaultExtension(const std::string& aName, const std::string& aExtension);

} // namespace nvs::platform::desktop
