// Templates opened in the designer's model, and the edits a designer makes on what opened: a move, a text,
// a component of each kind added and the first one removed. A refusal is an answer (the model stays as it
// was); anything else escaping, such as the model losing track of its own text, is a finding.
#include "FuzzInput.h"

#include "platform/report/EditableTemplate.h"
#include "platform/report/ReportError.h"

#include <optional>
#include <stdexcept>

namespace {

using namespace nvs::platform::report;

template <typename Edit>
void attempt(Edit aEdit) {
  try {
    aEdit();
  } catch (const ReportError&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::optional<EditableTemplate> model;
  try {
    model.emplace(EditableTemplate::fromText(std::string(nvs::fuzz::bytesOf(aData, aSize)), "fuzz.xml"));
  } catch (const ReportError&) {
    return 0;
  }
  EditableTemplate& t = *model;
  const std::vector<DesignBand> bands = t.bands();
  if (bands.empty())
    return 0;
  // Every edit reads the whole template again: a few components are enough.
  std::vector<DesignComponent> edited;
  for (const DesignBand& band : bands)
    for (const DesignComponent& c : band.components)
      if (edited.size() < 3)
        edited.push_back(c);
  for (const DesignComponent& c : edited) {
    attempt([&] {
      t.setBounds(c.id, {c.bounds.left + 0.5, c.bounds.top, c.bounds.width + 1, c.bounds.height});
    });
    if (c.kind == ComponentKind::Label || c.kind == ComponentKind::Memo)
      attempt([&] { t.setText(c.id, u"a < b & \"c\"\n"); });
    attempt([&] { t.setAttribute(c.id, "name", u"Fuzz1"); });
  }
  for (ComponentKind kind : {ComponentKind::Label, ComponentKind::Field, ComponentKind::Memo,
                             ComponentKind::Expression, ComponentKind::Image, ComponentKind::Barcode,
                             ComponentKind::Line, ComponentKind::Rectangle, ComponentKind::SubReport})
    attempt([&] { t.addComponent(bands.back().id, kind, 1, 1); });
  const std::vector<DesignBand> after = t.bands();
  for (const DesignBand& band : after)
    if (!band.components.empty()) {
      attempt([&] { t.removeComponent(band.components.front().id); });
      break;
    }
  // Whatever the model holds now reads again.
  EditableTemplate::fromText(t.text(), "fuzz.xml");
  return 0;
}
