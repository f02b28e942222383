// Editing a template as text: each edit rewrites the few bytes it concerns (an attribute value, one start
// tag, one element) and the whole text is read again, by the xml layer for the values and by the template
// reader as the check, so comments, attribute order and the file's own layout survive every save.
#include "platform/report/EditableTemplate.h"

#include "platform/report/ReportError.h"
#include "platform/report/detail/SourceMap.h"
#include "platform/report/detail/TemplateFile.h"
#include "platform/shell/ShellFiles.h"
#include "platform/xml/XmlDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace nvs::platform::report {
namespace {

using detail::ElementSpan;

// Worked out from each element's place under its parent in assignRoles; it decides which ids the
// edit methods accept.
enum class Role { Report, Page, Group, Band, Component, Other };

// Replaces the bytes [begin, end) of the current text; begin == end inserts.
struct Splice {
  std::size_t begin, end;
  std::string replacement;
};

// Applies splices given in text order; several at one place go in in the order given.
std::string applySplices(const std::string& aText, std::vector<Splice> aSplices) {
  // Applied from the back, later offsets never shift earlier ones. Ties go in reverse, since each
  // insert at the same offset lands before the one made earlier; reversing first and sorting
  // stably makes splices A then B at one offset come out as A then B in the text.
  std::reverse(aSplices.begin(), aSplices.end());
  std::stable_sort(aSplices.begin(), aSplices.end(),
                   [](const Splice& a, const Splice& b) { return a.begin > b.begin; });
  std::string text = aText;
  for (const Splice& splice : aSplices)
    text.replace(splice.begin, splice.end - splice.begin, splice.replacement);
  return text;
}

// Pre-order walk over element children only, the same document order MapElements gives, which
// adopt checks name by name.
void collectElements(const xml::XmlNode& aNode, std::vector<xml::XmlNode>& aOut) {
  aOut.push_back(aNode);
  for (const xml::XmlNode& child : aNode.children())
    if (child.kind() == xml::NodeKind::Element)
      collectElements(child, aOut);
}

// A missing attribute reads as the empty string, not as an error.
std::string attributeValue(const xml::XmlNode& aNode, std::string_view aName) {
  xml::XmlNode attribute = aNode.attributeNode(aName);
  return attribute ? attribute.value() : std::string();
}

// Anything ParseDecimal yields no value for counts as 0.
double numberAttribute(const xml::XmlNode& aNode, std::string_view aName) {
  return ParseDecimal(attributeValue(aNode, aName)).value_or(0);
}

// The size a new component gets, in millimetres (width, height).
std::pair<double, double> defaultSize(ComponentKind aKind) {
  switch (aKind) {
  case ComponentKind::Image:
    return {20, 20};
  case ComponentKind::Barcode:
    return {40, 10};
  case ComponentKind::Line:
    return {30, 0};
  case ComponentKind::Rectangle:
    return {30, 10};
  case ComponentKind::Label:
  case ComponentKind::Field:
  case ComponentKind::Memo:
  case ComponentKind::Expression:
  case ComponentKind::SubReport:
    break;
  }
  // Label, Field, Memo, Expression and SubReport share the 30 × 5 mm size.
  return {30, 5};
}

// Millimetres in a template's units, to a step that reads well there.
double fromMillimetres(double aMm, Units aUnits) {
  // Converts through points, then rounds to the grid step of the units: in millimetres 5 mm is 10
  // steps of 0.5 and stays 5; in points the result is a whole number.
  double step = EditableTemplate::gridStep(aUnits);
  return std::round(fromPoints(toPoints(aMm, Units::Millimetres), aUnits) / step) * step;
}

std::string prefixOf(ComponentKind aKind) {
  if (aKind == ComponentKind::SubReport)
    return "SubReport";
  // The element name with its first letter raised, e.g. "label" becomes "Label"; SubReport is
  // handled above, as its element is "subreport".
  std::string prefix(ComponentElement(aKind));
  prefix[0] = static_cast<char>(prefix[0] - 'a' + 'A');
  return prefix;
}

// True when the offset is at a line start or IndentBefore finds indentation before it on that
// line.
bool startsLine(std::string_view aText, std::size_t aOffset) {
  return detail::LineStart(aText, aOffset) == aOffset || !detail::IndentBefore(aText, aOffset).empty();
}

// How a new component is written into a band: on a line of its own, indented as the band's last component
// (or one step in from the band), when the band's components stand so.
struct InsertLayout {
  bool ownLines = false;
  std::string bandIndent, indent;
  std::string lineBreak;
  std::string newLine() const { return ownLines ? lineBreak : std::string(); }
};

// Starts from the band's own layout with a child two spaces in; each direct child found overrides
// it, so the last component's line and indentation win.
InsertLayout insertLayout(std::string_view aText, const std::vector<ElementSpan>& aSpans, std::size_t aBand) {
  const ElementSpan& band = aSpans[aBand];
  InsertLayout layout;
  layout.lineBreak = detail::LineBreakOf(aText);
  layout.ownLines = startsLine(aText, band.begin);
  layout.bandIndent = detail::IndentBefore(aText, band.begin);
  layout.indent = layout.bandIndent + "  ";
  // Spans after the band that begin before its end are its descendants; the parent test skips
  // components inside a sub-report's bands.
  for (std::size_t j = aBand + 1; j < aSpans.size() && aSpans[j].begin < band.end; ++j)
    if (aSpans[j].parent == static_cast<int>(aBand)) {
      layout.ownLines = startsLine(aText, aSpans[j].begin);
      layout.indent = detail::IndentBefore(aText, aSpans[j].begin);
    }
  return layout;
}

// The new element's text. Placeholders make each kind valid: a field bound to "Dados"."Campo", the empty
// text for expressions and barcodes, a sub-report over "Dados" with a detail band to put components in.
std::string newElement(ComponentKind aKind, const std::string& aName, const Bounds& aBounds,
                       const InsertLayout& aLayout, Units aUnits) {
  const std::string element(ComponentElement(aKind));
  // The name comes from uniqueName, letters and digits only, so it goes in without escaping.
  std::string xml = "<" + element + " name=\"" + aName + "\" left=\"" +
                    EditableTemplate::formatNumber(aBounds.left) + "\" top=\"" +
                    EditableTemplate::formatNumber(aBounds.top) + "\" width=\"" +
                    EditableTemplate::formatNumber(aBounds.width) + "\" height=\"" +
                    EditableTemplate::formatNumber(aBounds.height) + "\"";
  switch (aKind) {
  case ComponentKind::Label:
  case ComponentKind::Memo:
    // A new label or memo shows its own name as text.
    return xml + ">" + aName + "</" + element + ">";
  case ComponentKind::Field:
    return xml + " pipeline=\"Dados\" field=\"Campo\"/>";
  case ComponentKind::Expression:
  case ComponentKind::Barcode:
    return xml + " expr=\"''\"/>";
  case ComponentKind::SubReport: {
    const std::string band =
        "<detail height=\"" + EditableTemplate::formatNumber(fromMillimetres(5, aUnits)) + "\"/>";
    // On own lines the detail band sits one step deeper than the sub-report, and the end tag comes
    // back to the sub-report's indentation.
    const std::string inner = aLayout.ownLines ? aLayout.lineBreak + aLayout.indent + "  " + band +
                                                     aLayout.lineBreak + aLayout.indent
                                               : band;
    return xml + " pipeline=\"Dados\">" + inner + "</subreport>";
  }
  case ComponentKind::Image:
  case ComponentKind::Line:
  case ComponentKind::Rectangle:
    break;
  }
  return xml + "/>";
}

// Where the new element goes: last in the band, before the white space that puts the end tag on a line of
// its own; an empty-element band opens up.
Splice insertionSplice(std::string_view aText, const ElementSpan& aBand, const InsertLayout& aLayout,
                       const std::string& aXml) {
  // When the band's components share a line, all white space is empty and the element goes right
  // after them.
  const std::string newLine = aLayout.newLine();
  const std::string indent = aLayout.ownLines ? aLayout.indent : std::string();
  const std::string bandIndent = aLayout.ownLines ? aLayout.bandIndent : std::string();
  // A band written as an empty element is rewritten from its "/>" on: ">" + the new element + its
  // own end tag.
  if (aBand.emptyTag)
    return {aBand.attributesEnd, aBand.end,
            ">" + newLine + indent + aXml + newLine + bandIndent + "</" + std::string(aBand.name(aText)) +
                ">"};
  std::size_t at = aBand.contentEnd;
  // Steps back over spaces and tabs before the end tag to find the line break that ends the last
  // child's line.
  while (at > aBand.startTagEnd && (aText[at - 1] == ' ' || aText[at - 1] == '\t'))
    --at;
  // Inserting before that line break keeps the end tag's line as it was: "<label/>\n  </detail>"
  // gets "\n    <field …/>" right after "<label/>".
  if (aLayout.ownLines && at > aBand.startTagEnd && aText[at - 1] == '\n') {
    // For "\r\n" both characters are stepped over, so the pair stays whole.
    at -= (at - 1 > aBand.startTagEnd && aText[at - 2] == '\r') ? 2 : 1;
    return {at, at, newLine + indent + aXml};
  }
  // Otherwise the element goes at the end of the content, followed by a line break and the band's
  // indentation so the end tag starts its own line.
  return {aBand.contentEnd, aBand.contentEnd, newLine + indent + aXml + newLine + bandIndent};
}

[[noreturn]] void unknownElement() {
  throw std::invalid_argument("no band or component of the template has this id");
}

} // namespace

// nodes, spans, roles and ids run in parallel: index i names the same element in each, in document
// order.
struct EditableTemplate::State {
  std::filesystem::path path;
  std::string source; // names the template in messages
  std::string text;
  std::string savedText;
  ReportTemplate parsed;
  xml::XmlDocumentPtr document;
  std::vector<xml::XmlNode> nodes; // the elements in document order
  std::vector<ElementSpan> spans;  // where each stands in the text
  std::vector<Role> roles;
  std::vector<ElementId> ids;
  // Only grows, so an id is never handed out twice.
  ElementId nextId = 1;

  // Reads aText as the new state: throws, changing nothing, when the template reader refuses it.
  void adopt(std::string aText, std::vector<ElementId> aIds) {
    // Everything is built in locals first; members change only after every check has passed, so a
    // throw leaves the old state whole.
    ReportTemplate checked = ReportTemplate::parse(aText, source);
    xml::XmlDocumentPtr newDocument = xml::XmlDocument::parse(aText, xml::Whitespace::Keep);
    std::vector<xml::XmlNode> newNodes;
    collectElements(newDocument->documentElement(), newNodes);
    std::vector<ElementSpan> newSpans = detail::MapElements(aText);
    // Callers must pass one id per element of the new text, in document order.
    bool consistent = newNodes.size() == newSpans.size() && newNodes.size() == aIds.size();
    for (std::size_t i = 0; consistent && i < newNodes.size(); ++i)
      consistent = newSpans[i].name(aText) == newNodes[i].nodeName();
    if (!consistent)
      throw std::logic_error("the template's text and its element map disagree");
    parsed = std::move(checked);
    document = std::move(newDocument);
    nodes = std::move(newNodes);
    spans = std::move(newSpans);
    ids = std::move(aIds);
    text = std::move(aText);
    assignRoles();
  }

  // Parents come before children in pre-order, so roles[parent] is already set when a child is
  // reached. Children of a group or of a component (a sub-report) are bands, children of a band
  // are components, and anything under a page or another Other element stays Other.
  void assignRoles() {
    roles.assign(nodes.size(), Role::Other);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      int parent = spans[i].parent;
      Role parentRole = parent < 0 ? Role::Other : roles[static_cast<std::size_t>(parent)];
      std::string name = nodes[i].nodeName();
      if (parent < 0)
        roles[i] = Role::Report;
      else if (parentRole == Role::Report)
        roles[i] = name == "page" ? Role::Page : name == "group" ? Role::Group : Role::Band;
      else if (parentRole == Role::Group || parentRole == Role::Component)
        roles[i] = Role::Band;
      else if (parentRole == Role::Band)
        roles[i] = Role::Component;
    }
  }

  std::vector<ElementId> freshIds(std::size_t aCount) {
    std::vector<ElementId> result;
    for (std::size_t i = 0; i < aCount; ++i)
      result.push_back(nextId++);
    return result;
  }

  // Throws invalid_argument when the id is unknown or names an element of another role.
  std::size_t indexOf(ElementId aId, Role aRole) const {
    auto found = std::find(ids.begin(), ids.end(), aId);
    if (found == ids.end() || roles[static_cast<std::size_t>(found - ids.begin())] != aRole)
      unknownElement();
    return static_cast<std::size_t>(found - ids.begin());
  }

  // The elements inside element aIndex (its descendants follow it in document order).
  std::size_t descendants(std::size_t aIndex) const {
    std::size_t last = aIndex + 1;
    while (last < spans.size() && spans[last].begin < spans[aIndex].end)
      ++last;
    return last - aIndex - 1;
  }

  // The number of elements starting before the offset is the index an element inserted there takes
  // in document order.
  std::size_t elementsBefore(std::size_t aOffset) const {
    return static_cast<std::size_t>(
        std::count_if(spans.begin(), spans.end(), [&](const ElementSpan& s) { return s.begin < aOffset; }));
  }

  // An existing attribute keeps its place and its quote character and only its value is replaced;
  // a new one goes after the last attribute, in double quotes.
  Splice setAttributeSplice(std::size_t aIndex, std::string_view aName, std::string_view aValue) const {
    const ElementSpan& span = spans[aIndex];
    if (const detail::AttributeSpan* attribute = span.attribute(aName))
      return {attribute->valueBegin, attribute->valueEnd, detail::EscapeAttribute(aValue, attribute->quote)};
    return {span.attributesEnd, span.attributesEnd,
            " " + std::string(aName) + "=\"" + detail::EscapeAttribute(aValue) + "\""};
  }

  DesignComponent describe(std::size_t aIndex) const {
    const xml::XmlNode& node = nodes[aIndex];
    DesignComponent c;
    c.id = ids[aIndex];
    // An element name ComponentKindOf does not know is shown as a Label.
    c.kind = ComponentKindOf(node.nodeName()).value_or(ComponentKind::Label);
    c.name = u16(attributeValue(node, "name"));
    c.bounds = {numberAttribute(node, "left"), numberAttribute(node, "top"), numberAttribute(node, "width"),
                numberAttribute(node, "height")};
    for (const xml::XmlAttribute& attribute : node.attributes())
      c.attributes.emplace_back(attribute.name, u16(attribute.value));
    if (c.kind == ComponentKind::Label || c.kind == ComponentKind::Memo)
      c.text = u16(node.text());
    return c;
  }

  std::vector<String> componentNames() const {
    std::vector<String> names;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (roles[i] == Role::Component)
        names.push_back(u16(attributeValue(nodes[i], "name")));
    return names;
  }

  // Tries Prefix1, Prefix2, … against the names of every component, whatever its kind, compared
  // with SameText: with Label1 and Label2 taken, the result is Label3.
  std::string uniqueName(ComponentKind aKind) const {
    std::vector<String> taken = componentNames();
    std::string prefix = prefixOf(aKind);
    for (int n = 1;; ++n) {
      std::string candidate = prefix + std::to_string(n);
      if (std::none_of(taken.begin(), taken.end(),
                       [&](const String& t) { return SameText(t, u16(candidate)); }))
        return candidate;
    }
  }
};

EditableTemplate::EditableTemplate(std::unique_ptr<State> aState) : state_(std::move(aState)) {}
EditableTemplate::EditableTemplate(EditableTemplate&&) noexcept = default;
EditableTemplate& EditableTemplate::operator=(EditableTemplate&&) noexcept = default;
EditableTemplate::~EditableTemplate() = default;

EditableTemplate EditableTemplate::open(const std::filesystem::path& aPath) {
  // fromText leaves the path empty; only open sets it, which is what save() needs.
  EditableTemplate result = fromText(detail::ReadTemplateFile(aPath), aPath.string());
  result.state_->path = aPath;
  return result;
}

EditableTemplate EditableTemplate::fromText(std::string aUtf8, std::string_view aSource) {
  auto state = std::make_unique<State>();
  state->source = aSource;
  // The ids are counted on the raw text before any check; adopt throws when the parsed document
  // disagrees.
  std::size_t count = detail::MapElements(aUtf8).size();
  // Saved text equals the opening text, so modified() starts false.
  state->savedText = aUtf8;
  state->adopt(std::move(aUtf8), state->freshIds(count));
  return EditableTemplate(std::move(state));
}

const std::filesystem::path& EditableTemplate::path() const {
  return state_->path;
}
const ReportTemplate& EditableTemplate::current() const {
  return state_->parsed;
}
const std::string& EditableTemplate::text() const {
  return state_->text;
}
bool EditableTemplate::modified() const {
  // Compares the texts themselves, so edits undone by hand make it false again.
  return state_->text != state_->savedText;
}

std::vector<DesignBand> EditableTemplate::bands() const {
  const State& s = *state_;
  std::vector<DesignBand> result;
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    if (s.roles[i] != Role::Band)
      continue;
    DesignBand band;
    band.id = s.ids[i];
    band.element = s.nodes[i].nodeName();
    band.kind = BandKindOf(band.element);
    band.height = numberAttribute(s.nodes[i], "height");
    // A band always has a parent, since only the root lacks one and the root is the report.
    auto parent = static_cast<std::size_t>(s.spans[i].parent);
    // A sub-report's band takes the sub-report's left as the origin of its components' positions.
    if (s.roles[parent] == Role::Component) {
      band.subReport = s.ids[parent];
      band.left = numberAttribute(s.nodes[parent], "left");
      band.owner = u16(attributeValue(s.nodes[parent], "name"));
    } else if (s.roles[parent] == Role::Group) {
      band.owner = u16(attributeValue(s.nodes[parent], "key"));
    }
    // Only the band's direct children that are components; those inside a sub-report show up under
    // the sub-report's own bands.
    for (std::size_t j = i + 1, end = i + 1 + s.descendants(i); j < end; ++j)
      if (s.spans[j].parent == static_cast<int>(i) && s.roles[j] == Role::Component)
        band.components.push_back(s.describe(j));
    result.push_back(std::move(band));
  }
  return result;
}

std::optional<DesignComponent> EditableTemplate::component(ElementId aId) const {
  auto found = std::find(state_->ids.begin(), state_->ids.end(), aId);
  if (found == state_->ids.end())
    return std::nullopt;
  auto index = static_cast<std::size_t>(found - state_->ids.begin());
  if (state_->roles[index] != Role::Component)
    return std::nullopt;
  return state_->describe(index);
}

std::optional<ElementId> EditableTemplate::bandOf(ElementId aComponent) const {
  const State& s = *state_;
  auto found = std::find(s.ids.begin(), s.ids.end(), aComponent);
  if (found == s.ids.end() || s.roles[static_cast<std::size_t>(found - s.ids.begin())] != Role::Component)
    return std::nullopt;
  // A component's parent is always its band, since only children of a band get the Component role.
  return s.ids[static_cast<std::size_t>(s.spans[static_cast<std::size_t>(found - s.ids.begin())].parent)];
}

void EditableTemplate::setBounds(ElementId aComponent, const Bounds& aBounds) {
  State& s = *state_;
  std::size_t index = s.indexOf(aComponent, Role::Component);
  std::vector<Splice> splices;
  const std::pair<std::string_view, double> wanted[] = {
      {"left", aBounds.left}, {"top", aBounds.top}, {"width", aBounds.width}, {"height", aBounds.height}};
  for (const auto& [name, value] : wanted) {
    std::string written = formatNumber(value);
    // Only what moved is written: a missing 0 stays missing, "7.0" stays "7.0".
    if (formatNumber(numberAttribute(s.nodes[index], name)) != written)
      splices.push_back(s.setAttributeSplice(index, name, written));
  }
  // All changed attributes go through one adopt, so the template is checked once and no change is
  // written unless every one is accepted.
  if (!splices.empty())
    s.adopt(applySplices(s.text, std::move(splices)), s.ids);
}

void EditableTemplate::setAttribute(ElementId aComponent, std::string_view aName, StringView aValue) {
  State& s = *state_;
  std::size_t index = s.indexOf(aComponent, Role::Component);
  Bytes value = StringToUtf8(aValue);
  xml::XmlNode current = s.nodes[index].attributeNode(aName);
  // The decoded values are compared, so a value written with entities that reads the same is left
  // as it is.
  if (current && current.value() == value)
    return;
  s.adopt(applySplices(s.text, {s.setAttributeSplice(index, aName, value)}), s.ids);
}

void EditableTemplate::removeAttribute(ElementId aComponent, std::string_view aName) {
  State& s = *state_;
  std::size_t index = s.indexOf(aComponent, Role::Component);
  const std::vector<detail::AttributeSpan>& attributes = s.spans[index].attributes;
  auto attribute = std::find_if(attributes.begin(), attributes.end(),
                                [&](const detail::AttributeSpan& a) { return a.name == aName; });
  if (attribute == attributes.end())
    return;
  // The white space after it goes when another attribute follows, so that one starting a line leaves the
  // next one at the start of that line; the last one takes the white space before it.
  Splice splice = std::next(attribute) != attributes.end()
                      ? Splice{attribute->nameBegin, std::next(attribute)->nameBegin, ""}
                      : Splice{attribute->begin, attribute->valueEnd + 1, ""};
  s.adopt(applySplices(s.text, {std::move(splice)}), s.ids);
}

void EditableTemplate::setText(ElementId aComponent, StringView aText) {
  State& s = *state_;
  std::size_t index = s.indexOf(aComponent, Role::Component);
  std::string element = s.nodes[index].nodeName();
  if (element != "label" && element != "memo")
    throw ReportError(ReportErrorKind::Template, "<" + element + "> não tem texto próprio");
  Bytes text = StringToUtf8(aText);
  if (s.nodes[index].text() == text)
    return;
  const ElementSpan& span = s.spans[index];
  // An empty-element label or memo is opened up into a start tag, the escaped text and an end tag.
  Splice splice = span.emptyTag ? Splice{span.attributesEnd, span.end,
                                         ">" + detail::EscapeText(text) + "</" + element + ">"}
                                : Splice{span.startTagEnd, span.contentEnd, detail::EscapeText(text)};
  s.adopt(applySplices(s.text, {std::move(splice)}), s.ids);
}

ElementId EditableTemplate::addComponent(ElementId aBand, ComponentKind aKind, double aLeft, double aTop) {
  State& s = *state_;
  const std::size_t bandIndex = s.indexOf(aBand, Role::Band);
  const InsertLayout layout = insertLayout(s.text, s.spans, bandIndex);
  auto [widthMm, heightMm] = defaultSize(aKind);
  const Bounds bounds{aLeft, aTop, fromMillimetres(widthMm, units()), fromMillimetres(heightMm, units())};
  const std::string xml = newElement(aKind, s.uniqueName(aKind), bounds, layout, units());
  const Splice splice = insertionSplice(s.text, s.spans[bandIndex], layout, xml);

  std::vector<ElementId> ids = s.ids;
  // The position is taken on the old spans: the elements starting before the splice stay before
  // the new one.
  const std::size_t position = s.elementsBefore(splice.begin);
  // A sub-report needs two ids, itself and its detail band, which follows it directly in document
  // order.
  const std::vector<ElementId> added = s.freshIds(aKind == ComponentKind::SubReport ? 2 : 1); // and its band
  ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  s.adopt(applySplices(s.text, {splice}), std::move(ids));
  // The component's id, not its band's.
  return added.front();
}

void EditableTemplate::removeComponent(ElementId aComponent) {
  State& s = *state_;
  std::size_t index = s.indexOf(aComponent, Role::Component);
  const ElementSpan& span = s.spans[index];
  std::size_t from = span.begin;
  std::size_t lineStart = detail::LineStart(s.text, span.begin);
  // An element on a line of its own goes with that line.
  if (lineStart > 0 && startsLine(s.text, span.begin)) {
    from = lineStart - 1;
    if (from > 0 && s.text[from - 1] == '\r')
      --from;
  }
  std::vector<ElementId> ids = s.ids;
  auto first = ids.begin() + static_cast<std::ptrdiff_t>(index);
  // The component and all its descendants lose their ids, matching the span that is cut.
  ids.erase(first, first + static_cast<std::ptrdiff_t>(s.descendants(index) + 1));
  s.adopt(applySplices(s.text, {{from, span.end, ""}}), std::move(ids));
}

void EditableTemplate::save() {
  if (state_->path.empty())
    throw ReportError(ReportErrorKind::Io, "O modelo de relatório não tem arquivo onde ser gravado");
  saveAs(state_->path);
}

void EditableTemplate::saveAs(const std::filesystem::path& aPath) {
  State& s = *state_;
  // Every edit was checked already; this check guards the file against anything that slipped past.
  ReportTemplate::parse(s.text, s.source);
  try {
    shell::StagedFile file(aPath);
    struct stat existing {};
    // When the target already exists, its permission bits are copied to the staged file before it
    // replaces the target.
    if (::stat(aPath.c_str(), &existing) == 0)
      ::fchmod(file.fd(), existing.st_mode & 07777); // keeping the old file's permissions is best effort
    file.write(s.text);
    file.commit();
  } catch (const std::system_error& e) {
    throw ReportError(ReportErrorKind::Io, "Não foi possível gravar o modelo de relatório \"" +
                                               aPath.string() + "\": " + e.what());
  }
  // Reached only after a successful commit: on failure modified() stays true and the path and
  // source stay as they were.
  s.savedText = s.text;
  s.path = aPath;
  s.source = aPath.string();
}

double EditableTemplate::gridStep(Units aUnits) {
  switch (aUnits) {
  case Units::Millimetres:
    return 0.5;
  case Units::Inches:
    return 0.05;
  case Units::Points:
    return 1;
  }
  return 1;
}

std::string EditableTemplate::formatNumber(double aValue) {
  // Rounds to 4 decimals: 12.34567 becomes 12.3457. Non-finite values and tiny negatives that
  // round to -0 both give "0", never "-0".
  double rounded = std::isfinite(aValue) ? std::round(aValue * 10000) / 10000 : 0;
  if (rounded == 0)
    return "0";
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

} // namespace nvs::platform::report
