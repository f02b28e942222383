// The folder, download, archive and picture routines as the engines call them: their messages, their
// Boolean answers, and the files they leave behind (or, on failure, do not).
#include "lib/core/nvsShellUtils.h"

#include "base/nvsExceptions.h"
#include "platform/crypto/Trust.h"
#include "platform/http/HttpTransport.h"
#include "platform/shell/ShellFolders.h"
#include "support/ExpectRaises.h"
#include "support/FileFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ScopedReplyCeiling.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestPki.h"
#include "support/TlsPeers.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nvs {
namespace {

namespace fs = std::filesystem;
using test::ListFiles;
using test::LoopbackServer;
using test::ReadFileBytes;
using test::ScriptedReply;
using test::WriteFileBytes;

// Converts a filesystem path to the library's String through its UTF-8 form.
String text(const fs::path& aPath) { return Utf8ToString(aPath.string()); }

// HOME points at a temporary folder and both XDG variables are unset, so values 0 and 2 are
// derived from HOME; values outside 0 to 4, including negatives and the largest int, raise
// EnvsException naming the value.
TEST(GetSpecialFolder, MapsTheFiveFoldersAndRefusesOtherValues) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("HOME", dir.path().string()).set("XDG_CONFIG_HOME", std::nullopt).set("XDG_DATA_HOME", std::nullopt);
  const String home = text(dir.path());
  EXPECT_EQ(GetSpecialFolder(0), home);
  EXPECT_EQ(GetSpecialFolder(1), u"/var/lib");
  EXPECT_EQ(GetSpecialFolder(2), home + u"/.local/share");
  EXPECT_EQ(GetSpecialFolder(3), u"/opt");
  EXPECT_EQ(GetSpecialFolder(4), u"/srv");
  for (int32_t value : {5, -1, 2147483647}) {
    SCOPED_TRACE(value);
    test::ExpectRaises([value] { GetSpecialFolder(value); }, u"EnvsException",
                 u"Valor inesperado " + IntToStr(value) + u". Utilize: 0,1,2,3 ou 4");
  }
  // GetShellFolderPath maps one of these values to "/opt" and answers an empty string for the
  // other, rather than raising.
  EXPECT_EQ(GetShellFolderPath(0x26), u"/opt");
  EXPECT_EQ(GetShellFolderPath(0x1A), u"");
}

// TMPDIR steers the answer into a temporary folder; the result is non-empty, ends in '/' and names
// an existing directory.
TEST(GetTempDirectory, GivesThePrivateFolderWithATrailingSlash) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  const String folder = GetTempDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), u'/');
  EXPECT_TRUE(fs::is_directory(StringToUtf8(folder)));
  // Callers append a bare file name to it.
  const String temp = folder + u"recurso.zip";
  EXPECT_EQ(fs::path(StringToUtf8(temp)).parent_path(), fs::path(StringToUtf8(folder)).parent_path());
}

// Echoes the title under a fixed folder, so the test can see the title reached the hook unchanged,
// non-ASCII letters included.
std::string pickFolder(const std::string& aTitle, int) { return "/escolhida/" + aTitle; }

TEST(BrowseForFolder, IsCancelledHeadlessAndPassesUnicodeTitlesToTheHook) {
  // With no hook installed the dialog counts as cancelled and the answer is empty; the hook is
  // removed afterwards so other tests see the same headless behaviour.
  EXPECT_EQ(BrowseForFolder(u"Selecione a pasta", 0), u"");
  platform::shell::SetBrowseForFolderHook(&pickFolder);
  EXPECT_EQ(BrowseForFolder(u"Instalação", 1), u"/escolhida/Instalação");
  platform::shell::SetBrowseForFolderHook(nullptr);
}

// Checks run in a fixed order: an empty source is reported even when the destination is also
// empty, then an empty destination, then a source that does not exist, with the missing name
// quoted in the message.
TEST(CopyDirectory, ChecksTheNamesInOrderThenCopies) {
  test::TempDir dir;
  fs::create_directories(dir / "fonte/sub");
  WriteFileBytes(dir / "fonte/sub/a.txt", "a");
  const String source = text(dir / "fonte");
  const String missing = text(dir / "não existe");
  test::ExpectRaises([] { CopyDirectory(u"", u""); }, u"EnvsDirNotFoundException",
               u"Diretório fonte não pode ficar em branco");
  test::ExpectRaises([&] { CopyDirectory(u"", source); }, u"EnvsDirNotFoundException",
               u"Diretório fonte não pode ficar em branco");
  test::ExpectRaises([&] { CopyDirectory(missing, u""); }, u"EnvsDirNotFoundException",
               u"Diretório destino não pode ficar em branco");
  test::ExpectRaises([&] { CopyDirectory(missing, source); }, u"EnvsDirNotFoundException",
               u"Diretório \"" + missing + u"\" é inexistente");

  // Copying into a new folder makes it a copy of "fonte"; copying into an existing folder nests
  // "fonte" inside it; a destination that is a plain file answers false.
  EXPECT_TRUE(CopyDirectory(source, text(dir / "copia")));
  EXPECT_EQ(ReadFileBytes(dir / "copia/sub/a.txt"), "a");
  EXPECT_TRUE(CopyDirectory(source, text(dir / "copia")));  // an existing folder receives "fonte"
  EXPECT_EQ(ReadFileBytes(dir / "copia/fonte/sub/a.txt"), "a");
  WriteFileBytes(dir / "arquivo", "");
  EXPECT_FALSE(ShellCopyDirectory(source, text(dir / "arquivo")));
}

// Removes the files and empty subfolders directly inside the folder and leaves a non-empty
// subfolder with its contents; once that is emptied, a trailing slash is accepted and the folder
// goes; missing and empty names raise nothing.
TEST(DeleteDirectory, GoesOneLevelDeepAndStaysSilent) {
  test::TempDir dir;
  fs::create_directories(dir / "pasta/vazia");
  fs::create_directories(dir / "pasta/cheia");
  WriteFileBytes(dir / "pasta/a.txt", "a");
  WriteFileBytes(dir / "pasta/cheia/b.txt", "b");
  DeleteDirectory(text(dir / "pasta"));
  EXPECT_EQ(ListFiles(dir / "pasta"), std::vector<std::string>{"cheia/b.txt"});
  EXPECT_FALSE(fs::exists(dir / "pasta/vazia"));
  fs::remove(dir / "pasta/cheia/b.txt");
  DeleteDirectory(text(dir / "pasta/"));
  EXPECT_FALSE(fs::exists(dir / "pasta"));
  DeleteDirectory(text(dir / "pasta"));  // a missing folder: silently nothing
  DeleteDirectory(u"");
}

class DownloadUrlToFileTest : public ::testing::Test {
protected:
  // Each route scripts one reply; the target starts with "versão anterior", so every failing case
  // can show it was left untouched.
  void SetUp() override {
    env_.clearProxies();
    server_.on("/ok", ScriptedReply::Ok(body_));
    server_.on("/empty", ScriptedReply::Ok(""));
    server_.on("/missing", ScriptedReply::Status(404, "Not Found", "<html>404</html>"));
    server_.on("/nm", ScriptedReply::Status(304, "Not Modified"));
    server_.on("/redir", ScriptedReply::Redirect(server_.url("/ok")));
    server_.on("/to-ftp", ScriptedReply::Redirect("ftp://127.0.0.1/recurso.zip"));
    server_.on("/to-file", ScriptedReply::Redirect("file:///etc/passwd"));
    // This reply carries the same 200000-byte body but is cut after half of it, to test a transfer
    // that ends early.
    ScriptedReply cut = ScriptedReply::Ok(body_);
    cut.cutAfter = body_.size() / 2;
    server_.on("/cut", cut);
    WriteFileBytes(target_, "versão anterior");
  }
  String url(const std::string& aPath) const { return Utf8ToString(server_.url(aPath)); }
  bool download(const std::string& aPath) { return DownloadUrlToFile(url(aPath), text(target_)); }
  // Nothing but the target may be left in its folder: no staged file survives.
  void expectOnlyTarget() { EXPECT_EQ(ListFiles(dir_.path()), std::vector<std::string>{"recurso.bin"}); }

  test::ScopedEnv env_;
  LoopbackServer server_;
  test::TempDir dir_;
  const fs::path target_ = dir_ / "recurso.bin";
  // A 200000-byte body of i*7 mod 256 values is large and has no repeating runs, so any truncation
  // or reordering changes the comparison.
  const Bytes body_ = [] {
    Bytes bytes;
    for (int i = 0; i < 200000; ++i)
      bytes.push_back(static_cast<char>(i * 7 % 256));
    return bytes;
  }();
};

// Any status below 400 writes the body, including an empty one, and a 304 with no body empties a
// target that held "x"; redirects to HTTP are followed; the request carries the User-Agent
// "DownloadResource".
TEST_F(DownloadUrlToFileTest, WritesTheWholeBodyForAnyStatusBelow400) {
  EXPECT_TRUE(download("/ok"));
  EXPECT_EQ(ReadFileBytes(target_), body_);
  expectOnlyTarget();
  EXPECT_EQ(server_.requests().back().header("User-Agent"), "DownloadResource");

  EXPECT_TRUE(download("/empty"));
  EXPECT_EQ(ReadFileBytes(target_), "");
  WriteFileBytes(target_, "x");
  EXPECT_TRUE(download("/nm"));
  EXPECT_EQ(ReadFileBytes(target_), "");
  EXPECT_TRUE(download("/redir"));
  EXPECT_EQ(ReadFileBytes(target_), body_);
  expectOnlyTarget();
}

// The unreachable URL comes from a server already destroyed; every failure here (404, cut body,
// redirect to ftp or file, non-HTTP or unparsable URL) answers false, leaves the old contents and
// leaves no extra file beside the target.
TEST_F(DownloadUrlToFileTest, LeavesTheOldFileUntouchedOnAnyFailure) {
  std::string unreachable;
  {
    LoopbackServer gone;
    unreachable = gone.url("/ok");
  }
  for (const std::string path : {"/missing", "/cut", "/to-ftp", "/to-file"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(download(path));
    EXPECT_EQ(ReadFileBytes(target_), "versão anterior");
    expectOnlyTarget();
  }
  for (const String& other : {Utf8ToString(unreachable), String(u"file:///etc/passwd"),
                              String(u"ftp://127.0.0.1/x"), String(u"não é URL")}) {
    SCOPED_TRACE(StringToUtf8(other));
    EXPECT_FALSE(DownloadUrlToFile(other, text(target_)));
    EXPECT_EQ(ReadFileBytes(target_), "versão anterior");
  }
  expectOnlyTarget();
  // A 404 leaves no new file either.
  EXPECT_FALSE(DownloadUrlToFile(url("/missing"), text(dir_ / "novo.bin")));
  // A target whose folder does not exist, a name with an embedded NUL and an empty name all answer
  // false without creating anything.
  EXPECT_FALSE(DownloadUrlToFile(url("/ok"), text(dir_ / "sem pasta/novo.bin")));
  EXPECT_FALSE(DownloadUrlToFile(url("/ok"), String(u"a\0b", 3)));
  EXPECT_FALSE(DownloadUrlToFile(url("/ok"), u""));
  expectOnlyTarget();
}

TEST_F(DownloadUrlToFileTest, StopsAtTheReplyCeilingAndTheNextDownloadWorks) {
  // The ceiling is body size plus 4096 bytes; an endless reply and a reply one byte over it both
  // fail without touching the target, and a download of the normal body afterwards still succeeds.
  test::ScopedReplyCeiling ceiling(body_.size() + 4096);
  ScriptedReply endless = ScriptedReply::Ok(std::string(16384, 'e'));
  endless.endless = true;
  server_.on("/endless", endless);
  server_.on("/over", ScriptedReply::Ok(std::string(body_.size() + 4097, 'o')));
  for (const std::string path : {"/endless", "/over"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(download(path));
    EXPECT_EQ(ReadFileBytes(target_), "versão anterior");
    expectOnlyTarget();
  }
  EXPECT_TRUE(download("/ok"));
  EXPECT_EQ(ReadFileBytes(target_), body_);
}

// With http_proxy set, the request goes to the proxy with the full origin URL, and the origin
// server receives no request at all.
TEST_F(DownloadUrlToFileTest, GoesThroughTheProxyOfTheEnvironment) {
  LoopbackServer proxy;
  proxy.on(server_.url("/ok"), ScriptedReply::Ok("pelo proxy"));
  env_.set("http_proxy", proxy.url(""));
  EXPECT_TRUE(download("/ok"));
  EXPECT_EQ(ReadFileBytes(target_), "pelo proxy");
  EXPECT_TRUE(server_.requests().empty());
}

// An HTTPS server for 127.0.0.1 whose authority nothing trusts yet, and no proxy in the way.
class DownloadUrlToFileHttps : public ::testing::Test {
protected:
  // The server certificate comes from a test PKI that nothing trusts at construction, and proxies
  // are cleared so the TLS connection goes straight to 127.0.0.1.
  DownloadUrlToFileHttps()
      : server(test::TlsOptions{serverCert.pem(), std::string(serverCert.privateKeyPem().view()), {}}) {
    env.clearProxies();
    server.on("/ok", ScriptedReply::Ok("seguro"));
  }
  test::ScopedEnv env;
  const test::TestPki pki;
  const platform::crypto::Certificate serverCert = pki.serverCertificate();
  LoopbackServer server;
};

// An untrusted certificate makes the download answer false and create no file; once the trust
// store filler adds the anchors from the store folder it succeeds, and the filler is cleared so
// later tests start untrusted again.
TEST_F(DownloadUrlToFileHttps, AlwaysVerifiesTheServerCertificate) {
  test::TempDir dir;
  const String target = text(dir / "seguro.txt");

  EXPECT_FALSE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target));
  EXPECT_TRUE(ListFiles(dir.path()).empty());

  // Trusted once the certificate store's ROOT anchors name the CA, as the start-up wiring does.
  const fs::path storeRoot = dir / "store";
  pki.trustIn(storeRoot);
  platform::http::SetTrustStoreFiller([storeRoot](void* aStore) {
    platform::crypto::addTrustAnchors(static_cast<X509_STORE*>(aStore), storeRoot);
  });
  EXPECT_TRUE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target));
  platform::http::SetTrustStoreFiller(nullptr);
  EXPECT_EQ(ReadFileBytes(dir / "seguro.txt"), "seguro");
}

// With keep-alive on, the first two downloads share connection 1; removing the anchor makes the
// third fail at once instead of reusing that connection, and after the anchor returns the download
// succeeds on connection 3.
TEST_F(DownloadUrlToFileHttps, KeepsTheConnectionOnlyWhileTheRootFolderStaysTheSame) {
  server.setKeepAlive(true);
  test::TempDir dir;
  const String target = text(dir / "seguro.txt");
  // One store for the process, following the ROOT folder, as the start-up wiring installs it.
  const fs::path storeRoot = dir / "store";
  const fs::path anchor = pki.trustIn(storeRoot);
  test::TlsPeers::installTrust(storeRoot);

  EXPECT_TRUE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target));
  EXPECT_TRUE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target));
  fs::remove(anchor);
  EXPECT_FALSE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target)) << "the anchor removed is seen at once";
  pki.trustIn(storeRoot);
  EXPECT_TRUE(DownloadUrlToFile(Utf8ToString(server.url("/ok")), target));
  platform::http::SetTrustStoreFiller(nullptr);
  const std::vector<test::ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(requests[2].connection, 3);  // 2 was refused in the handshake
  EXPECT_EQ(ReadFileBytes(dir / "seguro.txt"), "seguro");
}

// The good archive has a backslash in an entry name that becomes a subfolder; the bad ones hold an
// entry climbing out with "../", a link entry, non-zip bytes, or nothing at all.
TEST(UnzipAll, ExtractsTreesAndRefusesArchivesThatReachOutside) {
  test::TempDir dir;
  test::MakeZip(dir / "bom.zip", {{"schemas\\nfe_v4.00.xsd", "<xs:schema/>"}, {"leiame.txt", "ok"}});
  test::MakeZip(dir / "mau.zip", {{"leiame.txt", "ok"}, {"../../evil.txt", "evil"}});
  test::MakeZip(dir / "link.zip", {{"etc", "/etc", true}});
  WriteFileBytes(dir / "texto.zip", "não é zip");

  EXPECT_TRUE(UnzipAll(text(dir / "bom.zip"), text(dir / "destino/novo")));
  EXPECT_EQ(ListFiles(dir / "destino/novo"), (std::vector<std::string>{"leiame.txt", "schemas/nfe_v4.00.xsd"}));

  // Every refused archive leaves no "recusado" folder behind, so refusal happens before, or leaves
  // no trace of, creating the destination.
  for (const char* archive : {"mau.zip", "link.zip", "texto.zip", "faltando.zip"}) {
    SCOPED_TRACE(archive);
    EXPECT_FALSE(UnzipAll(text(dir / archive), text(dir / "recusado/a/b")));
    EXPECT_FALSE(fs::exists(dir / "recusado"));
  }
  // The climbing entry was written neither in the temporary folder nor in its parent.
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt"));
}

// Good files fill the bitmap; a truncated JPEG, JPEG bytes under a .png name, a PNG read as JPEG,
// a missing file and a name with an embedded NUL all answer false, and the pixels stay as the last
// good load left them.
TEST(LoadPictures, FillTheBitmapOrAnswerFalseLeavingItAlone) {
  test::TempDir dir;
  WriteFileBytes(dir / "logo.jpg", test::MakeJpeg());
  WriteFileBytes(dir / "logo.png", test::MakePng());
  const Bytes jpeg = test::MakeJpeg();
  WriteFileBytes(dir / "cortado.jpg", jpeg.substr(0, jpeg.size() / 2));
  WriteFileBytes(dir / "jpeg.png", jpeg);

  Bitmap bitmap;
  EXPECT_TRUE(LoadJpegToBitmap(text(dir / "logo.jpg"), bitmap));
  EXPECT_EQ(bitmap.width, 2u);
  EXPECT_TRUE(LoadPngToBitmap(text(dir / "logo.png"), bitmap));
  EXPECT_EQ(bitmap.pixels[15], 128);  // the PNG's alpha arrived

  const Bitmap before = bitmap;
  EXPECT_FALSE(LoadJpegToBitmap(text(dir / "cortado.jpg"), bitmap));
  EXPECT_FALSE(LoadPngToBitmap(text(dir / "jpeg.png"), bitmap));
  EXPECT_FALSE(LoadJpegToBitmap(text(dir / "logo.png"), bitmap));
  EXPECT_FALSE(LoadPngToBitmap(text(dir / "faltando.png"), bitmap));
  EXPECT_FALSE(LoadJpegToBitmap(String(u"logo\0.jpg", 9), bitmap));
  EXPECT_EQ(bitmap.pixels, before.pixels);
}

} // namespace
} // namespace nvs
