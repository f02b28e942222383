// kv5, the product family's line format (key=value pairs grouped by INCLUIR/ALTERAR/EXCLUIR ... SALVAR
// lines), and its JSON form, in both directions.
#pragma once

#include "lib/core/nvsJson.h"

#include <vector>

namespace nvs {

/// The JSON text of kv5 text: one top object; each group a member (named by its opening line) holding an
/// array of one object; every value a string; members in line order, duplicates kept.
String ConvertKv5ToJson(StringView aKv5);
/// The kv5 text of a JSON text, each line followed by CR LF. A text that does not parse, or nests deeper
/// than kJsonMaxDepth, raises a plain Exception "Json inválido".
String ConvertJsonToKv5(StringView aJson);

/// The walk of ConvertKv5ToJson over lines already split.
String Kv5LinesToJson(const std::vector<StringView>& aLines);
/// The walk of ConvertJsonToKv5: appends the kv5 lines of aValue to aLines.
void JsonValueToKv5Lines(const JsonValue& aValue, std::vector<String>& aLines);

/// The upper-cased name begins with "ALTERAR", "EXCLUIR" or "INCLUIR".
bool IsKv5Command(StringView aName);
/// The group line for a JSON member name: aKind 1 opens, 2 closes.
String Kv5CommandLine(StringView aName, int32_t aKind);

} // namespace nvs
