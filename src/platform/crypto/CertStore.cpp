// The personal store on disk: <root>/MY/<THUMBPRINT>.pem entries and <root>/MY/index, one thumbprint a line.
// The entry is written before the index names it, so a crash leaves at worst an unlisted file, never a
// listed one that is missing or half written.
#include "platform/crypto/CertStore.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/detail/StoreFiles.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace nvs::platform::crypto {

namespace {

struct StoreSettings {
  std::mutex lock;
  std::filesystem::path root;
  std::shared_ptr<TokenCertificateSource> tokens;
};

StoreSettings& settings() {
  static StoreSettings instance;  // function-local: nothing runs when the library is loaded
  return instance;
}

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/')
    return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry && entry->pw_dir && *entry->pw_dir == '/')
    return entry->pw_dir;
  return {};
}

std::filesystem::path defaultRoot() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (dataHome && *dataHome == '/')
    base = dataHome;
  else
    base = homeFolder() / ".local" / "share";
  return base / "FendraGovX" / "certstore";
}

bool isThumbprint(std::string_view aText) {
  return aText.size() == 40 && std::all_of(aText.begin(), aText.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

/// The thumbprint in the upper-case form the files carry, or nothing for any other text (never a path).
std::optional<std::string> normalThumbprint(StringView aText) {
  std::string text = StringToUtf8(UpperCase(aText));
  if (!isThumbprint(text))
    return std::nullopt;
  return text;
}

std::filesystem::path myFolder(const std::filesystem::path& aRoot) { return aRoot / "MY"; }
std::filesystem::path indexPath(const std::filesystem::path& aRoot) { return myFolder(aRoot) / "index"; }
std::filesystem::path entryPath(const std::filesystem::path& aRoot, const std::string& aThumbprint) {
  return myFolder(aRoot) / (aThumbprint + ".pem");
}

/// The thumbprints of the index in order; malformed lines and repeats are passed over.
std::vector<std::string> readIndex(const std::filesystem::path& aRoot) {
  std::vector<std::string> thumbprints;
  std::optional<SecretBytes> text = detail::readFileSecret(indexPath(aRoot));
  if (!text)
    return thumbprints;
  BytesView rest = text->view();
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (isThumbprint(line) && std::find(thumbprints.begin(), thumbprints.end(), line) == thumbprints.end())
      thumbprints.push_back(std::move(line));
  }
  return thumbprints;
}

void writeIndex(const std::filesystem::path& aRoot, const std::vector<std::string>& aThumbprints) {
  Bytes text;
  for (const std::string& thumbprint : aThumbprints)
    text += thumbprint + "\n";
  detail::writeFileAtomically(indexPath(aRoot), {text});
}

/// The entry's certificate with its key; nothing when the file is gone or unreadable (a damaged entry is
/// left out of the listing rather than making the whole store unusable).
std::optional<Certificate> readEntry(const std::filesystem::path& aRoot, const std::string& aThumbprint) {
  std::optional<SecretBytes> text = detail::readFileSecret(entryPath(aRoot, aThumbprint));
  if (!text)
    return std::nullopt;
  try {
    return Certificate::fromPem(text->view());
  } catch (const CryptoError&) {
    return std::nullopt;  // deliberately skipped: see above
  }
}

/// The file entries in store order; the caller holds the lock.
std::vector<Certificate> readFileEntries(const std::filesystem::path& aRoot) {
  std::vector<Certificate> entries;
  for (const std::string& thumbprint : readIndex(aRoot))
    if (std::optional<Certificate> entry = readEntry(aRoot, thumbprint))
      entries.push_back(std::move(*entry));
  return entries;
}

std::vector<Certificate> tokenCertificates() {
  std::shared_ptr<TokenCertificateSource> source;
  {
    StoreSettings& state = settings();
    std::lock_guard guard(state.lock);
    source = state.tokens;
  }
  return source ? source->certificates() : std::vector<Certificate>{};
}

void writeEntry(const std::filesystem::path& aRoot, const std::string& aThumbprint, const Certificate& aCertificate) {
  const Bytes certificate = aCertificate.pem();
  // A token key stays on its token: the entry then holds the certificate alone.
  if (!aCertificate.hasPrivateKey() || aCertificate.tokenKey()) {
    detail::writeFileAtomically(entryPath(aRoot, aThumbprint), {certificate});
    return;
  }
  const SecretBytes key = aCertificate.privateKeyPem();
  detail::writeFileAtomically(entryPath(aRoot, aThumbprint), {certificate, key.view()});
}

} // namespace

std::filesystem::path certStoreRoot() {
  StoreSettings& state = settings();
  std::lock_guard guard(state.lock);
  return state.root.empty() ? defaultRoot() : state.root;
}

void setCertStoreRoot(std::filesystem::path aRoot) {
  StoreSettings& state = settings();
  std::lock_guard guard(state.lock);
  state.root = std::move(aRoot);
}

void setTokenCertificateSource(std::shared_ptr<TokenCertificateSource> aSource) {
  StoreSettings& state = settings();
  std::lock_guard guard(state.lock);
  state.tokens = std::move(aSource);
}

CertStore::CertStore() : root_(certStoreRoot()) {}

CertStore::CertStore(std::filesystem::path aRoot) : root_(std::move(aRoot)) {}

std::vector<Certificate> CertStore::certificates() const {
  std::vector<Certificate> result;
  {
    detail::StoreLock lock(root_, detail::LockMode::Shared);
    if (lock.held())
      result = readFileEntries(root_);
  }
  for (Certificate& token : tokenCertificates())
    result.push_back(std::move(token));
  return result;
}

std::optional<std::size_t> CertStore::findByMd5(BytesView aMd5) const {
  const std::vector<Certificate> all = certificates();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].md5() == aMd5)
      return i;
  return std::nullopt;
}

std::optional<std::size_t> CertStore::indexOf(const Certificate& aCertificate) const {
  const std::vector<Certificate> all = certificates();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == aCertificate)
      return i;
  return std::nullopt;
}

std::size_t CertStore::add(const Certificate& aCertificate) {
  const std::string thumbprint = StringToUtf8(aCertificate.thumbprint());
  detail::StoreLock lock(root_, detail::LockMode::Exclusive);
  detail::ensurePrivateDirectory(myFolder(root_));
  std::vector<std::string> thumbprints = readIndex(root_);
  const bool listed = std::find(thumbprints.begin(), thumbprints.end(), thumbprint) != thumbprints.end();
  const std::optional<Certificate> existing = listed ? readEntry(root_, thumbprint) : std::nullopt;
  if (!existing || (!existing->hasPrivateKey() && aCertificate.hasPrivateKey()))
    writeEntry(root_, thumbprint, aCertificate);
  if (!listed) {
    thumbprints.push_back(thumbprint);
    writeIndex(root_, thumbprints);
  }
  // Found while the lock is still held, so another process cannot move it meanwhile; file entries come
  // before the tokens, so the index holds in the full listing too.
  const std::vector<Certificate> entries = readFileEntries(root_);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == aCertificate)
      return i;
  throw CryptoError(CryptoErrorKind::Store, u"o certificado gravado não pôde ser lido de volta do repositório");
}

bool CertStore::remove(StringView aThumbprint) {
  const std::optional<std::string> thumbprint = normalThumbprint(aThumbprint);
  if (!thumbprint)
    return false;
  detail::StoreLock lock(root_, detail::LockMode::Exclusive);
  std::vector<std::string> thumbprints = readIndex(root_);
  const auto listed = std::find(thumbprints.begin(), thumbprints.end(), *thumbprint);
  if (listed == thumbprints.end())
    return false;
  thumbprints.erase(listed);
  writeIndex(root_, thumbprints);
  std::error_code ignored;  // the index no longer names it; a file left behind is never listed again
  std::filesystem::remove(entryPath(root_, *thumbprint), ignored);
  return true;
}

} // namespace nvs::platform::crypto
