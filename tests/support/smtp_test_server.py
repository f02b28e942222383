# An SMTP server for the tests: Debian's aiosmtpd on 127.0.0.1, with STARTTLS or implicit TLS and AUTH as
# asked, recording every message it accepts (raw, envelope and a parse by Python's email package) to a folder.
import argparse
import asyncio
import base64
import email
import email.policy
import hashlib
import hmac
import json
import os
import secrets
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def append_line(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")


class Recorder:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.data_failures = 0
        self.ehlo_drops = 0

    async def handle_DATA(self, server, session, envelope):
        if self.data_failures < self.args.fail_data_times:
            self.data_failures += 1
            return "451 4.3.0 Temporary failure, try again"
        self.count += 1
        stem = os.path.join(self.args.record, "%03d" % self.count)
        raw = envelope.original_content or envelope.content
        write_atomic(stem + ".eml", raw)
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        parts = []
        for index, part in enumerate(msg.walk()):
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True) or b""
            name = "%s-part-%d.bin" % (stem, index)
            write_atomic(name, payload)
            parts.append({
                "content_type": part.get_content_type(),
                "charset": part.get_content_charset() or "",
                "filename": part.get_filename() or "",
                "disposition": part.get_content_disposition() or "",
                "transfer_encoding": part.get("Content-Transfer-Encoding", ""),
                "file": name,
            })
        summary = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": session.ssl is not None or self.args.mode == "implicit",
            "login": (session.login_data or b"").decode("utf-8", "replace")
            if isinstance(session.login_data, bytes) else str(session.login_data or ""),
            "subject": str(msg.get("Subject", "")),
            "from": str(msg.get("From", "")),
            "to": str(msg.get("To", "")),
            "cc": str(msg.get("Cc", "")),
            "has_bcc_header": msg.get("Bcc") is not None,
            "date": str(msg.get("Date", "")),
            "message_id": str(msg.get("Message-ID", "")),
            "content_type": msg.get_content_type(),
            "content_type_header": str(msg.get("Content-Type", "")),
            "defects": [type(d).__name__ for d in msg.defects],
            "parts": parts,
        }
        write_atomic(stem + ".json", json.dumps(summary, ensure_ascii=False).encode("utf-8"))
        return "250 2.0.0 Message accepted"

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%s@localhost>" % secrets.token_hex(8)
        response = await server.challenge_auth(challenge)
        if not isinstance(response, bytes):
            return AuthResult(success=False, handled=True)
        user, _, digest = response.decode("utf-8", "replace").rpartition(" ")
        expected = hmac.new(self.args.password.encode(), challenge.encode(), hashlib.md5).hexdigest()
        ok = user == self.args.user and hmac.compare_digest(digest, expected)
        append_line(os.path.join(self.args.record, "auth.log"), "CRAM-MD5 %s" % ("ok" if ok else "refused"))
        if ok:
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False, message=self.args.auth_failure)


def make_authenticator(args):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login == args.user.encode() and auth_data.password == args.password.encode())
        append_line(os.path.join(args.record, "auth.log"), "%s %s" % (mechanism, "ok" if ok else "refused"))
        if ok:
            return AuthResult(success=True, auth_data=auth_data)
        # handled=False makes aiosmtpd answer with this text; otherwise a refused login gets no reply at all.
        return AuthResult(success=False, handled=False, message=args.auth_failure)
    return authenticate


class DroppingSMTP(SMTP):
    """Closes the first connections right after its EHLO reply, as a server that goes away mid-session."""

    def __init__(self, recorder, *rest, **options):
        super().__init__(recorder, *rest, **options)
        self.recorder = recorder

    async def smtp_EHLO(self, hostname):
        await super().smtp_EHLO(hostname)
        if self.recorder.ehlo_drops < self.recorder.args.drop_after_ehlo:
            self.recorder.ehlo_drops += 1
            self.transport.close()


async def main(args):
    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    recorder = Recorder(args)
    excluded = [] if args.cram else ["CRAM-MD5"]

    def factory():
        append_line(os.path.join(args.record, "connections.log"), "connect")
        return DroppingSMTP(
            recorder,
            hostname="localhost",
            tls_context=context if args.mode == "starttls" and args.offer_starttls else None,
            require_starttls=args.mode == "starttls" and args.offer_starttls,
            auth_required=args.auth_required,
            auth_require_tls=args.mode == "starttls",
            authenticator=make_authenticator(args),
            auth_exclude_mechanism=excluded,
        )

    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    write_atomic(args.port_file, str(port).encode())
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["starttls", "implicit", "plain"], default="starttls")
    parser.add_argument("--no-starttls", dest="offer_starttls", action="store_false")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--credentials", help="a file holding the user and the password, one a line")
    parser.add_argument("--auth-required", action="store_true")
    parser.add_argument("--auth-failure", default="535 5.7.8 Username and Password not accepted")
    parser.add_argument("--cram", action="store_true")
    parser.add_argument("--fail-data-times", type=int, default=0)
    parser.add_argument("--drop-after-ehlo", type=int, default=0)
    parser.add_argument("--record", required=True)
    parser.add_argument("--port-file", required=True)
    arguments = parser.parse_args()
    arguments.user, arguments.password = "", ""
    if arguments.credentials:
        with open(arguments.credentials, encoding="utf-8") as f:
            lines = f.read().split("\n")
        arguments.user, arguments.password = lines[0], lines[1] if len(lines) > 1 else ""
    asyncio.run(main(arguments))
