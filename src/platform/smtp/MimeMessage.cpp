// Our MIME writer (RFC 2045-2047, RFC 5322). The output is always 7-bit, so it passes any relay without
// 8BITMIME, and the boundary "=_..." cannot occur inside quoted-printable or Base64 text.
#include "platform/smtp/MimeMessage.h"

#include "base/nvsBase64.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace nvs::platform::smtp {
namespace {

constexpr std::size_t kFoldAt = 76;

std::string randomHex(std::size_t aBytes) {
  std::string raw(aBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(aBytes)) != 1)
    throw std::runtime_error("The random generator failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool isPrintableAscii(const std::string& aText) {
  return std::all_of(aText.begin(), aText.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

/// Header texts come from settings and callers; a line break inside one would start a header of its own.
std::string withoutControls(const std::string& aText) {
  std::string out = aText;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = ' ';
  return out;
}

/// Length of the UTF-8 sequence that begins with aLead (1 for a stray byte, so nothing is ever split).
std::size_t utf8Length(unsigned char aLead) {
  if (aLead >= 0xF0 && aLead < 0xF8)
    return 4;
  if (aLead >= 0xE0)
    return aLead < 0xF0 ? 3 : 1;
  if (aLead >= 0xC0)
    return 2;
  return 1;
}

/// "Date:" text in RFC 5322 form, local time with its offset.
std::string rfc5322Date(std::time_t aWhen) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  localtime_r(&aWhen, &local);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

/// A parameter value (RFC 2045 quoted-string), encoded words inside the quotes for non-ASCII names as
/// common mail clients expect.
std::string parameterValue(const std::string& aValue) {
  const std::string clean = withoutControls(aValue);
  if (!isPrintableAscii(clean))
    return "\"" + encodeHeaderText(clean) + "\"";
  std::string out = "\"";
  for (char c : clean) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

/// Joins items with ", ", folding the header line before it grows past 76 characters.
std::string foldedList(const std::string& aName, const std::vector<std::string>& aItems) {
  std::string out = aName + ": ";
  std::size_t lineLength = out.size();
  for (std::size_t i = 0; i < aItems.size(); ++i) {
    std::string item = aItems[i] + (i + 1 < aItems.size() ? "," : "");
    if (i > 0) {
      const std::size_t firstLine = std::min(item.find("\r\n"), item.size());
      if (lineLength + 1 + firstLine > kFoldAt) {
        out += "\r\n ";
        lineLength = 1;
      } else {
        out += ' ';
        ++lineLength;
      }
    }
    out += item;
    const std::size_t lastBreak = item.rfind("\r\n");
    lineLength = lastBreak == std::string::npos ? lineLength + item.size() : item.size() - lastBreak - 2;
  }
  return out + "\r\n";
}

std::string mailboxList(const std::string& aName, const std::vector<MailAddress>& aMailboxes) {
  std::vector<std::string> items;
  for (const MailAddress& mailbox : aMailboxes)
    items.push_back(formatMailbox(mailbox));
  return foldedList(aName, items);
}

std::string textPartHeaders(const MimeMessage& aMessage) {
  return "Content-Type: text/" + aMessage.bodySubtype + "; charset=" + aMessage.bodyCharset +
         "\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

/// Base64 in lines of 76 characters, every line ended by CR LF (the last one too, before the boundary).
std::string base64Lines(const std::string& aBytes) {
  std::string text = Base64Encode(aBytes, Base64Layout::MimeLines);
  if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0)
    text += "\r\n";
  return text;
}

std::string attachmentPart(const MimeAttachment& aAttachment) {
  return "Content-Type: " + aAttachment.contentType + "; name=" + parameterValue(aAttachment.fileName) +
         "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=" +
         parameterValue(aAttachment.fileName) + "\r\n\r\n" + base64Lines(aAttachment.data);
}

std::string messageIdDomain(const std::string& aAddress) {
  const std::size_t at = aAddress.rfind('@');
  std::string domain = at == std::string::npos ? std::string() : aAddress.substr(at + 1);
  const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  return usable ? domain : "localhost";
}

} // namespace

std::string encodeHeaderText(const std::string& aUtf8) {
  const std::string clean = withoutControls(aUtf8);
  // Long texts go as encoded words too, because those can be folded without changing the text.
  if (isPrintableAscii(clean) && clean.find("=?") == std::string::npos && clean.size() <= kFoldAt)
    return clean;
  // "=?UTF-8?B?" and "?=" take 12 of the 75 characters; 63 Base64 characters carry 45 bytes (RFC 2047, 2).
  constexpr std::size_t kBytesPerWord = 45;
  std::string out;
  std::size_t at = 0;
  while (at < clean.size()) {
    std::size_t end = at;
    while (end < clean.size()) {
      const std::size_t next = end + utf8Length(static_cast<unsigned char>(clean[end]));
      if (next - at > kBytesPerWord)
        break;
      end = std::min(next, clean.size());
    }
    if (!out.empty())
      out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(std::string_view(clean).substr(at, end - at)) + "?=";
    at = end;
  }
  return out;
}

std::string formatMailbox(const MailAddress& aMailbox) {
  const std::string address = "<" + withoutControls(aMailbox.address) + ">";
  const std::string name = withoutControls(aMailbox.name);
  if (name.empty() || name == aMailbox.address)
    return aMailbox.address.empty() ? address : withoutControls(aMailbox.address);
  if (!isPrintableAscii(name) || name.find("=?") != std::string::npos)
    return encodeHeaderText(name) + " " + address;
  // RFC 5322 atext and blanks may stand bare; anything else (",", "@", quotes...) goes in a quoted-string.
  const bool bare = std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view(" !#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
  });
  if (bare)
    return name + " " + address;
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  return quoted + "\" " + address;
}

std::string encodeQuotedPrintable(const std::string& aBytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::string line;
  auto flushLine = [&](bool aHardBreak) {
    // A blank or tab at the end of a line would be lost in transport: it is encoded instead.
    if (aHardBreak && !line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      const char last = line.back();
      line.pop_back();
      line += '=';
      line += kHex[static_cast<unsigned char>(last) >> 4];
      line += kHex[static_cast<unsigned char>(last) & 15];
    }
    out += line;
    out += aHardBreak ? "\r\n" : "=\r\n";
    line.clear();
  };
  for (std::size_t i = 0; i < aBytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(aBytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < aBytes.size() && aBytes[i + 1] == '\n')
        ++i;
      flushLine(/*aHardBreak=*/true);
      continue;
    }
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
      piece = char(c);
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // Room is kept for a possible encoded trailing blank (3) and the soft break's "=" (1).
    if (line.size() + piece.size() > kFoldAt - 4)
      flushLine(/*aHardBreak=*/false);
    line += piece;
  }
  if (!line.empty())
    flushLine(/*aHardBreak=*/true);
  return out;
}

std::string writeMime(const MimeMessage& aMessage) {
  std::string out;
  out += "From: " + formatMailbox(aMessage.from) + "\r\n";
  if (!aMessage.to.empty())
    out += mailboxList("To", aMessage.to);
  if (!aMessage.cc.empty())
    out += mailboxList("Cc", aMessage.cc);
  out += "Subject: " + encodeHeaderText(aMessage.subject) + "\r\n";
  out += "Date: " + rfc5322Date(aMessage.date != 0 ? aMessage.date : std::time(nullptr)) + "\r\n";
  const std::string id = aMessage.messageId.empty()
                             ? randomHex(16) + "@" + messageIdDomain(aMessage.from.address)
                             : withoutControls(aMessage.messageId);
  out += "Message-ID: <" + id + ">\r\n";
  out += "MIME-Version: 1.0\r\n";

  const std::string body = encodeQuotedPrintable(aMessage.body);
  if (aMessage.attachments.empty() && !aMessage.alwaysMultipart) {
    out += textPartHeaders(aMessage) + "\r\n" + body;
    return out;
  }
  const std::string boundary = "=_nvs_" + randomHex(12);
  out += "Content-Type: multipart/mixed;";
  if (!aMessage.multipartCharset.empty())
    out += " charset=" + aMessage.multipartCharset + ";";
  out += " boundary=\"" + boundary + "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
  out += "\r\n--" + boundary + "\r\n" + textPartHeaders(aMessage) + "\r\n" + body;
  for (const MimeAttachment& attachment : aMessage.attachments)
    out += "\r\n--" + boundary + "\r\n" + attachmentPart(attachment);
  out += "\r\n--" + boundary + "--\r\n";
  return out;
}

} // namespace nvs::platform::smtp
