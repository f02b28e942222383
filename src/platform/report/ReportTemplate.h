// A report template of our own XML format (TemplateFormat.md beside this file): the page, the bands and
// their components. Loaded once per run; the caller may then put pictures into named images.
#pragma once

#include "platform/report/ReportExpression.h"
#include "platform/shell/Bitmap.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace nvs::platform::report {

/// The unit the template's sizes are written in. Everything inside the engine is in points (1/72 inch).
enum class Units { Millimetres, Inches, Points };
double toPoints(double aValue, Units aUnits);
double fromPoints(double aPoints, Units aUnits);

struct Box {
  double left = 0, top = 0, width = 0, height = 0;  // points
};

struct PageSetup {
  Units units = Units::Millimetres;
  String paperName;                     // as the template or caller named it; empty for a custom size
  double width = 0, height = 0;         // points
  double marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;  // points

  /// Sets width and height from a paper name ("A3", "A4", "A5", "Letter", "Legal", ignoring case);
  /// false, and nothing changed, for another name.
  bool setPaper(StringView aName);
};

struct FontSpec {
  String family = u"Liberation Sans";
  double size = 10;  // points
  bool bold = false;
  bool italic = false;
  uint32_t color = 0x000000;  // RGB
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct Borders {
  bool left = false, top = false, right = false, bottom = false;
  double width = 0.5;  // points
  bool any() const { return left || top || right || bottom; }
};

/// A picture put into an image component. JPEG bytes, when kept, go into a PDF as they are.
struct Picture {
  shell::Bitmap bitmap;
  Bytes jpeg;
  /// Pixel art (a QR symbol drawn one pixel per module) is scaled without smoothing.
  bool sharp = false;

  /// A JPEG or PNG file, told apart by its content. Throws shell::ImageError.
  static std::shared_ptr<const Picture> fromFile(const std::filesystem::path& aPath);
  /// The QR symbol of aText (UTF-8 bytes, error correction M), one pixel per module, no quiet zone.
  /// Throws ReportError(Barcode) when the text does not fit in the largest symbol.
  static std::shared_ptr<const Picture> qrCode(StringView aText);
};

enum class ComponentKind { Label, Field, Memo, Expression, Image, Barcode, Line, Rectangle, SubReport };
enum class BandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary };

/// The kind of band an element is: "title", "pageHeader" and a sub-report's "header", "pageFooter" and
/// "footer", "summary", "groupHeader", "groupFooter"; anything else is a detail band.
BandKind BandKindOf(std::string_view aElement);
/// The element a component kind is written as: "label", "field", "memo", "expression", "image", "barcode",
/// "line", "rect", "subreport".
std::string_view ComponentElement(ComponentKind aKind);
/// The kind written as aElement, or none.
std::optional<ComponentKind> ComponentKindOf(std::string_view aElement);
/// Labels, fields, memos and expressions: the kinds that print text and take the font and format attributes.
bool IsTextComponent(ComponentKind aKind);
/// Every attribute a component of aKind takes: the name and the box first, then the kind's own.
std::vector<std::string_view> ComponentAttributes(ComponentKind aKind);

struct Band;
struct SubReport;

struct Component {
  ComponentKind kind = ComponentKind::Label;
  String name;  // unique in the template, ignoring case; may be empty
  Box box;      // relative to its band
  FontSpec font;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  Borders border;
  bool wordWrap = false;  // memos wrap; other texts stay on one line
  String text;            // label and memo text
  String pipeline, field; // field, memo and barcode binding
  ExpressionPtr expression;  // expression component, memo, barcode, image's QR
  String numberFormat, dateFormat;
  // Images: stretched to the box keeping their proportions, or drawn at 72 pixels per inch from the top left.
  bool stretch = true;
  std::shared_ptr<const Picture> picture;
  // Lines and rectangles.
  double lineWidth = 0.5;
  std::optional<uint32_t> fill;
  std::unique_ptr<SubReport> subReport;  // a template is moved, never copied: no two share a sub-report
};

struct Band {
  BandKind kind = BandKind::Detail;
  double height = 0;  // points
  std::vector<Component> components;
};

/// A report inside a band, printing a detail pipeline's rows for the current row of its master.
struct SubReport {
  String pipeline;
  std::optional<Band> header;  // printed before the rows, and again at the top of each page they continue on
  std::optional<Band> detail;
  std::optional<Band> footer;
};

/// Group bands around the detail band: a new group starts where the key changes from one row to the next.
struct Group {
  ExpressionPtr key;
  std::optional<Band> header;
  std::optional<Band> footer;
};

/// How deep the elements of a template file may nest: far beyond the deepest template (a component in a
/// sub-report's band in a group's band is six levels down), so that nothing walking a template goes deep.
inline constexpr int kMaxTemplateDepth = 32;

class ReportTemplate {
public:
  /// Reads a template file. Throws ReportError: Io when it cannot be read, ForeignTemplate for another
  /// designer's template files, Template or Expression for a template that is not valid.
  static ReportTemplate load(const std::filesystem::path& aPath);
  /// The same from the text itself; aSource names it in messages.
  static ReportTemplate parse(std::string_view aUtf8, std::string_view aSource = "template");

  String name;
  PageSetup page;
  std::optional<Band> title, pageHeader, detail, pageFooter, summary;
  std::vector<Group> groups;  // outermost first

  /// A component by name, ignoring case, anywhere in the template (sub-reports included), or none.
  Component* findComponent(StringView aName);
  const Component* findComponent(StringView aName) const;
  /// Whether some expression reads PageCount, so that the pages must be counted before they are printed.
  bool readsPageCount() const;
};

} // namespace nvs::platform::report
