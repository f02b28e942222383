// Our MIME writer: one RFC 5322 message with a text or HTML body and file attachments, as bytes for DATA.
// Headers carry non-ASCII text as RFC 2047 encoded words; bodies go quoted-printable, attachments Base64.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace nvs::platform::smtp {

/// A mailbox: display name (UTF-8, may be empty) and address.
struct MailAddress {
  std::string name;
  std::string address;
};

struct MimeAttachment {
  /// The name the recipient sees (UTF-8, without a folder).
  std::string fileName;
  std::string data;
  std::string contentType = "application/octet-stream";
};

struct MimeMessage {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc; // blind copies never appear in the message, only in the envelope
  std::string subject;         // UTF-8
  /// The body, already in bodyCharset.
  std::string body;
  std::string bodySubtype = "plain"; // "plain" or "html"
  std::string bodyCharset = "ISO-8859-1";
  /// Writes multipart/mixed even without attachments (the body is then its only part).
  bool alwaysMultipart = false;
  /// A charset parameter on the multipart/mixed header, when not empty.
  std::string multipartCharset;
  std::vector<MimeAttachment> attachments;
  /// The Date header's instant; 0 means now.
  std::time_t date = 0;
  /// The Message-ID without angle brackets; empty means a fresh random one.
  std::string messageId;
};

/// The message as it goes into DATA: CR LF line ends, no line over 998 octets.
std::string writeMime(const MimeMessage& aMessage);

/// RFC 2047 form of a header text: the text itself when it is printable ASCII, else "B" encoded words in
/// UTF-8 of at most 75 characters each, never splitting a character, separated by CR LF and a blank.
std::string encodeHeaderText(const std::string& aUtf8);

/// "Name <address>" with the name quoted or encoded as needed; the bare address without a name.
std::string formatMailbox(const MailAddress& aMailbox);

/// Quoted-printable (RFC 2045, section 6.7) with CR LF hard line breaks and soft breaks before 76 characters.
std::string encodeQuotedPrintable(const std::string& aBytes);

} // namespace nvs::platform::smtp
