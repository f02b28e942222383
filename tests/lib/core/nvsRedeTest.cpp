// The network share: its settings and "nfeconfig.ini", mapping through the platform's mapper with the known
// result texts, and the 30-second wait that every load and save through the system's string list runs.
#include "base/nvsExceptions.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsRede.h"
#include "lib/core/nvsStringList.h"

#include "support/FakeClock.h"
#include "support/FakeNetworkMapper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nvs {
namespace {

using namespace std::chrono_literals;

/// A temporary application folder, a fake mapper and a clock that stands still until slept.
class Rede : public ::testing::Test {
protected:
  // Pointing the application folder at the temporary folder makes TnvsRede::ConfigFileName and
  // WaitForNetworkDrive read "nfeconfig.ini" from there, as the last check of the load test
  // confirms; the destructor clears it so later tests do not inherit this folder.
  Rede() { SetAppDir(dir_.text()); }
  ~Rede() override { SetAppDir(u""); }

  // The texts are raw bytes with CRLF line ends, and the tests write section and key names in both
  // cases ("[rede]" and "[REDE]", "Diretorio" and "DIRETORIO"), so reading them must ignore case.
  void writeConfig(const Bytes& aText) const { test::WriteFileBytes(dir_ / "nfeconfig.ini", aText); }
  String fileName(const std::string& aName) const { return Utf8ToString((dir_ / aName).string()); }

  // Only EnvsRedeException is caught and turned into its message; a call that returns normally
  // yields the "<no exception>" sentinel, and any other exception type escapes and fails the test.
  template <class Fn> String messageOf(Fn aCall) {
    try {
      aCall();
    } catch (const EnvsRedeException& e) {
      return e.Message();
    }
    return u"<no exception>";
  }

  test::TempDir dir_;
  // The mapper keeps every connection and cancellation requested and counts the reachability
  // polls; the tests read those records instead of touching a real network.
  test::FakeNetworkMapper mapper_;
  test::FakeClock clock_;
};

// SetPath strips exactly one trailing backslash, so a path ending in two keeps one; SetUnidade
// accepts a single character or the empty string.
TEST_F(Rede, PathLosesOneTrailingBackslashAndUnidadeTakesOneCharacter) {
  TnvsRede rede;
  rede.SetPath(u"\\\\srv\\share\\");
  EXPECT_EQ(rede.Path(), u"\\\\srv\\share");
  rede.SetPath(u"\\\\srv\\share\\\\");
  EXPECT_EQ(rede.Path(), u"\\\\srv\\share\\");
  rede.SetUnidade(u"Y");
  // A two-character drive such as "Z:" is refused, and the assertion below shows the earlier value
  // "Y" survives the refusal.
  EXPECT_EQ(messageOf([&] { rede.SetUnidade(u"Z:"); }), u"Informe somente uma letra para mapear a unidade.");
  EXPECT_EQ(rede.Unidade(), u"Y");
  rede.SetUnidade(u"");
  EXPECT_EQ(rede.Unidade(), u"");
}

// The drive letter is checked before the path, so with both missing the drive message wins;
// Conectar and Desconectar run the same check.
TEST_F(Rede, VerificarParametrosNamesTheFirstMissingSetting) {
  TnvsRede rede;
  EXPECT_EQ(messageOf([&] { rede.VerificarParametros(); }), u"A unidade nao foi informada.");
  EXPECT_EQ(messageOf([&] { rede.Conectar(); }), u"A unidade nao foi informada.");
  rede.SetUnidade(u"Z");
  EXPECT_EQ(messageOf([&] { rede.Desconectar(); }), u"O caminho da rede nao foi informado.");
  rede.SetPath(u"\\\\srv\\share");
  EXPECT_NO_THROW(rede.VerificarParametros());
  // None of the failing calls reached the mapper, so validation happens before any mapping or
  // cancelling.
  EXPECT_TRUE(mapper_.connections().empty());
  EXPECT_TRUE(mapper_.cancellations().empty());
}

// A missing file leaves the current values alone; a present one fills all five settings, trims the
// path's trailing backslash as SetPath does, drops the quotes around the password and takes the
// monitor folder from the [MANAGER] section.
TEST_F(Rede, LoadConfigReadsTheFiveKeysAndWithoutTheFileChangesNothing) {
  TnvsRede rede;
  rede.SetPath(u"\\\\antes\\x");
  rede.LoadConfig();
  EXPECT_EQ(rede.Path(), u"\\\\antes\\x");

  writeConfig(
      "[rede]\r\nDiretorio=\\\\srv\\share\\\r\nUNIDADE=z\r\nUSUARIO=DOMINIO\\joao\r\nSENHA=\"s3nh@ ç\"\r\n"
      "[MANAGER]\r\nFOLDER=/srv/monitor\r\n");
  rede.LoadConfig();
  EXPECT_EQ(rede.Path(), u"\\\\srv\\share");
  EXPECT_EQ(rede.Unidade(), u"z");
  EXPECT_EQ(rede.Usuario(), u"DOMINIO\\joao");
  EXPECT_EQ(rede.Senha(), u"s3nh@ ç");
  EXPECT_EQ(rede.Monitorar(), u"/srv/monitor");
  EXPECT_EQ(TnvsRede::ConfigFileName(), fileName("nfeconfig.ini"));
}

TEST_F(Rede, LoadConfigWithTwoCharacterUnidadeFails) {
  writeConfig("[REDE]\r\nUNIDADE=Z:\r\nDIRETORIO=\\\\srv\\share\r\n");
  TnvsRede rede;
  EXPECT_EQ(messageOf([&] { rede.LoadConfig(); }), u"Informe somente uma letra para mapear a unidade.");
  EXPECT_EQ(rede.Path(), u"\\\\srv\\share"); // read before the failing key
}

// Three calls trace the rule: user only gives no credentials, user and password give credentials,
// password only gives none again.
TEST_F(Rede, ConectarPassesCredentialsOnlyWhenUserAndPasswordAreBothSet) {
  TnvsRede rede;
  rede.SetUnidade(u"Z");
  rede.SetPath(u"\\\\srv\\documentos");
  rede.SetUsuario(u"joao");
  rede.Conectar();
  rede.SetSenha(u"segredo");
  rede.Conectar();
  rede.SetUsuario(u"");
  rede.Conectar();
  const auto connections = mapper_.connections();
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_EQ(connections[0].remote, "\\\\srv\\documentos");
  EXPECT_EQ(connections[0].drive, 'Z');
  EXPECT_FALSE(connections[0].withCredentials);
  EXPECT_TRUE(connections[1].withCredentials);
  EXPECT_EQ(connections[1].user, "joao");
  EXPECT_EQ(connections[1].password, "segredo");
  EXPECT_FALSE(connections[2].withCredentials);

  // Desconectar requests one cancellation for the same drive letter that Conectar mapped.
  rede.Desconectar();
  ASSERT_EQ(mapper_.cancellations().size(), 1u);
  EXPECT_EQ(mapper_.cancellations()[0], std::make_pair('Z', true));
}

// Thirteen mapper results have a fixed text of the form "Error <code> <text>" raised by Conectar;
// 0 and the other codes tried here (67, 85, 1219) raise nothing.
TEST_F(Rede, ConectarRaisesTheTextOfEveryKnownResultAndNothingForOthers) {
  struct Case {
    int code;
    const char16_t* message;
  };
  const Case cases[] = {
      {5, u"Error 5 Acesso Negado."},
      {53, u"Error 53 Caminho não encontrado ou inválido ou computador da rede desligado."},
      {66, u"Error 66 Tipo de dispositivo local ou recurso inválido."},
      {170, u"Error 170 Rede congestionada."},
      {1200, u"Error 1200 Letra atribuída a unidade já é reservada ou inválida."},
      {1202, u"Error 1202 Um mapeamento com esta letra já existe."},
      {1203, u"Error 1203 Rede ou caminho não encontrado ou inválido."},
      {1204, u"Error 1204 Provedor não encontrado ou inválido."},
      {1205, u"Error 1205 Não foi possível abrir o perfil."},
      {1206, u"Error 1206 Perfil do usuário não encontrado ou inválido."},
      {1208, u"Error 1208 Ocorreu um Erro específico na rede."},
      {1326, u"Error 1326 Usuario ou Senha incorretos."},
      {2138, u"Error 2138 Rede não encontrada ou fora do ar."},
      {0, u"<no exception>"},
      {67, u"<no exception>"},
      {85, u"<no exception>"},
      {1219, u"<no exception>"},
  };
  TnvsRede rede;
  rede.SetUnidade(u"Z");
  rede.SetPath(u"\\\\srv\\share");
  // The same object is reused for every case, so each Conectar maps again and sees the result set
  // just before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    mapper_.setAddResult(c.code);
    EXPECT_EQ(messageOf([&] { rede.Conectar(); }), c.message);
  }
}

// The password comes from the config file and is checked against the log lines and against both
// raised texts: the credential failure and the wait's timeout.
TEST_F(Rede, ThePasswordIsInNoMessageAndNoLogLine) {
  writeConfig("[REDE]\r\nUNIDADE=Z\r\nDIRETORIO=\\\\srv\\share\r\nUSUARIO=joao\r\nSENHA=Sup3rSecreta\r\n");
  std::vector<String> logged;
  TnvsRede rede;
  rede.SetOnLogEvent([&](const String& aMessage, int32_t) { logged.push_back(aMessage); });
  rede.LoadConfig();
  mapper_.setAddResult(1326);
  const String message = messageOf([&] { rede.Conectar(); });
  EXPECT_EQ(message, u"Error 1326 Usuario ou Senha incorretos.");
  // With mapping succeeding but reachability never set, the wait keeps polling until its 30-second
  // limit and raises the timeout.
  mapper_.setAddResult(0);
  const String timeout = messageOf([] { WaitForNetworkDrive(); });
  EXPECT_EQ(timeout, u"Timeout(30s)! A conexão de rede ainda não foi reestabelecida.");
  for (const String& line : logged)
    EXPECT_FALSE(Contains(line, u"Sup3rSecreta"));
  EXPECT_FALSE(Contains(message + timeout, u"Sup3rSecreta"));
}

// An empty drive answers false without a poll; a one-character drive is handed to the mapper
// whatever it is, but a non-ASCII character never is, so the count stays at one poll.
TEST_F(Rede, CheckarUnidadeAsksTheMapperOnlyForALetter) {
  TnvsRede rede;
  EXPECT_FALSE(rede.CheckarUnidade());
  rede.SetUnidade(u"1");
  mapper_.setReachableAfter(0);
  EXPECT_TRUE(rede.CheckarUnidade()); // the mapper judges the character
  rede.SetUnidade(u"Ś");              // outside ASCII: never mistaken for a letter
  EXPECT_FALSE(rede.CheckarUnidade());
  EXPECT_EQ(mapper_.polls(), 1);

  // CheckarUnidadeMonitorar follows whether the monitor folder exists: the temporary folder does,
  // the "missing" name does not.
  rede.SetMonitorar(dir_.text());
  EXPECT_TRUE(rede.CheckarUnidadeMonitorar());
  rede.SetMonitorar(fileName("missing"));
  EXPECT_FALSE(rede.CheckarUnidadeMonitorar());
}

// Without a config file, or with only one of drive and path set, the wait returns at once without
// polling; with both set and the drive already reachable, it polls once and neither maps nor
// sleeps.
TEST_F(Rede, WaitDoesNothingWithoutAShareOrWhenTheDriveIsReachable) {
  WaitForNetworkDrive();
  EXPECT_EQ(mapper_.polls(), 0);

  writeConfig("[REDE]\r\nUNIDADE=Z\r\n");
  WaitForNetworkDrive();
  writeConfig("[REDE]\r\nDIRETORIO=\\\\srv\\share\r\n");
  WaitForNetworkDrive();
  EXPECT_EQ(mapper_.polls(), 0);

  writeConfig("[REDE]\r\nUNIDADE=Z\r\nDIRETORIO=\\\\srv\\share\\\r\n");
  mapper_.setReachableAfter(0);
  WaitForNetworkDrive();
  EXPECT_EQ(mapper_.polls(), 1);
  EXPECT_TRUE(mapper_.connections().empty());
  EXPECT_EQ(clock_.Slept(), 0ms);
}

TEST_F(Rede, WaitMapsOnceAndPollsEvery100msUntilTheDriveAppears) {
  writeConfig("[REDE]\r\nUNIDADE=Z\r\nDIRETORIO=\\\\srv\\share\\\r\nUSUARIO=joao\r\n");
  // The drive becomes reachable on the sixth poll; the test expects six polls but only four 100 ms
  // sleeps, so two of the polls run back to back without a sleep, and mapping happens exactly
  // once.
  mapper_.setReachableAfter(5);
  WaitForNetworkDrive();
  const auto connections = mapper_.connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].remote, "\\\\srv\\share");
  EXPECT_FALSE(connections[0].withCredentials); // only the user is set
  EXPECT_EQ(mapper_.polls(), 6);
  EXPECT_EQ(clock_.Slept(), 400ms);
}

// Code 85 is outside the table, so mapping raises nothing; the wait then polls until it has slept
// at least 30000 ms, and the upper bound allows one 100 ms step beyond that.
TEST_F(Rede, WaitEndsWithTheTimeoutAfter30Seconds) {
  writeConfig("[REDE]\r\nUNIDADE=Z\r\nDIRETORIO=\\\\srv\\share\r\n");
  mapper_.setAddResult(85); // outside the table: no error, and the drive never appears
  EXPECT_EQ(messageOf([] { WaitForNetworkDrive(); }),
            u"Timeout(30s)! A conexão de rede ainda não foi reestabelecida.");
  EXPECT_EQ(mapper_.connections().size(), 1u);
  EXPECT_GE(clock_.Slept(), 30000ms);
  EXPECT_LE(clock_.Slept(), 30100ms);
}

// A result from the table is raised straight out of the wait, before any sleep.
TEST_F(Rede, AKnownMappingFailureEndsTheWaitAtOnce) {
  writeConfig("[REDE]\r\nUNIDADE=Z\r\nDIRETORIO=\\\\srv\\share\r\nUSUARIO=joao\r\nSENHA=x\r\n");
  mapper_.setAddResult(1326);
  EXPECT_EQ(messageOf([] { WaitForNetworkDrive(); }), u"Error 1326 Usuario ou Senha incorretos.");
  EXPECT_EQ(clock_.Slept(), 0ms);
}

// The two-character drive makes the wait fail while reading the config, so a form that waits
// raises that text; since "out.txt" stays absent, the wait runs before the write.
TEST_F(Rede, EveryLoadAndSaveThroughTheSystemsListWaitsButTheEncodedSaveDoesNot) {
  writeConfig("[REDE]\r\nUNIDADE=Z:\r\nDIRETORIO=\\\\srv\\share\r\n");
  const String target = fileName("out.txt");
  const String bad = u"Informe somente uma letra para mapear a unidade.";
  EXPECT_EQ(messageOf([&] { SaveTextToFile(u"x", target); }), bad);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.txt"));
  TnvsStringList list;
  EXPECT_EQ(messageOf([&] { list.LoadFromFile(fileName("nfeconfig.ini")); }), bad);

  // The encoded save, the encoded load and a plain TStringList save all succeed despite the bad
  // config, so none of them waits.
  SaveTextToFileEncoded(u"x", target, TEncoding::UTF8());
  EXPECT_EQ(test::ReadFileBytes(dir_ / "out.txt"), "x\r\n");
  list.LoadFromFile(target, TEncoding::UTF8()); // the encoding form does not wait either
  EXPECT_EQ(list.Text(), u"x\r\n");
  TStringList plain;
  plain.SaveToFile(target);
  // No poll at all, because every wait above stopped at the config before asking the mapper.
  EXPECT_EQ(mapper_.polls(), 0);
}

} // namespace
} // namespace nvs
