// Mapping the configured network share. The password never leaves this object except towards the mapper:
// it is in no message and no log line, and it is overwritten when replaced or freed.
#include "lib/core/nvsRede.h"

#include "base/nvsExceptions.h"
#include "lib/core/detail/fileio.h"
#include "lib/core/nvsFiles.h"
#include "lib/core/nvsIniFile.h"
#include "platform/netshare/NetworkMapper.h"

#include <optional>

namespace nvs {

namespace {

namespace wnet = platform::netshare::wnet;

struct WNetText {
  int code;
  const char16_t* text;
};

// Mapper results that Conectar reports as failures, each with its message; a code not listed, 0
// included, raises nothing.
constexpr WNetText kWNetTexts[] = {
    {5, u"Acesso Negado."},
    {53, u"Caminho não encontrado ou inválido ou computador da rede desligado."},
    {66, u"Tipo de dispositivo local ou recurso inválido."},
    {170, u"Rede congestionada."},
    {1200, u"Letra atribuída a unidade já é reservada ou inválida."},
    {1202, u"Um mapeamento com esta letra já existe."},
    {1203, u"Rede ou caminho não encontrado ou inválido."},
    {1204, u"Provedor não encontrado ou inválido."},
    {1205, u"Não foi possível abrir o perfil."},
    {1206, u"Perfil do usuário não encontrado ou inválido."},
    {1208, u"Ocorreu um Erro específico na rede."},
    {1326, u"Usuario ou Senha incorretos."},
    {2138, u"Rede não encontrada ou fora do ar."},
};

// Linear search of the table: for 1326 it gives "Usuario ou Senha incorretos.", so Conectar raises
// "Error 1326 Usuario ou Senha incorretos.".
std::optional<String> wnetText(int aCode) {
  for (const WNetText& entry : kWNetTexts)
    if (entry.code == aCode)
      return String(entry.text);
  return std::nullopt;
}

} // namespace

// Delegates to the other constructor with the process's mapper, so both constructors share one
// initialisation.
TnvsRede::TnvsRede() : TnvsRede(platform::netshare::CurrentMapper()) {}

TnvsRede::TnvsRede(platform::netshare::NetworkMapper& aMapper) : mapper_(&aMapper) {}

TnvsRede::~TnvsRede() {
  detail::wipe(fSenha);
}

// Only one backslash goes: "\\srv\dados\" is stored as "\\srv\dados", while a value ending in two
// backslashes keeps one.
void TnvsRede::SetPath(StringView aValue) {
  if (!aValue.empty() && aValue.back() == u'\\')
    aValue.remove_suffix(1);
  fPath = String(aValue);
}

// An empty value passes here; VerificarParametros rejects it before any mapping.
void TnvsRede::SetUnidade(StringView aValue) {
  if (aValue.size() > 1)
    throw EnvsRedeException(u"Informe somente uma letra para mapear a unidade.");
  fUnidade = String(aValue);
}

void TnvsRede::SetUsuario(StringView aValue) {
  fUsuario = String(aValue);
}

// The old password is overwritten in place before the assignment replaces it.
void TnvsRede::SetSenha(StringView aValue) {
  detail::wipe(fSenha);
  fSenha = String(aValue);
}

void TnvsRede::VerificarParametros() const {
  if (fUnidade.empty())
    throw EnvsRedeException(u"A unidade nao foi informada.");
  if (fPath.empty())
    throw EnvsRedeException(u"O caminho da rede nao foi informado.");
}

// '\0' stands for no usable letter: empty, longer than one character, or outside ASCII. The letter
// goes to the mapper as typed, lower case included.
char TnvsRede::driveLetter() const {
  // Only ASCII reaches the mapper; it refuses anything that is not a letter with "bad device".
  if (fUnidade.size() != 1 || fUnidade[0] >= 0x80)
    return '\0';
  return static_cast<char>(fUnidade[0]);
}

void TnvsRede::Conectar() {
  VerificarParametros();
  std::optional<platform::netshare::Credentials> credentials;
  // With only one of user and password set, the mapper gets a null pointer instead of credentials.
  if (!fSenha.empty() && !fUsuario.empty())
    credentials.emplace(StringToUtf8(fUsuario), StringToUtf8(fSenha));
  const int code =
      mapper_->addConnection(StringToUtf8(fPath), driveLetter(), credentials ? &*credentials : nullptr);
  if (const std::optional<String> text = wnetText(code))
    throw EnvsRedeException(u"Error " + IntToStr(code) + u" " + *text);
}

// Checks Path too, though only the drive letter reaches the mapper, so an object without Path
// cannot disconnect.
void TnvsRede::Desconectar() {
  VerificarParametros();
  (void)mapper_->cancelConnection(driveLetter(), /*aForce=*/true); // deliberate: the result is not examined
}

bool TnvsRede::CheckarUnidade() {
  const char letter = driveLetter();
  // The short-circuit keeps '\0' away from the mapper and answers false.
  return letter != '\0' && mapper_->driveRootExists(letter);
}

bool TnvsRede::CheckarUnidadeMonitorar() const {
  return DirectoryExists(FMonitorar);
}

String TnvsRede::ConfigFileName() {
  return ApplicationFolder() + u"nfeconfig.ini";
}

// Each key missing from the file reads as empty and clears its field. SetUnidade throws on a value
// longer than one character after Path is set and before the user, password and folder are read.
void TnvsRede::LoadConfig() {
  const String fileName = ConfigFileName();
  if (!FileExists(fileName))
    return;
  const TnvsIniFile ini(fileName);
  SetPath(ini.ReadString(u"REDE", u"DIRETORIO", u""));
  SetUnidade(ini.ReadString(u"REDE", u"UNIDADE", u""));
  SetUsuario(ini.ReadString(u"REDE", u"USUARIO", u""));
  // The local copy is wiped after SetSenha has taken its own, so the password read from the file
  // remains only in fSenha.
  String senha = ini.ReadString(u"REDE", u"SENHA", u"");
  SetSenha(senha);
  detail::wipe(senha);
  SetMonitorar(ini.ReadString(u"MANAGER", u"FOLDER", u""));
}

} // namespace nvs
