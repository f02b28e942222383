// Server-certificate trust: OpenSSL's default verify paths plus the store's ROOT/ anchors.
// One provider for every TLS client, so that all of them trust exactly the same roots.
#include "platform/crypto/Trust.h"

#include "platform/crypto/CertStore.h"
#include "platform/crypto/detail/CertificateFactory.h"
#include "platform/crypto/detail/ErrorQueue.h"
#include "platform/crypto/detail/StoreFiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>

namespace nvs::platform::crypto {

namespace {

std::filesystem::path rootFolder(const std::filesystem::path& aRoot) {
  return (aRoot.empty() ? certStoreRoot() : aRoot) / "ROOT";
}

bool isAnchorFile(const std::filesystem::directory_entry& aEntry) {
  const std::string extension = aEntry.path().extension().string();
  return aEntry.is_regular_file() && (extension == ".pem" || extension == ".crt");
}

void readAnchors(BytesView aText, std::vector<Certificate>& aAnchors) {
  detail::ErrorQueueScope errors;
  detail::BioPtr bio(BIO_new_mem_buf(aText.data(), static_cast<int>(aText.size())));
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, detail::refusePassword, nullptr))
    aAnchors.push_back(CertificateFactory::adopt(detail::X509Ptr(certificate), nullptr));
}

std::vector<std::string> anchorFileNames(const std::filesystem::path& aFolder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(aFolder, error))
    if (isAnchorFile(entry))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// The anchor files of ROOT/ as last listed, and the folder as it was then. While the folder keeps its
/// identity and times, nothing was added, removed or renamed in it, so only the files need a look. A listing
/// made within seconds of the folder's last change is not relied upon: file times tick coarsely, and a
/// change within the same tick would leave them as they were.
struct FolderListing {
  std::mutex lock;
  std::string folder;
  struct stat status {};
  std::vector<std::string> files;
  bool settled = false;
};

bool sameTime(const timespec& aLeft, const timespec& aRight) {
  return aLeft.tv_sec == aRight.tv_sec && aLeft.tv_nsec == aRight.tv_nsec;
}

std::vector<std::string> anchorFiles(const std::filesystem::path& aFolder) {
  static FolderListing listing;  // function-local: nothing runs when the library is loaded
  struct stat folder {};
  if (::stat(aFolder.c_str(), &folder) != 0)
    return {};
  std::lock_guard guard(listing.lock);
  if (listing.settled && listing.folder == aFolder.native() && listing.status.st_dev == folder.st_dev &&
      listing.status.st_ino == folder.st_ino && sameTime(listing.status.st_mtim, folder.st_mtim) &&
      sameTime(listing.status.st_ctim, folder.st_ctim))
    return listing.files;
  listing.files = anchorFileNames(aFolder);
  listing.folder = aFolder.native();
  listing.status = folder;
  listing.settled = std::time(nullptr) - std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec) > 2;
  return listing.files;
}

/// What ROOT/ holds, as far as a change of anchors goes: each anchor file's name, size and time. Every
/// request over a kept connection asks, so this costs a stat of the folder and one of each file.
std::string folderSignature(const std::filesystem::path& aFolder) {
  std::string signature = aFolder.string();
  for (const std::string& name : anchorFiles(aFolder)) {
    struct stat status {};  // a file vanishing meanwhile simply changes the signature
    const bool found = ::stat((aFolder / name).c_str(), &status) == 0;
    signature += "\n" + name + "|" + std::to_string(found ? status.st_size : -1) + "|" +
                 std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }
  return signature;
}

struct TrustCache {
  std::mutex lock;
  std::string signature;
  detail::X509StorePtr store;
};

TrustCache& trustCache() {
  static TrustCache instance;  // function-local: nothing runs when the library is loaded
  return instance;
}

} // namespace

void TrustStoreFree::operator()(X509_STORE* aStore) const noexcept { X509_STORE_free(aStore); }

TrustStorePtr acquireTrustStore(const std::filesystem::path& aRoot) {
  const std::filesystem::path root = aRoot.empty() ? certStoreRoot() : aRoot;
  const std::string signature = folderSignature(rootFolder(root));
  TrustCache& cache = trustCache();
  std::lock_guard guard(cache.lock);
  if (!cache.store || cache.signature != signature) {
    detail::X509StorePtr store(X509_STORE_new());
    if (!store)
      detail::throwCrypto(CryptoErrorKind::Internal, "sem memória para as autoridades confiáveis");
    addTrustAnchors(store.get(), root);
    cache.store = std::move(store);
    cache.signature = signature;
  }
  X509_STORE_up_ref(cache.store.get());
  return TrustStorePtr(cache.store.get());
}

std::vector<Certificate> rootAnchors(const std::filesystem::path& aRoot) {
  const std::filesystem::path folder = rootFolder(aRoot);
  std::vector<Certificate> anchors;
  for (const std::string& name : anchorFileNames(folder)) {
    try {
      if (std::optional<SecretBytes> text = detail::readFileSecret(folder / name))
        readAnchors(text->view(), anchors);
    } catch (const CryptoError&) {
      continue;  // deliberately skipped: an unreadable file must not cost the others their trust
    }
  }
  return anchors;
}

void addTrustAnchors(X509_STORE* aStore, const std::filesystem::path& aRoot) {
  detail::ErrorQueueScope errors;
  if (!X509_STORE_set_default_paths(aStore))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao carregar as autoridades do sistema", errors);
  for (const Certificate& anchor : rootAnchors(aRoot)) {
    // X509_STORE_add_cert takes its own reference; a duplicate of a system root is not an error.
    if (!X509_STORE_add_cert(aStore, anchor.x509()))
      ERR_clear_error();
  }
}

TrustVerdict verifyCertificate(const Certificate& aLeaf, const std::filesystem::path& aRoot) {
  detail::ErrorQueueScope errors;
  TrustStorePtr store = acquireTrustStore(aRoot);
  detail::X509StoreCtxPtr context(X509_STORE_CTX_new());
  detail::X509StackPtr untrusted(sk_X509_new_null());
  if (!store || !context || !untrusted || aLeaf.isEmpty())
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao preparar a verificação do certificado", errors);
  for (const Certificate& member : aLeaf.chain()) {
    detail::X509Ptr extra = detail::upRef(member.x509());
    if (!sk_X509_push(untrusted.get(), extra.get()))
      detail::throwCrypto(CryptoErrorKind::Internal, "sem memória para a cadeia", errors);
    extra.release();  // the stack owns it now
  }
  if (!X509_STORE_CTX_init(context.get(), store.get(), aLeaf.x509(), untrusted.get()))
    detail::throwCrypto(CryptoErrorKind::Internal, "falha ao preparar a verificação do certificado", errors);
  TrustVerdict verdict;
  verdict.trusted = X509_verify_cert(context.get()) == 1;
  verdict.code = X509_STORE_CTX_get_error(context.get());
  verdict.reason = Utf8ToString(X509_verify_cert_error_string(verdict.code));
  return verdict;
}

} // namespace nvs::platform::crypto
