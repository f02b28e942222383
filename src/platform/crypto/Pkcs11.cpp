// Tokens through libp11. Each module is loaded once and stays loaded for the life of the process: a token's
// login lives in the module's sessions, and unloading (C_Finalize) would drop it under a key in use.
// libp11 objects of one module are used under that module's lock only.
#include "platform/crypto/Pkcs11.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/detail/CertificateFactory.h"
#include "platform/crypto/detail/ErrorQueue.h"

#include <libp11.h>
#include <openssl/err.h>
#include <openssl/ui.h>
#include <p11-kit/p11-kit.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace nvs::platform::crypto {

namespace {

constexpr unsigned long kGeneralError = 0x5; // CKR_GENERAL_ERROR

std::atomic<std::size_t>& loginCounter() {
  static std::atomic<std::size_t> count{0};
  return count;
}

struct ModuleSetting {
  std::mutex lock;
  std::filesystem::path module;
};

ModuleSetting& moduleSetting() {
  static ModuleSetting setting; // function-local: nothing runs when the library is loaded
  return setting;
}

/// Malloc'd text from p11-kit.
struct CFree {
  void operator()(char* aText) const noexcept { std::free(aText); }
};
using CTextPtr = std::unique_ptr<char, CFree>;

struct P11KitModulesFree {
  void operator()(CK_FUNCTION_LIST** aModules) const noexcept { p11_kit_modules_release(aModules); }
};

String tokenText(const char* aText) {
  return aText ? Utf8ToString(aText) : String();
}

/// A UI that answers no prompt. Without it libp11 asks for a key's PIN on the terminal of whatever host
/// loaded us (keys that want the PIN again for each use); the PIN comes from the PIN routine alone.
UI_METHOD* noPrompt() {
  static UI_METHOD* method = [] {
    UI_METHOD* created = UI_create_method("FendraGovX: no PIN prompt");
    if (created)
      UI_method_set_reader(created, [](UI*, UI_STRING*) { return 0; });
    return created;
  }(); // deliberately never freed: libp11 contexts keep it for the life of the process
  return method;
}

/// One loaded module with its slot list. Never unloaded (see the file comment).
class Module {
public:
  explicit Module(const std::filesystem::path& aPath) : path_(aPath), context_(PKCS11_CTX_new()) {
    // A missing file is caught here: libp11 would complain about it on the host's stderr.
    std::error_code ignored;
    if (!context_ || !std::filesystem::exists(aPath, ignored) ||
        PKCS11_CTX_load(context_, aPath.c_str()) != 0) {
      ERR_clear_error();
      if (context_)
        PKCS11_CTX_free(context_); // nothing was initialised; the next use tries again
      context_ = nullptr;
      loaded_ = false;
      return;
    }
    PKCS11_set_ui_method(context_, noPrompt(), nullptr);
    loaded_ = true;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool loaded() const { return loaded_; }
  const std::filesystem::path& path() const { return path_; }
  std::mutex& lock() { return lock_; }
  /// Changes with every login attempt: a token drops its key handles at logout, so keys found before are
  /// stale afterwards. Read and changed under lock().
  unsigned long loginGeneration() const { return loginGeneration_; }
  void newLoginGeneration() { ++loginGeneration_; }

  /// The module's slots, read once: libp11 keeps the logins and key handles in these slot objects, so the
  /// list cannot be replaced while a key may be in use. The caller holds lock().
  std::vector<PKCS11_SLOT*> slots() {
    std::vector<PKCS11_SLOT*> result;
    if (!loaded_)
      return result;
    if (!enumerated_) {
      if (PKCS11_enumerate_slots(context_, &slots_, &count_) != 0) {
        ERR_clear_error();
        return result;
      }
      enumerated_ = true;
    }
    for (unsigned int i = 0; i < count_; ++i)
      result.push_back(&slots_[i]);
    return result;
  }

  /// The slot holding the token named by aKey; the caller holds lock().
  PKCS11_SLOT* slotOf(const TokenKeyReference& aKey) {
    for (PKCS11_SLOT* slot : slots())
      if (slot->token && tokenText(slot->token->label) == aKey.tokenLabel &&
          tokenText(slot->token->serialnr) == aKey.tokenSerial)
        return slot;
    return nullptr;
  }

private:
  std::filesystem::path path_;
  PKCS11_CTX* context_;
  bool loaded_ = false;
  bool enumerated_ = false;
  unsigned long loginGeneration_ = 0;
  std::mutex lock_;
  PKCS11_SLOT* slots_ = nullptr;
  unsigned int count_ = 0;
};

/// The process's modules by path. Deliberately never destroyed: at exit, OpenSSL and the modules' own
/// clean-up race with static destructors, and a token key may still be referenced.
std::shared_ptr<Module> moduleAt(const std::filesystem::path& aPath) {
  static std::mutex* lock = new std::mutex;
  static auto* modules = new std::map<std::filesystem::path, std::shared_ptr<Module>>;
  // One module under two names (a link, p11-kit's folder) must still be initialised once.
  std::error_code ignored;
  std::filesystem::path path = std::filesystem::weakly_canonical(aPath, ignored);
  if (path.empty())
    path = aPath;
  std::lock_guard guard(*lock);
  std::shared_ptr<Module>& module = (*modules)[path];
  if (!module || !module->loaded())
    module = std::make_shared<Module>(path);
  return module;
}

bool isLoggedIn(PKCS11_SLOT* aSlot) {
  int loggedIn = 0;
  if (PKCS11_is_logged_in(aSlot, 0, &loggedIn) != 0) {
    ERR_clear_error();
    return false;
  }
  return loggedIn != 0;
}

/// A token key: reached through its module while the token is present and logged in.
class TokenKey : public KeyBackend {
public:
  TokenKey(std::shared_ptr<Module> aModule, TokenKeyReference aReference)
      : module_(std::move(aModule)), reference_(std::move(aReference)) {}

  const TokenKeyReference& reference() const override { return reference_; }

  EVP_PKEY* key() const override {
    std::lock_guard guard(module_->lock());
    PKCS11_SLOT* slot = module_->slotOf(reference_);
    if (!slot || !isLoggedIn(slot))
      return nullptr;
    if (!key_ || keyGeneration_ != module_->loginGeneration()) {
      key_ = findKey(slot);
      keyGeneration_ = module_->loginGeneration();
    }
    return key_.get();
  }

private:
  detail::EvpPkeyPtr findKey(PKCS11_SLOT* aSlot) const {
    PKCS11_KEY* keys = nullptr;
    unsigned int count = 0;
    detail::EvpPkeyPtr result;
    if (PKCS11_enumerate_keys(aSlot->token, &keys, &count) == 0) {
      // libp11 appends the objects each search finds to the ones found before a logout, whose handles the
      // token no longer honours: the last match is the one found under the current login.
      for (unsigned int i = count; i > 0 && !result; --i)
        if (keys[i - 1].isPrivate &&
            BytesView(reinterpret_cast<const char*>(keys[i - 1].id), keys[i - 1].id_len) == reference_.keyId)
          result.reset(PKCS11_get_private_key(&keys[i - 1]));
    }
    ERR_clear_error();
    return result;
  }

  std::shared_ptr<Module> module_;
  TokenKeyReference reference_;
  mutable detail::EvpPkeyPtr key_; // guarded by the module's lock
  mutable unsigned long keyGeneration_ = 0;
};

/// The token's certificates; the caller holds the module's lock.
void appendTokenCertificates(const std::shared_ptr<Module>& aModule, PKCS11_SLOT* aSlot,
                             std::vector<Certificate>& aResult) {
  PKCS11_CERT* certificates = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_certs(aSlot->token, &certificates, &count) != 0) {
    ERR_clear_error();
    return;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (!certificates[i].x509)
      continue;
    TokenKeyReference reference{
        aModule->path(), tokenText(aSlot->token->label), tokenText(aSlot->token->serialnr),
        Bytes(reinterpret_cast<const char*>(certificates[i].id), certificates[i].id_len)};
    const Certificate plain = CertificateFactory::adopt(detail::upRef(certificates[i].x509), nullptr);
    aResult.push_back(
        Certificate::withKeyBackend(plain, std::make_shared<TokenKey>(aModule, std::move(reference))));
  }
}

/// The CKR value libp11 queued for the last failure, 0 when none.
unsigned long queuedReturnValue() {
  unsigned long code = 0;
  while (const unsigned long error = ERR_get_error())
    if (ERR_GET_LIB(error) == ERR_get_CKR_code())
      code = ERR_GET_REASON(error);
  return code;
}

} // namespace

void setPkcs11Module(std::filesystem::path aModule) {
  ModuleSetting& setting = moduleSetting();
  std::lock_guard guard(setting.lock);
  setting.module = std::move(aModule);
}

std::vector<std::filesystem::path> pkcs11Modules() {
  {
    ModuleSetting& setting = moduleSetting();
    std::lock_guard guard(setting.lock);
    if (!setting.module.empty())
      return {setting.module};
  }
  std::vector<std::filesystem::path> paths;
  std::unique_ptr<CK_FUNCTION_LIST*, P11KitModulesFree> modules(
      p11_kit_modules_load(nullptr, P11_KIT_MODULE_UNMANAGED));
  if (!modules)
    return paths;
  for (CK_FUNCTION_LIST** module = modules.get(); *module; ++module) {
    const CTextPtr trustPolicy(p11_kit_config_option(*module, "trust-policy"));
    if (trustPolicy && std::string_view(trustPolicy.get()) == "yes")
      continue;
    const CTextPtr file(p11_kit_module_get_filename(*module));
    if (file)
      paths.emplace_back(file.get());
  }
  return paths;
}

std::vector<Certificate> Pkcs11TokenSource::certificates() {
  initializeCrypto();
  std::vector<Certificate> result;
  for (const std::filesystem::path& path : pkcs11Modules()) {
    const std::shared_ptr<Module> module = moduleAt(path);
    std::lock_guard guard(module->lock());
    for (PKCS11_SLOT* slot : module->slots())
      if (slot->token && slot->token->initialized)
        appendTokenCertificates(module, slot, result);
  }
  return result;
}

void installPkcs11TokenSource() {
  setTokenCertificateSource(std::make_shared<Pkcs11TokenSource>());
}

void loginToken(const TokenKeyReference& aKey, const SecretBytes& aPin) {
  initializeCrypto();
  const std::shared_ptr<Module> module = moduleAt(aKey.module);
  if (!module->loaded())
    throw TokenLoginError(TokenLoginFailure::ModuleUnavailable, 0,
                          u"o módulo PKCS#11 não pôde ser carregado");
  std::lock_guard guard(module->lock());
  PKCS11_SLOT* slot = module->slotOf(aKey);
  if (!slot)
    throw TokenLoginError(TokenLoginFailure::TokenAbsent, 0, u"o token do certificado não está presente");
  detail::ErrorQueueScope errors;
  // The module would answer "already logged in" without looking at the PIN.
  if (isLoggedIn(slot) && PKCS11_logout(slot) != 0)
    ERR_clear_error();
  module->newLoginGeneration();
  ++loginCounter();
  if (PKCS11_login(slot, 0, aPin.c_str()) != 0) {
    unsigned long code = queuedReturnValue();
    if (code == 0)
      code = kGeneralError; // libp11 failed without passing on the token's answer
    throw TokenLoginError(TokenLoginFailure::Refused, code, u"o token recusou o PIN");
  }
}

std::size_t tokenLoginCount() {
  return loginCounter().load();
}

} // namespace nvs::platform::crypto
