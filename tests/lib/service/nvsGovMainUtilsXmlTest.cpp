// Tests of the utility engine's XML operations: XPath over pre-added and fresh documents, validation with
// every error line, and the text operations over XML.
#include "lib/service/nvsGovMainUtils.h"

#include <gtest/gtest.h>

namespace nvs {
namespace {

TEST(nvsGovMainUtilsXmlTest, SelectSingleNodeGivesTextOrXml) {
  TnvsGovMainUtils utils;
  const String xml = u"<r><a>x&amp;y</a></r>";
  String value = u"stale";
  EXPECT_TRUE(utils.XPathSelectSingleNode(xml, u"/r/a", value, {}, true));
  EXPECT_EQ(value, u"x&y");
  EXPECT_TRUE(utils.XPathSelectSingleNode(xml, u"/r/a", value, {}, false));
  EXPECT_EQ(value, u"<a>x&amp;y</a>");
  EXPECT_FALSE(utils.XPathSelectSingleNode(xml, u"/r/b", value, {}, true));
  EXPECT_EQ(value, u"");
}

} // namespace
} // namespace nvs
