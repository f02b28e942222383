// The INI reader's rules (case, first match, comments, trimming, quotes, encodings) and the writer's promise:
// every other line kept, the file replaced atomically, a value unable to add lines.
#include "base/nvsExceptions.h"
#include "lib/core/nvsIniFile.h"

#include "support/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace nvs {
namespace {

// Puts the little-endian byte-order mark \xFF\xFE in front of the bytes TEncoding::Unicode gives
// for the text, so the reader has to recognise the encoding from the mark alone.
Bytes utf16le(StringView aText) {
  return "\xFF\xFE" + TEncoding::Unicode()->GetBytes(aText);
}

class IniFile : public ::testing::Test {
protected:
  String name() const { return Utf8ToString((dir_ / "config.ini").string()); }
  void write(const Bytes& aBytes) const { test::WriteFileBytes(dir_ / "config.ini", aBytes); }
  Bytes read() const { return test::ReadFileBytes(dir_ / "config.ini"); }
  const test::TempDir& dir() const { return dir_; }

private:
  test::TempDir dir_;
};

TEST_F(IniFile, ReadsAsTheProfileFunctionsDo) {
  // CR LF lines and the bare-LF lines of the last section share one file, so the reader must split
  // lines on both endings.
  write("; comentario\r\n"
        "ORFA=antes de qualquer secao\r\n"
        "[Rede]\r\n"
        "  Diretorio  =  \\\\srv\\share\\  \r\n"
        "unidade=Z\r\n"
        "UNIDADE=Y\r\n"
        ";SENHA=comentada\r\n"
        "aspas=\"  com espaco  \"\r\n"
        "simples='x'\r\n"
        "desiguais=\"x'\r\n"
        "so uma=\"\r\n"
        "vazio=\r\n"
        "sem igual\r\n"
        "[ rede ]\r\n"
        "USUARIO=segunda secao\r\n"
        "[MANAGER]\n"
        "FOLDER=/srv/docs\n");
  const TnvsIniFile ini(name());
  struct Case {
    const char16_t* section;
    const char16_t* ident;
    String value;
  };
  // The spaced Diretorio line yields a trimmed key and value with its backslashes kept. Quotes are
  // stripped only when both ends hold the same kind, so a lone or mismatched quote stays. A ';'
  // line is no key even when asked for by its full text. A line with no '=' and the key above
  // every section are never found. '[ rede ]' matches Rede after trimming, so the keys under it
  // stay hidden.
  const Case cases[] = {
      {u"REDE", u"DIRETORIO", u"\\\\srv\\share\\"},
      {u"rede", u"Unidade", u"Z"}, // the first key wins
      {u"REDE", u"SENHA", u"<default>"},
      {u"REDE", u";SENHA", u"<default>"},
      {u"REDE", u"aspas", u"  com espaco  "},
      {u"REDE", u"simples", u"x"},
      {u"REDE", u"desiguais", u"\"x'"},
      {u"REDE", u"so uma", u"\""},
      {u"REDE", u"vazio", u""},
      {u"REDE", u"sem igual", u"<default>"},
      {u"REDE", u"USUARIO", u"<default>"}, // only the first section of a name is read
      {u"REDE", u"ORFA", u"<default>"},
      {u"MANAGER", u"FOLDER", u"/srv/docs"},
      {u"OUTRA", u"FOLDER", u"<default>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.section) + u"/" + c.ident));
    EXPECT_EQ(ini.ReadString(c.section, c.ident, u"<default>"), c.value);
  }
  EXPECT_TRUE(ini.SectionExists(u"manager"));
  EXPECT_TRUE(ini.ValueExists(u"REDE", u"vazio"));
  EXPECT_FALSE(ini.ValueExists(u"REDE", u"SENHA"));
  TStringList sections;
  ini.ReadSections(sections);
  // Sections come in file order with the spelling of their first header; the second '[ rede ]'
  // adds no entry, and Text() ends every entry with CR LF.
  EXPECT_EQ(sections.Text(), u"Rede\r\nMANAGER\r\n");
  TStringList keys;
  ini.ReadSection(u"REDE", keys);
  // Keys come from the first Rede section only, trimmed and spelled as written, once per name:
  // UNIDADE, the ';' line and 'sem igual' are all left out.
  EXPECT_EQ(keys.Text(), u"Diretorio\r\nunidade\r\naspas\r\nsimples\r\ndesiguais\r\nso uma\r\nvazio\r\n");
}

TEST_F(IniFile, DecodesTheFileLikeEveryTextFile) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"ansi", "[S]\r\nK=a\xE7\xE3o\r\n"},
      {"utf8 without mark", "[S]\r\nK=a\xC3\xA7\xC3\xA3o\r\n"},
      {"utf8 mark", "\xEF\xBB\xBF[S]\r\nK=a\xC3\xA7\xC3\xA3o\r\n"},
      {"utf16le mark", utf16le(u"[S]\nK=ação")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.bytes);
    EXPECT_EQ(TnvsIniFile(name()).ReadString(u"S", u"K", u""), u"ação");
  }
}

TEST_F(IniFile, MissingFileGivesDefaultsAndNumbersFallBack) {
  // Built while the file is still missing, yet this same object reads the values written further
  // down, so it goes to the file at each call instead of keeping what it saw at construction.
  const TnvsIniFile ini(name());
  EXPECT_EQ(ini.ReadString(u"S", u"K", u"padrao"), u"padrao");
  EXPECT_EQ(ini.ReadInteger(u"S", u"K", 7), 7);
  EXPECT_TRUE(ini.ReadBool(u"S", u"K", true));
  EXPECT_FALSE(ini.SectionExists(u"S"));
  write("[S]\r\nN=0x1F\r\nM=doze\r\nB=0\r\nC=2\r\n");
  // '0x1F' is read as hexadecimal, giving 31; 'doze' is no number, so the default -1 comes back;
  // for booleans 0 is false and 2 counts as true.
  EXPECT_EQ(ini.ReadInteger(u"S", u"N", 0), 31);
  EXPECT_EQ(ini.ReadInteger(u"S", u"M", -1), -1);
  EXPECT_FALSE(ini.ReadBool(u"S", u"B", true));
  EXPECT_TRUE(ini.ReadBool(u"S", u"C", false));
}

// A replaced key takes the caller's spelling and loses the blanks around '='. A new key goes after
// its section's last non-blank line, comments included, so it lands before the blank line. A new
// section is appended after one blank line, and WriteBool stores 1.
TEST_F(IniFile, WritesReplaceTheKeyInPlaceAndKeepEveryOtherLine) {
  write("; cabecalho\r\n"
        "[Certificado]\r\n"
        "Repositorio = CURRENT_USER_STORE\r\n"
        "; nota\r\n"
        "\r\n"
        "[Outra]\r\n"
        "x=1\r\n");
  TnvsIniFile ini(name());
  ini.WriteString(u"CERTIFICADO", u"repositorio", u"LOCAL_MACHINE_STORE");
  ini.WriteString(u"Certificado", u"PINCODE", u"abc");
  ini.WriteInteger(u"Nova", u"N", 42);
  ini.WriteBool(u"Nova", u"B", true);
  EXPECT_EQ(read(), "; cabecalho\r\n"
                    "[Certificado]\r\n"
                    "repositorio=LOCAL_MACHINE_STORE\r\n"
                    "; nota\r\n"
                    "PINCODE=abc\r\n"
                    "\r\n"
                    "[Outra]\r\n"
                    "x=1\r\n"
                    "\r\n"
                    "[Nova]\r\n"
                    "N=42\r\n"
                    "B=1\r\n");
  // Both calls match names without regard to case; erasing Outra removes its header and key and
  // leaves one blank line before Nova where there were two.
  ini.DeleteKey(u"nova", u"n");
  ini.EraseSection(u"OUTRA");
  EXPECT_EQ(read(), "; cabecalho\r\n"
                    "[Certificado]\r\n"
                    "repositorio=LOCAL_MACHINE_STORE\r\n"
                    "; nota\r\n"
                    "PINCODE=abc\r\n"
                    "\r\n"
                    "[Nova]\r\n"
                    "B=1\r\n");
}

// Everything from the value's first line break on is dropped, so only 'CN=Empresa' is written, its
// own '=' kept as part of the value.
TEST_F(IniFile, AValueCannotAddLinesOfItsOwn) {
  TnvsIniFile ini(name());
  ini.WriteString(u"S", u"NomeCertificado", u"CN=Empresa\r\n[REDE]\r\nSENHA=injetada");
  EXPECT_EQ(read(), "[S]\r\nNomeCertificado=CN=Empresa\r\n");
  EXPECT_FALSE(ini.SectionExists(u"REDE"));
}

TEST_F(IniFile, WritesKeepTheFilesEncodingUnlessThatWouldLoseText) {
  struct Case {
    const char* name;
    Bytes before;
    const char16_t* value;
    Bytes after;
  };
  // A new file is written in ANSI. An ANSI file given text the code page lacks is rewritten wholly
  // in UTF-8, its old line included. UTF-8 with or without a mark and UTF-16 keep their form, and
  // the UTF-16 header line gains the CR LF it lacked.
  const Case cases[] = {
      {"new file is ansi", "", u"ação", "[S]\r\nK=a\xE7\xE3o\r\n"},
      {"ansi keeps ansi", "[S]\r\nA=\xE7\r\n", u"ã", "[S]\r\nA=\xE7\r\nK=\xE3\r\n"},
      {"ansi becomes utf8 for text outside cp1252", "[S]\r\nA=\xE7\r\n", u"Ω",
       "[S]\r\nA=\xC3\xA7\r\nK=\xCE\xA9\r\n"},
      // In ANSI these two characters would be the UTF-8 bytes of "ç" and read back as "ç".
      {"ansi that would read back as utf8", "", u"Ã§", "[S]\r\nK=\xC3\x83\xC2\xA7\r\n"},
      {"utf8 keeps utf8", "[S]\r\nA=\xC3\xA7\r\n", u"ã", "[S]\r\nA=\xC3\xA7\r\nK=\xC3\xA3\r\n"},
      {"utf8 mark kept", "\xEF\xBB\xBF[S]\r\n", u"ã", "\xEF\xBB\xBF[S]\r\nK=\xC3\xA3\r\n"},
      {"utf16 kept", utf16le(u"[S]"), u"Ω", utf16le(u"[S]\r\nK=Ω\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first lets each case start from its own bytes; an empty 'before' means no
    // file at all rather than an empty file.
    std::filesystem::remove(dir() / "config.ini");
    if (!c.before.empty())
      write(c.before);
    TnvsIniFile ini(name());
    ini.WriteString(u"S", u"K", c.value);
    EXPECT_EQ(read(), c.after);
    EXPECT_EQ(ini.ReadString(u"S", u"K", u""), c.value);
  }
}

TEST_F(IniFile, ReplacesAtomicallyKeepingModeAndLinksAndLeavesNoTemporaryFiles) {
  TnvsIniFile ini(name());
  ini.WriteString(u"S", u"K", u"1");
  struct stat info {};
  ASSERT_EQ(::stat((dir().path() / "config.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u); // new files are owner-only

  ::chmod((dir().path() / "config.ini").c_str(), 0640);
  // Writing through a symlink must change the target: the link stays a link, the new bytes land in
  // config.ini, and the 0640 mode set just before survives the replacement.
  std::filesystem::create_symlink(dir() / "config.ini", dir() / "link.ini");
  TnvsIniFile viaLink(Utf8ToString((dir() / "link.ini").string()));
  viaLink.WriteString(u"S", u"K", u"2");
  EXPECT_TRUE(std::filesystem::is_symlink(dir() / "link.ini"));
  EXPECT_EQ(read(), "[S]\r\nK=2\r\n");
  ASSERT_EQ(::stat((dir().path() / "config.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir().path()))
    ++entries;
  EXPECT_EQ(entries, 2);
}

// Four writers, each with its own TnvsIniFile, add ten distinct keys to one section; if two
// rewrites of the file overlapped, one would drop keys the other had added, so 4 × 10 = 40 keys
// must all be present.
TEST_F(IniFile, WritesFromSeveralThreadsLoseNoKey) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([this, t] {
      TnvsIniFile ini(name());
      for (int k = 0; k < 10; ++k)
        ini.WriteInteger(u"S", u"T" + IntToStr(t) + u"K" + IntToStr(k), k);
    });
  for (std::thread& writer : writers)
    writer.join();
  TStringList keys;
  TnvsIniFile(name()).ReadSection(u"S", keys);
  EXPECT_EQ(keys.Count(), 40);
}

TEST_F(IniFile, AWriteThatCannotBeDoneFailsAndChangesNothing) {
  // The folder does not exist, so the write raises EFCreateError, and the later read still gives
  // the default because no file was made.
  TnvsIniFile inMissingFolder(Utf8ToString((dir() / "no/folder.ini").string()));
  EXPECT_THROW(inMissingFolder.WriteString(u"S", u"K", u"v"), EFCreateError);
  EXPECT_EQ(inMissingFolder.ReadString(u"S", u"K", u"d"), u"d");
  // A path naming a folder cannot be replaced by a file and fails with the same exception.
  TnvsIniFile aFolder(Utf8ToString(dir().path().string()));
  EXPECT_THROW(aFolder.WriteString(u"S", u"K", u"v"), EFCreateError);
}

} // namespace
} // namespace nvs
