// Singletons and the exception family's reports to their handlers.
#include "base/nvsExceptions.h"
#include "lib/core/nvsBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvs {
namespace {

int gCreates = 0;
int gDestroys = 0;

class CountingSingleton : public TnvsSingleton {
protected:
  CountingSingleton() = default;
  void DoCreate() override { ++gCreates; }
  void DoDestroy() override { ++gDestroys; }
};

class OtherSingleton : public TnvsSingleton {
protected:
  OtherSingleton() = default;
};

TEST(TnvsSingleton, LivesOncePerClassUntilFreed) {
  gCreates = gDestroys = 0;
  CountingSingleton& first = TnvsSingleton::Instance<CountingSingleton>();
  CountingSingleton& again = TnvsSingleton::Instance<CountingSingleton>();
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(gCreates, 1);
  EXPECT_FALSE(first.OnLogEvent());

  OtherSingleton& other = TnvsSingleton::Instance<OtherSingleton>();
  EXPECT_NE(static_cast<void*>(&other), static_cast<void*>(&first));

  first.Free();
  EXPECT_EQ(gDestroys, 1);
  TnvsSingleton::Instance<CountingSingleton>().Free();
  EXPECT_EQ(gCreates, 2);
  EXPECT_EQ(gDestroys, 2);
  other.Free();
}

TEST(TnvsSingleton, DirectConstructionFails) {
  try {
    TnvsSingleton::Create();
  } catch (const EnvsSingletonException& e) {
    EXPECT_EQ(e.Message(), u"Construtor inválido para singletons");
    EXPECT_EQ(String(e.ClassName()), u"EnvsSingletonException");
  }
}

struct LogLine {
  String text;
  int32_t level;
};

TEST(EnvsBaseException, CreateReportsClassAndMessageOnce) {
  std::vector<LogLine> lines;
  TnvsOnLogEvent handler = [&](const String& m, int32_t l) { lines.push_back({m, l}); };

  EnvsException plain(u"falhou", handler);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, u"Exceção: EnvsException - Mensagem: falhou");
  EXPECT_EQ(lines[0].level, 1);
  EXPECT_EQ(plain.Message(), u"falhou");

  const EnvsRedeException formatted = EnvsRedeException::CreateFmt(u"Erro %d em %s", {5, u"rede"}, handler);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, u"Erro 5 em rede");
  EXPECT_EQ(formatted.Message(), u"Erro 5 em rede");
  EXPECT_EQ(String(formatted.ClassName()), u"EnvsRedeException");

  EnvsCheckParams quiet(u"sem handler");
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(quiet.Message(), u"sem handler");
}

TEST(EnvsBaseLogableException, PassesExactlyTheMessage) {
  std::vector<String> lines;
  TnvsLogFunction log = [&](const String& m) { lines.push_back(m); };
  const auto e = EnvsXMLSignerException::CreateFmt(u"Falha %s", {u"x"}, log);
  EnvsSignerCaminhoCertificado plain(u"sem caminho", log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], e.Message());
  EXPECT_EQ(lines[1], u"sem caminho");
}

TEST(EnvsBaseException, HandlerThatThrowsReplacesTheException) {
  TnvsOnLogEvent failing = [](const String&, int32_t) { throw EnvsLogException(u"log quebrado"); };
  try {
    throw EnvsException(u"original", failing);
  } catch (const EnvsLogException& e) {
    EXPECT_EQ(e.Message(), u"log quebrado");
  }
}

TEST(Exceptions, HierarchyAndNamesFollowTheClassTable) {
  try {
    throw EnbHashException(u"x");
  } catch (const EnvsException& e) {
    EXPECT_EQ(String(e.ClassName()), u"EnbHashException");
  }
  try {
    throw EnvsEmail_ApelidoException(u"x");
  } catch (const EnvsEmail&) {
  }
  EXPECT_TRUE((std::is_base_of_v<EnvsBaseLogableException, EnvsSignerCaminhoCertificado>));
  EXPECT_FALSE((std::is_base_of_v<EnvsBaseException, EnvsXMLSignerException>));
  EXPECT_TRUE((std::is_base_of_v<EnvsException, EnvsHTTPSecureCertRevFailedException>));

  const auto oom = DescribeException(std::make_exception_ptr(std::bad_alloc()));
  EXPECT_EQ(oom.className, u"EOutOfMemory");
  EXPECT_EQ(oom.message, u"Out of memory");
  const auto own = DescribeException(std::make_exception_ptr(EnvsCacheException(u"m")));
  EXPECT_EQ(own.className, u"EnvsCacheException");
}

} // namespace
} // namespace nvs
