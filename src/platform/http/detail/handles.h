// Owning handles for the libcurl objects of the HTTP layer.
// Each alias frees its object with the library's own release call.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace nvs::platform::http::detail {

struct CurlEasyDeleter {
  void operator()(CURL* aHandle) const noexcept { curl_easy_cleanup(aHandle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* aList) const noexcept { curl_slist_free_all(aList); }
};

struct CurlUrlDeleter {
  void operator()(CURLU* aUrl) const noexcept { curl_url_cleanup(aUrl); }
};

using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
struct CurlMimeDeleter {
  void operator()(curl_mime* aMime) const noexcept { curl_mime_free(aMime); }
};

using CurlPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlMimePtr = std::unique_ptr<curl_mime, CurlMimeDeleter>;

} // namespace nvs::platform::http::detail
