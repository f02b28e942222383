// A report template opened for editing: its bands and components as written in the file, and the edits a
// designer makes (move, resize, properties, add, remove). Saving rewrites only what was edited.
#pragma once

#include "platform/report/ReportTemplate.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nvs::platform::report {

/// Names a band or a component for as long as it stays in the template; never given to another.
using ElementId = std::uint32_t;

/// A position and size in the file's units.
struct Bounds {
  double left = 0, top = 0, width = 0, height = 0;
};

struct DesignComponent {
  ElementId id = 0;
  ComponentKind kind = ComponentKind::Label;
  String name;
  Bounds bounds;                                          // as written; 0 where an attribute is missing
  std::vector<std::pair<std::string, String>> attributes; // as written, in the file's order
  String text;                                            // a label's or a memo's text
};

struct DesignBand {
  ElementId id = 0;
  BandKind kind = BandKind::Detail;
  std::string element;                // "pageHeader", "groupFooter", a sub-report's "header", ...
  double height = 0;                  // the file's units
  double left = 0;                    // where its components' positions start: 0, or the sub-report's left
  std::optional<ElementId> subReport; // the sub-report the band belongs to
  String owner;                       // that sub-report's name, or the group's key
  std::vector<DesignComponent> components;
};

/// Every edit checks the result with the template reader: an edit that would make the file unreadable
/// throws the reader's ReportError and changes nothing, so the template in hand always loads.
class EditableTemplate {
public:
  /// Opens a template file. Throws what ReportTemplate::load throws.
  static EditableTemplate open(const std::filesystem::path& aPath);
  /// The same from text; save() then needs saveAs().
  static EditableTemplate fromText(std::string aUtf8, std::string_view aSource = "template");

  EditableTemplate(EditableTemplate&&) noexcept;
  EditableTemplate& operator=(EditableTemplate&&) noexcept;
  ~EditableTemplate();

  const std::filesystem::path& path() const;
  /// The template as it stands now, read as a report run would read it (page in points).
  const ReportTemplate& current() const;
  Units units() const { return current().page.units; }
  /// The file's text as it stands now (UTF-8).
  const std::string& text() const;
  /// Whether the text differs from what was opened or last saved.
  bool modified() const;

  /// The bands in the file's order, a sub-report's bands right after the band holding it.
  std::vector<DesignBand> bands() const;
  std::optional<DesignComponent> component(ElementId aId) const;
  /// The band holding a component, or none.
  std::optional<ElementId> bandOf(ElementId aComponent) const;

  /// Moves and sizes a component; numbers are written in the file's units, to 4 decimals at most.
  void setBounds(ElementId aComponent, const Bounds& aBounds);
  /// Sets an attribute of a component (adding it after the others when it is new).
  void setAttribute(ElementId aComponent, std::string_view aName, StringView aValue);
  void removeAttribute(ElementId aComponent, std::string_view aName);
  /// Replaces the text of a label or a memo.
  void setText(ElementId aComponent, StringView aText);
  /// Adds a component of aKind at the end of a band, at aLeft/aTop with a size of its kind, under a name
  /// the template does not use yet ("Label1", "Field2", ...). Fields are bound to "Dados"."Campo",
  /// expressions and barcodes get the empty text, sub-reports a pipeline "Dados" and a detail band.
  ElementId addComponent(ElementId aBand, ComponentKind aKind, double aLeft, double aTop);
  /// Removes a component (a sub-report with its bands).
  void removeComponent(ElementId aComponent);

  /// Writes the text over the file it was opened from, or to aPath, through a file beside the target that
  /// is renamed over it. Throws ReportError(Io).
  void save();
  void saveAs(const std::filesystem::path& aPath);

  /// The step positions and sizes move by in a designer: 0.5 mm, 0.05 in or 1 pt.
  static double gridStep(Units aUnits);
  /// Writes a number in a template's way: "12.5", "0", "-3.25", rounded to 4 decimals.
  static std::string formatNumber(double aValue);

private:
  struct State;
  explicit EditableTemplate(std::unique_ptr<State> aState);
  std::unique_ptr<State> state_;
};

} // namespace nvs::platform::report
