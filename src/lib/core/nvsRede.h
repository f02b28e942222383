// The network share that "nfeconfig.ini" names: its settings, and mapping and unmapping it to its drive
// letter through the platform's mapper, so that files on the share can be loaded and saved.
#pragma once

#include "base/nvsText.h"
#include "lib/core/nvsBase.h"

namespace nvs::platform::netshare {
class NetworkMapper;
}

namespace nvs {

class TnvsRede : public TnvsLoggableObject {
public:
  /// Uses the process's mapper (platform::netshare::CurrentMapper()).
  TnvsRede();
  /// Uses aMapper, which must outlive the object.
  explicit TnvsRede(platform::netshare::NetworkMapper& aMapper);
  /// Overwrites the password in memory.
  ~TnvsRede() override;
  TnvsRede(const TnvsRede&) = delete;
  TnvsRede& operator=(const TnvsRede&) = delete;

  /// The share, "\\server\share", stored without one trailing backslash.
  virtual String Path() const { return fPath; }
  virtual String Senha() const { return fSenha; }
  virtual String Unidade() const { return fUnidade; }
  virtual String Usuario() const { return fUsuario; }
  /// One trailing backslash is removed; any other value is stored as it comes.
  virtual void SetPath(StringView aValue);
  /// More than one character raises EnvsRedeException "Informe somente uma letra para mapear a unidade." and
  /// keeps the old value.
  virtual void SetUnidade(StringView aValue);
  virtual void SetUsuario(StringView aValue);
  virtual void SetSenha(StringView aValue);

  /// An empty Unidade raises "A unidade nao foi informada.", then an empty Path "O caminho da rede nao foi
  /// informado." (EnvsRedeException).
  virtual void VerificarParametros() const;
  /// Maps Path to the drive Unidade, with Usuario and Senha only when both are set. A failure of the table
  /// of known results raises EnvsRedeException "Error <code> <text>"; any other result raises nothing.
  virtual void Conectar();
  /// Cancels the drive's mapping, even with files open; the result is not examined.
  virtual void Desconectar();
  /// Whether the root folder of drive Unidade is reachable.
  virtual bool CheckarUnidade();
  /// Reads "nfeconfig.ini" in the application folder ([REDE] DIRETORIO, UNIDADE, USUARIO, SENHA and
  /// [MANAGER] FOLDER) through the property writers; without the file nothing changes.
  virtual void LoadConfig();

  const String& Monitorar() const { return FMonitorar; }
  void SetMonitorar(StringView aValue) { FMonitorar = String(aValue); }
  /// Whether the folder Monitorar exists.
  bool CheckarUnidadeMonitorar() const;

  /// The configuration file's full name.
  static String ConfigFileName();

private:
  char driveLetter() const;

  platform::netshare::NetworkMapper* mapper_;
  String fPath;
  String fUnidade;
  String fUsuario;
  String fSenha;
  String FMonitorar;
};

} // namespace nvs
