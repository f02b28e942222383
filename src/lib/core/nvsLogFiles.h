// Log files: the one name format of generated log files, the serialised line append, and the readers
// that take a log back from a file or from a text that is itself the log.
#pragma once

#include "base/nvsText.h"

namespace nvs {

/// "YYYY-MM-DD-HH-NN-SS-Z[-aId]-aSufix.xml" from the current local time, Z being the milliseconds without
/// leading zeros. Two calls in the same millisecond give the same name. The parts are used as given: the
/// caller decides which folder the name goes into and what may stand in it.
String MakeLogFileName(StringView aSufix, StringView aId);

/// Appends aText and CR LF in the ANSI code page (a character it lacks becomes "?"), creating the file
/// when missing. Every append of the process holds one lock, so lines from several threads never mix.
/// Fails with EnvsLogException "Não foi possível gravar o arquivo %s." or, when closing fails (which wins
/// over a write failure), "Não foi possível fechar o arquivo %s.".
void AppendLineToFile(StringView aText, StringView aFileName);

/// LoadTextFile without the byte-order mark, then the code-page repair once more, so a log whose UTF-8 was
/// taken for ANSI characters on its way in comes back with its own letters.
String LoadLogText(StringView aFileName);

/// aLog is a log file's name or the log text itself:
/// - an absolute name must name an existing file (else EnvsFileNotFoundException "Arquivo de Log %s não
///   existe."), whose LoadLogText is the result;
/// - otherwise, when the application folder followed by aLog names an existing file, its LoadLogText;
/// - otherwise aLog is the text, returned without a leading UTF-8 byte-order mark held one byte per
/// character.
String LoadLogFile(StringView aLog);

} // namespace nvs
