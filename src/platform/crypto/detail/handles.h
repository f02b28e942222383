// Owning handles for every OpenSSL object the crypto layer holds, one alias per C type.
// Only the crypto layer and the test kit include this; callers see the narrow headers beside it.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace nvs::platform::crypto::detail {

template <auto Free> struct FreeFn {
  template <class T> void operator()(T* aHandle) const noexcept { Free(aHandle); }
};
template <class T, auto Free> using CPtr = std::unique_ptr<T, FreeFn<Free>>;

using X509Ptr = CPtr<X509, X509_free>;
using EvpPkeyPtr = CPtr<EVP_PKEY, EVP_PKEY_free>;
using EvpPkeyCtxPtr = CPtr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = CPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpMdPtr = CPtr<EVP_MD, EVP_MD_free>;
using EvpCipherPtr = CPtr<EVP_CIPHER, EVP_CIPHER_free>;
using EvpCipherCtxPtr = CPtr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Pkcs12Ptr = CPtr<PKCS12, PKCS12_free>;
using BioPtr = CPtr<BIO, BIO_free_all>;
using BignumPtr = CPtr<BIGNUM, BN_free>;
using Asn1IntegerPtr = CPtr<ASN1_INTEGER, ASN1_INTEGER_free>;
using X509NamePtr = CPtr<X509_NAME, X509_NAME_free>;
using X509ExtensionPtr = CPtr<X509_EXTENSION, X509_EXTENSION_free>;
using X509StorePtr = CPtr<X509_STORE, X509_STORE_free>;
using X509StoreCtxPtr = CPtr<X509_STORE_CTX, X509_STORE_CTX_free>;

/// An owned STACK_OF(X509): popping frees each certificate, then the stack (sk_X509_free alone would leak them).
struct X509StackFree {
  void operator()(STACK_OF(X509) * aStack) const noexcept { sk_X509_pop_free(aStack, X509_free); }
};
using X509StackPtr = std::unique_ptr<STACK_OF(X509), X509StackFree>;

/// Memory OpenSSL allocated for us (OPENSSL_free is a macro, so it cannot be a template argument).
struct OpensslFree {
  void operator()(void* aMemory) const noexcept { OPENSSL_free(aMemory); }
};
using OpensslCharPtr = std::unique_ptr<char, OpensslFree>;
using OpensslBytePtr = std::unique_ptr<unsigned char, OpensslFree>;

/// A new owner of a certificate or key that someone else also owns (get0 results become get1).
inline X509Ptr upRef(X509* aCertificate) {
  if (aCertificate)
    X509_up_ref(aCertificate);
  return X509Ptr(aCertificate);
}
inline EvpPkeyPtr upRef(EVP_PKEY* aKey) {
  if (aKey)
    EVP_PKEY_up_ref(aKey);
  return EvpPkeyPtr(aKey);
}

} // namespace nvs::platform::crypto::detail
