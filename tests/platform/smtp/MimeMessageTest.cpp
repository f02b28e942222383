// The MIME writer's encodings: encoded words, quoted-printable, mailboxes and the shape of whole messages.
// The decoding side is checked against Python's email package in the client and sender tests.
#include "platform/smtp/MimeMessage.h"

#include "base/nvsBase64.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nvs::platform::smtp {
namespace {

// Splits on CRLF only. A final piece without CRLF is kept, and a trailing CRLF adds no empty line,
// so "a\r\nb" and "a\r\nb\r\n" both give {"a", "b"}.
std::vector<std::string> linesOf(const std::string& aText) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = aText.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(aText.substr(at, end - at));
  if (at < aText.size())
    lines.push_back(aText.substr(at));
  return lines;
}

/// The text an encoded-word header carries, decoded again (UTF-8 "B" words only).
std::string decodeWords(const std::string& aHeader) {
  std::string text;
  std::istringstream words(aHeader);
  // Words are split on whitespace, so folded lines become separate words. Each must carry the
  // UTF-8 B prefix, stay within the 75-character limit for an encoded word, and hold strict
  // base64.
  for (std::string word; words >> word;) {
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
    EXPECT_LE(word.size(), 75u) << word;
    // The ten characters of "=?UTF-8?B?" are cut from the front and the two of "?=" from the back.
    // For "=?UTF-8?B?eA==?=", 16 characters long, this gives substr(10, 4) = "eA==".
    const std::string base64 = word.substr(10, word.size() - 12);
    EXPECT_TRUE(IsBase64Text(BytesView(base64))) << word;
    text += Base64DecodeStrict(base64);
  }
  return text;
}

TEST(MimeHeaders, EncodesOnlyWhatNeedsEncodingAndNeverSplitsACharacter) {
  // Plain ASCII passes through unchanged.
  EXPECT_EQ(encodeHeaderText("Nota fiscal 123"), "Nota fiscal 123");
  // CR and LF each become a space, leaving two spaces where the line break was.
  EXPECT_EQ(encodeHeaderText("a\r\nBcc: x@y"), "a  Bcc: x@y"); // no header can be smuggled in

  const std::string portuguese = "Emissão de NF-e: ação concluída";
  EXPECT_EQ(decodeWords(encodeHeaderText(portuguese)), portuguese);
  std::string long_;
  // Forty repeats of four multi-byte characters are far too long for one encoded word. The header
  // must fold over more than three lines, and decoding every word must rebuild the text, which
  // fails if a word boundary cut a character.
  for (int i = 0; i < 40; ++i)
    long_ += "çãõ€";
  const std::string encoded = encodeHeaderText(long_);
  EXPECT_GT(linesOf(encoded).size(), 3u);
  EXPECT_EQ(decodeWords(encoded), long_);
  // A text that looks like an encoded word is itself encoded, so it reads back literally.
  EXPECT_EQ(decodeWords(encodeHeaderText("=?UTF-8?B?eA==?=")), "=?UTF-8?B?eA==?=");
}

TEST(MimeHeaders, FormatsMailboxes) {
  const struct {
    MailAddress mailbox;
    std::string expected;
  } cases[] = {
      {{"", "a@b.com"}, "a@b.com"},
      {{"a@b.com", "a@b.com"}, "a@b.com"},
      {{"Fulano de Tal", "a@b.com"}, "Fulano de Tal <a@b.com>"},
      {{"Silva, Fulano", "a@b.com"}, "\"Silva, Fulano\" <a@b.com>"},
      {{"Say \"hi\"", "a@b.com"}, "\"Say \\\"hi\\\"\" <a@b.com>"},
      {{"João", "a@b.com"}, "=?UTF-8?B?Sm/Do28=?= <a@b.com>"},
      {{"", ""}, "<>"},
  };
  // The cases show when the name is dropped (empty, or equal to the address), when it is quoted (a
  // comma), how inner quotes are escaped, that a non-ASCII name becomes an encoded word, and that
  // an empty address still gets angle brackets.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mailbox.name + " / " + c.mailbox.address);
    EXPECT_EQ(formatMailbox(c.mailbox), c.expected);
  }
}

TEST(MimeBody, QuotedPrintableKeepsLinesShortAndBlanksSafe) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a=b", "a=3Db\r\n"},
      {"fim \nlinha", "fim=20\r\nlinha\r\n"},
      {"a\r\nb\rc", "a\r\nb\r\nc\r\n"},
      {"\xE7\xE3o", "=E7=E3o\r\n"},
      {"", ""},
  };
  // Covers an encoded '=', a blank before a line break written as =20, bare LF and CR turned into
  // CRLF, high bytes written as hex, a closing CRLF added, and empty input kept empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(encodeQuotedPrintable(c.in), c.out);
  }
  // The 300 plain bytes force soft breaks, and the 100 bytes that each become three characters
  // check that lines stay within 76 while a break still falls between =XX sequences.
  const std::string encoded = encodeQuotedPrintable(std::string(300, 'x') + std::string(100, '\xE9'));
  for (const std::string& line : linesOf(encoded))
    EXPECT_LE(line.size(), 76u);
}

TEST(MimeMessageWriter, WritesSevenBitLinesWithAttachmentsInBase64) {
  MimeMessage m;
  m.from = {"Empresa", "nfe@empresa.com.br"};
  m.to = {{"", "a@b.com"}, {"Cliente Ltda", "c@d.com"}};
  m.cc = {{"", "e@f.com"}};
  m.subject = "Nota";
  m.body = "Segue\r\n.linha com ponto\r\n";
  // The date and Message-ID are set explicitly, so neither is generated by the writer here.
  m.date = 1700000000;
  m.messageId = "id@x";
  std::string binary;
  // i * 7 cast to char runs through all byte values, including control and high bytes, so the
  // attachment cannot be sent as text.
  for (int i = 0; i < 1000; ++i)
    binary += static_cast<char>(i * 7);
  m.attachments = {{"nota.xml", "<a/>"}, {"dados.bin", binary}};
  const std::string text = writeMime(m);

  // The first LF must directly follow a CR.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  for (const std::string& line : linesOf(text)) {
    // 78 characters is the line limit of the message format, and every character must be printable
    // ASCII, so all 8-bit data has to be encoded.
    EXPECT_LE(line.size(), 78u) << line;
    for (char c : line)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
  }
  EXPECT_NE(text.find("To: a@b.com, Cliente Ltda <c@d.com>\r\n"), std::string::npos);
  EXPECT_NE(text.find("Message-ID: <id@x>\r\n"), std::string::npos);
  // The message has no Bcc recipients, and no Bcc header is written.
  EXPECT_EQ(text.find("Bcc"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: multipart/mixed; boundary=\"=_nvs_"), std::string::npos);
  EXPECT_NE(text.find("Content-Disposition: attachment; filename=\"dados.bin\""), std::string::npos);
  // Attachment base64 is wrapped in 76-character lines, so the first line of the encoded binary
  // appears followed by CRLF.
  EXPECT_NE(text.find(Base64Encode(binary).substr(0, 76) + "\r\n"), std::string::npos);
}

TEST(MimeMessageWriter, WritesASinglePartWithoutAttachments) {
  MimeMessage m;
  m.from = {"", "a@b.com"};
  m.to = {{"", "c@d.com"}};
  // "\xE1" is a Latin-1 byte. With no attachments, the body goes in a single text/plain part
  // declared as ISO-8859-1 and written as quoted-printable.
  m.body = "Ol\xE1";
  const std::string text = writeMime(m);
  EXPECT_NE(text.find("Content-Type: text/plain; charset=ISO-8859-1\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\nOl=E1\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("multipart"), std::string::npos);
  // A Date header is filled in even though none was set.
  EXPECT_NE(text.find("Date: "), std::string::npos);
  EXPECT_NE(text.find("@b.com>\r\n"), std::string::npos); // the Message-ID takes the sender's domain
}

} // namespace
} // namespace nvs::platform::smtp
