// Loading templates: XML through the xml layer's one parser, checked element by element, so that a typing
// slip in a template is a clear message naming the element instead of a silently empty report.
#include "platform/report/ReportTemplate.h"

#include "platform/report/ReportError.h"
#include "platform/report/detail/TemplateFile.h"
#include "platform/shell/ImageDecode.h"
#include "platform/xml/XmlDocument.h"

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>

namespace nvs::platform::report {
namespace {

using xml::XmlNode;

// Paper sizes in millimetres; setPaper converts them to points.
struct Paper {
  const char16_t* name;
  double widthMm, heightMm;
};
constexpr Paper kPapers[] = {{u"A3", 297, 420},       {u"A4", 210, 297},        {u"A5", 148, 210},
                             {u"Letter", 215.9, 279.4}, {u"Legal", 215.9, 355.6}};

// Up to four attributes a component kind accepts besides the box. ComponentAttributes adds the box
// attributes and, for text kinds, the text attributes.
struct ComponentSpec {
  ComponentKind kind;
  std::string_view element;
  std::string_view attributes[4]; // beyond the name and the box; unused places are empty
};
constexpr std::string_view kBoxAttributes[] = {"name", "left", "top", "width", "height"};
constexpr std::string_view kTextAttributes[] = {"font",        "size",         "bold",      "italic",
                                                "color",       "align",        "valign",    "border",
                                                "borderWidth", "numberFormat", "dateFormat"};
// One row per component kind. The element name maps to the kind and back, and the listed
// attributes are the only extra ones checkAttributes lets through. Element names are matched
// exactly, case included.
constexpr ComponentSpec kComponentSpecs[] = {
    {ComponentKind::Label, "label", {}},
    {ComponentKind::Field, "field", {"pipeline", "field"}},
    {ComponentKind::Memo, "memo", {"pipeline", "field", "expr"}},
    {ComponentKind::Expression, "expression", {"expr"}},
    {ComponentKind::Image, "image", {"stretch", "qr"}},
    {ComponentKind::Barcode, "barcode", {"pipeline", "field", "expr", "type"}},
    {ComponentKind::Line, "line", {"weight", "color"}},
    {ComponentKind::Rectangle, "rect", {"weight", "color", "fill"}},
    {ComponentKind::SubReport, "subreport", {"pipeline"}},
};

const ComponentSpec& specOf(ComponentKind aKind) {
  for (const ComponentSpec& spec : kComponentSpecs)
    if (spec.kind == aKind)
      return spec;
  return kComponentSpecs[0]; // unreachable: the table lists every kind
}

// Every template fault ends here as ReportError(Template), prefixed with the template's source so
// the message says which file.
[[noreturn]] void fail(const std::string& aSource, const std::string& aWhat) {
  throw ReportError(ReportErrorKind::Template, "Modelo de relatório inválido (" + aSource + "): " + aWhat);
}

// An element's name as a message writes it, "<name>", cut like a quoted value when it is long: names reach
// messages before they are known to be ours.
std::string tag(std::string_view aName) {
  if (aName.size() <= kQuotedValueMax)
    return "<" + std::string(aName) + ">";
  std::size_t cut = kQuotedValueMax;
  // Moves the cut back over UTF-8 continuation bytes (10xxxxxx) until it falls on the first byte
  // of a character. The kept prefix therefore ends with a whole character, and a character
  // straddling the limit is dropped entirely.
  while (cut > 0 && (static_cast<unsigned char>(aName[cut]) & 0xC0) == 0x80)
    --cut;  // not inside a UTF-8 sequence
  return "<" + std::string(aName.substr(0, cut)) + "...>";
}

// The largest page side a PDF reader is required to take (200 inches), in points. It also bounds every
// position, size and line width, which keeps them all well inside cairo's and pango's fixed-point ranges.
constexpr double kMaxPoints = 14400;
// The smallest page side of a PDF, in points.
constexpr double kMinPagePoints = 3;

// A number of points as a message states a limit: in the template's units too when they are not points.
std::string limitText(double aPoints, Units aUnits) {
  // %g drops trailing zeros, so kMaxPoints in millimetres reads "5080 mm (14400 pt)".
  auto text = [](double aValue) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", aValue);
    return std::string(buffer);
  };
  switch (aUnits) {
  case Units::Millimetres: return text(fromPoints(aPoints, aUnits)) + " mm (" + text(aPoints) + " pt)";
  case Units::Inches: return text(fromPoints(aPoints, aUnits)) + " in (" + text(aPoints) + " pt)";
  case Units::Points: break;
  }
  return text(aPoints) + " pt";
}

// Reads one template. units_ is set from the root before any length is read, so every size
// converts with it. names_ gathers every component name in the whole template, sub-reports
// included, for the duplicate check.
class Reader {
public:
  explicit Reader(std::string aSource) : source_(std::move(aSource)) {}

  ReportTemplate read(const XmlNode& aRoot) {
    if (aRoot.nodeName() != "report")
      fail(source_, "o elemento raiz deve ser <report>, não " + tag(aRoot.nodeName()));
    // The depth check runs before any attribute or child is read.
    checkDepth(aRoot);
    checkAttributes(aRoot, {"name", "units"});
    ReportTemplate result;
    result.name = u16(attribute(aRoot, "name"));
    units_ = readUnits(attribute(aRoot, "units"));
    result.page.units = units_;
    bool hasPage = false;
    // Children may come in any order. Groups keep document order, each top band may appear once,
    // and <page> is required; a second <page> is read over the first.
    for (const XmlNode& child : elements(aRoot)) {
      std::string name = child.nodeName();
      if (name == "page") {
        readPage(child, result.page);
        hasPage = true;
      } else if (name == "group") {
        result.groups.push_back(readGroup(child));
      } else if (std::optional<Band>* slot = topBand(result, name)) {
        if (*slot)
          fail(source_, "a banda <" + name + "> aparece mais de uma vez");
        *slot = readBand(child, BandKindOf(name), false);
      } else {
        fail(source_, "elemento desconhecido " + tag(name) + " em <report>");
      }
    }
    if (!hasPage)
      fail(source_, "falta o elemento <page>");
    return result;
  }

private:
  // Walks the whole tree in a loop before anything else reads it, so that the reader and whatever walks the
  // template's elements later (the designer's model) never go deeper than kMaxTemplateDepth.
  void checkDepth(const XmlNode& aRoot) {
    int depth = 1;
    XmlNode node = aRoot;
    // Iterative, so a deep tree costs no stack. Each step down to a first child adds a level, and
    // the climb back to an ancestor with a next sibling removes one level per parent.
    for (;;) {
      if (XmlNode child = node.firstChild()) {
        node = child;
        if (++depth > kMaxTemplateDepth)
          fail(source_, "elementos aninhados em mais de " + std::to_string(kMaxTemplateDepth) + " níveis");
        continue;
      }
      while (node != aRoot && !node.nextSibling()) {
        node = node.parent();
        --depth;
      }
      if (node == aRoot)
        return;
      node = node.nextSibling();
    }
  }

  // Collects only element children; text and comments between them are skipped here.
  static std::vector<XmlNode> elements(const XmlNode& aParent) {
    std::vector<XmlNode> out;
    for (const XmlNode& child : aParent.children())
      if (child.kind() == xml::NodeKind::Element)
        out.push_back(child);
    return out;
  }
  // A missing attribute and an empty one both read as empty text; has() tells them apart.
  static std::string attribute(const XmlNode& aNode, std::string_view aName) {
    XmlNode attr = aNode.attributeNode(aName);
    return attr ? attr.value() : std::string();
  }
  static bool has(const XmlNode& aNode, std::string_view aName) { return bool(aNode.attributeNode(aName)); }

  // Attribute names are compared exactly; the first unknown one fails with its name quoted.
  void checkAttributes(const XmlNode& aNode, const std::vector<std::string_view>& aAllowed) {
    for (const xml::XmlAttribute& attr : aNode.attributes())
      if (std::find(aAllowed.begin(), aAllowed.end(), attr.name) == aAllowed.end())
        fail(source_, "atributo desconhecido " + QuoteValue(std::string_view(attr.name)) + " em <" +
                          aNode.nodeName() + ">");
  }

  // No units attribute, or an empty one, means millimetres.
  Units readUnits(const std::string& aText) {
    if (aText.empty() || aText == "mm")
      return Units::Millimetres;
    if (aText == "in")
      return Units::Inches;
    if (aText == "pt")
      return Units::Points;
    fail(source_, "unidade desconhecida " + QuoteValue(std::string_view(aText)) + " (mm, in ou pt)");
  }

  // An absent attribute gives aDefault. One that is present but empty or not a decimal fails, so a
  // typing slip never falls back to the default.
  double number(const XmlNode& aNode, std::string_view aName, double aDefault) {
    if (!has(aNode, aName))
      return aDefault;
    std::string text = attribute(aNode, aName);
    std::optional<double> value = ParseDecimal(text);
    if (!value)
      fail(source_, "valor numérico inválido " + QuoteValue(std::string_view(text)) + " no atributo " +
                        std::string(aName) + " de <" + aNode.nodeName() + ">");
    return *value;
  }
  // A position or size in the template's units, in points: finite and within kMaxPoints either way
  // (only positions may be negative).
  double length(const XmlNode& aNode, std::string_view aName, double aDefault = 0) {
    // aDefault is in the template's units, like the attribute itself.
    double value = number(aNode, aName, aDefault);
    if (value < 0 && aName != "left" && aName != "top")
      fail(source_, "o atributo " + std::string(aName) + " de <" + aNode.nodeName() + "> não pode ser negativo");
    double points = toPoints(value, units_);
    // The negated <= also fails a finite value that overflows to infinity when converted. For
    // example, width="5081" in mm is about 14402.8 pt, over 14400, and fails.
    if (!(std::fabs(points) <= kMaxPoints))
      fail(source_, "o atributo " + std::string(aName) + " de <" + aNode.nodeName() +
                        "> passa do limite de " + limitText(kMaxPoints, units_));
    return points;
  }
  // Accepts only the exact words true and false; anything else fails instead of reading as false.
  bool flag(const XmlNode& aNode, std::string_view aName, bool aDefault) {
    if (!has(aNode, aName))
      return aDefault;
    std::string text = attribute(aNode, aName);
    if (text == "true")
      return true;
    if (text == "false")
      return false;
    fail(source_, "o atributo " + std::string(aName) + " de <" + aNode.nodeName() + "> deve ser true ou false");
  }
  // Requires exactly # and six hex digits, returned as 0xRRGGBB; a three-digit form fails on its
  // length.
  uint32_t colour(const XmlNode& aNode, std::string_view aName, uint32_t aDefault) {
    if (!has(aNode, aName))
      return aDefault;
    std::string text = attribute(aNode, aName);
    bool valid = text.size() == 7 && text[0] == '#' &&
                 std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
    if (!valid)
      fail(source_, "cor inválida " + QuoteValue(std::string_view(text)) + " (escreva #RRGGBB)");
    return static_cast<uint32_t>(std::strtoul(text.c_str() + 1, nullptr, 16));
  }
  // The attribute must be present and non-empty. A parse error keeps its kind and gains the
  // source, attribute and element in its message.
  ExpressionPtr expression(const XmlNode& aNode, std::string_view aName) {
    std::string text = attribute(aNode, aName);
    if (text.empty())
      fail(source_, "<" + aNode.nodeName() + "> precisa do atributo " + std::string(aName));
    try {
      return Expression::parse(u16(text));
    } catch (const ReportError& e) {
      throw ReportError(e.kind(), "Modelo de relatório inválido (" + source_ + "): no atributo " +
                                      std::string(aName) + " de <" + aNode.nodeName() + ">: " + e.what());
    }
  }

  // A paper name sets both sides, and width or height then overrides its own side alone. For A4
  // with width="100" in mm, the page is 100 by 297 mm and the paper name is cleared.
  void readPage(const XmlNode& aNode, PageSetup& aPage) {
    checkAttributes(aNode, {"paper", "width", "height", "marginLeft", "marginTop", "marginRight", "marginBottom"});
    if (has(aNode, "paper")) {
      if (!aPage.setPaper(u16(attribute(aNode, "paper"))))
        fail(source_, "papel desconhecido " + QuoteValue(std::string_view(attribute(aNode, "paper"))) +
                          " (A3, A4, A5, Letter, Legal)");
    } else if (!has(aNode, "width") || !has(aNode, "height")) {
      fail(source_, "<page> precisa de paper ou de width e height");
    }
    if (has(aNode, "width") || has(aNode, "height")) {
      // The default is the current side converted back to template units, because length converts
      // it to points again.
      aPage.width = length(aNode, "width", fromPoints(aPage.width, units_));
      aPage.height = length(aNode, "height", fromPoints(aPage.height, units_));
      aPage.paperName.clear();
    }
    // Margins default to 0, and all four are read whether or not a paper was named.
    aPage.marginLeft = length(aNode, "marginLeft");
    aPage.marginTop = length(aNode, "marginTop");
    aPage.marginRight = length(aNode, "marginRight");
    aPage.marginBottom = length(aNode, "marginBottom");
    // The pairs copy the sides, so the check sees the final values.
    for (auto [name, side] : {std::pair{"width", aPage.width}, std::pair{"height", aPage.height}})
      if (side < kMinPagePoints)
        fail(source_, "o atributo " + std::string(name) + " de <page> fica abaixo do mínimo de " +
                          limitText(kMinPagePoints, units_));
    // Opposite margins must leave a positive width and height between them.
    if (aPage.marginLeft + aPage.marginRight >= aPage.width ||
        aPage.marginTop + aPage.marginBottom >= aPage.height)
      fail(source_, "as margens não deixam espaço na página");
  }

  // Returns the slot for a top-level band element, or null when the name is not one of the five.
  static std::optional<Band>* topBand(ReportTemplate& aTemplate, const std::string& aName) {
    if (aName == "title") return &aTemplate.title;
    if (aName == "pageHeader") return &aTemplate.pageHeader;
    if (aName == "detail") return &aTemplate.detail;
    if (aName == "pageFooter") return &aTemplate.pageFooter;
    if (aName == "summary") return &aTemplate.summary;
    return nullptr;
  }
  // A group needs a key expression and takes at most one header and one footer; any other child,
  // or a second of either, fails.
  Group readGroup(const XmlNode& aNode) {
    checkAttributes(aNode, {"key"});
    Group group;
    group.key = expression(aNode, "key");
    for (const XmlNode& child : elements(aNode)) {
      std::string name = child.nodeName();
      std::optional<Band>* slot = name == "groupHeader" ? &group.header : name == "groupFooter" ? &group.footer : nullptr;
      if (!slot || *slot)
        fail(source_, "<group> aceita um <groupHeader> e um <groupFooter>, não " + tag(name));
      *slot = readBand(child, BandKindOf(name), false);
    }
    return group;
  }

  // aInSubReport: the band is a sub-report's, where another sub-report is refused before it is read.
  Band readBand(const XmlNode& aNode, BandKind aKind, bool aInSubReport) {
    checkAttributes(aNode, {"height"});
    Band band;
    band.kind = aKind;
    // Height defaults to 0, and components keep document order.
    band.height = length(aNode, "height");
    for (const XmlNode& child : elements(aNode))
      band.components.push_back(readComponent(child, aInSubReport));
    return band;
  }

  // Box attributes default to 0. A name is optional, but when given it must differ, ignoring case
  // as SameText compares, from every name read so far anywhere in the template.
  void readBox(const XmlNode& aNode, Component& aComponent) {
    aComponent.box = {length(aNode, "left"), length(aNode, "top"), length(aNode, "width"), length(aNode, "height")};
    aComponent.name = u16(attribute(aNode, "name"));
    if (aComponent.name.empty())
      return;
    for (const String& known : names_)
      if (SameText(known, aComponent.name))
        fail(source_, "nome de componente repetido: " + QuoteValue(aComponent.name));
    names_.push_back(aComponent.name);
  }

  // Attributes left out keep FontSpec's and Component's defaults. Bold, italic and color are the
  // exception: they are always set, to false, false and 0 when absent.
  void readText(const XmlNode& aNode, Component& aComponent) {
    FontSpec& font = aComponent.font;
    if (has(aNode, "font"))
      font.family = u16(attribute(aNode, "font"));
    font.size = number(aNode, "size", font.size);
    if (font.size <= 0 || font.size > kMaxPoints)
      fail(source_, "tamanho de fonte inválido em <" + aNode.nodeName() + "> (mais de 0 e até " +
                        limitText(kMaxPoints, Units::Points) + ")");
    font.bold = flag(aNode, "bold", false);
    font.italic = flag(aNode, "italic", false);
    font.color = colour(aNode, "color", 0);
    std::string align = attribute(aNode, "align");
    // A missing align, or left, keeps the default alignment; the same holds for valign with top.
    if (align == "center") aComponent.align = HAlign::Center;
    else if (align == "right") aComponent.align = HAlign::Right;
    else if (!align.empty() && align != "left") fail(source_, "align deve ser left, center ou right");
    std::string valign = attribute(aNode, "valign");
    if (valign == "middle") aComponent.valign = VAlign::Middle;
    else if (valign == "bottom") aComponent.valign = VAlign::Bottom;
    else if (!valign.empty() && valign != "top") fail(source_, "valign deve ser top, middle ou bottom");
    // border is a space-separated list of sides. all sets the four sides, and a side named twice
    // is harmless.
    std::istringstream sides(attribute(aNode, "border"));
    for (std::string side; sides >> side;) {
      Borders& b = aComponent.border;
      if (side == "all") b.left = b.top = b.right = b.bottom = true;
      else if (side == "left") b.left = true;
      else if (side == "top") b.top = true;
      else if (side == "right") b.right = true;
      else if (side == "bottom") b.bottom = true;
      else
        fail(source_,
             "borda desconhecida " + QuoteValue(std::string_view(side)) + " (all, left, top, right, bottom)");
    }
    // Defaults to 0.5 pt, passed in template units because length converts it to points.
    aComponent.border.width = length(aNode, "borderWidth", fromPoints(0.5, units_));
    aComponent.numberFormat = u16(attribute(aNode, "numberFormat"));
    aComponent.dateFormat = u16(attribute(aNode, "dateFormat"));
  }

  // pipeline and field come as a pair or not at all; aRequired also demands the pair.
  void readBinding(const XmlNode& aNode, Component& aComponent, bool aRequired) {
    aComponent.pipeline = u16(attribute(aNode, "pipeline"));
    aComponent.field = u16(attribute(aNode, "field"));
    if ((aComponent.pipeline.empty() != aComponent.field.empty()) ||
        (aRequired && aComponent.field.empty()))
      fail(source_, "<" + aNode.nodeName() + "> precisa de pipeline e field");
  }

  // The order matters. The kind must be known before its attributes can be checked, and a nested
  // sub-report is refused before anything inside it is read.
  Component readComponent(const XmlNode& aNode, bool aInSubReport) {
    std::string name = aNode.nodeName();
    std::optional<ComponentKind> kind = ComponentKindOf(name);
    if (!kind)
      fail(source_, "componente desconhecido " + tag(name));
    if (*kind == ComponentKind::SubReport && aInSubReport)
      fail(source_, "um <subreport> não pode conter outro (um nível de sub-relatório no máximo)");
    Component c;
    c.kind = *kind;
    checkAttributes(aNode, ComponentAttributes(c.kind));
    readBox(aNode, c);
    if (IsTextComponent(c.kind))
      readText(aNode, c);
    switch (c.kind) {
    case ComponentKind::Label:
      c.text = u16(aNode.text());
      break;
    case ComponentKind::Field:
      readBinding(aNode, c, true);
      break;
    case ComponentKind::Memo:
      readBinding(aNode, c, false);
      if (has(aNode, "expr"))
        c.expression = expression(aNode, "expr");
      c.text = u16(aNode.text());
      c.wordWrap = true;
      // Counts the sources present: at most one of a field binding, an expression or inline text.
      // Having none at all is accepted.
      if (!c.field.empty() + bool(c.expression) + !c.text.empty() > 1)
        fail(source_, "<memo> tem texto, pipeline e field, ou expr: um só deles");
      break;
    case ComponentKind::Expression:
      c.expression = expression(aNode, "expr");
      break;
    case ComponentKind::Image:
      c.stretch = flag(aNode, "stretch", true);
      if (has(aNode, "qr"))
        c.expression = expression(aNode, "qr");
      break;
    case ComponentKind::Barcode:
      // Only code128, or no type at all, is accepted.
      if (std::string type = attribute(aNode, "type"); !type.empty() && type != "code128")
        fail(source_,
             "tipo de código de barras desconhecido " + QuoteValue(std::string_view(type)) + " (code128)");
      readBinding(aNode, c, false);
      if (has(aNode, "expr"))
        c.expression = expression(aNode, "expr");
      // Exactly one source is needed, a field binding or expr. Both absent or both present make
      // the two sides equal and fail.
      if (c.field.empty() == !c.expression)
        fail(source_, "<barcode> precisa de pipeline e field, ou de expr");
      break;
    case ComponentKind::Line:
    case ComponentKind::Rectangle:
      // The default line width is 0.5 pt, and the colour goes in font.color. fill is read only
      // when present; checkAttributes has already refused it on <line>.
      c.lineWidth = length(aNode, "weight", fromPoints(0.5, units_));
      c.font.color = colour(aNode, "color", 0);
      if (has(aNode, "fill"))
        c.fill = colour(aNode, "fill", 0xFFFFFF);
      break;
    case ComponentKind::SubReport:
      c.subReport = readSubReport(aNode);
      break;
    }
    return c;
  }

  // The sub-report's bands are read with aInSubReport true, so a <subreport> inside them fails.
  // Header, detail and footer may each appear at most once.
  std::unique_ptr<SubReport> readSubReport(const XmlNode& aNode) {
    auto sub = std::make_unique<SubReport>();
    sub->pipeline = u16(attribute(aNode, "pipeline"));
    if (sub->pipeline.empty())
      fail(source_, "<subreport> precisa do atributo pipeline");
    for (const XmlNode& child : elements(aNode)) {
      std::string name = child.nodeName();
      std::optional<Band>* slot = name == "header" ? &sub->header
                                  : name == "detail" ? &sub->detail
                                  : name == "footer" ? &sub->footer
                                                     : nullptr;
      if (!slot || *slot)
        fail(source_, "<subreport> aceita um <header>, um <detail> e um <footer>, não " + tag(name));
      *slot = readBand(child, BandKindOf(name), true);
    }
    return sub;
  }

  std::string source_;
  Units units_ = Units::Millimetres;
  std::vector<String> names_;
};

// Another designer's template files: a binary component stream starts "TPF0", its text form "object ".
bool isForeignTemplate(std::string_view aContent) {
  // Matches the binary form by its first four bytes.
  if (aContent.starts_with("TPF0"))
    return true;
  // After an optional three-byte prefix and any leading whitespace, the next seven bytes are
  // lower-cased and compared. A shorter remainder never matches.
  std::size_t start = aContent.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (start < aContent.size() && std::isspace(static_cast<unsigned char>(aContent[start])))
    ++start;
  std::string head(aContent.substr(start, 7));
  std::transform(head.begin(), head.end(), head.begin(), [](char c) { return std::tolower(uint8_t(c)); });
  return head == "object ";
}

// Visits every component, sub-reports included; Template is ReportTemplate or const ReportTemplate.
template <typename Template, typename Visit>
void forEachComponent(Template& aTemplate, Visit aVisit) {
  // A lambda cannot name itself, so it receives itself as aSelf to recurse into sub-report bands.
  // Each sub-report's header, detail and footer are visited right after the component that owns
  // them, and absent bands are skipped.
  auto band = [&](auto& aBand, auto& aSelf) -> void {
    if (!aBand)
      return;
    for (auto& c : aBand->components) {
      aVisit(c);
      if (c.subReport) {
        aSelf(c.subReport->header, aSelf);
        aSelf(c.subReport->detail, aSelf);
        aSelf(c.subReport->footer, aSelf);
      }
    }
  };
  // Visits the top bands in a fixed order, then each group's header and footer.
  for (auto* b : {&aTemplate.title, &aTemplate.pageHeader, &aTemplate.detail, &aTemplate.pageFooter,
                  &aTemplate.summary})
    band(*b, band);
  for (auto& g : aTemplate.groups) {
    band(g.header, band);
    band(g.footer, band);
  }
}

} // namespace

// A sub-report's header and footer map to the page header and footer kinds; any unlisted name,
// detail included, gives Detail.
BandKind BandKindOf(std::string_view aElement) {
  if (aElement == "title")
    return BandKind::Title;
  if (aElement == "pageHeader" || aElement == "header")
    return BandKind::PageHeader;
  if (aElement == "pageFooter" || aElement == "footer")
    return BandKind::PageFooter;
  if (aElement == "summary")
    return BandKind::Summary;
  if (aElement == "groupHeader")
    return BandKind::GroupHeader;
  if (aElement == "groupFooter")
    return BandKind::GroupFooter;
  return BandKind::Detail;
}

std::string_view ComponentElement(ComponentKind aKind) {
  return specOf(aKind).element;
}

// Matches the spec table exactly, case included; an unknown name gives nothing.
std::optional<ComponentKind> ComponentKindOf(std::string_view aElement) {
  for (const ComponentSpec& spec : kComponentSpecs)
    if (spec.element == aElement)
      return spec.kind;
  return std::nullopt;
}

bool IsTextComponent(ComponentKind aKind) {
  return aKind == ComponentKind::Label || aKind == ComponentKind::Field || aKind == ComponentKind::Memo ||
         aKind == ComponentKind::Expression;
}

// Builds the box attributes, then the kind's own, then the text attributes for text kinds: exactly
// what readComponent lets checkAttributes accept.
std::vector<std::string_view> ComponentAttributes(ComponentKind aKind) {
  const ComponentSpec& spec = specOf(aKind);
  std::vector<std::string_view> all(std::begin(kBoxAttributes), std::end(kBoxAttributes));
  for (std::string_view attribute : spec.attributes)
    if (!attribute.empty())
      all.push_back(attribute);
  if (IsTextComponent(aKind))
    all.insert(all.end(), std::begin(kTextAttributes), std::end(kTextAttributes));
  return all;
}

// Uses 72 points per inch and 25.4 mm per inch, so 210 mm gives about 595.28 pt.
double toPoints(double aValue, Units aUnits) {
  switch (aUnits) {
  case Units::Millimetres: return aValue * 72.0 / 25.4;
  case Units::Inches: return aValue * 72.0;
  case Units::Points: return aValue;
  }
  return aValue;
}

double fromPoints(double aPoints, Units aUnits) {
  switch (aUnits) {
  case Units::Millimetres: return aPoints * 25.4 / 72.0;
  case Units::Inches: return aPoints / 72.0;
  case Units::Points: return aPoints;
  }
  return aPoints;
}

// Matches with SameText and stores the table's spelling. "a4" sets paperName to "A4" and the page
// to about 595.28 by 841.89 pt. An unknown name changes nothing and returns false.
bool PageSetup::setPaper(StringView aName) {
  for (const Paper& paper : kPapers)
    if (SameText(paper.name, aName)) {
      paperName = paper.name;
      width = toPoints(paper.widthMm, Units::Millimetres);
      height = toPoints(paper.heightMm, Units::Millimetres);
      return true;
    }
  return false;
}

// Reads the whole file. Data that starts like a JPEG file is decoded as JPEG, and its original
// bytes are kept in jpeg. Everything else is decoded as PNG, and decoding errors pass on
// unchanged.
std::shared_ptr<const Picture> Picture::fromFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in)
    throw shell::ImageError(shell::ImageErrorKind::Io, "cannot open " + aPath.string());
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto picture = std::make_shared<Picture>();
  if (data.starts_with("\xFF\xD8\xFF")) {
    picture->bitmap = shell::DecodeJpeg(data);
    picture->jpeg = std::move(data);
  } else {
    picture->bitmap = shell::DecodePng(data);
  }
  return picture;
}

std::shared_ptr<const Picture> Picture::qrCode(StringView aText) {
  Bytes utf8 = StringToUtf8(aText);
  // qrencode's 8-bit mode takes the bytes as they are, so any text (UTF-8) fits if it is short enough.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.data()),
                        /*version=*/0, QR_ECLEVEL_M),
      &QRcode_free);
  // ERANGE in errno separates input too long for any symbol from other failures.
  if (!code)
    throw ReportError(ReportErrorKind::Barcode, errno == ERANGE
                                                    ? "Texto longo demais para um código QR (" +
                                                          std::to_string(utf8.size()) + " bytes)"
                                                    : "Não foi possível gerar o código QR");
  auto picture = std::make_shared<Picture>();
  // One pixel per module, four bytes each and opaque: a dark module is 0 in the three colour
  // bytes, a light one 255.
  const auto side = static_cast<uint32_t>(code->width);
  picture->bitmap.width = side;
  picture->bitmap.height = side;
  picture->bitmap.pixels.resize(std::size_t{side} * side * 4);
  for (std::size_t i = 0; i < std::size_t{side} * side; ++i) {
    uint8_t level = (code->data[i] & 1) ? 0 : 255;  // bit 0: dark module
    uint8_t* px = &picture->bitmap.pixels[i * 4];
    px[0] = px[1] = px[2] = level;
    px[3] = 255;
  }
  picture->sharp = true;
  return picture;
}

namespace detail {

// Reads the whole file as bytes; a file that cannot be opened is a ReportError(Io).
std::string ReadTemplateFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in)
    throw ReportError(ReportErrorKind::Io, "Não foi possível ler o modelo de relatório \"" + aPath.string() + "\"");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace detail

// The path, as text, names the template in every message.
ReportTemplate ReportTemplate::load(const std::filesystem::path& aPath) {
  return parse(detail::ReadTemplateFile(aPath), aPath.string());
}

ReportTemplate ReportTemplate::parse(std::string_view aUtf8, std::string_view aSource) {
  // The foreign-format check comes before XML parsing, so such files get their own error kind
  // rather than a parse error.
  if (isForeignTemplate(aUtf8))
    throw ReportError(ReportErrorKind::ForeignTemplate,
                      "O modelo \"" + std::string(aSource) +
                          "\" está no formato de outro gerador de relatórios e não pode ser lido; "
                          "converta-o para o formato XML de modelos deste sistema");
  xml::XmlDocumentPtr document;
  try {
    document = xml::XmlDocument::parse(aUtf8);
  } catch (const xml::XmlError& e) {
    // The parser's explanation quotes names from the text, which may be of any length.
    fail(std::string(aSource), "XML mal formado: " + QuoteValue(std::string_view(e.what()), 200));
  }
  return Reader(std::string(aSource)).read(document->documentElement());
}

// Returns the first match in forEachComponent's order. Unnamed components never match, and the
// walk still visits the rest after a match.
Component* ReportTemplate::findComponent(StringView aName) {
  Component* found = nullptr;
  forEachComponent(*this, [&](Component& c) {
    if (!found && !c.name.empty() && SameText(c.name, aName))
      found = &c;
  });
  return found;
}

const Component* ReportTemplate::findComponent(StringView aName) const {
  return const_cast<ReportTemplate*>(this)->findComponent(aName); // the search changes nothing
}

// True when any component's expression, sub-report components included, reads PageCount. This
// decides whether LayoutReport makes a counting pass.
bool ReportTemplate::readsPageCount() const {
  bool reads = false;
  forEachComponent(*this, [&](const Component& c) {
    reads = reads || (c.expression && c.expression->reads(u"PageCount"));
  });
  return reads;
}

} // namespace nvs::platform::report
